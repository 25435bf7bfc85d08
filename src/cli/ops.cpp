// The ops and op commands: listing a captured project's canonical operations
// with filters, and inspecting one of them.
#include "cli/ops.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/format.h"
#include "base/json_codec.h"
#include "behavior/activity.h"
#include "behavior/detail.h"
#include "behavior/index.h"
#include "behavior/profile.h"
#include "cli/inspect_project.h"
#include "coreproc/display.h"

namespace tandrel::cli {

// One row of ops --json.
struct opSummary {
  // The order of these members matters, because summarize fills them by position. Several
  // neighbours share the type int64_t, so a swap would compile and put numbers under the wrong
  // keys.
  std::string id;
  std::string key;
  std::string category;
  int64_t steps = 0;
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t fromScreens = 0;
  int64_t toScreens = 0;
  int64_t journeys = 0;
  std::vector<std::string> sections;
};
// A row without "failed" has no failed steps, and one without "sections" was seen in none; the
// other keys are present in each row.
TANDREL_JSON_DEFINE(opSummary, (id, "id"), (key, "key"), (category, "category"),
                    (steps, "steps"), (passed, "passed"), (failed, "failed", kOmitEmpty),
                    (fromScreens, "fromScreens"), (toScreens, "toScreens"),
                    (journeys, "journeys"), (sections, "sections", kOmitEmpty))

struct opsOutput {
  // The number of operations that match the filters, not of the rows listed. Together with more it
  // satisfies count = rows + more.
  int64_t count = 0;
  int64_t more = 0;
  std::vector<opSummary> operations;
};
TANDREL_JSON_DEFINE(opsOutput, (count, "count"), (more, "more"),
                    (operations, "operations", kEmptyAsArray))

// What op --json prints; keys in sorted order.
struct opOutput {
  // runOp fills this struct by position, so a member added or moved here needs the same change in
  // its initialiser.
  std::string category;
  behavior::CodeProfile code;
  int64_t codeSteps = 0;
  std::optional<behavior::CaptureFreshness> freshness;
  std::string id;
  std::string key;
  std::vector<behavior::Outcome> outcomes;
  std::optional<behavior::ServerEffects> serverEffects;
  int64_t steps = 0;
  std::vector<behavior::TriggerBinding> triggers;
};
TANDREL_JSON_DEFINE(opOutput, (category, "category"), (code, "code"), (codeSteps, "codeSteps"),
                    (freshness, "freshness"), (id, "id"), (key, "key"),
                    (outcomes, "outcomes", kEmptyAsArray), (serverEffects, "serverEffects"),
                    (steps, "steps"), (triggers, "triggers", kEmptyAsArray))

namespace {

constexpr std::string_view kOpsUsage =
    "usage: tandrel ops [--project DIR] [--category CAT] [--section NAME] [--query TEXT] "
    "[--limit N] [--json]\n"
    "\n"
    "Lists canonical behavioral operations captured for a project, busiest first.\n"
    "\n"
    "  --project DIR    repository path (default \".\")\n"
    "  --category CAT   action, navigation, form, read or system\n"
    "  --section NAME   only operations seen in sections matching NAME\n"
    "  --query TEXT     match operation key, labels or UI slots\n"
    "  --limit N        maximum rows (default 50, 0 for all)\n"
    "  --json           print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

constexpr std::string_view kOpUsage =
    "usage: tandrel op <id|key> [--project DIR] [--tier TIER] [--include-ui] [--limit N] "
    "[--json]\n"
    "\n"
    "Inspects one canonical operation: screen transition outcomes, UI component triggers, code\n"
    "by architectural tier (keeping partial branch lines distinct) and server side effects.\n"
    "\n"
    "  --project DIR    repository path (default \".\")\n"
    "  --tier TIER      handler, state, async, server, presenter, composable or shell\n"
    "  --include-ui     list presenter/composable/shell rows in code.ui\n"
    "  --limit N        maximum code rows per tier bucket (default 25)\n"
    "  --json           print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

// Sample operations the baseline takes, and the rows op prints of a list.
constexpr int64_t kBaselineOps = 12;
// Applies to the outcomes and triggers of the text output; --json carries both lists whole.
constexpr size_t kListedRows = 10;

// Compares exactly, so "Form" is refused where "form" is accepted. The names must stay in step
// with the message in runOps and the usage text.
bool knownCategory(std::string_view category) {
  for (std::string_view c : {"action", "navigation", "form", "read", "system"}) {
    if (category == c) return true;
  }
  return false;
}

opSummary summarize(const behavior::Operation& op) {
  return {op.ID,      op.Key,         op.Category,  op.Steps,    op.Passed,
          op.Failed,  op.FromScreens, op.ToScreens, op.Journeys, op.Sections};
}

// Gives list items the same treatment as single captured values before they are printed, which the
// %v of a whole list would otherwise skip.
std::vector<std::string> displayLines(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const std::string& item : items) out.push_back(coreproc::DisplayLine(item));
  return out;
}

// Prints one tier as a heading and rows, or nothing when the tier is empty. The row starts with
// the steps that hit the code over the steps analysed.
void printCodeBucket(stickyWriter& out, std::string_view name,
                     const std::vector<behavior::CodeEntry>& rows, int64_t analyzed) {
  if (rows.empty()) return;
  out.Printf("\n%s:\n", name);
  for (const behavior::CodeEntry& row : rows) {
    std::string tail;
    if (row.Plumbing) tail += " [plumbing]";
    // Uses the row's own hits as its base: 5 hits of which 2 were partial give "[partial 2/5]",
    // however many steps were analysed.
    if (row.PartialSteps > 0) tail += base::Sprintf(" [partial %d/%d]", row.PartialSteps, row.StepsHit);
    // Taking the larger value keeps the fraction from exceeding one. With 3 analysed and 5 hits it
    // prints 5/5, not 5/3.
    out.Printf("  %3d/%-3d  %s  %s  lines=%s%s\n", row.StepsHit, std::max(analyzed, row.StepsHit),
               coreproc::DisplayLine(row.File), coreproc::DisplayLine(row.Symbol), row.Lines, tail);
  }
}

// Prints from the same opOutput that --json writes, so both forms rest on one set of data.
// Captured names, files and slots pass through DisplayLine on the way.
void printOp(stickyWriter& out, const opOutput& o) {
  out.Printf("%s  %s  (%s, %d steps, %d analyzed)\n", o.id, coreproc::DisplayLine(o.key),
             o.category, o.steps, o.codeSteps);
  printFreshness(out, o.freshness);
  if (!o.outcomes.empty()) {
    out.Print("\noutcomes:\n");
    // Stops after kListedRows entries in the order received, without sorting them here.
    for (size_t i = 0; i < o.outcomes.size() && i < kListedRows; ++i) {
      const behavior::Outcome& oc = o.outcomes[i];
      out.Printf("  %4dx  %s -> %s [%s]\n", oc.Count, coreproc::DisplayLine(oc.FromScreenName),
                 coreproc::DisplayLine(oc.ToScreenName), oc.Status);
    }
  }
  if (!o.triggers.empty()) {
    out.Print("\ntriggers:\n");
    for (size_t i = 0; i < o.triggers.size() && i < kListedRows; ++i) {
      const behavior::TriggerBinding& t = o.triggers[i];
      out.Printf("  %4dx  %s (%s) at %s:%d  slot=%s\n", t.Steps, coreproc::DisplayLine(t.Component),
                 t.Kind, coreproc::DisplayLine(t.File), t.Line, coreproc::DisplayLine(t.Slot));
    }
  }
  const behavior::CodeProfile& code = o.code;
  // The buckets share StepsAnalyzed as their base, so fractions can be compared across tiers. It
  // comes from the code profile, while the first line prints codeSteps.
  printCodeBucket(out, "handlers", code.Handlers, code.StepsAnalyzed);
  printCodeBucket(out, "server", code.Server, code.StepsAnalyzed);
  printCodeBucket(out, "state", code.State, code.StepsAnalyzed);
  printCodeBucket(out, "async", code.Async, code.StepsAnalyzed);
  printCodeBucket(out, "ui", code.UI, code.StepsAnalyzed);
  // Tells the reader that UI rows exist but were held back, since an empty ui bucket prints no
  // heading of its own.
  if (code.MoreUI > 0) out.Printf("\nui: +%d more (pass --include-ui to list)\n", code.MoreUI);
  if (o.serverEffects) {
    const behavior::ServerEffects& fx = *o.serverEffects;
    // A list that is absent prints like an empty one, so the text does not show the difference;
    // the JSON gets the original optional values.
    out.Printf("\nserver effects (%d steps): written=%v jobs=%v\n", fx.StepsWithEvidence,
               displayLines(fx.WrittenTables.value_or(std::vector<std::string>{})),
               displayLines(fx.Jobs.value_or(std::vector<std::string>{})));
  }
}

}  // namespace

