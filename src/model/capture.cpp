// JSON field lists of the capture records, in the order their documents are
// written, and their three small operations.
#include "model/capture.h"

#include <algorithm>

#include "base/json_codec.h"

namespace tandrel::model {

// One field per line, in the order of the record tables.
// clang-format off
TANDREL_JSON_DEFINE(Project,
                    (ID, "id"),
                    (Name, "name"),
                    (RootCommit, "rootCommit"),
                    (Remote, "remote", kOmitEmpty),
                    (Path, "path"),
                    (CoreID, "coreId"),
                    (CoreOptions, "coreOptions", kOmitEmpty))

TANDREL_JSON_DEFINE(Build,
                    (ID, "id"),
                    (Platform, "platform"),
                    (Variant, "variant", kOmitEmpty),
                    (Commit, "commit"),
                    (Dirty, "dirty"),
                    (BinarySHA256, "binarySha256", kOmitEmpty),
                    (Debuggable, "debuggable", kOmitEmpty),
                    (CreatedAt, "createdAt", kOmitEmpty))

TANDREL_JSON_DEFINE(Driver, (Name, "name"), (Version, "version", kOmitEmpty))

TANDREL_JSON_DEFINE(CoreRef, (ID, "id"), (Version, "version", kOmitEmpty))

TANDREL_JSON_DEFINE(Facets,
                    (Platform, "platform", kOmitEmpty),
                    (Renderer, "renderer", kOmitEmpty),
                    (DeviceModel, "deviceModel", kOmitEmpty),
                    (OS, "os", kOmitEmpty),
                    (Locale, "locale", kOmitEmpty),
                    (Theme, "theme", kOmitEmpty),
                    (TextScale, "textScale", kOmitEmpty),
                    (WidthClass, "widthClass", kOmitEmpty),
                    (FoldState, "foldState", kOmitEmpty),
                    (Role, "role", kOmitEmpty),
                    (Account, "account", kOmitEmpty),
                    (Seed, "seed", kOmitEmpty),
                    (FrozenClock, "frozenClock", kOmitEmpty),
                    (Online, "online", kOmitEmpty),
                    (Input, "input", kOmitEmpty))

TANDREL_JSON_DEFINE(Run,
                    (ID, "id"),
                    (ProjectID, "projectId", kOmitEmpty),
                    (JourneyID, "journeyId", kOmitEmpty),
                    (BuildID, "buildId", kOmitEmpty),
                    (Commit, "commit"),
                    (Dirty, "dirty"),
                    (Facets, "facets"),
                    (Driver, "driver"),
                    (Core, "core"),
                    (Source, "source"),
                    (DataSource, "dataSource"),
                    (ProofLevel, "proofLevel"),
                    (WallStart, "wallStart", kOmitEmpty),
                    (MonoStart, "monoStart", kOmitEmpty),
                    (Status, "status", kOmitEmpty),
                    (TraceBlob, "traceBlob", kOmitEmpty))

TANDREL_JSON_DEFINE(SourceRef, (Kind, "kind"), (Ref, "ref"), (Line, "line", kOmitEmpty))

TANDREL_JSON_DEFINE(Journey,
                    (ID, "id"),
                    (Key, "key", kOmitEmpty),
                    (Name, "name"),
                    (Intent, "intent", kOmitEmpty),
                    (Role, "role", kOmitEmpty),
                    (ExpectedOutcome, "expectedOutcome", kOmitEmpty),
                    (Status, "status", kOmitEmpty),
                    (Section, "section", kOmitEmpty),
                    (SourceRefs, "sourceRefs", kOmitEmpty),
                    (Seed, "seed", kOmitEmpty))

TANDREL_JSON_DEFINE(Step,
                    (ID, "id"),
                    (RunID, "runId"),
                    (Seq, "seq"),
                    (JourneyID, "journeyId", kOmitEmpty),
                    (Depth, "depth", kOmitEmpty),
                    (ParentStepID, "parentStepId", kOmitEmpty),
                    (Group, "group", kOmitEmpty),
                    (ActionID, "actionId", kOmitEmpty),
                    (FrameBeforeID, "frameBeforeId", kOmitEmpty),
                    (FrameAfterID, "frameAfterId", kOmitEmpty),
                    (NavBefore, "navBefore", kOmitEmpty),
                    (NavAfter, "navAfter", kOmitEmpty),
                    (Status, "status"),
                    (MonoStart, "monoStart", kOmitEmpty),
                    (MonoEnd, "monoEnd", kOmitEmpty),
                    (Error, "error", kOmitEmpty),
                    (Attempt, "attempt", kOmitEmpty),
                    (ReplayPath, "replayPath", kOmitEmpty),
                    (ProofLevel, "proofLevel", kOmitEmpty))

TANDREL_JSON_DEFINE(ActionInput,
                    (Point, "point", kOmitEmpty),
                    (Box, "box", kOmitEmpty),
                    (Text, "text", kOmitEmpty),
                    (TextRedacted, "textRedacted", kOmitEmpty),
                    (DurationMs, "durationMs", kOmitEmpty),
                    (DeviceType, "deviceType", kOmitEmpty))

TANDREL_JSON_DEFINE(Selector,
                    (Strategy, "strategy"),
                    (Value, "value"),
                    (Locale, "locale", kOmitEmpty),
                    (Stability, "stability", kOmitEmpty))

TANDREL_JSON_DEFINE(ActionTarget,
                    (Ref, "ref", kOmitEmpty),
                    (Role, "role", kOmitEmpty),
                    (Label, "label", kOmitEmpty),
                    (ID, "id", kOmitEmpty),
                    (Bounds, "bounds", kOmitEmpty),
                    (Selectors, "selectors", kOmitEmpty))

TANDREL_JSON_DEFINE(ActionSemantic,
                    (TypedAction, "typedAction", kOmitEmpty),
                    (TypedRoute, "typedRoute", kOmitEmpty),
                    (Operation, "operation", kOmitEmpty))

TANDREL_JSON_DEFINE(Action,
                    (ID, "id", kOmitEmpty),
                    (Kind, "kind"),
                    (Actor, "actor", kOmitEmpty),
                    (Input, "input", kOmitEmpty),
                    (Target, "target", kOmitEmpty),
                    (Semantic, "semantic", kOmitEmpty),
                    (AssertedEvents, "assertedEvents", kOmitEmpty),
                    (Reasoning, "reasoning", kOmitEmpty),
                    (Replay, "replay", kOmitEmpty))

TANDREL_JSON_DEFINE(ImageRef,
                    (Blob, "blob"),
                    (W, "w"),
                    (H, "h"),
                    (Scale, "scale", kOmitEmpty),
                    (StatusBarMasked, "statusBarMasked", kOmitEmpty))

TANDREL_JSON_DEFINE(TreeRef,
                    (Blob, "blob"),
                    (Format, "format"),
                    (NodeCount, "nodeCount", kOmitEmpty))

TANDREL_JSON_DEFINE(TypedState,
                    (NavState, "navState", kOmitEmpty),
                    (ScreenSpecBlob, "screenSpecBlob", kOmitEmpty),
                    (Fingerprint, "fingerprint", kOmitEmpty))

TANDREL_JSON_DEFINE(Fingerprints,
                    (ContentAware, "contentAware", kOmitEmpty),
                    (ContentFree, "contentFree", kOmitEmpty),
                    (Layout, "layout", kOmitEmpty),
                    (DHash, "dHash", kOmitEmpty))

TANDREL_JSON_DEFINE(Mask,
                    (Rect, "rect"),
                    (Reason, "reason", kOmitEmpty),
                    (Source, "source", kOmitEmpty))

TANDREL_JSON_DEFINE(MasksDoc, (Schema, "schema"), (Masks, "masks"))

TANDREL_JSON_DEFINE(Redaction,
                    (Applied, "applied"),
                    (RulesVersion, "rulesVersion", kOmitEmpty),
                    (RawRetained, "rawRetained"))

TANDREL_JSON_DEFINE(Frame,
                    (ID, "id"),
                    (ScreenID, "screenId"),
                    (StepID, "stepId"),
                    (RunID, "runId", kOmitEmpty),
                    (Phase, "phase"),
                    (WallTime, "wallTime", kOmitEmpty),
                    (MonoTime, "monoTime", kOmitEmpty),
                    (Image, "image", kOmitEmpty),
                    (Tree, "tree", kOmitEmpty),
                    (TypedState, "typedState", kOmitEmpty),
                    (Fingerprints, "fingerprints", kOmitEmpty),
                    (Masks, "masks", kOmitEmpty),
                    (Redaction, "redaction"))

TANDREL_JSON_DEFINE(Evidence,
                    (ID, "id"),
                    (RunID, "runId"),
                    (StepID, "stepId", kOmitEmpty),
                    (FrameID, "frameId", kOmitEmpty),
                    (Kind, "kind"),
                    (Blob, "blob", kOmitEmpty),
                    (Format, "format", kOmitEmpty),
                    (SizeBytes, "sizeBytes", kOmitEmpty),
                    (TimeRange, "timeRange", kOmitEmpty),
                    (ProofLevel, "proofLevel", kOmitEmpty),
                    (CapturedBy, "capturedBy", kOmitEmpty),
                    (Sanitized, "sanitized", kOmitEmpty))

TANDREL_JSON_DEFINE(LineHit, (Line, "line"), (Status, "status"))

TANDREL_JSON_DEFINE(Attribution,
                    (StepID, "stepId"),
                    (RunID, "runId", kOmitEmpty),
                    (Commit, "commit", kOmitEmpty),
                    (File, "file"),
                    (Symbol, "symbol", kOmitEmpty),
                    (Lines, "lines", kOmitEmpty),
                    (Line, "line", kOmitEmpty),
                    (Count, "count", kOmitEmpty),
                    (Confidence, "confidence", kOmitEmpty),
                    (Tier, "tier"),
                    (Source, "source"),
                    (Flags, "flags", kOmitEmpty),
                    (Repo, "repo", kOmitEmpty))

TANDREL_JSON_DEFINE(Identity,
                    (Method, "method"),
                    (Key, "key"),
                    (Confidence, "confidence", kOmitEmpty))

TANDREL_JSON_DEFINE(Screen,
                    (ID, "id"),
                    (Name, "name"),
                    (Aliases, "aliases", kOmitEmpty),
                    (Surface, "surface", kOmitEmpty),
                    (Identity, "identity"),
                    (SourceRefs, "sourceRefs", kOmitEmpty),
                    (MergedFrom, "mergedFrom", kOmitEmpty),
                    (SplitRules, "splitRules", kOmitEmpty))

TANDREL_JSON_DEFINE(Edge,
                    (FromScreenID, "fromScreenId"),
                    (ToScreenID, "toScreenId"),
                    (ActionSignature, "actionSignature"),
                    (Count, "count"),
                    (StepIDs, "stepIds", kOmitEmpty),
                    (Platforms, "platforms", kOmitEmpty),
                    (Journeys, "journeys", kOmitEmpty))

TANDREL_JSON_DEFINE(Blob,
                    (Hash, "hash"),
                    (Size, "size"),
                    (Mime, "mime", kOmitEmpty),
                    (Width, "width", kOmitEmpty),
                    (Height, "height", kOmitEmpty),
                    (CreatedAt, "createdAt", kOmitEmpty))
// clang-format on

int Rank(std::string_view level) {
  // Turns a proof level into a number so that two levels can be compared with < and >, where
  // comparing the words themselves would only give alphabetical order. A higher number is stronger
  // proof: a server-asserted level gives 4 and a native tap 3, so the first outranks the second.
  // The match is exact, letter case included. A new level placed between two others means
  // renumbering those above it, as no gaps are left.
  if (level == kProofServerAsserted) return 4;
  if (level == kProofNativeTap) return 3;
  // A rendered fixture ranks between the typed-only level at 1 and a native tap at 3, so a check
  // such as Rank(level) >= 2 takes in fixtures, native taps and server-asserted levels but leaves
  // typed-only ones out.
  if (level == kProofRenderedFixture) return 2;
  // The lowest level that is still recognised. It has to stay above 0 so that it can be told from
  // a level that is empty or unknown.
  if (level == kProofTypedOnly) return 1;
  // An empty or unrecognised level ends here, below every named one, and raises no error. A
  // misspelt level therefore loses each comparison with a known one, and two different unknown
  // levels count as equal. A caller that must tell an absent level from an unknown one has to look
  // at the text itself.
  return 0;
}

bool Attribution::HasFlag(std::string_view flag) const {
  // Looks through the list from the front and compares each entry as a whole, letter case
  // included, so a flag that is only part of an entry does not count. An empty list gives false,
  // since the search then ends where it begins. Repeated flags do no harm, as the search stops at
  // the first match, and the list needs no particular order.
  return std::find(Flags.begin(), Flags.end(), flag) != Flags.end();
}

}  // namespace tandrel::model
