// The Tasks pane's board data: columns, cards with their run words, epic
// lanes and the counts of the header, rebuilt only when the project's
// version, run book, task watch, scope or project moves.
#include "ui/shell/plan/tasks_pane.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/capture/capture.h"
#include "app/map/map.h"
#include "app/open/session.h"
#include "app/open/sharing.h"
#include "app/review/board_edits.h"
#include "app/review/comments_ops.h"
#include "app/review/plan_ops.h"
#include "app/review/task_ops.h"
#include "app/root/clock.h"
#include "app/root/problem.h"
#include "app/root/words.h"
#include "base/format.h"
#include "base/result.h"
#include "model/collab.h"
#include "store/actors.h"
#include "store/capture/project_view.h"
#include "store/collab/comment_status.h"
#include "store/collab/epics.h"
#include "store/collab/task_columns.h"
#include "text/unicode.h"
#include "ui/comments/panel.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/ui.h"
#include "ui/shell/plan/board.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/palettes.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/workspace.h"
#include "ui/taskpane/pane.h"
#include "ui/theme/kit.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "ui/theme/menus.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

// Both closing statuses count alike here: they share the Closed column, leave the open counts, and
// a move between them is skipped.
bool closedStatus(std::string_view s) { return s == "dismissed" || s == "resolved"; }

// The latest of a comment's creation, edit and thread times.
app::WallTime latestOf(const store::CommentView& c) {
  app::WallTime when = app::parseStamp(c.CreatedAt);
  // EditedAt is parsed only when set; an unedited comment keeps its creation or latest thread
  // time.
  if (!c.EditedAt.empty()) when = std::max(when, app::parseStamp(c.EditedAt));
  for (const auto& e : c.Thread) when = std::max(when, app::parseStamp(e.At));
  return when;
}

}  // namespace

// Builds the board's columns in a fixed order: Open, the project's own, With Agent, Completed,
// Closed. The last flag marks the end of the open group: Open itself when own is empty, otherwise
// the final own column. With two own columns, just the second carries it.
std::vector<taskpane::Column> tasksColumns(const std::vector<store::Column>& own) {
  std::vector<taskpane::Column> cols;
  cols.push_back({"open", "Open", "", 0, "open", false, own.empty()});
  // Own columns carry the status "open", because a card in one is still a stored open comment; the
  // column changes where it is placed, not its status.
  for (size_t i = 0; i < own.size(); ++i)
    cols.push_back({own[i].ID, own[i].Name, "", 0, "open", true, i + 1 == own.size()});
  cols.push_back({"agent", "With Agent", "", 0, "working", false, false});
  cols.push_back(
      {"done", "Completed", "The agent finished. Review its result, then resolve.", 2, "needs_review", false, false});
  cols.push_back({"closed", "Closed", "", 0, "resolved", false, false});
  return cols;
}

// A finished task file lifts an open comment to "needs_review" without changing what is stored.
// Other stored statuses win over the file, so a resolved comment with a finished task stays
// resolved.
std::string effectiveStatus(const std::string& stored, const std::optional<app::Task>& task) {
  if (stored == "open" && task && task->Done()) return "needs_review";
  return stored;
}

// Status decides before the card's own column. A working card kept in column "later" shows under
// "agent"; once it is open again it returns to "later", or to "open" when own is empty.
std::string placedIn(const std::string& effective, const std::string& own) {
  if (effective == "sent" || effective == "failed" || effective == "blocked" || effective == "working") return "agent";
  if (effective == "needs_review") return "done";
  if (closedStatus(effective)) return "closed";
  return own.empty() ? "open" : own;
}

