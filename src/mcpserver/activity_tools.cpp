// The code-activity tools: the code that runs on the largest share of captured
// steps, and the tracked source files no captured step ran.
#include <cmath>

#include "behavior/activity.h"
#include "mcpserver/checks.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/read_common.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"
#include "store/store.h"
#include "text/unicode.h"

namespace tandrel::mcpserver {

// Serves two read-only reports on captured code: the symbols that run on the largest share of
// steps, and the source files that no scanned step reached. Each tool has an input record, an
// output record and a handler, and the factories at the end bind the three together. A handler
// checks its arguments first, then works inside Server::call, where it gets the behavior index,
// runs the query and copies the result into the output record. Text from the captured application
// is shortened or filtered on the way and sits in a sub-record flagged as untrusted.
struct ListHotCodeIn {
  std::string tier;
  std::string repo;
  // Zero, the value when the argument is left out, selects the default given in the schema text;
  // the same goes for limit.
  int64_t sample_steps = 0;
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(ListHotCodeIn);
TANDREL_MCP_DEFINE(
    ListHotCodeIn,
    (tier, "tier", 0,
     "narrow to one tier: handler, state, async, server, presenter, composable or shell"),
    (repo, "repo", 0, "narrow to attributions from this repository name"),
    (sample_steps, "sample_steps", 0,
     "maximum steps to sample evenly across the capture, 1 to 500, default 200"),
    (limit, "limit", 0, "most symbols to return, 1 to 200, default 40"))

struct HotCodeRow {
  std::string repo;
  std::string file;
  std::string symbol;
  std::string tier;
  std::string source;
  int64_t stepsHit = 0;
  // A fraction of steps, rounded to three decimals before it is sent.
  double stepShare = 0;
  double avgLines = 0;
  int64_t totalLines = 0;
};
TANDREL_MCP_DECLARE(HotCodeRow);
TANDREL_MCP_DEFINE(HotCodeRow, (repo, "repo", kOmit), (file, "file"), (symbol, "symbol", kOmit),
                   (tier, "tier", kOmit), (source, "source", kOmit), (stepsHit, "stepsHit"),
                   (stepShare, "stepShare"), (avgLines, "avgLines"), (totalLines, "totalLines"))

struct HotCodeUntrusted {
  // Set by default and not changed by the handler, so the mark goes out with the entries even when
  // there are none.
  bool untrusted = true;
  std::vector<HotCodeRow> entries;
};
TANDREL_MCP_DECLARE(HotCodeUntrusted);
TANDREL_MCP_DEFINE(HotCodeUntrusted, (untrusted, "untrusted"), (entries, "entries", kArray))

struct HotCodeOut {
  int64_t stepsSampled = 0;
  int64_t totalSteps = 0;
  // True when the query looked at a sample rather than at every step; stepsSampled and totalSteps
  // then show how much was seen.
  bool sampled = false;
  std::optional<FreshnessOut> freshness;
  HotCodeUntrusted code;
};
TANDREL_MCP_DECLARE(HotCodeOut);
TANDREL_MCP_DEFINE(HotCodeOut, (stepsSampled, "stepsSampled"), (totalSteps, "totalSteps"),
                   (sampled, "sampled", kOmit), (freshness, "freshness", kOmit), (code, "code"))

struct ListDarkFilesIn {
  std::string prefix;
  std::string repo;
  bool include_tests = false;
  // Trades speed for certainty: a sample can miss the one step that ran a file, which would then
  // be reported as dark.
  bool exact = false;
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(ListDarkFilesIn);
TANDREL_MCP_DEFINE(
    ListDarkFilesIn,
    (prefix, "prefix", 0, "restrict tracked source files to this repository-relative folder prefix"),
    (repo, "repo", 0, "narrow attributed files to this repository name"),
    (include_tests, "include_tests", 0, "when true, include test files in the dark file report"),
    (exact, "exact", 0,
     "when true, scan every captured step instead of the fast screen/operation-covering sample"),
    (limit, "limit", 0, "most dark file paths to return, 1 to 400, default 100"))

struct DarkFilesApp {
  bool untrusted = true;
  std::vector<std::string> dark;
  // Holds a capped list; unreachedRoutes in the outer record carries the full count.
  std::vector<std::string> unreached;
};
TANDREL_MCP_DECLARE(DarkFilesApp);
TANDREL_MCP_DEFINE(DarkFilesApp, (untrusted, "untrusted"), (dark, "dark", kArray),
                   (unreached, "unreached", kOmit))

struct DarkFilesOut {
  int64_t stepsScanned = 0;
  int64_t totalSteps = 0;
  // Copied from the result rather than from the request, so it tells how the scan was really done.
  bool exact = false;
  int64_t totalSourceFiles = 0;
  int64_t coveredFiles = 0;
  int64_t darkCount = 0;
  int64_t more = 0;
  int64_t unreachedRoutes = 0;
  std::optional<FreshnessOut> freshness;
  DarkFilesApp fromApp;
};
TANDREL_MCP_DECLARE(DarkFilesOut);
TANDREL_MCP_DEFINE(DarkFilesOut, (stepsScanned, "stepsScanned"), (totalSteps, "totalSteps"),
                   (exact, "exact"), (totalSourceFiles, "totalSourceFiles"),
                   (coveredFiles, "coveredFiles"), (darkCount, "darkCount"),
                   (more, "more", kOmit), (unreachedRoutes, "unreachedRoutes"),
                   (freshness, "freshness", kOmit), (fromApp, "fromApp"))

namespace {

// Cuts noise digits from the output: 0.12345 becomes 123.45, rounds to 123 and returns as 0.123.
// Halves round away from zero.
double thousandths(double v) { return std::round(v * 1000) / 1000; }

// Compares the name with its own token form, so a name that token would alter is refused rather
// than silently changed into one that matches nothing. An empty name passes and means no
// narrowing.
base::Status checkRepoWord(std::string_view repo) {
  if (!repo.empty() && token(repo) != repo) return base::Fail(plainError("repo must be a single word"));
  return base::Ok();
}

base::Status listHotCode(Server& s, const base::Context& ctx, const ListHotCodeIn& in,
                         HotCodeOut& out) {
  // All arguments are checked before Server::call, so a bad one fails without any work on the
  // store.
  TRY_STATUS(checkTier("tier", in.tier));
  TRY_STATUS(checkRepoWord(in.repo));
  // The two numbers are the default and the ceiling promised in the schema text above; change them
  // together.
  const int64_t sample = TRY(checkLimit(in.sample_steps, 200, 500));
  const int64_t limit = TRY(checkLimit(in.limit, 40, 200));
  return s.call(ctx, "list_hot_code", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    // Held for the whole callback, because HotCode gets only the bare pointer and the run list is
    // read again afterwards.
    auto idx = TRY(s.behaviorIndex(cctx, st));
    behavior::HotCodeResult hot =
        TRY(behavior::HotCode(cctx, st, idx.get(), {in.tier, in.repo, sample, limit}));
    out.stepsSampled = hot.StepsSampled;
    out.totalSteps = hot.TotalSteps;
    out.sampled = hot.Sampled;
    out.freshness = freshnessRunsOut(cctx, s, idx->Runs);
    // Stands in when the result has no entry list, so the loop runs zero times. As a const lvalue
    // it also lets the conditional below bind to the real list without copying it.
    static const std::vector<behavior::HotCodeEntry> kNone;
    for (const behavior::HotCodeEntry& e : hot.Entries ? *hot.Entries : kNone) {
      // Filled by position, so the values must follow the member order of HotCodeRow. The first
      // five members are all strings, and swapping two of them would still compile.
      out.code.entries.push_back({clip(e.Repo, 80), clip(e.File), clip(e.Symbol),
                                  knownWord(kCodeTiers, e.Tier), token(e.Source), e.StepsHit,
                                  thousandths(e.StepShare), thousandths(e.AvgLines),
                                  e.TotalLines});
    }
    return base::Ok();
  });
}

base::Status listDarkFiles(Server& s, const base::Context& ctx, const ListDarkFilesIn& in,
                           DarkFilesOut& out) {
  TRY_STATUS(checkRepoWord(in.repo));
  // Trimmed first, so a prefix of blanks counts as none and the report covers the whole
  // repository.
  const std::string prefix(text::TrimSpace(in.prefix));
  if (!prefix.empty() && !behavior::ValidDarkPrefix(prefix)) {
    return base::Fail(
        plainError("prefix must be a repository-relative folder path with no leading / or .."));
  }
  const int64_t limit = TRY(checkLimit(in.limit, 100, 400));
  // The tracked files are listed from this folder, so the tool can't answer from the capture
  // alone.
  const std::string& repo_dir = s.options().Project.Repo;
  if (repo_dir.empty()) {
    return base::Fail(plainError("list_dark_files needs the repository path from --project"));
  }
  return s.call(ctx, "list_dark_files", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    auto idx = TRY(s.behaviorIndex(cctx, st));
    behavior::DarkFilesResult dark = TRY(behavior::DarkFiles(
        cctx, st, idx.get(), repo_dir, {prefix, in.repo, in.include_tests, in.exact, limit}));
    out.stepsScanned = dark.StepsScanned;
    out.totalSteps = dark.TotalSteps;
    out.exact = dark.Exact;
    out.totalSourceFiles = dark.TotalSourceFiles;
    out.coveredFiles = dark.CoveredFiles;
    out.darkCount = dark.DarkCount;
    out.more = dark.More;
    // Counted before the list is cut below: with 70 unreached routes this says 70 while the list
    // shows 50.
    out.unreachedRoutes = static_cast<int64_t>(dark.UnreachedRoutes.size());
    out.freshness = freshnessRunsOut(cctx, s, idx->Runs);
    // The query already applied the limit, so the list's own size is passed as the cap and only
    // the text of each path is clipped.
    out.fromApp.dark = clipSlice(dark.Dark, dark.Dark.size());
    out.fromApp.unreached = clipSlice(dark.UnreachedRoutes, 50);
    return base::Ok();
  });
}

}  // namespace

// The template arguments must match the handler's input and output records, since the binding
// passes those types to it.
Tool listHotCodeTool(Server& server, const ToolRow& row) {
  return bindTool<ListHotCodeIn, HotCodeOut>(server, row, listHotCode);
}
Tool listDarkFilesTool(Server& server, const ToolRow& row) {
  return bindTool<ListDarkFilesIn, DarkFilesOut>(server, row, listDarkFiles);
}

}  // namespace tandrel::mcpserver
