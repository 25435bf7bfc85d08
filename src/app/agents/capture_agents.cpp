// Capture agents: the heal and explore questions (built on a worker from
// copies), their approval with the run and runner it makes, the prompts, and
// the task that tests the capture the agent left after each of its turns.
#include "app/agents/capture_agents.h"

#include <algorithm>

#include "agents/textsafe/textsafe.h"
#include "app/agents/agent_runs.h"
#include "app/capture/capture_log.h"
#include "app/capture/capture_setup.h"
#include "app/capture/capture_state.h"
#include "app/capture/capturing.h"
#include "app/capture/project_capture.h"
#include "app/capture/setup.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/project.h"
#include "base/format.h"
#include "gitx/command.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "store/engine/docs.h"
#include "text/unicode.h"
#include "wording/wording.h"

namespace tandrel::app {

namespace {

// Cap on the git summary quoted in a heal prompt. A cut text ends in "\n...", so the longest one
// is 8196 bytes.
constexpr size_t kDiffBytes = 8192;
// Size limit passed to the read of the current configuration, 256 KiB. When that read fails, the
// prompt leaves the section out.
constexpr int64_t kConfigBytes = 262144;
// With 45 changed files the explore prompt names 40 and closes the list with "... and 5 more".
constexpr size_t kChangedListed = 40;
// Failed tests answered by an automatic fix prompt before the run stops to ask the person: the
// first two are, the third is not.
constexpr int kFixPromptsBeforeAsking = 2;

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

// Outside text (a file name) as one line of inline code.
std::string codeName(std::string_view name) {
  std::string flat(name);
  for (char& c : flat) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there,
    // count as below 0x20 and turn into spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return agents::textsafe::InlineCode(flat);
}

// Adds nothing for an empty list, so a prompt without approved hosts has no such line at all.
void hostsLine(std::string& b, const std::vector<std::string>& hosts) {
  if (hosts.empty()) return;
  b += "\nApproved external hosts: ";
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (i) b += ", ";
    b += "`" + hosts[i] + "`";
  }
  b += " (loopback is always allowed).\n";
}

// Trims first and drops a text that is only whitespace, so callers pass a failed or empty read
// straight in and no bare heading appears.
void section(std::string& b, std::string_view title, std::string_view text) {
  std::string body = trimmed(text);
  if (!body.empty()) quote(b, title, body);
}

}  // namespace

// Tells by the type of the runner's task, not by the label or branch. False for a null run and for
// one that has no runner or no task.
bool IsCaptureAgent(const Run* run) {
  return run && run->rn && run->rn->task &&
         dynamic_cast<const captureAgentTask*>(run->rn->task.get()) != nullptr;
}

// Names a path for prompts and commands: with base /a/shop, /a/shop/.tandrel/capture.json becomes
// .tandrel/capture.json and /a/shop itself becomes ".". A path outside base comes back unchanged,
// since a form climbing through ".." would mislead.
std::string relativeOrAbs(std::string_view base, std::string_view path) {
  auto rel = paths::Rel(base, path);
  if (!rel) return std::string(path);
  std::string r = *rel;
  std::ranges::replace(r, '\\', '/');
  if (r == ".") return r;
  if (!paths::IsLocal(r)) return std::string(path);
  return r;
}

// Returns what git says about changes since the given commit, or the last five commits when there
// is none. Every failure gives an empty string, which makes the heal prompt skip the section
// instead of failing the question.
std::string recentDiffSummary(const base::Context& ctx, std::string_view root,
                              std::string_view since) {
  // A commit that reads as an option would change what git does.
  if (since.starts_with("-")) return "";
  std::vector<std::string> args;
  if (!since.empty()) {
    // The closing "--" makes git read both names as revisions, even if a file in the repository is
    // called the same.
    args = {"diff", "--stat", std::string(since), "HEAD", "--"};
  } else {
    args = {"log", "-n", "5", "--stat", "--oneline"};
  }
  auto out = gitx::Run(ctx, root, args);
  if (!out) return "";
  // An empty diff calls this function again with an empty commit. That call takes the log branch
  // and can't recurse a second time, as its own since is empty.
  std::string s = trimmed(*out);
  // Nothing changed since the map's commit: a failed capture that landed a
  // run moved the map to HEAD, and the last commits say what may have broken it.
  if (s.empty() && !since.empty()) return recentDiffSummary(ctx, root, "");
  if (s.size() > kDiffBytes) {
    s.resize(kDiffBytes);
    s += "\n...";
  }
  return s;
}

