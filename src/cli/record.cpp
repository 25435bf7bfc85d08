// The record commands. record serve: the project opened for writing, a
// recording daemon over its store, the connection details printed, then a wait
// for an interrupt. record run: the project's capture command run once against
// a fresh daemon, what it superseded dropped, and a report.
#include "cli/record.h"

#include <chrono>
#include <functional>
#include <utility>

#include "base/context.h"
#include "base/duration.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "cli/command.h"
#include "cli/git_helper.h"
#include "cli/interrupt.h"
#include "cli/mcp.h"
#include "cli/output.h"
#include "cli/writable_project.h"
#include "gitx/repo.h"
#include "paths/paths.h"
#include "recorder/affected.h"
#include "recorder/config.h"
#include "recorder/daemon.h"
#include "recorder/script.h"
#include "store/capture/drop.h"
#include "text/unicode.h"
#include "toolenv/toolenv.h"
#include "store/store.h"

namespace tandrel::cli {

// What record serve --json prints: members in alphabetical order.
struct serveConnection {
  // The order of the members counts twice: runRecordServe fills the struct by position, and since
  // all three are strings, a swap would compile and print the token under a URL's key.
  std::string AttributionURL;
  std::string Token;
  std::string URL;
};
TANDREL_JSON_DEFINE(serveConnection, (AttributionURL, "attributionUrl"), (Token, "token"), (URL, "url"))

// What record run --json prints: members in alphabetical order.
struct runReport {
  int64_t DurationMs = 0;
  // Left out of the JSON when empty, so its presence alone tells a reader that the run failed.
  std::string Error;
  // The script's own exit code. It can be 0 while Passed is false, for example when the script
  // ended well but recorded no steps.
  int ExitCode = 0;
  std::vector<ingest::Result> IngestedRuns;
  std::vector<std::string> LogTail;
  bool Passed = false;
  std::vector<recorder::FinishResult> Runs;
};
// The lists are marked so that an empty one is written as an array, where a plain empty vector
// would come out as null.
TANDREL_JSON_DEFINE(runReport, (DurationMs, "durationMs"), (Error, "error", kOmitEmpty), (ExitCode, "exitCode"),
                    (IngestedRuns, "ingestedRuns", kEmptyAsArray), (LogTail, "logTail", kEmptyAsArray),
                    (Passed, "passed"), (Runs, "runs", kEmptyAsArray))

// What a diff-scoped record run --json prints when no captured journey is
// touched: members in alphabetical order.
struct upToDateReport {
  // Stays empty, because the report is only built when no journey is affected; the key is still
  // printed, as an empty array.
  std::vector<std::string> AffectedJourneys;
  std::vector<std::string> ChangedFiles;
  int64_t DurationMs = 0;
  int ExitCode = 0;
  std::string FromCommit;
  std::vector<ingest::Result> IngestedRuns;
  std::vector<std::string> LogTail;
  std::vector<std::string> NewDarkFiles;
  // Passed and Skipped keep these defaults: shortCircuitDiffScoped fills in only the changed
  // files, the starting commit and the newly dark files. Skipped is what tells this report from
  // that of a capture that ran.
  bool Passed = true;
  std::vector<recorder::FinishResult> Runs;
  bool Skipped = true;
};
TANDREL_JSON_DEFINE(upToDateReport, (AffectedJourneys, "affectedJourneys", kEmptyAsArray),
                    (ChangedFiles, "changedFiles", kEmptyAsArray), (DurationMs, "durationMs"),
                    (ExitCode, "exitCode"), (FromCommit, "fromCommit"),
                    (IngestedRuns, "ingestedRuns", kEmptyAsArray), (LogTail, "logTail", kEmptyAsArray),
                    (NewDarkFiles, "newDarkFiles", kEmptyAsArray), (Passed, "passed"),
                    (Runs, "runs", kEmptyAsArray), (Skipped, "skipped"))

namespace {

constexpr std::string_view kRecordServeUsage =
    "usage: tandrel record serve [--project DIR] [--allow-host HOST]... [--browser PATH] [--cef-host PATH] [--json]\n"
    "\n"
    "Starts Tandrel's authenticated loopback web recording daemon and prints its URL and bearer token.\n"
    "Runs until interrupted.\n"
    "\n"
    "  --project DIR       repository path (default \".\")\n"
    "  --allow-host HOST   approved external hostname for the browser proxy (repeatable)\n"
    "  --browser PATH      optional Chromium executable path\n"
    "  --cef-host PATH     optional bundled cef-host executable path\n"
    "  --json              print connection details as one JSON line on stdout\n"
    "\n"
    "Exit status: 0 on clean exit, 1 on error, 2 on a usage mistake.\n";

constexpr std::string_view kRecordRunUsage =
    "usage: tandrel record run [--project DIR] [--config PATH] [--commit SHA] [--diff-scoped] [--no-replace] "
    "[--allow-host HOST]... [--browser PATH] [--cef-host PATH] [--timeout DURATION] [--json] [-- <command...>]\n"
    "\n"
    "Starts Tandrel's local recording daemon, runs a project's capture script (from .tandrel/capture.json,\n"
    "--config, or the command after --), streams captured frames live into the project store, and tears\n"
    "everything down cleanly.\n"
    "\n"
    "  --project DIR         repository path (default \".\")\n"
    "  --config PATH         explicit capture.json path (overrides repo/sidecar discovery)\n"
    "  --commit SHA          commit to record against (default HEAD)\n"
    "  --diff-scoped         set TANDREL_DIFF_SCOPED=1 and TANDREL_AFFECTED_JOURNEYS for changed files\n"
    "  --no-replace          keep older runs in the store instead of replacing superseded runs\n"
    "  --allow-host HOST     approved external hostname for the browser proxy (repeatable)\n"
    "  --browser PATH        optional Chromium executable path\n"
    "  --cef-host PATH       optional bundled cef-host executable path\n"
    "  --timeout DURATION    maximum duration for the capture script (default 15m)\n"
    "  --json                print the run report as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on capture failure, 2 on a usage mistake.\n";

// Used when neither --timeout nor the configuration gives a positive limit. kRecordRunUsage states
// the same 15m as plain text, so change the two together.
constexpr std::chrono::nanoseconds kDefaultScriptTimeout = std::chrono::minutes(15);

// The options both record commands take.
struct recorderFlags {
  std::string project;
  std::vector<std::string> hosts;
  // Built on the address of this object's own hosts, so don't count on a copied struct to fill its
  // own list.
  stringListFlag host_flag{&hosts};
  std::string browser_path;
  std::string cef_host;

