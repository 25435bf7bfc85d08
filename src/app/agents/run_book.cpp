// The run book of an open project: launching runs, finding the run that holds
// a comment, and the person's answers, replies and stops.
#include "app/agents/run_book.h"

#include <algorithm>

#include "app/agents/agent_runs.h"
#include "app/capture/capture_setup.h"
#include "app/review/comments_ops.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "base/format.h"
#include "store/engine/docs.h"
#include "text/unicode.h"

namespace tandrel::app {

// Both callbacks keep a plain pointer to this object, so they must not be called once it is gone.
AgentRuns::AgentRuns(Project& p) : p_(p) {
  p_.comments().onReply = [this](std::string_view comment_id, std::string_view text) { runReplied(comment_id, text); };
  p_.captureSetup().testRunAgain = [this] {
    const std::shared_ptr<Run>& run = p_.captureSetup().setup.run;
    if (auto rn = run->rn; rn && run->RunView.Waiting) (void)rn->replies.TrySend(runReply{"", "", true});
  };
}

// The runner is not made here: rn stays null, and the caller must set it before launchRun, which
// calls through it.
std::shared_ptr<Run> queuedRun(const agentcatalog::Agent& agent, std::string_view work_in, int passes) {
  auto run = std::make_shared<Run>();
  run->ID = store::newID("run_");
  run->Agent = agent.ID;
  run->AgentName = agent.Name;
  run->WorkIn = std::string(work_in);
  run->RunView.State = "queued";
  run->RunView.Passes = passes;
  return run;
}

bool Alive(std::string_view state) { return state == "queued" || state == "running"; }

// Joins all but the last number with commas, then adds the last with "and": {3} gives "comment 3",
// {3, 5} "comments 3 and 5", {3, 5, 8} "comments 3, 5 and 8".
std::string numberWord(const std::vector<int64_t>& numbers) {
  if (numbers.empty()) return "no comment";
  if (numbers.size() == 1) return base::Sprintf("comment %d", numbers[0]);
  std::string s = "comments ";
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(numbers[i]);
  }
  return s + " and " + std::to_string(numbers.back());
}

std::string runLabel(const std::vector<int64_t>& numbers) { return Capitalized(numberWord(numbers)); }

// A run lets go of a comment once it is in Handed or the run has ended, though the id stays in
// Comments.
bool Run::Holds(std::string_view id) const {
  return Alive(RunView.State) && std::ranges::find(Comments, id) != Comments.end() &&
         std::ranges::find(RunView.Handed, id) == RunView.Handed.end();
}

// True for a held comment that waits behind the current ones. With Comments a, b, c, Handed a and
// Now b, only c is next; while Now is empty, none is.
bool Run::Next(std::string_view id) const {
  return Holds(id) && !RunView.Now.empty() && std::ranges::find(RunView.Now, id) == RunView.Now.end();
}

// Comments and Numbers grow together, so the same index means the same comment in both. The label
// is rebuilt from the whole list.
void Run::add(const std::vector<GiveCard>& cards) {
  for (const GiveCard& c : cards) {
    Comments.push_back(c.ID);
    Numbers.push_back(c.Number);
  }
  Label = runLabel(Numbers);
}

runSlots::runSlots() {
  (void)folder.TrySend(0);
  // Fills the channel to its capacity, so four receives succeed before a token has to come back.
  for (int i = 0; i < 4; ++i) (void)trees.TrySend(0);
}
void runSlots::add() {
  std::lock_guard lock(mu);
  ++running;
}
void runSlots::done() {
  std::lock_guard lock(mu);
  // Each add needs exactly one done; if one is left out, the count never reaches zero and wait
  // blocks for good.
  if (--running == 0) cv.notify_all();
}
void runSlots::wait() {
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return running == 0; });
}

// Stops no run by itself: it blocks until each thread body has returned. The mutex is held
// meanwhile, so those bodies must not take threadsMu.
runBook::~runBook() {
  std::lock_guard lock(threadsMu);
  for (std::jthread& t : threads) {
    if (t.joinable()) t.join();
  }
}

// Makes the book on first use, even for const readers, so callers never meet a null book.
runBook& AgentRuns::book() const {
  if (!book_) book_ = std::make_shared<runBook>();
  return *book_;
}

std::vector<std::shared_ptr<Run>> AgentRuns::Runs() const { return book().all; }
int64_t AgentRuns::RunsSeen() const { return book().seen; }

