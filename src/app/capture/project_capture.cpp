// The project's own capture script: its question, its run under the built-in
// recorder with the runs landing live, the approved hosts of project
// captures, and the agent's recording MCP server.
#include "app/capture/project_capture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "app/capture/capture_log.h"
#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/capture/setup.h"
#include "app/root/app.h"
#include "app/root/pending.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/log.h"
#include "gitx/repo.h"
#include "model/now.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "recorder/affected.h"
#include "recorder/script.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "wording/wording.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kProjectNotice =
    "Tandrel enforces the browser proxy allowlist and strips credential environment variables; the script itself "
    "runs with your user permissions.";
// Bounds the list of failed runs kept for display. The summary's own count isn't cut: with 60
// failures it still says 60 while 50 are listed.
constexpr size_t kFailedRunsShown = 50;
constexpr size_t kReasonLineRunes = 400;

// The labels of one kind of capture configuration.
struct kindRow {
  std::string_view kind, target, on, badge, proof;
};
// rowOf falls back to index 3, so web has to stay the fourth row. A row put in front of it would
// give configurations without a kind the wrong labels.
constexpr kindRow kKinds[] = {
    {"trace", "trace", "Project capture script", "Trace · ingest",
     "Captured by the project's trace harness and ingested into Tandrel."},
    {"mobile", "mobile", "Project capture script", "Mobile · trace",
     "Captured by the project's mobile capture script and ingested into Tandrel."},
    {"native", "native", "Project capture script", "Native · trace",
     "Captured by the project's native capture script and ingested into Tandrel."},
    {"web", "web", "Built-in recorder", "Fixture · browser", "Captured through Tandrel's built-in browser recorder."},
};

// Trims and lowers a copy before comparing, so " Mobile " finds the mobile row. An empty or
// unknown kind gets the web row. The reference points into the constant table and stays valid.
const kindRow& rowOf(std::string_view kind) {
  std::string k(text::TrimSpace(kind));
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const kindRow& r : kKinds) {
    if (r.kind == k) return r;
  }
  return kKinds[3];
}

std::string wholeName(const recorder::ProjectConfig& c) { return c.Name.empty() ? "Whole app" : c.Name; }

// Fills what the whole and the changed-only walk have in common. The caller still has to set the
// ID, the names and the Whole and Default flags.
CaptureWalk projectWalk(const kindRow& row) {
  CaptureWalk w;
  w.Target = std::string(row.target);
  w.On = std::string(row.on);
  w.Badge = std::string(row.badge);
  w.Draws = {std::string(row.target)};
  w.Data = "fixture";
  w.Proof = "rendered-fixture";
  w.Ready = true;
  return w;
}

std::string joined(const std::vector<std::string>& words, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) out += (i ? std::string(sep) : "") + words[i];
  return out;
}

// The capture's own cancel (the person's, or the project closing); the
// runner's time-out is a failure.
bool isCancelled(const base::Error& e) { return base::Is(e, base::ErrCanceled); }

// At most 400 characters of a cleaned line, the last one "…" when cut.
std::string reasonLine(std::string_view s) {
  std::string line = plainLine(s);
  if (text::RuneCount(line) <= kReasonLineRunes) return line;
  size_t at = 0;
  // Steps over 399 characters, leaving room for "…" as the 400th. A line of 401 characters thus
  // loses its last two, and one of exactly 400 has already been returned uncut. The cut falls
  // between characters because it advances by decoded size, and the minimum of 1 keeps the loop
  // moving.
  for (size_t i = 0; i + 1 < kReasonLineRunes && at < line.size(); ++i) {
    at += std::max<size_t>(text::DecodeRune(std::string_view(line).substr(at)).size, 1);
  }
  return line.substr(0, at) + "…";
}

// What the script task hands to the UI thread at its end.
struct projectEnd {
  std::string outcome;
  base::Status err;
  recorder::ScriptSummary summary;
  std::vector<FailedRun> failed;
  std::optional<CaptureLog> log;
};

