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
#include "app/root/project.h"
#include "base/result.h"
#include "model/geometry.h"
#include "store/collab/boards.h"
#include "text/unicode.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/shell/plan/board.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

std::shared_ptr<const app::Map> PlanPanes::mapOfCanvas(app::Project& p,
                                                       const canvas::Canvas& cv) const {
  for (const auto& [id, st] : ws.panes)
    if (st.canvas && st.canvas->cv.get() == &cv && st.canvas->m) return st.canvas->m;
  return p.Snapshot().Map;
}

void PlanPanes::askNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id) {
  auto m = mapOfCanvas(p, cv);
  auto cam = cv.Camera();
  static const std::vector<app::MapFrame> none;
  auto [x, y] = notePlace(m ? m->Frames : none, cv.Selected(), cam.X - kNoteW / 2, cam.Y - kNoteH);
  writeNote(p, cv, board_id, x, y);
}

void PlanPanes::writeNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id,
                          double x, double y) {
  canvas::NoteEdit e;
  e.At = canvas::Rect{x, y, kNoteW, kNoteH};
  std::weak_ptr<app::Project> asked = p.weak_from_this();
  e.Done = [this, asked, board_id, x, y](const std::string& typed, bool keep) {
    auto pp = asked.lock();
    if (!pp || ws.project() != pp) return;
    std::string line(text::TrimSpace(typed));
    if (!keep || line.empty()) return;
    auto failed = failedHere(*pp);
    pp->boardEdits().AddNote(board_id, line, model::Point{x, y},
                [failed](std::string, base::Status s) { failed(s); });
  };
  cv.EditNote(std::move(e));
}

void PlanPanes::editNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id,
                         const std::string& item, const std::string& current) {
  auto m = mapOfCanvas(p, cv);
  if (!m) return;
  canvas::NoteEdit e;
  bool found = false;
  for (const auto& f : m->Frames)
    if (f.ID == item) {
      e.At = canvas::Rect{f.Rect.X, f.Rect.Y, f.Rect.W, f.Rect.H};
      found = true;
    }
  if (!found) return;
  e.Text = current;
  std::weak_ptr<app::Project> asked = p.weak_from_this();
  std::string old(text::TrimSpace(current));
  e.Done = [this, asked, board_id, item, old](const std::string& typed, bool keep) {
    auto pp = asked.lock();
    if (!pp || ws.project() != pp) return;
    std::string line(text::TrimSpace(typed));
    if (!keep || line.empty() || line == old) return;
    pp->boardEdits().EditNote(board_id, item, line, failedHere(*pp));
  };
  cv.EditNote(std::move(e));
}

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
