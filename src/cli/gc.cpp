// The gc command over upkeep::GC.
#include "cli/gc.h"

#include <string_view>

#include "base/scope_exit.h"
#include "cli/command.h"
#include "cli/flags.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "coreproc/display.h"
#include "wording/wording.h"

namespace tandrel::cli {

namespace {

// Passed to checkPositionals, which shows it after a usage mistake. The options are listed here by
// hand and defined separately in gcCommand, so adding or renaming one means changing both places.
constexpr std::string_view kGCUsage =
    "usage: tandrel gc [--dry-run] [--json] [--cache-only] [--vacuum] [--prune-empty-projects] "
    "[--prune-grants] [--all-cache]\n"
    "\n"
    "Inspects Tandrel's data and cache folders and reclaims obsolete storage: dead legacy folders,\n"
    "stray project entries, stale multiplayer replicas, finished capture runs, orphaned thumbnails "
    "and\n"
    "component crops, and unreferenced store blobs (including finished runs' raw traces).\n"
    "\n"
    "  --dry-run                report what would be reclaimed without modifying anything\n"
    "  --json                   print the storage and cleanup report as JSON\n"
    "  --cache-only             skip opening SQLite project stores; clean caches and legacy "
    "folders only\n"
    "  --vacuum                 force SQLite VACUUM on every swept project store with free pages\n"
    "  --prune-empty-projects   remove project folders not in recents.json with no runs, "
    "comments, boards or epics\n"
    "  --prune-grants           prune dead install-rig grants, missing-project grants and "
    "superseded core hashes\n"
    "  --all-cache              evict all unlocked joined rooms and inactive run folders "
    "regardless of age\n"
    "\n"
    "Exit status: 0 when done, 1 on error, 2 on a usage mistake.\n";

// Adds up the sizes for a line that stands for several items: two stray entries of 10 and 20 bytes
// give 30. An empty list gives 0.
int64_t sumBytes(const std::vector<upkeep::RemovedItem>& items) {
  int64_t n = 0;
  for (const auto& i : items) n += i.Bytes;
  return n;
}

// Prints nothing when the three counts add up to zero, whatever Bytes holds. The label brings its
// own padding, so callers pass labels of equal width to keep the columns aligned.
void joinedLine(stickyWriter& out, std::string_view label, const upkeep::joined::Pruned& p) {
  if (p.Rooms + p.Orphans + p.Copies <= 0) return;
  out.Printf("%s %d room(s), %d orphan(s), %d temp copy(s) (%s)\n", label, p.Rooms, p.Orphans,
             p.Copies, wording::Bytes(p.Bytes));
}

}  // namespace

// The two folder lines and the closing total are printed on every run; the lines between appear
// only when there is something to tell. Write errors are not checked here: they stay in the
// writer, and gcCommand looks at them at the end.
void printGCReport(stickyWriter& out, const upkeep::GCReport& r) {
  using coreproc::DisplayLine;
  using wording::Bytes;
  out.Printf("Data folder:   %s (%s -> %s)\n", DisplayLine(r.DataDir), Bytes(r.DataBytesBefore),
             Bytes(r.DataBytesAfter));
  out.Printf("Cache folder:  %s (%s -> %s)\n", DisplayLine(r.CacheDir), Bytes(r.CacheBytesBefore),
             Bytes(r.CacheBytesAfter));
  if (r.AuthorKeyMigrated) {
    out.Printf("Author key:    %s joined/.author-key -> author.key\n",
               r.DryRun ? "would migrate" : "migrated");
  }
  if (!r.LegacyRemoved.empty()) {
    out.Printf("Legacy dirs:   %d (%s)\n", r.LegacyRemoved.size(), Bytes(sumBytes(r.LegacyRemoved)));
  }
  if (!r.StrayProjects.empty()) {
    out.Printf("Stray entries: %d (%s)\n", r.StrayProjects.size(), Bytes(sumBytes(r.StrayProjects)));
  }
  joinedLine(out, "Legacy joined:", r.LegacyJoined);
  joinedLine(out, "Joined cache: ", r.Joined);
  if (r.Runs.Jobs + r.Runs.Traces > 0) {
    out.Printf("Run cache:     %d job(s), %d trace(s) (%s)\n", r.Runs.Jobs, r.Runs.Traces,
               Bytes(r.Runs.Bytes));
  }
  if (r.Thumbs.Count > 0) {
    out.Printf("Thumbnails:    %d orphaned (%s)\n", r.Thumbs.Count, Bytes(r.Thumbs.Bytes));
  }
  if (r.Components.Count > 0) {
    out.Printf("Crops:         %d orphaned (%s)\n", r.Components.Count, Bytes(r.Components.Bytes));
  }
  if (r.AgentInstalls.Count > 0) {
    out.Printf("Agent installs: %d unfinished (%s)\n", r.AgentInstalls.Count, Bytes(r.AgentInstalls.Bytes));
  }
  if (r.Grants.Total() > 0) {
    out.Printf("Trust grants:  %d pruned (%d superseded, %d legacy rig, %d missing project)\n",
               r.Grants.Total(), r.Grants.Superseded, r.Grants.LegacyRigs, r.Grants.MissingProject);
  }
  if (!r.Projects.empty()) {
    out.Print("\nProjects:\n");
    for (const upkeep::ProjectGC& p : r.Projects) {
      // Twelve characters are enough to recognise a 40-character ID. substr stops at the end of
      // the string, so a short ID such as "demo" is kept whole and an empty one does not throw.
      const std::string key = p.ID.substr(0, 12);
      // A named project reads "Shop (0123456789ab)", an unnamed one just "0123456789ab".
      const std::string label =
          p.Name.empty() ? DisplayLine(key) : DisplayLine(p.Name) + " (" + DisplayLine(key) + ")";
      // The order of the tests matters: a removed project is reported as removed even if Skipped
      // is also set, and only a project with neither gets the sizes after the sweep and the blob
      // counts.
      if (p.RemovedEmpty) {
        out.Printf("  %-30s %s -> removed (empty)\n", label, Bytes(p.BytesBefore));
      } else if (!p.Skipped.empty()) {
        out.Printf("  %-30s %s (skipped: %s)\n", label, Bytes(p.BytesBefore), DisplayLine(p.Skipped));
      } else {
        out.Printf("  %-30s %s -> %s (%d blobs, %d anchor blobs%s)\n", label, Bytes(p.BytesBefore),
                   Bytes(p.BytesAfter), p.SweptBlobs, p.AnchorBlobs, p.Vacuumed ? ", vacuumed" : "");
      }
    }
  }
  for (const std::string& w : r.Warnings) out.Printf("warning: %s\n", DisplayLine(w));
  // A dry run differs in its verb here, as in the author key line; the other labels read the same
  // in both kinds of run.
  out.Printf("\n%s %s.\n", r.DryRun ? "Would reclaim" : "Reclaimed", Bytes(r.FreedBytes));
}

int gcCommand(const base::Context& ctx, const std::vector<std::string>& args, Stream& out_stream,
              Stream& err_stream) {
  stickyWriter out(out_stream), err(err_stream);
  // The work sits in a lambda so that each of its returns, early or not, passes through the check
  // of both writers below.
  auto body = [&]() -> int {
    FlagSet flags("gc");
    upkeep::GCOptions o;
    bool as_json = false;
    // Each option writes into o or as_json through its address, so these variables have to live
    // until parsing is over.
    flags.BoolVar(&o.DryRun, "dry-run", false, "report what would be reclaimed without modifying anything");
    flags.BoolVar(&as_json, "json", false, "print the storage and cleanup report as JSON");
    flags.BoolVar(&o.CacheOnly, "cache-only", false, "skip opening SQLite project stores");
    flags.BoolVar(&o.Vacuum, "vacuum", false, "force SQLite VACUUM");
    flags.BoolVar(&o.PruneEmptyProjects, "prune-empty-projects", false, "remove empty projects");
    flags.BoolVar(&o.PruneGrants, "prune-grants", false, "prune dead grants");
    flags.BoolVar(&o.AllCache, "all-cache", false, "evict all unlocked caches");
    // A negative result means carry on; anything else is the final exit status. This has to come
    // before the collection, so that a mistyped command such as "gc x" ends with 2 and removes
    // nothing.
    if (int s = checkPositionals(flags, args, 0, "takes no arguments", kGCUsage, out, err); s >= 0) {
      return s;
    }
    // The report is returned beside the status, not instead of it, so it also describes the work
    // done before a failure. That is why it is printed first and the status is looked at
    // afterwards.
    auto [report, status] = upkeep::GC(ctx, o);
    if (as_json) {
      // A failed JSON write is reported at once and ends the command, so a failed status from the
      // collection is then not printed as well.
      if (auto w = writeJSON(out, report); !w) {
        err.Printf("tandrel gc: writing report: %s\n", coreproc::DisplayLine(w.error().Message()));
        return kExitError;
      }
    } else {
      printGCReport(out, report);
    }
    if (!status) {
      // Cut short by an interrupt: what was done is reported above.
      err.Printf("tandrel gc: %s\n", coreproc::DisplayText(status.error().Message()));
      return kExitError;
    }
    return 0;
  };
  int status = body();
  // Only a success is turned into an error when a writer has failed; a usage mistake keeps its 2.
  // With standard output closed the collection has still run, but the command ends with 1 because
  // its report was lost.
  if (status == 0 && (out.Err() || err.Err())) return kExitError;
  return status;
}

int runGC(const std::vector<std::string>& args) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The first interrupt cancels the context, and the collection then stops between projects and
  // still reports, ending with 1. A second one ends the process at once with 130.
  auto stop = interruptible(cancel, LaterRequests::kExit130);
  // Runs on the way out, after the exit status is known: interrupt handling is stopped before the
  // context is cancelled, the reverse of the order in which they were set up.
  base::ScopeExit release([&] {
    stop();
    cancel();
  });
  FdStream out(1), err(2);
  return gcCommand(ctx, args, out, err);
}

}  // namespace tandrel::cli