int runOps(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) -> int {
    FlagSet flags("ops");
    std::string project, category, section, query;
    bool as_json = false;
    int64_t limit = 50;
    inspectFlags(flags, &project, &as_json);
    flags.StringVar(&category, "category", "", "action, navigation, form, read or system");
    flags.StringVar(&section, "section", "", "only operations seen in sections matching NAME");
    flags.StringVar(&query, "query", "", "match operation key, labels or UI slots");
    flags.IntVar(&limit, "limit", 50, "maximum rows (default 50, 0 for all)");
    // Parses the flags into the variables above and refuses any positional. A result of 0 is help
    // already printed, hence the test for 0 or more.
    if (int s = checkPositionals(flags, args, 0, "unexpected argument", kOpsUsage, out, err);
        s >= 0) {
      return s;
    }
    // Refused before the project is opened, so a misspelt category is a usage mistake with status
    // 2 and not an empty list. An empty category means no filter.
    if (!category.empty() && !knownCategory(category)) {
      err.Print("tandrel ops: category must be one of action, navigation, form, read or system\n");
      return 2;
    }
    // Negative values are refused because 0 already stands for no limit.
    if (limit < 0) {
      err.Print("tandrel ops: limit must be 0 or greater\n");
      return 2;
    }
    return runInspection("ops", project, err, [&](const inspection& in) -> int {
      std::vector<behavior::Operation> matches =
          in.index.FilterOperations(category, "", section, query);
      const auto total = static_cast<int64_t>(matches.size());
      // With 120 matches, a limit of 50 shows 50 and leaves 70 for more; a limit of 0 or 200 shows
      // all 120 and leaves 0. Since shown never exceeds total, indexing matches below stays in
      // range.
      const int64_t shown = limit == 0 || limit >= total ? total : limit;
      opsOutput o{total, total - shown, {}};
      // The rows are cut before the output form is chosen, so --limit holds for JSON as well as
      // for text.
      for (int64_t i = 0; i < shown; ++i) o.operations.push_back(summarize(matches[i]));
      if (as_json) return writeInspectJSON(out, err, "ops", o);
      for (int64_t i = 0; i < shown; ++i) {
        const behavior::Operation& op = matches[i];
        out.Printf("%-15s  %-10s  %5d steps  %3d->%-3d screens  %s\n", op.ID, op.Category,
                   op.Steps, op.FromScreens, op.ToScreens, coreproc::DisplayLine(op.Key));
      }
      if (o.more > 0) out.Printf("… +%d more (total %d)\n", o.more, total);
      return 0;
    });
  });
}

