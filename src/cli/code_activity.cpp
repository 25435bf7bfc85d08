// The hot and dark commands over a captured project's code activity.
#include "cli/code_activity.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json_codec.h"
#include "behavior/activity.h"
#include "cli/inspect_project.h"
#include "coreproc/display.h"
#include "text/unicode.h"

namespace tandrel::cli {

// What hot --json prints; keys in sorted order.
struct hotOutput {
  // Null and an empty list mean different things to a JSON reader: no steps at all, or steps
  // without a matching symbol. The text output treats both as no rows.
  std::optional<std::vector<behavior::HotCodeEntry>> entries;  // null without steps
  std::optional<behavior::CaptureFreshness> freshness;
  bool sampled = false;
  // Also the denominator of the hit fraction printed on each text row.
  int64_t stepsSampled = 0;
  int64_t totalSteps = 0;
};
// Keys are written in the order listed here, so a new one belongs at its sorted place. runHot
// fills the struct by position, so moving a member means changing that initializer too.
TANDREL_JSON_DEFINE(hotOutput, (entries, "entries", kEmptyAsArray), (freshness, "freshness"),
                    (sampled, "sampled"), (stepsSampled, "stepsSampled"),
                    (totalSteps, "totalSteps"))

// What dark --json prints; keys in sorted order.
struct darkOutput {
  std::string commit;
  int64_t coveredFiles = 0;
  std::vector<std::string> dark;  // null when none
  // Kept apart from the list, which the limit can cut short; more tells how many paths were left
  // out.
  int64_t darkCount = 0;
  bool exact = false;
  std::optional<behavior::CaptureFreshness> freshness;
  int64_t more = 0;
  int64_t stepsScanned = 0;
  int64_t totalSourceFiles = 0;
  int64_t totalSteps = 0;
  // The JSON lists the routes, while the text output gives only their number.
  std::vector<std::string> unreachedRoutes;
};
// dark has no kEmptyAsArray, which is why it prints as null when empty while unreachedRoutes
// prints as an empty array.
TANDREL_JSON_DEFINE(darkOutput, (commit, "commit"), (coveredFiles, "coveredFiles"),
                    (dark, "dark"), (darkCount, "darkCount"), (exact, "exact"),
                    (freshness, "freshness"), (more, "more"), (stepsScanned, "stepsScanned"),
                    (totalSourceFiles, "totalSourceFiles"), (totalSteps, "totalSteps"),
                    (unreachedRoutes, "unreachedRoutes", kEmptyAsArray))

namespace {

// The defaults 200 and 40 and the maximum 500 repeat the flag definitions and kMaxSample, so they
// have to be changed together.
constexpr std::string_view kHotUsage =
    "usage: tandrel hot [--project DIR] [--tier TIER] [--repo NAME] [--sample N] [--limit N] "
    "[--json]\n"
    "\n"
    "Ranks non-accessor symbols executing on the largest share of captured steps.\n"
    "\n"
    "  --project DIR    repository path (default \".\")\n"
    "  --tier TIER      handler, state, async, server, presenter, composable or shell\n"
    "  --repo NAME      restrict to attributions from repository NAME\n"
    "  --sample N       evenly spaced steps to sample (default 200, max 500)\n"
    "  --limit N        maximum symbols (default 40)\n"
    "  --json           print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

// The default limit of 100 is repeated where runDark defines the flag.
constexpr std::string_view kDarkUsage =
    "usage: tandrel dark [--project DIR] [--prefix DIR] [--repo NAME] [--include-tests] "
    "[--exact] [--limit N] [--json]\n"
    "\n"
    "Lists tracked source files with no captured execution beside unreached routes.\n"
    "\n"
    "  --project DIR    repository path (default \".\")\n"
    "  --prefix DIR     restrict to tracked files under this repo-relative folder\n"
    "  --repo NAME      restrict attributed files to repository NAME\n"
    "  --include-tests  include test files in the dark file report\n"
    "  --exact          scan every captured step instead of the screen/op-covering subset\n"
    "  --limit N        maximum dark file paths (default 100)\n"
    "  --json           print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

// Inclusive. The usage text and the error message in runHot spell the number out as well.
constexpr int64_t kMaxSample = 500;

// The share as a percentage with one exact decimal: halves round away from zero.
double percent(double share) { return std::round(share * 1000) / 10; }

}  // namespace

// Arguments are checked in full before the project is opened, so a usage mistake returns 2
// whatever state the project is in. Failures of the inspection itself go through inspectFailed.
int runHot(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) -> int {
    FlagSet flags("hot");
    std::string project;
    bool as_json = false;
    behavior::HotCodeOptions options;
    // The flag set keeps pointers to these variables and to the option fields, so they must
    // outlive the parsing.
    inspectFlags(flags, &project, &as_json);
    flags.StringVar(&options.Tier, "tier", "", "code tier");
    flags.StringVar(&options.Repo, "repo", "", "restrict to attributions from repository NAME");
    flags.IntVar(&options.SampleSteps, "sample", 200, "evenly spaced steps to sample");
    flags.IntVar(&options.Limit, "limit", 40, "maximum symbols");
    // Zero or more is a final exit status, for instance after help or a mistake; a negative value
    // means carry on. The options hold the user's values only from here on.
    if (int s = checkPositionals(flags, args, 0, "unexpected argument", kHotUsage, out, err);
        s >= 0) {
      return s;
    }
    if (!parseTier("hot", options.Tier, err)) return 2;
    // Values out of range are refused, not clamped: 1 and 500 pass, 0 and 501 do not.
    if (options.SampleSteps < 1 || options.SampleSteps > kMaxSample) {
      err.Print("tandrel hot: sample must be between 1 and 500\n");
      return 2;
    }
    if (options.Limit < 1) {
      err.Print("tandrel hot: limit must be 1 or greater\n");
      return 2;
    }
    return runInspection("hot", project, err, [&](const inspection& in) -> int {
      auto hot = behavior::HotCode(in.ctx, *in.project.Store, &in.index, options);
      if (!hot) return inspectFailed(err, "hot", hot.error());
      // Filled by position, so the order must match hotOutput. Swapping the two step counts would
      // still compile and give wrong numbers. Entries is moved out, so rows are read from o
      // afterwards.
      hotOutput o{std::move(hot->Entries), in.freshness(), hot->Sampled, hot->StepsSampled,
                  hot->TotalSteps};
      // JSON replaces the text output completely, so the two are never mixed on out.
      if (as_json) return writeInspectJSON(out, err, "hot", o);
      out.Printf("sampled %d of %d steps\n", o.stepsSampled, o.totalSteps);
      printFreshness(out, o.freshness);
      // A null list becomes an empty one, leaving just the header lines. value_or returns a
      // temporary, which the range-for keeps alive for the whole loop.
      for (const behavior::HotCodeEntry& e : o.entries.value_or(std::vector<behavior::HotCodeEntry>{})) {
        // The share is rounded before formatting so that halves go up: 1 step of 16 is 0.0625,
        // which times 1000 is 62.5, rounds to 63 and prints as 6.3%. Formatting 6.25 directly
        // would usually give 6.2.
        out.Printf("  %5.1f%%  (%3d/%-3d)  avg=%4.1fL  %-10s  %s  %s\n", percent(e.StepShare),
                   e.StepsHit, o.stepsSampled, e.AvgLines, e.Tier, coreproc::DisplayLine(e.File),
                   coreproc::DisplayLine(e.Symbol));
      }
      return 0;
    });
  });
}

