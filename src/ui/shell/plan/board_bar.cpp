// The floating Board tools bar of a board pane, and the board prompt card.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/review/board_edits.h"
#include "app/root/project.h"
#include "text/unicode.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/controls/text_input.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/plan/board.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

fw::Node& PlanPanes::boardButton(fw::Ui& ui, std::string_view key, std::string_view icon,
                                 std::string_view label, std::string_view why, bool chevron, bool compact) {
  const theme::Tokens& tk = theme::For(ui);
  bool off = !why.empty();
  fw::Color ink = off ? tk.TextMuted : tk.TextBody;
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.padding = fw::Edges(4, 11);
  st.radius = 14;
  st.Gap(6);
  st.align_items = fw::Align::Center;
  fw::Node& b = ui.Row(key, st, [&] {
    theme::Icon(ui, icon, 13, ink);
    fw::TextStyle ts;
    ts.size = 12;
    ts.weight = 500;
    ts.color = ink;
    ts.wrap = false;
    // A bar short of room shows the symbols alone; the label stays its tooltip.
    if (!compact) ui.Text("label", label, ts).a11y_hidden = true;
    if (chevron) theme::Icon(ui, "chevron.down", 9, tk.TextMuted);
  });
  b.As(fw::Role::Button).Label(std::string(label));
  if (off) b.Disable(std::string(why));
  if (compact && !off) b.Tooltip(std::string(label));
  theme::HoverTint(ui, b, !off);
  return b;
}

fw::Node& PlanPanes::boardTool(fw::Ui& ui, std::string_view key, std::string_view icon,
                               std::string_view label, std::string_view why, bool chevron, bool compact) {
  fw::Style outer;
  outer.shrink = 0;
  fw::Node* inner = nullptr;
  fw::Node& box = ui.Box(std::string(key) + "-needs", outer, [&] {
    inner = &theme::TipWrap(ui.Parent(), !why.empty(), why, [&]() -> fw::Node& {
      return boardButton(ui, key, icon, label, why, chevron, compact);
    });
  });
  (void)box;
  return *inner;
}

void PlanPanes::boardBar(fw::Ui& ui, app::Project& p, const std::string& pane, canvas::Canvas& cv) {
  auto [s, ok] = ws.tiles.spec(pane);
  if (!ok || s.Kind != "board") return;
  std::vector<std::string> sel = cv.Selected();
  double vw = 0;
  if (auto it = ws.canvasSizes.find(pane); it != ws.canvasSizes.end()) vw = it->second.first;
  double offset = boardBarOffset(vw);
  auto& foot = boardFoot_[pane];
  if (foot != offset + 34) {
    foot = offset + 34;
    cv.SetFoot(foot);
    ws.a.redraw();
  }
  const std::string board_id = s.Subject;
  // The bar keeps within its pane: too narrow for the labels, it shows the
  // tools' symbols alone (the width with labels is the one last drawn so).
  float& wide = boardBarWide_[pane];
  const bool compact = vw > 0 && wide > 0 && float(vw) < wide + 16;
  fw::Style st;
  st.absolute = true;
  st.bottom = float(offset);
  st.left = 0;
  st.right = 0;
  st.align_items = fw::Align::Center;
  ui.Box("board-bar-place", st, [&] {
      fw::Style row;
      row.axis = fw::Axis::Row;
      row.Gap(2);
      row.padding = fw::Edges(3);
      row.align_items = fw::Align::Center;
      theme::OnGlass(ui, "board-bar", row, [&] {
        fw::Node& bar = ui.Parent();
        bar.Label("Board tools");
        if (auto b = ui.Bounds(bar); b && !compact) wide = b->w;
        theme::GlassSurface(ui, bar, 17);
        canvas::Canvas* c = &cv;
        app::Project* pp = &p;
        boardTool(ui, "board-note", "note.text.badge.plus", "Note", "", false, compact)
            .OnClick([this, pp, c, board_id] { askNote(*pp, *c, board_id); });
        boardTool(ui, "board-connect", "arrow.right", "Arrow", arrowWhy(sel.size()), false, compact)
            .OnClick([this, pp, sel, board_id] {
              if (sel.size() == 2) askPrompt(*pp, promptArrow, board_id, sel, {}, "");
            });
        boardTool(ui, "board-group", "rectangle.dashed", "Section", sectionWhy(sel.size()), false, compact)
            .OnClick([this, pp, sel, board_id] {
              if (!sel.empty()) askPrompt(*pp, promptSection, board_id, sel, {}, "");
            });
        fw::Node& t = boardTool(ui, "board-tidy", "square.grid.2x2", "Tidy", "", true, compact);
        bool& open = tidyOpen_[pane];
        fw::MenuButton(ui, t, &open, [this, pp, sel, board_id](fw::Menu& m) {
          std::string current;
          if (auto it = board.tidied.find(board_id); it != board.tidied.end()) current = it->second;
          for (const auto& l : kTidyLayouts) {
            std::string name(l.name);
            tidyItem(m, l.title, l.name, current == l.name)
                .OnChoose([this, pp, sel, board_id, name] { tidy(*pp, board_id, sel, name); });
          }
        });
      });
    }).hit_children_only = true;
}

