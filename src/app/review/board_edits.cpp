// Board edits: each one write, or a short fixed run of writes, through the
// project's write interface on a worker; a reload when it succeeded.
#include "app/review/board_edits.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_set>

#include "app/map/boards.h"
#include "app/map/looks.h"
#include "app/map/map_ops.h"
#include "app/review/board_ops.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/problem.h"
#include "base/random.h"
#include "board/arrange.h"
#include "board/sizes.h"
#include "rooms/edit_queue/edit_queue.h"
#include "store/engine/errors.h"
#include "text/unicode.h"

namespace tandrel::app {

using namespace std::chrono_literals;

// Ids are made here, before the write, so that screenItems can hand back items whose ids
// showItemsAs later uses as keys for their looks.
std::string newBoardItemID() { return "bi_" + base::RandomHex(10); }

namespace {

// The answer of each edit when the project gave no write interface. The steps test for that on the
// worker, so the refusal reaches the caller through done like any other failure.
base::Error noWrites() { return base::Error("the project can't be changed from here"); }

// The board a store refusal says is not there ("not found: board ID"); empty
// for any other error, an item not found on a board among them.
std::string goneBoard(const base::Status& st) {
  if (st || !base::Is(st.error(), store::ErrNotFound)) return "";
  constexpr std::string_view kBoard = "not found: board ";
  const std::string& m = st.error().Message();
  // Takes the last occurrence, since wrapping puts text in front: "x: not found: board b1" yields
  // "b1". All that follows the marker is taken as the id, so this relies on the store ending its
  // message with it.
  const size_t at = m.rfind(kBoard);
  if (at == std::string::npos) return "";
  return m.substr(at + kBoard.size());
}

}  // namespace

// The shared path of nearly all edits: step runs on a map worker under a time limit, and its
// status is posted back, where the reload, the handling of a deleted board and done take place. A
// step must therefore own copies of what it needs and leave map and settings to done.
void BoardEdits::boardDo(EditStep step, std::function<void(base::Status)> done) {
  p_.app_->assertUI();
  // The person and the context are read here, on the UI side, and copied into the worker.
  store::Actor actor{std::string(store::kActorPerson), p_.app_->Person()};
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, actor, step = std::move(step), done = std::move(done)] {
    auto [limited, cancel] = base::WithTimeout(ctx, 60s);
    base::Status st = step(limited, actor);
    p_.post([this, st, done] {
      // The reload is asked for before done runs. A failure other than a deleted board skips it,
      // as there is no change to fetch.
      if (st) p_.reload();
      // Every edit of a board deleted meanwhile says so alike, and the map
      // leaves that board.
      if (std::string gone = goneBoard(st); !gone.empty()) {
        // The person may have gone to another board while the write ran, so the view is cleared
        // just when it still shows the deleted one.
        if (app::MapView v = p_.map().MapView(); v.Board == gone) {
          v.Board.clear();
          p_.map().SetMapView(v);
        }
        p_.reload();
        // The store's error is replaced by the fixed wording, so callers of done see the same
        // message whichever edit hit the deleted board.
        if (done) done(base::Fail(base::Error(std::string(kBoardGone))));
        return;
      }
      if (done) done(st);
    });
    // Releases the time limit once the step has returned; the posted part does not use that
    // context.
    cancel();
  });
}