void AgentRuns::launchRun(std::shared_ptr<Run> run) {
  p_.app_->assertUI();
  runBook& b = book();
  b.all.push_back(run);
  ++b.seen;
  // Counted before the thread starts; otherwise waitRuns could find zero while this run is just
  // beginning.
  b.slots->add();
  std::shared_ptr<runner> rn = run->rn;
  std::lock_guard lock(b.threadsMu);
  // The thread shares ownership of the runner, which therefore outlives the Run if the book drops
  // it first.
  b.threads.emplace_back([rn] { rn->run(); });
}

// Searches from the newest run back and includes ended ones, so a comment given twice yields its
// later run.
std::shared_ptr<Run> AgentRuns::RunOf(std::string_view id) const {
  const auto& all = book().all;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (std::ranges::find((*it)->Comments, id) != (*it)->Comments.end()) return *it;
  }
  return nullptr;
}

std::shared_ptr<Run> AgentRuns::RunFor(std::string_view id) const {
  auto r = RunOf(id);
  return r && r->Holds(id) ? r : nullptr;
}

// The newest record naming the comment decides alone: a completed run gives "", hiding older
// stops. Otherwise the evidence "why:no network" gives "no network".
std::string AgentRuns::LastStop(std::string_view id) const {
  const auto& h = book().history;
  for (auto it = h.rbegin(); it != h.rend(); ++it) {
    if (!it->CommentIDs || std::ranges::find(*it->CommentIDs, id) == it->CommentIDs->end()) continue;
    if (it->State == "run_completed") return "";
    for (const std::string& e : it->Evidence) {
      if (e.starts_with("why:")) return e.substr(4);
    }
    return "";
  }
  return "";
}

base::Status AgentRuns::AnswerRun(Run& run, std::string_view option_id) {
  p_.app_->assertUI();
  const auto q = run.RunView.Question;
  if (!q || !run.rn) return base::Fail(base::Error("The agent isn't asking anything now."));
  if (std::ranges::none_of(q->Options, [&](const RunOption& o) { return o.ID == option_id; })) {
    return base::Fail(base::Error("That isn't one of the answers the agent offered."));
  }
  // The answer carries the question it was picked for, as the run may have moved on to another by
  // the time it is read.
  if (!run.rn->answers.TrySend(runAnswer{q, std::string(option_id)})) {
    return base::Fail(base::Error("The last answer is still being sent."));
  }
  return base::Ok();
}

void AgentRuns::StopRun(Run& run) {
  p_.app_->assertUI();
  if (!run.rn || !Alive(run.RunView.State)) return;
  // Set before the cancel, so a runner woken by it already finds the flag raised.
  run.rn->stopped.store(true);
  run.rn->cancel();
}

// For runs that take no cards; replies to card runs arrive through runReplied, tied to a comment.
// Blank text is dropped, other text is sent untrimmed.
void AgentRuns::ReplyRun(Run& run, std::string_view text) {
  p_.app_->assertUI();
  if (!run.rn || run.rn->task->takesCards() || !Alive(run.RunView.State) || !run.RunView.Waiting) return;
  if (text::TrimSpace(text).empty()) return;
  (void)run.rn->replies.TrySend(runReply{"", std::string(text), false});
}

void AgentRuns::runReplied(std::string_view comment_id, std::string_view text) {
  auto run = RunFor(comment_id);
  if (!run || !run->rn || !p_.snap_.View) return;
  for (const store::CommentView& c : p_.snap_.View->Comments) {
    if (c.ID != comment_id) continue;
    // Only a reply to a blocked comment goes to the agent, judged by the current snapshot.
    if (c.Status != "blocked") return;
    (void)run->rn->replies.TrySend(runReply{std::string(comment_id), std::string(text), false});
    return;
  }
}

void AgentRuns::waitRuns(const base::Context& ctx) {
  runBook& b = book();
  base::Signal all_done;
  {
    std::lock_guard lock(b.threadsMu);
    // The count is awaited on a thread of its own so that the caller can also give up when ctx
    // ends. In that case the waiter lives on, holding the slots, until the book joins it.
    b.threads.emplace_back([slots = b.slots, all_done] {
      slots->wait();
      all_done.Raise();
    });
  }
  base::Select({all_done.Case(), ctx.Case()});
}


void AgentRuns::quitting(const base::Context& ctx) { waitRuns(ctx); }

}  // namespace tandrel::app
