// The capture line in the lead map's header, drawn each frame from the open
// project's capture state and map; the words are capture_words.cpp's.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/capture/capture_state.h"
#include "app/capture/capturing.h"
#include "app/map/map.h"
#include "app/root/clock.h"
#include "app/root/project.h"
#include "ui/fw/icons.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/capture/capture.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_words.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

void CaptureChrome::captureLine(fw::Ui& ui, app::Project& p, float width) {
  const theme::Tokens& tk = theme::For(ui);
  const app::CaptureState& c = p.capturing().Capture;
  fw::TextStyle ts;
  ts.size = 11;
  ts.wrap = false;
  fw::Style row;
  row.height = 15;
  row.Gap(4);
  row.align_items = fw::Align::Center;
  row.shrink = 1000000;
  row.min_width = 0;
  // It gives way down to nothing, its mark too, before the title does.
  row.clip = true;
  row.clip_whole = true;
  // The leftmost header's capture control shows the progress and the
  // problem already; this line then keeps to the commit.
  bool control = !p.Demo && ws.leftmost(ws.leadID());
  if (c.Running) {
    if (!control) captureProgress(ui, 11, c);
    return;
  }
  auto problem = captureProblem(c);
  if (problem.title.empty()) cap.problemOpen = false;
  float room = width;
  if (!problem.title.empty() && !control) {
    fw::Style bs;
    bs.height = 15;
    bs.padding = fw::Edges(0, 6);
    bs.margin.left = -6;
    bs.radius = 5;
    captureProblemButton(ui, p, bs, problem.title, 11, problem.detail);
    room = width - (16 + theme::TextWidth(problem.title, 11) + 6 + 8);
  }
  auto snap = p.Snapshot();
  if (!snap.Map) return;
  std::string commit = snap.Map->Commit.empty() ? p.MapCommit() : snap.Map->Commit;
  auto words = projectCapture(commit, ws.a.clock().Now(), snap.Map, cap.lineMemo);
  if (words.line.empty()) return;
  auto measure = [](std::string_view s) { return theme::TextWidth(s, 11); };
  if (!problem.title.empty() && !control && 4 + measure(words.line) + 11 > room) return;
  ts.color = tk.TextMuted;
  ui.Row("project-capture", row, [&] {
    // Cut, the line still names its commit: narrower than that, the row
    // leaves it out whole rather than show a bare "…".
    const std::string shown = wholeLine(words.line, words.older, room, measure);
    fw::Style text;
    text.shrink = 1;
    text.min_width = std::min(measure(shown), measure(std::string_view(shown).substr(0, shown.find(' '))) + measure(" …"));
    ui.Text("map-commit", shown, ts, text);
    if (!words.older.empty()) fw::Icon(ui, "map-commit-older", "info.circle", 11, fw::IconStyle{tk.TextMuted});
  }).Tooltip(words.tip);
}

float CaptureChrome::captureLineWidth(app::Project& p, float width) {
  // The same parts captureLine draws, each at its whole width.
  const app::CaptureState& c = p.capturing().Capture;
  const bool control = !p.Demo && ws.leftmost(ws.leadID());
  if (c.Running) return control ? 0 : width;
  auto problem = captureProblem(c);
  auto measure = [](std::string_view s) { return theme::TextWidth(s, 11); };
  float room = width, taken = 0;
  if (!problem.title.empty() && !control) {
    // Its icon, gap and padding, less the margin it reaches back by, and the row's gap.
    taken = 11 + 5 + measure(problem.title) + 1 + 2 * 6 - 6 + 4;
    room = width - (16 + measure(problem.title) + 6 + 8);
  }
  auto snap = p.Snapshot();
  if (!snap.Map) return taken;
  std::string commit = snap.Map->Commit.empty() ? p.MapCommit() : snap.Map->Commit;
  auto words = projectCapture(commit, ws.a.clock().Now(), snap.Map, cap.lineMemo);
  if (words.line.empty()) return taken;
  if (!problem.title.empty() && !control && 4 + measure(words.line) + 11 > room) return taken;
  float line = measure(wholeLine(words.line, words.older, room, measure)) + 1;
  if (!words.older.empty()) line += 4 + 11;
  return taken + line;
}

bool CaptureChrome::captureLineVersion(app::Project& p, uint64_t& version) {
  const app::CaptureState& c = p.capturing().Capture;
  // A running capture's progress moves; a problem's button opens a popover.
  if (c.Running) return false;
  const bool control = !p.Demo && ws.leftmost(ws.leadID());
  if (!control && !captureProblem(c).title.empty()) return false;
  // The seed spells "line" in ASCII: each kept part starts from its own name.
  uint64_t v = mixVersion(uint64_t(0x6c696e65), uint64_t(control));
  const app::Snapshot& snap = ws.snapOf(p);
  if (snap.Map) {
    std::string commit = snap.Map->Commit.empty() ? p.MapCommit() : snap.Map->Commit;
    // The words carry the capture's age ("… ago"), so they follow the clock.
    auto words = projectCapture(commit, ws.a.clock().Now(), snap.Map, cap.lineMemo);
    for (std::string_view part : {std::string_view(words.line), std::string_view(words.older), std::string_view(words.tip)})
      v = mixVersion(v, part);
  }
  version = v;
  return true;
}

}  // namespace tandrel::ui::shell
