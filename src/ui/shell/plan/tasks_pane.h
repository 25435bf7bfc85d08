// The Tasks pane's side of the shell: the board data built from the project
// snapshot (columns, lanes, the words on each card), kept in a memo keyed on
// the project's change counters, and the pane's state. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <string>
#include <vector>

#include "app/agents/run_book.h"
#include "app/review/task_read.h"
#include "app/root/project.h"
#include "rooms/people/people.h"
#include "ui/comments/panel.h"
#include "ui/sidebar/data.h"
#include "ui/taskpane/board.h"

namespace tandrel::ui::shell {

// The board data last built and the keys it was built for.
struct tasksMemo {
  const void* p = nullptr;
  int64_t version = -1, runs = -1, files = -1;
  const sidebar::Scope* scope = nullptr;
  std::optional<sidebar::Scope> scopeSeen;  // a copy, so a scope made again at the same address still moves the key
  taskpane::Data data;
  int open = 0, shown = 0;
  int64_t builds = 0;  // rebuilds so far, for tests
};

// The Tasks pane's state, one per workspace.
struct tasksSide {
  taskpane::State state;
  // The pane's root element, which its keys hang on.
  fw::FocusHandle root;
  std::optional<sidebar::Scope> scope;
  tasksMemo shown;
  taskpane::Data framed;  // the memo's data with this frame's selection, agents and sessions
  int64_t framedFrom = -1;
};

// The four fixed columns and the own ones, in board order; the last own
// column, else "open", carries Adds.
std::vector<taskpane::Column> tasksColumns(const std::vector<store::Column>& own);
// A comment's status as the board reads it: "open" with a done task file
// counts as "needs_review".
std::string effectiveStatus(const std::string& stored, const std::optional<app::Task>& task);
// The column a card sits in; own is the card's own column, empty when none.
std::string placedIn(const std::string& effective, const std::string& own);
// The words a card asks the person with.
std::string askOf(const std::string& effective, const std::string& last_stop, const model::Comment& c);
// Fills the run fields of a card from the comment's newest run.
void runCard(taskpane::Card& card, const app::Run* run);
// What the board is built from besides the snapshot: the project's answers
// per comment, read through these calls.
struct boardInput {
  app::Snapshot snap;
  std::optional<std::map<std::string, bool>> giveable;
  std::vector<rooms::people::Person> people;  // a shared session's; none otherwise
  bool shared = false, guest = false;
  std::function<std::optional<app::Task>(const std::string&)> task;
  std::function<std::string(const std::string&)> lastStop, cardColumn;
  std::function<std::shared_ptr<app::Run>(const std::string&)> runOf;
};
boardInput boardInputOf(const app::Project& p);
// The comment row the scope and the card read; screens and journeys by id.
struct rowIndex {
  std::unordered_map<std::string_view, const store::ScreenView*> screens;
  std::unordered_map<std::string_view, const store::JourneyView*> journeys;
  explicit rowIndex(const app::Snapshot& snap);
};
sidebar::Comment commentRow(const rowIndex& index, const store::CommentView& c, const std::optional<app::Task>& task);
// A fresh memo for the input and scope (no version keys set).
tasksMemo tasksOf(const boardInput& in, const sidebar::Scope* scope);
tasksMemo tasksOf(const app::Project& p, const sidebar::Scope* scope);
// The memo, rebuilt by build when one of its keys moved.
struct boardKeys {
  const void* p = nullptr;
  int64_t version = 0, runs = 0, files = 0;
};
const tasksMemo& tasksShown(tasksMemo& memo, const boardKeys& keys, const sidebar::Scope* scope,
                            const std::function<tasksMemo()>& build);
const tasksMemo& tasksShown(tasksMemo& memo, const app::Project& p, const sidebar::Scope* scope);
// The pane header's (title, subtitle, icon).
struct tasksTitled {
  std::string title, subtitle, icon;
};
tasksTitled tasksTitle(const tasksMemo& m, const app::Snapshot& snap);
// Comments the tasks button counts as completed (of snap, the project's
// snapshot, when the caller holds it already).
int completedCount(const app::Project& p);
int completedCount(const app::Project& p, const app::Snapshot& snap);

}  // namespace tandrel::ui::shell
