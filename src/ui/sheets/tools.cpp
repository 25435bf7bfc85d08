// The tool name table and the status marks.
#include "ui/sheets/tools.h"

#include <array>
#include <utility>

#include "ui/theme/kit.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::sheets {
namespace {

// Matched whole and case-sensitively; some ids name checks, blanks included.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kToolNames = {{
    {"adb", "Android SDK"},
    {"android-sdk", "SDK"},
    {"avdmanager", "AVD manager"},
    {"bun", "Bun"},
    {"bundle", "Bundler"},
    {"capture-folder", "Throwaway copy"},
    {"claude", "Claude Code"},
    {"codex", "Codex"},
    {"core commit", "Core's commit"},
    {"core credentials", "Core's test key"},
    {"core folder", "Core folder"},
    {"core-files", "Capture core"},
    {"earlier rig", "Earlier capture"},
    {"emulator", "Emulator"},
    {"git", "Git"},
    {"gradlew", "./gradlew"},
    {"java", "JDK"},
    {"login-env", "Login shell"},
    {"network lock", "Network lock"},
    {"node", "Node"},
    {"postgres", "PostgreSQL"},
    {"psql", "psql"},
    {"quillon", "Quillon"},
    {"rails core", "Rails core"},
    {"redis", "Redis"},
    {"redis db", "Redis db"},
    {"rex", "Rex"},
    {"ruby", "Ruby"},
    {"seed commit", "Seed's commit"},
    {"seed folder", "Seed folder"},
    {"simctl", "Simulators"},
    {"ios", "iOS capture"},
    {"system image", "System image"},
    {"xcodebuild", "Xcode"},
}};

}  // namespace

// An ID missing from the table comes back unchanged, so a new tool still gets a name: "git" gives
// "Git", while "tool-3" gives "tool-3". The table's length is written out as 34 and must be raised
// along with a new entry, or the code won't compile.
std::string ToolName(std::string_view id) {
  for (const auto& [k, v] : kToolNames)
    if (k == id) return std::string(v);
  return std::string(id);
}

// The check mark is the starting value, so a status other than "fail" or "warn", an empty one
// included, is drawn as ready.
fw::Node& ToolMark(fw::Ui& ui, std::string_view status) {
  std::string_view symbol = "checkmark.circle.fill";
  int tone = 3;
  // The commas keep both assignments under the one condition, so symbol and tone change together.
  if (status == "fail") symbol = "xmark.octagon.fill", tone = 5;
  else if (status == "warn") symbol = "exclamationmark.triangle.fill", tone = 4;
  fw::Node& n = theme::Icon(ui, symbol, 12, theme::For(ui).Tone(tone).Mark);
  n.style.margin = fw::Edges(2, 0, 0, 0);
  // The label repeats the symbol's name, so the status can be told from the built node without
  // looking at the picture.
  n.label = std::string(symbol);
  return n;
}

}  // namespace tandrel::ui::sheets
