// The set-up agent run: the question before the agent starts, its approval
// with the run and runner it makes, and the set-up task the runner drives.
#include <algorithm>

#include "app/agents/agent_runs.h"
#include "app/agents/setup_run.h"
#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/capture/project_capture.h"
#include "app/capture/setup.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "base/format.h"
#include "model/now.h"
#include "paths/paths.h"
#include "store/engine/docs.h"

namespace tandrel::app {

namespace {

// Carries set-up from the question to the recorded outcome. PrepareSetup() gathers what the person
// must see and checks trust on a worker; ApproveSetup() looks at things again, builds the run,
// runner and task, and launches. On the runner's thread work() alternates agent turns with capture
// tests in checked() until a test passes or the run ends. settle() then writes the outcome to the
// project's set-up record. That record is changed on the UI side only, so the task sends its edits
// there through toUI().
constexpr size_t kWordsBytes = 4000;
constexpr int kFailuresBeforeAsking = 3;

}  // namespace

// The run may still be held here after it has ended, so its state decides as well.
bool AgentRuns::settingUp() const {
  return p_.captureSetup().setup.run && Alive(p_.captureSetup().setup.run->RunView.State);
}

bool IsSetup(const Run* run) {
  return run && run->rn && run->rn->task && dynamic_cast<const setupTask*>(run->rn->task.get()) != nullptr;
}

// A refusal calls answer before this returns; otherwise answer is called later, from a posted
// step. Callers must be ready for both.
void AgentRuns::PrepareSetup(std::string_view agent_id, std::string_view work_in,
                           std::function<void(std::shared_ptr<SetupQuestion>, base::Status)> answer) {
  p_.app_->assertUI();
  // 1, 2.
  auto agent = askableAgent(agent_id);
  if (!agent) return answer(nullptr, base::Fail(agent.error()));
  if (setupRunActive(p_)) return answer(nullptr, base::Fail(base::Error(std::string(kSetupBusy))));
  // 3.
  auto q = std::make_shared<SetupQuestion>();
  // The brief is fixed here and handed on at approval, so the agent gets the words as they were
  // when the question was prepared.
  q->brief = p_.captureSetup().SetupBrief();
  q->Agent = std::move(*agent);
  q->WorkIn = std::string(work_in);
  // 4.
  auto trust = p_.app_->trust();
  // The worker and the posted step both fill q, but one after the other: the post is made only
  // once the trust check is done.
  p_.startMapWorker([this, q, trust, root = p_.Root, answer = std::move(answer)]() mutable {
    q->Request = coreproc::AgentStartRequest(root, q->Agent.ID, q->Agent.Argv);
    auto checked = trust->Check(q->Request);
    // 5.
    p_.post([this, q, checked = std::move(checked), answer = std::move(answer)] {
      if (!checked) return answer(nullptr, base::Fail(base::Errorf("Couldn't read what you trusted: %w", checked.error())));
      q->Trusted = checked->granted;
      q->Argv = q->Agent.Argv;
      // The question carries the names of the variables and not their values.
      for (const auto& [name, value] : q->Agent.Env) q->EnvNames.push_back(name);
      std::ranges::sort(q->EnvNames);
      if (q->WorkIn == "folder") {
        q->Where = p_.Root;
      } else {
        // The directory that holds work trees, not the final folder. That is known only once the
        // run has its work place, and work() records it then.
        q->Where = paths::ProjectDir(p_.RootCommit) + "/worktrees";
        q->Branch = std::string(kSetupBranch);
      }
      answer(q, base::Ok());
    });
  });
}

base::Status AgentRuns::ApproveSetup(const SetupQuestion* q) {
  p_.app_->assertUI();
  // No question means nothing to approve: no run is made and the status is Ok.
  if (!q) return base::Ok();
  // 1.
  if (p_.closed_) return base::Fail(base::Error("The project is closed."));
  // Asked again, because another set-up run may have started while the question was open.
  if (setupRunActive(p_)) return base::Fail(base::Error(std::string(kSetupBusy)));
  // 2.
  auto [agent, found] = p_.app_->readAgents().Find(q->Agent.ID);
  if (!found) return base::Fail(base::Error(std::string(kSetupCommandChanged)));
  // 3.
  TRY_STATUS(recordAgentApproval(q->Argv, q->Trusted, kSetupCommandChanged, agent, q->Request));
  // 4.
  std::vector<std::string> hosts = p_.capturing().AllowedHosts();
  auto servers = recordHelperServers(p_.app_->helperPath(), p_.Root, agent.ID, hosts, "");
  // 5.
  auto run = queuedRun(agent, q->WorkIn, 1);
  run->Label = std::string(kSetupLabel);
  // Copied before the agent is moved into the runner, because the record below still needs the
  // name.
  const std::string agent_name = agent.Name;
  auto rn = newRunner(run, std::move(servers), std::string(kSetupBranch), std::move(agent));
  // 6.
  auto task = std::make_unique<setupTask>();
  // A plain pointer back to the owner: the runner holds the task, so it outlives this use. The
  // values below are copied here so that work() needn't read them from the project on another
  // thread.
  task->rn = rn.get();
  task->brief = q->brief;
  task->command = p_.captureSetup().checkCommand();
  task->writtenTo = p_.settings.SetupOf.Form.WrittenTo;
  task->allowedHosts = hosts;
  rn->task = std::move(task);
  // 7, 8.
  p_.captureSetup().setup.run = run;
  // Reset before the launch. The runner later sends its folder and branch to the same record, and
  // a reset after that would wipe them.
  p_.captureSetup().editSetup([&](app::Setup& s) {
    s.Step = "agent";
    s.Agent = agent_name;
    s.Started = model::Now();
    s.Stopped.clear();
    s.Check.reset();
    s.Words.clear();
    s.Folder.clear();
    s.Branch.clear();
  });
  // 9.
  launchRun(run);
  return base::Ok();
}

// The task.

void setupTask::edit(std::function<void(Setup&)> change) {
  // The change arrives later on the UI side, where the project may have been closed in the
  // meantime; it is then dropped.
  rn->toUI([change = std::move(change)](Project& p, Run&) {
    if (!p.Closed()) p.captureSetup().editSetup(change);
  });
}

base::Status setupTask::begin(const base::Context&) { return base::Ok(); }

runEnd setupTask::work(const base::Context& ctx, acp::Client& client, acp::Session& session,
                       const std::string& folder, const std::string& branch, const acp::AgentInfo&) {
  // 1.
  place = {folder, branch};
  edit([folder, branch](Setup& s) {
    s.Folder = folder;
    s.Branch = branch;
  });
  // 2, 3.
  const std::string capture_dir = captureDirIn(rn->key, writtenTo, folder);
  rn->beginPass(1, "Explore and set up capture");
  // 4.
  std::vector<acp::Content> prompt{textContent(brief)};
  // Failed tests in a row. It lives outside the loop because checked() returns to let the agent
  // take a turn and must find the count again.
  int failures = 0;
  // 5.
  for (;;) {
    auto [stop, err] = rn->turn(session, prompt);
    if (!err) return rn->failedAgent(ctx, err.error());
    if (std::string words = stopWhy(stop, rn->agent.Name); !words.empty()) {
      // The context is looked at before the stop reason is believed: a turn cut short by a stop
      // must end as stopped, not as failed.
      if (!ctx.Err()) return rn->stopEnd();
      return runEnd{"failed", words, false};
    }
    // With no configuration there is nothing to test, and the agent may have asked something in
    // words, so the person is given the next say.
    if (!hasCaptureConfig(capture_dir)) {
      auto [reply, ok] = rn->waitForPerson(ctx, client, "Waiting for your reply");
      if (!ok) return rn->gone(ctx, client);
      if (reply) {
        prompt = std::move(*reply);
        failures = 0;
        continue;
      }
      // A test-again request goes on to the test.
    }
    auto next = checked(ctx, client, capture_dir, failures);
    if (auto* end = std::get_if<runEnd>(&next)) return *end;
    prompt = std::move(std::get<std::vector<acp::Content>>(next));
  }
}

// Returns the next prompt for the agent, or the end of the run. It loops only when the person asks
// for another test without writing anything.
std::variant<std::vector<acp::Content>, runEnd> setupTask::checked(const base::Context& ctx, acp::Client& client,
                                                                   const std::string& capture_dir, int& failures) {
  for (;;) {
    // 1, 2.
    SetupCheck check = rn->verifyCapture(ctx, capture_dir, place.first, allowedHosts);
    // Comes before the result is read, or a test broken off by a stop would count as one more
    // failure.
    if (!ctx.Err()) return rn->stopEnd();
    // 3.
    if (check.Passed) {
      passed = check;
      return runEnd{"completed", "", false};
    }
    // 4.
    failed = check;
    // Failures one and two go straight back to the agent as a prompt. The third makes the count 3,
    // which is not below the limit, and the person is asked.
    if (++failures < kFailuresBeforeAsking) return std::vector<acp::Content>{textContent(checkPrompt(check, command))};
    // 5.
    edit([check](Setup& s) {
      s.Step = "check";
      s.Check = check;
    });
    auto [reply, ok] = rn->waitForPerson(ctx, client, kSetupFailedLine);
    if (!ok) return rn->gone(ctx, client);
    edit([](Setup& s) { s.Step = "agent"; });
    // Once the person has stepped in, the agent again gets two failures before the next question.
    failures = 0;
    if (reply) return std::move(*reply);
  }
}

runEnd setupTask::settle(const base::Context&, runEnd end) {
  // Words and checks are copied on this thread; the posted step uses the copies and doesn't reach
  // back into the task.
  const std::string words = rn->lastWords();
  std::optional<SetupCheck> good = passed, bad = failed;
  rn->toUI([end, words, good, bad](Project& p, Run&) {
    if (p.Closed()) return;
    p.captureSetup().editSetup([&](Setup& s) {
      // A stop goes back to the brief without a reason and leaves the check alone. A failure
      // records its reason and the last failed check, and having none clears the field.
      if (end.state == "stopped") {
        s.Step = "brief";
        s.Stopped.clear();
      } else if (end.state == "completed") {
        s.Step = "ready";
        s.Check = good;
        s.Words = cutUTF8(words, kWordsBytes);
        s.Stopped.clear();
      } else {
        s.Step = "brief";
        s.Stopped = end.why;
        s.Check = bad;
      }
    });
    if (end.state == "completed") {
      p.captureSetup().setup.open = false;
      // The agent has just written the configuration, so what the project had loaded before is out
      // of date.
      p.capturing().RefreshCaptureConfig();
    }
  });
  return end;
}

SetupCheck runner::verifyCapture(const base::Context& c, const std::string& capture_dir, const std::string& folder,
                                 const std::vector<std::string>& hosts) {
  // 1.
  const std::string testing = "Testing capture script…";
  const WallTime now = clock().Now();
  post([&](RunView& view) {
    view.Checking = true;
    // Lines from an earlier test must not mix with those of this one.
    view.Checks.clear();
    view.Line = testing;
    view.add("note", testing, "", "", {}, "", now);
  });
  // 2, 3.
  SetupCheck check;
  // Holds the project for the length of the test. If it is already gone, that becomes a failed
  // check, so checked() has one kind of result to deal with.
  auto proj = p.lock();
  if (!proj) {
    check = failedCheck({plainSentence("The project is closed.")});
  } else {
    auto on_line = [this](const std::string& line) {
      change([row = RunCheck{"running", "capture", shownLine(line)}](RunView& view) { view.Checks.push_back(row); });
    };
    auto got = proj->captureSetup().checkAgenticSetup(c, capture_dir, folder, on_line, hosts);
    // An error in running the test is turned into a failed check too, with its message as the
    // failure line.
    check = got ? *got : failedCheck({PlainError(got.error())});
  }
  // 4.
  post([&](RunView& view) {
    // Reached on all the paths above, so the view can't be left showing a test in progress.
    view.Checking = false;
    view.Line.clear();
    view.add("note", check.Words(), "", "", {}, "", clock().Now());
  });
  // 5.
  return check;
}

}  // namespace tandrel::app
