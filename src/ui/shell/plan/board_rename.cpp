// Renaming a board in place, over the title of its pane's header.
#include <algorithm>
#include <functional>

#include "text/unicode.h"
#include "ui/fw/controls/text_input.h"
#include "ui/shell/plan/board.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

void PlanPanes::boardHeader(fw::Ui& ui, app::Project& p, fw::Node& header, fw::Node* title,
                            const paneSpec& s) {
  const std::string board_id = s.Subject;
  if (!board.rename || board.rename->board != board_id) {
    if (title) {
      title->Tooltip("Rename this board");
      app::Project* pp = &p;
      title->OnClick([this, pp, board_id] { askRename(*pp, board_id); });
    }
    return;
  }
  if (!boardOf(p, board_id)) {
    board.rename.reset();
    return;
  }
  float left = 0, w = 160, h = 0;
  auto hb = ui.Bounds(header);
  if (title)
    if (auto tb = ui.Bounds(*title); tb && hb) {
      left = tb->x - hb->x;
      w = std::max(160.0f, tb->w);
    }
  // The field covers the whole title row, the name and the words after it,
  // so none of the old title shows beside it. The row stands in the
  // header's start group (and its kept title box) or in the header itself.
  std::function<void(const fw::Node&)> cover = [&](const fw::Node& in) {
    for (const fw::Node* c : in.children) {
      const std::string_view k = c->key.text();
      if (k == "pane-header-start" || k == "pane-title-box") cover(*c);
      if (k == "pane-title")
        if (auto rb = ui.Bounds(*c); rb && hb) w = std::max(w, rb->x + rb->w - hb->x - left);
    }
  };
  cover(header);
  // Never past the pane's controls, nor the card: in a narrow pane the
  // field keeps to the room the title and what follows it had.
  if (hb) {
    float room = hb->w - left - 12;
    for (const fw::Node* c : header.children)
      if (c->key.text().starts_with("pane-controls"))
        if (auto cb = ui.Bounds(*c)) room = std::min(room, cb->x - 8 - hb->x - left);
    w = std::max(0.0f, std::min(w, room));
  }
  if (hb) h = hb->h;
  fw::Style row;
  row.absolute = true;
  row.left = left;
  row.top = 0;
  row.width = w;
  if (h > 0)
    row.height = h;
  else
    row.bottom = 0;
  row.axis = fw::Axis::Row;
  row.align_items = fw::Align::Center;
  fw::Node& r = ui.Row("board-rename", row, [&] {
    fw::TextInputOptions o;
    o.label = "Board name";
    o.text_style.size = 13;
    o.text_style.color = theme::For(ui).Text;
    o.auto_focus = true;
    o.select_all = true;
    o.style.grow = 1;
    // A stored name of many lines scrolls within the header rather than
    // growing past it.
    if (h > 0) o.style.max_height = h;
    o.on_submit = [this] { endRenameLater(fieldEnd::answer); };
    o.on_focus_left = [this] {
      if (board.rename && board.rename->focused) endRenameLater(fieldEnd::answer);
    };
    auto in = fw::TextInput(ui, "board-rename-field", &board.rename->text, o);
    if (in.Focused()) board.rename->focused = true;
  });
  r.OnKey([this](const fw::KeyEvent& e) {
    if (e.down && e.key == "Escape") {
      endRenameLater(fieldEnd::drop);
      return true;
    }
    return false;
  });
}

}  // namespace tandrel::ui::shell
