// The problem the last capture left, as a button in the capture line and the
// header's capture control, and its popover: the detail and three ways on
// (the capture log, healing with an agent, capturing again).
#include <algorithm>
#include <cmath>
#include <string>

#include "app/capture/capture_state.h"
#include "app/capture/capturing.h"
#include "app/root/project.h"
#include "ui/fw/icons.h"
#include "ui/fw/overlay/popover.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/capture/capture.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/capture/toolbar.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_words.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

void CaptureChrome::captureProblemButton(fw::Ui& ui, app::Project& p, fw::Style style,
                                         const std::string& title, float size,
                                         const std::string& raw_detail) {
  const theme::Tokens& tk = theme::For(ui);
  // The detail ends with the capture's own error, words from outside.
  const std::string detail = raw_detail;
  const theme::ToneColors& warn = tk.Tone(4);
  style.axis = fw::Axis::Row;
  style.Gap(5);
  style.align_items = fw::Align::Center;
  style.shrink = 0;
  fw::Node& button = ui.Row("capture-outcome", style, [&] {
    fw::Node& b = ui.Parent();
    fw::Interaction ev = ui.Events(b);
    theme::HoverTint(ui, b, cap.problemOpen || ev.hovered || ev.pressed);
    fw::Icon(ui, "capture-problem-icon", "exclamationmark.triangle.fill", 11,
             fw::IconStyle{warn.Mark});
    fw::TextStyle ts;
    ts.size = size;
    ts.color = warn.Text;
    ts.wrap = false;
    ui.Text("capture-problem-title", title, ts).a11y_hidden = true;
  });
  button.As(fw::Role::Button).Label(title).Tooltip(detail);
  button.OnClick([this] { cap.problemOpen = !cap.problemOpen; });
  if (!cap.problemOpen) return;
  captureReadiness ready = readinessOf(p);
  bool guest = ready.guest;
  bool cancelled = p.capturing().Capture.Outcome == "cancelled";
  bool againOff = ready.detecting || !ready.canCapture;
  fw::PopoverOptions po;
  po.open = &cap.problemOpen;
  po.anchor = ui.Handle(button);
  po.offset = {0, 0};
  // The popover is built while the button is open; it lives in the overlay.
  // 360 wide, or as wide as its ways take on one row: the three side by
  // side at 12 pt need more than 360 leave them.
  const bool heals = !guest && !p.Demo && !cancelled;
  // Each way and the gap before it (the first's after the spacer).
  auto way = [](std::string_view label) { return 8 + theme::TextWidth(label, 12, 500) + kBarButtonRoom; };
  float ways = way("Capture Log") + way("Capture Again…");
  if (heals) ways += way("Heal with Agent…");
  const float width = std::max(360.0f, std::ceil(ways) + 2 * 14 + 1);
  fw::Popover(ui, "capture-problem-layer", po, [&] {
    barPopover(ui, width, "capture-problem", "", [&] {
      fw::TextStyle ds;
      ds.size = 12;
      ds.color = tk.TextBody;
      ds.max_lines = 5;
      ui.Text("capture-problem-words", detail, ds);
      fw::Style row;
      row.axis = fw::Axis::Row;
      row.Gap(8);
      row.align_items = fw::Align::Center;
      // A window narrower than the popover: the last goes onto a line of
      // its own, at the end as the others are, not past the edge.
      row.wrap = true;
      row.justify = fw::Justify::End;
      ui.Row("capture-problem-ways", row, [&] {
        fw::Style spacer;
        spacer.grow = 1;
        ui.Box("spacer", spacer);
        barButton(ui, "capture-open-log", "Capture Log", false).OnClick([this] {
          cap.problemOpen = false;
          openCaptureLog();
        });
        if (heals) {
          barButton(ui, "capture-heal-popover", "Heal with Agent…", false).OnClick([this] {
            cap.problemOpen = false;
            ws.a.HealCapture();
          });
        }
        fw::Node& again = barButton(ui, "capture-again", "Capture Again…", againOff);
        if (!againOff) {
          again.OnClick([this] {
            cap.problemOpen = false;
            openCapturePanel();
          });
        }
      });
    });
  });
}

}  // namespace tandrel::ui::shell