// Builds the first prompt of a heal run. A null config selects the other wording throughout:
// without a script to repair, the agent is told to fix the code, tests or walk steps, and no
// automatic test is promised unless it creates a configuration.
std::string writeHealPrompt(std::string_view name, std::string_view root, std::string_view diff,
                            const recorder::DiscoveredConfig* config, std::string_view config_text,
                            const CaptureState& state, std::string_view playbook,
                            std::string_view playbook_path, const std::vector<std::string>& hosts) {
  std::string b = base::Sprintf("# Heal Tandrel capture for %s\n\n", name);
  if (config) {
    b += "The deterministic Tandrel capture failed. Diagnose why, update the capture script (and "
         "`CAPTURE.md` if "
         "behaviour changed), and verify that it passes.\n\n";
    b += "Tandrel's recording MCP tools (`record_start`, `record_journey`, `record_step`, "
         "`record_inspect`, "
         "`record_finish`) are attached: use them to inspect the live app's DOM for changed "
         "selectors or routes. "
         "Never read `.env*` files or call production hosts.\n";
  } else {
    b += "The Tandrel capture failed. Diagnose why from the failure report and run folder below, "
         "fix the failing "
         "code, tests or capture walk steps, and summarise your changes.\n\n";
    b += "Tandrel's MCP tools are attached to inspect captured runs, screens and map state. Never "
         "read `.env*` "
         "files or call production hosts.\n";
  }
  hostsLine(b, hosts);
  // The report and the texts below come from outside the prompt, so they go through section, which
  // quotes them as blocks apart from the instructions.
  section(b, "Failure report", state.Report(root));
  section(b, "Recent git changes", diff);
  if (config) section(b, "Current " + relativeOrAbs(root, config->Path), config_text);
  section(b,
          playbook_path.empty() ? std::string("Playbook")
                                : "Current " + relativeOrAbs(root, playbook_path),
          playbook);
  if (config) {
    b += "\nWhen you end your turn, Tandrel will automatically run `capture.json` against its "
         "built-in recorder "
         "to test your fix.\n";
  } else {
    b += "\nWhen you end your turn, the user can review your changes and re-run Capture in "
         "Tandrel. A "
         "`.tandrel/capture.json` you create will be tested automatically.\n";
  }
  return b;
}

