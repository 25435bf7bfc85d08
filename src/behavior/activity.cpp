// Capture freshness against git's HEAD, hot code from an even sample of the
// steps, and dark files: tracked source files no read step ran.
#include "behavior/activity.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>

#include "gitx/repo.h"
#include "paths/paths.h"
#include "store/capture/attributions.h"
#include "store/capture/behaviour.h"
#include "text/unicode.h"

namespace tandrel::behavior {
namespace {

// Answers three questions from an Index, git and the store: how far captures lag behind HEAD,
// which code the sampled steps hit most, and which tracked source files no scanned step reached.
// Freshness reduces the runs to a newest-first commit list and compares the front one with HEAD.
// Hot code and dark files pick step ids from the index, pass them to the store and shape what
// comes back. Dark files also uses the freshness code to find a commit when HEAD cannot be read.
// Nothing is kept between calls.
constexpr int64_t kRevListLimit = 501;
// DarkFiles scans 800 steps or fewer in full; from 801 on it scans a chosen subset of at most 800,
// unless Exact is asked for.
constexpr int64_t kCoverageLimit = 800;

// isSourceFile lower-cases a file's extension before looking here, so an entry must be lower case
// and keep its dot.
constexpr std::array<std::string_view, 22> kSourceExtensions = {
    ".kt", ".kts", ".java", ".swift", ".go", ".rb", ".ts", ".tsx", ".js",   ".jsx", ".py",
    ".rs", ".c",   ".cc",   ".cpp",   ".h",  ".m",  ".mm", ".cs",  ".dart", ".vue", ".svelte"};
// Matched as whole segments and by exact case: "build" skips app/build/R.java but not
// app/builder/R.java.
constexpr std::array<std::string_view, 9> kSkippedDirs = {
    ".git", "dist", ".next", "build", "vendor", ".gradle", ".tandrel", "testdata", "node_modules"};
constexpr std::array<std::string_view, 10> kTestDirs = {
    "spec",      "test",      "tests",      "iosTest",     "jvmTest",
    "__mocks__", "__tests__", "commonTest", "androidTest", "desktopTest"};
constexpr std::array<std::string_view, 17> kTestEndings = {
    "_test.go",  "Test.kt",   "Tests.kt",   "Spec.kt",     "_spec.rb",  ".test.ts",
    ".test.tsx", ".spec.ts",  ".spec.tsx",  ".test.js",    ".test.jsx", ".spec.js",
    ".spec.jsx", "Test.java", "Tests.java", "Tests.swift", "Test.swift"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& table, std::string_view s) {
  return std::find(table.begin(), table.end(), s) != table.end();
}

// Each segment of a slash path, the file name included.
template <typename Pred>
bool anySegment(std::string_view path, Pred pred) {
  // With no slash left, substr(0, npos) is the whole rest, so the last segment is tested before
  // the loop ends: "a/b" tries "a", then "b".
  while (true) {
    std::size_t slash = path.find('/');
    if (pred(path.substr(0, slash))) return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

std::string_view baseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view withoutDotSlash(std::string_view path) {
  if (path.starts_with("./")) path.remove_prefix(2);
  return path;
}

// Positions floor(total * j / n) for j in [0, n), or all when n >= total.
std::vector<std::string> evenSample(const std::vector<std::string>& ids, int64_t n) {
  const int64_t total = static_cast<int64_t>(ids.size());
  if (n >= total) return ids;
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  // Multiplying before dividing spreads the positions: 10 ids with n = 3 give 0, 3 and 6. As n is
  // below total here, no position repeats. n must not be negative.
  for (int64_t j = 0; j < n; ++j) out.push_back(ids[static_cast<std::size_t>(total * j / n)]);
  return out;
}

// The prefix as a folder with a trailing "/", or "" for the whole tree.
std::string cleanPrefix(std::string_view prefix) {
  std::string p = paths::Clean(text::TrimSpace(prefix));
  if (p.starts_with("./")) p.erase(0, 2);
  if (p == "." || p == "/") return "";
  // The closing slash makes a prefix match end at a folder boundary: "src/app/" takes src/app/x.kt
  // but not src/apple.kt.
  return p + "/";
}

}  // namespace

std::optional<CaptureFreshness> InspectFreshnessRuns(const base::Context& ctx,
                                                     std::string_view repo_dir,
                                                     const std::vector<model::Run>& runs) {
  // Walks the runs backwards, so the newest commit comes first and a repeated one keeps its newest
  // place. An empty status passes the passed_only filter.
  auto collect = [&](bool passed_only) {
    std::vector<std::string> commits;
    std::unordered_set<std::string> seen;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
      if (passed_only && !it->Status.empty() && it->Status != "passed") continue;
      std::string commit(text::TrimSpace(it->Commit));
      if (commit.empty() || commit == "unknown") continue;
      if (seen.insert(commit).second) commits.push_back(std::move(commit));
    }
    return commits;
  };
  std::vector<std::string> commits = collect(true);
  // Runs that did not pass count only when no passed run names a usable commit.
  if (commits.empty()) commits = collect(false);
  if (commits.empty()) return std::nullopt;

  CaptureFreshness f;
  f.Commits = std::move(commits);
  if (repo_dir.empty()) return f;
  auto head = gitx::Head(ctx, repo_dir);
  // Without a readable HEAD the result still lists the commits, with CommitsBehind at -1 and Stale
  // false.
  if (!head || head->empty()) return f;
  f.HeadCommit = *head;
  const std::string& newest = f.Commits.front();
  if (f.HeadCommit == newest) {
    f.CommitsBehind = 0;
    return f;
  }
  // Set before the ancestry check, so a capture from another branch, or a commit git cannot
  // resolve, is stale with an unknown distance of -1.
  f.Stale = true;
  // gitx keeps a stored commit a revision, never an option, whatever it says.
  auto ancestor = gitx::IsAncestor(ctx, repo_dir, newest, f.HeadCommit);
  if (!ancestor || !*ancestor) return f;
  // The two-dot range holds the commits reachable from HEAD but not from the captured one. Asking
  // for 501 at most keeps "more than 500" distinct from exactly 500.
  auto listed = gitx::RevList(ctx, repo_dir, newest + ".." + f.HeadCommit, kRevListLimit);
  if (listed) f.CommitsBehind = static_cast<int64_t>(listed->size());
  return f;
}

std::optional<CaptureFreshness> InspectFreshness(const base::Context& ctx,
                                                 std::string_view repo_dir, const Index* index) {
  if (index == nullptr) return std::nullopt;
  return InspectFreshnessRuns(ctx, repo_dir, index->Runs);
}

base::Result<HotCodeResult> HotCode(const base::Context& ctx, store::Store& store,
                                    const Index* index, const HotCodeOptions& options) {
  HotCodeResult result;
  if (index == nullptr || index->AllStepIDs.empty()) return result;
  // 0 becomes 200 and 10000 becomes 500; evenSample then returns all ids if the project has no
  // more than that.
  int64_t n = options.SampleSteps <= 0 ? 200 : std::min<int64_t>(options.SampleSteps, 500);
  std::vector<std::string> ids = evenSample(index->AllStepIDs, n);
  store::AttributionFilter filter;
  if (!options.Tier.empty()) filter.Tiers = {options.Tier};
  filter.Repo = options.Repo;
  filter.ExcludeFlags = {"accessor"};
  auto rows =
      TRY(store::StepsHotCode(ctx, store, ids, options.Limit <= 0 ? 40 : options.Limit, filter));
  result.StepsSampled = static_cast<int64_t>(ids.size());
  result.TotalSteps = static_cast<int64_t>(index->AllStepIDs.size());
  result.Sampled = result.StepsSampled < result.TotalSteps;
  // From here Entries is present even when the store returns no rows; it stays absent only on the
  // early return for an index without steps.
  result.Entries.emplace().reserve(rows.size());
  for (auto& row : rows) {
    HotCodeEntry e{std::move(row.Repo),
                   std::move(row.File),
                   std::move(row.Symbol),
                   std::move(row.Tier),
                   std::move(row.Source),
                   row.StepsHit,
                   0,
                   0,
                   row.TotalLines};
    // A share of the sampled steps, not of all steps: 2 hits among 3 sampled give about 0.67.
    if (result.StepsSampled > 0)
      e.StepShare = static_cast<double>(e.StepsHit) / static_cast<double>(result.StepsSampled);
    if (e.StepsHit > 0)
      e.AvgLines = static_cast<double>(e.TotalLines) / static_cast<double>(e.StepsHit);
    result.Entries->push_back(std::move(e));
  }
  return result;
}

bool ValidDarkPrefix(std::string_view prefix) {
  // DarkFiles only filters tree paths by its prefix and leaves this check to its caller. An empty
  // prefix is not valid here, though DarkFiles takes it as the whole tree.
  return prefix.find('\\') == std::string_view::npos && paths::IsLocal(prefix);
}

bool isSourceFile(std::string_view path) {
  std::string_view name = baseName(path);
  // The dot is sought in the file name alone, so one in a folder name gives no extension. "notes."
  // yields just ".", which is not in the table.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return among(kSourceExtensions, ext);
}

bool isSkippedDir(std::string_view path) {
  return anySegment(path, [](std::string_view seg) { return among(kSkippedDirs, seg); });
}

bool isTestFile(std::string_view path) {
  if (anySegment(path, [](std::string_view seg) { return among(kTestDirs, seg); })) return true;
  std::string_view name = baseName(path);
  return std::any_of(kTestEndings.begin(), kTestEndings.end(),
                     [&](std::string_view end) { return name.ends_with(end); });
}

std::vector<std::string> coverageStepIDs(const Index& index, int64_t limit) {
  std::vector<std::string> out;
  std::unordered_set<std::string> taken;
  auto take = [&](const std::string& id) {
    // Checked before adding, so a limit of 0 adds nothing. The result says whether there is still
    // room; an empty or repeated id uses none.
    if (static_cast<int64_t>(out.size()) >= limit) return false;
    if (!id.empty() && taken.insert(id).second) out.push_back(id);
    return static_cast<int64_t>(out.size()) < limit;
  };
  for (const auto& op : index.Operations) {
    std::set<std::string_view> platforms;
    for (const auto& ref : op.StepRefs) {
      // The set is made anew for each operation, so only its first reference per platform is
      // offered, even if that id was already taken.
      if (platforms.insert(ref.Platform).second && !take(ref.StepID)) return out;
    }
  }
  for (const auto& screen : index.Screens) {
    if (!take(screen.BestStepID)) return out;
  }
  int64_t rest = limit - static_cast<int64_t>(out.size());
  // The sample is drawn from all steps, so it can hit ids already taken. Those are not replaced,
  // and the result may end up shorter than limit.
  for (const auto& id : evenSample(index.AllStepIDs, rest)) {
    if (!take(id)) return out;
  }
  return out;
}

base::Result<DarkFilesResult> DarkFiles(const base::Context& ctx, store::Store& store,
                                        const Index* index, std::string_view repo_dir,
                                        const DarkFilesOptions& options) {
  DarkFilesResult result;
  // The tree comes from HEAD, else from the newest captured commit, else from the literal "HEAD",
  // in which case the listing decides whether the call fails.
  if (auto head = gitx::Head(ctx, repo_dir); head && !head->empty()) {
    result.Commit = *head;
  } else if (auto fresh = InspectFreshness(ctx, "", index)) {
    result.Commit = fresh->Commits.front();
  } else {
    result.Commit = "HEAD";
  }
  auto tree = TRY(gitx::LsTree(ctx, repo_dir, result.Commit));

  const std::string prefix = cleanPrefix(options.Prefix);
  // Lets the prefix name a single file: "src/app/home.kt/" starts no path, but without its slash
  // it equals that file's path.
  const std::string_view prefix_file =
      std::string_view(prefix).substr(0, prefix.empty() ? 0 : prefix.size() - 1);
  // These views point into tree, which must stay alive and unchanged until the dark paths are
  // copied out.
  std::vector<std::string_view> sources;
  for (const auto& entry : tree) {
    if (entry.Type != "blob") continue;
    std::string_view path = withoutDotSlash(entry.Path);
    if (!prefix.empty() && !path.starts_with(prefix) && path != prefix_file) continue;
    if (isSkippedDir(path) || !isSourceFile(path)) continue;
    if (!options.IncludeTests && isTestFile(path)) continue;
    sources.push_back(path);
  }
  std::sort(sources.begin(), sources.end());

  const int64_t total = index == nullptr ? 0 : static_cast<int64_t>(index->AllStepIDs.size());
  result.TotalSteps = total;
  // A null index has a total of 0 and so counts as exact; the sampling branch below can therefore
  // dereference index.
  result.Exact = options.Exact || total <= kCoverageLimit;
  std::vector<std::string> steps;
  // steps stays empty here, and the store query then covers every step instead of none.
  if (result.Exact) {
    result.StepsScanned = total;
  } else {
    steps = coverageStepIDs(*index, kCoverageLimit);
    result.StepsScanned = static_cast<int64_t>(steps.size());
  }
  auto files = TRY(store::StepsAttributedFiles(ctx, store, steps, options.Repo));
  std::unordered_set<std::string_view> covered;
  // Both sides lose a leading "./", so an attribution to ./src/app/home.kt covers the tree's
  // src/app/home.kt.
  for (const auto& f : files) covered.insert(withoutDotSlash(f));

  const int64_t limit = options.Limit <= 0 ? 100 : options.Limit;
  for (std::string_view path : sources) {
    if (covered.contains(path)) {
      ++result.CoveredFiles;
      continue;
    }
    // The sources are sorted, so the list keeps the first dark paths and More counts the others:
    // 132 dark files at a limit of 100 give 100 listed and 32 more.
    if (static_cast<int64_t>(result.Dark.size()) < limit) {
      result.Dark.emplace_back(path);
    } else {
      ++result.More;
    }
  }
  result.TotalSourceFiles = static_cast<int64_t>(sources.size());
  result.DarkCount = result.TotalSourceFiles - result.CoveredFiles;
  if (index != nullptr) result.UnreachedRoutes = index->UnreachedRoutes;
  return result;
}

}  // namespace tandrel::behavior
