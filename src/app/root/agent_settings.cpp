// The agent settings: the extra passes, the agent approved last and where
// agents work, in agents.json of the data folder, clamped to their limits.
#include <fstream>
#include <sstream>

#include "app/root/app.h"
#include "app/root/saves.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "re2/re2.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::app {

// An empty pass list is written as an array, not left out: a missing key would load as the default
// pass and bring back what was removed.
TANDREL_JSON_DEFINE(AgentPass, (Name, "name"), (Prompt, "prompt"), (On, "on"))
TANDREL_JSON_DEFINE(AgentSettings, (Passes, "passes", base::kEmptyAsArray), (LastAgent, "lastAgent", base::kOmitEmpty),
                    (WorkIn, "workIn", base::kOmitEmpty))

// What is read: an absent or null pass list is told from an empty one.
struct agentsFile {
  std::optional<std::vector<AgentPass>> Passes;
  std::string LastAgent;
  std::string WorkIn;
};
TANDREL_JSON_DEFINE(agentsFile, (Passes, "passes"), (LastAgent, "lastAgent"), (WorkIn, "workIn"))

namespace {

constexpr size_t kMaxPasses = 8;

// Counts whole characters, so a multi-byte one is never split; a shorter text comes back complete.
std::string firstRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) i += text::DecodeRune(s.substr(i)).size;
  return std::string(s.substr(0, i));
}

AgentSettings defaults() {
  return AgentSettings{{AgentPass{"Cleanup",
                                  "Review your changes for dead code, unnecessary duplication, and leftover "
                                  "complexity. Simplify where it improves clarity without changing behavior.",
                                  true}},
                       "",
                       ""};
}

}  // namespace

std::string clampName(std::string_view name) {
  std::string kept;
  for (size_t i = 0; i < name.size();) {
    auto d = text::DecodeRune(name.substr(i));
    const char32_t r = d.rune;
    if (!(r <= 0x1F || (r >= 0x7F && r <= 0x9F))) kept.append(name.substr(i, d.size));
    i += d.size;
  }
  // Controls go first, then outer spaces, then the cut, so neither uses up any of the 40
  // characters.
  return firstRunes(text::TrimSpace(kept), 40);
}

AgentSettings Clamp(AgentSettings s) {
  // One to 64 characters, the first a small letter or digit; static, so the pattern is compiled
  // once.
  static const re2::RE2 kAgentID("[a-z0-9][a-z0-9._-]{0,63}");
  if (s.Passes.size() > kMaxPasses) s.Passes.resize(kMaxPasses);
  for (AgentPass& p : s.Passes) {
    p.Name = clampName(p.Name);
    p.Prompt = firstRunes(p.Prompt, 16000);
  }
  if (!re2::RE2::FullMatch(s.LastAgent, kAgentID)) s.LastAgent.clear();
  // Exact match: "Folder" is cleared as well.
  if (s.WorkIn != "folder") s.WorkIn.clear();
  return s;
}

// Looks at the passes alone, so LastAgent and WorkIn may differ.
bool PassesAreDefault(const AgentSettings& s) { return s.Passes == defaults().Passes; }

AgentSettings LoadAgentSettings(const App& a) {
  std::ifstream in(a.dataFile("agents.json"), std::ios::binary);
  // A missing file gives the defaults without a log line; JSON that can't be read gives them with
  // one.
  if (!in) return defaults();
  std::stringstream bytes;
  bytes << in.rdbuf();
  agentsFile f;
  if (auto st = base::FromJson(bytes.str(), f); !st) {
    base::Log("app", "agent settings: %v", st.error());
    return defaults();
  }
  // An absent or null list takes the default pass, while an empty one stays empty.
  AgentSettings s{f.Passes ? *f.Passes : defaults().Passes, f.LastAgent, f.WorkIn};
  return Clamp(std::move(s));
}

void SaveAgentSettings(const App& a, const AgentSettings& s) { saveJSON(a.dataFile("agents.json"), "agent settings", s); }

void App::SetAgentSettings(const AgentSettings& next) {
  assertUI();
  // Clamped before the comparison, so a change that the limits undo writes no file.
  AgentSettings s = Clamp(next);
  if (s == agentSettings) return;
  agentSettings = s;
  SaveAgentSettings(*this, s);
}

}  // namespace tandrel::app
