// Board panes: opening or revealing one, its title, the sidebar's board
// rows, which board pane the commands act on, storing a dragged item's
// place, tidying, and carrying out the board prompt.
#include "ui/shell/plan/board.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "app/map/map.h"
#include "app/review/board_ops.h"
#include "app/review/plan_ops.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/result.h"
#include "layout/layout.h"
#include "store/actors.h"
#include "store/collab/boards.h"
#include "store/collab/epics.h"
#include "store/collab/task_columns.h"
#include "text/unicode.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/settings_face.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/sidebar/data.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

// The rows are picked by promptKind's number, so a new kind needs its row at the same index and a
// higher upper bound in the clamp. The last value says whether an empty line is a valid answer;
// answerBoard() goes by it.
const promptWords& wordsOf(promptKind kind) {
  static const promptWords words[] = {
      {"New board", "Name", "Create", false},
      {"Add arrow", "Label (optional)", "Add Arrow", true},
      {"Add section", "Title (optional)", "Add Section", true},
      {"New epic", "Name", "Create", false},
      {"Rename epic", "Name", "Rename", false},
      {"Rename column", "Name", "Rename", false},
  };
  int k = std::clamp(int(kind), 0, 5);
  return words[k];
}

std::string boardWho(const store::Actor& author) {
  if (author.Kind != "agent") return "";
  return author.Name.empty() ? "by an agent" : "by " + author.Name;
}

// A missing list and an unknown id both give the plain "Board" title, so a pane whose board is
// gone still has a header.
boardTitled boardTitleOf(const std::vector<app::BoardPage>* boards, std::string_view id) {
  if (boards)
    for (const auto& b : *boards) {
      if (b.Info.ID != id) continue;
      boardTitled t{b.Info.Name, app::BoardWords(b), "rectangle.3.group"};
      if (auto who = boardWho(b.Info.Author); !who.empty()) t.subtitle += " \u00b7 " + who;
      return t;
    }
  return {"Board", "", "rectangle.3.group"};
}

double boardBarOffset(double viewportW) { return viewportW < 780 ? 52 : 14; }

// An empty string means there is no reason against the command; anything else is the reason it
// can't be used now.
std::string arrowWhy(std::size_t selected) { return selected == 2 ? "" : "Select two items"; }
std::string sectionWhy(std::size_t selected) { return selected == 0 ? "Select items" : ""; }

std::string addedWords(int64_t added, std::string_view board) {
  std::string name = theme::Quoted(board, 40);
  if (added <= 0) return "Already on " + name;
  return "Added " + wording::Count(added, "screen") + " to " + name;
}

std::string addToBoardTitle(std::size_t screens) {
  if (screens == 1) return "Add to Board";
  return "Add " + wording::Number(int64_t(screens)) + " Screens to Board";
}

namespace {

// A NaN or infinite edge would spoil the largest and smallest values and the overlap tests in
// notePlace(), so such frames are passed over there.
bool finite(const app::MapRect& r) {
  return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.W) && std::isfinite(r.H);
}

bool isNote(const app::MapFrame& f) { return f.Card && f.Card->Kind == "note"; }

}  // namespace

