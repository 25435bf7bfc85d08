// How an agent run ends and what stays of it: the words of a failure, the
// finish (settle, stored record, history, the end shown), the record written
// while the run works, and closing the records a quit cut off.
#include <cctype>
#include <filesystem>

#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "base/format.h"
#include "base/log.h"
#include "model/now.h"
#include "paths/paths.h"
#include "procgroup/command.h"
#include "store/collab/anchors.h"
#include "store/engine/errors.h"
#include "text/unicode.h"

namespace tandrel::app {

using namespace std::chrono_literals;

// Turns the outcome of an agent run into a sentence and a stored record. failed and failedAgent
// make a runEnd out of an error, and finish lets the task settle that end before it saves the
// record, extends the history and shows the end in the view. record builds the handoff from a copy
// of the view taken under mu, and save writes it, both for a run at work and for one that has
// ended. recoverRunRecords does the closing for runs that finish could not close: it fails their
// comments and marks their records stopped.
std::string lastLine(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return "";
  const size_t nl = t.rfind('\n');
  return lineOf(nl == std::string_view::npos ? t : t.substr(nl + 1), 400);
}

// Decides by substring, ignoring ASCII case: "Not logged in" matches through "logged", while "Rate
// limit reached" matches nothing. An empty message counts as a missing sign-in, because there are
// no words of the agent to show instead.
bool signInError(std::string_view message) {
  std::string m(text::TrimSpace(message));
  if (m.empty()) return true;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes outside ASCII can be where char is signed.
  for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view w : {"auth", "sign in", "sign-in", "signin", "log in", "login", "logged", "credential",
                             "api key", "unauthori", "token expired"}) {
    if (m.find(w) != std::string::npos) return true;
  }
  return false;
}

// Statuses 126 and 127 are what a shell gives for a command it could not execute or find, so they
// read as a failed start and drop the number. With status 1 and a tail of "a\nboom\n" the result
// is "Claude quit (exit status 1): boom".
std::string exitWhy(std::string_view name, std::string_view exit, std::string_view tail) {
  std::string words = base::Sprintf("%s quit (%s)", name, exit);
  if (exit == "exit status 126" || exit == "exit status 127") words = std::string(name) + " couldn't start";
  if (std::string line = lastLine(tail); !line.empty()) words += ": " + line;
  return words;
}

// A command that was not found gets a sentence naming it, in place of the error's own text; other
// errors keep their message after the agent's name.
base::Error startWhy(std::string_view name, std::string_view command, const base::Error& err) {
  if (base::Is(err, procgroup::ErrNotFound))
    return base::Errorf("Tandrel couldn't start %s because its command %s was not found", name, command);
  return base::Errorf("couldn't start %s: %w", name, err);
}

// The context is asked before the error, because stopping a run makes the call under way fail too;
// without this check a stop would be reported as a failure.
runEnd runner::failed(const base::Context& c, const base::Error& err) {
  if (!c.Err()) return stopEnd();
  return runEnd{"failed", plainSentence(err.Message()), false};
}

runEnd runner::failedAgent(const base::Context& c, const base::Error& err) {
  if (!c.Err()) return stopEnd();
  const std::string& name = agent.Name;
  std::string why;
  if (const auto* conn = base::As<acp::ConnError>(err)) {
    noteStderr(conn->Tail);
    // With an exit text the process is known to have ended, and its status and last stderr line
    // say why. Without one there is just the cause of the broken connection to tell.
    if (!conn->Exit.empty()) {
      why = exitWhy(name, conn->Exit, conn->Tail);
    } else {
      why = name + " stopped answering: " + plainSentence(conn->Cause.Message());
    }
  } else if (const auto* rpc = base::As<acp::RPCError>(err); rpc && rpc->code == -32000) {
    // The protocol's code for a missing sign-in, which agents also give
    // their own failures: those are told in the agent's words.
    why = signInError(rpc->message) ? name + " requires sign-in. Run it in a terminal once, then try again"
                                    : name + ": " + plainSentence(rpc->message);
  } else {
    why = name + ": " + plainSentence(err.Message());
  }
  return runEnd{"failed", why, false};
}

void runner::noteStderr(std::string_view tail) {
  if (std::string line = lastLine(tail); !line.empty()) logNote("stderr: " + line);
}

// The folder carries the run's ID, so removePictures can delete it whole without touching the
// pictures of another run.
std::string runner::pictureFolder() const { return paths::Join(paths::ProjectDir(key), "runs", runID); }

void runner::removePictures() {
  std::error_code ec;
  // The error_code overload reports a failure instead of throwing, and a folder that does not
  // exist is no error, so a run without pictures passes quietly.
  std::filesystem::remove_all(pictureFolder(), ec);
  if (ec) base::Log("app", "run %s: remove pictures: %v", runID, base::Error(ec.message()));
}