  // Gives the flag set the addresses of the members, so the object has to stay in place until
  // parsing is over. The command then adds its own options to the same set.
  void define(FlagSet& flags) {
    flags.StringVar(&project, "project", ".", "repository path");
    flags.Var(&host_flag, "allow-host", "approved external hostname for the browser proxy (repeatable)");
    flags.StringVar(&browser_path, "browser", "", "optional Chromium executable path");
    flags.StringVar(&cef_host, "cef-host", "", "optional bundled cef-host executable path");
  }
};

}  // namespace

// Keeps at most seven bytes, for messages: "0123456789" becomes "0123456", while a shorter or
// empty commit comes back whole.
std::string shortCommit(std::string_view commit) {
  return std::string(commit.size() > 7 ? commit.substr(0, 7) : commit);
}

// Decides whether a diff-scoped run has anything to capture. If it has, the journeys and files go
// back to the caller for the script; if not, the up-to-date answer is printed here and Done tells
// the caller to stop with success.
base::Result<diffScope> shortCircuitDiffScoped(const base::Context& ctx, const project::Project& p,
                                               store::Store& st, std::string_view commit, bool as_json,
                                               stickyWriter& out) {
  auto report = recorder::ComputeAffected(ctx, p.Repo, st, "", commit);
  if (!report) return base::Fail(base::Errorf("compute affected journeys: %w", report.error()));
  diffScope scope;
  // An empty FromCommit means there is nothing to compare with, so an empty journey list proves
  // nothing and the capture must go on. Only a known starting commit together with no affected
  // journeys reaches the up-to-date answer.
  if (report->FromCommit.empty() || !report->AffectedJourneys.empty()) {
    scope.AffectedJourneys = std::move(report->AffectedJourneys);
    scope.ChangedFiles = std::move(report->ChangedFiles);
    return scope;
  }
  scope.Done = true;
  if (as_json) {
    upToDateReport skipped;
    skipped.ChangedFiles = std::move(report->ChangedFiles);
    skipped.FromCommit = report->FromCommit;
    skipped.NewDarkFiles = std::move(report->NewDarkFiles);
    // A failed JSON write is returned as this function's error. A failure of the text line below
    // is only kept by the writer, and withWriters turns the 0 into 1 at the end.
    TRY_STATUS(writeJSON(out, skipped));
  } else {
    out.Printf("up to date: 0 affected journeys since %s\n", shortCommit(report->FromCommit));
  }
  return scope;
}

// Settles command, folder and time limit from the first source that applies: the words after "--",
// the file in config_path, then the one discovered for the project. Printing the host note is its
// only effect besides the result.
base::Result<recordRunConfig> resolveRecordRunConfig(const project::Project& p,
                                                     const std::vector<std::string>& command,
                                                     std::string_view config_path,
                                                     const std::vector<std::string>& approved,
                                                     std::chrono::nanoseconds timeout, stickyWriter& errout) {
  recordRunConfig out;
  // An explicit command wins even over --config: no configuration is read, so a broken one can't
  // stop the run, and its folder, time limit and hosts play no part.
  if (!command.empty()) {
    out.Command = command;
    out.WorkDir = p.Repo;
    out.Timeout = timeout.count() > 0 ? timeout : kDefaultScriptTimeout;
    return out;
  }
  recorder::ProjectConfig cfg;
  // A path of nothing but spaces counts as not given and leads to discovery.
  if (std::string_view path = text::TrimSpace(config_path); !path.empty()) {
    cfg = TRY(recorder::LoadConfig(path));
  } else {
    // Finding no file is not an error of Discover: TRY passes on real errors, and the empty result
    // is answered below with advice on what to do.
    auto found = TRY(recorder::Discover(p.Repo, p.RootCommit));
    if (!found) {
      return base::Fail(base::Errorf(
          "no %s found in %s or sidecar folder; pass -- <command...> or run onboarding first",
          ".tandrel/capture.json", p.Repo));
    }
    cfg = found->Config;
  }
  out.Command = cfg.Command;
  out.WorkDir = cfg.WorkDir.empty() ? p.Repo : paths::Join(p.Repo, cfg.WorkDir);
  // Zero means "not given" at both levels. With --timeout 2m the limit is 2 minutes whatever the
  // file says; without it, TimeoutSeconds 90 gives 90 seconds; with neither, the default applies.
  if (timeout.count() > 0) {
    out.Timeout = timeout;
  } else if (cfg.TimeoutSeconds > 0) {
    out.Timeout = std::chrono::seconds(cfg.TimeoutSeconds);
  } else {
    out.Timeout = kDefaultScriptTimeout;
  }
  // Hosts that the file asks for are never added to the approved ones; the run goes on without
  // them. The note goes to standard error, so the output of --json stays a single JSON value.
  if (auto unapproved = cfg.UnapprovedHosts(approved); !unapproved.empty()) {
    std::string joined;
    for (const std::string& h : unapproved) joined += (joined.empty() ? "" : ", ") + h;
    errout.Printf(
        "tandrel record run: note: capture.json declares external host(s) %s not passed via --allow-host (they "
        "will be blocked by the proxy)\n",
        joined);
  }
  return out;
}

// A record command's hold on its project: a context the first interrupt
// cancels (a second does nothing more), and the project's store open for
// writing. All three end with it: the store closed, the watching stopped,
// the context cancelled.
class recordSession {
 public:
  // Watching begins here and not in open, so an interrupt also cancels the work a command does
  // before its store is open.
  recordSession() : cc_(base::WithCancel(base::Background())), stop_(interruptible(cc_.second, LaterRequests::kIgnore)) {}
  ~recordSession() {
    // The store is empty when open failed or was never reached, as after a refused configuration.
    // Closing comes before stop_ because stopping restores the default action: an interrupt during
    // the close then only cancels the context instead of killing the process halfway.
    if (opened.Store) (void)opened.Store->Close();
    stop_();
    cc_.second();
  }
  // A copy would close the same store and stop the same watching a second time.
  recordSession(const recordSession&) = delete;
  recordSession& operator=(const recordSession&) = delete;

