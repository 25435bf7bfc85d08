/*
 * Builds task comments and flow boards from an epic's planned screens, starting from the page that
 * plan::BuildPage makes of the epic's plan input. For comments, the changed screens without cards
 * are saved one after another, and the IDs gathered on the way are filed in the epic at the end.
 * For a board, the path becomes items joined by arrows, is arranged, and is then written through
 * boardDo. Both look captured pictures up in the snapshot by screen key, so a screen without a
 * picture gets no comment but does get a draft on a board.
 */
#include "app/review/plan_work.h"

#include <unordered_map>

#include "app/review/board_edits.h"
#include "app/review/board_ops.h"
#include "app/review/comments_ops.h"
#include "app/review/plan_ops.h"
#include "app/root/app.h"
#include "app/root/runes.h"
#include "board/arrange.h"
#include "plan/page.h"
#include "store/collab/boards.h"
#include "text/unicode.h"

namespace tandrel::app {

namespace {

inline constexpr size_t kBoardName = 120;  // the store's limit, in characters

// X and Y are left for pathItems to set once the whole path is known.
store::BoardItem draftItem(const plan::Screen& screen) {
  store::BoardItem it;
  it.ID = newBoardItemID();
  it.Kind = std::string(store::kItemDraft);
  it.W = 240;
  it.H = 200;
  it.Title = screen.Planned.Name;
  for (const std::string& line : plan::Lines(screen.Planned.Spec.On)) {
    if (!it.Text.empty()) it.Text += '\n';
    it.Text += line;
  }
  return it;
}

}  // namespace

// Empty parts leave no heading behind. On-screen lines "Email" and "Password" with nothing else
// described add "On it:", "- Email" and "- Password" after the first paragraph.
std::string plannedWords(std::string_view epic_name, const plan::Screen& screen) {
  const store::ScreenSpec& described = screen.Planned.Spec;
  std::string out = !described.Change.empty() ? described.Change
                                         : "Change " + screen.Planned.Name + " as the epic \u201c" +
                                               std::string(epic_name) + "\u201d plans it.";
  const std::vector<std::string> on = plan::Lines(described.On);
  if (!on.empty()) {
    out += "\n\nOn it:";
    for (const std::string& line : on) out += "\n- " + line;
  }
  if (!described.From.empty()) out += "\n\nReached from: " + described.From;
  if (!described.States.empty()) out += "\n\nStates: " + described.States;
  return out;
}

// A matching screen whose frames have no stored picture doesn't end the search: a later screen
// with the same key may still give one.
std::optional<std::string> pictureFrame(const Snapshot& snap, std::string_view key) {
  if (!snap.View || key.empty()) return std::nullopt;
  const store::ProjectView& v = *snap.View;
  for (const store::ScreenView& s : v.Screens) {
    if (s.Identity.Key != key) continue;
    for (const std::string& id : s.FrameIDs) {
      auto f = v.Frames.find(id);
      if (f != v.Frames.end() && f->second && f->second->Image && !f->second->Image->Blob.empty()) return id;
    }
  }
  return std::nullopt;
}

// An error from screenItems is passed on, not turned into a draft. A result of any size but one
// does fall through to the draft.
base::Result<store::BoardItem> pathItem(const Snapshot& snap, const std::vector<store::BoardItem>& made,
                                        const plan::Screen& screen) {
  if (std::optional<std::string> frame = pictureFrame(snap, screen.Shown)) {
    std::vector<store::BoardItem> items = TRY(screenItems(made, {ScreenShown{*frame, {}}}, snap));
    if (items.size() == 1) return items[0];
  }
  return draftItem(screen);
}

// The path A, B, A gives the items A, B, arrow A to B, arrow B to A: the second A adds no item,
// just the arrow back. A, A gives one item and no arrow, because prev equals id.
base::Result<std::vector<store::BoardItem>> pathItems(const Snapshot& snap, const std::vector<plan::Screen>& screens) {
  std::unordered_map<std::string, std::string> by_shown;
  std::vector<store::BoardItem> items;
  std::string prev;
  for (const plan::Screen& s : screens) {
    std::string id;
    if (auto it = by_shown.find(s.Shown); !s.Shown.empty() && it != by_shown.end()) {
      id = it->second;
    } else {
      store::BoardItem made = TRY(pathItem(snap, items, s));
      id = made.ID;
      items.push_back(std::move(made));
      // Screens with an empty Shown are never remembered, so two of them stay two separate drafts
      // instead of merging into one.
      if (!s.Shown.empty()) by_shown.emplace(s.Shown, id);
    }
    if (!prev.empty() && prev != id) {
      store::BoardItem arrow;
      arrow.ID = newBoardItemID();
      arrow.Kind = std::string(store::kItemArrow);
      arrow.From = prev;
      arrow.To = id;
      items.push_back(std::move(arrow));
    }
    prev = id;
  }
  // Arranging waits until every item and arrow is in the list, since the flow is laid out from the
  // whole path. The map below points into moves, which must stay unchanged while it is used.
  std::vector<store::BoardMove> moves = TRY(board::Arrange(items, {}, board::kLayoutFlow));
  std::unordered_map<std::string, const store::BoardMove*> at;
  for (const store::BoardMove& m : moves) at.emplace(m.ID, &m);
  for (store::BoardItem& it : items) {
    if (auto m = at.find(it.ID); m != at.end()) {
      it.X = m->second->X;
      it.Y = m->second->Y;
    }
  }
  return items;
}

void PlanEdits::CardsFromPlan(std::string_view epic_id,
                              std::function<void(std::vector<std::string>, base::Status)> done) {
  p_.app_->assertUI();
  plan::Input in = PlanInputFor(epic_id);
  if (p_.snap_.View) {
    for (const store::CommentView& c : p_.snap_.View->Comments) in.Statuses[c.ID] = c.Status;
  }
  // The statuses of the view's comments are put into the input first, because the page is built
  // from them.
  std::optional<plan::Page> page = plan::BuildPage(epic_id, in);
  if (!page) {
    done({}, base::Fail(base::Error(std::string(kEpicGone))));
    return;
  }
  auto screens = std::make_shared<std::vector<plan::Screen>>();
  for (const plan::Screen& s : page->Screens) {
    if (s.Planned.Kind == "changed" && s.Cards.All == 0) screens->push_back(s);
  }
  // One save at a time: each next screen starts from the previous save's
  // callback, and looks its picture up in the snapshot installed by then.
  auto made = std::make_shared<std::vector<std::string>>();
  auto next = std::make_shared<std::function<void(size_t)>>();
  // The step function holds itself weakly, as a strong pointer inside its own closure would be a
  // cycle that never frees. The waiting save's callback carries the strong one, which keeps the
  // chain alive between saves.
  std::weak_ptr<std::function<void(size_t)>> weak_next = next;
  *next = [this, alive = p_.weak_from_this(), screens, made, weak_next, done, epic = std::string(epic_id),
           name = page->Name](size_t i) {
    // A save calls back even after the project went; nothing more is made then.
    auto project = alive.lock();
    // The lock comes before p_ is read, because p_ is a reference into the project that may be
    // gone. Holding the result keeps the project alive for the rest of this step.
    if (!project || p_.closed_) {
      done(*made, base::Fail(base::Error("The project is closed.")));
      return;
    }
    auto self = weak_next.lock();
    for (; i < screens->size(); ++i) {
      std::optional<std::string> frame = pictureFrame(p_.snap_, (*screens)[i].Planned.Screen);
      // With three screens and no picture for the second, step 0 saves, its callback starts at 1,
      // the loop moves on to 2 and saves that. The call with 3 then files the two comments.
      if (!frame) continue;
      CommentDraft d;
      d.FrameID = *frame;
      d.Areas = {model::Rect{0, 0, 1, 1}};
      d.Text = plannedWords(name, (*screens)[i]);
      d.Type = "task";
      p_.comments().AddComment(d, [self, made, done, i](base::Status st, model::Comment c) {
        if (!st) {
          // A failed save ends the chain. The caller gets the IDs saved so far with the error, and
          // those comments are not filed in the epic.
          done(*made, st);
          return;
        }
        made->push_back(c.ID);
        (*self)(i + 1);
      });
      return;
    }
    // With nothing to comment on the answer is success and an empty list, so a caller must look at
    // the list to tell this from work made.
    if (made->empty()) {
      done({}, base::Ok());
      return;
    }
    MoveToEpic(*made, epic, [made, done](base::Status st) { done(*made, st); });
  };
  (*next)(0);
}

// An ID counts when the view has the comment and the epic lists it, as the two parts of the
// snapshot are checked separately. An empty list of IDs gives true if the epic is found.
bool PlanEdits::EpicHolds(std::string_view epic_id, const std::vector<std::string>& ids) const {
  p_.app_->assertUI();
  if (!p_.snap_.View || !p_.snap_.Epics) return false;
  for (const store::Epic& e : *p_.snap_.Epics) {
    if (e.ID != epic_id) continue;
    std::unordered_set<std::string> comments;
    for (const store::CommentView& c : p_.snap_.View->Comments) comments.insert(c.ID);
    const std::unordered_set<std::string> filed(e.CommentIDs.begin(), e.CommentIDs.end());
    for (const std::string& id : ids) {
      if (!comments.contains(id) || !filed.contains(id)) return false;
    }
    return true;
  }
  return false;
}

void PlanEdits::BoardFromPath(std::string_view epic_id, std::function<void(std::string, base::Status)> done) {
  p_.app_->assertUI();
  std::optional<plan::Page> page = plan::BuildPage(epic_id, PlanInputFor(epic_id));
  if (!page) {
    done("", base::Fail(base::Error(std::string(kEpicGone))));
    return;
  }
  if (page->Screens.empty()) {
    done("", base::Fail(base::Error(std::string(kNoPlannedScreens))));
    return;
  }
  // The name is cut before either search for an existing board, so a long epic name is compared in
  // the same form in which it would be added.
  std::string name(runes::Prefix(page->Name, kBoardName));
  if (p_.snap_.Boards) {
    for (const store::BoardContents& b : *p_.snap_.Boards) {
      if (b.Info.Name == name) {
        done(b.Info.ID, base::Ok());
        return;
      }
    }
  }
  base::Result<std::vector<store::BoardItem>> items = pathItems(p_.snap_, page->Screens);
  if (!items) {
    done("", base::Fail(items.error()));
    return;
  }
  auto w = p_.writes();
  // Shared by the write and the final callback, which is how the board's ID gets from one to the
  // other.
  auto id = std::make_shared<std::string>();
  p_.boardEdits().boardDo(
      [w, id, name, st = p_.st_, once = boardFromPath_, items = std::move(*items)](const base::Context& ctx,
                                                                                const store::Actor& a) -> base::Status {
        if (!w) return base::Fail(base::Error("the project can't be changed from here"));
        // The snapshot may not hold a board made a moment ago: the store does.
        std::lock_guard lock(*once);
        std::vector<store::Board> boards = TRY(store::ListBoards(ctx, *st));
        for (const store::Board& b : boards) {
          if (b.Name == text::TrimSpace(name)) {
            *id = b.ID;
            return base::Ok();
          }
        }
        store::Board b = TRY(w->AddBoard(ctx, name, a));
        *id = b.ID;
        if (auto r = w->AddBoardItems(ctx, *id, items, a); !r) return base::Fail(r.error());
        return base::Ok();
      },
      [id, done](base::Status st) { done(*id, st); });
}

}  // namespace tandrel::app