// Gives the words a card shows when it needs a person: the stop reason for a failed one, the
// newest question for a blocked one, and nothing for other statuses.
std::string askOf(const std::string& effective, const std::string& last_stop, const model::Comment& c) {
  if (effective == "failed") return last_stop.empty() ? "Stopped" : last_stop;
  if (effective != "blocked") return "";
  static constexpr std::string_view kQuestion = "**Question**";
  // Walks the thread from its end, so the latest question wins over earlier ones.
  for (auto it = c.Thread.rbegin(); it != c.Thread.rend(); ++it) {
    std::string_view t = text::TrimSpace(it->Text);
    if (!t.starts_with(kQuestion)) continue;
    std::string line = firstLine(t.substr(kQuestion.size()));
    // A marker with no words on its first line is passed over, and the search goes on to an older
    // question.
    if (line.empty()) continue;
    // Short plain ASCII with single spaces is its own clip.
    bool plain = line.size() <= 140;
    // Rejects control and non-ASCII bytes, a leading space and doubled spaces: "Which one?"
    // passes, "a  b" fails at its second space. Testing i > 0 first keeps line[i - 1] in range.
    // For lines that pass, bytes equal characters, so the limit of 140 needs no clipping.
    for (size_t i = 0; plain && i < line.size(); ++i)
      plain = (line[i] > ' ' && line[i] < 0x7f) || (line[i] == ' ' && i > 0 && line[i - 1] != ' ');
    return plain ? line : theme::Clipped(line, 140);
  }
  return "Needs your reply";
}

// Adds the run's part to a card whose ID, Ask and CanReopen are already set, since it reads the
// first and may overwrite the others. A null run leaves the card as it was.
void runCard(taskpane::Card& card, const app::Run* run) {
  if (!run) return;
  card.Agent = run->AgentName;
  card.AgentID = run->Agent;
  card.Session = true;
  // A run that doesn't hold this card still names its agent and session, but gives it no Stop and
  // no progress.
  if (!run->Holds(card.ID)) return;
  card.Stop = true;
  // Overrides the value set from the stored status: a card held by a run can't be reopened from
  // the board.
  card.CanReopen = false;
  if (run->Comments.size() > 1) card.Shares = app::LowerFirst(run->Label);
  // A card still waiting its turn stops here, so the progress and question of the run's current
  // work don't appear on it.
  if (run->Next(card.ID)) {
    card.Live = "Queued in run";
    return;
  }
  const app::RunView& v = run->RunView;
  // A pass is shown only when there are several and one has begun: Pass 2 of Passes 3 gives "2 of
  // 3", while Pass 0 gives nothing.
  if (v.Passes > 1 && v.Pass > 0) card.Pass = base::Sprintf("%d of %d", v.Pass, v.Passes);
  if (v.Total > 0) {
    card.Done = v.Done;
    card.Total = v.Total;
  }
  // The run's own question replaces any words from askOf, and the early return leaves Live unset,
  // so the card doesn't also claim progress.
  if (v.Question) {
    card.Ask = "Asking: " + v.Question->Title;
    return;
  }
  // The run's latest line comes first; without one, the state picks between "Queued" and
  // "Starting…".
  if (!v.Line.empty()) card.Live = v.Line;
  else if (v.State == "queued") card.Live = "Queued";
  else card.Live = "Starting…";
}

// The maps hold pointers to the screens and journeys inside the snapshot's view, so an index must
// not outlive that view. Without a view both maps stay empty.
rowIndex::rowIndex(const app::Snapshot& snap) {
  if (!snap.View) return;
  for (const auto& s : snap.View->Screens) screens.emplace(s.ID, &s);
  for (const auto& j : snap.View->Journeys) journeys.emplace(j.ID, &j);
}

// Builds the row a scope is tested against. It carries the effective status, so a scope sees an
// open comment with a finished task as "needs_review". An unknown screen or journey leaves its
// fields empty.
sidebar::Comment commentRow(const rowIndex& index, const store::CommentView& c, const std::optional<app::Task>& task) {
  sidebar::Comment row;
  row.ID = c.ID;
  row.Number = int(c.Number);
  row.Text = c.Text;
  row.Status = effectiveStatus(c.Status, task);
  row.Key = c.ScreenID;
  if (auto it = index.screens.find(c.ScreenID); it != index.screens.end()) {
    row.Screen = it->second->Name;
    row.Journeys = it->second->Journeys;
  }
  if (auto it = index.journeys.find(c.JourneyID); it != index.journeys.end()) row.Flow = it->second->Section;
  row.When = latestOf(c);
  return row;
}

