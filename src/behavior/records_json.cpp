// The JSON of the behavioural records: every field under its own name. A list
// that can be absent writes null; a list that is there but empty writes [].
#include "base/json_codec.h"
#include "behavior/activity.h"
#include "behavior/effects.h"
#include "behavior/index.h"
#include "behavior/profile.h"
#include "behavior/triggers.h"

namespace tandrel::behavior {

// Binds the members of each behavioural record to their JSON keys, in the order in which they are
// written. Element records such as AreaScreen and LineExec come before the records that hold them.
// With kEmptyAsArray an empty list is written as [] and an empty map such as ByTier as {}. The
// option does not hide absence: WrittenTables and Entries carry it and still write null while
// unset. Dark has no such option and writes null in a default record. The tests compare whole
// texts, so renaming, moving or adding a field here changes the expected strings too.
TANDREL_JSON_DEFINE(Outcome, (FromScreenID, "FromScreenID"), (FromScreenName, "FromScreenName"),
                    (ToScreenID, "ToScreenID"), (ToScreenName, "ToScreenName"),
                    (Status, "Status"), (Stayed, "Stayed"), (Count, "Count"),
                    (ExampleStepID, "ExampleStepID"), (BeforeFrameID, "BeforeFrameID"),
                    (AfterFrameID, "AfterFrameID"), (JourneyIDs, "JourneyIDs", kEmptyAsArray))

TANDREL_JSON_DEFINE(AreaScreen, (ScreenID, "ScreenID"), (Name, "Name"),
                    (BestFrameID, "BestFrameID"), (Steps, "Steps"))
TANDREL_JSON_DEFINE(AreaOperation, (OperationID, "OperationID"), (Key, "Key"),
                    (Category, "Category"), (Steps, "Steps"))
TANDREL_JSON_DEFINE(AreaLink, (ToArea, "ToArea"), (Steps, "Steps"),
                    (Operations, "Operations", kEmptyAsArray))
TANDREL_JSON_DEFINE(Area, (Name, "Name"), (Journeys, "Journeys"), (Screens, "Screens"),
                    (Operations, "Operations"), (Steps, "Steps"),
                    (TopScreens, "TopScreens", kEmptyAsArray),
                    (TopOperations, "TopOperations", kEmptyAsArray),
                    (Links, "Links", kEmptyAsArray))

TANDREL_JSON_DEFINE(LineExec, (Line, "Line"), (Full, "Full"), (Partial, "Partial"),
                    (Unknown, "Unknown"), (Of, "Of"))
TANDREL_JSON_DEFINE(CodeEntry, (Repo, "Repo"), (File, "File"), (Symbol, "Symbol"),
                    (Tier, "Tier"), (Source, "Source"), (StepsHit, "StepsHit"),
                    (FullSteps, "FullSteps"), (PartialSteps, "PartialSteps"),
                    (UnknownSteps, "UnknownSteps"), (Always, "Always"),
                    (Conditional, "Conditional"), (Plumbing, "Plumbing"), (Lines, "Lines"),
                    (PartialLines, "PartialLines", kEmptyAsArray))
TANDREL_JSON_DEFINE(CodeProfile, (StepsAnalyzed, "StepsAnalyzed"), (TotalSteps, "TotalSteps"),
                    (Hidden, "Hidden"), (ByTier, "ByTier", kEmptyAsArray),
                    (Handlers, "Handlers", kEmptyAsArray), (Server, "Server", kEmptyAsArray),
                    (State, "State", kEmptyAsArray), (Async, "Async", kEmptyAsArray),
                    (UI, "UI", kEmptyAsArray), (MoreUI, "MoreUI"))

TANDREL_JSON_DEFINE(EndpointEffect, (Method, "Method"), (Path, "Path"),
                    (Controller, "Controller"), (Action, "Action"),
                    (Operations, "Operations", kEmptyAsArray),
                    (Statuses, "Statuses", kEmptyAsArray), (Count, "Count"))
TANDREL_JSON_DEFINE(ServerEffects, (StepsWithEvidence, "StepsWithEvidence"),
                    (Endpoints, "Endpoints", kEmptyAsArray),
                    (WrittenTables, "WrittenTables", kEmptyAsArray),
                    (SQLCounts, "SQLCounts", kEmptyAsArray), (Jobs, "Jobs", kEmptyAsArray),
                    (Mailers, "Mailers", kEmptyAsArray), (Redirects, "Redirects", kEmptyAsArray))

TANDREL_JSON_DEFINE(TriggerBinding, (Component, "Component"), (Kind, "Kind"),
                    (Container, "Container"), (File, "File"), (Line, "Line"), (Slot, "Slot"),
                    (ScreenID, "ScreenID"), (ScreenName, "ScreenName"), (Steps, "Steps"),
                    (Labels, "Labels", kEmptyAsArray))

TANDREL_JSON_DEFINE(CaptureFreshness, (Commits, "Commits", kEmptyAsArray),
                    (HeadCommit, "HeadCommit"), (CommitsBehind, "CommitsBehind"),
                    (Stale, "Stale"))
TANDREL_JSON_DEFINE(HotCodeEntry, (Repo, "Repo"), (File, "File"), (Symbol, "Symbol"),
                    (Tier, "Tier"), (Source, "Source"), (StepsHit, "StepsHit"),
                    (StepShare, "StepShare"), (AvgLines, "AvgLines"), (TotalLines, "TotalLines"))
TANDREL_JSON_DEFINE(HotCodeResult, (StepsSampled, "StepsSampled"), (TotalSteps, "TotalSteps"),
                    (Sampled, "Sampled"), (Entries, "Entries", kEmptyAsArray))
TANDREL_JSON_DEFINE(DarkFilesResult, (Commit, "Commit"), (StepsScanned, "StepsScanned"),
                    (TotalSteps, "TotalSteps"), (Exact, "Exact"),
                    (TotalSourceFiles, "TotalSourceFiles"), (CoveredFiles, "CoveredFiles"),
                    (DarkCount, "DarkCount"), (More, "More"), (Dark, "Dark"),
                    (UnreachedRoutes, "UnreachedRoutes", kEmptyAsArray))

}  // namespace tandrel::behavior