void PlanPanes::boardPromptView(fw::Ui& ui, app::Project& p, float width) {
  if (!board.prompt) return;
  if (board.prompt->project != p.Root) {
    board.prompt.reset();
    return;
  }
  boardPrompt& pr = *board.prompt;
  const promptWords& w = wordsOf(pr.kind);
  fw::Style place;
  place.absolute = true;
  place.left = 0;
  place.right = 0;
  place.bottom = 18;
  place.align_items = fw::Align::Center;
  ui.Box("board-prompt-place", place, [&] {
      fw::Style st;
      st.width = width <= 32 ? 360.0f : std::min(360.0f, width - 32);
      st.padding = fw::Edges(12, 14);
      st.Gap(10);
      fw::Node& card = theme::OnGlass(ui, "board-prompt", st, [&] {
        theme::GlassSurface(ui, ui.Parent(), 12);
        fw::Style title;
        ui.Box("board-prompt-title", title, [&] { theme::Strong(ui, w.title); });
        fw::TextInputOptions o;
        o.placeholder = std::string(w.field);
        o.label = std::string(w.field);
        o.text_style.size = 13;
        o.text_style.color = theme::For(ui).Text;
        o.auto_focus = true;
        o.select_all = true;
        o.on_submit = [this] { endPromptLater(fieldEnd::answer); };
        fw::TextInput(ui, "board-prompt-field", &pr.text, o);
        if (!pr.why.empty()) {
          fw::TextStyle ts = theme::TextOf(12, 400, theme::For(ui).Tone(5).Text, false);
          ui.Text("board-prompt-why", pr.why, ts);
        }
        fw::Style row;
        row.axis = fw::Axis::Row;
        row.Gap(8);
        row.justify = fw::Justify::End;
        row.align_items = fw::Align::Center;
        bool off = !w.empty && text::TrimSpace(pr.text).empty();
        ui.Row("board-prompt-buttons", row, [&] {
          ui.Box("board-prompt-cancel", {}, [&] {
            theme::FooterPill(ui, "Cancel", 0, false).OnClick([this] { endPromptLater(fieldEnd::drop); });
          });
          ui.Box("board-prompt-ok", {}, [&] {
            fw::Node& ok = theme::FooterPill(ui, w.ok, 1, off);
            if (!off) ok.OnClick([this] { endPromptLater(fieldEnd::answer); });
          });
        });
      });
      card.Label(std::string(w.title));
      card.OnKey([this](const fw::KeyEvent& e) {
        if (e.down && e.key == "Escape") {
          endPromptLater(fieldEnd::drop);
          return true;
        }
        return false;
      });
    }).hit_children_only = true;
}

}  // namespace tandrel::ui::shell
