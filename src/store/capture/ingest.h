// Landing a run in batches: the batch that one transaction writes whole, the
// ingest state with its counters and resumable cursor, and the counter guard
// that keeps two ingests of one run from both landing the same records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "identity/elements.h"
#include "model/capture.h"
#include "store/blobs.h"
#include "store/engine/sqlite.h"

namespace tandrel::store {

class Store;

// The batch was built against counters that are no longer stored: another
// ingest of the run committed first, the run ended, or its state is gone.
inline const base::Error ErrIngestMoved =
    base::Sentinel("store: another ingest moved this run ahead");

// A fault found while reading a run; also one row of `run_issues`.
struct Issue {
  std::string RunID;
  std::string StepID;
  std::string FrameID;
  std::string Kind;  // "bad-record", "artifact-missing", ...
  std::string Detail;
  std::string At;  // a store timestamp; Now when landed without one
  bool operator==(const Issue&) const = default;
};
TANDREL_JSON_DECLARE(Issue);

// What has landed of a run.
struct IngestCounters {
  int64_t Journeys = 0;
  int64_t Steps = 0;
  int64_t Attributions = 0;
  bool operator==(const IngestCounters&) const = default;
};
TANDREL_JSON_DECLARE(IngestCounters);

struct StepInput {
  model::Step Step;
  std::optional<model::Action> Action;
  std::map<std::string, int64_t> Counters;
};

struct FrameInput {
  model::Frame Frame;
  model::Identity Claim;  // the screen identity the producer claimed
  std::string Name;       // claimed screen name
  model::Surface Surface;
  std::string Nav;  // navigation state
  std::string LabelScope;
  std::vector<identity::Element> Elements;
};

// The counters a batch was built after, the counters once it has landed and
// the cursor to go on from.
struct Progress {
  std::string RunID;
  IngestCounters Expect;
  IngestCounters Next;
  std::string Cursor;
};

// Closes a run.
struct Finish {
  std::string RunID;
  std::string Status;     // the run's final status
  std::string TraceBlob;  // may be empty
  std::string TraceSHA;   // may be empty
  bool Ended = false;     // the trace reached its end
};

// One unit of ingest, landed whole or not at all.
struct Batch {
  std::vector<BlobRow> Blobs;
  std::vector<model::Journey> Journeys;
  std::vector<std::string> JourneyStubs;  // journeys steps name that no record declared
  std::vector<StepInput> Steps;
  std::vector<FrameInput> Frames;
  std::vector<model::Evidence> Evidence;
  std::vector<model::Attribution> Attributions;
  std::vector<Issue> Issues;
  std::optional<store::Progress> Progress;
  std::optional<store::Finish> Finish;

  // Every list empty, no progress and no finish.
  bool Empty() const;
};

struct IngestState {
  std::string RunID;
  std::string RunDir;
  IngestCounters Done;
  std::string Cursor;
  bool Ended = false;
  std::string TraceSHA;
  std::string Status;  // the run's status column
  bool operator==(const IngestState&) const = default;
};

// Writes the batch in one transaction. With Progress, only when the run's
// state has not ended and holds exactly Expect (else ErrIngestMoved, nothing
// written). Every blob a frame names must be stored or in the batch. Rows whose
// ids are stored already stay as they were; journeys are updated in place.
base::Status Commit(const base::Context& ctx, Store& store, const Batch& batch);
// Commit of a batch holding only these attributions.
base::Status AddAttributions(const base::Context& ctx, Store& store,
                             const std::vector<model::Attribution>& attributions);

// Writes the run (unless stored), its state with zero counters and the cursor
// (unless one exists) and, only when the state is new, the issues. True when
// this call created the run row.
base::Result<bool> BeginIngest(const base::Context& ctx, Store& store, std::string_view run_dir,
                               std::string_view cursor, const model::Run& run,
                               const std::vector<Issue>& issues);
// Another stored run's id followed by "/" begins this id, or the other way round.
base::Result<bool> RunIDOverlaps(const base::Context& ctx, Store& store, std::string_view run_id);
// "%w: ingest state of %s" over ErrNotFound when the run has no state.
base::Result<IngestState> GetIngestState(const base::Context& ctx, Store& store,
                                         std::string_view run_id);
// The states not yet ended, in the order their runs were inserted.
base::Result<std::vector<IngestState>> IncompleteIngests(const base::Context& ctx, Store& store);
// The issues of one run, or of every run when run_id is empty, in landing order.
base::Result<std::vector<Issue>> ListIssues(const base::Context& ctx, Store& store,
                                            std::string_view run_id);

// The one statement that creates a run row; a stored run stays unchanged.
// "store: run has no id" for a run without one.
base::Result<Statement> runStatement(const model::Run& run);

}  // namespace tandrel::store
