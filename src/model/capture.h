// The plain records a capture is made of (project, builds, runs, journeys,
// steps and actions, frames, evidence, attributions, screens, edges, blobs),
// shared by the store, trace ingestion, the recorder and every reader.
// Each is one JSON object; the field lists live in capture.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "model/geometry.h"

namespace tandrel::model {

// String enumerations are plain texts: a record may hold a value outside the
// listed set, and readers treat such a value as their lowest case.

// How strongly a run, step or piece of evidence proves what it shows.
using ProofLevel = std::string;
inline constexpr std::string_view kProofTypedOnly = "typed-only";
inline constexpr std::string_view kProofRenderedFixture = "rendered-fixture";
inline constexpr std::string_view kProofNativeTap = "native-tap";
inline constexpr std::string_view kProofServerAsserted = "server-asserted";

// 4 for "server-asserted" down to 1 for "typed-only"; 0 for any other text,
// the empty text and other capitals included. A higher rank proves more.
int Rank(std::string_view level);

using DataSource = std::string;
inline constexpr std::string_view kDataFixture = "fixture";
inline constexpr std::string_view kDataLocalCore = "local-core";
inline constexpr std::string_view kDataStaging = "staging";

// Who started a run; the recorder writes "agent" when its caller names none.
using Source = std::string;
inline constexpr std::string_view kSourceAgent = "agent";

// Kinds of code, in the tier order attributions are listed in.
using Tier = std::string;
inline constexpr std::string_view kTierHandler = "handler";
inline constexpr std::string_view kTierState = "state";
inline constexpr std::string_view kTierPresenter = "presenter";
inline constexpr std::string_view kTierComposable = "composable";
inline constexpr std::string_view kTierShell = "shell";
inline constexpr std::string_view kTierAsync = "async";
inline constexpr std::string_view kTierServer = "server";

using LineStatus = std::string;
inline constexpr std::string_view kLineFull = "F";
inline constexpr std::string_view kLinePartial = "P";
inline constexpr std::string_view kLineRan = "?";

using JourneyStatus = std::string;
inline constexpr std::string_view kJourneyDraft = "draft";
inline constexpr std::string_view kJourneyAccepted = "accepted";
inline constexpr std::string_view kJourneyStale = "stale";

using StepStatus = std::string;
inline constexpr std::string_view kStepPassed = "passed";
inline constexpr std::string_view kStepFailed = "failed";
inline constexpr std::string_view kStepSkipped = "skipped";
inline constexpr std::string_view kStepIneffective = "ineffective";

// Any other text passes through unchanged.
using ActionKind = std::string;
inline constexpr std::string_view kActionTap = "tap";
inline constexpr std::string_view kActionLongPress = "longPress";
inline constexpr std::string_view kActionSwipe = "swipe";
inline constexpr std::string_view kActionType = "type";
inline constexpr std::string_view kActionKey = "key";
inline constexpr std::string_view kActionBack = "back";
inline constexpr std::string_view kActionLaunch = "launch";
inline constexpr std::string_view kActionDeeplink = "deeplink";
inline constexpr std::string_view kActionIdle = "idle";
inline constexpr std::string_view kActionAssert = "assert";
inline constexpr std::string_view kActionSystem = "system";
inline constexpr std::string_view kActionDispatch = "dispatch";

using Phase = std::string;
inline constexpr std::string_view kPhaseBefore = "before";
inline constexpr std::string_view kPhaseAction = "action";
inline constexpr std::string_view kPhaseAfter = "after";
inline constexpr std::string_view kPhaseSettled = "settled";

using Surface = std::string;
inline constexpr std::string_view kSurfaceTab = "tab";
inline constexpr std::string_view kSurfaceScreen = "screen";
inline constexpr std::string_view kSurfaceCover = "cover";
inline constexpr std::string_view kSurfaceSheet = "sheet";
inline constexpr std::string_view kSurfacePane = "pane";
inline constexpr std::string_view kSurfaceGate = "gate";
inline constexpr std::string_view kSurfaceExternal = "external";

// Or the method a trace's screen claim gives.
using IdentityMethod = std::string;
inline constexpr std::string_view kIdentityManual = "manual";
inline constexpr std::string_view kIdentityTyped = "typed";
inline constexpr std::string_view kIdentityStructural = "structural";

struct Project {
  std::string ID;
  std::string Name;
  std::string RootCommit;  // the project key
  std::string Remote;
  std::string Path;
  std::string CoreID;
  std::map<std::string, std::string> CoreOptions;
  bool operator==(const Project&) const = default;
};

struct Build {
  std::string ID;  // "<platform>@<commit>", "+dirty" appended for a dirty tree
  std::string Platform;
  std::string Variant;
  std::string Commit;
  bool Dirty = false;
  std::string BinarySHA256;
  bool Debuggable = false;
  std::string CreatedAt;
  bool operator==(const Build&) const = default;
};

struct Driver {
  std::string Name;
  std::string Version;
  bool operator==(const Driver&) const = default;
};

struct CoreRef {
  std::string ID;
  std::string Version;
  bool operator==(const CoreRef&) const = default;
};

// The conditions a run was captured under.
struct Facets {
  std::string Platform;  // "android", "ios", "ios-presentation", "web", ...
  std::string Renderer;
  std::string DeviceModel;
  std::string OS;
  std::string Locale;
  std::string Theme;
  std::string TextScale;
  std::string WidthClass;
  std::string FoldState;
  std::string Role;
  std::string Account;
  std::string Seed;
  bool FrozenClock = false;
  std::optional<bool> Online;  // absent when the capture did not record it
  std::string Input;
  bool operator==(const Facets&) const = default;
};

struct Run {
  std::string ID;
  std::string ProjectID;
  std::string JourneyID;
  std::string BuildID;
  std::string Commit;
  bool Dirty = false;
  model::Facets Facets;
  model::Driver Driver;
  CoreRef Core;
  model::Source Source;
  model::DataSource DataSource;
  model::ProofLevel ProofLevel;
  std::string WallStart;
  int64_t MonoStart = 0;
  std::string Status;  // "running" while it lands, then "passed", "failed", "cancelled", "crashed"
  std::string TraceBlob;
  bool operator==(const Run&) const = default;
};

struct SourceRef {
  std::string Kind;
  std::string Ref;
  int64_t Line = 0;
  bool operator==(const SourceRef&) const = default;
};

struct Journey {
  std::string ID;
  std::string Key;
  std::string Name;
  std::string Intent;
  std::string Role;
  std::string ExpectedOutcome;
  JourneyStatus Status;
  std::string Section;
  std::vector<SourceRef> SourceRefs;
  std::string Seed;
  bool operator==(const Journey&) const = default;
};

struct Step {
  std::string ID;
  std::string RunID;
  int64_t Seq = 0;
  std::string JourneyID;
  int64_t Depth = 0;
  std::string ParentStepID;
  std::string Group;
  std::string ActionID;
  std::string FrameBeforeID;
  std::string FrameAfterID;
  std::string NavBefore;
  std::string NavAfter;
  StepStatus Status;
  int64_t MonoStart = 0;  // milliseconds on the run's monotonic clock
  int64_t MonoEnd = 0;
  std::string Error;
  int64_t Attempt = 0;
  std::vector<std::string> ReplayPath;  // earlier steps of the run this one replays
  model::ProofLevel ProofLevel;         // only when it differs from the run's
  bool operator==(const Step&) const = default;
};

struct ActionInput {
  std::optional<model::Point> Point;
  std::optional<Rect> Box;
  std::string Text;
  bool TextRedacted = false;  // the typed text was withheld
  int64_t DurationMs = 0;
  std::string DeviceType;
  bool operator==(const ActionInput&) const = default;
};

struct Selector {
  std::string Strategy;
  std::string Value;
  std::string Locale;
  double Stability = 0;
  bool operator==(const Selector&) const = default;
};

struct ActionTarget {
  std::string Ref;
  std::string Role;
  std::string Label;
  std::string ID;
  std::optional<Rect> Bounds;
  std::vector<Selector> Selectors;
  bool operator==(const ActionTarget&) const = default;
};

struct ActionSemantic {
  std::string TypedAction;  // a typed action name, or "METHOD /path"
  std::string TypedRoute;
  std::string Operation;
  bool operator==(const ActionSemantic&) const = default;
};

struct Action {
  std::string ID;  // empty: ingest names it "<step id>/action"
  ActionKind Kind;
  std::string Actor;  // the recorder writes "agent" or "script"
  std::optional<ActionInput> Input;
  std::optional<ActionTarget> Target;
  ActionSemantic Semantic;
  std::vector<std::string> AssertedEvents;
  std::string Reasoning;
  std::string Replay;
  bool operator==(const Action&) const = default;
};

struct ImageRef {
  std::string Blob;
  int64_t W = 0;
  int64_t H = 0;
  double Scale = 0;
  bool StatusBarMasked = false;
  bool operator==(const ImageRef&) const = default;
};

struct TreeRef {
  std::string Blob;
  std::string Format;
  int64_t NodeCount = 0;
  bool operator==(const TreeRef&) const = default;
};

struct TypedState {
  std::string NavState;
  std::string ScreenSpecBlob;
  std::string Fingerprint;
  bool operator==(const TypedState&) const = default;
};

struct Fingerprints {
  std::string ContentAware;
  std::string ContentFree;
  std::string Layout;
  std::string DHash;
  bool operator==(const Fingerprints&) const = default;
};

struct Mask {
  model::Rect Rect;
  std::string Reason;
  std::string Source;
  bool operator==(const Mask&) const = default;
};

// A masks file, one of a step's artifacts.
inline constexpr std::string_view kMasksSchema = "tandrel.masks/1";
struct MasksDoc {
  std::string Schema;
  std::vector<Mask> Masks;
  bool operator==(const MasksDoc&) const = default;
};

struct Redaction {
  bool Applied = false;
  std::string RulesVersion;
  bool RawRetained = false;
  bool operator==(const Redaction&) const = default;
};

struct Frame {
  std::string ID;
  std::string ScreenID;  // stored as "", supplied by derivation when read
  std::string StepID;
  std::string RunID;
  model::Phase Phase;
  std::string WallTime;
  int64_t MonoTime = 0;
  std::optional<ImageRef> Image;
  std::optional<TreeRef> Tree;
  std::optional<model::TypedState> TypedState;
  model::Fingerprints Fingerprints;
  std::vector<Mask> Masks;
  model::Redaction Redaction;
  bool operator==(const Frame&) const = default;
};

struct Evidence {
  std::string ID;
  std::string RunID;
  std::string StepID;
  std::string FrameID;
  std::string Kind;  // the artifact kind it came from
  std::string Blob;
  std::string Format;
  int64_t SizeBytes = 0;
  std::string TimeRange;
  model::ProofLevel ProofLevel;
  std::string CapturedBy;
  bool Sanitized = false;
  bool operator==(const Evidence&) const = default;
};

struct LineHit {
  int64_t Line = 0;  // from 1
  LineStatus Status;
  bool operator==(const LineHit&) const = default;
};

// Code that ran for a step.
struct Attribution {
  std::string StepID;
  std::string RunID;
  std::string Commit;
  std::string File;
  std::string Symbol;
  std::vector<LineHit> Lines;
  int64_t Line = 0;  // one line when no line list is given
  int64_t Count = 0;
  double Confidence = 0;
  model::Tier Tier;
  std::string Source;
  std::vector<std::string> Flags;  // such as "accessor"
  std::string Repo;

