// Trace ingestion's one-shot entry: a run folder's `trace.ndjson` and the
// artifact files it names land in a project's store, once and resumably,
// with every fault found in the folder kept as an issue of the run.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "ingest/cache.h"
#include "store/capture/ingest.h"
#include "trace/records.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::ingest {

// Every failure that means the trace never began a run wraps it.
inline const base::Error ErrNoMeta = base::Sentinel("ingest: trace has no meta record");

struct Options {
  // Leave the run folder's files in place. When false, a stored artifact's
  // file is removed once its batch is committed, and at the end of a run
  // with an end record the emptied first-level sub-folders go too.
  bool KeepSource = false;
  // The finish does not rebuild the store's derived views; the caller
  // derives once after a series of runs.
  bool DeferDerive = false;
  ingest::Cache* Cache = nullptr;  // may be shared with other ingests; none when null
  int64_t BatchSteps = 0;          // 32 when not positive
  int64_t BatchAttributions = 0;   // 50,000 when not positive
  // Called after each committed batch with the counters committed so far.
  std::function<void(const store::IngestCounters&)> OnBatch = {};
  // Called after each committed batch with CapturedSteps of the result so far.
  std::function<void(int64_t)> OnCapturedSteps = {};
  // The run lands under this id instead of the one its meta record names;
  // empty: the meta's.
  std::string RunID;
};

// The outcome of landing one run folder; its JSON is what the command-line
// ingest prints.
struct Result {
  std::string RunID;
  std::string Status;
  bool Skipped = false;       // nothing was applied in this pass
  bool TraceChanged = false;  // the trace is not the one the run was read from
  bool Resumed = false;       // the run's ingest state existed before this pass
  int64_t Journeys = 0;       // declared and stub journeys written in this pass
  int64_t Steps = 0;
  int64_t FailedSteps = 0;
  std::string FirstFailure;
  int64_t Frames = 0;
  int64_t Attributions = 0;
  int64_t Evidence = 0;
  std::vector<store::Issue> Issues;      // recorded in this pass, in order
  std::vector<std::string> SourcesLeft;  // source files that were to go and stayed
  int64_t ReplaySteps = 0;               // written steps of group "replay"; not in the JSON

  // Steps less the replay steps.
  int64_t CapturedSteps() const { return Steps - ReplaySteps; }
};
TANDREL_JSON_DECLARE(Result);

// A result with the error of the pass that made it; on an error the result
// holds what that pass had committed.
struct Outcome {
  ingest::Result Result;
  base::Status Err;
};

// RunWith with every option zero: source files removed, views derived.
Outcome Run(const base::Context& ctx, store::Store& st, std::string_view run_dir);
// Ingests the folder once; a pass that loses a race with another ingest of
// the run is repeated from the start.
Outcome RunWith(const base::Context& ctx, store::Store& st, std::string_view run_dir,
                const Options& opt);
// For many folders in a row: sources kept, derive deferred, the cache given,
// 512 steps and 200,000 attributions a batch.
Options BulkOptions(ingest::Cache* cache);

// Inside the package, shared with the live follow:

// Runs the attempt again while it fails with store::ErrIngestMoved: 41
// attempts at most, waiting 20 ms times the retry number (at most 500 ms)
// between them; the caller's context ending returns its error.
Outcome retryMoved(const base::Context& ctx, const std::function<Outcome()>& attempt);
// The operation's result with the failure of closing what it used joined on:
// both errors when both failed, the close's alone when only it did.
template <class T>
base::Result<T> joinClosed(base::Result<T>&& r, const base::Status& closed) {
  if (closed) return std::move(r);
  if (!r) return base::Fail(base::Join({r.error(), closed.error()}));
  return base::Fail(closed.error());
}
// The path, looked at without following a final link, is a regular file;
// else the lookup's error, or "ingest: %s is not a plain file".
base::Status checkPlainFile(const std::string& path);

// The trace as one pass reads it.
struct readTraceResult {
  trace::Meta meta;
  std::optional<trace::End> end;       // the last end record
  std::deque<trace::Record> records;   // to apply, in order
  std::vector<std::string> bad;        // messages of the lines that did not read
  int64_t size = 0;                    // of the whole file
  std::string sha;                     // of the whole file
};
base::Result<readTraceResult> readTrace(const std::string& path);

}  // namespace tandrel::ingest
