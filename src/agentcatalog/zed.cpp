// The Zed settings reader: comment stripping and the agent server entries.
#include "agentcatalog/zed.h"

#include <algorithm>

#include "agentcatalog/registry.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "paths/paths.h"

namespace tandrel::agentcatalog {

// One entry of the settings. Type decides what is used: an empty or custom type needs Command,
// while a registry one takes its launch from the registry record and only its options from here.
struct zedEntry {
  std::string Type{};
  std::string Command{};
  std::vector<std::string> Args{};
  EnvTable Env{};
  std::map<std::string, base::JsonValue> Options{};
};

TANDREL_JSON_DEFINE(zedEntry, (Type, "type"), (Command, "command"), (Args, "args"), (Env, "env"),
                    (Options, "default_config_options"))

// What is read of the settings file; its codec is only read.
struct zedSettings {
  // The values stay raw, so an entry of the wrong shape is refused alone in zedAgent and doesn't
  // fail the whole file.
  std::map<std::string, base::RawJson> AgentServers;
};
TANDREL_JSON_DEFINE(zedSettings, (AgentServers, "agent_servers"))

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Gives an empty path when the home folder isn't known.
std::string ZedSettingsPath() {
  const std::string home = paths::HomeDir();
  if (home.empty()) return "";
  return paths::Join(home, ".config", "zed", "settings.json");
}

// Makes plain JSON by writing spaces over comments and trailing commas. Nothing is cut out, so
// byte offsets in the result still match the user's file.
std::string stripJSONC(std::string_view in) {
  std::string out(in);
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    const char c = in[i];
    if (c == '"') {
      for (++i; i < n; ++i) {
        if (in[i] == '\\') {
          // Skips the escaped byte, so \" doesn't end the string. A backslash at the very end
          // carries i past n, which is why the loops test with < and not with !=.
          ++i;
        } else if (in[i] == '"') {
          ++i;
          break;
        }
      }
    } else if (c == '/' && i + 1 < n && in[i + 1] == '/') {
      for (; i < n && in[i] != '\n'; ++i) out[i] = ' ';
    } else if (c == '/' && i + 1 < n && in[i + 1] == '*') {
      const size_t end = in.find("*/", i + 2);
      const size_t stop = end == std::string_view::npos ? n : end + 2;
      for (; i < stop; ++i) out[i] = ' ';
    } else {
      if (c == '}' || c == ']') {
        size_t j = i;
        while (j > 0 && isBlank(out[j - 1])) --j;
        if (j > 0 && out[j - 1] == ',') out[j - 1] = ' ';
      }
      ++i;
    }
  }
  return out;
}

// Each entry ends up either in the catalog or in a refusal of its own, so a bad one doesn't hide
// the rest. A file that can't be parsed is refused as a whole, and empty input does nothing.
void builder::zedAgents(std::string_view bytes) {
  if (bytes.empty()) return;
  zedSettings settings;
  if (auto st = base::FromJson(stripJSONC(bytes), settings); !st) {
    return refuse("Zed settings", "can't be read: " + st.error().Message());
  }
  size_t looked = 0;
  // std::map keeps the names in byte order.
  for (const auto& [name, entry] : settings.AgentServers) {
    // Refused entries use up the limit too. Names past the first kMaxEntries are passed over
    // without a refusal.
    if (looked++ == kMaxEntries) break;
    auto agent = zedAgent(name, entry.text);
    if (!agent) {
      refuse(clean(name), agent.error().Message());
    } else {
      catalog.Agents.push_back(std::move(*agent));
    }
  }
}

