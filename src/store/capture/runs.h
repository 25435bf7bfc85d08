// The store's plain record interface to the evidence of a project: the
// project record, builds, runs and their states, journeys, steps, actions,
// frames, the derived screens and edges, and evidence, each kept as one JSON
// document beside the columns filters and triggers need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "model/capture.h"
#include "store/engine/errors.h"
#include "store/capture/ingest.h"

namespace tandrel::store {

class Store;

inline const base::Error ErrJourneyStatus = base::Sentinel("store: no such journey status");

inline constexpr std::string_view kRunRunning = "running";
inline constexpr std::string_view kRunCrashed = "crashed";

// Filters of the listings: an empty field adds no condition.
struct RunFilter {
  std::string Status;
  std::string JourneyID;  // runs with at least one step of it that is not a replay source
  std::string BuildID;
};

struct StepFilter {
  std::string RunID;
  std::string JourneyID;  // also puts copies of each step's replay path before it
};

struct FrameFilter {
  std::string RunID;
  std::string StepID;
  std::string ScreenID;  // the derived screen
};

struct EdgeFilter {
  std::string FromScreenID;
  std::string ToScreenID;
};

struct EvidenceFilter {
  std::string RunID;
  std::string StepID;
  std::string FrameID;
  std::string Kind;
};

// Insert or replace the project document.
base::Status PutProject(const base::Context& ctx, Store& store, const model::Project& project);
// ErrNotFound unwrapped when there is none.
base::Result<model::Project> GetProject(const base::Context& ctx, Store& store,
                                        std::string_view id);
base::Result<std::vector<model::Project>> ListProjects(const base::Context& ctx, Store& store);

// The first document stored under an id stays.
base::Status PutBuild(const base::Context& ctx, Store& store, const model::Build& build);
base::Result<model::Build> GetBuild(const base::Context& ctx, Store& store, std::string_view id);

// The run inserted "running" unless it names a status; false when a run with
// that id exists already (nothing changes then).
base::Result<bool> AddRun(const base::Context& ctx, Store& store, const model::Run& run);
// Final status, trace blob key (empty: none) and the finish time.
base::Status FinishRun(const base::Context& ctx, Store& store, std::string_view run_id,
                       std::string_view status, std::string_view trace_blob);
// A "crashed" run whose ingest has not ended goes back to "running".
base::Status ReopenRun(const base::Context& ctx, Store& store, std::string_view run_id);
// With status, trace blob and the one journey of its kept steps from the columns.
base::Result<model::Run> GetRun(const base::Context& ctx, Store& store, std::string_view run_id);
base::Result<std::vector<model::Run>> ListRuns(const base::Context& ctx, Store& store,
                                               const RunFilter& filter);

// Insert, or replace the document of, a journey; its status and authored
// name stay as stored.
base::Status PutJourney(const base::Context& ctx, Store& store, const model::Journey& journey);
base::Result<model::Journey> GetJourney(const base::Context& ctx, Store& store,
                                        std::string_view journey_id);
base::Result<std::vector<model::Journey>> ListJourneys(const base::Context& ctx, Store& store);
base::Status SetJourneyStatus(const base::Context& ctx, Store& store, std::string_view journey_id,
                              std::string_view status);

// Replay sources included.
base::Result<model::Step> GetStep(const base::Context& ctx, Store& store,
                                  std::string_view step_id);
base::Result<std::unordered_map<std::string, int64_t>> StepCounters(const base::Context& ctx,
                                                                    Store& store,
                                                                    std::string_view step_id);
// Frame id to the ids of the steps (not replay sources) that end on it, in
// run order, then step sequence, then insertion order.
base::Result<std::unordered_map<std::string, std::vector<std::string>>> StepsReaching(
    const base::Context& ctx, Store& store, const std::vector<std::string>& frame_ids);
// Replay sources left out.
base::Result<std::vector<model::Step>> ListSteps(const base::Context& ctx, Store& store,
                                                 const StepFilter& filter);
base::Result<model::Action> GetAction(const base::Context& ctx, Store& store,
                                      std::string_view action_id);

// A batch of only these frames.
base::Status AddFrames(const base::Context& ctx, Store& store,
                       const std::vector<FrameInput>& frames);
// Derived reads: screen derivation is brought up to date first.
base::Result<model::Frame> GetFrame(const base::Context& ctx, Store& store,
                                    std::string_view frame_id);
base::Result<std::vector<model::Frame>> ListFrames(const base::Context& ctx, Store& store,
                                                   const FrameFilter& filter);
base::Result<model::Screen> GetScreen(const base::Context& ctx, Store& store,
                                      std::string_view screen_id);
// By the number of each screen's first frame.
base::Result<std::vector<model::Screen>> ListScreens(const base::Context& ctx, Store& store);
base::Result<std::vector<model::Edge>> ListEdges(const base::Context& ctx, Store& store,
                                                 const EdgeFilter& filter);

// A batch of only this evidence.
base::Status AddEvidence(const base::Context& ctx, Store& store,
                         const std::vector<model::Evidence>& evidence);
// In insertion order.
base::Result<std::vector<model::Evidence>> ListEvidence(const base::Context& ctx, Store& store,
                                                        const EvidenceFilter& filter);

// Exactly "draft", "stale" or "accepted"; else "%w: %q" over ErrJourneyStatus.
base::Status checkJourneyStatus(std::string_view status);

// Rows that carry columns beside the document, built in SQL as one JSON
// object per row; the read model decodes its sections into the same shapes.
// The journey of a run: the one journey id its kept steps share, else NULL.
inline constexpr std::string_view kRunJourneySQL =
    "(SELECT CASE WHEN count(DISTINCT st.journey_id) = 1 THEN min(st.journey_id) END "
    "FROM steps st WHERE st.run_id = r.id AND st.id NOT IN (SELECT step_id FROM replay_sources))";

struct runRow {
  model::Run d;
  std::string s;  // status column
  std::string t;  // trace_blob column
  std::string j;  // computed journey
  // The document with Status, TraceBlob and JourneyID from the columns.
  model::Run record() &&;
};

struct journeyRow {
  model::Journey d;
  std::string n;  // authored_name column
  std::string s;  // status column
  // Name from n when not empty; Status from s always.
  model::Journey record() &&;
};

struct frameRow {
  model::Frame d;
  std::string s;  // the derived screen
  // ScreenID from s always.
  model::Frame record() &&;
};

TANDREL_JSON_DECLARE(runRow);
TANDREL_JSON_DECLARE(journeyRow);
TANDREL_JSON_DECLARE(frameRow);

}  // namespace tandrel::store