// Builds the first prompt of an explore run. The file lists appear only when the report has
// entries, so an empty report, also the one left by a failed comparison, gives a prompt without
// them.
std::string writeExplorePrompt(std::string_view name, std::string_view capture_dir,
                               std::string_view root, const recorder::DiscoveredConfig* config,
                               std::string_view playbook, const recorder::AffectedReport& report,
                               std::string_view playbook_path,
                               const std::vector<std::string>& hosts) {
  std::string b = base::Sprintf("# Explore new and unreached screens for %s\n\n", name);
  b += "Use Tandrel's attached recording MCP tools (`record_start`, `record_journey`, "
       "`record_step`, "
       "`record_inspect`, `record_unreached`, `record_finish`) to explore newly added or "
       "uncaptured screens live, "
       "then fold those journeys into the project's capture script and `CAPTURE.md` so future "
       "captures stay "
       "deterministic.\n";
  hostsLine(b, hosts);
  b += "\nNever read `.env*` files, call production hosts, or write credentials to committed "
       "files.\n";
  if (!report.NewDarkFiles.empty()) {
    b += "\n## Newly changed files with no captured screens yet\n\n";
    for (const std::string& f : report.NewDarkFiles) b += "- " + codeName(f) + "\n";
  }
  if (!report.ChangedFiles.empty()) {
    b += "\n## Changed files since last capture\n\n";
    // Only this list is cut; the new files above are all named.
    const size_t n = std::min(report.ChangedFiles.size(), kChangedListed);
    for (size_t i = 0; i < n; ++i) b += "- " + codeName(report.ChangedFiles[i]) + "\n";
    if (report.ChangedFiles.size() > n)
      b += base::Sprintf("- ... and %d more\n", report.ChangedFiles.size() - n);
  }
  if (config) {
    b += "\n## Existing capture entrypoint\n\n";
    b += "Update `" + relativeOrAbs(root, config->Path) + "` and its script as needed.\n";
  } else {
    // Without a configuration the agent must be told where to create one. The folder is named
    // relative to the root, as in `.tandrel/capture.json`, so the same words hold in a worktree.
    const std::string dir = relativeOrAbs(root, capture_dir);
    b += "\n## Capture entrypoint\n\n";
    b += "No `capture.json` exists yet. Crystallise the explored journeys into `" + dir +
         "/capture.json` and `" + dir + "/CAPTURE.md`.\n";
  }
  section(b,
          playbook_path.empty() ? std::string("CAPTURE.md")
                                : "Current " + relativeOrAbs(root, playbook_path),
          playbook);
  b += "\nWhen you end your turn with `capture.json` in place, Tandrel will run it against its "
       "built-in recorder "
       "to verify the updated journeys.\n";
  return b;
}

// The questions.

base::Result<CaptureAgentQuestion> AgentRuns::buildCaptureAgentQuestion(
    std::string_view kind, std::string_view work_in, std::string_view helper,
    std::string_view branch, const agentcatalog::Agent& agent, std::string summary,
    std::string prompt, std::string capture_dir, bool verifies_config) const {
  // Called from the builders on the worker. It starts nothing: it gathers what the person is shown
  // and what ApproveCaptureAgent later needs to make the run.
  CaptureAgentQuestion q;
  q.Request = coreproc::AgentStartRequest(p_.Root, agent.ID, agent.Argv);
  auto checked = p_.app_->trust()->Check(q.Request);
  if (!checked)
    return base::Fail(base::Errorf("Couldn't read what you trusted: %w", checked.error()));
  q.Kind = std::string(kind);
  q.Agent = agent;
  q.Argv = agent.Argv;
  // Only the names of the agent's environment variables enter the question, not their values;
  // sorting gives them a steady order.
  for (const auto& [env, value] : agent.Env) q.EnvNames.push_back(env);
  std::ranges::sort(q.EnvNames);
  q.WorkIn = std::string(work_in);
  q.Where = p_.Root;
  // What was granted when the question was built. ApproveCaptureAgent hands it back to
  // recordAgentApproval together with the arguments and the request.
  q.Trusted = checked->granted;
  q.Summary = std::move(summary);
  q.VerifiesConfig = verifies_config;
  q.prompt = std::move(prompt);
  q.captureDir = std::move(capture_dir);
  // The folder is given relative to the root so that the command also works when run from inside a
  // worktree.
  q.command = agenticCheckCommand(helper, relativeOrAbs(p_.Root, q.captureDir));
  // Working in "folder" keeps Where at the project root and leaves Branch empty. Any other place
  // means a worktree under the project's data directory, on the given branch.
  if (q.WorkIn != "folder") {
    q.Where = paths::ProjectDir(p_.RootCommit) + "/worktrees";
    q.Branch = std::string(branch);
  }
  return q;
}