// Puts a note to the right of the selected frames, level with the highest top, then moves it down
// until it is clear. Frames at x 0, y 10, width 100 and x 200, y 40, width 80 give x = 280 plus
// kNoteGap and y = 10. With nothing usable selected, the last frame that is not a note stands in;
// failing that, the place is fx, fy.
std::pair<double, double> notePlace(const std::vector<app::MapFrame>& frames,
                                    const std::vector<std::string>& selected, double fx,
                                    double fy) {
  std::vector<const app::MapRect*> taken;
  for (const auto& f : frames)
    if (finite(f.Rect) && std::find(selected.begin(), selected.end(), f.ID) != selected.end())
      taken.push_back(&f.Rect);
  if (taken.empty())
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
      if (finite(it->Rect) && !isNote(*it)) {
        taken.push_back(&it->Rect);
        break;
      }
  // The fallback is pushed clear like any other place: a second note made at
  // the same view would otherwise lie exactly on the first.
  double x = fx, y = fy;
  if (!taken.empty()) {
    x = -INFINITY, y = INFINITY;
    for (const auto* r : taken) {
      x = std::max(x, r->X + r->W);
      y = std::min(y, r->Y);
    }
    x += kNoteGap;
  }
  // Each move goes strictly down past a frame's bottom, so the passes end
  // after at most one move per frame.
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& f : frames) {
      const auto& r = f.Rect;
      if (!finite(r)) continue;
      // The comparisons are strict, so edges that only touch do not overlap. After a move the
      // whole list is gone through again, because the lower place may now hit a frame that was
      // already passed.
      if (x < r.X + r.W && x + kNoteW > r.X && y < r.Y + r.H && r.Y < y + kNoteH) {
        y = r.Y + r.H + kNoteGap;
        moved = true;
      }
    }
  }
  return {x, y};
}

// The workspace's side.

const app::BoardPage* PlanPanes::boardOf(app::Project& p, std::string_view id) const {
  // The page returned points into this kept snapshot and is good only until the next boardOf()
  // call replaces it. Copy what must last longer.
  boardSnap_ = p.Snapshot().Boards;
  if (!boardSnap_) return nullptr;
  for (const auto& b : *boardSnap_)
    if (b.Info.ID == id) return &b;
  return nullptr;
}

void PlanPanes::openBoard(const std::string& id) {
  // This looks through the whole stored tree, not just the panes on show, so a hidden pane of the
  // same board is revealed instead of a second one being opened.
  for (const auto& pane : shell::panes(ws.tiles.Root.get())) {
    auto [s, ok] = ws.tiles.spec(pane);
    if (ok && s.Kind == "board" && s.Subject == id) {
      ws.revealPane(pane);
      return;
    }
  }
  ws.openInPane({"", "board", id, false});
}

paneTitleWords PlanPanes::boardTitle(app::Project& p, const paneSpec& s) {
  // A board's name and its author's may be an agent's words.
  auto t = boardTitleOf(ws.snapOf(p).Boards.get(), s.Subject);
  return {t.title, t.subtitle, t.icon};
}

std::vector<sidebar::Board> PlanPanes::boardsOf(app::Project& p) {
  std::vector<sidebar::Board> out;
  auto boards = p.Snapshot().Boards;
  if (!boards) return out;
  // As stored: the sidebar makes hidden characters visible where it draws them.
  for (const auto& b : *boards) out.push_back({b.Info.ID, b.Info.Name, boardWho(b.Info.Author), app::BoardWords(b)});
  return out;
}

// The focused pane comes first, so the board lookups prefer it over others on show. It is listed
// even when it is not in the shown tree.
std::vector<std::string> PlanPanes::shownPanes() const {
  std::vector<std::string> out;
  if (!ws.tiles.Focus.empty()) out.push_back(ws.tiles.Focus);
  for (const auto& id : shell::panes(ws.shownTiles.get()))
    if (id != ws.tiles.Focus) out.push_back(id);
  return out;
}

std::string PlanPanes::boardShown() const {
  for (const auto& id : shownPanes()) {
    auto [s, ok] = ws.tiles.spec(id);
    if (ok && s.Kind == "board" && (id == ws.tiles.Focus || ws.paneOnShow(id))) return s.Subject;
  }
  return "";
}

// Unlike boardShown(), this passes over a board pane that has no canvas yet and tries the next, so
// the two can name different boards. The canvas pointer is borrowed from the pane and must not be
// kept.
boardFound PlanPanes::boardPane() const {
  for (const auto& id : shownPanes()) {
    auto [s, ok] = ws.tiles.spec(id);
    if (!ok || s.Kind != "board") continue;
    if (id != ws.tiles.Focus && !ws.paneOnShow(id)) continue;
    auto pc = ws.canvasOf(id);
    if (!pc || !pc->cv) continue;
    return {id, pc->cv.get(), s.Subject, true};
  }
  return {};
}

