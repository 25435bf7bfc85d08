// Deleting comments, journeys, boards, an epic or a task column: one pending
// confirmation, its words, the deletion through the model, and the outcome.
#include "ui/shell/review/delete.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/map/text_table.h"
#include "app/review/board_ops.h"
#include "app/review/comment_ties.h"
#include "app/review/comments_ops.h"
#include "app/review/delete.h"
#include "app/review/plan_ops.h"
#include "app/review/task_ops.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/format.h"
#include "model/collab.h"
#include "store/capture/project_view.h"
#include "store/collab/boards.h"
#include "store/collab/epics.h"
#include "store/collab/task_columns.h"
#include "text/ascii.h"
#include "text/unicode.h"
#include "ui/comments/panel.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/settings_face.h"
#include "ui/shell/window/workspace.h"
#include "ui/sidebar/data.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {
namespace {

// Names in a confirmation's title are cut at this many characters.
constexpr int kNameMost = 48;

std::string quotedTitle(std::string_view name) { return "Delete “" + theme::Quoted(name, kNameMost) + "”?"; }

}  // namespace

// A title can come down to a blank section name, which would leave a hole in the sentence, so that
// case has words of its own.
std::string sectionWhat(std::string_view title) {
  const std::string name = app::SectionName(title);
  if (text::TrimSpace(name).empty()) return "Every journey in the section with no title.";
  return "Every journey in " + name + ".";
}

// Prefers the short name without its leading arrow, so "→ Pay" becomes "Pay", and uses the full
// name when nothing is left. The arrow is several bytes long in UTF-8, hence the cut by its size
// and not by one.
std::string journeyName(const app::IndexJourney& j) {
  std::string_view s = text::TrimASCIISpace(j.Short);
  if (s.starts_with("→")) s = text::TrimASCIISpace(s.substr(std::string_view("→").size()));
  if (s.empty()) s = j.Name;
  return theme::Quoted(s, kNameMost);
}

// Explains a pick that stands for more journeys than the person pointed at. For one picked journey
// with ids at 4, the sentence names it and counts the 3 others. A pick of a single journey, or of
// several things at once, gets no sentence, as the title's name or count is enough.
std::string journeysWhat(const app::MapIndex& index, const sidebar::JourneyPick& pick, size_t ids) {
  if (pick.Sections.size() == 1 && pick.Journeys.empty() && ids > 1) return sectionWhat(pick.Sections.front());
  if (pick.Sections.empty() && pick.Journeys.size() == 1 && ids > 1) {
    if (auto [j, known] = index.Journey(pick.Journeys.front()); known)
      return "“" + journeyName(j) + "” and the " + wording::Count(static_cast<int64_t>(ids - 1), "journey") +
             " going on from it.";
  }
  return "";
}

// The title uses a name only for a single journey the index knows, and a count otherwise. The body
// tells that comments outlive their journeys: two journeys with three comments give "on them
// stay", one with one gives "on it stays".
std::pair<std::string, std::string> journeysWords(const app::MapIndex& index, const std::vector<std::string>& ids,
                                                  const std::string& what, int64_t comments) {
  std::string title;
  const bool one = ids.size() == 1;
  auto [j, known] = index.Journey(one ? std::string_view(ids.front()) : std::string_view());
  if (one && known) title = "Delete “" + journeyName(j) + "”?";
  else title = "Delete " + wording::Count(static_cast<int64_t>(ids.size()), "journey") + "?";
  std::vector<std::string> parts;
  if (!what.empty()) parts.push_back(what);
  std::string them = ids.size() == 1 ? "it" : "them";
  if (comments == 1) parts.push_back("The comment on " + them + " stays.");
  else if (comments > 1) parts.push_back("The " + wording::Count(comments, "comment") + " on " + them + " stay.");
  std::string body;
  for (const auto& p : parts) body += (body.empty() ? "" : " ") + p;
  return {title, body};
}