int runOp(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) -> int {
    FlagSet flags("op");
    std::string project, tier;
    bool as_json = false, include_ui = false;
    int64_t limit = 25;
    inspectFlags(flags, &project, &as_json);
    flags.StringVar(&tier, "tier", "", "handler, state, async, server, presenter, composable or shell");
    flags.BoolVar(&include_ui, "include-ui", false, "list presenter/composable/shell rows in code.ui");
    flags.IntVar(&limit, "limit", 25, "maximum code rows per tier bucket (default 25)");
    // The flag set's own usage is silenced because the code below prints kOpUsage itself: to
    // standard output for help, to standard error for a mistake.
    flags.Usage = [] {};
    std::vector<std::string> positionals;
    // Separates options from positionals first, so options may follow the operation, as in "op KEY
    // --tier state".
    if (auto parsed = parseFolderFlags(flags, args, positionals); !parsed) {
      if (base::Is(parsed.error(), ErrHelp)) {
        out.Print(kOpUsage);
        return 0;
      }
      err.Printf("tandrel op: %v\n\n%s", parsed.error(), kOpUsage);
      return 2;
    }
    if (positionals.size() != 1) {
      err.Printf("tandrel op: name one operation id or key\n\n%s", kOpUsage);
      return 2;
    }
    if (!parseTier("op", tier, err)) return 2;
    // Here 0 is refused, unlike in ops, where it means no limit.
    if (limit <= 0) {
      err.Print("tandrel op: limit must be 1 or greater\n");
      return 2;
    }
    // Refers to the string inside positionals, which must stay unchanged until the inspection has
    // finished.
    const std::string& wanted = positionals.front();
    return runInspection("op", project, err, [&](const inspection& in) -> int {
      const behavior::Operation* op = in.index.FindOperation(wanted);
      // Status 1 and not 2: the command line was well formed, but the project holds no such
      // operation.
      if (op == nullptr) {
        err.Printf("tandrel op: no operation matching %q; run 'tandrel ops' to list operations\n",
                   coreproc::DisplayLine(wanted));
        return 1;
      }
      // Loaded before the inspection, which receives it through options as the basis of comparison
      // for this operation's code.
      auto baseline = behavior::LoadBaseline(in.ctx, *in.project.Store, in.index, kBaselineOps);
      if (!baseline) return inspectFailed(err, "op", baseline.error());
      behavior::InspectOptions options;
      options.Operation = *op;
      options.Tier = tier;
      options.IncludeUICode = include_ui;
      options.Limit = limit;
      // A pointer to the local result, so baseline has to live until InspectOperation returns.
      options.Baseline = &*baseline;
      // The same steps the MCP tool judges UI code against.
      options.BaselineStepIDs = in.index.BaselineStepIDs(op->ID, kBaselineOps);
      auto detail = behavior::InspectOperation(in.ctx, *in.project.Store, options);
      if (!detail) return inspectFailed(err, "op", detail.error());
      // Filled in the member order of opOutput. The moves empty parts of detail, so it must not be
      // read after this statement; the operation's own fields are copied from the index.
      opOutput o{op->Category,        std::move(detail->Code),     detail->CodeSteps,
                 in.freshness(),      op->ID,                      op->Key,
                 op->Outcomes,        std::move(detail->ServerEffects), op->Steps,
                 std::move(detail->Triggers)};
      if (as_json) return writeInspectJSON(out, err, "op", o);
      printOp(out, o);
      return 0;
    });
  });
}

}  // namespace tandrel::cli
