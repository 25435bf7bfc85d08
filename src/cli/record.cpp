// The record serve command: the project opened for writing, a recording
// daemon over its store, the connection details printed, then a wait for an
// interrupt before the daemon and the store close.
#include "cli/record.h"

#include "base/context.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "cli/command.h"
#include "cli/interrupt.h"
#include "cli/mcp.h"
#include "cli/output.h"
#include "cli/writable_project.h"
#include "gitx/repo.h"
#include "paths/paths.h"
#include "recorder/config.h"
#include "recorder/daemon.h"
#include "store/store.h"

namespace tandrel::cli {

// What record serve --json prints: members in alphabetical order.
struct serveConnection {
  std::string AttributionURL;
  std::string Token;
  std::string URL;
};
TANDREL_JSON_DEFINE(serveConnection, (AttributionURL, "attributionUrl"), (Token, "token"), (URL, "url"))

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

}  // namespace

int runRecordServe(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& errout) -> int {
    FlagSet flags("record serve");
    std::string project;
    std::vector<std::string> hosts;
    stringListFlag host_flag(&hosts);
    std::string browser_path;
    std::string cef_host;
    bool as_json = false;
    flags.StringVar(&project, "project", ".", "repository path");
    flags.Var(&host_flag, "allow-host", "approved external hostname for the browser proxy (repeatable)");
    flags.StringVar(&browser_path, "browser", "", "optional Chromium executable path");
    flags.StringVar(&cef_host, "cef-host", "", "optional bundled cef-host executable path");
    flags.BoolVar(&as_json, "json", false, "print connection details as one JSON line on stdout");
    if (int code = checkPositionals(flags, args, 0, "unexpected argument", kRecordServeUsage, out, errout);
        code >= 0) {
      return code;
    }

    auto [ctx, cancel] = base::WithCancel(base::Background());
    base::ScopeExit release(cancel);
    // A second signal during shutdown does nothing more.
    auto stop_watching = interruptible(cancel, LaterRequests::kIgnore);
    base::ScopeExit stop_at_end(stop_watching);

    auto opened = openWritableProject(ctx, project);
    if (!opened) {
      errout.Printf("tandrel record serve: %v\n", opened.error());
      return kExitError;
    }
    std::shared_ptr<store::Store> st = opened->Store;
    base::ScopeExit close_store([&] { (void)st->Close(); });
    std::string commit;
    if (auto head = gitx::Head(ctx, opened->Project.Repo); head) commit = *head;

    recorder::DaemonOptions opts;
    opts.RepoRoot = opened->Project.Repo;
    opts.Store = st;
    opts.CacheDir = paths::CacheDir();
    opts.AllowedHosts = hosts;
    opts.BrowserPath = browser_path;
    opts.CEFHost = cef_host;
    opts.Commit = commit;
    auto started = recorder::StartDaemon(std::move(opts));
    if (!started) {
      errout.Printf("tandrel record serve: %v\n", started.error());
      return kExitError;
    }
    std::unique_ptr<recorder::Daemon> daemon = std::move(*started);
    // Its error is not reported: the sessions it finishes have their own trace.
    base::ScopeExit close_daemon([&] { (void)daemon->Close(); });

    if (as_json) {
      auto line = base::ToJson(serveConnection{daemon->AttributionURL(), daemon->Token(), daemon->URL()});
      if (!line) {
        errout.Printf("tandrel record serve: %v\n", line.error());
        return kExitError;
      }
      if (auto written = out.Write(*line + "\n"); !written) {
        errout.Printf("tandrel record serve: %v\n", written.error());
        return kExitError;
      }
    } else {
      out.Printf("TANDREL_RECORDER_URL=%s\nTANDREL_RECORDER_TOKEN=%s\nTANDREL_ATTRIBUTION_URL=%s\n", daemon->URL(),
                 daemon->Token(), daemon->AttributionURL());
    }
    ctx.Wait();
    return kExitOK;
  });
}

}  // namespace tandrel::cli