void AgentRuns::prepareCaptureAgent(
    std::string_view agent_id, std::string_view work_in,
    std::function<void(std::shared_ptr<CaptureAgentQuestion>, base::Status)> done,
    captureAgentBuilder build) {
  // Refusals call done at once, before this function returns; otherwise done runs later, posted
  // back after the worker has built the question. Callers must cope with both.
  p_.app_->assertUI();
  if (isGuest(p_)) return done(nullptr, base::Fail(base::Error(std::string(kLocalOnly))));
  auto agent = askableAgent(agent_id);
  if (!agent) return done(nullptr, base::Fail(agent.error()));
  // One capture agent at a time per project. ApproveCaptureAgent checks this again, because
  // another run may start while the question is open.
  if (captureAgentRun && Alive(captureAgentRun->RunView.State)) {
    return done(nullptr, base::Fail(base::Error(std::string(kCaptureAgentBusy))));
  }
  // Settings, helper path and hosts are copied here on the UI thread, as the worker must not read
  // them while they may change. The string_view arguments are copied too, since they needn't
  // outlive this call.
  std::string place = work_in.empty() ? p_.app_->agentSettings.WorkIn : std::string(work_in);
  std::string helper = p_.app_->helperPath();
  std::vector<std::string> hosts = p_.capturing().AllowedHosts();
  p_.startMapWorker([this, ctx = p_.ctx_, place = std::move(place), helper = std::move(helper),
                  hosts = std::move(hosts), agent = std::move(*agent), build = std::move(build),
                  done = std::move(done)]() mutable {
    // Discovery, file reads and git happen in build, off the UI thread; the result goes back
    // through post before done sees it.
    auto q = build(ctx, place, helper, hosts, agent);
    p_.post([q = std::move(q), done = std::move(done)] {
      if (!q) return done(nullptr, base::Fail(q.error()));
      done(std::make_shared<CaptureAgentQuestion>(*q), base::Ok());
    });
  });
}

void AgentRuns::PrepareHealCapture(
    std::string_view agent_id, std::string_view work_in,
    std::function<void(std::shared_ptr<CaptureAgentQuestion>, base::Status)> done) {
  p_.app_->assertUI();
  // Copies of the UI's state, taken before the worker starts, so the prompt describes the failure
  // as it stood when the question was asked.
  CaptureState state = p_.capturing().Capture;
  std::string since = p_.settings.MapCommit;
  std::string written_to = p_.settings.SetupOf.Form.WrittenTo;
  prepareCaptureAgent(
      agent_id, work_in, std::move(done),
      [this, state = std::move(state), since = std::move(since),
       written_to = std::move(written_to)](
          const base::Context& ctx, const std::string& place, const std::string& helper,
          const std::vector<std::string>& hosts,
          const agentcatalog::Agent& agent) -> base::Result<CaptureAgentQuestion> {
        // A failed discovery is treated like a missing configuration: the prompt takes its other
        // wording and the question is still asked.
        std::optional<recorder::DiscoveredConfig> config;
        if (auto found = recorder::Discover(p_.Root, p_.RootCommit); found && *found)
          config = std::move(**found);
        auto [playbook, playbook_path] = recorder::ReadPlaybook(p_.Root, p_.RootCommit);
        // Without a configuration the folder follows from where setup last wrote its files, so
        // that a configuration the agent creates there is found and tested.
        const std::string dir = config ? config->Dir : captureDirIn(p_.RootCommit, written_to, p_.Root);
        std::string config_text;
        if (config) {
          if (auto read = paths::ReadRegularFile(config->Path, kConfigBytes))
            config_text = std::move(*read);
        }
        const std::string diff = recentDiffSummary(ctx, p_.Root, since);
        std::string prompt = writeHealPrompt(p_.Name, p_.Root, diff, config ? &*config : nullptr,
                                             config_text, state, playbook, playbook_path, hosts);
        std::string summary =
            config ? "Inspect the failed capture, fix the capture script, and re-verify it."
                   : "Inspect the failed capture, diagnose what broke, and fix the failing code or "
                     "capture steps.";
        // The last argument decides how a turn that leaves no configuration ends: with one found
        // here the run waits for the person, without one it completes.
        return buildCaptureAgentQuestion("heal", place, helper, "tandrel/heal-capture", agent,
                                         std::move(summary), std::move(prompt), dir,
                                         config.has_value());
      });
}

