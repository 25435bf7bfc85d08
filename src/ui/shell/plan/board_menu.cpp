// The Board menu's rows, the "Add to Board" submenu of a screen's context
// menu, and the context menus of a board pane.
#include "app/review/board_ops.h"

#include "ui/shell/plan/board.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

// Builds the Board menu's commands, the "Add to Board" submenu and a board pane's context menu,
// and sends added screens to the board. Selected ids first pass through screensShown, which turns
// map frames into screens and leaves out unknown ids, cards of other kinds and repeats. The
// resulting list goes to addScreensToBoard or into the New Board prompt. Commands look up the
// project, and where needed the board pane, again when they run, whereas the context menus act on
// the items and point found when they were opened.
std::vector<app::ScreenShown> PlanPanes::screensShown(app::Project& p,
                                                      const std::shared_ptr<const app::Map>& m,
                                                      const std::vector<std::string>& ids) const {
  std::vector<app::ScreenShown> out;
  if (!m) return out;
  for (const auto& id : ids) {
    auto [f, found] = m->Frame(id);
    if (!found) continue;
    app::ScreenShown s;
    // A frame without a card is itself the screen. A "nolook" card points to its base frame and
    // brings its look along; other cards, such as notes, are no screens and are skipped.
    if (!f.Card) {
      s.Frame = f.FrameID;
    } else if (f.Card->Kind == "nolook") {
      s.Frame = f.Base;
      s.Look = f.Look;
    } else {
      continue;
    }
    if (s.Frame.empty()) continue;
    // Repeats are judged by frame alone and the first one wins: a screen selected together with a
    // "nolook" card based on it yields one entry, without the card's look.
    bool seen = false;
    for (const auto& o : out) seen = seen || o.Frame == s.Frame;
    if (!seen) out.push_back(std::move(s));
  }
  (void)p;
  return out;
}

// Prefers the map the target canvas holds, so that the selected ids are looked up among the frames
// of that canvas; the project's snapshot serves only when it has none.
std::vector<app::ScreenShown> PlanPanes::screensChosen(app::Project& p) const {
  auto t = ws.target();
  if (!t || !t->cv) return {};
  return screensShown(p, t->m ? t->m : p.Snapshot().Map, t->cv->Selected());
}

void PlanPanes::addScreensToBoard(app::Project& p, const std::string& board_id,
                                  const std::vector<app::ScreenShown>& screens) {
  // The name is copied before the request because the answer may come after the board list has
  // changed. It stays empty if the board is not found.
  std::string name;
  if (const app::BoardPage* b = boardOf(p, board_id)) name = b->Info.Name;
  std::weak_ptr<app::Project> asked = p.weak_from_this();
  p.boardEdits().AddToBoard(board_id, screens, [this, asked, name](int64_t added, base::Status s) {
    // The outcome is told only while the asking project is still the open one. Holding it weakly
    // keeps a pending answer from keeping a closed project alive.
    if (!asked.lock() || ws.project() != asked.lock()) return;
    if (!s) {
      boardFailed(s);
      return;
    }
    ws.say("%s", addedWords(added, name));
  });
}