  // Whether Flags holds exactly this text (no case folding).
  bool HasFlag(std::string_view flag) const;

  bool operator==(const Attribution&) const = default;
};

struct Identity {
  IdentityMethod Method;
  std::string Key;
  double Confidence = 0;
  bool operator==(const Identity&) const = default;
};

struct Screen {
  std::string ID;
  std::string Name;
  std::vector<std::string> Aliases;
  model::Surface Surface;
  model::Identity Identity;
  std::vector<SourceRef> SourceRefs;
  std::vector<std::string> MergedFrom;
  std::vector<std::string> SplitRules;
  bool operator==(const Screen&) const = default;
};

struct Edge {
  std::string FromScreenID;
  std::string ToScreenID;
  std::string ActionSignature;
  int64_t Count = 0;
  std::vector<std::string> StepIDs;
  std::vector<std::string> Platforms;
  std::vector<std::string> Journeys;
  bool operator==(const Edge&) const = default;
};

struct Blob {
  std::string Hash;  // SHA-256, hex
  int64_t Size = 0;
  std::string Mime;
  int64_t Width = 0;
  int64_t Height = 0;
  std::string CreatedAt;
  bool operator==(const Blob&) const = default;
};

TANDREL_JSON_DECLARE(Project);
TANDREL_JSON_DECLARE(Build);
TANDREL_JSON_DECLARE(Driver);
TANDREL_JSON_DECLARE(CoreRef);
TANDREL_JSON_DECLARE(Facets);
TANDREL_JSON_DECLARE(Run);
TANDREL_JSON_DECLARE(SourceRef);
TANDREL_JSON_DECLARE(Journey);
TANDREL_JSON_DECLARE(Step);
TANDREL_JSON_DECLARE(ActionInput);
TANDREL_JSON_DECLARE(Selector);
TANDREL_JSON_DECLARE(ActionTarget);
TANDREL_JSON_DECLARE(ActionSemantic);
TANDREL_JSON_DECLARE(Action);
TANDREL_JSON_DECLARE(ImageRef);
TANDREL_JSON_DECLARE(TreeRef);
TANDREL_JSON_DECLARE(TypedState);
TANDREL_JSON_DECLARE(Fingerprints);
TANDREL_JSON_DECLARE(Mask);
TANDREL_JSON_DECLARE(MasksDoc);
TANDREL_JSON_DECLARE(Redaction);
TANDREL_JSON_DECLARE(Frame);
TANDREL_JSON_DECLARE(Evidence);
TANDREL_JSON_DECLARE(LineHit);
TANDREL_JSON_DECLARE(Attribution);
TANDREL_JSON_DECLARE(Identity);
TANDREL_JSON_DECLARE(Screen);
TANDREL_JSON_DECLARE(Edge);
TANDREL_JSON_DECLARE(Blob);

}  // namespace tandrel::model
