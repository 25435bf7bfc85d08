// Tandrel's own agents file, "agents.json" in the data folder: the agents it
// installed from the registry and any written in by hand, and the two locked
// changes made to it (recording an install, removing an agent).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agentcatalog/catalog.h"
#include "base/json.h"
#include "base/result.h"

namespace tandrel::agentcatalog {

inline constexpr std::string_view kAgentsSchema = "tandrel.agents/1";

std::string AgentsDir();
std::string ManifestPath();
std::string Folder(std::string_view id, std::string_view version);

struct Entry {
  std::string ID{};
  std::string Name{};
  std::string Version{};
  agentcatalog::Kind Kind{};
  std::string Package{};
  std::string Command{};
  std::string URL{};
  std::string SHA256{};
  std::string ExecutableSHA256{};
  std::string Cmd{};
  std::vector<std::string> Args{};
  EnvTable Env{};

  std::string folder() const { return Folder(ID, Version); }
  bool operator==(const Entry&) const = default;
};
TANDREL_JSON_DECLARE(Entry);

struct manifest {
  std::string Schema{};
  std::vector<Entry> Agents{};
};

// Empty bytes give an empty manifest.
base::Result<manifest> readManifest(std::string_view bytes);
base::Status check(const Entry& e);

bool newer(std::string_view offered, std::string_view installed);
std::vector<int64_t> versionNumbers(std::string_view version);

// A read-change-write of the file under the process's one lock; a failed
// change leaves the file untouched.
base::Status changeManifest(const std::function<base::Status(manifest&)>& change);
// The entry it replaced, if any.
base::Result<std::optional<Entry>> record(const Entry& e);
base::Status Remove(std::string_view id);
base::Status removeFolder(const Entry& e);

// "/" or "\" in a recorded program path, as the local path joined with "/".
std::string slashPath(std::string_view cmd);

}  // namespace tandrel::agentcatalog