// Builds board items for the shown frames without writing them. Frames already on the board, by
// frame or by screen, are skipped, so the result can be shorter than shown or empty. One frame
// missing from the snapshot fails the whole call, and items built before it are dropped with it.
base::Result<std::vector<store::BoardItem>> screenItems(const std::vector<store::BoardItem>& existing,
                                                        const std::vector<ScreenShown>& shown,
                                                        const Snapshot& snap) {
  if (!snap.View) return base::Fail(base::Error(std::string(kNotLoaded)));
  const screenTable screens = screensOf(*snap.View);
  // Resolves an id to the ID of the record it leads to, so two ids for one screen compare as
  // equal. An id the table lacks stands for itself.
  auto screenOf = [&](const std::string& id) {
    auto s = screens.find(id);
    return s == screens.end() ? id : s->second->ID;
  };
  std::unordered_set<std::string> frames, marked;
  for (const store::BoardItem& it : existing) {
    // Notes, arrows and sections hold no screen and must not count as one already present.
    if (it.Kind != store::kItemScreen) continue;
    frames.insert(it.Frame);
    marked.insert(screenOf(it.Screen));
  }
  // Starts as the board's items and grows with each new one, so Free sees the places just handed
  // out and two new screens don't land on the same spot.
  std::vector<store::BoardItem> taken = existing, out;
  for (const ScreenShown& s : shown) {
    auto f = snap.View->Frames.find(s.Frame);
    if (f == snap.View->Frames.end() || !f->second) return base::Fail(base::Error(std::string(kScreenLeft)));
    const store::FrameView& rec = *f->second;
    if (frames.contains(rec.ID)) continue;
    // marked holds the screens that were on the board before the call, so two different frames of
    // one new screen in the same call both get an item. The empty check keeps frames without a
    // screen from matching each other.
    if (!rec.ScreenID.empty() && marked.contains(screenOf(rec.ScreenID))) continue;
    frames.insert(rec.ID);
    // A frame without an image still gets an item; its size is whatever ScreenSize gives for 0 by
    // 0.
    board::Size size = rec.Image ? board::ScreenSize(rec.Image->W, rec.Image->H) : board::ScreenSize(0, 0);
    board::Point at = board::Free(taken, size.W, size.H);
    store::BoardItem item;
    item.ID = newBoardItemID();
    item.Kind = std::string(store::kItemScreen);
    item.Frame = rec.ID;
    item.Screen = rec.ScreenID;
    // The title stays empty when the frame's screen is not in the table.
    if (auto sc = screens.find(rec.ScreenID); sc != screens.end()) item.Title = sc->second->Name;
    item.X = at.X;
    item.Y = at.Y;
    item.W = size.W;
    item.H = size.H;
    // Copied into taken first, because the next line moves the item away.
    taken.push_back(item);
    out.push_back(std::move(item));
  }
  return out;
}

// Gives new items the looks they were shown with. Items are matched to shown by frame, not by
// position, because screenItems may have skipped some: shown f1, f2 with f1 already present gives
// one item, for f2. A zero look adds nothing.
void BoardEdits::showItemsAs(const std::string& board, const std::vector<store::BoardItem>& items,
                             const std::vector<ScreenShown>& shown) {
  app::Looks next = p_.settings.LooksOf;
  for (const store::BoardItem& it : items) {
    for (const ScreenShown& s : shown) {
      if (s.Frame == it.Frame && !s.Look.IsZero()) next = withItem(next, board, it.ID, s.Look);
    }
  }
  // Boards without any looks are removed from both sides before comparing, so a difference made of
  // empty entries alone does not count as a change to apply.
  auto dropEmpty = [](app::Looks l) {
    std::erase_if(l.Boards, [](const auto& b) { return b.second.empty(); });
    return l;
  };
  if (!(dropEmpty(next) == dropEmpty(p_.settings.LooksOf))) p_.map().applyLooks(std::move(next));
}

