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
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/menus.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// Draws a board pane's floating tools bar and the one-line prompt card, and adds to a menu the
// tools the bar had no room for. On each frame boardBar picks labels or symbols alone from widths
// measured earlier, and lists the keys it left out in ws.toolsCut; boardToolItems builds entries
// for such a list under the same keys and conditions. Arrow and Section go on to askPrompt, while
// Note and Tidy act without the card. The card edits board.prompt in place, and its handlers only
// mark how it ended through endPromptLater.
fw::Node& PlanPanes::boardButton(fw::Ui& ui, std::string_view key, std::string_view icon,
                                 std::string_view label, std::string_view why, bool chevron, bool compact) {
  const theme::Tokens& tk = theme::For(ui);
  // The reason doubles as the switch: any text in why mutes the ink, disables the button and turns
  // off the hover tint, so a tool that can be used must be given an empty one.
  bool off = !why.empty();
  fw::Color ink = off ? tk.TextMuted : tk.TextBody;
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.padding = fw::Edges(4, compact ? 7 : 11);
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
  // Tab reaches it; a click leaves the keys with the board's canvas.
  b.focusable = b.keep_focus_on_press = true;
  if (off) b.Disable(std::string(why));
  // Only a compact tool that is on takes its label as tooltip here. One that is off gets label and
  // reason together from boardTool's wrapper, and a tool with its label showing needs neither.
  if (compact && !off) b.Tooltip(std::string(label));
  theme::HoverTint(ui, b, !off);
  return b;
}

