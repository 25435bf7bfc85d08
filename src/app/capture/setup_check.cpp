// Testing what a set-up agent wrote: capture.json read and checked, its hosts
// held against the approved ones, its script run once with the built-in
// recorder, and the outcome as a set-up check; from the page, or from a run.
#include <chrono>
#include <filesystem>
#include <variant>

#include "app/capture/capture_log.h"
#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/capture/project_capture.h"
#include "app/capture/setup.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "base/format.h"
#include "gitx/command.h"
#include "model/now.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "recorder/config.h"
#include "recorder/script.h"
#include "text/unicode.h"
#include "wording/wording.h"

namespace tandrel::app {

namespace {

// Applies only when capture.json sets no positive TimeoutSeconds.
constexpr auto kScriptLimit = std::chrono::seconds(900);
constexpr size_t kErrorLineBytes = 600;
constexpr size_t kOutputLineBytes = 400;
// A failed test lists the error first and then at most this many lines of output, so it never
// holds more than nine entries.
constexpr size_t kOutputLinesShown = 8;

}  // namespace

SetupCheck failedCheck(std::vector<std::string> lines) {
  SetupCheck c;
  c.Failures = std::move(lines);
  c.At = model::Now();
  return c;
}

std::string shownLine(std::string_view line) {
  // Trimming comes before the cut, so leading white space does not use up the 400 bytes. The
  // result can be empty, and callers that list failures have to skip it.
  return lineOf(text::TrimSpace(plainLine(line)), kOutputLineBytes);
}

namespace {

// Steps 1 to 3 of the test: the configuration as it reads now, or why it is
// refused (an error when it cannot be read, else a failed check).
base::Result<std::variant<recorder::ProjectConfig, SetupCheck>> readSetupConfig(
    std::string_view capture_dir, const std::vector<std::string>& hosts) {
  // 1.
  const std::string path = (std::filesystem::path(capture_dir) / "capture.json").string();
  auto data = paths::ReadRegularFile(path, recorder::kMaxConfigBytes);
  if (!data) {
    // A path error names the path itself: the words name it once.
    base::Error cause = data.error();
    if (cause.Causes().size() == 1 && cause.Message().find(path) != std::string::npos) cause = cause.Causes().front();
    // An unreadable file is an error and not a failed check. endSetupCheck turns it into one
    // through PlainError, and failedOnReading then looks for "Read ", the path and a colon, so
    // this wording and that test belong together.
    return base::Fail(base::Errorf("read %s: %w", path, cause));
  }
  // 2.
  auto config = recorder::ParseConfig(*data);
  if (!config) {
    // failedOnReading recognises this refusal and the one for hosts by their opening words; a
    // change to either text has to be made there too.
    return failedCheck({base::Sprintf("capture.json is invalid: %s", plainSentence(config.error().Message()))});
  }
  // 3.
  if (auto unapproved = config->UnapprovedHosts(hosts); !unapproved.empty()) {
    std::string list;
    for (const std::string& h : unapproved) list += (list.empty() ? "" : ", ") + h;
    return failedCheck({base::Sprintf("capture.json requests %s (%s). Approve in Capture settings or remove.",
                                      wording::Count(static_cast<int64_t>(unapproved.size()),
                                                     "unapproved external host"),
                                      list)});
  }
  return std::move(*config);
}

}  // namespace

base::Result<SetupCheck> CaptureSetup::checkAgenticSetup(const base::Context& ctx, std::string_view capture_dir,
                                                         std::string_view folder,
                                                         std::function<void(const std::string&)> on_line,
                                                         const std::vector<std::string>& hosts) const {
  // 1 to 3.
  auto read = TRY(readSetupConfig(capture_dir, hosts));
  // A refusal is a successful result that holds a failed check. It ends the test here, before
  // anything the agent wrote is run.
  if (auto* refused = std::get_if<SetupCheck>(&read)) return *refused;
  // Points into read, which therefore has to stay alive and unchanged until the script has run.
  const recorder::ProjectConfig* config = &std::get<recorder::ProjectConfig>(read);
  // 4.
  recorder::ScriptOptions so;
  so.RepoRoot = std::string(folder);
  so.WorkDir = projectWorkDir(folder, *config);
  so.Command = config->Command;
  so.Store = p_.st_;
  so.CacheDir = paths::CacheDir();
  // The commit is optional: in a repository without one rev-parse fails, Commit stays unset and
  // the test still runs. The trim takes off git's final newline.
  if (auto head = gitx::Run(ctx, folder, {"rev-parse", "HEAD"})) so.Commit = std::string(text::TrimSpace(*head));
  so.AllowedHosts = hosts;
  so.Env = p_.app_->loginEnv ? p_.app_->loginEnv() : std::vector<std::string>{};
  // A configured 60 gives one minute; zero or a negative number gives the 900 seconds of
  // kScriptLimit.
  so.Timeout = config->TimeoutSeconds > 0 ? std::chrono::nanoseconds(std::chrono::seconds(config->TimeoutSeconds))
                                          : std::chrono::nanoseconds(kScriptLimit);
  so.OnLine = std::move(on_line);
  recorder::ScriptOutcome ran = recorder::RunScript(ctx, so);
  // 5.
  recorder::ScriptSummary sum = ran.Result.Summary();
  // A script that ended well can still have recorded failures, so the summary is asked for an
  // error then. Otherwise the script's own error stands.
  base::Status err = ran.Err ? recorder::FailureErr(sum) : ran.Err;
  // 6.
  if (!err) {
    std::vector<std::string> lines{lineOf(err.error().Message(), kErrorLineBytes)};
    const auto& tail = ran.Result.LogTail;
    // With 20 lines from is 12 and the last eight are shown; with 5 it is 0. The test comes first
    // because the unsigned subtraction would wrap for a short tail.
    const size_t from = tail.size() > kOutputLinesShown ? tail.size() - kOutputLinesShown : 0;
    for (size_t i = from; i < tail.size(); ++i) {
      std::string line = shownLine(tail[i]);
      if (!line.empty()) lines.push_back(std::move(line));
    }
    return failedCheck(std::move(lines));
  }
  // 7.
  if (sum.Runs < 1 || sum.Steps < 1) return failedCheck({std::string(kNothingRecorded)});
  SetupCheck passed;
  passed.Passed = true;
  // A test gets this far only without an error and with at least one run and one step. Both counts
  // are therefore the same, and JourneyWords gives "3 of 3" for three runs.
  passed.Journeys = sum.Runs;
  passed.Walked = sum.Runs;
  passed.States = sum.Steps;
  passed.At = model::Now();
  return passed;
}

std::pair<bool, std::vector<RunCheck>> CaptureSetup::SetupChecking() const {
  std::vector<RunCheck> rows;
  rows.reserve(setup.checks.size());
  // The lines stay after a test ends and are cleared when the next one starts, so the flag
  // returned with them tells whether they are still live.
  for (const std::string& line : setup.checks) rows.push_back(RunCheck{"running", "capture", line});
  return {setup.checking, std::move(rows)};
}

void CaptureSetup::StopSetupCheck() {
  // stop is set only while a test from the page is on, so a late press does nothing. The test ends
  // through endSetupCheck as usual, marked as cancelled.
  if (setup.stop) setup.stop();
}

void CaptureSetup::CheckSetupAgain() {
  p_.app_->assertUI();
  // 1.
  if (setupRunActive(p_)) {
    // An active run tests its own work, so the request is handed to it and no second test is
    // started beside it. Without a handler nothing happens.
    if (testRunAgain) testRunAgain();
    return;
  }
  // 2.
  if (setup.checking || p_.closed_) return;
  // 3.
  const std::string folder = p_.settings.SetupOf.Folder.empty() ? p_.Root : p_.settings.SetupOf.Folder;
  const std::string capture_dir = SetupCaptureDir(folder);
  // 4.
  auto [ctx, cancel] = base::WithCancel(p_.ctx_);
  setup.checking = true;
  setup.checks.clear();
  setup.stop = cancel;
  // Hosts, folder and capture folder are fixed here, before the worker starts, so edits made
  // during the test do not change what it is held against.
  const std::vector<std::string> hosts = p_.capturing().AllowedHosts();
  // 5.
  p_.startMapWorker([this, self = p_.weak_from_this(), ctx, cancel, folder, capture_dir, hosts] {
    auto on_line = [this, self](const std::string& line) {
      p_.post([this, text = shownLine(line)] {
        // A posted line can arrive when the test is already over; it must not be added to a
        // finished list.
        if (!setup.checking) return;
        setup.checks.push_back(text);
        // The page keeps only the most recent lines of a talkative script.
        if (setup.checks.size() > kSetupLiveLines) {
          // The 1001st line pushes out the oldest one, so the list stays at kSetupLiveLines.
          setup.checks.erase(setup.checks.begin(),
                             setup.checks.begin() + static_cast<std::ptrdiff_t>(setup.checks.size() - kSetupLiveLines));
        }
      });
    };
    auto got = checkAgenticSetup(ctx, capture_dir, folder, on_line, hosts);
    // Has to be read before the cancel below, which would make each finished test look cancelled.
    const bool cancelled = !ctx.Err();
    p_.post([this, got = std::move(got), cancelled, folder] { endSetupCheck(got, cancelled, folder); });
    cancel();
  });
}

void CaptureSetup::endSetupCheck(const base::Result<SetupCheck>& got, bool cancelled,
                                 const std::string& folder) {
  // 6.
  setup.checking = false;
  setup.stop = nullptr;
  // A stopped test says nothing about the script, so the record keeps its earlier step and check.
  if (cancelled) return;
  // An unreadable configuration is stored as a failed check too, so the page has one kind of
  // failure to show.
  SetupCheck check = got ? *got : failedCheck({PlainError(got.error())});
  editSetup([&](app::Setup& s) {
    s.Check = check;
    s.Step = check.Passed ? "ready" : "check";
    // Only a pass fixes the folder, since that is where setupPlaceOf later looks for the files.
    if (check.Passed) s.Folder = folder;
  });
  if (!check.Passed) return;
  setup.open = false;
  p_.capturing().RefreshCaptureConfig();
  p_.reload();
}

namespace {

// Whether the test failed on reading the configuration (steps 1 to 3), not
// on running its script: its one line is what those steps say.
bool failedOnReading(const SetupCheck& c, std::string_view capture_dir) {
  // The count alone is not enough: a script that fails without output also leaves a single line,
  // so the wording is compared as well.
  if (c.Failures.size() != 1) return false;
  const std::string& line = c.Failures.front();
  const std::string path = (std::filesystem::path(capture_dir) / "capture.json").string();
  return line.starts_with("capture.json is invalid: ") || line.starts_with("capture.json requests ") ||
         line.starts_with("Read " + path + ": ");
}

}  // namespace

// Clears a recorded failure to read the configuration once that no longer applies. The record and
// the map are checked first, so the disk is read only when there is such a failure to clear.
void CaptureSetup::forgetStaleFailure() {
  app::Setup& s = p_.settings.SetupOf;
  if (s.Step != "check" || !s.Check || s.Check->Passed) return;
  if (!p_.snap_.View || p_.snap_.View->Runs.empty()) return;
  const std::string folder = s.Folder.empty() ? p_.Root : s.Folder;
  const std::string capture_dir = SetupCaptureDir(folder);
  // A script that failed stays failed until a test of it passes.
  if (!failedOnReading(*s.Check, capture_dir)) return;
  auto read = readSetupConfig(capture_dir, p_.settings.AllowedHosts);
  // Still unreadable, invalid or asking for unapproved hosts: the failure stands.
  if (!read || !std::holds_alternative<recorder::ProjectConfig>(*read)) return;
  // The configuration reads now and the map holds captures: the failure
  // is of a configuration that is no more.
  s.Step = "ready";
  // No test has passed, so the check is removed and not marked as passed; setupPlaceOf then has
  // nothing to tell.
  s.Check.reset();
  p_.saveSettings();
}

}  // namespace tandrel::app
