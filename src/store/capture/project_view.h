// The project read model: one store turned into one in-memory ProjectView
// (journeys with their walks, screens with their frames, every frame by id,
// edges, runs, comments, routes and run issues), read by one statement and
// built fresh on every call; plus the proof level of a frame and the device
// order of walks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "devices/devices.h"
#include "model/capture.h"
#include "model/collab.h"
#include "store/capture/ingest.h"
#include "store/capture/routes.h"
#include "store/capture/internal/routes.h"

namespace tandrel::store {

class Store;

// A frame with its screen assignment and what its run says about it.
struct FrameView : model::Frame {
  model::ProofLevel ProofLevel;  // FrameProof of the run's and the step's levels
  model::DataSource DataSource;
  std::string Platform;
  std::string Locale;
  std::string Renderer;
  std::string DeviceModel;
  std::string WidthClass;
  std::string FoldState;

  std::pair<devices::Device, bool> Device() const;
};

struct StepView : model::Step {
  std::optional<model::Action> Action;
  std::map<std::string, int64_t> Counters;
  std::shared_ptr<FrameView> Before;  // entries of ProjectView::Frames
  std::shared_ptr<FrameView> After;
  int64_t Attributions = 0;
  std::vector<Issue> ChainBreaks;  // the step's "chain-mismatch" issues
};

// One run's pass through one journey: borrowed steps and its own, in order.
struct Walk {
  std::string RunID;
  std::string JourneyID;
  std::string Status;
  model::ProofLevel ProofLevel;  // the run's, lowered to its weakest frame's
  model::DataSource DataSource;
  model::Facets Facets;
  std::vector<StepView> Steps;
  int64_t no = 0;  // the run's place in ProjectView::Runs; not written

  std::pair<devices::Device, bool> Device() const;
  bool onDevice(std::string_view device_id) const;
};

struct JourneyView : model::Journey {
  std::vector<Walk> Walks;

  // The first walk; nullptr without walks.
  const Walk* Primary() const;
  // The first walk on the device; nullptr when none is.
  const Walk* WalkOn(std::string_view device_id) const;
};

struct ScreenView : model::Screen {
  std::vector<std::string> FrameIDs;
  std::vector<std::string> Platforms;
  std::vector<std::string> Locales;
  model::ProofLevel BestProof;
  std::vector<std::string> Journeys;
};

struct CommentView : model::Comment {
  int64_t Number = 0;
  std::vector<model::AnchorState> AnchorStates;
  bool StaleAnchors = false;  // some anchor is "stale" or "orphaned"
};

struct ProjectView {
  model::Project Project;
  std::vector<JourneyView> Journeys;
  std::vector<Walk> Unassigned;  // walks of no known journey, in walk-key order
  std::vector<ScreenView> Screens;
  std::unordered_map<std::string, std::shared_ptr<FrameView>> Frames;
  std::vector<model::Edge> Edges;
  std::vector<model::Run> Runs;
  std::vector<CommentView> Comments;
  std::vector<RouteStatus> Routes;
  std::vector<std::string> Unreached;
  std::vector<Issue> Issues;

  // Reorders every journey's walks so those on the device come first among
  // walks of equal proof and failure; nothing for an empty id.
  void Prefer(std::string_view device_id);
};

// Only written: a view is made by LoadProject, never read back.
void WriteJson(base::JsonWriter& w, const FrameView& v);
void WriteJson(base::JsonWriter& w, const StepView& v);
void WriteJson(base::JsonWriter& w, const Walk& v);
void WriteJson(base::JsonWriter& w, const JourneyView& v);
void WriteJson(base::JsonWriter& w, const ScreenView& v);
void WriteJson(base::JsonWriter& w, const CommentView& v);
void WriteJson(base::JsonWriter& w, const ProjectView& v);

// Derives, then reads the whole project in one statement. Only frames at or
// below the derivation mark show, and steps whose frames lie above it wait.
base::Result<ProjectView> LoadProject(const base::Context& ctx, Store& store);

// A walk as LoadProject would make it, before its steps: its run and
// journey ("" for none), in the order the view's walks are made.
struct WalkKey {
  std::string RunID;
  std::string JourneyID;
  int64_t Steps = 0;  // its own steps
  bool operator==(const WalkKey&) const = default;
};

struct WalkKeys {
  std::vector<WalkKey> Walks;
  // Some step names a proof level of its own, which may lower its walk below
  // its run's: walks without their steps cannot be ordered as the view's are.
  bool StepProofs = false;
};

// The walks of the steps LoadProject reads, without reading the steps.
base::Result<WalkKeys> ListWalks(const base::Context& ctx, Store& store);

// The view LoadProject reads with the steps and frames of the named runs
// only (and the frames those steps name). Every walk of `keys` is made, the
// others' without steps, so the view's walks are listed and ordered as the
// whole view's are while no step names a proof level of its own.
base::Result<ProjectView> LoadProjectRuns(const base::Context& ctx, Store& store,
                                          const std::vector<std::string>& runs, const WalkKeys& keys);

// The proof level of a frame: the step's own level governs the frames taken
// after it and lowers, never raises, the run's level for the others.
model::ProofLevel FrameProof(std::string_view run_proof, std::string_view step_proof,
                             std::string_view phase);

namespace detail {
// The one statement LoadProject reads: one row of thirteen text columns.
const std::string& loadProjectSQL();
}  // namespace detail

}  // namespace tandrel::store