model::Handoff runner::record(std::string_view state, std::string_view why) {
  model::Handoff h;
  RunView view;
  {
    // The view is copied under the lock and read afterwards, so the fields below come from one
    // moment even while the feed goes on changing it.
    std::lock_guard lock(mu);
    view = v;
  }
  h.ID = runID;
  std::vector<std::string> ids;
  for (const GiveCard& c : taken) ids.push_back(c.ID);
  // Left unset for a task that takes no cards; recoverRunRecords reads that as an empty list and
  // fails no comment.
  if (task->takesCards()) h.CommentIDs = ids;
  h.BaseCommit = base;
  h.Branch = view.Branch;
  h.Worktree = view.Folder;
  h.Agent = agent.ID;
  h.Argv = agent.Argv;
  h.State = std::string(state);
  h.Summary = view.LastWords;
  if (state != "run_running") h.Evidence.push_back("ended:" + model::Now());
  if (!why.empty()) h.Evidence.push_back("why:" + std::string(why));
  // The run's blueprint is set before launch and never changes.
  if (auto run = r.lock(); run && !run->Blueprint.empty()) h.Evidence.push_back("blueprint:" + run->Blueprint);
  if (!epic.empty()) h.Evidence.push_back("epic:" + epic);
  h.CreatedAt = created;
  return h;
}

// Returns the record even when the write failed, so finish can still put the run in the history
// shown. A store that is already closed is not worth a log line.
model::Handoff runner::save(const base::Context& c, std::string_view state, std::string_view why) {
  model::Handoff h = record(state, why);
  if (auto s = store::PutAgentRun(c, *st, h); !s && !base::Is(s.error(), store::ErrClosed)) {
    base::Log("app", "run %s: record: %v", runID, s.error());
  }
  return h;
}

void runner::finish(runEnd end) {
  // On a quit nothing is settled or stored here. A record saved earlier stays at run_running,
  // which is the mark recoverRunRecords looks for when it closes the run.
  if (end.quit) {
    const WallTime now = clock().Now();
    post([&](RunView& view) {
      view.State = "stopped";
      view.Why.clear();
      view.Ended = now;
    });
    return;
  }
  // Built on the background context because the run's own may be canceled by now, which would make
  // settling and saving fail at once. The 30 seconds cover both together.
  auto [settle_ctx, release_ctx] = base::WithTimeout(base::Background(), 30s);
  // Settling may replace the end, so the stored state, the reason and the view below must be taken
  // from the returned value.
  end = task->settle(settle_ctx, end);
  std::string stored = "run_running";
  if (end.state == "failed") stored = "run_failed";
  if (end.state == "stopped") stored = "run_stopped";
  if (end.state == "completed") stored = "run_completed";
  model::Handoff h = save(settle_ctx, stored, end.why);
  toUI([h](Project& proj, Run&) {
    auto& history = proj.agents().book().history;
    history.push_back(h);
    if (history.size() > kRunHistory) history.erase(history.begin(), history.end() - kRunHistory);
  });
  const WallTime now = clock().Now();
  // The end is posted before the reload is asked for, so the run can show as completed while its
  // comments still have their earlier status.
  post([&](RunView& view) {
    view.State = end.state;
    view.Why = end.why;
    view.Ended = now;
    view.Question = nullptr;
    view.Waiting = false;
  });
  reload();
  release_ctx();
}

std::vector<model::Handoff> recoverRunRecords(const base::Context& ctx, store::Store& st) {
  auto list = store::ListAgentRuns(ctx, st);
  if (!list) {
    base::Log("app", "agent runs: %v", list.error());
    return {};
  }
  const store::Actor system{std::string(store::kActorSystem), std::string(store::kSystemActorName)};
  // Goes through the complete list before it is trimmed, so a cut-off run older than the history
  // limit is closed too.
  for (model::Handoff& h : *list) {
    if (h.State != "run_running") continue;
    std::vector<std::string> ids = h.CommentIDs.value_or(std::vector<std::string>{});
    // Comments are failed before the record is closed. If that fails, the record keeps run_running
    // and the next recovery tries again; closed first, it would be skipped and its comments left
    // as they were.
    if (auto s = moveEach(ctx, st, ids, {"sent", "working", "blocked"}, "failed", system); !s) {
      base::Log("app", "run %s: fail its comments: %v", h.ID, s.error());
      continue;
    }
    model::Handoff closed = h;
    closed.State = "run_stopped";
    closed.Evidence.push_back("ended:" + model::Now());
    closed.Evidence.push_back("why:Interrupted when Tandrel quit.");
    if (auto s = store::PutAgentRun(ctx, st, closed); !s) {
      base::Log("app", "run %s: close its record: %v", h.ID, s.error());
      continue;
    }
    // The list takes the closed copy after the store has accepted it, so the history does not show
    // a state that was not written.
    h = std::move(closed);
  }
  if (list->size() > kRunHistory) list->erase(list->begin(), list->end() - kRunHistory);
  // The vector lives inside the result object, so returning it without the move would copy it.
  return std::move(*list);
}

// Must come before a run of this process saves its record, since recovery takes each record at
// run_running for one that was cut off. It also replaces the history held so far.
void AgentRuns::recoverRuns(const base::Context& ctx) { book().history = recoverRunRecords(ctx, *p_.st_); }

}  // namespace tandrel::app