void PlanPanes::boardMoved(const std::string& pane, const std::string& item, double x, double y) {
  auto p = ws.project();
  if (!p) return;
  auto [s, ok] = ws.tiles.spec(pane);
  if (!ok || s.Kind != "board") return;
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  auto pc = ws.canvasOf(pane);
  if (!pc || !pc->m) return;
  // The item must still be a frame of the pane's current map; a drop for one that has gone stores
  // nothing.
  bool found = false;
  for (const auto& f : pc->m->Frames)
    if (f.ID == item) found = true;
  if (!found) return;
  p->boardEdits().MoveBoardItem(s.Subject, item, x, y);
}

void PlanPanes::tidy(app::Project& p, const std::string& board_id,
                     const std::vector<std::string>& ids, const std::string& layout) {
  // The layout is noted at once, before the outcome of the edit is known. Fewer than two ids are
  // passed on as an empty list, the same as no selection.
  board.tidied[board_id] = layout;
  p.boardEdits().TidyBoard(board_id, ids.size() >= 2 ? ids : std::vector<std::string>{}, layout,
                           failedHere(p));
}

void PlanPanes::dropBoardPrompt() {
  // Asked from any handler, the prompt's field among them: it goes before the next build.
  if (board.prompt) board.prompt->ending = fieldEnd::drop;
}

bool PlanPanes::boardPrompted() const {
  // A prompt that is already answered or dropped counts as gone, although it stays in place until
  // settleBoardFields() runs.
  return board.prompt && board.prompt->ending == fieldEnd::none;
}

// Only marks the prompt, since the caller may be a handler of its own field. The first ending
// wins, and the text is copied now so that later typing can't change the answer.
void PlanPanes::endPromptLater(fieldEnd how) {
  auto& pr = board.prompt;
  if (!pr || pr->ending != fieldEnd::none) return;
  pr->ending = how;
  pr->answered = pr->text;
}

void PlanPanes::endRenameLater(fieldEnd how) {
  auto& r = board.rename;
  if (!r || r->ending != fieldEnd::none) return;
  r->ending = how;
  r->answered = r->text;
}

void PlanPanes::settleBoardFields(app::Project& p) {
  auto& b = board;
  // What was typed after the answer, before this frame, is not part of it.
  if (b.prompt) switch (std::exchange(b.prompt->ending, fieldEnd::none)) {
      case fieldEnd::answer:
        b.prompt->text = b.prompt->answered;
        // The ending was set back to none above, so if answerBoard() refuses an empty line the
        // prompt stays open and can be answered again.
        answerBoard(p);
        break;
      case fieldEnd::drop: b.prompt.reset(); break;
      case fieldEnd::none: break;
    }
  // A rename has no such second try: endRename() removes the field whether or not the name is
  // used.
  if (b.rename && b.rename->ending != fieldEnd::none) {
    const bool commit = b.rename->ending == fieldEnd::answer;
    b.rename->text = b.rename->answered;
    endRename(p, commit);
  }
}

bool PlanPanes::boardRenaming(const std::string& board) const {
  return this->board.rename && this->board.rename->board == board;
}

void PlanPanes::askNewBoard(app::Project& p) { askPrompt(p, promptNewBoard, "", {}, {}, ""); }

void PlanPanes::askBoard(boardPrompt pr) {
  // One question at a time: a board prompt drops the others.
  ws.settings().dropAsks();
  board.prompt = std::move(pr);
}

void PlanPanes::askPrompt(app::Project& p, promptKind kind, std::string id,
                          std::vector<std::string> items, std::vector<app::ScreenShown> screens,
                          std::string text) {
  boardPrompt pr;
  pr.kind = kind;
  pr.project = p.Root;
  // For the rename prompts this holds the epic's or column's id rather than a board's;
  // answerBoard() hands it on by kind.
  pr.board = std::move(id);
  pr.items = std::move(items);
  pr.screens = std::move(screens);
  pr.text = std::move(text);
  askBoard(std::move(pr));
}