// Gathers what tasksOf needs from the project. The lookups capture the project by reference, so
// the input must be used while the project is alive.
boardInput boardInputOf(const app::Project& p) {
  boardInput in;
  in.snap = p.Snapshot();
  in.giveable = p.agents().Giveable();
  auto [session, shared] = p.sharing().Session();
  in.shared = shared;
  in.people = std::move(session.People);
  in.guest = p.guest != nullptr;
  in.task = [&p](const std::string& id) { return p.tasks().TaskFor(id); };
  in.lastStop = [&p](const std::string& id) { return p.agents().LastStop(id); };
  in.cardColumn = [&p](const std::string& id) { return p.planEdits().CardColumn(id); };
  in.runOf = [&p](const std::string& id) { return p.agents().RunOf(id); };
  return in;
}

// Builds the whole board from the input: columns, epics, cards and header counts. A null scope
// takes in every comment. Without a view the result has columns but no cards, and its counts are
// left as they were initialised.
tasksMemo tasksOf(const boardInput& in, const sidebar::Scope* scope) {
  tasksMemo m;
  m.scope = scope;
  // Keeps a copy beside the pointer, because the scope may be changed in place; tasksShown
  // compares the contents to notice that.
  if (scope) m.scopeSeen = *scope;
  const app::Snapshot& snap = in.snap;
  static const std::vector<store::Column> kNone;
  m.data.Columns = tasksColumns(snap.Columns ? *snap.Columns : kNone);
  if (!snap.View) return m;
  const rowIndex index(snap);
  // The views point into the snapshot's own strings, which outlive this map. A comment listed
  // under two epics ends up in the later one.
  std::unordered_map<std::string_view, std::string_view> epicOf;
  if (snap.Epics) {
    for (const auto& e : *snap.Epics) {
      m.data.Epics.push_back({e.ID, e.Name});
      for (const auto& id : e.CommentIDs) epicOf[id] = e.ID;
    }
  }
  // The cards that can be given, looked up by hash rather than in order.
  std::unordered_set<std::string_view> giveable;
  // Guests get an empty set, so none of their cards offers Give.
  if (!in.guest && in.giveable) {
    giveable.reserve(in.giveable->size());
    for (const auto& [id, can] : *in.giveable)
      if (can) giveable.insert(id);
  }
  int open = 0, closed = 0, all_open = 0;
  m.data.Cards.reserve(snap.View->Comments.size());
  for (const auto& c : snap.View->Comments) {
    // Counted before the scope is applied, so the header can compare what is shown with the whole
    // project.
    if (!closedStatus(c.Status)) ++all_open;
    auto task = in.task ? in.task(c.ID) : std::nullopt;
    // Only a scope reads the whole row.
    if (scope && !scope->Holds(commentRow(index, c, task))) continue;
    taskpane::Card& card = m.data.Cards.emplace_back();
    card.ID = c.ID;
    card.Number = c.Number;
    card.Type = c.Type;
    card.Text = c.Text;
    if (auto it = index.screens.find(c.ScreenID); it != index.screens.end()) card.Screen = it->second->Name;
    if (auto it = index.journeys.find(c.JourneyID); it != index.journeys.end()) card.Flow = it->second->Section;
    card.Status = effectiveStatus(c.Status, task);
    card.When = latestOf(c);
    // The last stop is looked up for failed cards alone, as askOf ignores it for the rest.
    card.Ask = askOf(card.Status, card.Status == "failed" && in.lastStop ? in.lastStop(c.ID) : "", c);
    // These two use the effective status while CanReopen uses the stored one. An open comment with
    // a finished task can thus be resolved, but not reopened, since it is stored as open already.
    card.CanResolve = card.CanDismiss = !closedStatus(card.Status);
    card.CanReopen = c.Status != "open";
    std::string own;
    // The column lookup is skipped for cards the snapshot lists in no column; own then stays empty
    // and placedIn falls back to "open".
    if (snap.CardColumns && snap.CardColumns->contains(c.ID) && in.cardColumn) own = in.cardColumn(c.ID);
    card.Column = placedIn(card.Status, own);
    if (auto it = epicOf.find(c.ID); it != epicOf.end()) card.Epic = it->second;
    card.Give = giveable.contains(c.ID);
    if (in.shared) {
      for (const auto& who : in.people) {
        // Matches by ID when the comment has one, and by name otherwise; the first match ends the
        // search. Nobody matching leaves the author fields unset.
        if (c.AuthorID.empty() ? who.Name == c.Author : who.ID == c.AuthorID) {
          card.Author = who.Name;
          card.AuthorColor = who.Color;
          break;
        }
      }
    }
    card.TaskFile = task.has_value();
    // A task can be written while the comment is stored open and has no task file yet.
    card.CanWrite = !task && c.Status == "open";
    if (in.runOf) {
      auto run = in.runOf(c.ID);
      runCard(card, run.get());
    }
    // Counts by stored status, and only cards inside the scope reach this line.
    if (closedStatus(c.Status)) ++closed;
    else ++open;
  }
  // With 10 comments of which 3 are closed, open is 7. If a scope holds 4 of them, 1 closed, shown
  // becomes 3.
  m.open = m.shown = all_open;
  if (scope) {
    m.data.Scope = scope->Words(open, closed);
    m.shown = open;
  }
  return m;
}

