// The ingest command: one run folder with the one-folder settings, several
// inside one bulk write with a shared cache and one derive at the end, and a
// line or a JSON object per result.
#include "cli/ingest.h"

#include <chrono>
#include <string_view>

#include "base/context.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "cli/command.h"
#include "cli/flags.h"
#include "cli/output.h"
#include "cli/writable_project.h"
#include "ingest/run.h"
#include "paths/paths.h"
#include "store/capture/derive.h"
#include "store/store.h"

namespace tandrel::cli {

// What --json prints: every result, in the order the folders were named.
struct ingestOutput {
  // One entry for each folder named, a skipped one included; this holds because ingestAll either
  // gets through the whole list or returns an error and no results.
  std::vector<ingest::Result> Runs;
};
// The list is printed under one key even for a single folder, so a reader of the JSON meets one
// shape.
TANDREL_JSON_DEFINE(ingestOutput, (Runs, "runs"))

namespace {

constexpr std::string_view kIngestUsage =
    "usage: tandrel ingest --project DIR [--json] <run-dir>...\n"
    "\n"
    "Ingests one or more tandrel.trace/1 run folders directly into a project's Tandrel store.\n"
    "Useful for project-native harnesses (Playwright, Capybara, Compose/Gradle, Go tests, CI).\n"
    "\n"
    "  --project DIR   repository path (default \".\")\n"
    "  --json          print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

// One limit for the whole command: the same context goes to opening the project, to every folder
// and to the final derive, so many folders share these ten minutes.
constexpr auto kIngestLimit = std::chrono::minutes(10);

// Every folder, in the order named; the first failure stops.
base::Result<std::vector<ingest::Result>> ingestAll(const base::Context& ctx, store::Store& st,
                                                    const std::vector<std::string>& folders) {
  std::vector<ingest::Result> results;
  // Both paths below use this. A result is appended only when its folder succeeded, and the error
  // carries the folder as the user typed it, not the absolute path, so it can be matched to an
  // argument.
  auto one = [&](const std::string& folder, const ingest::Options& opt) -> base::Status {
    std::string abs = TRY(paths::Abs(folder));
    auto [res, err] = ingest::RunWith(ctx, st, abs, opt);
    // err is a status that is true on success, so the negation is the failure branch.
    if (!err) return base::Fail(base::Errorf("%s: %w", folder, err.error()));
    results.push_back(std::move(res));
    return base::Ok();
  };
  // A single folder goes without the bulk write, the cache and the Derive call below, and it sets
  // KeepSource itself where the bulk path takes its options from BulkOptions.
  if (folders.size() == 1) {
    ingest::Options opt;
    opt.KeepSource = true;
    TRY_STATUS(one(folders.front(), opt));
    return results;
  }
  // Declared outside the lambda because every folder's options get a plain pointer to it; it has
  // to outlive the BulkWrite call.
  auto cache = ingest::NewCache();
  TRY_STATUS(st.BulkWrite(ctx, [&]() -> base::Status {
    // A failing folder leaves the lambda at once, so later folders are not tried and Derive is not
    // reached.
    for (const std::string& folder : folders) {
      TRY_STATUS(one(folder, ingest::BulkOptions(cache.get())));
    }
    return base::Ok();
  }));
  TRY_STATUS(store::Derive(ctx, st));
  return results;
}

}  // namespace

int runIngest(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& errout) -> int {
    FlagSet flags("ingest");
    std::string project;
    bool as_json = false;
    flags.StringVar(&project, "project", ".", "repository path");
    flags.BoolVar(&as_json, "json", false, "print the result as JSON");
    std::vector<std::string> folders;
    if (auto parsed = parseFolderFlags(flags, args, folders); !parsed) {
      // A request for help comes back as a parse error too and has to be told apart first: it
      // prints to standard output with status 0, other errors go to standard error with status 2.
      if (base::Is(parsed.error(), ErrHelp)) {
        out.Print(kIngestUsage);
        return kExitOK;
      }
      errout.Printf("tandrel ingest: %v\n\n%s", parsed.error(), kIngestUsage);
      return kExitUsage;
    }
    if (folders.empty()) {
      errout.Printf("tandrel ingest: name at least one run folder\n\n%s", kIngestUsage);
      return kExitUsage;
    }

    auto [ctx, cancel] = base::WithTimeout(base::Background(), kIngestLimit);
    // Cancels on every way out from here on, the early returns included.
    base::ScopeExit cancel_at_end(cancel);
    auto opened = openWritableProject(ctx, project);
    if (!opened) {
      errout.Printf("tandrel ingest: %v\n", opened.error());
      return kExitError;
    }
    std::shared_ptr<store::Store> st = opened->Store;
    auto results = ingestAll(ctx, *st, folders);
    // Closed before either outcome is looked at, so a failed ingest closes the store too. If both
    // failed, only the ingest error is printed.
    auto closed = st->Close();
    if (!results) {
      errout.Printf("tandrel ingest: %v\n", plainStoreError(opened->Project, results.error()));
      return kExitError;
    }
    if (!closed) {
      errout.Printf("tandrel ingest: %v\n", closed.error());
      return kExitError;
    }
    // Printing starts only after all folders succeeded and the store closed, so a failure never
    // leaves half a list on standard output.
    if (!as_json) {
      for (const ingest::Result& r : *results) {
        // A pass that applied nothing says so; the status is the run's own, from before.
        if (r.Skipped && r.TraceChanged) {
          out.Printf("%s: skipped: its trace changed since the run was read, so it was left alone (%s)\n",
                     r.RunID, r.Status);
        } else if (r.Skipped) {
          out.Printf("%s: skipped: already landed (%s)\n", r.RunID, r.Status);
        } else {
          out.Printf("%s: %s (%d journeys, %d steps, %d frames, %d attributions)\n", r.RunID,
                     r.Status, r.Journeys, r.Steps, r.Frames, r.Attributions);
        }
      }
      return kExitOK;
    }
    if (auto s = writeJSON(out, ingestOutput{std::move(*results)}); !s) {
      errout.Printf("tandrel ingest: %v\n", s.error());
      return kExitError;
    }
    return kExitOK;
  });
}

}  // namespace tandrel::cli
