// The journey map the canvas draws: its records, what it is asked to show
// (MapView), what it is built from (MapInput) and buildMap, a pure function
// of that input that any worker may run. A finished Map is never changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/code/code_query.h"
#include "app/map/shared_text.h"
#include "app/map/text_table.h"
#include "app/root/project_settings.h"
#include "base/json.h"
#include "layout/layout.h"
#include "model/collab.h"
#include "store/capture/impact.h"
#include "store/capture/project_view.h"
#include "store/collab/boards.h"

namespace tandrel::app {

// A note written here in a shared session that the room has not answered
// yet (a cut connection keeps it queued): its board's map draws it where it
// was put, marked as waiting, until the copy holds a note of its words there.
struct WaitingNote {
  std::string Board;
  std::string Text;
  double X = 0, Y = 0;
  bool operator==(const WaitingNote&) const = default;
};
// A waiting note's frame id: no stored item has it, so no edit is sent for it.
inline constexpr std::string_view kWaitingNoteID = "waiting-note-";
inline bool IsWaitingNote(std::string_view id) { return id.starts_with(kWaitingNoteID); }
// What is said of an edit of a waiting note.
inline constexpr std::string_view kNoteStillWaiting =
    "This note is still waiting to be sent. Move or remove it once it is sent.";

struct MapIndex;
struct IndexJourney;
struct onceSource;
class mapSteps;
struct mapChosen;
struct ServerCalls;
struct lookIndex;

using MapRect = layout::Rect;

// What the map is asked to show; a plain value, compared and copied whole.
struct MapView {
  std::string Query;
  std::shared_ptr<const app::Ran> Ran;  // compared by identity: each answer is new
  std::string Screen;
  std::string Seed;
  std::string Role;
  bool Core = false;
  std::string Journey;
  std::string Board;
  double Aspect = 0;
  double Width = 0;

  bool Searching() const;
  bool EachOnce() const;
  bool operator==(const MapView&) const = default;
};

struct CardLine {
  std::string Text, Detail;
  bool Mono = false, Muted = false, Warn = false, Title = false;
};

struct StepCalls;    // server_calls.h
struct MapCall;      // merged_map.h
struct CoreProject;  // core_project.h

struct MapCard {
  std::string Kind;
  std::string Title, Help;
  std::vector<CardLine> Lines;
  std::string Tone;
  std::string Under;
  // The server-calls map's: the step's calls, each with the server steps
  // that reached it, the server that answered and its own project.
  std::shared_ptr<const StepCalls> Step;
  std::shared_ptr<const std::vector<MapCall>> Calls;
  std::string Server;
  std::shared_ptr<const CoreProject> Core;
};

struct MapFrame {
  std::string ID;
  std::string FrameID;
  std::string Key;
  std::string Screen;
  app::Look Look;
  std::string Match;
  std::string Base;
  std::string StepID;
  std::string Journey;
  MapRect Rect;
  std::string Title;
  // Shared: frames of one proof and data source carry the same words.
  SharedText Badge;
  SharedText BadgeHelp;
  std::string Proof;
  std::string Data;
  bool Reference = false;
  std::string RefOf;
  std::string Image;
  std::string Path;
  int64_t W = 0, H = 0;
  std::string Platform;
  bool Other = false;
  std::string Device;
  bool NotRan = false;
  std::shared_ptr<const MapCard> Card;
};

struct MapSection {
  std::string Title;
  MapRect Rect;
  double Room = 0;
  bool Boxed = false;
};

struct MapEdge {
  std::string From, To;
  std::string Label;
  std::string Action;
};

struct MapJourney {
  std::string ID, Title, Section;
  std::vector<std::string> Frames;
  int64_t Steps = 0;
  std::string RunID, Commit;
  std::string Proof, Status;
  std::string Kind;
  int64_t Depth = 0, Children = 0;
  std::string Own;
  std::string Platform;
  std::string Detail, ProofWords, Device;
};

struct MapPin {
  std::string ID;
  std::string Frame;
  double X = 0, Y = 0;
  int64_t Number = 0;
  std::string Status, Type, Text, Author;
  std::vector<model::Rect> Areas;
  std::map<std::string, model::Point> Scroll;
};

// The pair and merged maps have headers of their own; a map holds them by pointer.
struct ScreenPair;  // pair.h
struct MergedMap;   // merged_map.h
struct BoardInfo {
  std::string ID, Name;
  store::Actor Author;
  int64_t Gone = 0;  // screen items drawn as the gone card
};

// Everything a map is built from; copies share the tables, never for writing.
struct MapInput {
  std::shared_ptr<const store::ProjectView> View;
  std::string Commit;
  std::shared_ptr<const std::unordered_set<std::string>> Hidden;
  std::shared_ptr<const std::map<std::string, std::string>> Paths;  // blob to local file
  double Aspect = 0;
  MapView Show;
  int64_t ShowVersion = 0;
  int64_t Budget = 0;  // 0: 1,000
  std::shared_ptr<const ServerCalls> Calls;  // for the server-calls map
  std::shared_ptr<const std::vector<store::BoardContents>> Boards;
  std::shared_ptr<const std::vector<WaitingNote>> WaitingNotes;
  MapChoices Choices;
  // The step records of View, made by the first build and kept with the map
  // for the builds after it; a table of another view is not used.
  std::shared_ptr<const mapSteps> steps;