// If the epic is no longer there, no prompt comes up.
void PlanPanes::askRenameEpic(app::Project& p, const std::string& epic) {
  for (const auto& e : p.planEdits().Epics())
    if (e.ID == epic) {
      askPrompt(p, promptRenameEpic, epic, {}, {}, e.Name);
      return;
    }
}

void PlanPanes::askRenameColumn(app::Project& p, const std::string& column) {
  for (const auto& c : p.planEdits().Columns())
    if (c.ID == column) {
      askPrompt(p, promptRenameColumn, column, {}, {}, c.Name);
      return;
    }
}

void PlanPanes::askRename(app::Project& p, const std::string& board_id) {
  const app::BoardPage* b = boardOf(p, board_id);
  if (!b) return;
  // The name is copied before openBoard() because b points into the kept snapshot, which another
  // boardOf() call may replace.
  std::string name = b->Info.Name;
  openBoard(board_id);
  ws.settings().dropAsks();
  board.rename = boardRename{board_id, name, false};
}

void PlanPanes::answerBoard(app::Project& p) {
  if (!board.prompt) return;
  const boardPrompt& pr = *board.prompt;
  std::string line(text::TrimSpace(pr.text));
  const promptWords& w = wordsOf(pr.kind);
  // An empty line is refused before the prompt is touched, so it stays up with its field.
  if (line.empty() && !w.empty) return;
  // The prompt is taken out before any edit starts, so a prompt found later by the callback must
  // be a newer question. pr refers to the old place and must not be used after this.
  boardPrompt done = std::move(*board.prompt);
  board.prompt.reset();
  auto failed = failedHere(p);
  switch (done.kind) {
    case promptNewBoard: {
      std::weak_ptr<app::Project> asked = p.weak_from_this();
      p.boardEdits().NewBoard(line, done.screens, [this, asked, again = done](std::string id, base::Status s) mutable {
        // The answer is dropped if the project has closed or another one is in the window by now.
        if (!asked.lock() || ws.project() != asked.lock()) return;
        if (!s) {
          // A refused name comes back in its field with the reason, unless
          // another question came up meanwhile.
          if (board.prompt) {
            boardFailed(s);
            return;
          }
          again.ending = fieldEnd::none;
          again.why = app::PlainError(s);
          board.prompt = std::move(again);
          return;
        }
        openBoard(id);
      });
      break;
    }
    case promptArrow:
      if (done.items.size() == 2)
        p.boardEdits().ConnectItems(done.board, done.items[0], done.items[1], line, failed);
      break;
    case promptSection:
      p.boardEdits().GroupItems(done.board, done.items, line, failed);
      break;
    case promptNewEpic:
      // The new epic's id is not needed, so this only fits the callback to the shape of failed.
      p.planEdits().NewEpic(line, done.items, [failed](std::string, base::Status s) { failed(s); });
      break;
    case promptRenameEpic:
      p.planEdits().RenameEpic(done.board, line, failed);
      break;
    case promptRenameColumn:
      p.planEdits().RenameColumn(done.board, line, failed);
      break;
  }
}

void PlanPanes::endRename(app::Project& p, bool commit) {
  if (!board.rename) return;
  boardRename r = std::move(*board.rename);
  board.rename.reset();
  if (!commit) return;
  std::string line(text::TrimSpace(r.text));
  const app::BoardPage* b = boardOf(p, r.board);
  // The board is looked up afresh, as it may have gone or been renamed while the field was open. A
  // blank or unchanged name stores nothing.
  if (!b || line.empty() || line == b->Info.Name) return;
  p.boardEdits().RenameBoard(r.board, line, failedHere(p));
}

}  // namespace tandrel::ui::shell
