// The mcp command: checks its arguments, finds the repository's project,
// serves one MCP session on standard input and output until the client goes
// away or the process is asked to stop, and closes the server. Nothing but the
// protocol goes to standard output.
#include "cli/mcp.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "base/context.h"
#include "base/format.h"
#include "base/scope_exit.h"
#include "base/slog.h"
#include "cli/command.h"
#include "cli/git_helper.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "mcpserver/server.h"
#include "mcpserver/transport.h"
#include "project/project.h"
#include "recorder/config.h"

namespace tandrel::cli {

namespace {

// Printed to standard error even when help was asked for, because standard output carries the
// protocol.
constexpr std::string_view kMCPUsage =
    "usage: tandrel mcp --project <repo> [--agent name] [--record] [--allow-host host]... "
    "[--browser path] [--cef-host path]\n";

// Bounds the search for the project and not the session, which may run for as long as the client
// stays.
constexpr auto kResolveLimit = std::chrono::seconds(30);

}  // namespace

// Joins the current values in the order they were given; an empty list gives an empty text.
std::string stringListFlag::String() const {
  std::string out;
  for (const std::string& v : *values_) {
    if (!out.empty()) out += ',';
    out += v;
  }
  return out;
}

// TRY returns early when the host is refused, so the caller's list receives normalised names
// alone. Repeating the option appends another value, and duplicates are kept.
base::Status stringListFlag::Set(std::string_view text) {
  std::string host = TRY(recorder::NormalizeHost(text));
  values_->push_back(std::move(host));
  return base::Ok();
}

bool isEndOfSession(const base::Error& err) {
  return base::Is(err, base::ErrCanceled) || base::Is(err, mcpserver::ErrConnectionClosed);
}

int runMCP(const std::vector<std::string>& args) {
  // The writer for standard output is left unnamed on purpose: the protocol goes through FdOutput
  // below, and any other text there would corrupt the stream the client parses.
  return withWriters([&](stickyWriter&, stickyWriter& errout) -> int {
    FlagSet flags("mcp");
    std::string project, agent, browser, cef_host;
    bool record = false;
    std::vector<std::string> hosts;
    // Holds a pointer to hosts, which therefore has to outlive the parsing.
    stringListFlag host_flag(&hosts);
    flags.StringVar(&project, "project", "", "the repository whose Tandrel project data to serve");
    flags.StringVar(&agent, "agent", "",
                    "the agent's name, recorded on every change it makes; by default "
                    "$TANDREL_AGENT, then \"agent\"");
    flags.BoolVar(&record, "record", false,
                  "enable interactive web recording tools (record_start, record_step, ...)");
    flags.StringVar(&browser, "browser", "",
                    "optional Chromium executable path for recording sessions");
    flags.StringVar(&cef_host, "cef-host", "",
                    "optional bundled cef-host executable path for recording sessions");
    flags.Var(&host_flag, "allow-host",
              "approved external hostname for the recording proxy (repeatable)");
    // Parse errors are written here by the flag set itself, so the failure branch after Parse
    // returns a status without a message of its own.
    flags.SetOutput(&errout);
    flags.Usage = [&] {
      errout.Print(kMCPUsage);
      flags.PrintDefaults();
    };
    if (auto parsed = flags.Parse(args); !parsed) {
      return base::Is(parsed.error(), ErrHelp) ? kExitOK : kExitUsage;
    }
    if (!flags.Args().empty()) {
      errout.Printf("tandrel mcp: unexpected argument %q\n", flags.Args().front());
      return kExitUsage;
    }
    if (project.empty()) {
      errout.Print("tandrel mcp: --project <repo> is required\n");
      return kExitUsage;
    }
    // The environment is consulted when --agent is absent or empty. If both are empty the name
    // stays empty and goes to the server that way.
    if (agent.empty()) {
      if (const char* env = std::getenv("TANDREL_AGENT")) agent = env;
    }
    // Runs after the fallback so that a name from TANDREL_AGENT meets the same rule as one from
    // --agent.
    if (!agent.empty() && !mcpserver::ValidAgentName(agent)) {
      errout.Printf(
          "tandrel mcp: agent name %q must be letters, digits, '.', '_' or '-', up to 64 "
          "characters\n",
          agent);
      return kExitUsage;
    }

    auto [ctx, cancel] = base::WithCancel(base::Background());
    base::ScopeExit release(cancel);
    auto stop_watching = interruptible(cancel, LaterRequests::kIgnore);
    // Scope guards run in reverse order: the server and its streams go first, then the watching
    // stops, and last the context is released. Watching thus lasts for the whole session.
    base::ScopeExit stop_at_end(stop_watching);
    base::Logger logger = base::Logger::Stderr(base::LogLevel::kWarn);

    // The store's SQLite is the system's on Linux: nothing to choose.
    if (auto git = useGitForHelper(); !git) {
      errout.Printf("tandrel mcp: %v\n", git.error());
      return kExitError;
    }
    // The time limit is derived from ctx, so an interrupt also cuts the search short. The lambda's
    // scope releases the timer before serving starts.
    base::Result<project::Project> resolved = [&] {
      auto [rctx, rcancel] = base::WithTimeout(ctx, kResolveLimit);
      base::ScopeExit rrelease(rcancel);
      return project::ResolveProject(rctx, project);
    }();
    if (!resolved) {
      errout.Printf("tandrel mcp: %v\n", resolved.error());
      return kExitError;
    }

    mcpserver::Options opts;
    opts.Project = std::move(*resolved);
    opts.Agent = agent;
    opts.Logger = logger;
    opts.Record = record;
    opts.AllowedHosts = hosts;
    opts.BrowserPath = browser;
    opts.CEFHost = cef_host;
    auto server = mcpserver::Server::New(std::move(opts));
    mcpserver::FdInput in(STDIN_FILENO);
    mcpserver::FdOutput out(STDOUT_FILENO);
    auto served = server->Run(ctx, in, out);
    // Also asks the context, because an interrupt can surface from Run as some other error, such
    // as a failed read. A stop that was requested still exits with 0.
    if (served || ctx.Ended() || isEndOfSession(served.error())) return kExitOK;
    errout.Printf("tandrel mcp: %v\n", served.error());
    return kExitError;
  });
}

}  // namespace tandrel::cli