// Makes the board and then adds the screens, as two writes in one step. A failure of the second
// does not undo the first.
void BoardEdits::NewBoard(std::string_view name, const std::vector<ScreenShown>& shown,
                          std::function<void(std::string, base::Status)> done) {
  p_.app_->assertUI();
  auto w = p_.writes();
  // id and made are filled by the step on the worker and read by the completion afterwards. They
  // are shared because this method has returned by then.
  auto id = std::make_shared<std::string>();
  auto made = std::make_shared<std::vector<store::BoardItem>>();
  // The worker reads this copy of the snapshot, taken on the UI side, not the project's current
  // one.
  app::Snapshot snap = p_.snap_;
  boardDo(
      [w, id, made, snap, shown, name = std::string(name)](const base::Context& ctx, const store::Actor& a) -> base::Status {
        if (!w) return base::Fail(noWrites());
        store::Board b = TRY(w->AddBoard(ctx, name, a));
        *id = b.ID;
        if (shown.empty()) return base::Ok();
        *made = TRY(screenItems({}, shown, snap));
        if (auto r = w->AddBoardItems(ctx, *id, *made, a); !r) return base::Fail(r.error());
        return base::Ok();
      },
      [this, id, made, shown, done](base::Status st) {
        // Looks are set only after the write succeeded, since they are keyed by the ids of the
        // board and items it stored.
        if (st) showItemsAs(*id, *made, shown);
        // The id is set as soon as the board exists, so when adding the screens fails done gets
        // both the new board's id and the error.
        if (done) done(*id, st);
      });
}

void BoardEdits::RenameBoard(std::string_view board, std::string_view name, std::function<void(base::Status)> done) {
  auto w = p_.writes();
  boardDo([w, board = std::string(board), name = std::string(name)](const base::Context& ctx, const store::Actor& a) {
    return w ? w->RenameBoard(ctx, board, name, a) : base::Status(base::Fail(noWrites()));
  }, std::move(done));
}

// Deletes one board at a time and counts those this call removed. With a, b and c, where b is
// already gone, done gets 2 and success. If b fails for another reason, done gets 1 and the error,
// a stays deleted and c is not tried.
void BoardEdits::DeleteBoards(const std::vector<std::string>& ids, std::function<void(int64_t, base::Status)> done) {
  auto w = p_.writes();
  auto count = std::make_shared<int64_t>(0);
  boardDo(
      [w, ids, count](const base::Context& ctx, const store::Actor& a) -> base::Status {
        if (!w) return base::Fail(noWrites());
        for (const std::string& id : ids) {
          auto st = w->DeleteBoard(ctx, id, a);
          if (!st) {
            if (base::Is(st.error(), store::ErrNotFound)) continue;  // deleted meanwhile
            return st;
          }
          ++*count;
        }
        return base::Ok();
      },
      [count, done](base::Status st) {
        if (done) done(*count, st);
      });
}

// Adds the shown screens to an existing board. Duplicates and free places are judged by the
// board's items as the map has them at this call, not as the store has them when the worker runs.
void BoardEdits::AddToBoard(std::string_view board, const std::vector<ScreenShown>& shown,
                            std::function<void(int64_t, base::Status)> done) {
  p_.app_->assertUI();
  auto [page, found] = p_.map().BoardByID(board);
  if (!found) {
    if (done) done(0, base::Fail(base::Error(std::string(kBoardGone))));
    return;
  }
  auto w = p_.writes();
  auto made = std::make_shared<std::vector<store::BoardItem>>();
  app::Snapshot snap = p_.snap_;
  std::string id(board);
  boardDo(
      [w, made, snap, shown, id, items = page.Items](const base::Context& ctx, const store::Actor& a) -> base::Status {
        if (!w) return base::Fail(noWrites());
        *made = TRY(screenItems(items, shown, snap));
        // With every screen already on the board there is nothing to write, and done gets 0 with
        // success.
        if (made->empty()) return base::Ok();
        if (auto r = w->AddBoardItems(ctx, id, *made, a); !r) return base::Fail(r.error());
        return base::Ok();
      },
      [this, id, made, shown, done](base::Status st) {
        if (st) showItemsAs(id, *made, shown);
        // made is filled before the write, so the number tells what was added only when st is a
        // success.
        if (done) done(static_cast<int64_t>(made->size()), st);
      });
}