// Works out for each command the reason it is off, then a handler that checks again on running,
// since the state in m can be out of date by then.
std::vector<Command> PlanPanes::boardCommands(const std::string& base, const MenuState& m) {
  const std::string screen =
      firstOf({base, when(m.Screens == 0, "Select a screen on the map first")});
  const std::string pane = firstOf({base, when(!m.BoardPane, "Open a board first")});
  const std::string shown = firstOf({base, when(boardShown().empty(), "Open a board first")});
  // Builds on the screen reason, so with neither a screen selected nor a board made, the missing
  // selection is listed ahead of the missing board.
  const std::string boards = firstOf({screen, when(m.Boards == 0, "No boards yet")});
  auto guarded = [this](std::function<void(app::Project&)> f) {
    return [this, f] {
      if (auto p = ws.project()) f(*p);
    };
  };
  // Hands the handler the board pane found at the moment of running. If the pane was closed after
  // the menu was built, nothing happens.
  auto onPane = [this](std::function<void(app::Project&, const boardFound&)> f) {
    return [this, f] {
      auto p = ws.project();
      if (!p) return;
      auto found = boardPane();
      if (found.found) f(*p, found);
    };
  };
  std::vector<Command> out;
  out.push_back(ws.a.commandWhy("New Board\u2026", base, guarded([this](app::Project& p) {
                                  askPrompt(p, promptNewBoard, "", {}, screensChosen(p), "");
                                }),
                                {"page", "create", "start"}));
  Command add = ws.a.commandWhy("Add to Board", boards, [] {}, {"screen", "put", "pin"});
  // The row only opens its list; the work sits in the rows under it, so it has no action of its
  // own. Tidy Board below does the same.
  add.Run = nullptr;
  if (auto p = ws.project(); p && m.Boards > 0) {
    if (auto list = p->Snapshot().Boards)
      for (const auto& b : *list) {
        std::string id = b.Info.ID;
        add.Sub.push_back(ws.a.commandWhy(b.Info.Name, screen, guarded([this, id](app::Project& p) {
                                            addScreensToBoard(p, id, screensChosen(p));
                                          })));
      }
  }
  // Keeps the submenu from being empty: without boards it shows one row that carries the reason
  // and does nothing.
  if (add.Sub.empty()) add.Sub.push_back(ws.a.commandWhy("No Boards Yet", "No boards yet", [] {}));
  out.push_back(std::move(add));
  Command sep;
  sep.Separator = true;
  out.push_back(sep);
  out.push_back(ws.a.commandWhy(
      "Add Note\u2026", pane,
      onPane([this](app::Project& p, const boardFound& f) { askNote(p, *f.cv, f.board); }),
      {"sticky", "text", "card"}));
  out.push_back(ws.a.commandWhy("Edit Note\u2026",
                                firstOf({base, when(!m.BoardNote, "Select a note on a board")}),
                                onPane([this](app::Project& p, const boardFound& f) {
                                  // noteChosen is empty unless exactly one item is selected and it
                                  // is a note, so a selection changed in the meantime opens no
                                  // editor.
                                  if (auto id = noteChosen(p); !id.empty())
                                    editNoteIn(f.pane, *f.cv, id);
                                }),
                                {"write", "words", "change"}));
  out.push_back(ws.a.commandWhy("Add Arrow\u2026",
                                firstOf({pane, when(m.BoardChosen != 2, "Select two items first")}),
                                onPane([this](app::Project& p, const boardFound& f) {
                                  // Read on running, unlike in the bar's tools, so the count has
                                  // to be tested again: BoardChosen was taken when the menu was
                                  // built.
                                  auto sel = f.cv->Selected();
                                  if (sel.size() == 2)
                                    askPrompt(p, promptArrow, f.board, sel, {}, "");
                                }),
                                {"connect", "arrow", "join", "link", "label"}));
  out.push_back(ws.a.commandWhy("Add Section\u2026",
                                firstOf({pane, when(m.BoardChosen == 0, "Select items first")}),
                                onPane([this](app::Project& p, const boardFound& f) {
                                  auto sel = f.cv->Selected();
                                  if (!sel.empty())
                                    askPrompt(p, promptSection, f.board, sel, {}, "");
                                }),
                                {"group", "section", "plate", "frame"}));
  Command tidied =
      ws.a.commandWhy("Tidy Board", pane, [] {}, {"arrange", "layout", "row", "grid", "flow"});
  tidied.Run = nullptr;
  for (const auto& l : kTidyLayouts) {
    std::string name(l.name);
    tidied.Sub.push_back(ws.a.commandWhy(std::string(l.title), pane,
                                         onPane([this, name](app::Project& p, const boardFound& f) {
                                           tidy(p, f.board, f.cv->Selected(), name);
                                         })));
  }
  out.push_back(std::move(tidied));
  out.push_back(sep);
  out.push_back(ws.a.commandWhy("Rename Board\u2026", shown, guarded([this](app::Project& p) {
                                  if (auto id = boardShown(); !id.empty()) askRename(p, id);
                                })));
  out.push_back(ws.a.commandWhy("Delete Board\u2026", shown, guarded([this](app::Project& p) {
                                  auto id = boardShown();
                                  // The board may have been removed since the menu was built, so
                                  // the question is asked only about one the project still has.
                                  if (id.empty() || !boardOf(p, id)) return;
                                  ws.reviewPanes().askDeleteBoard(p, id);
                                }),
                                {"remove", "trash"}));
  return out;
}