  bool hidden(std::string_view run) const { return Hidden && Hidden->contains(std::string(run)); }
  std::string path(const std::string& blob) const;
};

struct Map {
  std::vector<MapFrame> Frames;
  std::vector<MapSection> Sections;
  std::vector<MapEdge> Edges;
  std::vector<MapJourney> Journeys;
  std::vector<MapPin> Pins;
  std::string Commit;
  MapRect Bounds;
  std::shared_ptr<const MapIndex> Index;
  MapView View;
  int64_t Asked = 0;
  int64_t Shown = 0;
  int64_t Budget = 0;
  std::chrono::nanoseconds LayoutTook{0};
  std::shared_ptr<const ScreenPair> Pair;
  std::shared_ptr<const MergedMap> Merged;
  std::shared_ptr<const BoardInfo> Board;
  MapInput input;
  int64_t viewVersion = 0;
  std::shared_ptr<const onceSource> once;

  // Set when even the first journey asked for draws more screens than the
  // budget: it alone is laid out, cut to its first CutTo of CutOf screens.
  int64_t CutTo = 0, CutOf = 0;

  bool Capped() const { return Asked > Shown; }
  bool Cut() const { return CutOf > 0; }
  // The first frame, in list order, whose ID (store FrameID) is id.
  std::pair<MapFrame, bool> Frame(std::string_view id) const;
  std::pair<MapFrame, bool> FrameFor(std::string_view frame_id) const;
  std::pair<MapJourney, bool> Journey(std::string_view id) const;

  // Appends a pin per comment of the view that finds a frame (merged: step
  // frame id of a frame merged into another journey's frame to its ID).
  void placePins(const store::ProjectView& view, const std::map<std::string, std::string>& merged);
};

inline constexpr int64_t kDefaultBudget = 1000;

// One journey a view asks for; ways only on the each-screen-once map. The
// texts point at the index's journeys, which outlive every use of a pick.
// What the map's passes read of one step and its after frame.
using stepRecord = store::StepRecord;
struct wayStep {
  const store::StepView* step = nullptr;
  std::string_view journey;
  const stepRecord* record = nullptr;  // the step's record when the choice read a table that outlives it
};
struct way {
  std::string_view section;
  std::vector<wayStep> steps;
};
struct picked {
  const IndexJourney* journey = nullptr;
  std::vector<way> ways;
};

// The journey id points at the build's own journeys (index or way steps).
struct stepRef {
  const store::StepView* step = nullptr;
  std::string_view journey;
  // The ref's frame among the view's, as the step's record found it (viewed),
  // when the ref's frame is the step's after frame: copied from the record as
  // the ref is made, so fill never reads the record again.
  const store::FrameView* stored = nullptr;
  bool viewed = false;
};

struct mapRow {
  MapJourney journey;
  size_t first = 0;
  int64_t stays = 0;
  int64_t own = 0;
};

// A walk's records and what the journey index reads of its steps.
struct walkRecord {
  std::span<const stepRecord> steps;
  int64_t afters = 0;               // steps with an after frame
  std::vector<std::string> routes;  // the routes of its places, each once, in order
};

// The label the map shows on the arrow into the record's step.
std::string labelOf(const stepRecord& r);
// A walk's afters and routes, read from its steps.
void readWalkFacts(walkRecord& out, const store::Walk& w);

// The step records of a view's walks (the journeys' and those in no journey),
// shared by every map built from the view: those the load made with the
// steps, else made here once, their texts the table's own copies. Never
// changed once made, but for what builds chose, kept under its lock.
class mapSteps {
 public:
  explicit mapSteps(std::shared_ptr<const store::ProjectView> view);
  // Only these walks, which must outlive the table.
  explicit mapSteps(const std::vector<const store::Walk*>& walks);
  mapSteps(const mapSteps&) = delete;
  mapSteps& operator=(const mapSteps&) = delete;

