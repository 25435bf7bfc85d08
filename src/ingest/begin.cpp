// Run identity, resume and the cursor: which run a trace belongs to, whether
// it is new, resumable, already landed or changed, and where a pass starts.
#include <vector>

#include "base/format.h"
#include "ingest/digest.h"
#include "ingest/root.h"
#include "ingest/session.h"
#include "model/now.h"
#include "paths/paths.h"
#include "store/engine/errors.h"
#include "store/capture/runs.h"
#include "store/store.h"
#include "trace/run_folder.h"

namespace tandrel::ingest {

namespace {

// Decides whether a pass over a trace may start, and from what state. lookupRun finds or creates
// the run's row and fills a `known` with the stored state, the decoded cursor and the result so
// far. beginRun then turns away runs that need no reading, and resume checks the prefix read
// earlier before it opens a Session. A `begun` without a session and with its flag true means the
// pass is over before it began. One `known` passes by reference through these steps, so lookupRun
// must fill it before resume reads it.
std::vector<store::Issue> metaIssues(const trace::Meta& meta) {
  std::vector<std::string> missing;
  if (meta.ProofLevel.empty()) missing.push_back("proofLevel");
  if (meta.DataSource.empty()) missing.push_back("dataSource");
  if (meta.Source.empty()) missing.push_back("source");
  if (meta.Commit.empty()) missing.push_back("commit");
  if (missing.empty()) return {};
  std::string detail = "the meta record leaves out ";
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) detail += ", ";
    detail += missing[i];
  }
  return {store::Issue{meta.Run, "", "", "meta-incomplete", std::move(detail), ""}};
}

// Also stores the build row, so that it exists before createRun inserts the run whose BuildID
// names it.
base::Result<model::Run> newRun(const base::Context& ctx, store::Store& st,
                                const trace::Meta& meta) {
  model::Run run;
  run.ID = meta.Run;
  auto projects = TRY(store::ListProjects(ctx, st));
  // The first listed project takes the run; with no projects ProjectID stays empty.
  if (!projects.empty()) run.ProjectID = projects.front().ID;
  // Dirty and clean builds of one commit stay apart: platform "android" and commit "4f2c" give
  // "android@4f2c", or "android@4f2c+dirty" when Dirty is set.
  run.BuildID = meta.Facets.Platform + "@" + meta.Commit + (meta.Dirty ? "+dirty" : "");
  run.Commit = meta.Commit;
  run.Dirty = meta.Dirty;
  run.Facets = meta.Facets;
  run.Core = meta.Core;
  run.Source = meta.Source;
  run.DataSource = meta.DataSource;
  run.ProofLevel = meta.ProofLevel;
  if (meta.Driver) run.Driver = *meta.Driver;
  run.WallStart = meta.Clock.WallStart;
  run.MonoStart = meta.Clock.MonoStart;
  run.Status = std::string(store::kRunRunning);

  model::Build build;
  build.ID = run.BuildID;
  build.Platform = meta.Facets.Platform;
  build.Commit = meta.Commit;
  build.Dirty = meta.Dirty;
  build.CreatedAt = model::Now();
  TRY_STATUS(store::PutBuild(ctx, st, build));
  return run;
}

// Inserts the run with its first cursor; the issues made at creation when
// this call inserted the run row.
base::Result<std::vector<store::Issue>> createRun(const base::Context& ctx, store::Store& st,
                                                  const std::string& dir, const trace::Meta& meta,
                                                  int64_t size, const std::string& sha,
                                                  bool& created) {
  model::Run run = TRY(newRun(ctx, st, meta));
  std::string abs = TRY(paths::Abs(dir));
  Cursor cur;
  cur.Trace = {size, sha};
  // Other runs keep an empty StepPrefix.
  if (TRY(store::RunIDOverlaps(ctx, st, meta.Run))) cur.StepPrefix = stepPrefixOf(meta.Run);
  std::string text = TRY(base::ToJson(cur));
  std::vector<store::Issue> issues = metaIssues(meta);
  created = TRY(store::BeginIngest(ctx, st, abs, text, run, issues));
  // The run row was already there, so the issues built above are not reported as made by this
  // call.
  if (!created) return std::vector<store::Issue>{};
  return issues;
}

