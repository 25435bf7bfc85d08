// The frame action bar: the owner's actions for the one selected frame as a
// floating toolbar over the frame's top-right corner, with words from zoom
// 0.8 when there is room, folded into a "More" menu when there is not. It is
// a real element; the frame's label line, row titles and section titles
// read its placement to stop before it.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"
#include "ui/fw/icons.h"
#include "ui/theme/menus.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::canvas {

// Without words a button is 28 wide. With them it is the text plus 33: the icon of 13, the gap of
// 4 and 16 over for the ends. An action with an empty Label stays at 28 even in a bar with words.
// Placement and building both take widths from here, so the measured bar and the built row agree.
float State::buttonWidth(bool words, const FrameAction& a) {
  if (words && !a.Label.empty()) return textWidth(a.Label, 12, 600) + 33;
  return 28;
}

// Works out the bar's place anew for each build and returns whether it shows. The index and onLine
// are reset first, so that after an early return barTitleRoom sets no limit on the titles. The bar
// needs a single selected frame, which must be the one the actions were set for, and hides while a
// frame is being moved.
bool State::placeFrameBar() {
  bar.index = -1;
  bar.onLine = false;
  if (bar.actions.empty() || drag.kind == kMove || selOrder.size() != 1 || !vp.Valid()) return false;
  const int i = selOrder.back();
  if (frames[i].ID != bar.frame) return false;
  const frameState& f = frames[i];
  const double z = cam.Zoom;
  const double sx = this->sx(f.Rect.X), sy = this->sy(f.Rect.Y), sw = f.Rect.W * z, sh = f.Rect.H * z;
  const bool chipHere = chip.frame == f.ID && !chip.state.Text.empty();
  const double s = chipHere ? textWidth(chip.state.Text, 11, 600) + 34 : 0;
  const double full = textWidth(f.Title, 11, 600);
  double t = std::min(full, 160.0);
  if (i == currentFrame())
    if (const std::string step = stepChipText(); !step.empty()) t += textWidth(step, 10, 600) + 12 + 6;
  // The starting 4 is the row's padding of 2 on both sides; iw below counts it too.
  double ww = 4;
  for (const FrameAction& a : bar.actions) ww += buttonWidth(true, a);
  const double n = static_cast<double>(bar.actions.size()), iw = 4 + 28 * n;
  // Words must leave room for the state chip and at least 72 of title, and also for the title
  // itself up to 160 wide, with the step text where it shows.
  bar.words = z >= 0.8 && sw >= ww + s + 6 + 72 && sw >= ww + s + 12 + t;
  // With three actions iw is 4 + 84 = 88, so the fold comes below 88 + 6 + 72 = 166 points of
  // frame width. One or two actions are not folded.
  bar.more = n >= 3 && !bar.words && sw < iw + 6 + 72;
  const double w = bar.more ? 32 : bar.words ? ww : iw;
  // Between the frame's left edge and the bar, k is kept for the title and its mark, at most 72.
  const double e = chipHere && (chip.state.Busy || chip.state.Look != 0) ? 28 : !f.Badge.empty() ? 13 : 0;
  const double k = std::min(full + 6 + e, 72.0);
  // The bar ends at the frame's right edge. On a frame too narrow for bar and title it runs out
  // past that edge, and it stops 6 short of the view's right side.
  const double r = std::min(sx + std::max(sw, 6 + w + k), vp.W - 6), left = r - w;
  // The bar is 28 high and sits 8 above the frame, hence 36.
  const double natural = sy - 36;
  double top = std::max(natural, 6.0);
  if (stuck.shown && underPlate(left, top, r, top + 28)) top = std::max(natural, 38.0);
  // Hidden when it would come within 6 of the frame's visible bottom, pass the left margin, or
  // belong to a frame beyond the right side.
  if (top + 28 + 6 > std::min(sy + sh, vp.H) || left < 6 || sx > vp.W - 6) return false;
  bar.index = i;
  // An exact comparison works here, as top is either natural itself or one of the clamp values.
  bar.onLine = top == natural;
  bar.x = static_cast<float>(left);
  bar.top = static_cast<float>(top);
  bar.w = static_cast<float>(w);
  return true;
}