  // Opens the project in folder for writing; false once the error is
  // printed as the command's own ("tandrel record run: ...").
  bool open(std::string_view command, std::string_view folder, stickyWriter& errout) {
    auto got = openWritableProject(cc_.first, folder);
    if (!got) {
      errout.Printf("tandrel record %s: %v\n", command, got.error());
      return false;
    }
    // Set only on success, so after a false return the destructor finds no store to close.
    opened = std::move(*got);
    return true;
  }
  base::Context& ctx() { return cc_.first; }

  // Callers share the store with the recorder through its pointer, but the destructor closes it
  // regardless of other holders, so their work must be over before the session ends.
  WritableProject opened;

 private:
  // Must stay declared before stop_: members are built in this order, and stop_ is made from the
  // cancel function held here.
  std::pair<base::Context, base::CancelFunc> cc_;
  std::function<void()> stop_;
};

// Works from cheap refusals to lasting effects: options, then configuration, then the store, the
// diff scope, the script, and last the dropping of older runs. A return at one stage leaves the
// later ones undone.
int runRecordRun(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& errout) -> int {
    std::vector<std::string> flag_args = args, command;
    // Splitting before the parse keeps the script's own options away from this command's flag set.
    // Only the first "--" splits: "--json -- make -- -j" gives the options "--json" and the
    // command "make -- -j". With no "--", or nothing after it, command stays empty and a
    // configuration is looked for.
    if (auto dash = std::find(args.begin(), args.end(), "--"); dash != args.end()) {
      flag_args.assign(args.begin(), dash);
      command.assign(dash + 1, args.end());
    }
    FlagSet flags("record run");
    recorderFlags common;
    std::string config_path, commit_flag;
    bool diff_scoped = false, no_replace = false, as_json = false;
    std::chrono::nanoseconds timeout{0};
    common.define(flags);
    flags.StringVar(&config_path, "config", "", "explicit capture.json path (overrides repo/sidecar discovery)");
    flags.StringVar(&commit_flag, "commit", "", "commit to record against (default HEAD)");
    flags.BoolVar(&diff_scoped, "diff-scoped", false, "limit the capture to journeys a change touches");
    flags.BoolVar(&no_replace, "no-replace", false, "keep older runs in the store");
    flags.DurationVar(&timeout, "timeout", std::chrono::nanoseconds(0), "maximum duration for the capture script");
    flags.BoolVar(&as_json, "json", false, "print the run report as JSON");
    // Any status from 0 up ends the command, and 0 has to be included because it means that help
    // was printed; only -1 goes on.
    if (int code = checkPositionals(flags, flag_args, 0, "unexpected argument (put script command after --)",
                                    kRecordRunUsage, out, errout);
        code >= 0) {
      return code;
    }
    // Without this check -5s would pass for "not given", since resolveRecordRunConfig only tests
    // for a value above zero.
    if (timeout.count() < 0) {
      errout.Print("tandrel record run: timeout must not be negative\n");
      return kExitUsage;
    }

    // Declared ahead of everything that uses the store, so it is destroyed after them and closes
    // the store last.
    recordSession session;
    // A configuration that can't be used is refused before the project's
    // store is made: the folder is resolved, not opened, to read it.
    auto where = [&]() -> base::Result<project::Project> {
      TRY_STATUS(useGitForHelper());
      return project::ResolveProject(session.ctx(), common.project);
    }();
    if (!where) {
      errout.Printf("tandrel record run: %v\n", where.error());
      return kExitError;
    }
    auto resolved = resolveRecordRunConfig(*where, command, config_path, common.hosts, timeout, errout);
    if (!resolved) {
      errout.Printf("tandrel record run: %v\n", resolved.error());
      return kExitError;
    }
    // The first step that may create the store. open has already printed its error, so only the
    // status is left to return.
    if (!session.open("run", common.project, errout)) return kExitError;
    base::Context& ctx = session.ctx();
    std::shared_ptr<store::Store> st = session.opened.Store;
    const project::Project& p = session.opened.Project;
    std::string commit(text::TrimSpace(commit_flag));
    // --commit wins over HEAD. When HEAD can't be read, the commit stays empty and the capture
    // still goes ahead.
    if (commit.empty()) {
      if (auto head = gitx::Head(ctx, p.Repo); head) commit = *head;
    }
    diffScope scope;
    if (diff_scoped) {
      auto scoped = shortCircuitDiffScoped(ctx, p, *st, commit, as_json, out);
      if (!scoped) {
        errout.Printf("tandrel record run: %v\n", scoped.error());
        return kExitError;
      }
      // The answer is already on out, and leaving here means that no script runs and no older run
      // is dropped.
      if (scoped->Done) return kExitOK;
      scope = std::move(*scoped);
    }
    // Taken before the script runs, so that Drop can tell runs already stored from the new ones.
    // It stays 0 with --no-replace and also when the mark can't be read, and 0 means that nothing
    // is dropped: in doubt, older runs are kept.
    int64_t mark = 0;
    if (!no_replace) {
      if (auto m = store::RunMark(ctx, *st); m) mark = *m;
    }

    recorder::ScriptOptions so;
    so.RepoRoot = p.Repo;
    so.WorkDir = resolved->WorkDir;
    so.Command = resolved->Command;
    so.Store = st;
    so.CacheDir = paths::CacheDir();
    so.Commit = commit;
    so.AllowedHosts = common.hosts;
    so.DiffScoped = diff_scoped;
    // Empty unless the run is diff-scoped and the comparison found affected journeys.
    so.AffectedJourneys = scope.AffectedJourneys;
    so.ChangedFiles = scope.ChangedFiles;
    so.BrowserPath = common.browser_path;
    so.CEFHost = common.cef_host;
    so.Env = toolenv::Toolenv::Default().Env();
    so.Timeout = resolved->Timeout;
    // Script lines go to standard error, which leaves standard output to the final summary. With
    // --json they are not echoed, and the report carries LogTail instead.
    if (!as_json) so.OnLine = [&errout](const std::string& line) { errout.Print(line + "\n"); };
    recorder::ScriptOutcome ran = recorder::RunScript(ctx, so);
    recorder::ScriptSummary summary = ran.Result.Summary();

    // Read this status the other way round from its name: it is true while nothing has gone wrong.
    // Each check below runs only while it is still true, so the first problem found is the one
    // reported.
    base::Status failure = ran.Err;
    if (failure) failure = recorder::FailureErr(summary);
    // A diff-scoped run with nothing to compare against may record nothing.
    if (failure && summary.Steps == 0 && (!diff_scoped || !scope.AffectedJourneys.empty())) {
      // With no steps recorded, a plain run fails here, and so does a diff-scoped one that had two
      // journeys to capture; a diff-scoped one with no journeys passes.
      failure = base::Fail(base::Error("capture script exited 0 without recording any steps or traces"));
    }
    // Older runs give way only to a capture that passed and recorded steps, so a failed or empty
    // one leaves the earlier data in place. If the drop itself fails, the sweep is skipped and the
    // capture still counts as passed.
    if (failure && mark > 0 && summary.Steps > 0) {
      // A diff-scoped capture replaces only the walks it recorded again.
      // A run folder sent again names a run the store already held: it stays.
      if (auto dropped = store::Drop(ctx, *st, mark, !diff_scoped, "", ran.Result.ResentRuns); dropped) {
        (void)store::Sweep(ctx, *st);
      }
    }

    // Rounds to the nearest millisecond, so 1,234,567,890 ns becomes 1235 ms, and the report and
    // the text line agree.
    auto rounded = std::chrono::round<std::chrono::milliseconds>(ran.Result.Duration);
    if (as_json) {
      runReport report;
      report.DurationMs = rounded.count();
      if (!failure) report.Error = failure.error().Message();
      report.ExitCode = ran.Result.ExitCode;
      report.IngestedRuns = ran.Result.IngestedRuns;
      report.LogTail = ran.Result.LogTail;
      report.Passed = failure.has_value();
      report.Runs = ran.Result.Runs;
      // A report that can't be written ends with 1 even if the capture passed. Otherwise the
      // failure is told only inside the JSON and by the status, not on standard error as in the
      // text form.
      if (auto s = writeJSON(out, report); !s) return kExitError;
      return failure ? kExitOK : kExitError;
    }
    if (!failure) {
      errout.Printf("tandrel record run: %v\n", failure.error());
      return kExitError;
    }
    // Adds both ways a run can arrive: two entries in Runs and one in IngestedRuns print as 3
    // runs.
    out.Printf("captured %d runs (%d steps) in %s\n",
               static_cast<int64_t>(ran.Result.Runs.size() + ran.Result.IngestedRuns.size()), summary.Steps,
               base::FormatDuration(rounded));
    return kExitOK;
  });
}