void AgentRuns::PrepareExploreGaps(
    std::string_view agent_id, std::string_view work_in,
    std::function<void(std::shared_ptr<CaptureAgentQuestion>, base::Status)> done) {
  p_.app_->assertUI();
  // Asked on the UI thread and captured by value; it is used only if the worker discovers no
  // configuration.
  std::string setup_dir = p_.captureSetup().SetupCaptureDir(p_.Root);
  prepareCaptureAgent(
      agent_id, work_in, std::move(done),
      [this, setup_dir = std::move(setup_dir)](
          const base::Context& ctx, const std::string& place, const std::string& helper,
          const std::vector<std::string>& hosts,
          const agentcatalog::Agent& agent) -> base::Result<CaptureAgentQuestion> {
        std::optional<recorder::DiscoveredConfig> config;
        if (auto found = recorder::Discover(p_.Root, p_.RootCommit); found && *found)
          config = std::move(**found);
        auto [playbook, playbook_path] = recorder::ReadPlaybook(p_.Root, p_.RootCommit);
        const std::string dir = config ? config->Dir : setup_dir;
        recorder::AffectedReport report;
        // A failure here is not an error for the person: the report stays empty, and the summary
        // falls back to its general wording.
        if (auto got = recorder::ComputeAffected(ctx, p_.Root, *p_.st_, "", "")) report = std::move(*got);
        std::string prompt = writeExplorePrompt(p_.Name, dir, p_.Root, config ? &*config : nullptr,
                                                playbook, report, playbook_path, hosts);
        std::string summary =
            report.NewDarkFiles.empty()
                ? std::string(
                      "Explore newly added and unreached screens and add them to the capture "
                      "script.")
                : base::Sprintf("Explore %s and add them to the capture script.",
                                wording::Count(static_cast<int64_t>(report.NewDarkFiles.size()),
                                               "uncaptured source file"));
        // Always true, even with no configuration yet, since an explore run is expected to leave
        // one behind.
        return buildCaptureAgentQuestion("explore", place, helper, "tandrel/explore-screens", agent,
                                         std::move(summary), std::move(prompt), dir, true);
      });
}

// Turns a question into a queued and launched run. A null question gives success with a null run,
// so callers must test the pointer as well as the status.
base::Result<std::shared_ptr<Run>> AgentRuns::ApproveCaptureAgent(const CaptureAgentQuestion* q) {
  p_.app_->assertUI();
  if (!q) return std::shared_ptr<Run>{};
  if (p_.closed_) return base::Fail(base::Error("The project is closed."));
  if (captureAgentRun && Alive(captureAgentRun->RunView.State)) {
    return base::Fail(base::Error(std::string(kCaptureAgentBusy)));
  }
  // The agent list is read afresh: an agent removed since the question was built refuses the
  // approval, and recordAgentApproval is given the current entry to compare with what was shown.
  auto [agent, found] = p_.app_->readAgents().Find(q->Agent.ID);
  if (!found) return base::Fail(base::Error(std::string(kCaptureAgentChanged)));
  TRY_STATUS(recordAgentApproval(q->Argv, q->Trusted, kCaptureAgentChanged, agent, q->Request));
  const bool explore = q->Kind == "explore";
  // Hosts are read again too. The recording server and the tests use the list as it is now, while
  // the prompt keeps the one from when the question was built.
  std::vector<std::string> hosts = p_.capturing().AllowedHosts();
  auto servers = recordHelperServers(p_.app_->helperPath(), p_.Root, agent.ID, hosts, "");
  auto run = queuedRun(agent, q->WorkIn, 1);
  run->Label = explore ? "Explore new screens" : "Heal capture";
  // The agent is moved away here, so its earlier uses, the server arguments and the queued run,
  // must stay above.
  auto rn =
      newRunner(run, std::move(servers),
                explore ? "tandrel/explore-screens" : "tandrel/heal-capture", std::move(agent));
  auto task = std::make_unique<captureAgentTask>();
  // A plain back pointer: the runner owns the task, so the task must not be used after its runner
  // is gone.
  task->rn = rn.get();
  task->root = p_.Root;
  task->kind = q->Kind;
  task->prompt = q->prompt;
  task->captureDir = q->captureDir;
  task->command = q->command;
  task->allowedHosts = std::move(hosts);
  task->verifyConfig = q->VerifiesConfig;
  rn->task = std::move(task);
  // Set before the launch, so the busy checks already count this run while it starts.
  captureAgentRun = run;
  launchRun(run);
  return run;
}