// Width left for a text starting at x before it meets the bar, or kInf when the bar sets no limit.
// X and Y shift the bar into the caller's coordinates. The text is taken to reach from 0.72 of its
// size above the baseline to 3 below. The result is negative for a text that starts less than 6
// before the bar or under it.
double State::barTitleRoom(double x, double baseline, double size, double X, double Y) const {
  if (bar.index < 0 || !bar.onLine) return kInf;
  const double bx = bar.x + X, by = bar.top + Y;
  if (baseline - 0.72 * size < by + 28 && by < baseline + 3 && x < bx + bar.w + 6) return bx - 6 - x;
  return kInf;
}

void State::buildFrameBar(fw::Ui& ui) {
  if (!placeFrameBar()) return;
  fw::Style st;
  st.absolute = true;
  st.left = bar.x;
  st.top = bar.top;
  st.height = 28;
  st.axis = fw::Axis::Row;
  st.padding = fw::Edges(2);
  st.align_items = fw::Align::Center;
  fw::Node& row = theme::OnGlass(ui, "tandrel-frame-actions", st, [&] {
    const theme::Tokens& t = theme::For(ui);
    auto ink = [&](const fw::Node& n) {
      const fw::Interaction ev = ui.Events(n);
      return ev.hovered || ev.pressed ? t.Text : t.TextMuted;
    };
    if (bar.more) {
      fw::Style b;
      b.width = 28;
      b.height = 24;
      b.align_items = fw::Align::Center;
      b.justify = fw::Justify::Center;
      b.radius = 12;
      fw::Node& more = ui.Row("frame-more", b, [&] {
        fw::Icon(ui, "icon", "ellipsis", 13, fw::IconStyle{.color = ink(ui.Parent()), .weight = 3});
      });
      more.role = fw::Role::Button;
      more.label = "More";
      more.tooltip = "Screen actions";
      more.cursor = fw::Cursor::Pointer;
      theme::HoverTint(ui, more, ui.Events(more).hovered);
      // The menu's callback holds its own copy, because SetFrameBar can replace bar.actions after
      // this build.
      std::vector<FrameAction> actions = bar.actions;
      theme::MenuButton(ui, more, &bar.menuOpen, [actions](fw::Menu& m) {
        for (const FrameAction& a : actions) {
          // An action that is off is a disabled row with its reason, as in the menu bar.
          fw::MenuItem& item = theme::MenuItemHelp(m, a.Name, a.Symbol, a.Help, a.Off, a.Shortcut);
          if (!a.Off) item.on_choose = a.Do;
        }
      });
      return;
    }
    for (const FrameAction& a : bar.actions) {
      const bool words = bar.words && !a.Label.empty();
      fw::Style b;
      b.axis = fw::Axis::Row;
      b.width = buttonWidth(bar.words, a);
      b.height = 24;
      b.Gap(4);
      b.align_items = fw::Align::Center;
      b.justify = fw::Justify::Center;
      b.radius = 12;
      fw::Node& button = ui.Row(fw::Key(a.Key), b, [&] {
        fw::Color c = ink(ui.Parent());
        // Off is tested before Failed, so an action that is both looks off.
        if (a.Off) c = withAlpha(t.TextFaint, 0.6);
        else if (a.Failed) c = t.Tone(5).Text;
        fw::Icon(ui, "icon", a.Symbol, 13, fw::IconStyle{.color = c, .weight = 3});
        if (words) {
          fw::TextStyle ts{.size = 12, .weight = 600, .color = c, .wrap = false};
          // The button's label already carries the name, so the visible word is hidden from
          // accessibility.
          ui.Text("words", a.Label, ts).a11y_hidden = true;
        }
      });
      button.role = fw::Role::Button;
      button.label = a.Name;
      if (words) button.tooltip = a.Help;
      // A help that already begins with the name says it alone.
      else if (a.Help.empty()) button.tooltip = a.Name;
      else button.tooltip = a.Help.starts_with(a.Name) ? a.Help : a.Name + "\n" + a.Help;
      if (!a.Off) {
        button.cursor = fw::Cursor::Pointer;
        theme::HoverTint(ui, button, ui.Events(button).hovered);
      }
      // Set for an off action too, unlike the menu row above: on the bar, off changes the ink, the
      // tint and the cursor, and a click still runs Do.
      button.on_click = a.Do;
    }
  });
  row.role = fw::Role::Group;
  row.label = "Screen actions";
  theme::GlassSurface(ui, row, 14);
  controls.push_back(row.id);
}

}  // namespace tandrel::ui::canvas