int runRecordServe(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& errout) -> int {
    FlagSet flags("record serve");
    recorderFlags common;
    bool as_json = false;
    common.define(flags);
    flags.BoolVar(&as_json, "json", false, "print connection details as one JSON line on stdout");
    if (int code = checkPositionals(flags, args, 0, "unexpected argument", kRecordServeUsage, out, errout);
        code >= 0) {
      return code;
    }

    // Declared before the daemon so that it is destroyed after it: the daemon finishes its
    // sessions while the store is still open.
    recordSession session;
    if (!session.open("serve", common.project, errout)) return kExitError;
    base::Context& ctx = session.ctx();
    std::shared_ptr<store::Store> st = session.opened.Store;
    std::string commit;
    // A HEAD that can't be read is no error: the daemon starts with an empty commit.
    if (auto head = gitx::Head(ctx, session.opened.Project.Repo); head) commit = *head;

    recorder::DaemonOptions opts;
    opts.RepoRoot = session.opened.Project.Repo;
    opts.Store = st;
    opts.CacheDir = paths::CacheDir();
    opts.AllowedHosts = common.hosts;
    opts.BrowserPath = common.browser_path;
    opts.CEFHost = common.cef_host;
    opts.Commit = commit;
    // The options are moved into the daemon and must not be read after this.
    auto started = recorder::StartDaemon(std::move(opts));
    if (!started) {
      errout.Printf("tandrel record serve: %v\n", started.error());
      return kExitError;
    }
    std::unique_ptr<recorder::Daemon> daemon = std::move(*started);
    // Its error is not reported: the sessions it finishes have their own trace.
    base::ScopeExit close_daemon([&] { (void)daemon->Close(); });

    // Uses ToJson directly because the usage promises one line; writeJSON would indent the object
    // over several.
    if (as_json) {
      auto line = base::ToJson(serveConnection{daemon->AttributionURL(), daemon->Token(), daemon->URL()});
      if (!line) {
        errout.Printf("tandrel record serve: %v\n", line.error());
        return kExitError;
      }
      // Checked at once and not left to withWriters, since the command would otherwise wait for an
      // interrupt with connection details that nobody received.
      if (auto written = out.Write(*line + "\n"); !written) {
        errout.Printf("tandrel record serve: %v\n", written.error());
        return kExitError;
      }
    } else {
      out.Printf("TANDREL_RECORDER_URL=%s\nTANDREL_RECORDER_TOKEN=%s\nTANDREL_ATTRIBUTION_URL=%s\n", daemon->URL(),
                 daemon->Token(), daemon->AttributionURL());
    }
    // Returns once the session's context is cancelled, which the first interrupt does. An
    // interrupt is thus the normal way to end, with status 0.
    ctx.Wait();
    return kExitOK;
  });
}

}  // namespace tandrel::cli
