// The affected command: the base and target chosen from the flags, the
// project's existing store opened read-only, and the recorder's report
// printed as JSON or as counts with the journeys and new dark files.
#include "cli/affected.h"

#include "base/context.h"
#include "base/scope_exit.h"
#include "cli/command.h"
#include "cli/inspect_project.h"
#include "cli/output.h"
#include "cli/record.h"
#include "coreproc/display.h"
#include "recorder/affected.h"
#include "store/store.h"

namespace tandrel::cli {

namespace {

// Turns the flags into a base commit, a target commit and a project folder, and leaves the
// comparison itself to recorder::ComputeAffected. Refused arguments end with status 2 before any
// project is opened; a failed open, comparison or JSON write ends with 1. Reports go to out and
// errors to err. The text form says less than the JSON one: changed files appear as a bare count
// and affected screens are left out.
constexpr std::string_view kAffectedUsage =
    "usage: tandrel affected [--project DIR] [--from SHA | --since SHA] [--to SHA] [--json] [DIR]\n"
    "\n"
    "Maps git changes between two commits onto captured journeys, screens and newly added uncaptured\n"
    "(\"dark\") source files so captures can run diff-scoped and agents know what new screens to explore.\n"
    "\n"
    "  --project DIR   repository path (default \".\", or positional DIR)\n"
    "  --from SHA      base commit (default: newest passed captured run commit)\n"
    "  --since SHA     alias for --from\n"
    "  --to SHA        target commit (default: HEAD)\n"
    "  --json          print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

// heading is itself the Printf format, so it must hold exactly one %d, which takes the count.
// Items pass through DisplayLine so that a journey name with a line break still fills one line of
// the list.
void printList(stickyWriter& out, const char* heading, const std::vector<std::string>& items) {
  out.Printf(heading, static_cast<int64_t>(items.size()));
  for (const std::string& item : items) out.Printf("  - %s\n", coreproc::DisplayLine(item));
}

}  // namespace

int runAffected(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) -> int {
    FlagSet flags("affected");
    std::string project, from, since, to;
    bool as_json = false;
    flags.StringVar(&project, "project", "", "repository path (default \".\", or positional DIR)");
    flags.StringVar(&from, "from", "", "base commit (default: newest passed captured run commit)");
    flags.StringVar(&since, "since", "", "alias for --from");
    flags.StringVar(&to, "to", "", "target commit (default: HEAD)");
    flags.BoolVar(&as_json, "json", false, "print the result as JSON");
    // The usage text is printed below, to out for help and to err for a mistake, so the parser's
    // own hook is left with nothing to do.
    flags.Usage = [] {};
    std::vector<std::string> positionals;
    if (auto parsed = parseFolderFlags(flags, args, positionals); !parsed) {
      if (base::Is(parsed.error(), ErrHelp)) {
        out.Print(kAffectedUsage);
        return kExitOK;
      }
      err.Printf("tandrel affected: %v\n\n%s", parsed.error(), kAffectedUsage);
      return kExitUsage;
    }
    if (positionals.size() > 1) {
      err.Printf("tandrel affected: unexpected argument %q\n\n%s", positionals[1], kAffectedUsage);
      return kExitUsage;
    }
    // --project wins over the positional folder, and with neither the current folder is used.
    std::string folder = !project.empty() ? project : !positionals.empty() ? positionals.front() : ".";
    // When both are given, --from wins and --since is ignored. Both empty leaves the base empty,
    // and ComputeAffected then chooses it.
    const std::string& base_commit = !from.empty() ? from : since;

    auto [ctx, cancel] = base::WithTimeout(base::Background(), kInspectLimit);
    base::ScopeExit cancel_at_end(cancel);
    auto opened = openInspectProject(ctx, folder);
    if (!opened) {
      err.Printf("tandrel affected: %v\n", opened.error());
      return kExitError;
    }
    // Declared after cancel_at_end, so it runs first: the store is closed while the context is
    // still uncancelled, on each return below.
    base::ScopeExit close_at_end([&] { (void)opened->Store->Close(); });
    auto report = recorder::ComputeAffected(ctx, opened->Project.Repo, *opened->Store, base_commit, to);
    if (!report) {
      err.Printf("tandrel affected: %v\n", report.error());
      return kExitError;
    }
    if (as_json) {
      if (auto written = writeJSON(out, *report); !written) {
        err.Printf("tandrel affected: %v\n", written.error());
        return kExitError;
      }
      return kExitOK;
    }
    // An empty base means that no captured commit was found to compare with; it prints as (none)
    // and is still a success.
    out.Printf("from %s to %s\n", report->FromCommit.empty() ? "(none)" : shortCommit(report->FromCommit),
               shortCommit(report->ToCommit));
    out.Printf("changed files:     %d\n", static_cast<int64_t>(report->ChangedFiles.size()));
    printList(out, "affected journeys: %d\n", report->AffectedJourneys);
    printList(out, "new dark files:    %d\n", report->NewDarkFiles);
    return kExitOK;
  });
}

}  // namespace tandrel::cli