// The capture task, on its worker. It reaches its topic directly: the
// topic joins this worker as it goes, when the project no longer holds it.
projectEnd scriptTask(Project& p, Capturing& c, const base::Context& ctx, const std::string& commit, bool diff_only,
                      recorder::ScriptOptions so) {
  // 1.
  std::unique_ptr<capturePass> pass;
  // A pass that can't be opened is logged and the capture goes on without one; pass then stays
  // null, which step 6 checks.
  if (auto opened = c.newPass(ctx, commit, !diff_only)) {
    pass = std::move(*opened);
  } else {
    base::Log("app", "project capture pass mark: %v", opened.error());
  }
  // 2.
  if (diff_only) {
    // The paths are worked out here, when the script is about to run, and not carried over from
    // the question, where the same computation decided whether to offer this walk.
    if (auto report = recorder::ComputeAffected(ctx, p.Root, p.store(), "", commit)) {
      so.AffectedJourneys = report->AffectedJourneys;
      so.ChangedFiles = report->ChangedFiles;
    }
  }
  // 3.
  recorder::ScriptOutcome ran = recorder::RunScript(ctx, so);
  // 4.
  projectEnd end;
  end.summary = ran.Result.Summary();
  // The runner's own error wins. When the script ended well the summary decides, so a script that
  // exits 0 but recorded failed runs still ends as failed.
  end.err = ran.Err ? recorder::FailureErr(end.summary) : ran.Err;
  // A script that exits 0 having recorded nothing captured nothing; a diff
  // capture that no change reached has nothing to record.
  const bool wanted = !diff_only || !so.AffectedJourneys.empty();
  if (end.err && wanted && (end.summary.Runs < 1 || end.summary.Steps < 1)) {
    end.err = base::Fail(base::Error(std::string(kNothingRecorded)));
  }
  // 5.
  for (const recorder::FinishResult& r : ran.Result.Runs) {
    // Both loops fill one list under one limit. If 45 recorded runs failed and 10 ingested ones
    // did too, the list takes the 45 and the first 5 of the others.
    if (end.failed.size() >= kFailedRunsShown) break;
    if (r.Status == "passed") continue;
    end.failed.push_back(FailedRun{r.RunID, reasonLine(r.FirstFailure.empty() ? r.Status : r.FirstFailure)});
  }
  for (const ingest::Result& r : ran.Result.IngestedRuns) {
    if (end.failed.size() >= kFailedRunsShown) break;
    if (r.Status == "passed") continue;
    end.failed.push_back(FailedRun{r.RunID, failedRunReason(r)});
  }
  // 6.
  if (pass && end.summary.Runs >= 1 && end.err) pass->end(p.context());
  // 7.
  end.outcome = end.err ? "passed" : isCancelled(end.err.error()) ? "cancelled" : "failed";
  // A cancelled capture keeps its output as well as a failed one. Without output there is no log,
  // and end.log stays empty.
  if (end.outcome != "passed" && !ran.Result.LogTail.empty()) {
    CaptureLog log;
    for (const std::string& line : ran.Result.LogTail) log.Lines.push_back(plainLine(line));
    // The tail is the script's output, not capture.json's: it is kept in a
    // file of its own, which the log names and shows.
    const std::string kept = paths::Join(paths::ProjectDir(p.RootCommit), "capture-script.log");
    std::string text;
    for (const std::string& line : log.Lines) text += line + "\n";
    // The path is set once the file is written. If writing fails, the lines are still shown from
    // memory and the log names no file.
    if (auto st = paths::WriteFileAtomic(kept, text, 0600); st) {
      log.Path = kept;
    } else {
      base::Log("app", "keep the capture script's output: %v", st.error());
    }
    end.log = std::move(log);
  }
  return end;
}

