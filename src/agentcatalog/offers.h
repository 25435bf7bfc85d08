// Install offers made from the registry feed, and the plan of one agent's
// install that the person consents to and the installer carries out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agentcatalog/catalog.h"
#include "agentcatalog/own.h"
#include "agentcatalog/registry.h"
#include "base/result.h"

namespace tandrel::agentcatalog {

struct Plan {
  std::string ID{};
  std::string Name{};
  std::string Version{};
  agentcatalog::Kind Kind{};
  std::vector<std::string> Authors{};
  std::string Repository{};
  std::string License{};
  std::vector<std::string> Argv{};  // npx, uvx: the launch line that is recorded
  std::string URL{};                // binary: the download, its checksum and folder
  std::string Checksum{};
  std::string Folder{};
  Entry entry{};  // not shown: what the install records

  bool Download() const { return Kind == kBinary; }
};

struct Offer {
  std::string ID{};
  std::string Name{};
  std::string Version{};
  std::string Description{};
  std::string How{};  // "npx", "uvx", "Download", or empty
  std::string Reason{};
  agentcatalog::Plan Plan{};

  bool Installable() const { return Reason.empty(); }
};

base::Result<std::vector<Offer>> Offers(std::string_view feed, const Finder& finder,
                                        std::string_view platform_key = kPlatformKey);
base::Result<Plan> PlanInstall(std::string_view feed, std::string_view id, const Finder& finder,
                               std::string_view platform_key = kPlatformKey);

Offer offerOf(const Finder& finder, const registryAgent& record,
              std::string_view platform_key = kPlatformKey);
std::pair<std::string, std::string> planHow(Plan& plan, const Finder& finder,
                                            const registryAgent& record,
                                            std::string_view platform_key = kPlatformKey);
base::Status planBinary(Plan& plan, const registryAgent& record, const binaryBuild& download);

// A published checksum as compared: trimmed, without "sha256:", lower case.
std::string normalChecksum(std::string_view sha256);

}  // namespace tandrel::agentcatalog
