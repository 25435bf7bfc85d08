// Board notes: where a new one goes, the canvas's note editor over a new or
// an existing note, and which note the Board menu acts on.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/map/boards.h"
#include "app/map/map.h"
#include "app/review/board_ops.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/result.h"
#include "model/geometry.h"
#include "rooms/edit_queue/edit_queue.h"
#include "store/collab/boards.h"
#include "text/unicode.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/shell/plan/board.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

// Opens the canvas's note editor over a new or an existing note and sends the typed words to the
// board. askNote finds a place and calls writeNote; editNoteIn finds the note's text and calls
// editNote. When a write fails, notKept decides whether the same editor opens again with the words
// still in it. Callbacks hold the project and the canvas weakly and write nothing once another
// project is open.
std::shared_ptr<const app::Map> PlanPanes::mapOfCanvas(app::Project& p,
                                                       const canvas::Canvas& cv) const {
  for (const auto& [id, st] : ws.panes)
    if (st.canvas && st.canvas->cv.get() == &cv && st.canvas->m) return st.canvas->m;
  return p.Snapshot().Map;
}

void PlanPanes::askNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id) {
  auto m = mapOfCanvas(p, cv);
  auto cam = cv.Camera();
  // An empty list that outlives the call, so the choice below can refer to either list without
  // copying the map's frames.
  static const std::vector<app::MapFrame> none;
  // The fallback centres the box sideways on the camera and rests its bottom edge there: a camera
  // at (0, 0) gives (-135, -40).
  auto [x, y] = notePlace(m ? m->Frames : none, cv.Selected(), cam.X - kNoteW / 2, cam.Y - kNoteH);
  writeNote(p, cv, board_id, x, y);
}

// The same x and y serve the editor, the write and a reopening after a failure, so the words come
// back where they were typed. The text is what the editor starts with.
void PlanPanes::writeNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id,
                          double x, double y, const std::string& text) {
  canvas::NoteEdit e;
  e.At = canvas::Rect{x, y, kNoteW, kNoteH};
  e.Text = text;
  std::weak_ptr<app::Project> asked = p.weak_from_this();
  std::weak_ptr<paneCanvas> pane = paneOf(cv);
  e.Done = [this, asked, pane, board_id, x, y](const std::string& typed, bool keep) {
    auto pp = asked.lock();
    if (!pp || ws.project() != pp) return;
    std::string line(text::TrimSpace(typed));
    // A cancelled editor, or one holding only spaces, adds no note.
    if (!keep || line.empty()) return;
    auto failed = failedHere(*pp);
    pp->boardEdits().AddNote(board_id, line, model::Point{x, y},
                [this, failed, asked, pane, board_id, x, y, line](std::string, base::Status s) {
                  failed(s);
                  if (!notKept(asked, pane, s, line)) return;
                  // notKept answers true only after locking both the project and the canvas, so
                  // neither lock is tested again here. Keep that check ahead of these lines.
                  auto pp = asked.lock();
                  writeNote(*pp, *pane.lock()->cv, board_id, x, y, line);
                });
  };
  cv.EditNote(std::move(e));
}

// Finds the owner of a canvas by its address, so callbacks can hold it weakly. The result is empty
// when neither a pane nor the main map owns it.
std::weak_ptr<paneCanvas> PlanPanes::paneOf(const canvas::Canvas& cv) const {
  for (const auto& [id, st] : ws.panes)
    if (st.canvas && st.canvas->cv.get() == &cv) return st.canvas;
  // A board the main map shows.
  for (const auto& pc : {ws.mapCanvas, ws.canvas})
    if (pc && pc->cv.get() == &cv) return pc;
  return {};
}

// True tells the caller to open the editor again with the typed words. False covers a write that
// succeeded or was saved for later, a change of project, and words already offered through the
// Copy Note button.
bool PlanPanes::notKept(const std::weak_ptr<app::Project>& asked, const std::weak_ptr<paneCanvas>& pane,
                        const base::Status& s, const std::string& typed) {
  // A shared session's queue keeps what it could not send.
  if (s || base::Is(s.error(), rooms::edit_queue::ErrSaved)) return false;
  auto pp = asked.lock();
  if (!pp || ws.project() != pp) return false;
  // The words stay in their editor, open again where they were written;
  // when another note is being written there, they wait on the clipboard's
  // button beside the failure's words.
  auto pc = pane.lock();
  if (pc && pc->cv && !pc->cv->EditingNote()) return true;
  ws.sayWith("Copy Note", [this, typed] { ws.a.writeClipboard(typed); }, "%s", app::PlainError(s));
  return false;
}

// current is the text the board holds; text is filled only on a reopening, with the words that
// failed to be written, and then takes its place in the editor.
void PlanPanes::editNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id,
                         const std::string& item, const std::string& current, const std::string& text) {
  auto m = mapOfCanvas(p, cv);
  if (!m) return;
  canvas::NoteEdit e;
  bool found = false;
  for (const auto& f : m->Frames)
    if (f.ID == item) {
      e.At = canvas::Rect{f.Rect.X, f.Rect.Y, f.Rect.W, f.Rect.H};
      found = true;
    }
  // The editor takes its box from the note's frame, so a note the map does not hold has nowhere to
  // open.
  if (!found) return;
  e.Text = text.empty() ? current : text;
  std::weak_ptr<app::Project> asked = p.weak_from_this();
  std::weak_ptr<paneCanvas> pane = paneOf(cv);
  std::string old(text::TrimSpace(current));
  e.Done = [this, asked, pane, board_id, item, current, old](const std::string& typed, bool keep) {
    auto pp = asked.lock();
    if (!pp || ws.project() != pp) return;
    std::string line(text::TrimSpace(typed));
    // Compared after trimming on both sides, so adding spaces around "Plan" causes no write.
    if (!keep || line.empty() || line == old) return;
    auto failed = failedHere(*pp);
    pp->boardEdits().EditNote(board_id, item, line,
                              [this, failed, asked, pane, board_id, item, current, line](base::Status s) {
                                failed(s);
                                if (!notKept(asked, pane, s, line)) return;
                                auto pp = asked.lock();
                                // The stored text is passed on beside the failed words. Were the
                                // failed words given as current, keeping them unchanged would
                                // count as no edit and the retry would never be sent.
                                editNote(*pp, *pane.lock()->cv, board_id, item, current, line);
                              });
  };
  cv.EditNote(std::move(e));
}

// True means the item is a note on the board this pane shows. editNote can still return without
// opening an editor if the map has no frame for it.
bool PlanPanes::editNoteIn(const std::string& pane, canvas::Canvas& cv, const std::string& item) {
  auto p = ws.project();
  if (!p) return false;
  auto [s, ok] = ws.tiles.spec(pane);
  if (!ok || s.Kind != "board") return false;
  const app::BoardPage* b = boardOf(*p, s.Subject);
  if (!b) return false;
  for (const auto& it : b->Items)
    if (it.ID == item && it.Kind == "note") {
      editNote(*p, cv, s.Subject, item, it.Text);
      return true;
    }
  return false;
}

// Gives an id only when the board pane has exactly one item selected and that item is a note; in
// all other cases the result is empty, which callers take as nothing to edit.
std::string PlanPanes::noteChosen(app::Project& p) {
  auto f = boardPane();
  if (!f.found) return "";
  auto sel = f.cv->Selected();
  if (sel.size() != 1) return "";
  const app::BoardPage* b = boardOf(p, f.board);
  if (!b) return "";
  for (const auto& it : b->Items)
    if (it.ID == sel[0] && it.Kind == "note") return it.ID;
  return "";
}

}  // namespace tandrel::ui::shell
