// A core's manifest, tandrel-core.toml: the record its TOML keys decode into,
// the findings a read gives (Problem), and the tables the core host shares.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace tandrel::coreproc {

// One person-facing finding about a manifest or a core folder.
struct Problem {
  std::string Field;
  std::string Message;
  std::string Fix;
  bool Warning = false;

  // "field: message Fix: fix", the field and fix parts only when set.
  std::string String() const;
  bool operator==(const Problem&) const = default;
};
TANDREL_JSON_DECLARE(Problem);

// True when some problem of the list is an error.
bool HasError(std::span<const Problem> problems);

struct AppRequirement {
  std::string Compatible;
  bool operator==(const AppRequirement&) const = default;
};

struct ContainsRule {
  std::string Glob;
  std::string Text;
  bool operator==(const ContainsRule&) const = default;
};

struct DetectRules {
  std::vector<std::string> AnyFiles;
  std::vector<std::string> AllFiles;
  std::vector<ContainsRule> Contains;

  bool Empty() const { return AnyFiles.empty() && AllFiles.empty() && Contains.empty(); }
  // The pattern, text and count problems, under the field prefix.
  std::vector<Problem> Problems(std::string_view prefix) const;
  bool operator==(const DetectRules&) const = default;
};

using Argv = std::vector<std::string>;

struct RunSpec {
  Argv Command;
  std::map<std::string, Argv> Platforms;
  bool operator==(const RunSpec&) const = default;
};

struct DeclaredCapabilities {
  std::vector<std::string> Provides;
  std::vector<std::string> Joins;
  std::vector<std::string> Settings;
  bool Rig = false;
  bool operator==(const DeclaredCapabilities&) const = default;
};

struct DeclaredPermissions {
  std::vector<std::string> Exec;
  std::string Network;
  std::vector<std::string> Writes;
  std::vector<std::string> Secrets;
  std::string UntrustedProject;

  bool Limited() const { return UntrustedProject == "limited"; }
  bool operator==(const DeclaredPermissions&) const = default;
};
TANDREL_JSON_DECLARE(DeclaredPermissions);

// A device target the manifest declares (not the protocol's Target).
struct Target {
  std::string ID;
  std::string Name;
  std::string Device;
  std::string Data;
  std::string Input;
  std::vector<std::string> Needs;
  bool operator==(const Target&) const = default;
};

struct Manifest {
  int64_t Schema = 0;
  std::string ID;
  std::string Name;
  std::string Version;
  std::string Publisher;
  int64_t Protocol = 0;
  int64_t Level = 0;
  AppRequirement App;
  DetectRules Detect;
  RunSpec Run;
  std::map<std::string, Argv> Commands;
  DeclaredCapabilities Capabilities;
  DeclaredPermissions Permissions;
  base::RawJson Requires;  // the table as JSON, held unchanged; empty when absent
  std::vector<Target> Targets;
  std::vector<Target> OldTargets;  // [[rigs]]; always empty once parsed

  // The first target with that id.
  const Target* FindTarget(std::string_view id) const;
  // Level 2, a joinable verb, and listed in capabilities.joins.
  bool IsJoin(std::string_view verb) const;
  // The name, or the id when the name is empty.
  const std::string& DisplayName() const;
  // The run command for this platform when that entry is not empty, else run.command.
  const Argv& Command() const;
  // The consent lines: what the core says it is and will do.
  std::vector<std::string> Disclosure() const;
  // The file rules for the core's folder.
  std::vector<Problem> validateFiles(std::string_view folder) const;

  bool operator==(const Manifest&) const = default;
};
TANDREL_JSON_DECLARE(Manifest);

// The top-level keys a document holds, whatever their values.
using DefinedKeys = std::set<std::string, std::less<>>;

// What a read gives: no manifest only for a file that can't be read or isn't TOML.
struct ManifestRead {
  std::optional<Manifest> manifest;
  std::vector<Problem> problems;
};

inline constexpr std::string_view kManifestFile = "tandrel-core.toml";
inline constexpr int64_t kManifestLimit = 1048576;
// This build's platform key in run.platforms.
inline constexpr std::string_view kPlatformKey = "linux-amd64";

// Reads and checks the folder's tandrel-core.toml, the file rules included.
ManifestRead LoadManifest(std::string_view folder);
// Parses and checks manifest text.
ManifestRead ParseManifest(std::string_view text);

// The package tables, in their fixed orders.
std::span<const std::string_view> knownVerbs();
std::span<const std::string_view> jobVerbs();
std::span<const std::string_view> joinableVerbs();
std::span<const std::string_view> level2Calls();
std::span<const std::string_view> knownCapabilities();
std::span<const std::string_view> argvPlaceholders();
std::span<const std::string_view> targetDevices();
std::span<const std::string_view> targetDataKinds();
std::span<const std::string_view> knownSettings();
bool isIn(std::span<const std::string_view> table, std::string_view name);
// The table's names sorted by their bytes and joined by ", ".
std::string sortedList(std::span<const std::string_view> table);
// "^[a-z0-9][a-z0-9._-]{0,63}$".
bool isID(std::string_view text);

// The manifest rules, in their order; ParseManifest runs them.
std::vector<Problem> validate(const Manifest& m, const DefinedKeys& defined);
std::vector<Problem> validateShownText(const Manifest& m);

}  // namespace tandrel::coreproc