// Leaves the stored steps as they are and returns no session; the most it writes is one issue and
// the end of a run still marked running.
base::Result<begun> leaveChangedTrace(const base::Context& ctx, store::Store& st,
                                      const std::string& dir, known& k) {
  k.result.Skipped = true;
  k.result.TraceChanged = true;
  std::string abs = TRY(paths::Abs(dir));
  store::Issue issue{k.result.RunID, "", "", "trace-changed",
                     "the trace in " + abs +
                         " isn't the one this run was read from, so it was left alone",
                     ""};
  store::Batch batch;
  auto stored = TRY(store::ListIssues(ctx, st, k.result.RunID));
  // A repeated pass over the same folder builds the same detail and adds nothing, while another
  // folder has another path in its detail and so gets its own issue.
  bool told = std::any_of(stored.begin(), stored.end(), [&](const store::Issue& i) {
    return i.Kind == issue.Kind && i.Detail == issue.Detail;
  });
  if (!told) {
    batch.Issues.push_back(issue);
    k.result.Issues.push_back(issue);
  }
  // No session will follow to finish this run, so without this it would stay running.
  if (k.state.Status == store::kRunRunning) {
    batch.Finish = store::Finish{k.result.RunID, std::string(store::kRunCrashed), "", "", false};
    k.result.Status = std::string(store::kRunCrashed);
  }
  if (!batch.Empty()) TRY_STATUS(store::Commit(ctx, st, batch));
  return begun{nullptr, true};
}

}  // namespace

base::Status lookupRun(const base::Context& ctx, store::Store& st, const std::string& dir,
                       const trace::Meta& meta, int64_t size, const std::string& sha, known& out) {
  if (meta.Run.empty()) return base::Fail(base::Errorf("%w: meta names no run", ErrNoMeta));
  // Set before the store is asked, so a caller that copies the result after a failure still knows
  // the run.
  out.result.RunID = meta.Run;
  auto state = store::GetIngestState(ctx, st, meta.Run);
  if (state) {
    out.existed = true;
  } else if (base::Is(state.error(), store::ErrNotFound)) {
    auto issues = TRY(createRun(ctx, st, dir, meta, size, sha, out.created));
    for (store::Issue& i : issues) out.result.Issues.push_back(std::move(i));
    // Read back rather than assembled here, so the state is the stored one even if another ingest
    // inserted the row first. In that case `created` is false and resume still checks the prefix.
    state = store::GetIngestState(ctx, st, meta.Run);
    if (!state) return base::Fail(state.error());
  } else {
    return base::Fail(state.error());
  }
  out.state = std::move(*state);
  out.result.Status = out.state.Status;
  // An empty cursor text leaves the default cursor, whose Trace.Size of 0 makes sameTrace accept
  // the trace without reading it.
  if (!out.state.Cursor.empty()) {
    if (auto s = base::FromJson(out.state.Cursor, out.cursor); !s) {
      return base::Fail(base::Errorf("ingest: bad cursor of %s: %w", meta.Run, s.error()));
    }
  }
  return base::Ok();
}

base::Result<begun> beginRun(const base::Context& ctx, store::Store& st, const std::string& dir,
                             const trace::Meta& meta, int64_t size, const std::string& sha,
                             const Options& opt, known& k) {
  TRY_STATUS(lookupRun(ctx, st, dir, meta, size, sha, k));
  if (k.state.Ended) {
    k.result.Skipped = true;
    // Without a stored hash there is nothing to compare, so the trace is not called changed.
    k.result.TraceChanged = !k.state.TraceSHA.empty() && k.state.TraceSHA != sha;
    return begun{nullptr, true};
  }
  // The same hash means a crashed run has nothing new to read. With another hash it goes on to
  // resume, which accepts a trace that has only grown.
  if (k.state.TraceSHA == sha && k.state.Status == store::kRunCrashed) {
    k.result.Skipped = true;
    return begun{nullptr, true};
  }
  return resume(ctx, st, dir, meta, opt, k);
}

base::Result<begun> resume(const base::Context& ctx, store::Store& st, const std::string& dir,
                           const trace::Meta& meta, const Options& opt, known& k) {
  // A run created by this call took its cursor from the size and hash just measured, so only older
  // rows need the check.
  if (!k.created) {
    std::string path = paths::Join(dir, trace::kTraceFileName);
    if (!TRY(sameTrace(path, k.cursor.Trace.Size, k.cursor.Trace.SHA))) {
      return leaveChangedTrace(ctx, st, dir, k);
    }
  }
  k.result.Resumed = k.existed;
  auto session = TRY(Session::New(st, dir, meta, k, opt));
  return begun{std::move(session), false};
}

// Compares only the first `size` bytes, so growth is no change: with size 500, an 800-byte file is
// judged by its first 500 bytes, and a 300-byte file is not the same.
base::Result<bool> sameTrace(const std::string& path, int64_t size, const std::string& sha) {
  if (size == 0) return true;
  trace::FileHandle file = TRY(openPlainFile(path));
  // Run as a lambda so that an early return from TRY lands here and the file is still closed, with
  // any close error joined to the answer.
  auto same = [&]() -> base::Result<bool> {
    base::Sha256 h;
    int64_t got = 0;
    TRY_STATUS(hashFd(file.Fd(), size, path, h, got));
    if (got < size) return false;  // shorter than what was read before
    return h.HexSum() == sha;
  }();
  return joinClosed(std::move(same), file.Close());
}

}  // namespace tandrel::ingest
