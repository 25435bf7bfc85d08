// The project's capture configuration (capture.json) and playbook (CAPTURE.md):
// where they are found, how they are read and checked, and the rules for the
// outside hosts a recording may reach.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tandrel::recorder {

inline constexpr std::string_view kCaptureSchema = "tandrel.project-capture/1";
inline constexpr int64_t kMaxConfigBytes = 262144;
inline constexpr int64_t kMaxPlaybookBytes = 65536;
inline constexpr int64_t kMaxTimeoutSeconds = 21600;
inline constexpr size_t kMaxAllowedHosts = 64;

struct ProjectConfig {
  std::string Schema;
  std::string Kind;  // "web", "native", "mobile" or "trace"; empty reads as "web"
  std::string Name;
  std::vector<std::string> Command;
  std::string WorkDir;  // relative to the repository
  bool DiffScoped = false;
  std::vector<std::string> AllowedHosts;
  bool RunInCopy = false;
  int64_t TimeoutSeconds = 0;  // 0: the runner's default

  // Checks the configuration, stopping at the first fault, and normalizes it
  // in place: the default kind and the cleaned work folder as their checks
  // pass, the host list only once every check has passed.
  base::Status Validate();
  // The configured hosts missing from the approved ones, in configured order.
  std::vector<std::string> UnapprovedHosts(const std::vector<std::string>& approved) const;

  bool operator==(const ProjectConfig&) const = default;
};
TANDREL_JSON_DECLARE(ProjectConfig);

// Where a configuration was found: "repo" or "sidecar".
using ConfigLocation = std::string;
inline constexpr std::string_view kLocationRepo = "repo";
inline constexpr std::string_view kLocationSidecar = "sidecar";

struct DiscoveredConfig {
  ProjectConfig Config;
  std::string Dir;
  std::string Path;
  ConfigLocation Location;
  std::string Playbook;  // CAPTURE.md beside it when that is a regular file
};

// root/.tandrel
std::string RepoCaptureDir(std::string_view repo_root);
// The project's data folder joined with "capture".
std::string SidecarDir(std::string_view project_key);

base::Result<ProjectConfig> LoadConfig(std::string_view path);
// Decodes one JSON value (keys outside the record refused, anything after the
// value left unread) and validates it.
base::Result<ProjectConfig> ParseConfig(std::string_view data);

// The repository's configuration, else the sidecar one; nothing when neither
// exists. A configuration that exists but cannot be read or checked is an
// error, so a broken repository file hides a sidecar one. A file reached
// through a link must stay inside its repository or the project's data folder.
base::Result<std::optional<DiscoveredConfig>> Discover(std::string_view repo_root,
                                                       std::string_view project_key);
// The first readable CAPTURE.md of the same folders, cut at 64 KiB: its text
// and path, or two empty texts.
std::pair<std::string, std::string> ReadPlaybook(std::string_view repo_root,
                                                 std::string_view project_key);

// A host as a person typed it, trimmed, lower-cased and without a trailing
// dot; it must be a DNS name of two or more labels.
base::Result<std::string> NormalizeHost(std::string_view host);
// The requested hosts a session may reach, all of which must be approved; with
// no request, every approved host that normalizes.
base::Result<std::vector<std::string>> FilterAllowedHosts(const std::vector<std::string>& requested,
                                                          const std::vector<std::string>& approved);

}  // namespace tandrel::recorder