// A number of 0 means that the comment was not found, and the title then does without it. "Its
// task file" is used only for a single comment; with three comments and one file the body counts
// the file instead.
std::pair<std::string, std::string> deleteWords(const std::vector<std::string>& ids, int64_t taskFiles,
                                                const app::Snapshot& snap) {
  std::string title;
  if (ids.size() == 1) {
    int64_t number = 0;
    if (snap.View)
      for (const auto& c : snap.View->Comments)
        if (c.ID == ids.front()) number = c.Number;
    title = number > 0 ? base::Sprintf("Delete comment %d?", number) : "Delete this comment?";
  } else {
    title = "Delete " + wording::Count(static_cast<int64_t>(ids.size()), "comment") + "?";
  }
  std::string body;
  if (taskFiles == 1 && ids.size() == 1) body = "Its task file moves to the Trash.";
  else if (taskFiles > 0)
    body = wording::Count(taskFiles, "task file") + (taskFiles == 1 ? " moves" : " move") + " to the Trash.";
  return {title, body};
}

// Several boards are only counted. A single one is named, unless the map no longer knows it.
std::pair<std::string, std::string> boardsWords(const app::Project& p, const std::vector<std::string>& ids) {
  if (ids.size() != 1) return {"Delete " + wording::Count(static_cast<int64_t>(ids.size()), "board") + "?", ""};
  auto [b, ok] = p.map().BoardByID(ids.front());
  if (!ok) return {"Delete this board?", ""};
  return {quotedTitle(b.Info.Name), ""};
}

// A deletion can succeed in part, so these sentences add up: comments deleted, files moved, files
// left behind and an error may all appear in one notice.
std::string deletedWords(const app::CommentsDeleted& got, const base::Status& err) {
  std::vector<std::string> parts;
  if (got.Comments > 0) parts.push_back("Deleted " + wording::Count(got.Comments, "comment"));
  if (got.Tasks > 0) parts.push_back(wording::Count(got.Tasks, "task file") + " moved to the Trash");
  if (!got.Left.empty()) {
    auto n = static_cast<int64_t>(got.Left.size());
    parts.push_back(wording::Count(n, "file") + " couldn't move to the Trash, and " + (n == 1 ? "stays" : "stay") +
                    " in agents/tasks");
  }
  if (!err) parts.push_back("Couldn't delete it all: " + app::PlainError(err));
  return sentences(parts);
}

// Freed space is told even beside an error. Success with no journey deleted means they were gone
// before the deletion ran, and that gets its own words.
std::string journeysDeletedWords(const app::JourneysDeleted& got, const base::Status& err) {
  std::vector<std::string> parts;
  if (got.Journeys > 0) parts.push_back("Deleted " + wording::Count(got.Journeys, "journey"));
  if (got.Freed > 0) parts.push_back("Freed " + wording::Bytes(got.Freed));
  if (!err)
    parts.push_back((got.Journeys == 0 ? "Couldn't delete the journeys: " : "Couldn't delete them all: ") +
                    app::PlainError(err));
  else if (got.Journeys == 0)
    parts.push_back("Those journeys were gone already");
  return sentences(parts);
}

// An error hides the count, even if some boards were deleted before it.
std::string boardsDeletedWords(int64_t deleted, const base::Status& err) {
  if (!err) return "Couldn't delete it: " + app::PlainError(err);
  if (deleted == 1) return "Deleted the board";
  return "Deleted " + wording::Number(deleted) + " boards";
}

// The ask functions below end here, so that one question is pending at a time: others are dropped
// first, then this one replaces any earlier deletion.
void ReviewPanes::setDeleting(deleteAsk d) {
  ws.settings().dropAsks();
  deleting = std::move(d);
}

// Keeps only the ids that the snapshot still has, in the order given, and asks nothing when none
// remain. The project's root is stored so that deleteNow can tell whether the question still
// belongs to the project shown.
void ReviewPanes::askDelete(const std::vector<std::string>& ids) {
  auto p = ws.project();
  if (!p) return;
  auto snap = p->Snapshot();
  if (!snap.View) return;
  std::vector<std::string> kept;
  for (const auto& id : ids)
    if (std::any_of(snap.View->Comments.begin(), snap.View->Comments.end(), [&](const auto& c) { return c.ID == id; }))
      kept.push_back(id);
  if (kept.empty()) return;
  deleteAsk d;
  d.project = p->Root;
  d.ids = std::move(kept);
  setDeleting(std::move(d));
}

