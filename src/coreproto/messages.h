// The records the core host and a level-2 core exchange over a Conn, one per
// params and result of each method, with the JSON fields declared once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "model/capture.h"
#include "model/geometry.h"

namespace tandrel::coreproto {

// The protocol version this host speaks.
inline constexpr int64_t kProtocolVersion = 1;

using StringMap = std::map<std::string, std::string>;

// Defines plain value records that hold their strings, lists and nested records themselves, so
// copying one copies all it contains. Each struct pairs a defaulted memberwise equality with a
// JSON declaration placed right after it. Larger records embed smaller ones by value, which fixes
// the order: a part has to be defined before the record that holds it. Numbers and flags start at
// zero or false, so a freshly built record is a blank that its sender fills in.
struct Paths {
  std::string Out;
  std::string Cache;
  // Defaulted, so a field added later joins the comparison by itself; the same holds for the other
  // records.
  bool operator==(const Paths&) const = default;
};
TANDREL_JSON_DECLARE(Paths);

struct Trust {
  bool Project = false;
  bool operator==(const Trust&) const = default;
};
TANDREL_JSON_DECLARE(Trust);

struct InitializeParams {
  // Starts at 0 rather than kProtocolVersion, so whoever builds the record has to set the version.
  int64_t Protocol = 0;
  std::string Root;
  StringMap Options;
  // The type is qualified because the member has the same name; with a bare Paths, the name would
  // change its meaning inside the class, which the language forbids.
  coreproto::Paths Paths;
  coreproto::Trust Trust;
  bool operator==(const InitializeParams&) const = default;
};
TANDREL_JSON_DECLARE(InitializeParams);

// Reading tolerates other letter case and unknown members: the test decodes it from an object with
// "PROTOCOL" in capitals and a stray "extra".
struct InitializeResult {
  int64_t Protocol = 0;
  model::CoreRef Core;
  std::vector<std::string> Capabilities;
  bool operator==(const InitializeResult&) const = default;
};
TANDREL_JSON_DECLARE(InitializeResult);

struct DetectParams {
  std::string Root;
  bool operator==(const DetectParams&) const = default;
};
TANDREL_JSON_DECLARE(DetectParams);

struct Target {
  std::string ID;
  std::string Name;
  std::string Platform;
  std::string Kind;
  bool operator==(const Target&) const = default;
};
TANDREL_JSON_DECLARE(Target);

struct WalkTakes {
  // This string hides the Target struct inside WalkTakes, so naming the type here would take
  // coreproto::Target.
  std::string Target;
  int64_t Seconds = 0;
  int64_t FirstSeconds = 0;
  bool operator==(const WalkTakes&) const = default;
};
TANDREL_JSON_DECLARE(WalkTakes);

struct WalkNeed {
  std::string Option;
  std::string Kind;
  std::string Words;
  std::string Commit;
  bool operator==(const WalkNeed&) const = default;
};
TANDREL_JSON_DECLARE(WalkNeed);

struct PlanCommand {
  std::string What;
  // One element per argument, so an argument with spaces in it stays whole.
  std::vector<std::string> Argv;
  std::string Cwd;
  // A list rather than a StringMap, so order and repeated entries survive, and both count in the
  // equality.
  std::vector<std::string> Env;
  bool Locked = false;
  bool operator==(const PlanCommand&) const = default;
};
TANDREL_JSON_DECLARE(PlanCommand);

struct PlanProject {
  std::string Core;
  std::string Root;
  std::string Commit;
  std::string Option;
  bool operator==(const PlanProject&) const = default;
};
TANDREL_JSON_DECLARE(PlanProject);

// List equality depends on order: two plans with the same commands in a different sequence compare
// as different.
struct CapturePlan {
  std::vector<PlanCommand> Commands;
  std::vector<std::string> Databases;
  std::vector<std::string> Env;
  std::string Lock;
  std::string LockWords;
  std::vector<std::string> Reads;
  std::vector<std::string> Writes;
  std::vector<std::string> Teardown;
  std::vector<PlanProject> Projects;
  std::vector<std::string> Notes;
  bool operator==(const CapturePlan&) const = default;
};
TANDREL_JSON_DECLARE(CapturePlan);

// Carried by both DetectResult and DiscoverResult, so a field added here changes the results of
// both.
struct Walk {
  std::string ID;
  std::string Name;
  std::string Intent;
  std::vector<std::string> Targets;
  std::vector<WalkTakes> Takes;
  model::ProofLevel Proof;
  model::DataSource DataSource;
  std::string Input;
  std::string Doctor;
  std::vector<WalkNeed> Needs;
  bool Default = false;
  std::vector<std::string> Platforms;
  std::string Covers;
  bool Whole = false;
  bool Kept = false;
  std::vector<std::string> OwnDevice;
  int64_t BudgetSeconds = 0;
  int64_t BudgetSteps = 0;
  // Compared exactly by the defaulted equality, so values that differ only by rounding make two
  // walks unequal.
  double StepSeconds = 0;
  // Sorted by key with one plan per key. CapturePlan has to be complete at this point, which is
  // why it is defined above.
  std::map<std::string, CapturePlan> Plans;
  bool operator==(const Walk&) const = default;
};
TANDREL_JSON_DECLARE(Walk);

struct DetectResult {
  std::string Stack;
  std::vector<Target> Targets;
  std::vector<Walk> Walks;
  bool operator==(const DetectResult&) const = default;
};
TANDREL_JSON_DECLARE(DetectResult);

struct DoctorParams {
  std::string Scope;
  StringMap Options;
  bool operator==(const DoctorParams&) const = default;
};
TANDREL_JSON_DECLARE(DoctorParams);

struct DoctorCheck {
  std::string Name;
  std::string Status;
  std::string Found;
  std::string Required;
  bool Blocking = false;
  std::string Fix;
  bool operator==(const DoctorCheck&) const = default;
};
TANDREL_JSON_DECLARE(DoctorCheck);

struct DoctorResult {
  std::vector<DoctorCheck> Checks;
  bool operator==(const DoctorResult&) const = default;
};
TANDREL_JSON_DECLARE(DoctorResult);

struct DiscoverParams {
  std::string Mode;
  std::string OutDir;
  bool Plans = false;
  StringMap Options;
  bool operator==(const DiscoverParams&) const = default;
};
TANDREL_JSON_DECLARE(DiscoverParams);

struct JourneyInfo {
  std::string ID;
  std::string Name;
  std::string Section;
  std::string Role;
  std::vector<model::SourceRef> SourceRefs;
  bool operator==(const JourneyInfo&) const = default;
};
TANDREL_JSON_DECLARE(JourneyInfo);

struct DiscoverResult {
  std::vector<JourneyInfo> Journeys;
  std::vector<std::string> AllRoutes;
  std::vector<Walk> Walks;
  std::vector<Target> Targets;
  bool operator==(const DiscoverResult&) const = default;
};
TANDREL_JSON_DECLARE(DiscoverResult);

// Pairs an ID with an action; the model:: prefix lets the member reuse the name of its type.
struct WayStep {
  std::string ID;
  model::Action Action;
  bool operator==(const WayStep&) const = default;
};
TANDREL_JSON_DECLARE(WayStep);

struct Way {
  model::Journey Journey;
  model::Facets Facets;
  std::vector<WayStep> Steps;
  bool operator==(const Way&) const = default;
};
TANDREL_JSON_DECLARE(Way);

// Fields left at their defaults are dropped when encoding: with just OutDir set to "/o", the test
// gets {"outDir":"/o"}. A reader therefore has to treat a missing member as its default.
struct JobParams {
  std::string Target;
  std::string Journey;
  std::string Device;
  std::string Commit;
  std::string OutDir;
  StringMap Options;
  bool CompactReplay = false;
  // Optional, so no way at all stays distinct from a way without steps. The coreproto:: prefix is
  // needed because the member shares its type's name.
  std::optional<coreproto::Way> Way;
  bool operator==(const JobParams&) const = default;
};
TANDREL_JSON_DECLARE(JobParams);

struct JobResult {
  std::string JobID;
  bool operator==(const JobResult&) const = default;
};
TANDREL_JSON_DECLARE(JobResult);

struct JobCancelParams {
  std::string JobID;
  bool operator==(const JobCancelParams&) const = default;
};
TANDREL_JSON_DECLARE(JobCancelParams);

struct JobProgress {
  std::string JobID;
  std::string Message;
  double Done = 0;
  std::string Phase;
  int64_t Flows = 0;
  bool operator==(const JobProgress&) const = default;
};
TANDREL_JSON_DECLARE(JobProgress);

// The quick envelope reader notes a jobId only at the top level of params, so the id has to stay a
// direct member and not move into a nested record.
struct JobLog {
  std::string JobID;
  std::string Level;
  std::string Text;
  bool operator==(const JobLog&) const = default;
};
TANDREL_JSON_DECLARE(JobLog);

struct JobFinished {
  std::string JobID;
  std::string Status;
  std::string RunDir;
  std::string Error;
  bool operator==(const JobFinished&) const = default;
};
TANDREL_JSON_DECLARE(JobFinished);

struct SecretParams {
  std::string Name;
  std::string Prompt;
  bool operator==(const SecretParams&) const = default;
};
TANDREL_JSON_DECLARE(SecretParams);

struct SecretResult {
  std::string Value;
  bool operator==(const SecretResult&) const = default;
};
TANDREL_JSON_DECLARE(SecretResult);

struct MirrorFrameParams {
  std::string JobID;
  int64_t After = 0;
  int64_t WaitMs = 0;
  bool operator==(const MirrorFrameParams&) const = default;
};
TANDREL_JSON_DECLARE(MirrorFrameParams);

// Defined ahead of MirrorInputResult, which embeds a whole frame by value.
struct MirrorFrame {
  std::string JobID;
  int64_t Seq = 0;
  std::string Phase;
  std::string Message;
  bool Ready = false;
  bool TextSafeOnly = false;
  std::string Image;
  std::string Tree;
  std::string SHA256;
  int64_t W = 0;
  int64_t H = 0;
  int64_t InputW = 0;
  int64_t InputH = 0;
  std::string Step;
  std::string Nav;
  std::string Error;
  bool operator==(const MirrorFrame&) const = default;
};
TANDREL_JSON_DECLARE(MirrorFrame);

struct MirrorInputParams {
  std::string JobID;
  // A number here, whereas MirrorInputResult::Frame is a complete MirrorFrame.
  int64_t Frame = 0;
  model::ActionKind Kind;
  // Optional, so that an input without a point differs from one whose point holds zeros; To and
  // Target work the same way.
  std::optional<model::Point> Point;
  std::optional<model::Point> To;
  int64_t DurationMs = 0;
  std::string Text;
  bool Safe = false;
  std::string Key;
  std::string DeviceType;
  std::optional<model::ActionTarget> Target;
  int64_t HitTestNanos = 0;
  bool operator==(const MirrorInputParams&) const = default;
};
TANDREL_JSON_DECLARE(MirrorInputParams);

struct MirrorInputResult {
  std::string Step;
  int64_t Seq = 0;
  MirrorFrame Frame;
  int64_t ForwardMs = 0;
  int64_t SettleMs = 0;
  bool Settled = false;
  bool operator==(const MirrorInputResult&) const = default;
};
TANDREL_JSON_DECLARE(MirrorInputResult);

struct MirrorDisplayParams {
  std::string JobID;
  int64_t Width = 0;
  int64_t FPS = 0;
  bool InputOnly = false;
  bool operator==(const MirrorDisplayParams&) const = default;
};
TANDREL_JSON_DECLARE(MirrorDisplayParams);

struct MirrorDisplayResult {
  std::string Address;
  std::string Token;
  bool InputOnly = false;
  bool operator==(const MirrorDisplayResult&) const = default;
};
TANDREL_JSON_DECLARE(MirrorDisplayResult);

struct MirrorClipboardParams {
  std::string JobID;
  bool Cut = false;
  // Unsigned, like MirrorJumpResult::DisplayFloor, while MirrorFrame::Seq is signed. Comparing the
  // two kinds converts the signed side, so -1 would become the largest 64-bit value.
  uint64_t AfterInput = 0;
  bool operator==(const MirrorClipboardParams&) const = default;
};
TANDREL_JSON_DECLARE(MirrorClipboardParams);

struct MirrorClipboardResult {
  std::string Text;
  bool operator==(const MirrorClipboardResult&) const = default;
};
TANDREL_JSON_DECLARE(MirrorClipboardResult);

struct MirrorJumpParams {
  std::string JobID;
  // Written even when empty, as "options":null, unlike JobParams, which leaves the member out. A
  // reader has to accept null here.
  StringMap Options;
  bool operator==(const MirrorJumpParams&) const = default;
};
TANDREL_JSON_DECLARE(MirrorJumpParams);

struct MirrorJumpResult {
  std::string Nav;
  uint64_t DisplayFloor = 0;
  bool operator==(const MirrorJumpResult&) const = default;
};
TANDREL_JSON_DECLARE(MirrorJumpResult);

struct JoinCore {
  std::string Commit;
  std::string Repo;
  bool operator==(const JoinCore&) const = default;
};
TANDREL_JSON_DECLARE(JoinCore);

struct JoinRequest {
  std::string RequestID;
  std::string Method;
  std::string Path;
  std::string Controller;
  std::string Action;
  int64_t Status = 0;
  std::vector<std::string> Operations;
  int64_t Fields = 0;
  std::vector<std::string> Written;
  double MS = 0;
  bool operator==(const JoinRequest&) const = default;
};
// Compared exactly as a double is in any defaulted equality, through the MS of each request in the
// list.
TANDREL_JSON_DECLARE(JoinRequest);

struct JoinTake {
  std::string Method;
  int64_t Sent = 0;
  int64_t SentWithID = 0;
  int64_t Served = 0;
  int64_t JoinedByID = 0;
  int64_t WindowOnly = 0;
  int64_t Foreign = 0;
  // Its JSON key is "inflightAtTake", not a form of the member name, so renaming the member must
  // not touch the key.
  int64_t Late = 0;
  std::vector<JoinRequest> Requests;
  int64_t CoverageFiles = 0;
  int64_t CoverageLines = 0;
  std::string Operation;
  bool operator==(const JoinTake&) const = default;
};
TANDREL_JSON_DECLARE(JoinTake);

// Comes last because it embeds JoinCore and JoinTake, and JoinTake in turn holds the list of
// JoinRequest.
struct JoinFile {
  JoinCore Core;
  std::string Header;
  JoinTake Join;
  std::string Schema;
  bool operator==(const JoinFile&) const = default;
};
TANDREL_JSON_DECLARE(JoinFile);
}  // namespace tandrel::coreproto