tasksMemo tasksOf(const app::Project& p, const sidebar::Scope* scope) {
  tasksMemo m = tasksOf(boardInputOf(p), scope);
  m.p = &p;
  return m;
}

// Returns the memo untouched while project, version, runs, files and scope all match; otherwise
// calls build and stamps the result with the new keys. The reference is to the caller's memo, so
// the next rebuild changes what it shows.
const tasksMemo& tasksShown(tasksMemo& memo, const boardKeys& k, const sidebar::Scope* scope,
                            const std::function<tasksMemo()>& build) {
  // An equal pointer isn't enough, as the scope it points to may have been replaced in place; its
  // contents must match the copy too.
  const bool sameScope = scope == memo.scope && (!scope || (memo.scopeSeen && *memo.scopeSeen == *scope));
  if (memo.p == k.p && memo.version == k.version && memo.runs == k.runs && memo.files == k.files && sameScope)
    return memo;
  // Both counters are saved first because the assignment from build() overwrites the whole memo.
  // Losing them would let a rebuild look unchanged to readers that compare numbers.
  int64_t builds = memo.builds;
  uint64_t version = memo.data.Version;
  memo = build();
  memo.p = k.p;
  memo.scope = scope;
  memo.version = k.version;
  memo.runs = k.runs;
  memo.files = k.files;
  memo.builds = builds + 1;
  // The board keeps its own layout while this number stays.
  memo.data.Version = version + 1;
  return memo;
}

const tasksMemo& tasksShown(tasksMemo& memo, const app::Project& p, const sidebar::Scope* scope) {
  return tasksShown(memo, {&p, p.Version, p.agents().RunsSeen(), p.tasks().TasksSeen()}, scope,
                    [&] { return tasksOf(p, scope); });
}

// The subtitle has four outcomes: "3 of 7 open" when a scope hides some, "7 open" when none are
// hidden, "All resolved" when comments exist but none is open, and empty for a project without
// comments.
tasksTitled tasksTitle(const tasksMemo& m, const app::Snapshot& snap) {
  tasksTitled t{"Tasks", "", "checklist"};
  if (m.open > 0 && m.shown < m.open)
    t.subtitle = wording::Number(m.shown) + " of " + wording::Number(m.open) + " open";
  else if (m.open > 0) t.subtitle = wording::Number(m.open) + " open";
  else if (snap.View && !snap.View->Comments.empty()) t.subtitle = "All resolved";
  return t;
}

