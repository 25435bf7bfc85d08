// A stand-in command for the front end's tests: it follows the conventions
// of the real commands (options mixed with folders, sticky writers, JSON on
// standard output, interrupts) so the tests can drive them in a process of
// their own, as a person's terminal or a script does.
//
//   cli_peer folders ARGS...     parseFolderFlags with --project and --json
//   cli_peer one ARGS...         checkPositionals wanting one positional
//   cli_peer interrupt MODE      MODE: twice, ignore, restore
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "cli/interrupt.h"
#include "cli/output.h"

namespace {

using namespace tandrel;
using namespace std::chrono_literals;

constexpr std::string_view kUsage =
    "usage: tandrel peer [--json] <name>\n\nExit status: 0 on success, 2 on a usage mistake.\n";

struct Listing {
  std::string Project;
  std::vector<std::string> Folders;
};

// Written by hand: the test program needs no field list of its own.
void WriteJson(base::JsonWriter& w, const Listing& l) {
  w.BeginObject();
  w.Key("project");
  w.String(l.Project);
  w.Key("folders");
  base::WriteJson(w, l.Folders);
  w.EndObject();
}

int folders(const std::vector<std::string>& args) {
  return cli::withWriters([&](cli::stickyWriter& out, cli::stickyWriter& err) {
    cli::FlagSet flags("peer");
    Listing l;
    bool json = false;
    flags.StringVar(&l.Project, "project", ".", "repository path");
    flags.BoolVar(&json, "json", false, "print JSON");
    if (base::Status s = cli::parseFolderFlags(flags, args, l.Folders); !s) {
      if (base::Is(s.error(), cli::ErrHelp)) {
        out.Print(kUsage);
        return 0;
      }
      err.Printf("tandrel peer: %v\n\n%s", s.error(), kUsage);
      return 2;
    }
    if (json) {
      if (base::Status s = cli::writeJSON(out, l); !s) {
        err.Printf("tandrel peer: %v\n", s.error());
        return 1;
      }
      return 0;
    }
    for (const std::string& f : l.Folders) out.Printf("%s: %s\n", l.Project, f);
    return 0;
  });
}

int one(const std::vector<std::string>& args) {
  return cli::withWriters([&](cli::stickyWriter& out, cli::stickyWriter& err) {
    cli::FlagSet flags("peer");
    bool json = false;
    flags.BoolVar(&json, "json", false, "print JSON");
    int status = cli::checkPositionals(flags, args, 1, "name one thing", kUsage, out, err);
    if (status >= 0) return status;
    out.Printf("%s\n", flags.Args()[0]);
    return 0;
  });
}

void say(std::string_view line) {
  std::string l(line);
  l += '\n';
  [[maybe_unused]] ssize_t n = ::write(1, l.data(), l.size());
}

int interrupt(std::string_view mode) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  auto stop = cli::interruptible(
      cancel, mode == "ignore" ? cli::LaterRequests::kIgnore : cli::LaterRequests::kExit130);
  if (mode == "restore") {
    stop();
    say("stopped");
    std::this_thread::sleep_for(30s);
    return 0;
  }
  say("ready");
  if (!ctx.WaitDone(30s)) return 3;
  say(ctx.Err().error().Message());
  // Winding down, as gc does after the first request; the test asks again meanwhile.
  say("winding down");
  std::this_thread::sleep_for(mode == "ignore" ? 2s : 30s);
  stop();
  say("wound down");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 2;
  std::string what = args.front();
  args.erase(args.begin());
  if (what == "folders") return folders(args);
  if (what == "one") return one(args);
  if (what == "interrupt" && !args.empty()) return interrupt(args.front());
  return 2;
}
