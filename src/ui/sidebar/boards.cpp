// The Boards tab: the head (folded from 41 boards until the person chooses),
// one row per board with rename and delete, the new-board row, and the
// block shown while the project has no board.
#include "ui/sidebar/rows.h"
#include "ui/theme/kit.h"
#include "ui/theme/menus.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::sidebar {

// Emits the tab's rows in order; with no boards at all, only the empty block. A board's row holds
// an index into d.Boards, so it must be drawn from the same list.
void boardRows(State& s, const Emit& emit, const Data& d) {
  const std::string filter = trimmed(s.boardsQ);
  std::vector<int> hits;
  for (size_t i = 0; i < d.Boards.size(); ++i)
    if (matches(d.Boards[i].Name + " " + d.Boards[i].Who, filter))
      hits.push_back(static_cast<int>(i));
  if (d.Boards.empty()) {
    row r;
    r.kind = kNoBoards;
    r.key = "boards-empty";
    emit(r);
    return;
  }
  const int total = static_cast<int>(d.Boards.size());
  if (!hits.empty()) {
    // A filter opens the list without touching boardsFolded, so the fold comes back when the
    // filter is cleared. Without a filter the person's choice wins over the size.
    const bool folded = filter.empty() && (s.boardsSet ? s.boardsFolded : total > 40);
    row h;
    h.kind = kBoardsHead;
    h.key = "boards";
    // 3 matches among 50 boards give "3 of 50"; without a filter the count is just "50".
    h.count = filter.empty() ? wording::Number(total)
                             : wording::Number(static_cast<int64_t>(hits.size())) + " of " +
                                   wording::Number(total);
    h.open = !folded;
    h.held = !filter.empty();
    emit(h);
    if (!folded)
      for (int i : hits) {
        row r;
        r.kind = kBoard;
        // Keyed by id, since an index can name another board once one is added or removed.
        r.key = "b:" + d.Boards[i].ID;
        r.i = i;
        emit(r);
      }
  } else {
    row st;
    st.kind = kStatus;
    st.key = "status:boards";
    st.text = "No boards match “" + theme::Quoted(filter, 40) + "”";
    emit(st);
  }
  // Comes after the status line too, so a board can be made when nothing matches the filter.
  row n;
  n.kind = kNewBoard;
  n.key = "board-new";
  emit(n);
}

// Draws one row made by boardRows. The handlers set here run after the call, so they capture
// `actions`, the State pointer and copied ids instead of the frame or the row.
void boardRowView(Frame& f, const row& r) {
  const Data& d = *f.data;
  auto actions = f.actions;
  State* s = &f.s;
  switch (r.kind) {
    case kBoardsHead: {
      headSpec h;
      h.key = "boards";
      h.title = "Boards";
      h.count = r.count;
      h.label = "Boards, " + wording::Count(static_cast<int64_t>(d.Boards.size()), "board");
      h.folds = !r.held;
      h.open = r.open;
      h.held = r.held;
      h.first = true;
      headDrawn drawn = groupHead(f, h);
      if (!r.held && drawn.head) {
        const bool open = r.open;
        // Stores the state as drawn, which flips it: clicking an open head sets boardsFolded to
        // true. boardsSet then turns off the rule that folds by size.
        drawn.head->on_click = [s, open] {
          s->boardsFolded = open;
          s->boardsSet = true;
        };
      }
      return;
    }
    case kBoard: {
      // A row whose index no longer fits the list draws nothing.
      if (r.i < 0 || r.i >= static_cast<int>(d.Boards.size())) return;
      const Board& b = d.Boards[r.i];
      // 1 for the chosen board while it has the focus, 2 while it is chosen without it, 0 for the
      // others.
      const int tone = b.ID == d.Board ? (d.BoardFocused ? 1 : 2) : 0;
      fw::Node& n =
          item(f.ui, "board-" + b.ID, b.Who.empty() ? b.Name : b.Name + ", " + b.Who, [&] {
            fw::Node& self = f.ui.Parent();
            rowFill(f, self, tone, 0);
            auto [ink, second] = rowInk(f, self, tone);
            theme::Icon(f.ui, "rectangle.3.group", 12, second).style.shrink = 0;
            fw::Style g;
            g.grow = 1;
            g.shrink = 1;
            // With no minimum width a long name can shrink below its text, so it gives way and
            // Who, which does not shrink, keeps its width.
            g.min_width = 0;
            f.ui.Text("name", b.Name, rowName(ink), g);
            if (!b.Who.empty()) {
              fw::Style w;
              w.shrink = 0;
              f.ui.Text("who", b.Who, theme::OneLineText(12, 0, second), w);
            }
          });
      n.label = n.label;
      if (!b.Help.empty()) theme::TipAt(f.ui, n, n, b.Help, f.inner, false);
      const std::string id = b.ID;
      if (actions->OnBoard) n.on_click = [actions, id] { actions->OnBoard(id); };
      if (actions->OnRenameBoard || actions->OnDeleteBoard)
        theme::ContextMenu(f.ui, n, [actions, id](fw::Menu& m) {
          if (actions->OnRenameBoard)
            theme::MenuItem(m, "Rename Board…", "pencil").on_choose = [actions, id] {
              actions->OnRenameBoard(id);
            };
          // Stands only between two items; a menu with just one of them has no line.
          if (actions->OnRenameBoard && actions->OnDeleteBoard) m.Separator();
          if (actions->OnDeleteBoard)
            theme::MenuItemDanger(m, "Delete Board…", "trash").on_choose = [actions, id] {
              actions->OnDeleteBoard(id);
            };
        });
      return;
    }
    case kNewBoard: {
      // A project whose boards cannot be made (the demo) offers no button.
      if (!actions->OnNewBoard) return;
      fw::Node& n = item(f.ui, "board-new", "New Board…", [&] {
        rowFill(f, f.ui.Parent(), 0, 0);
        theme::Icon(f.ui, "plus", 11, f.t.TextMuted).style.shrink = 0;
        fw::Style g;
        g.grow = 1;
        g.shrink = 1;
        f.ui.Text("words", "New Board…", rowName(f.t.TextMuted), g);
      });
      n.on_click = [actions] {
        if (actions->OnNewBoard) actions->OnNewBoard();
      };
      return;
    }
    case kNoBoards: {
      fw::Style cs;
      cs.padding = {8, 10, 12, 10};
      cs.Gap(6);
      cs.align_items = fw::Align::Start;
      f.ui.Column("boards-empty", cs, [&] {
        theme::Icon(f.ui, "rectangle.3.group", 20, f.t.TextFaint);
        fw::TextStyle ts;
        ts.size = 15;
        ts.weight = 600;
        ts.color = f.t.Text;
        fw::Style m;
        m.margin.top = 4;
        f.ui.Text("title", "No boards yet", ts, m);
        // Leaves only the column's lambda: the icon and title stay, the button is left out.
        if (!actions->OnNewBoard) return;
        fw::Style sp;
        sp.height = 4;
        sp.shrink = 0;
        f.ui.Box("gap", sp);
        f.ui.Box("board-new", {}, [&] {
          fw::Node& b = theme::PillButton(f.ui, "New Board…", 1, false);
          b.on_click = [actions] {
            if (actions->OnNewBoard) actions->OnNewBoard();
          };
        });
      });
      return;
    }
    default:
      return;
  }
}

}  // namespace tandrel::ui::sidebar
