// The agent catalog: the coding agents that can be started, with the
// definitions that were refused and why, and the bounds and text checks every
// reader applies to what it later hands to a program or shows to the person.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tandrel::agentcatalog {

// How an agent is launched.
using Kind = std::string;
inline constexpr std::string_view kNpx = "npx";
inline constexpr std::string_view kUvx = "uvx";
inline constexpr std::string_view kBinary = "binary";
inline constexpr std::string_view kCustom = "custom";

// Where an agent of the catalog came from.
enum Source : int { kZedSource = 0, kOwnSource = 1 };

inline constexpr size_t kMaxText = 1024;
inline constexpr size_t kMaxArgs = 64;
inline constexpr size_t kMaxEnv = 64;
inline constexpr size_t kMaxOptions = 64;
inline constexpr int64_t kMaxFileBytes = 4194304;
inline constexpr size_t kMaxEntries = 500;

using EnvTable = std::map<std::string, std::string>;
// A session option: a text or a switch.
using OptionValue = std::variant<std::string, bool>;
using OptionTable = std::map<std::string, OptionValue>;

// A downloaded program as its install recorded it.
struct Executable {
  std::string Folder{};
  std::string Cmd{};     // inside Folder, either slash
  std::string SHA256{};  // lower-case hex, taken at install
  bool operator==(const Executable&) const = default;
};

struct Agent {
  std::string ID{};
  std::string Name{};
  std::string Version{};
  int Source = kZedSource;
  std::string Update{};
  std::optional<agentcatalog::Executable> Executable{};
  std::vector<std::string> Argv{};
  EnvTable Env{};          // empty: none
  OptionTable Options{};   // empty: none
  std::string Reason{};

  bool Startable() const { return Reason.empty(); }
  // Checks a downloaded program before a start (verify.cpp).
  base::Status Verify() const;
  bool operator==(const Agent&) const = default;
};

struct Refusal {
  std::string Name{};
  std::string Reason{};
  bool operator==(const Refusal&) const = default;
};

struct Catalog {
  std::vector<Agent> Agents{};
  std::vector<Refusal> Refused{};

  // The first agent whose id equals `id` byte for byte.
  std::pair<Agent, bool> Find(std::string_view id) const;
  // "name: reason" per refusal, joined by line feeds.
  std::string RefusedHelp() const;
};

// A program name ("npx", "uvx") to its full path, or a failure.
using Finder = std::function<base::Result<std::string>(std::string_view name)>;
// The default finder: the search path of this process.
Finder SearchPathFinder();
// Asks `finder`, or the search path when it is empty.
base::Result<std::string> findProgram(const Finder& finder, std::string_view name);

// The program, "-y" for npx only, the package and its arguments.
std::vector<std::string> launchLine(std::string_view program, std::string_view kind,
                                    std::string_view package, const std::vector<std::string>& args);

// The patterns; the whole text must match.
bool IsPlainID(std::string_view s);
// What IsPlainID takes, in words for a reason.
inline constexpr std::string_view kPlainIDWords =
    "1 to 64 lower-case letters, digits, dots, underscores or hyphens, starting with a letter or digit";
bool IsEnvName(std::string_view s);
bool IsPlainName(std::string_view s);

// The checks; each error's message is the reason.
base::Status checkTexts(const std::vector<std::string_view>& texts);
base::Result<EnvTable> checkLaunch(const std::vector<std::string_view>& fixed,
                                   const std::vector<std::string>& args, const EnvTable& env);
base::Result<EnvTable> checkEnv(const EnvTable& env);
base::Result<OptionTable> checkOptions(const std::map<std::string, base::JsonValue>& options);

// Outside text made fit to show.
std::string clean(std::string_view s);
std::string cleanText(std::string_view s, size_t max_bytes);

// Forward declarations of the source records the builder reads.
struct Entry;
struct registryAgent;
struct runner;
using RegistryTable = std::map<std::string, registryAgent>;

// What the three readers add to while one catalog is built.
struct builder {
  Catalog catalog;
  std::shared_ptr<const RegistryTable> registry;  // none without a usable feed copy
  Finder finder;

  // Own agents file (own.cpp).
  void ownAgents(std::string_view bytes);
  Agent ownAgent(const Entry& e) const;
  // Editor settings (zed.cpp).
  void zedAgents(std::string_view bytes);
  base::Result<Agent> zedAgent(const std::string& name, std::string_view entry) const;
  Agent registryAgent(const OptionTable& options, const agentcatalog::registryAgent& record) const;
  struct launch {
    std::vector<std::string> argv;
    EnvTable env;
    std::string reason;
  };
  launch start(const std::optional<runner>& npx, const std::optional<runner>& uvx) const;
  // Why a command used as written can't start ("Its command %s isn't
  // found"): empty when a bare name is found by the finder or an absolute
  // path is an executable file; a relative path can only be tried in its
  // run's folder, so it passes.
  std::string commandReason(std::string_view command) const;

  void refuse(std::string name, std::string reason);
  // Appends `a` after taking out every agent with its id.
  void replace(Agent a);
};

}  // namespace tandrel::agentcatalog