void BoardEdits::AddNote(std::string_view board, std::string_view text, std::optional<model::Point> at,
                         std::function<void(std::string, base::Status)> done) {
  p_.app_->assertUI();
  auto [page, found] = p_.map().BoardByID(board);
  auto w = p_.writes();
  auto id = std::make_shared<std::string>();
  store::BoardItem note;
  note.Kind = std::string(store::kItemNote);
  note.Text = std::string(text::TrimSpace(text));
  // Measured from the trimmed text, so blank lines around it don't enlarge the note.
  board::Size size = board::NoteSize(note.Text);
  // A given point is used as it is, even over other items; only without one is a free place looked
  // for.
  board::Point place = at ? *at : board::Free(page.Items, size.W, size.H);
  note.X = place.X;
  note.Y = place.Y;
  note.W = size.W;
  note.H = size.H;
  // In a session the room answers it; until then its board draws it waiting.
  std::optional<WaitingNote> waiting;
  // The waiting note is shown before the write starts, and the copy kept here is what the
  // completion uses to take that same note away again.
  if (Joined(p_)) {
    waiting = WaitingNote{std::string(board), note.Text, note.X, note.Y};
    p_.map().WaitNote(*waiting);
  }
  boardDo(
      [w, id, note, board = std::string(board)](const base::Context& ctx, const store::Actor& a) -> base::Status {
        if (!w) return base::Fail(noWrites());
        auto got = TRY(w->AddBoardItems(ctx, board, {note}, a));
        // The note is sent without an id, so the one to report comes from the stored item.
        if (!got.empty()) *id = got[0].ID;
        return base::Ok();
      },
      [this, id, done, waiting](base::Status st) {
        // One the queue kept goes out later: it waits until the copy holds it.
        if (waiting && (st || !base::Is(st.error(), rooms::edit_queue::ErrSaved))) p_.map().NoteAnswered(*waiting);
        // A note the queue kept still comes back as an error, so done gets an empty id for it.
        if (done) done(st ? *id : "", st);
      });
}

void BoardEdits::EditNote(std::string_view board, std::string_view item, std::string_view text,
                          std::function<void(base::Status)> done) {
  auto w = p_.writes();
  store::BoardEdit e;
  e.ID = std::string(item);
  e.Text = std::string(text::TrimSpace(text));
  boardDo([w, e, board = std::string(board)](const base::Context& ctx, const store::Actor& a) {
    return w ? w->EditBoardItem(ctx, board, e, a) : base::Status(base::Fail(noWrites()));
  }, std::move(done));
}

// Has no done and does not go through boardDo: a failure is put in the project's error line, and
// the board is reloaded after a refusal too, because the item was already drawn at its new place.
void BoardEdits::MoveBoardItem(std::string_view board, std::string_view item, double x, double y) {
  p_.app_->assertUI();
  // It springs back: the room has no item of that id yet.
  if (IsWaitingNote(item)) {
    p_.Err = std::string(kNoteStillWaiting);
    p_.reload();
    return;
  }
  store::Actor actor{std::string(store::kActorPerson), p_.app_->Person()};
  auto w = p_.writes();
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, w, actor, board = std::string(board), move = store::BoardMove{std::string(item), x, y}] {
    auto [limited, cancel] = base::WithTimeout(ctx, 60s);
    base::Status st = w ? w->MoveBoardItems(limited, board, {move}, actor) : base::Status(base::Fail(noWrites()));
    // The error line is set even after a close; the reload springs a refused move back.
    p_.postAfterClose([this, st, self = p_.weak_from_this()] {
      // The closure may run after the project has gone. Locking the weak pointer tells, and
      // holding p keeps the project alive until the body ends; p_ must not be touched before this
      // check.
      auto p = self.lock();
      if (!p) return;
      if (std::string gone = goneBoard(st); !gone.empty()) {
        p_.Err = "Couldn't move it: " + std::string(kBoardGone);
        // The map view is changed only while the project is open, whereas the error line above is
        // set either way.
        if (app::MapView v = p_.map().MapView(); !p_.closed_ && v.Board == gone) {
          v.Board.clear();
          p_.map().SetMapView(v);
        }
      } else if (!st) {
        p_.Err = "Couldn't move it: " + PlainError(st.error());
      }
      if (!p_.closed_) p_.reload();
    });
    cancel();
  });
}