  // The walk's entry; null for a walk the table does not hold.
  const walkRecord* find(const store::Walk* w) const;
  std::span<const stepRecord> steps(const walkRecord& w) const { return w.steps; }
  const store::ProjectView* view() const { return view_.get(); }
  // Walks whose records the table made (the load had none that were theirs).
  size_t made() const { return own_.size(); }

  // What a build of the input chooses before laying out: the one kept from
  // the last build with the same commit, hidden runs and map look, else a
  // new one (its index reading these records), kept for the next.
  std::shared_ptr<const mapChosen> chosenFor(const MapInput& in,
                                             const std::unordered_map<std::string, std::string>& runs) const;

 private:
  void add(const store::Walk& w);
  // Room in the walks' table for n walks.
  void reserve(size_t n);
  // The slot of the walk in at_, or of the empty slot where it would go.
  size_t slot(const store::Walk* w) const;

  std::shared_ptr<const store::ProjectView> view_;
  std::vector<walkRecord> walks_;
  // Walk to its entry's place: open addressing by the walk's address (no
  // node per walk), never more than half full; a null walk is an empty slot.
  std::vector<std::pair<const store::Walk*, uint32_t>> at_;
  size_t mask_ = 0;
  std::deque<std::vector<stepRecord>> own_;  // records of walks the load left without
  store::TextArena texts_;

  mutable std::mutex mu_;  // builds of one view may run at once
  mutable std::shared_ptr<const mapChosen> chosen_;
};

// Walks read every step's after frame, which lies elsewhere in memory: the
// frame of a step a few places ahead is asked for while this one is read.
inline constexpr size_t kPrefetchAhead = 4;
inline void prefetchFrame(const store::FrameView* f) {
  if (!f) return;
  __builtin_prefetch(&f->ID);
  __builtin_prefetch(&f->ScreenID);
  __builtin_prefetch(&f->Image);
}
inline void prefetchStep(const std::vector<store::StepView>& steps, size_t i) {
  if (i < steps.size()) prefetchFrame(steps[i].After.get());
}
// The parts of a step's action its arrow label reads, which lie apart in the step.
inline void prefetchAction(const store::StepView& s) {
  if (!s.Action) return;
  __builtin_prefetch(&s.Action->Kind);
  __builtin_prefetch(&s.Action->Target);
  __builtin_prefetch(&s.Action->Semantic);
}

// The journey-rows builder of one build; cleared before every trial layout.
struct mapRows {
  const std::unordered_map<std::string, std::string>* runs = nullptr;  // run id to commit
  std::string platform;
  app::Looks looks;
  std::shared_ptr<const lookIndex> index;  // only when some screen has a look of its own
  bool takesDevices = false;

  std::unordered_map<std::string, app::Look> nolooks;
  std::unordered_map<std::string, std::string> matches;
  std::vector<layout::Journey> journeys;
  std::vector<mapRow> rows;
  // Step frame id and its step, in the order steps were made; the first
  // entry of an id is the one that counts (refsByFrame).
  std::vector<std::pair<std::string_view, stepRef>> refs;
  // Off while a build makes the layout journeys of every pick: only the
  // shown ones need refs, made again with it on once the count is known.
  bool makesRefs = true;
  // The last arrow label made from a table's record, with the action texts
  // it was made from (views into the table, which outlives the builder):
  // most steps in a row share their action.
  std::string_view labelKind, labelTarget, labelTyped;
  std::string_view label;
  bool labelled = false;
  // The texts of layout steps that the view and the records do not hold
  // (labels, marked screens, the records of steps read here). Never emptied,
  // not even by clear(): journeys an earlier trial laid out view them too.
  // Shared by copies of the builder.
  std::shared_ptr<store::TextArena> texts = std::make_shared<store::TextArena>();