// Takes the same path as runHot: parse, check, open the project, then print JSON or text. It has
// no tier or sample size; --exact chooses how much is scanned.
int runDark(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) -> int {
    FlagSet flags("dark");
    std::string project;
    bool as_json = false;
    behavior::DarkFilesOptions options;
    inspectFlags(flags, &project, &as_json);
    flags.StringVar(&options.Prefix, "prefix", "", "repo-relative folder");
    flags.StringVar(&options.Repo, "repo", "", "restrict attributed files to repository NAME");
    flags.BoolVar(&options.IncludeTests, "include-tests", false, "include test files");
    flags.BoolVar(&options.Exact, "exact", false, "scan every captured step");
    flags.IntVar(&options.Limit, "limit", 100, "maximum dark file paths");
    if (int s = checkPositionals(flags, args, 0, "unexpected argument", kDarkUsage, out, err);
        s >= 0) {
      return s;
    }
    if (options.Limit < 1) {
      err.Print("tandrel dark: limit must be 1 or greater\n");
      return 2;
    }
    // A prefix of nothing but spaces counts as not given and skips the check. Any other is checked
    // in its trimmed form before the project is opened.
    std::string_view prefix = text::TrimSpace(options.Prefix);
    if (!prefix.empty() && !behavior::ValidDarkPrefix(prefix)) {
      err.Print(
          "tandrel dark: prefix must be a repository-relative folder path with no leading / or "
          "..\n");
      return 2;
    }
    return runInspection("dark", project, err, [&](const inspection& in) -> int {
      auto dark = behavior::DarkFiles(in.ctx, *in.project.Store, &in.index,
                                      in.project.Project.Repo, options);
      if (!dark) return inspectFailed(err, "dark", dark.error());
      // Filled by position in darkOutput's order, which mixes several counts of the same type, so
      // a swap would compile unnoticed. DarkCount is a value of its own and is not affected by
      // moving the list out.
      darkOutput o{dark->Commit,           dark->CoveredFiles,    std::move(dark->Dark),
                   dark->DarkCount,        dark->Exact,           in.freshness(),
                   dark->More,             dark->StepsScanned,    dark->TotalSourceFiles,
                   dark->TotalSteps,       std::move(dark->UnreachedRoutes)};
      if (as_json) return writeInspectJSON(out, err, "dark", o);
      out.Printf("source files: %d  covered: %d  dark: %d  (%s, %d/%d steps, %d unreached routes)\n",
                 o.totalSourceFiles, o.coveredFiles, o.darkCount, o.exact ? "exact" : "sampled",
                 o.stepsScanned, o.totalSteps, o.unreachedRoutes.size());
      printFreshness(out, o.freshness);
      // Paths come from the repository and go through DisplayLine before they are printed, as file
      // and symbol names do in runHot.
      for (const std::string& path : o.dark) out.Printf("  %s\n", coreproc::DisplayLine(path));
      // Printed only when the limit cut the list: with 130 dark files and the default limit of
      // 100, the last line would read +30 more.
      if (o.more > 0) out.Printf("  … +%d more\n", o.more);
      return 0;
    });
  });
}

}  // namespace tandrel::cli
