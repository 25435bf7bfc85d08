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

struct Walk;

// Room for short texts, copied next to each other in chunks that never move,
// so records pointing at them read in order. Not copyable: views point in.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  std::string_view copy(std::string_view s);
  // A NUL, then s: the key of a frame without a screen.
  std::string_view nulAnd(std::string_view s) { return nulJoined({}, s); }
  // a, a NUL, then b: a screen marked by its platform or run.
  std::string_view nulJoined(std::string_view a, std::string_view b);

 private:
  char* room(size_t n);
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t grow_ = 256;  // small views stay small; large ones reach 64 KiB chunks
};

// What a pass over a walk reads of one step and its after frame, side by
// side: a pass then reads one small array instead of a large step and a
// frame that lies elsewhere in memory. The texts are copies in a TextArena.
struct StepRecord {
  const StepView* step = nullptr;
  // The flags and the key lead: the each-screen-once pass reads only these,
  // so they share the record's first cache line.
  bool after = false;       // the step has an after frame
  bool stay = false, replay = false;
  bool action = false;      // the step has an action, whose words follow
  std::string_view key;     // the screen id; NUL and the frame id without one
  size_t hash = 0;          // std::hash of key
  std::string_view frame;   // the after frame's id
  std::string_view screen;  // its screen id
  int64_t w = 0, h = 0;     // the after frame's picture; 0 without one
  std::string_view kind, target, typed;  // Kind, Target's label, Semantic.TypedAction
  std::string_view nav;     // NavAfter
  // The view's frame of the after frame's id when the record was made (the
  // load's steps hold those very frames); null when none.
  const FrameView* stored = nullptr;
  bool viewed = false;  // stored was looked for (a record of a whole view's walk)
  int64_t depth = 0;    // the step's Depth
};

// The record of a step, its texts copied into texts; viewed when the caller
// knows stored, the view's frame of the after frame's id.
StepRecord RecordOf(const StepView& s, TextArena& texts, bool viewed = false, const FrameView* stored = nullptr);

// A walk's step records, one a step in order, made by LoadProject as it makes
// the steps. Of(w) tells whether they are still w's steps (a walk built or
// changed by hand has none, or stale ones, and is read the plain way).
struct WalkRecords {
  std::vector<StepRecord> Steps;
  int64_t Afters = 0;  // steps with an after frame
  int64_t Places = 0;  // steps that name the place they end on

  bool Of(const Walk& w) const;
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
  WalkRecords Records;  // not written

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

// The places of the sheets and covers among a view's screens, noted by the
// load as it reads them (and by RecordSteps): a pass that wants only those
// reads a few screens, not every one. Of(screens) tells whether they are
// still those screens'; a copy is not (its screens are another list).
struct ScreenOverlays {
  std::vector<uint32_t> At;  // ascending
  const ScreenView* data = nullptr;
  size_t size = 0;
  bool made = false;

  ScreenOverlays() = default;
  ScreenOverlays(const ScreenOverlays&) {}
  ScreenOverlays& operator=(const ScreenOverlays& o) {
    if (this != &o) *this = ScreenOverlays();
    return *this;
  }
  ScreenOverlays(ScreenOverlays&&) = default;
  ScreenOverlays& operator=(ScreenOverlays&&) = default;

  bool Of(const std::vector<ScreenView>& screens) const {
    return made && data == screens.data() && size == screens.size();
  }
};

// Whether the screen lies over another: a sheet or a cover.
bool LiesOver(const model::Screen& s);
ScreenOverlays OverlaysOf(const std::vector<ScreenView>& screens);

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
  // The texts of the walks' step records.
  std::shared_ptr<TextArena> RecordTexts;
  ScreenOverlays Overlays;  // of Screens

  // Reorders every journey's walks so those on the device come first among
  // walks of equal proof and failure; nothing for an empty id.
  void Prefer(std::string_view device_id);
};

// Makes every walk's step records and notes the overlays among the screens
// (as LoadProject does) for a view made by hand; walks whose records are
// still theirs are kept.
void RecordSteps(ProjectView& v);

// Records are made one a step, in order, as the steps are pushed: their step
// pointers run side by side through one buffer unless it moved meanwhile,
// and then the first is stale. So the ends say what every record would,
// without reading each record (a walk's records lie on many cache lines).
inline bool WalkRecords::Of(const Walk& w) const {
  if (Steps.size() != w.Steps.size()) return false;
  if (Steps.empty()) return true;
  return Steps.front().step == w.Steps.data() && Steps.back().step == &w.Steps.back();
}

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