// The end of a project capture, on the UI thread.
void endScript(Project& p, captureRun& run, const std::string& commit, const projectEnd& end) {
  // 1.
  if (p.capturing().capture.get() == &run) p.capturing().capture.reset();
  // 2.
  CaptureState& s = p.capturing().Capture;
  s.Running = false;
  s.Stopping = false;
  s.Ended = p.app().clock().Now();
  s.Outcome = end.outcome;
  s.FailLog = end.log;
  s.Runs = end.summary.Runs;
  s.Steps = end.summary.Steps;
  s.Failed = end.summary.FailedRuns;
  s.FailedRuns = end.failed;
  // 3.
  if (!end.err && !isCancelled(end.err.error())) {
    s.Err = end.err.error().Message();
    base::Log("app", "project capture at %s: %v", shortCommit(commit), end.err.error());
  }
  // 4.
  if (end.summary.Runs >= 1) {
    // One landed run is enough, whatever the outcome: a capture that ended as failed or cancelled
    // can have put runs in the store, and the map should point at their commit.
    p.settings.MapCommit = commit;
    p.saveSettings();
  }
  // A capture that passes with the configuration as it is now answers a
  // failed set-up test: the set-up page gives way to the map.
  if (end.outcome == "passed" && end.summary.Runs >= 1 && p.settings.SetupOf.Step == "check" &&
      !setupRunActive(p)) {
    SetupCheck passed;
    passed.Passed = true;
    passed.Journeys = end.summary.Runs;
    passed.Walked = end.summary.Runs;
    passed.States = end.summary.Steps;
    passed.At = model::Now();
    p.settings.SetupOf.Check = passed;
    p.settings.SetupOf.Step = "ready";
    p.captureSetup().setup.open = false;
    p.saveSettings();
  }
  // Called after the set-up step has been settled above, and also for failures, with false.
  p.captureSetup().captureEnded(end.outcome == "passed" && end.summary.Runs >= 1);
  // 5.
  p.reload();
}

}  // namespace

// Trust is checked against this request, and the question copies its Argv and Cwd from it, so what
// the person reads and what is granted can't drift apart. Changing a field here changes what
// earlier grants are compared with.
coreproc::Request projectCaptureRequest(std::string_view root, const recorder::ProjectConfig& config) {
  coreproc::Request r;
  r.Gate = "run-project";
  r.Core = coreproc::CoreSubject{"tandrel-recorder", "0.1.0", "", "", "builtin"};
  r.Project = std::string(root);
  r.Argv = config.Command;
  r.Cwd = projectWorkDir(root, config);
  return r;
}

std::string projectWorkDir(std::string_view root, const recorder::ProjectConfig& config) {
  if (config.WorkDir.empty()) return std::string(root);
  // The configuration writes "/" between names, which is this platform's separator too.
  return paths::Join(root, config.WorkDir);
}

std::string hostSummary(const std::vector<std::string>& approved, const std::vector<std::string>& unapproved) {
  // Hides the file's own joined, which takes a separator. The leading spaces in the result let it
  // follow "loopback only" directly.
  auto joined = [](const std::vector<std::string>& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i];
    return out;
  };
  std::string out;
  if (!approved.empty()) out += " + " + joined(approved);
  if (!unapproved.empty()) out += " (requests approval: " + joined(unapproved) + ")";
  return out;
}

// Each host becomes its own "--allow-host" pair, so two hosts add four arguments. The data and
// cache folders are passed on so that the helper works on the same folders as this process; an
// unset or empty variable is left out instead of being sent as "".
std::vector<acp::MCPServer> recordHelperServers(std::string_view helper, std::string_view root,
                                                std::string_view agent, const std::vector<std::string>& hosts,
                                                std::string_view cef_host) {
  if (helper.empty()) return {};
  acp::MCPServer s;
  s.name = "tandrel";
  s.command = std::string(helper);
  s.args = {"mcp", "--project", std::string(root), "--agent", std::string(agent), "--record"};
  for (const std::string& h : hosts) {
    s.args.push_back("--allow-host");
    s.args.push_back(h);
  }
  if (!cef_host.empty()) {
    s.args.push_back("--cef-host");
    s.args.push_back(std::string(cef_host));
  }
  for (const char* name : {"TANDREL_DATA_DIR", "TANDREL_CACHE_DIR"}) {
    const char* value = std::getenv(name);
    if (value && *value) s.env.push_back(acp::EnvVar{name, value});
  }
  return {s};
}

std::shared_ptr<const recorder::DiscoveredConfig> Capturing::ProjectCapture() const {
  // Atomic because the pointer can be replaced while another thread reads it. The caller gets
  // shared ownership, so its configuration outlives a later refresh.
  return std::atomic_load(&projectCapture_);
}