void ReviewPanes::askDeleteEpic(app::Project& p, const std::string& id) {
  auto snap = p.Snapshot();
  if (!snap.Epics || std::none_of(snap.Epics->begin(), snap.Epics->end(), [&](const auto& e) { return e.ID == id; }))
    return;
  deleteAsk d;
  d.project = p.Root;
  d.epic = id;
  setDeleting(std::move(d));
}

// Unlike an epic or a column, a board is not looked up here; deleteNow drops the question if the
// snapshot has no such board.
void ReviewPanes::askDeleteBoard(app::Project& p, const std::string& id) {
  deleteAsk d;
  d.project = p.Root;
  d.boards = {id};
  setDeleting(std::move(d));
}

void ReviewPanes::askDeleteColumn(app::Project& p, const std::string& id) {
  auto snap = p.Snapshot();
  if (!snap.Columns ||
      std::none_of(snap.Columns->begin(), snap.Columns->end(), [&](const auto& c) { return c.ID == id; }))
    return;
  deleteAsk d;
  d.project = p.Root;
  d.column = id;
  setDeleting(std::move(d));
}

void ReviewPanes::askDeleteJourneys(app::Project& p, const sidebar::JourneyPick& pick) {
  // A non-empty answer is the reason why journeys can't be deleted at the moment, and it is shown
  // in place of the question.
  if (std::string why = p.comments().DeleteWaits(); !why.empty()) {
    ws.say("%s", why);
    return;
  }
  auto snap = p.Snapshot();
  std::shared_ptr<const app::MapIndex> index = snap.Map ? snap.Map->Index : nullptr;
  if (!index) return;
  // Turns the picked sections and journeys into the full list of journey ids, which may be longer
  // than the pick.
  std::vector<std::string> ids = index->Among(pick.Sections, pick.Journeys);
  if (ids.empty()) return;
  deleteAsk d;
  d.project = p.Root;
  // Has to come before the next line, which moves ids away and would leave its size unusable.
  d.what = journeysWhat(*index, pick, ids.size());
  d.journeys = std::move(ids);
  setDeleting(std::move(d));
}