// A click on a selected frame means the whole selection, a click elsewhere only that frame: with A
// and B selected, clicking A gives both and clicking C gives C alone.
std::vector<app::ScreenShown> PlanPanes::screensToBoard(app::Project& p, const std::string& pane,
                                                        canvas::Canvas& cv,
                                                        const std::string& clicked) const {
  auto pc = ws.canvasOf(pane);
  std::shared_ptr<const app::Map> m = pc && pc->m ? pc->m : p.Snapshot().Map;
  auto sel = cv.Selected();
  if (std::find(sel.begin(), sel.end(), clicked) != sel.end()) return screensShown(p, m, sel);
  return screensShown(p, m, {clicked});
}

// Adds nothing in a demo project, or when the click leads to no screen, as on a note.
void PlanPanes::addToBoardMenu(app::Project& p, fw::Menu& m, const std::string& pane,
                               canvas::Canvas& cv, const std::string& clicked) {
  if (p.Demo) return;
  auto screens = screensToBoard(p, pane, cv, clicked);
  if (screens.empty()) return;
  auto boards = p.Snapshot().Boards;
  app::Project* pp = &p;
  m.Submenu(addToBoardTitle(screens.size()), [this, pp, screens, boards](fw::Menu& sub) {
    if (boards)
      for (const auto& b : *boards) {
        std::string id = b.Info.ID;
        sub.Item(b.Info.Name).OnChoose([this, pp, id, screens] {
          addScreensToBoard(*pp, id, screens);
        });
      }
    if (boards && !boards->empty()) sub.Separator();
    sub.Item("New Board\u2026").OnChoose([this, pp, screens] {
      askPrompt(*pp, promptNewBoard, "", {}, screens, "");
    });
  });
}

// Turns a point in the pane into board coordinates, with the camera at the pane's centre. In a
// pane of 800 by 600 at zoom 2 with the camera at (100, 50), the point (600, 300) becomes (200,
// 50). A negative x means there is no point, and the camera's own position is returned.
std::pair<double, double> PlanPanes::worldAt(const std::string& pane, canvas::Canvas& cv, double x,
                                             double y) const {
  auto cam = cv.Camera();
  if (x < 0) return {cam.X, cam.Y};
  double w = 0, h = 0;
  if (auto it = ws.canvasSizes.find(pane); it != ws.canvasSizes.end()) {
    w = it->second.first;
    h = it->second.second;
  }
  // A zoom of zero or less would break the division, so it counts as 1.
  double zoom = cam.Zoom > 0 ? cam.Zoom : 1;
  return {(x - w * 0.5) / zoom + cam.X, (y - h * 0.5) / zoom + cam.Y};
}

// Returns false, with nothing added, when the pane shows no board. Otherwise it adds the rows for
// the clicked item, or for bare ground when clicked is empty, closes them with a separator and
// returns true.
bool PlanPanes::boardMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv,
                          const std::string& clicked, double x, double y) {
  auto [s, ok] = ws.tiles.spec(pane);
  if (!ok || s.Kind != "board") return false;
  const std::string board_id = s.Subject;
  app::Project* pp = &p;
  canvas::Canvas* c = &cv;
  if (!clicked.empty()) {
    bool note = false;
    if (const app::BoardPage* b = boardOf(p, board_id))
      for (const auto& it : b->Items) note = note || (it.ID == clicked && it.Kind == "note");
    if (note)
      m.Item("Edit Note\u2026").OnChoose([this, pane, c, clicked] {
        editNoteIn(pane, *c, clicked);
      });
    auto sel = cv.Selected();
    std::vector<std::string> ids = std::find(sel.begin(), sel.end(), clicked) != sel.end()
                                       ? sel
                                       : std::vector<std::string>{clicked};
    auto& rm = m.Item("Remove from Board").OnChoose([this, pp, board_id, ids] {
      pp->boardEdits().RemoveFromBoard(board_id, ids, failedHere(*pp));
    });
    // The remark about screens is left out only when a single note is being removed; a mixed
    // selection still gets it.
    if (!(ids.size() == 1 && note)) rm.Tooltip("Screens stay on the map.");
  } else {
    // Worked out when the menu opens, so moving the camera before the choice does not shift the
    // note.
    auto [wx, wy] = worldAt(pane, cv, x, y);
    m.Item("Add Note Here").OnChoose([this, pp, c, board_id, wx, wy] {
      // The clicked point becomes the middle of the box's bottom edge: a click at (200, 100) puts
      // the top-left corner at (65, 60).
      writeNote(*pp, *c, board_id, wx - kNoteW / 2, wy - kNoteH);
    });
  }
  m.Separator();
  return true;
}

}  // namespace tandrel::ui::shell