void Capturing::RefreshCaptureConfig() {
  p_.app_->assertUI();
  // Root and key are copied, so the worker reads neither from the project while it looks for the
  // configuration on disk.
  p_.startMapWorker([this, root = p_.Root, key = p_.RootCommit] {
    std::shared_ptr<const recorder::DiscoveredConfig> config;
    if (auto found = recorder::Discover(root, key); found && *found) {
      config = std::make_shared<const recorder::DiscoveredConfig>(std::move(**found));
    }
    p_.post([this, config] {
      // Stored even when null: a configuration that was removed or doesn't read must clear the
      // former one. The set-up place is refreshed after the store, so that it sees the new value.
      std::atomic_store(&projectCapture_, config);
      p_.captureSetup().refreshSetupPlace();
    });
  });
}

base::Result<CaptureQuestion> Capturing::prepareProjectCapture(
    const base::Context& ctx, std::shared_ptr<const recorder::DiscoveredConfig> config, std::string_view commit,
    const std::vector<std::string>& approved) {
  const recorder::ProjectConfig& cfg = config->Config;
  // 1.
  auto resolved = gitx::RevParse(ctx, p_.Root, std::string(commit) + "^{commit}");
  if (!resolved) {
    if (auto missing = gitMissing(resolved.error())) return base::Fail(missing->Err());
    return base::Fail(Problem{noCommitWords(commit), "", ""}.Err());
  }
  // 2.
  CaptureQuestion q;
  coreproc::Request request = projectCaptureRequest(p_.Root, cfg);
  auto checked = p_.app_->trust()->Check(request);
  if (!checked) return base::Fail(base::Errorf("read trust store: %w", checked.error()));
  // Needed stays empty when the grant already exists, which is how the question knows that no new
  // trust is asked for.
  if (!checked->granted) q.Needed = {request};
  // 3.
  q.UnapprovedHosts = cfg.UnapprovedHosts(approved);
  q.Declared = {"source: " + config->Path, "runs:   " + joined(cfg.Command, " "),
                "proxy:  loopback only" + hostSummary(approved, q.UnapprovedHosts)};
  // 4.
  const kindRow& row = rowOf(cfg.Kind);
  app::CaptureWalk whole = projectWalk(row);
  whole.ID = whole.Journey = "project-whole";
  whole.Name = wholeName(cfg);
  whole.Intent = "Run the project's capture script";
  whole.Covers = "Whole app";
  whole.ProofWords = std::string(row.proof);
  whole.Whole = true;
  whole.Default = true;
  // 5.
  std::optional<app::CaptureWalk> diff;
  if (cfg.DiffScoped) {
    // The walk is an extra: if the comparison fails, finds no earlier capture or sees no changed
    // file, the question offers the whole walk alone and reports no error.
    auto report = recorder::ComputeAffected(ctx, p_.Root, *p_.st_, "", *resolved);
    if (report && !report->FromCommit.empty() && !report->ChangedFiles.empty()) {
      app::CaptureWalk w = projectWalk(row);
      w.ID = w.Journey = "project-diff";
      w.Name = "Changed since last capture";
      w.Intent = "Re-capture only journeys affected by git changes since " + shortCommit(report->FromCommit);
      const auto journeys = static_cast<int64_t>(report->AffectedJourneys.size());
      // Changed files may touch no known journey. One changed file and no journey gives "1 file
      // changed"; two journeys give their count, whatever the number of files.
      w.Covers = journeys > 0 ? wording::Count(journeys, "affected journey")
                              : base::Sprintf("%s changed", wording::Count(
                                                                static_cast<int64_t>(report->ChangedFiles.size()),
                                                                "file"));
      w.ProofWords = "Diff-scoped capture of changed journeys.";
      w.Default = true;
      whole.Default = false;
      diff = std::move(w);
    }
  }
  // 6.
  q.Core = std::string(row.on);
  q.Commit = *resolved;
  q.Subject = commitSubject(ctx, p_.Root, q.Commit);
  q.Argv = request.Argv;
  q.Cwd = request.Cwd;
  q.RunDir = paths::Join(paths::CacheDir(), "runs");
  q.Notice = std::string(kProjectNotice);
  // The changed-only walk goes first because the front one is preselected below; this agrees with
  // the Default flags set in step 5.
  if (diff) q.Walks.push_back(std::move(*diff));
  q.Walks.push_back(std::move(whole));
  q.Walk = q.Walks.front().ID;
  q.Target = std::string(row.target);
  // Moved last, since cfg refers into the object config points to.
  q.ProjectCapture = std::move(config);
  return q;
}