int completedCount(const app::Project& p) { return completedCount(p, p.Snapshot()); }

// Counts over the whole project, whatever the scope. The task is looked up for open comments
// alone, because effectiveStatus ignores it for others.
int completedCount(const app::Project& p, const app::Snapshot& snap) {
  if (!snap.View) return 0;
  int n = 0;
  for (const auto& c : snap.View->Comments)
    if (effectiveStatus(c.Status, c.Status == "open" ? p.tasks().TaskFor(c.ID) : std::nullopt) == "needs_review") ++n;
  return n;
}

}  // namespace tandrel::ui::shell

// The workspace's side: opening the pane, its body, header tool and button,
// and the board's callbacks carried out through the model.
namespace tandrel::ui::shell {

namespace {

// Copies the stored statuses by comment ID, so callers can check many cards without searching the
// view each time. Without a view the map is empty.
std::map<std::string, std::string> storedStatuses(const app::Snapshot& snap) {
  std::map<std::string, std::string> out;
  if (snap.View)
    for (const auto& c : snap.View->Comments) out.emplace(c.ID, c.Status);
  return out;
}

}  // namespace

void PlanPanes::openTasks() {
  auto p = ws.project();
  if (!p || p->Demo) return;
  ws.openSingleton({"tasks", "tasks", "all", false}, true, ws.leadOrFocus());
}

void PlanPanes::narrowTasks(const sidebar::Scope& scope) { tasks.scope = scope; }

void PlanPanes::widenTasks() { tasks.scope.reset(); }

void PlanPanes::focusTasksFilter() { tasks.state.FocusFilter = true; }

// Speaks only on failure, so edits can hand their result here whatever it was.
void PlanPanes::sayPlain(const base::Status& st) {
  if (!st) ws.say("%s", app::PlainError(st));
}

paneTitleWords PlanPanes::tasksPaneTitle(app::Project& p) {
  auto w = tasksTitle(tasksMemoOf(p), ws.snapOf(p));
  return {std::move(w.title), std::move(w.subtitle), std::move(w.icon)};
}

bool PlanPanes::tasksInLanes() const { return tasks.state.Lanes; }

const tasksMemo& PlanPanes::tasksMemoOf(app::Project& p) {
  // The pointer leads into the pane's own scope, which is why replacing that scope is noticed by
  // its contents rather than its address.
  return tasksShown(tasks.shown, p, tasks.scope ? &*tasks.scope : nullptr);
}

const taskpane::Data& PlanPanes::tasksData(app::Project& p) {
  const tasksMemo& m = tasksMemoOf(p);
  // The cards are copied once per rebuild; the rest is read every frame.
  if (tasks.framedFrom != m.builds) {
    tasks.framed = m.data;
    tasks.framedFrom = m.builds;
  }
  // Selection, agents and sessions are not among the memo's keys, so they are refreshed on the
  // framed copy at each call, without copying the cards again.
  taskpane::Data& d = tasks.framed;
  d.Selected = ws.ticket;
  d.Open = !ws.ticket.empty();
  auto [agents, last] = taskAgents();
  d.Agents = std::move(agents);
  d.Last = last;
  d.Sessions = taskSessions(p);
  return d;
}

// Checks every card before changing one, so a refusal leaves the whole selection where it was.
// Returns the words of the refusal, or an empty string on success.
std::string PlanPanes::moveCards(app::Project& p, const std::vector<std::string>& ids, const std::string& column) {
  if (column == "done") return "Only an agent can mark a task completed.";
  auto status = storedStatuses(p.Snapshot());
  std::vector<std::pair<std::string, std::string>> moves;
  std::set<std::string> seen;
  const store::Actor person{"person", ""};
  for (const auto& id : ids) {
    // An ID given twice is taken once, so its status isn't set twice.
    if (!seen.insert(id).second) continue;
    auto it = status.find(id);
    const std::string from = it == status.end() ? "" : it->second;
    std::string to;
    if (column == "closed") {
      // Closing depends on where the card stands: "needs_review" becomes "resolved", a blocked one
      // becomes "dismissed", and one already closed keeps its status.
      if (closedStatus(from)) continue;
      to = from == "needs_review" ? "resolved" : "dismissed";
    } else {
      // An open card needs no status change, but placeCards below can still move it between the
      // open columns.
      if (from == "open") continue;
      to = "open";
    }
    // The move is checked as a person's, and the first refusal returns before any status is
    // written.
    if (auto st = store::CanMoveComment(from, to, person); !st) return app::PlainError(st);
    moves.emplace_back(id, to);
  }
  for (const auto& [id, to] : moves) p.comments().SetCommentStatus(id, to);
  // Gets all the IDs, including those whose status didn't change.
  placeCards(p, ids, column);
  return "";
}

// Records the column for cards dropped on Open or an own column. Other columns follow from status,
// so they return early and the card's recorded column stays.
void PlanPanes::placeCards(app::Project& p, const std::vector<std::string>& ids, const std::string& column) {
  const app::Snapshot snap = p.Snapshot();
  bool own = false;
  if (snap.Columns)
    for (const auto& c : *snap.Columns) own = own || c.ID == column;
  if (!own && column != "open") return;
  // Open is recorded as no column at all, matching placedIn, which reads an empty own column as
  // "open".
  const std::string target = column == "open" ? "" : column;
  std::vector<std::string> moving;
  std::set<std::string> seen;
  for (const auto& id : ids) {
    if (!seen.insert(id).second) continue;
    // Keeps just the cards whose column really changes; they then go out in a single edit, and
    // none is made when the list is empty.
    if (p.planEdits().CardColumn(id) != target) moving.push_back(id);
  }
  if (moving.empty()) return;
  p.planEdits().SetCardsColumn(moving, target, [this](base::Status st) { sayPlain(st); });
}

void PlanPanes::setStatuses(app::Project& p, const std::vector<std::string>& ids, const std::string& to) {
  auto status = storedStatuses(p.Snapshot());
  for (const auto& id : ids) {
    auto it = status.find(id);
    const std::string from = it == status.end() ? "" : it->second;
    // Skips cards that are already there: open ones when reopening, closed ones otherwise. A
    // dismissed card therefore isn't turned into a resolved one.
    if (to == "open" ? from == "open" : closedStatus(from)) continue;
    p.comments().SetCommentStatus(id, to);
  }
}

void PlanPanes::stopRun(app::Project& p, const std::string& id) {
  if (auto r = p.agents().RunFor(id)) p.agents().StopRun(*r);
}

void PlanPanes::showCardOnMap(app::Project& p, const std::string& id) {
  const app::Snapshot snap = p.Snapshot();
  if (snap.View && snap.Map) {
    for (const auto& c : snap.View->Comments) {
      // The comment must match and its frame must be on the map; otherwise the loop runs out and
      // the notice below is said.
      if (c.ID != id || !snap.Map->Frame(c.FrameID).second) continue;
      ws.selected = c.FrameID;
      ws.a.ShowMap();
      return;
    }
  }
  ws.say("This comment's screen isn't on the map");
}

void PlanPanes::newColumn(app::Project& p, const std::string& name) {
  p.planEdits().NewColumn(name, [this](std::string, base::Status st) { sayPlain(st); });
}

taskpane::Actions PlanPanes::tasksActions(app::Project&) {
  taskpane::Actions act;
  using Ids = taskpane::Ids;
  // Wraps a handler that takes the project into a callback that doesn't. The project is found
  // through ws.withProject when the callback runs, not captured when the actions are built. A
  // handler with a result starts from a default value, which is returned if the body doesn't run.
  auto on = [this](auto f) {
    return [this, f](const auto&... args) {
      using R = decltype(f(std::declval<app::Project&>(), args...));
      if constexpr (std::is_void_v<R>) {
        ws.withProject([&](app::Project& p) { f(p, args...); });
      } else {
        R out{};
        ws.withProject([&](app::Project& p) { out = f(p, args...); });
        return out;
      }
    };
  };
  act.OnOpen = on([this](app::Project& p, const std::string& id) { ws.reviewPanes().openTicket(p, id); });
  act.OnClose = [this] { ws.reviewPanes().closeTicket(); };
  act.OnGive = on([this](app::Project& p, const Ids& ids, const std::string& agent) { return giveCards(p, ids, agent); });
  act.OnAddToSession =
      on([this](app::Project& p, const Ids& ids, const std::string& run) { return addToSession(p, ids, run); });
  act.OnMove = on([this](app::Project& p, const Ids& ids, const std::string& col) { return moveCards(p, ids, col); });
  act.OnEpic = on([this](app::Project& p, const Ids& ids, const std::string& epic) {
    // The empty string means no refusal; a failed edit is told through sayPlain instead.
    p.planEdits().MoveToEpic(ids, epic, [this](base::Status st) { sayPlain(st); });
    return std::string();
  });
  act.OnNewEpic = on([this](app::Project& p, const Ids& ids) {
    askPrompt(p, promptNewEpic, "", ids, {}, "");
  });
  act.OnStatus = on([this](app::Project& p, const Ids& ids, const std::string& s) { setStatuses(p, ids, s); });
  act.OnType = on([](app::Project& p, const Ids& ids, const std::string& type) { p.comments().SetCommentType(ids, type); });
  act.OnRenameEpic =
      on([this](app::Project& p, const std::string& id) { askRenameEpic(p, id); });
  act.OnDeleteEpic = on([this](app::Project& p, const std::string& id) { ws.reviewPanes().askDeleteEpic(p, id); });
  // Deleting moves the cards' task files to the Trash: none without one.
  if (ws.a.opts().Trash) act.OnDelete = [this](const Ids& ids) { ws.reviewPanes().askDelete(ids); };
  act.OnStop = on([this](app::Project& p, const std::string& id) { stopRun(p, id); });
  act.OnSession = on([this](app::Project& p, const std::string& id) { showSession(p, id); });
  act.OnAddAgent = [this] { ws.a.ShowAddAgent(); };
  act.OnShowOnMap = on([this](app::Project& p, const std::string& id) { showCardOnMap(p, id); });
  act.OnNewPane = [this](const std::string& id) { ws.openInPane({"", "thread", id, false}); };
  act.OnNewColumn = on([this](app::Project& p, const std::string& name) { newColumn(p, name); });
  act.OnRenameColumn =
      on([this](app::Project& p, const std::string& id) { askRenameColumn(p, id); });
  act.OnDeleteColumn = on([this](app::Project& p, const std::string& id) { ws.reviewPanes().askDeleteColumn(p, id); });
  act.OnMoveColumn = on([this](app::Project& p, const std::string& col, int step) {
    p.planEdits().MoveColumn(col, step, [this](base::Status st) { sayPlain(st); });
  });
  act.OnWriteTasks = on([this](app::Project& p, const Ids& ids) { writeTasks(p, ids); });
  act.OnRevealTask = on([this](app::Project& p, const std::string& id) {
    // A card without a task file has nothing to reveal, so the action does nothing.
    if (auto t = p.tasks().TaskFor(id)) reveal(t->Path);
  });
  act.OnScopeClear = [this] { tasks.scope.reset(); };
  act.OnAddComment = [this] {
    ws.a.ShowMap();
    ws.a.AddComment();
  };
  return act;
}

void PlanPanes::tasksView(fw::Ui& ui, app::Project& p) {
  fw::Style box;
  box.grow = 1;
  box.basis = 0;
  box.min_width = box.min_height = 0;
  box.clip = true;
  ui.Column("tasks-box", box, [&] {
    const taskpane::Data& d = tasksData(p);
    tasks.root = ui.Handle(taskpane::View(ui, tasks.state, d, tasksActions(p)));
  });
}

void PlanPanes::tasksTools(fw::Ui& ui, app::Project& p) {
  const app::Snapshot snap = p.Snapshot();
  const bool epics = snap.Epics && !snap.Epics->empty();
  // The lit state needs both epics and the setting. Without epics the button is off and disabled,
  // but the Lanes setting is kept and takes effect once an epic exists.
  fw::Node& b = theme::TogglePaneButton(ui, "tasks-lanes", "rectangle.stack", "Lanes by Epic",
                                        epics && tasks.state.Lanes, !epics,
                                        [this] { tasks.state.Lanes = !tasks.state.Lanes; });
  if (epics) {
    b.Tooltip("Lanes by Epic");
  } else {
    b.Tooltip("Lanes by Epic\nNo epics yet. Select tasks and choose New Epic.");
    b.description = "No epics yet. Select tasks and choose New Epic.";
  }
}

void PlanPanes::tasksToolItems(fw::Menu& m, app::Project& p, const std::vector<std::string>& cut) {
  // Adds the item only when the header had to cut the lanes button, so the choice isn't offered
  // twice.
  if (!toolCut(cut, "tasks-lanes")) return;
  const app::Snapshot snap = p.Snapshot();
  const bool epics = snap.Epics && !snap.Epics->empty();
  m.Separator();
  auto& lanes = theme::MenuItemCheck(m, "Lanes by Epic", "rectangle.stack",
                                     epics ? "" : "No epics yet. Select tasks and choose New Epic.",
                                     epics && tasks.state.Lanes)
                    .OnChoose([this] { tasks.state.Lanes = !tasks.state.Lanes; });
  if (!epics) lanes.Disable("No epics yet. Select tasks and choose New Epic.");
}

void PlanPanes::tasksButton(fw::Ui& ui, app::Project& p) {
  const int done = completedCount(p, ws.snapOf(p));
  const bool on = ws.paneOnShow("tasks");
  std::string label = done > 0 ? "Tasks, " + wording::Number(done) + " completed" : "Tasks";
  // The round toggle the other pane buttons are (its symbol centred, its
  // face lit while the pane shows, a round ring), the dot over it.
  fw::Node& b = theme::TogglePaneButton(
      ui, "toggle-tasks", "checklist", label, on, false,
      [this] {
        // Asks again at the click whether the pane is showing, rather than trusting the value read
        // when the button was drawn.
        if (ws.paneOnShow("tasks")) ws.closePane("tasks");
        else openTasks();
      },
      [&] {
        if (done <= 0) return;
        fw::Style dot;
        dot.absolute = true;
        dot.top = 3;
        dot.right = 3;
        // The dot lies over the button and lets presses through, so clicking it still toggles the
        // pane.
        ui.Box("toggle-tasks-dot", dot, [&] { theme::Dot(ui, 4); }).PassThrough();
      });
  b.Tooltip(on ? "Hide Tasks" : "Show Tasks");
  // Tab reaches it; a click leaves the keys with the pane that had them.
  b.keep_focus_on_press = true;
}

// Mixes the values the buttons depend on into one number, so a change in completed tasks, waiting
// plans or either pane's showing gives a new version.
uint64_t PlanPanes::buttonsVersion(app::Project& p) {
  // The seed spells "buttons" in ASCII: each kept part starts from its own name.
  uint64_t v = mixVersion(uint64_t(0x627574746f6e73), uint64_t(completedCount(p, ws.snapOf(p))));
  v = mixVersion(v, uint64_t(planWaiting(p)));
  // The two flags take separate bits: Tasks alone gives 1, Plan alone 2, both 3.
  return mixVersion(v, uint64_t(ws.paneOnShow("tasks")) | uint64_t(ws.paneOnShow("plan")) << 1);
}

}  // namespace tandrel::ui::shell