// Keeps one arrow per direction between two items: if the map's copy of the board has an arrow
// from a to b, connecting a to b again just changes its label. An arrow from b to a doesn't match,
// so a second one is added.
void BoardEdits::ConnectItems(std::string_view board, std::string_view from, std::string_view to, std::string_view label,
                              std::function<void(base::Status)> done) {
  p_.app_->assertUI();
  auto [page, found] = p_.map().BoardByID(board);
  auto w = p_.writes();
  boardDo([w, items = page.Items, board = std::string(board), from = std::string(from), to = std::string(to),
           label = std::string(text::TrimSpace(label))](const base::Context& ctx, const store::Actor& a) -> base::Status {
    if (!w) return base::Fail(noWrites());
    for (const store::BoardItem& it : items) {
      if (it.Kind == store::kItemArrow && it.From == from && it.To == to) {
        store::BoardEdit e;
        e.ID = it.ID;
        e.Label = label;
        // Returns at the first match, so the code below runs only when no such arrow was found.
        return w->EditBoardItem(ctx, board, e, a);
      }
    }
    store::BoardItem arrow;
    arrow.Kind = std::string(store::kItemArrow);
    arrow.From = from;
    arrow.To = to;
    arrow.Label = label;
    if (auto r = w->AddBoardItems(ctx, board, {arrow}, a); !r) return base::Fail(r.error());
    return base::Ok();
  }, std::move(done));
}

// Grouping adds one section item that lists its members by id; the member items themselves are not
// edited.
void BoardEdits::GroupItems(std::string_view board, const std::vector<std::string>& members, std::string_view title,
                            std::function<void(base::Status)> done) {
  auto w = p_.writes();
  store::BoardItem section;
  section.Kind = std::string(store::kItemSection);
  section.Title = std::string(text::TrimSpace(title));
  section.Members = members;
  boardDo([w, section, board = std::string(board)](const base::Context& ctx, const store::Actor& a) -> base::Status {
    if (!w) return base::Fail(noWrites());
    if (auto r = w->AddBoardItems(ctx, board, {section}, a); !r) return base::Fail(r.error());
    return base::Ok();
  }, std::move(done));
}

void BoardEdits::RemoveFromBoard(std::string_view board, const std::vector<std::string>& ids,
                                 std::function<void(base::Status)> done) {
  // One waiting note among the ids refuses the whole removal, before anything is written, and done
  // is called directly, not from a worker. The room has no item with such an id yet.
  if (std::any_of(ids.begin(), ids.end(), [](const std::string& id) { return IsWaitingNote(id); })) {
    if (done) done(base::Fail(base::Error(std::string(kNoteStillWaiting))));
    return;
  }
  auto w = p_.writes();
  boardDo([w, ids, board = std::string(board)](const base::Context& ctx, const store::Actor& a) -> base::Status {
    if (!w) return base::Fail(noWrites());
    if (auto r = w->RemoveBoardItems(ctx, board, ids, a); !r) return base::Fail(r.error());
    return base::Ok();
  }, std::move(done));
}

void BoardEdits::TidyBoard(std::string_view board, const std::vector<std::string>& ids, std::string_view layout,
                           std::function<void(base::Status)> done) {
  p_.app_->assertUI();
  auto [page, found] = p_.map().BoardByID(board);
  auto w = p_.writes();
  boardDo([w, ids, items = page.Items, board = std::string(board), layout = std::string(layout)](
              const base::Context& ctx, const store::Actor& a) -> base::Status {
    if (!w) return base::Fail(noWrites());
    // Works out the moves from the items copied at the call. An error from Arrange ends the step
    // before anything is written.
    std::vector<store::BoardMove> moves = TRY(board::Arrange(items, ids, layout));
    if (moves.empty()) return base::Ok();
    // All moves go in one write, and an empty list was already answered as a success without one.
    return w->MoveBoardItems(ctx, board, moves, a);
  }, std::move(done));
}

}  // namespace tandrel::app
