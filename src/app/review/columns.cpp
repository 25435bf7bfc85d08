// Task columns and epics: read into every snapshot, changed through the
// project's write interface by boardDo.
#include "app/review/columns.h"

#include <algorithm>
#include <memory>

#include "app/review/plan_ops.h"
#include "app/root/app.h"
#include "store/collab/epics.h"

namespace tandrel::app {

// Serves the board's columns, card placements and epics to the UI, and turns board edits into
// calls on the project's write interface. The getters answer from the snapshot in p_.snap_ without
// touching the store, and start with a check that they are on the UI thread. The editing methods
// hand planEdit a closure that does the writing and a callback for the outcome. Those closures own
// copies of their string arguments, since a string_view may be gone by the time they run.
base::Result<std::pair<std::vector<store::Column>, std::map<std::string, std::string>>> loadColumns(
    const base::Context& ctx, store::Store& st) {
  // The two reads are separate, so a placement may name a column that is not in this list;
  // CardColumn checks for that.
  std::vector<store::Column> cols = TRY(store::ListColumns(ctx, st));
  std::map<std::string, std::string> cards = TRY(store::CardColumns(ctx, st));
  return std::pair{std::move(cols), std::move(cards)};
}

std::vector<store::Column> PlanEdits::Columns() const {
  p_.app_->assertUI();
  // The snapshot's list may be unset, which reads as no columns. The caller gets its own copy.
  return p_.snap_.Columns ? *p_.snap_.Columns : std::vector<store::Column>{};
}

// An empty result means no column: the snapshot lacks either part, the card has no entry, its
// entry is empty, or the column it names is gone. A card placed in col_9 while the list holds only
// col_1 and col_2 gives "".
std::string PlanEdits::CardColumn(std::string_view card) const {
  p_.app_->assertUI();
  if (!p_.snap_.CardColumns || !p_.snap_.Columns) return "";
  auto it = p_.snap_.CardColumns->find(std::string(card));
  if (it == p_.snap_.CardColumns->end() || it->second.empty()) return "";
  // A placement left by a deleted column is no column.
  for (const store::Column& c : *p_.snap_.Columns) {
    if (c.ID == it->second) return c.ID;
  }
  return "";
}

std::vector<store::Epic> PlanEdits::Epics() const {
  p_.app_->assertUI();
  return p_.snap_.Epics ? *p_.snap_.Epics : std::vector<store::Epic>{};
}

void PlanEdits::NewColumn(std::string_view name, std::function<void(std::string, base::Status)> done) {
  // planEdit's callback gets only a Status, so the new id travels in this shared cell. When
  // AddColumn fails, TRY returns before the cell is set and done gets an empty id with the error.
  auto cell = std::make_shared<std::string>();
  planEdit([cell, name = std::string(name)](auto& w, const auto& ctx, const auto& a) -> base::Status {
    store::Column c = TRY(w.AddColumn(ctx, name, a));
    *cell = c.ID;
    return base::Ok();
  }, [cell, done](base::Status st) {
    if (done) done(*cell, st);
  });
}

void PlanEdits::RenameColumn(std::string_view column, std::string_view name, std::function<void(base::Status)> done) {
  planEdit([column = std::string(column), name = std::string(name)](auto& w, const auto& ctx, const auto& a) {
    return w.RenameColumn(ctx, column, name, a);
  }, std::move(done));
}

void PlanEdits::DeleteColumn(std::string_view column, std::function<void(base::Status)> done) {
  planEdit([column = std::string(column)](auto& w, const auto& ctx, const auto& a) { return w.DeleteColumn(ctx, column, a); },
           std::move(done));
}

void PlanEdits::MoveColumn(std::string_view column, int64_t step, std::function<void(base::Status)> done) {
  planEdit([column = std::string(column), step](auto& w, const auto& ctx, const auto& a) {
    return w.MoveColumn(ctx, column, step, a);
  }, std::move(done));
}

void PlanEdits::SetCardsColumn(const std::vector<std::string>& cards, std::string_view column,
                               std::function<void(base::Status)> done) {
  planEdit([cards, column = std::string(column)](auto& w, const auto& ctx, const auto& a) {
    return w.SetCardColumn(ctx, cards, column, a);
  }, std::move(done));
}

void PlanEdits::NewEpic(std::string_view name, const std::vector<std::string>& cards,
                        std::function<void(std::string, base::Status)> done) {
  auto cell = std::make_shared<std::string>();
  planEdit([cell, cards, name = std::string(name)](auto& w, const auto& ctx, const auto& a) -> base::Status {
    store::Epic e = TRY(w.AddEpic(ctx, name, a));
    *cell = e.ID;
    // The id is already in the cell here, so if adding the cards fails, done gets the new epic's
    // id together with the error.
    return w.AddEpicComments(ctx, e.ID, cards, a);
  }, [cell, done](base::Status st) {
    if (done) done(*cell, st);
  });
}

void PlanEdits::MoveToEpic(const std::vector<std::string>& cards, std::string_view epic,
                           std::function<void(base::Status)> done) {
  p_.app_->assertUI();
  // An empty epic id is the request to take the cards out of their epics.
  if (!epic.empty()) {
    planEdit([cards, epic = std::string(epic)](auto& w, const auto& ctx, const auto& a) {
      return w.AddEpicComments(ctx, epic, cards, a);
    }, std::move(done));
    return;
  }
  // Out of every epic: one removal per epic holding some of the cards.
  std::vector<store::Epic> epics = Epics();
  // Membership is judged by the epics copied from the snapshot before the write starts.
  planEdit([cards, epics](auto& w, const auto& ctx, const auto& a) -> base::Status {
    for (const store::Epic& e : epics) {
      std::vector<std::string> held;
      for (const std::string& c : cards) {
        // With epics E1 {a, b} and E2 {c}, the cards {b, c, d} give one removal of b from E1 and
        // one of c from E2; d is in neither and is passed over.
        if (std::find(e.CommentIDs.begin(), e.CommentIDs.end(), c) != e.CommentIDs.end()) held.push_back(c);
      }
      // Epics holding none of the cards are skipped, and a failed removal ends the loop before
      // later epics are reached.
      if (!held.empty()) TRY_STATUS(w.RemoveEpicComments(ctx, e.ID, held, a));
    }
    return base::Ok();
  }, std::move(done));
}

void PlanEdits::RenameEpic(std::string_view epic, std::string_view name, std::function<void(base::Status)> done) {
  planEdit([epic = std::string(epic), name = std::string(name)](auto& w, const auto& ctx, const auto& a) {
    return w.RenameEpic(ctx, epic, name, a);
  }, std::move(done));
}

void PlanEdits::DeleteEpic(std::string_view epic, std::function<void(base::Status)> done) {
  planEdit([epic = std::string(epic)](auto& w, const auto& ctx, const auto& a) { return w.DeleteEpic(ctx, epic, a); },
           std::move(done));
}

}  // namespace tandrel::app