// Builds the question afresh from the pending deletion and the current snapshot. Things that have
// vanished since are taken out, and when nothing is left the question is withdrawn. The ask
// functions fill one kind each, and the kinds are tried as boards, journeys, epic, column and then
// comments. The returned action holds the project weakly and its own copy of the ids, so it
// deletes exactly what this question counted.
std::optional<ReviewPanes::deleteQuestion> ReviewPanes::deleteNow(app::Project& p) {
  if (!deleting) return std::nullopt;
  if (deleting->project != p.Root) {
    deleting.reset();
    return std::nullopt;
  }
  auto snap = p.Snapshot();
  std::weak_ptr<app::Project> weak = p.weak_from_this();
  // Refers into deleting itself, so d must not be used once drop has run.
  auto& d = *deleting;
  auto drop = [this] {
    deleting.reset();
    return std::nullopt;
  };
  if (!d.boards.empty()) {
    std::vector<std::string> kept;
    for (const auto& id : d.boards)
      if (snap.Boards && std::any_of(snap.Boards->begin(), snap.Boards->end(),
                                     [&](const auto& b) { return b.Info.ID == id; }))
        kept.push_back(id);
    // The shortened list is stored back, so a board that has gone does not return to the question
    // if its id shows up again.
    d.boards = kept;
    if (kept.empty()) return drop();
    auto [title, body] = boardsWords(p, kept);
    return deleteQuestion{title, body, [this, weak, kept] {
                            if (auto p = weak.lock())
                              p->boardEdits().DeleteBoards(kept, [this](int64_t n, base::Status err) {
                                ws.say("%s", boardsDeletedWords(n, err));
                              });
                          }};
  }
  if (!d.journeys.empty()) {
    std::shared_ptr<const app::MapIndex> index = snap.Map ? snap.Map->Index : nullptr;
    std::vector<std::string> kept;
    for (const auto& id : d.journeys)
      if (index && index->byID.contains(id)) kept.push_back(id);
    d.journeys = kept;
    // Without an index nothing is kept, so getting past this line also means that index is not
    // null where it is read below.
    if (kept.empty() || !snap.View) return drop();
    std::set<std::string> set(kept.begin(), kept.end());
    // Counts the comments tied to the journeys in question, for the sentence saying that they
    // stay.
    int64_t comments = 0;
    for (const auto& c : snap.View->Comments)
      if (!c.JourneyID.empty() && set.contains(c.JourneyID)) ++comments;
    auto [title, body] = journeysWords(*index, kept, d.what, comments);
    return deleteQuestion{title, body, [this, weak, kept] {
                            auto p = weak.lock();
                            if (!p) return;
                            // The deletion answers later, so this notice fills the time until
                            // journeysDeleted reports the result.
                            ws.say("Deleting %s…", wording::Count(static_cast<int64_t>(kept.size()), "journey"));
                            p->comments().DeleteJourneys(kept, [this](app::JourneysDeleted got, base::Status err) {
                              journeysDeleted(got, err);
                            });
                          }};
  }
  // For an epic or a column only a failure is announced; on success the callback says nothing.
  auto boardWrite = [this](base::Status err) {
    if (!err) ws.say("%s", app::PlainError(err));
  };
  if (!d.epic.empty()) {
    // Points into the snapshot's list, which is fine for the title while snap lives. The action
    // copies the id instead, since it runs after both snap and the pending deletion may be gone.
    const store::Epic* e = nullptr;
    if (snap.Epics)
      for (const auto& x : *snap.Epics)
        if (x.ID == d.epic) e = &x;
    if (!e) return drop();
    return deleteQuestion{quotedTitle(e->Name), "", [weak, id = d.epic, boardWrite] {
                            if (auto p = weak.lock()) p->planEdits().DeleteEpic(id, boardWrite);
                          }};
  }
  if (!d.column.empty()) {
    const store::Column* c = nullptr;
    if (snap.Columns)
      for (const auto& x : *snap.Columns)
        if (x.ID == d.column) c = &x;
    if (!c) return drop();
    return deleteQuestion{quotedTitle(c->Name), "", [weak, id = d.column, boardWrite] {
                            if (auto p = weak.lock()) p->planEdits().DeleteColumn(id, boardWrite);
                          }};
  }
  // None of the other kinds was set, so this is a deletion of comments. With no view in the
  // snapshot nothing is kept and the question is dropped.
  std::vector<std::string> kept;
  if (snap.View)
    for (const auto& id : d.ids)
      if (std::any_of(snap.View->Comments.begin(), snap.View->Comments.end(),
                      [&](const auto& c) { return c.ID == id; }))
        kept.push_back(id);
  d.ids = kept;
  if (kept.empty()) return drop();
  // Task files are counted for the comments still there, so the body matches what the action will
  // delete.
  auto [title, body] = deleteWords(kept, p.comments().TaskFiles(kept), snap);
  return deleteQuestion{title, body, [this, weak, kept] {
                          auto p = weak.lock();
                          if (!p) return;
                          p->comments().DeleteComments(kept, a.opts().Trash, [this](app::CommentsDeleted got, base::Status err) {
                            deleted(got, err);
                          });
                        }};
}

// When files could not be moved, the notice gets a button that opens their folder. The folder is
// looked up now and copied, so the button needs no project later. Without a project the same words
// are shown plainly.
void ReviewPanes::deleted(const app::CommentsDeleted& got, const base::Status& err) {
  std::string words = deletedWords(got, err);
  auto p = ws.project();
  if (!got.Left.empty() && p) {
    std::string dir = p->tasks().TasksDir();
    ws.sayWith("Show in Folder", [this, dir] {
      // The window may have no way to show a folder, and the button then does nothing.
      if (a.opts().RevealFolder) a.opts().RevealFolder(dir);
    }, "%s", words);
    return;
  }
  ws.say("%s", words);
}

void ReviewPanes::journeysDeleted(const app::JourneysDeleted& got, const base::Status& err) {
  ws.say("%s", journeysDeletedWords(got, err));
}

// Empties the review state in one go, including a pending deletion, so that nothing keyed by the
// ids of earlier comments is carried over. The flags and the counter for moves are reset along
// with their lists, or they would describe reads whose results have been cleared.
void ReviewPanes::resetReview() {
  saved.reset();
  anchors.clear();
  areaLinks.clear();
  lastMoves.clear();
  movesAsked.clear();
  movesWaiting.clear();
  movesReading = 0;
  movesRead = false;
  checkAsked = false;
  deleting.reset();
  ticketSide = {};
}

}  // namespace tandrel::ui::shell
