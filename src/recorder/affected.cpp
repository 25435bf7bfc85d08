// The affected report: one behavioral index per call, one diff, one store
// lookup per changed file, and the first 500 dark files.
#include "recorder/affected.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "base/format.h"
#include "base/json_codec.h"
#include "behavior/activity.h"
#include "behavior/index.h"
#include "gitx/command.h"
#include "gitx/repo.h"
#include "store/capture/impact.h"
#include "text/unicode.h"

namespace tandrel::recorder {

// The first four lists are written as [] when empty, so a reader finds their keys in each report;
// unreachedRoutes is left out instead.
TANDREL_JSON_DEFINE(AffectedReport, (FromCommit, "fromCommit"), (ToCommit, "toCommit"),
                    (ChangedFiles, "changedFiles", kEmptyAsArray),
                    (AffectedJourneys, "affectedJourneys", kEmptyAsArray),
                    (AffectedScreens, "affectedScreens", kEmptyAsArray),
                    (NewDarkFiles, "newDarkFiles", kEmptyAsArray),
                    (UnreachedRoutes, "unreachedRoutes", kOmitEmpty))

namespace {

constexpr int64_t kScreensPerFile = 200;
constexpr int64_t kDarkLimit = 500;

// NUL-separated names: git quotes non-ASCII names in its line form, and a
// quoted name would match no attribution.
std::vector<std::string> changedNames(std::string_view out) {
  // The set gives both the sorted order the report promises and one entry per name.
  std::set<std::string> names;
  while (!out.empty()) {
    size_t end = out.find('\0');
    std::string_view name = text::TrimSpace(out.substr(0, end));
    if (!name.empty()) names.emplace(name);
    // Output that does not end in a NUL still yields its last name: substr has taken the rest, and
    // there is no separator left to step over.
    if (end == std::string_view::npos) break;
    out.remove_prefix(end + 1);
  }
  return {names.begin(), names.end()};
}

}  // namespace

base::Result<AffectedReport> ComputeAffected(const base::Context& ctx, std::string_view repo_root,
                                             store::Store& store, std::string_view from,
                                             std::string_view to) {
  AffectedReport report;
  report.ToCommit = std::string(to);
  // The end commit is settled first because the early return below compares both ends.
  if (report.ToCommit.empty()) {
    auto head = gitx::Head(ctx, repo_root);
    if (!head) return base::Fail(base::Errorf("read HEAD: %w", head.error()));
    report.ToCommit = *head;
  }
  auto index = behavior::LoadIndex(ctx, store);
  if (!index) return base::Fail(base::Errorf("load behavioral index: %w", index.error()));
  report.FromCommit = std::string(from);
  if (report.FromCommit.empty()) {
    // The runs come from the index just loaded. When the lookup fails or names no commit,
    // FromCommit stays empty and the report ends without a diff, which is not an error.
    if (auto fresh = behavior::InspectFreshnessRuns(ctx, "", index->Runs); fresh && !fresh->Commits.empty()) {
      report.FromCommit = fresh->Commits.front();
    }
  }
  report.UnreachedRoutes = index->UnreachedRoutes;
  // Both early returns come after UnreachedRoutes is filled, so even a report without a diff
  // carries the routes.
  if (report.FromCommit.empty() || report.FromCommit == report.ToCommit) return report;

  // A stored commit is any text a capture sent: past --end-of-options it can
  // only ever be a revision.
  auto diff = gitx::Run(ctx, repo_root,
                        {"diff", "--name-only", "-z", "--end-of-options",
                         report.FromCommit + ".." + report.ToCommit});
  if (!diff) {
    return base::Fail(base::Errorf("git diff %s..%s: %w", report.FromCommit, report.ToCommit, diff.error()));
  }
  report.ChangedFiles = changedNames(*diff);
  if (report.ChangedFiles.empty()) return report;

  // Several files can lead to the same journey or screen; the sets merge them and keep the lists
  // sorted.
  std::set<std::string> journeys, screens;
  std::unordered_set<std::string> ran;
  for (const std::string& file : report.ChangedFiles) {
    store::CodeQuery query;
    query.File = file;
    // The index gave the unreached routes once; each lookup leaves them out.
    auto impact = store::ScreensRunningOnly(ctx, store, kScreensPerFile, query);
    // A failed lookup is treated like a file no screen ran: it adds nothing and the loop goes on.
    // Such a file stays out of ran, so it may still be reported as dark below.
    if (!impact || impact->Screens.empty()) continue;
    ran.insert(file);
    journeys.insert(impact->Journeys.begin(), impact->Journeys.end());
    for (const store::ImpactScreen& s : impact->Screens) screens.insert(s.ScreenID);
  }
  report.AffectedJourneys.assign(journeys.begin(), journeys.end());
  report.AffectedScreens.assign(screens.begin(), screens.end());

  behavior::DarkFilesOptions options;
  options.Limit = kDarkLimit;
  // A failure here leaves NewDarkFiles empty and keeps the rest of the report. The limit applies
  // to the dark files as a whole, before they are matched with the changed ones, so a changed file
  // beyond it is not named.
  if (auto dark = behavior::DarkFiles(ctx, store, &*index, repo_root, options); dark) {
    std::unordered_set<std::string> is_dark(dark->Dark.begin(), dark->Dark.end());
    for (const std::string& file : report.ChangedFiles) {
      // Walking ChangedFiles rather than the dark list keeps the sorted order. The second test
      // drops a file for which a lookup above found a screen.
      if (is_dark.contains(file) && !ran.contains(file)) report.NewDarkFiles.push_back(file);
    }
  }
  return report;
}

}  // namespace tandrel::recorder
