// The state chip: the owner's state of the selected frame, placed over the
// frame's top-right corner, collapsed to a dot when room is short.
#include <algorithm>

#include "ui/canvas/internal/state.h"
#include "ui/fw/controls/buttons.h"
#include "ui/fw/text.h"
#include "ui/theme/kit.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::canvas {

// Works in canvas screen points. chip.index stays -1 on every refusal, and x, top and w are
// written only once all checks have passed.
bool State::placeFrameState() {
  chip.index = -1;
  if (chip.frame.empty() || chip.state.Text.empty()) return false;
  auto it = index.find(chip.frame);
  if (it == index.end() || tiny() || drag.kind == kMove) return false;
  const frameState& f = frames[it->second];
  const double sw = f.Rect.W * cam.Zoom;
  if (sw < 46 || f.rowRoom * cam.Zoom < 40) return false;
  // The chip is 17 high and sits 8 above the frame: a frame top at 100 puts it at 75. Below 31 it
  // would break the 6-point margin and is not shown.
  const double top = sy(f.Rect.Y) - 8 - 17;
  if (top < 6) return false;
  const double left = sx(f.Rect.X);
  if (left > vp.W - 6) return false;
  double right = left + sw;
  if (right < 0) return false;
  right = std::min(right, vp.W - 6);
  // When the same frame's bar shares these rows, the chip ends 6 points left of it.
  if (bar.index == it->second && top < bar.top + 28 && bar.top < top + 17) right = bar.x - 6;
  fw::TextStyle ts{.size = 11, .weight = 600, .wrap = false};
  double w = fw::TextSystem::ForThread().Layout(chip.state.Text, ts, -1)->Metrics().size.w + 14;
  chip.dot = false;
  if (chip.state.Busy || chip.state.Look == 1) w += 14;
  // The full chip must leave 78 points free on its left. With left 100 and w 60, a right edge
  // under 238 collapses it to a 22-point dot, or to nothing when it is neither busy nor has a
  // look.
  if (left + 72 > right - w - 6) {
    if (!(chip.state.Busy || chip.state.Look != 0)) return false;
    w = 22;
    chip.dot = true;
  }
  // Checked again because the dot may not fit either.
  if (left > right - w) return false;
  chip.index = it->second;
  chip.x = right - w;
  chip.top = top;
  chip.w = w;
  return true;
}

void State::buildFrameState(fw::Ui& ui) {
  if (!placeFrameState()) return;
  const theme::Tokens& t = theme::For(ui);
  fw::Color bg = t.Hover, fg = t.TextMuted;
  if (chip.state.Look == 1) bg = t.Tone(3).Fill, fg = t.Tone(3).Text;
  if (chip.state.Look == 2) bg = t.Tone(5).Fill, fg = t.Tone(5).Text;
  std::string tip = chip.state.Help;
  // A dot hides the state's text, so the tooltip carries it ahead of the help.
  if (chip.dot) tip = chip.state.Help.empty() ? chip.state.Text : chip.state.Text + "\n" + chip.state.Help;
  fw::Style st;
  st.absolute = true;
  st.left = static_cast<float>(chip.x);
  st.top = static_cast<float>(chip.top);
  st.width = static_cast<float>(chip.w);
  st.height = 17;
  st.axis = fw::Axis::Row;
  st.align_items = fw::Align::Center;
  st.justify = fw::Justify::Center;
  st.Gap(5);
  st.radius = 8;
  st.background = bg;
  fw::Node& n = ui.Row("tandrel-frame-state", st, [&] {
    if (chip.state.Busy) fw::Spinner(ui, "busy", 10, fg).label = chip.state.Text;
    else if (chip.state.Look == 1 || chip.dot) theme::Dot(ui, chip.state.Look == 2 ? 5 : 3);
    if (!chip.dot) {
      fw::TextStyle ts{.size = 11, .weight = 600, .color = fg, .wrap = false};
      // Hidden from accessibility because the chip's own label already holds the same text.
      ui.Text("text", chip.state.Text, ts).a11y_hidden = true;
    }
  });
  n.label = chip.state.Text;
  if (!tip.empty()) n.tooltip = tip;
  if (chip.state.Do) {
    n.role = fw::Role::Button;
    n.cursor = fw::Cursor::Pointer;
    n.on_click = chip.state.Do;
  } else {
    n.role = fw::Role::Text;
  }
}

}  // namespace tandrel::ui::canvas