// The task.

std::string captureAgentTask::resolvedCaptureDir(const std::string& folder) const {
  // Maps the capture folder into the run's folder: root /r/shop, captureDir /r/shop/.tandrel and
  // folder /w/1 give /w/1/.tandrel. A capture folder outside the root has no counterpart there and
  // is used as it is.
  auto rel = paths::Rel(root, captureDir);
  if (!rel || !paths::IsLocal(*rel)) return captureDir;
  return paths::Join(folder, *rel);
}

base::Status captureAgentTask::begin(const base::Context&) { return base::Ok(); }

// Each round is an agent turn followed by a test of the capture it left. The loop ends when the
// test passes, the agent fails or stops early, the run is stopped, or the wait for the person ends
// without an answer.
runEnd captureAgentTask::work(const base::Context& ctx, acp::Client& client, acp::Session& session,
                              const std::string& folder, const std::string&,
                              const acp::AgentInfo&) {
  const std::string capture_dir = resolvedCaptureDir(folder);
  rn->beginPass(1, kind == "explore" ? "Explore new screens" : "Heal capture");
  std::vector<acp::Content> next{textContent(prompt)};
  int fixes = 0;
  bool retest = false;  // the person asked for the test again, without a turn
  for (;;) {
    if (!retest) {
      auto [stop, err] = rn->turn(session, next);
      if (!err) return rn->failedAgent(ctx, err.error());
      if (std::string words = stopWhy(stop, rn->agent.Name); !words.empty()) {
        // A cancelled context means the run was stopped, which is not a failure of the agent; only
        // otherwise do the words become the reason of a failed run.
        if (!ctx.Err()) return rn->stopEnd();
        return runEnd{"failed", words, false};
      }
      // Looked up after every turn, because the agent may have created or removed the
      // configuration in it.
      if (!hasCaptureConfig(capture_dir)) {
        if (kind != "explore" && !verifyConfig) return runEnd{"completed", "", false};
        auto [reply, ok] = rn->waitForPerson(ctx, client, "Waiting for your reply");
        if (!ok) return rn->gone(ctx, client);
        if (reply) {
          next = std::move(*reply);
          // A person's reply starts a new count, so the agent again gets two automatic fix prompts
          // before the next question.
          fixes = 0;
          continue;
        }
        // A test-again request goes on to the test.
      }
    }
    // Cleared before the test, or every later round would skip the agent's turn.
    retest = false;
    SetupCheck check = rn->verifyCapture(ctx, capture_dir, folder, allowedHosts);
    // Checked before the result, so a test cut short by stopping the run is not taken for a failed
    // capture.
    if (!ctx.Err()) return rn->stopEnd();
    if (check.Passed) return runEnd{"completed", "", false};
    // With fixes at 0 and 1 the failure goes back to the agent; at 2, 2 + 1 > 2 holds and the
    // person is asked.
    if (fixes + 1 > kFixPromptsBeforeAsking) {
      auto [reply, ok] = rn->waitForPerson(ctx, client, kCaptureStillFailed);
      if (!ok) return rn->gone(ctx, client);
      // This also covers a test asked for again: if it fails, the agent gets a fix prompt first
      // instead of the person being asked at once.
      fixes = 0;
      if (reply)
        next = std::move(*reply);
      else
        retest = true;
      continue;
    }
    ++fixes;
    next = {textContent(checkPrompt(check, command))};
  }
}

runEnd captureAgentTask::settle(const base::Context&, runEnd end) {
  if (end.state == "completed") {
    // The task runs off the UI thread, so the refresh is posted there. The project may have closed
    // by the time it runs, hence the check inside. Failed and stopped runs skip the refresh, and
    // the end is passed on unchanged in every case.
    rn->toUI([](Project& p, Run&) {
      if (!p.Closed()) p.capturing().RefreshCaptureConfig();
    });
  }
  return end;
}

}  // namespace tandrel::app