// Puts the button in a wrapper that carries the tip, yet returns the button itself, so that
// callers attach clicks, menus and measurements to it and not to the wrapper. The pointer is
// filled while the box's contents are built, which has to happen before the return reads it.
fw::Node& PlanPanes::boardTool(fw::Ui& ui, std::string_view key, std::string_view icon,
                               std::string_view label, std::string_view why, bool chevron, bool compact) {
  fw::Style outer;
  // The box may not shrink, so a tight row cannot squeeze a tool below its natural width; boardBar
  // relies on such widths to decide what to cut.
  outer.shrink = 0;
  fw::Node* inner = nullptr;
  // Shown by its symbol alone, a tool that is off names itself before why.
  const std::string tip = compact && !why.empty() ? std::string(label) + "\n" + std::string(why) : std::string(why);
  fw::Node& box = ui.Box(std::string(key) + "-needs", outer, [&] {
    inner = &theme::TipWrap(ui.Parent(), !why.empty(), tip, [&]() -> fw::Node& {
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
  // Without a recorded size vw stays 0, which rules out compact below: the first frames then draw
  // all four tools with labels and cut none.
  double vw = 0;
  if (auto it = ws.canvasSizes.find(pane); it != ws.canvasSizes.end()) vw = it->second.first;
  double offset = boardBarOffset(vw);
  // Told to the canvas itself every frame: a project opened again brings
  // new canvases under the same pane ids, which the memo would pass by.
  cv.SetFoot(offset + 34);
  // A redraw is asked for only when the foot differs from the one remembered for this pane. Asking
  // on each frame would keep the window drawing without end.
  if (auto& foot = boardFoot_[pane]; foot != offset + 34) {
    foot = offset + 34;
    ws.a.redraw();
  }
  const std::string board_id = s.Subject;
  // The bar keeps within its pane: too narrow for the labels, it shows the
  // tools' symbols alone (the width with labels is the one last drawn so);
  // narrower still, it leaves out whole tools from its end, which the pane's
  // menu then offers. Each symbol's width is the one last drawn.
  float& wide = boardBarWide_[pane];
  // With labels last measured at 300, a pane narrower than 316 turns compact. A width of 0 means
  // the labelled bar has not been measured yet, so labels are tried first.
  const bool compact = vw > 0 && wide > 0 && float(vw) < wide + 16;
  auto& widths = boardToolWide_[pane];
  std::vector<std::string>& cut = ws.toolsCut[pane];
  // The list is rebuilt from nothing on each frame, so a tool that fits again after the pane grows
  // drops out of it.
  cut.clear();
  // These repeat the padding of 3 on both sides and the gap of 2 set on the bar's row below.
  // Change them together, or tools are cut at the wrong width.
  constexpr float kPadding = 3 * 2, kGap = 2;
  float used = kPadding;
  // Adds a tool to the running width and tells whether to draw it, so it must be asked once per
  // tool, in the bar's order. After the first cut all later tools are cut as well, even narrow
  // ones, which keeps the gap at the bar's end. With labels showing it lets everything through.
  auto fits = [&](std::string_view key) {
    if (!compact || !cut.empty()) {
      if (!cut.empty()) cut.emplace_back(key);
      return cut.empty();
    }
    auto it = widths.find(key);
    // A tool not measured yet counts as 0 and is drawn, which gives it a width for a later frame.
    // Example: in a pane 100 wide there is room for 84; with symbols of 27 the totals run 33, 62,
    // 91, so the third tool and those after it are cut.
    const float need = used + (used > kPadding ? kGap : 0) + (it == widths.end() ? 0 : it->second);
    if (need > float(vw) - 16) {
      cut.emplace_back(key);
      return false;
    }
    used = need;
    return true;
  };
  // Only compact widths are stored, because a labelled width would make fits cut too early. A tool
  // that is cut is not measured and keeps its last width, by which it can return.
  auto measured = [&](std::string_view key, const fw::Node& tool) {
    if (!compact) return;
    if (auto b = ui.Bounds(tool)) widths[std::string(key)] = b->w;
  };
  fw::Style st;
  st.absolute = true;
  st.bottom = float(offset);
  st.left = 0;
  st.right = 0;
  st.align_items = fw::Align::Center;
  // The box spans the whole pane only to centre the bar. It is set at the end to be hit through
  // its children alone, so the empty stretches on both sides do not catch the pointer.
  ui.Box("board-bar-place", st, [&] {
      fw::Style row;
      row.axis = fw::Axis::Row;
      row.Gap(2);
      row.padding = fw::Edges(3);
      row.align_items = fw::Align::Center;
      theme::OnGlass(ui, "board-bar", row, [&] {
        fw::Node& bar = ui.Parent();
        bar.Label("Board tools");
        // Recorded only while labels show. Storing the compact width here would make the next
        // frame believe the labels fit, and the bar would flip between both forms.
        if (auto b = ui.Bounds(bar); b && !compact) wide = b->w;
        theme::GlassSurface(ui, bar, 17);
        canvas::Canvas* c = &cv;
        app::Project* pp = &p;
        if (fits("board-note")) {
          fw::Node& n = boardTool(ui, "board-note", "note.text.badge.plus", "Note", "", false, compact)
                            .OnClick([this, pp, c, board_id] { askNote(*pp, *c, board_id); });
          measured("board-note", n);
        }
        if (fits("board-connect")) {
          // The handler keeps the same copy of the selection that arrowWhy judged, so the tool
          // acts on what it was offered for. The count is tested again because an arrow needs
          // exactly two ends.
          fw::Node& n = boardTool(ui, "board-connect", "arrow.right", "Arrow", arrowWhy(sel.size()), false, compact)
                            .OnClick([this, pp, sel, board_id] {
                              if (sel.size() == 2) askPrompt(*pp, promptArrow, board_id, sel, {}, "");
                            });
          measured("board-connect", n);
        }
        if (fits("board-group")) {
          fw::Node& n = boardTool(ui, "board-group", "rectangle.dashed", "Section", sectionWhy(sel.size()), false, compact)
                            .OnClick([this, pp, sel, board_id] {
                              if (!sel.empty()) askPrompt(*pp, promptSection, board_id, sel, {}, "");
                            });
          measured("board-group", n);
        }
        // Tidy is the last tool, so leaving the row's builder here skips nothing else.
        if (!fits("board-tidy")) return;
        fw::Node& t = boardTool(ui, "board-tidy", "square.grid.2x2", "Tidy", "", true, compact);
        measured("board-tidy", t);
        // The open flag is kept per pane outside the nodes, which are built anew each frame, so
        // two board panes open their menus independently.
        bool& open = tidyOpen_[pane];
        fw::MenuButton(ui, t, &open, [this, pp, sel, board_id](fw::Menu& m) {
          // Stays empty for a board whose layout was never chosen, and then no row is marked as
          // current.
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

// Adds entries for the tools named in cut, and nothing at all unless the pane shows a board and
// has a canvas.
void PlanPanes::boardToolItems(fw::Menu& m, app::Project& p, const std::string& pane,
                               const std::vector<std::string>& cut) {
  auto pc = ws.canvasOf(pane);
  auto [s, ok] = ws.tiles.spec(pane);
  if (!pc || !pc->cv || !ok || s.Kind != "board") return;
  const std::string board_id = s.Subject;
  // The selection is copied when the menu is built, so the entries act on the items their reasons
  // were worked out for, even if the selection changes before the choice.
  const std::vector<std::string> sel = pc->cv->Selected();
  // Chosen later: the project and the pane's canvas are looked up again then.
  auto chosen = [this, weak = p.weak_from_this(), pane](std::function<void(app::Project&, canvas::Canvas&)> f) {
    return [this, weak, pane, f = std::move(f)] {
      auto pp = weak.lock();
      auto at = ws.canvasOf(pane);
      // If the project is gone or the pane has lost its canvas by then, the choice does nothing.
      if (pp && at && at->cv) f(*pp, *at->cv);
    };
  };
  m.Separator();
  if (toolCut(cut, "board-note"))
    theme::MenuItemHelp(m, "Note", "note.text.badge.plus", "", false)
        .OnChoose(chosen([this, board_id](app::Project& pp, canvas::Canvas& cv) { askNote(pp, cv, board_id); }));
  if (toolCut(cut, "board-connect")) {
    const std::string why = arrowWhy(sel.size());
    theme::MenuItemHelp(m, "Arrow", "arrow.right", why, !why.empty())
        .OnChoose(chosen([this, sel, board_id](app::Project& pp, canvas::Canvas&) {
          if (sel.size() == 2) askPrompt(pp, promptArrow, board_id, sel, {}, "");
        }));
  }
  if (toolCut(cut, "board-group")) {
    const std::string why = sectionWhy(sel.size());
    theme::MenuItemHelp(m, "Section", "rectangle.dashed", why, !why.empty())
        .OnChoose(chosen([this, sel, board_id](app::Project& pp, canvas::Canvas&) {
          if (!sel.empty()) askPrompt(pp, promptSection, board_id, sel, {}, "");
        }));
  }
  if (toolCut(cut, "board-tidy"))
    m.Submenu("Tidy", [this, chosen, sel, board_id](fw::Menu& sub) {
      std::string current;
      if (auto it = board.tidied.find(board_id); it != board.tidied.end()) current = it->second;
      for (const auto& l : kTidyLayouts) {
        std::string name(l.name);
        tidyItem(sub, l.title, l.name, current == l.name)
            .OnChoose(chosen([this, sel, board_id, name](app::Project& pp, canvas::Canvas&) {
              tidy(pp, board_id, sel, name);
            }));
      }
    });
}

void PlanPanes::boardPromptView(fw::Ui& ui, app::Project& p, float width) {
  if (!board.prompt) return;
  // A prompt asked in another project is dropped, not drawn, since the board and item ids it holds
  // belong to that project.
  if (board.prompt->project != p.Root) {
    board.prompt.reset();
    return;
  }
  // This reference and the field's pointer to the text stay valid while the card is built only
  // because no handler below resets board.prompt itself.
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
      // A pane 300 wide gives a card of 268, and one of 400 gives the full 360. At 32 or less the
      // subtraction would leave nothing, so the full width is used.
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
        // Spaces alone count as empty. The button is then off and gets no click handler, unless
        // this kind of prompt accepts an empty line.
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
      // Escape drops the prompt when pressed, not when released. Other keys are reported as not
      // handled, so they keep their usual effect.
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