// An error means the entry is refused. An agent that is understood but can't be started yet is
// returned all the same, with Reason saying why.
base::Result<Agent> builder::zedAgent(const std::string& name, std::string_view text) const {
  if (!IsPlainID(name)) return base::Fail(base::Errorf("its name isn't a plain id (%s)", kPlainIDWords));
  zedEntry entry;
  auto parsed = base::ParseJson<base::JsonValue>(text);
  // Parsed twice: first as a general value, to insist on an object, then into the typed entry.
  if (!parsed || !parsed->is_object() || !base::FromJson(text, entry)) {
    return base::Fail(base::Error("it isn't an agent entry"));
  }
  auto options = TRY(checkOptions(entry.Options));
  if (entry.Type.empty() || entry.Type == kCustom) {
    auto a = TRY(customAgent(name, options, entry));
    a.Reason = commandReason(entry.Command);
    return a;
  }
  if (entry.Type != "registry") {
    return base::Fail(base::Errorf("its type %q is unknown", clean(entry.Type)));
  }
  if (registry) {
    if (auto it = registry->find(name); it != registry->end()) {
      // The record is checked before its command is used, and the wrapped error tells the user
      // that the registry entry is at fault, not the settings.
      if (auto st = check(it->second); !st) {
        return base::Fail(base::Errorf("its registry entry: %w", st.error()));
      }
      return registryAgent(options, it->second);
    }
  }
  // Reached when there is no registry or it lacks this name. The agent is still listed, without a
  // command, and Reason tells the two cases apart.
  Agent a;
  a.ID = a.Name = name;
  a.Options = std::move(options);
  a.Reason = registry ? "Not in the ACP registry" : "Its command isn't known yet; Add Agent… reads it";
  return a;
}

// Puts the command first in Argv, with the arguments after it in their order. The environment kept
// is the one checkLaunch returns, not the entry's own.
base::Result<Agent> customAgent(const std::string& name, const OptionTable& options,
                                const zedEntry& entry) {
  if (entry.Command.empty()) return base::Fail(base::Error("it has no command"));
  auto env = TRY(checkLaunch({entry.Command}, entry.Args, entry.Env));
  Agent a;
  a.ID = a.Name = name;
  a.Argv.push_back(entry.Command);
  a.Argv.insert(a.Argv.end(), entry.Args.begin(), entry.Args.end());
  a.Env = std::move(env);
  a.Options = options;
  return a;
}

// Takes the id, name and version from the record and only the options from the settings. When
// start finds no runner, Argv is left empty and Reason is set.
Agent builder::registryAgent(const OptionTable& options,
                             const agentcatalog::registryAgent& record) const {
  Agent a;
  a.ID = record.ID;
  a.Name = record.Name.empty() ? record.ID : record.Name;
  a.Version = record.Version;
  a.Options = options;
  auto l = start(record.Distribution.Npx, record.Distribution.Uvx);
  a.Argv = std::move(l.argv);
  a.Env = std::move(l.env);
  a.Reason = std::move(l.reason);
  return a;
}

// Tries npx before uvx and returns the launch of the first one offered whose program is found.
// Otherwise argv and env stay empty and reason is set.
builder::launch builder::start(const std::optional<runner>& npx,
                               const std::optional<runner>& uvx) const {
  launch out;
  const std::pair<std::string_view, const std::optional<runner>*> runners[] = {{kNpx, &npx},
                                                                              {kUvx, &uvx}};
  bool any = false;
  for (const auto& [kind, r] : runners) {
    if (!*r) continue;
    any = true;
    auto found = findProgram(finder, kind);
    if (!found) {
      // Keeps the first reason, so when both runners are offered and neither is found, the user is
      // told of npx.
      if (out.reason.empty()) out.reason = "Needs " + std::string(kind);
      continue;
    }
    out.argv = launchLine(*found, kind, (*r)->Package, (*r)->Args);
    out.env = (*r)->Env;
    // Clears what a missing npx left behind when uvx is found, since a reason would mark the agent
    // as unable to start.
    out.reason.clear();
    return out;
  }
  // Set only when the record offers neither runner; one that is offered but not found has already
  // given its own reason.
  if (!any) out.reason = "Add it with Add Agent";
  return out;
}

}  // namespace tandrel::agentcatalog