  void clear();
  // The place in refs of the first ref of every step frame id.
  textTable refsByFrame() const;
  void add(const std::string& id, const std::string& name, const std::string& section,
           const store::Walk& walk, bool stays);
  // The same from the walk's records (which must outlive the builder).
  void add(const std::string& id, const std::string& name, const std::string& section,
           const store::Walk& walk, std::span<const stepRecord> steps, bool stays);
  // The layout step of one step of a walk, and whether it has a frame.
  // journey must outlive the builder (refs point at it); the step views
  // texts, the builder's among them.
  std::pair<layout::Step, bool> step(std::string_view journey, std::string_view mark,
                                     const store::StepView& s);
  // The same, made at the end of out; false (and nothing added) without a frame.
  bool stepInto(std::vector<layout::Step>& out, std::string_view journey, std::string_view mark,
                const store::StepView& s);
  bool stepInto(std::vector<layout::Step>& out, std::string_view journey, std::string_view mark,
                const stepRecord& r);
  std::string commitOf(const std::string& run) const;
  // The run's commit, or null when the run is not known.
  const std::string* commitAt(const std::string& run) const;
};

// Fills a laid-out map: frames, sections, edges, rows, commit and pins;
// stored, when given, gets each map frame's frame among the view's (or null).
void fill(Map& m, const store::ProjectView& view, const mapRows& rows, const MapInput& in,
          const layout::Placement& laid, std::vector<const store::FrameView*>* stored = nullptr);

// The journey count within the budget and its layout: all n when they fit,
// else the largest count a bisection finds; trial lays out the first k.
// The answer points at the result of trial's last call.
std::pair<int64_t, const layout::Placement*> fitted(
    int64_t n, int64_t budget, const std::function<const layout::Placement&(int64_t)>& trial);

// Cuts the builder's first row, when over the budget, to the most of its
// first journey's steps whose layout stays within it; laid holds that
// layout. The answer is that count of steps (0: not even one fits).
int64_t cutFirst(mapRows& rows, int64_t budget, double aspect, double width, layout::Placement& laid);

// The walk the map shows for a journey, or null.
const store::Walk* journeyWalk(const store::JourneyView& j, const MapInput& in,
                               std::string_view platform,
                               const std::unordered_map<std::string, std::string>& runs);
// The map's platform.
std::string mapPlatform(const store::ProjectView& view, const MapInput& in,
                        const std::unordered_map<std::string, std::string>& runs);

// The journeys a view asks for, in map order (offered: walks in no journey).
// steps: the records of the view's walks, when the caller holds them.
std::vector<picked> pick(const MapIndex& index, const std::vector<const IndexJourney*>& offered,
                         const MapView& view, const mapSteps* steps = nullptr);
// The ids of the journeys the view would show; empty for an absent index.
std::vector<std::string> Listed(const MapIndex* index, const MapView& view);

Map buildMap(const MapInput& in);
// The runs whose walks the overview map of `in` draws: each journey's chosen
// walk's and those of the walks in no journey it offers. Nothing when the map
// is another kind (a search, a journey, a screen pair, a board, the core's),
// when looks are chosen, or when a typed or scenario journey may take its
// parent from any walk's steps.
std::optional<std::vector<std::string>> MapRuns(const MapInput& in);

// The map as the drive and the tests print it: frames, sections, edges,
// journeys, pins and the counts; ids keep their NUL characters.
base::JsonValue MapJson(const Map& m);

// "Seen before" and its help, the badge of every reference frame.
inline constexpr std::string_view kSeenBefore = "Seen before";
inline constexpr std::string_view kSeenBeforeHelp = "This screen first appears elsewhere on the map.";

}  // namespace tandrel::app
