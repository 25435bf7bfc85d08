// The lsp command: options, the server's logger and link opener, and the
// exit status of a served connection.
#include "cli/lsp.h"

#include <unistd.h>

#include <mutex>

#include "base/context.h"
#include "base/format.h"
#include "base/scope_exit.h"
#include "cli/command.h"
#include "cli/flags.h"
#include "cli/git_helper.h"
#include "cli/interrupt.h"
#include "lspserver/server.h"
#include "procgroup/command.h"

namespace tandrel::cli {

namespace {

// Printed ahead of the flag defaults by flags.Usage; the -h test expects standard error to begin
// with exactly this line.
constexpr std::string_view kLSPUsage = "usage: tandrel lsp [--stdio] [-v]\n";

}  // namespace

base::Status openURL(std::string_view link) {
  // The link is a single argument with no shell in between, so spaces or $(id) in it arrive as
  // plain text.
  procgroup::Cmd cmd("xdg-open", {std::string(link)});
  std::mutex mu;
  std::string output;
  // One sink serves both output streams, so the lock keeps appends whole if chunks arrive on
  // different threads.
  auto collect = [&](std::string_view chunk) {
    std::lock_guard lock(mu);
    output.append(chunk);
  };
  cmd.stdout_to = procgroup::Output::Sink(collect);
  cmd.stderr_to = procgroup::Output::Sink(collect);
  if (base::Status ran = cmd.Run(); !ran) {
    std::lock_guard lock(mu);
    return base::Fail(base::Errorf("open %s: %w: %s", link, ran.error(), output));
  }
  return base::Ok();
}

int runLSP(const std::vector<std::string>& args) {
  FdStream stderr_stream(2);
  stickyWriter err(stderr_stream);
  // The work sits in a lambda so that every return in it still reaches the check of err at the
  // end, after the lambda's locals, release included, are gone.
  int status = [&]() -> int {
    FlagSet flags("lsp");
    flags.SetOutput(&err);
    bool stdio = true;
    bool verbose = false;
    flags.BoolVar(&stdio, "stdio", true,
                  "speak the protocol on stdin and stdout, the only way it is spoken");
    flags.BoolVar(&verbose, "v", false, "log what the server does, not only what goes wrong");
    flags.Usage = [&] {
      err.Print(kLSPUsage);
      flags.PrintDefaults();
    };
    if (base::Status parsed = flags.Parse(args); !parsed) {
      // Asking for help ends with 0, any other parse failure with the usage status, 2.
      return base::Is(parsed.error(), ErrHelp) ? kExitOK : kExitUsage;
    }
    if (!flags.Args().empty()) {
      err.Printf("tandrel lsp: unexpected argument %q\n", flags.Args().front());
      return kExitUsage;
    }

    auto [ctx, cancel] = base::WithCancel(base::Background());
    // The first signal cancels ctx, which is what ends Run; later ones are swallowed, so a
    // repeated SIGINT can't kill the process while the server winds down.
    std::function<void()> stop = interruptible(cancel, LaterRequests::kIgnore);
    // Declared before the logger and the server, so it runs after both are destroyed and signals
    // stay caught until then. stop joins the watcher thread, so no call from there is still
    // running when cancel is called here.
    base::ScopeExit release([&] {
      stop();
      cancel();
    });

    // Log records reach standard error through the same sticky writer, so
    // a failing standard error still turns success into 1.
    std::mutex log_mu;
    // The sink refers to log_mu and err by reference, so both have to outlive whatever logs;
    // server is declared later and goes out of scope first.
    lspserver::Logger log(
        [&](std::string_view line) {
          std::lock_guard lock(log_mu);
          err.Write(line);
        },
        verbose ? lspserver::LogLevel::kInfo : lspserver::LogLevel::kWarn);

    // Done before the server exists, so a failure here ends the command with 1 before any input is
    // read.
    if (base::Status git = useGitForHelper(); !git) {
      err.Printf("tandrel lsp: %v\n", git.error());
      return kExitError;
    }

    lspserver::Options opts;
    opts.Version = "0.1.0";
    opts.Log = log;
    opts.OpenURL = openURL;
    auto server = lspserver::Server::New(std::move(opts));
    lspserver::FdInput in(0);
    lspserver::FdOutput out(1);
    base::Status served = server->Run(ctx, in, out);
    // An error after ctx has ended is the result of a requested stop: SIGINT gives 0 and prints
    // nothing. This has to come before the general error case, which would report it.
    if (!served && ctx.Ended()) return kExitOK;
    if (!served) {
      err.Printf("tandrel lsp: %v\n", served.error());
      return kExitError;
    }
    return kExitOK;
  }();
  // Only success is overridden: a usage error stays 2 even when its message couldn't be written.
  if (status == kExitOK && err.Err()) return kExitError;
  return status;
}

}  // namespace tandrel::cli
