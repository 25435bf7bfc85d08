// The runner's thread: it prepares a launched run, starts the coding agent
// over the Agent Client Protocol in the run's work place, hands control to
// the run's task, and holds the prompt turn every task uses.
#include <algorithm>

#include "app/agents/run_book.h"
#include "app/capture/capture_log.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/log.h"
#include "coreproc/version.h"
#include "gitx/repo.h"

namespace tandrel::app {

// Takes one run from its task's beginning to its recorded end. run() wraps drive(), which waits
// for a slot, verifies the program, makes the work place, opens client and session and then gives
// control to the task. The task calls back into turn() for each prompt and into waitForPerson()
// when it needs a reply. turn() selects over the prompt's result, the person's answers, permission
// requests and updates on one thread; only the blocking Prompt call sits on a helper thread. The
// count in heard links turn() with drain(), so a turn ends after its last update.
acp::Implementation AgentClientInfo() { return {"tandrel", "Tandrel", std::string(coreproc::kAppVersion)}; }

// Keeps the text parts only, so pictures never reach the run's log. Text "A", a picture and text
// "B" give "A", a blank line and "B".
std::string sentWords(const std::vector<acp::Content>& prompt) {
  std::string out;
  for (const acp::Content& c : prompt) {
    if (c.type != "text") continue;
    if (!out.empty()) out += "\n\n";
    out += c.text;
  }
  return out;
}

// An empty result means the turn ended normally, and callers test for just that. A reason not
// listed here is quoted in the last line, so a new protocol value still gives readable words.
std::string stopWhy(std::string_view reason, std::string_view name) {
  if (reason == "end_turn") return "";
  if (reason == "refusal") return std::string(name) + " refused the task";
  if (reason == "cancelled") return std::string(name) + " canceled the run";
  if (reason == "max_tokens") return std::string(name) + " reached its token limit";
  if (reason == "max_turn_requests") return std::string(name) + " reached its request limit for one turn";
  return base::Sprintf("%s stopped unexpectedly (%q)", name, reason);
}

std::vector<std::string> envList(const agentcatalog::EnvTable& env) {
  std::vector<std::string> out;
  for (const auto& [k, val] : env) out.push_back(k + "=" + val);  // a std::map: sorted by name
  return out;
}

// Both ends have the state "stopped"; the flag tells a stop the person asked for, which gets
// words, from a context that ended for another cause.
runEnd runner::stopEnd() const {
  if (stopped.load()) return runEnd{"stopped", "Stopped by you.", false};
  return runEnd{"stopped", "", true};
}

// The end is decided first and the teardown follows. drive() has already closed the client when it
// returns, so pictures are removed and the end is recorded with no agent connection left open.
// slots->done() is the last call: everything above it has returned by then.
void runner::run() {
  runEnd end = drive();
  shut();
  removePictures();
  finish(end);
  if (release) release();
  cancel();
  slots->done();
}

runEnd runner::drive() {
  // 1-3. The task's beginning and the commit the run starts from.
  if (auto s = task->begin(ctx); !s) return failed(ctx, s.error());
  reload();
  auto head = gitx::RevParse(ctx, root, "HEAD");
  if (!head) return failed(ctx, base::Errorf("find the project's HEAD: %w", head.error()));
  // Read before the wait for a slot, so commits made while the run is queued don't move its
  // starting point.
  base = *head;
  save(ctx, "run_running", "");

  // 5-7. A slot, the agent's program and the work place.
  if (!slot(ctx)) return stopEnd();
  // Checked after the wait for a slot, close to the start, and not when the run was queued.
  if (agent.Executable) {
    if (auto s = agent.Verify(); !s) return failed(ctx, s.error());
  }
  auto place = workplace(ctx);
  if (!place) return failed(ctx, place.error());
  const auto [folder, branch_used] = *place;
  post([&](RunView& view) {
    view.State = "running";
    view.Branch = branch_used;
    view.Folder = folder;
  });
  // Saved a second time because the first save came before the folder and branch were known.
  save(ctx, "run_running", "");

  // 10-14. The agent, its protocol and its session.
  std::vector<std::string> env = app->loginEnv ? app->loginEnv() : std::vector<std::string>{};
  // The agent's own entries follow the login environment's, so a name in both stands in the list
  // twice, the agent's last.
  for (std::string& e : envList(agent.Env)) env.push_back(std::move(e));
  // The client lives until the run is done with it, not until its context
  // ends: a stop cancels the turn through the session (session/cancel, then
  // the grace for the turn to end), and closing comes after.
  auto client = acp::Client::Start(base::Background(), agent.Argv, env, folder, acp::Grace{});
  if (!client) {
    // The person reads why in plain words; the log keeps the error itself.
    base::Log("app", "run %s: couldn't start %s: %v", runID, agent.Name, client.error());
    return unmade(nullptr, folder, branch_used,
                  failed(ctx, startWhy(agent.Name, agent.Argv.empty() ? "" : agent.Argv[0], client.error())));
  }
  // Declared after client and before session, so on each return the session variable goes first,
  // then Close() runs, then client is destroyed. The return value is built before that, which is
  // why unmade() below still gets an open client.
  struct closer {
    acp::Client& c;
    ~closer() { c.Close(); }
  } close_last{**client};
  auto info = (*client)->Initialize(ctx, AgentClientInfo());
  if (!info) return unmade(client->get(), folder, branch_used, failedAgent(ctx, info.error()));
  auto session = (*client)->NewSession(ctx, folder, servers);
  if (!session) return unmade(client->get(), folder, branch_used, failedAgent(ctx, session.error()));
  applyOptions(ctx, **session);
  return task->work(ctx, **client, **session, folder, branch_used, *info);
}

// Gives the stop reason with an Ok status, or an empty reason with the prompt's error. Callers
// check the status before they read the reason.
std::pair<acp::StopReason, base::Status> runner::turn(acp::Session& session,
                                                      const std::vector<acp::Content>& prompt) {
  // Without this reset a turn in which the agent says nothing would post the previous turn's words
  // as its last ones.
  spoken.clear();
  tooled = apart = false;
  const WallTime now = clock().Now();
  change([&](RunView& view) {
    view.Line.clear();
    view.add("sent", sentWords(prompt), "", "", {}, "", now);
  });

  using result = std::pair<acp::StopReason, base::Status>;
  // Room for one result lets the prompter leave it and finish even while the loop is busy; TrySend
  // doesn't wait for a receiver.
  base::Chan<result> done(1);
  std::jthread prompter([&session, prompt, done, c = ctx] {
    auto got = session.Prompt(c, prompt);
    if (got) {
      (void)done.TrySend(result{*got, base::Ok()});
    } else {
      (void)done.TrySend(result{"", base::Fail(got.error())});
    }
  });

  // Requests in order of arrival. Only the front one is shown as a question; the rest wait for
  // answer() to bring them up.
  std::vector<acp::PermissionRef> pending;
  bool perms_open = true, updates_open = true;
  result res;
  for (;;) {
    std::optional<result> got;
    std::optional<int> joined_now;
    std::optional<runAnswer> ans;
    std::optional<acp::PermissionRef> req;
    std::optional<acp::Update> upd;
    std::vector<base::SelectCase> cases;
    // Maps a select index back to its source, since optional cases shift the positions. With
    // joined null and permissions closed, index 2 is the updates case and kinds[2] is 4.
    std::vector<int> kinds;
    cases.push_back(done.RecvCase(&got));
    kinds.push_back(0);
    if (joined) {
      cases.push_back(joined->RecvCase(&joined_now));
      kinds.push_back(1);
    }
    cases.push_back(answers.RecvCase(&ans));
    kinds.push_back(2);
    if (perms_open) {
      cases.push_back(session.Permissions().RecvCase(&req));
      kinds.push_back(3);
    }
    if (updates_open) {
      cases.push_back(session.Updates().RecvCase(&upd));
      kinds.push_back(4);
    }
    const int i = base::Select(std::move(cases));
    const int kind = kinds[static_cast<size_t>(i)];
    if (kind == 0) {
      if (got) res = std::move(*got);
      break;
    }
    if (kind == 1) {
      takeJoined(ctx);
    } else if (kind == 2) {
      if (ans) pending = answer(std::move(pending), *ans);
    } else if (kind == 3) {
      // An empty value means the channel is closed. A closed channel is ready at once each time,
      // so leaving it among the cases would spin the loop.
      if (!req) {
        perms_open = false;
        continue;
      }
      pending.push_back(*req);
      // Asks only when the queue was empty. A second request makes the size 2 and must not replace
      // the question on view.
      if (pending.size() == 1) ask(pending.front());
    } else if (kind == 4) {
      if (!upd) {
        updates_open = false;
        continue;
      }
      // Counts over the whole session: turn() doesn't reset it, and drain() compares it with the
      // session's own count.
      ++heard;
      apply(*upd);
    }
  }
  prompter.join();
  if (updates_open) drain(session);
  post([&](RunView& view) {
    // Requests still pending are dropped with the turn, so their question must leave the view too.
    view.Question = nullptr;
    if (!spoken.empty()) view.LastWords = spoken;
  });
  return res;
}

void runner::ask(const acp::PermissionRef& req) {
  auto q = std::make_shared<RunQuestion>();
  q->Title = lineOf(req->ToolCall.title, 400);
  q->Kind = req->ToolCall.kind;
  for (const acp::PermissionOption& o : req->Options) {
    q->Options.push_back(RunOption{o.optionId, lineOf(o.name, 80), o.kind});
  }
  q->req = req;
  const WallTime now = clock().Now();
  post([&](RunView& view) {
    view.Question = q;
    view.add("asked", q->Title, q->Kind, "", {}, "", now);
  });
}

std::vector<acp::PermissionRef> runner::answer(std::vector<acp::PermissionRef> pending, const runAnswer& a) {
  // Compares the request itself, so a late answer to an earlier question, perhaps from a previous
  // turn, can't settle the one now in front.
  if (pending.empty() || !a.q || pending.front() != a.q->req) return pending;
  // A failed Select is only logged. The request leaves the queue all the same, or the next
  // question would never come up.
  if (auto s = pending.front()->Select(a.option); !s) {
    base::Log("app", "run %s: answer: %v", runID, s.error());
  }
  pending.erase(pending.begin());
  if (pending.empty()) {
    post([](RunView& view) { view.Question = nullptr; });
  } else {
    ask(pending.front());
  }
  return pending;
}

void runner::drain(acp::Session& session) {
  // The answer may overtake the last updates on their way through the
  // session's delivery; the turn ends only once every update kept before
  // the answer is applied, however far behind delivery runs. A stopped run
  // waits for none: its client stays open until the runner is done with it.
  while (heard < session.KeptAtAnswer()) {
    std::optional<acp::Update> upd;
    const int i = base::Select({session.Updates().RecvCase(&upd), ctx.Case()});
    // Ends early when the context is done or the updates channel has closed; otherwise the missing
    // count might never be reached.
    if (i != 0 || !upd) return;
    ++heard;
    apply(*upd);
  }
}

// The flag is false when the client or the context ended first, and the caller then goes to
// gone(). With true, content is the person's reply and no content means a request to test again.
std::pair<std::optional<std::vector<acp::Content>>, bool> runner::waitForPerson(const base::Context& c,
                                                                                acp::Client& client,
                                                                                std::string_view line) {
  const WallTime now = clock().Now();
  post([&](RunView& view) {
    view.Waiting = true;
    view.Line = std::string(line);
    view.add("asked", line, "", "", {}, "", now);
  });
  std::pair<std::optional<std::vector<acp::Content>>, bool> out{std::nullopt, false};
  std::optional<runReply> reply;
  const int i = base::Select({client.Done().Case(), c.Case(), replies.RecvCase(&reply)});
  if (i == 2 && reply) {
    out.second = true;
    if (!reply->again) out.first = std::vector<acp::Content>{textContent(reply->text)};
  }
  post([](RunView& view) {
    view.Waiting = false;
    view.Line.clear();
  });
  return out;
}

runEnd runner::gone(const base::Context& c, acp::Client& client) {
  // Err() is a status that tests true while the context lives. The context is looked at first, so
  // a stop that also ended the client is reported as a stop.
  if (!c.Err()) return stopEnd();
  auto err = client.Err();
  // A client that closed without an error of its own is reported as ErrClosed.
  return failedAgent(c, err ? base::Error(acp::ErrClosed) : err.error());
}

void runner::beginPass(int number, std::string_view name) {
  const WallTime now = clock().Now();
  post([&](RunView& view) {
    view.Pass = number;
    view.Waiting = false;
    view.Line.clear();
    // With one pass, "Explore and set up capture" gives "Pass 1 of 1: Explore and set up capture".
    // An empty name leaves out the colon as well.
    std::string text = base::Sprintf("Pass %d of %d", number, view.Passes);
    const std::string cut = lineOf(name, 40);
    if (!cut.empty()) text += ": " + cut;
    view.add("pass", text, "", "", {}, "", now);
  });
}

}  // namespace tandrel::app