void Capturing::startProjectCapture(std::shared_ptr<const recorder::DiscoveredConfig> config, std::string commit,
                                    bool diff_only) {
  p_.app_->assertUI();
  const recorder::ProjectConfig& cfg = config->Config;
  // 1.
  auto [ctx, cancel] = base::WithCancel(p_.ctx_);
  auto run = std::make_shared<captureRun>(p_.app_->clock(), cancel, StopTimes{});
  // Set before the worker starts, because lines and the end of the capture are matched against
  // this pointer.
  capture = run;
  // 2.
  CaptureState fresh;
  fresh.Running = true;
  fresh.Core = "tandrel-recorder";
  fresh.Commit = commit;
  fresh.Walk = diff_only ? "Changed since last capture" : wholeName(cfg);
  fresh.Started = p_.app_->clock().Now();
  Capture = std::move(fresh);
  stampCapture(Capture, nullptr);
  Capture.hear("start", "Starting built-in recorder", Capture.Started);
  // 3.
  recorder::ScriptOptions so;
  so.RepoRoot = p_.Root;
  so.WorkDir = projectWorkDir(p_.Root, cfg);
  so.Command = cfg.Command;
  so.Store = p_.st_;
  so.CacheDir = paths::CacheDir();
  so.Commit = commit;
  // A copy made at the start: hosts approved while the script runs don't reach this run.
  so.AllowedHosts = p_.settings.AllowedHosts;
  so.DiffScoped = diff_only;
  so.Env = p_.app_->loginEnv ? p_.app_->loginEnv() : std::vector<std::string>{};
  // Zero or a negative number means the default of 900 seconds.
  so.Timeout = cfg.TimeoutSeconds > 0 ? std::chrono::nanoseconds(std::chrono::seconds(cfg.TimeoutSeconds))
                                      : std::chrono::nanoseconds(900s);
  std::weak_ptr<captureRun> weak_run = run;
  // The runner calls it on its own threads, all ended before the task's
  // worker (which this project joins) returns, so this project outlives it.
  so.OnLine = [this, weak_run](const std::string& line) {
    // The line is cleaned on the runner's thread and shown on the UI thread. By then another
    // capture may have started, so a line whose run is gone or no longer the current one is
    // dropped.
    p_.postCapture([weak_run, text = plainLine(line)](Project& p) {
      auto r = weak_run.lock();
      if (!r || p.capturing().capture != r) return;
      p.capturing().Capture.hear("capture", text, p.app().clock().Now());
    });
  };
  // 4.
  captureDrivers_.emplace_back([this, run, ctx, commit, diff_only, so = std::move(so)] {
    projectEnd end = scriptTask(p_, *this, ctx, commit, diff_only, so);
    // The end is posted before done is raised, so whoever waits for done can rely on the end
    // having been posted already. Cancelling in between releases the finished run's context.
    p_.postCapture([run, end = std::move(end), commit](Project& p) { endScript(p, *run, commit, end); });
    run->cancelFn();
    run->done.Raise();
  });
}

std::vector<std::string> Capturing::AllowedHosts() const { return p_.settings.AllowedHosts; }

void Capturing::ApproveHosts(const std::vector<std::string>& hosts) {
  bool added = false;
  for (const std::string& h : hosts) {
    auto host = recorder::NormalizeHost(h);
    if (!host) continue;
    auto& list = p_.settings.AllowedHosts;
    if (std::find(list.begin(), list.end(), *host) != list.end()) continue;
    list.push_back(*host);
    added = true;
  }
  // Nothing new means no sort and no write of the settings.
  if (!added) return;
  std::sort(p_.settings.AllowedHosts.begin(), p_.settings.AllowedHosts.end());
  p_.saveSettings();
}

void Capturing::detected(const std::shared_ptr<const recorder::DiscoveredConfig>& config) {
  std::atomic_store(&projectCapture_, config);
}

}  // namespace tandrel::app
