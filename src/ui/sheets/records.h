// The records the capture sheets read: the capture question with its
// targets, walks, grant requests, plans and tool reports, and the capture
// settings. The window shell copies the model's question into these each
// time it answers a check; the sheets only read them (the walk picker writes
// the chosen Walk and Target).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::ui::sheets {

// One tool check. Status is "ok", "warn" or "fail".
struct DoctorRow {
  std::string ID, Status, Found, Required, Fix, Disables;
  bool Blocking = false;
};

// One line of a tool report, in the model's words.
struct ToolLine {
  std::string Words;
  bool Problem = false;
  bool Blocking = false;
  DoctorRow Row;
};

// A tool report; Lines are its ToolLines in order, as the model words them.
struct ProjectDoctor {
  bool Ran = false;
  std::vector<DoctorRow> Rows;
  std::vector<ToolLine> Lines;
};

// A core as grants name it.
struct CoreSubject {
  std::string ID, Version, Publisher, Source, SHA256;
};

// A grant request: "install-core" trusts a core's code, "run-project" runs a
// project command.
struct Request {
  std::string Gate;
  std::optional<CoreSubject> Core;
  std::string Project;
  std::vector<std::string> Argv;
  std::string Cwd;
};

struct PlanCommand {
  std::string What;
  std::vector<std::string> Argv;
  std::string Cwd;
  std::vector<std::string> Env;
  bool Locked = false;
};

struct PlanProject {
  std::string Core, Root, Commit, Option;  // Option "coreRepo": the core's own repository
};

// What a walk will run and touch.
struct CapturePlan {
  std::vector<PlanCommand> Commands;
  std::vector<std::string> Databases, Env;
  std::string Lock;
  std::string LockWords;
  std::vector<std::string> Reads, Writes, Teardown;
  std::vector<PlanProject> Projects;
  std::vector<std::string> Notes;
};

// Something a walk needs; Kind "folder" for folders.
struct WalkNeed {
  std::string Option, Kind, Words, Commit, Value;
};

struct CaptureTarget {
  std::string ID, Words, Badge, ProofWords;
  bool Mirror = false;
  bool Ready = true;
  std::string Missing;
  ProjectDoctor Tools;
};

struct CaptureWalk {
  std::string ID, Journey, Target, Name, On, Intent;
  std::vector<std::string> Draws;
  bool Whole = false, Budgeted = false;
  std::string Data;  // empty or "fixture": fixture data; anything else real
  bool Kept = false;
  std::string Badge, ProofWords;
  int Taps = 0;
  std::string Takes, TakesHelp;
  bool Mirror = false, Default = false, Ready = true;
  std::string Missing, MissingHelp;
  bool AwaitsTrust = false;
  ProjectDoctor Tools;
  std::optional<CapturePlan> Plan;
  std::vector<Request> Grants;
  std::vector<PlanProject> Granted;
  bool OwnDevice = false;
  std::vector<WalkNeed> Needs;
};

// One look of the map captured on its own.
struct LookCapture {
  std::string Platform, Device;  // the look
  std::string Title;
  bool Way = false;  // captured through a core's way
  std::string Commit;
};

// What the person approves before a capture.
struct CaptureQuestion {
  std::string Commit, Subject;
  std::string Core;    // display name of the core; may be empty
  std::string CoreID;  // the id of the core the question runs
  std::vector<Request> Needed;
  std::vector<std::string> Argv;
  std::string Cwd, Copy, RunDir;
  std::vector<std::string> Declared;
  std::string Notice;
  ProjectDoctor Tools;
  std::vector<CaptureTarget> Targets;
  std::string Target;
  std::string TargetsNote;
  std::vector<CaptureWalk> Walks;
  std::string Walk;
  bool ProjectCapture = false;  // the project has its own capture configuration
  std::vector<std::string> UnapprovedHosts;
  std::optional<LookCapture> Look;

  const CaptureWalk* ChosenWalk() const;
  const CaptureTarget* ChosenTarget() const;
  // One look captured through a core's way.
  bool WalksWay() const;
  // Needed, then the chosen walk's grants (none without a walk or with a way).
  std::vector<Request> Grants() const;
  bool Trusted() const;
  // The report that matters for the chosen walk.
  const ProjectDoctor& WalkTools() const;
  // The commit and subject the capture builds.
  std::pair<std::string, std::string> Builds() const;
};

struct CrawlSettings {
  int Depth = 0, Steps = 0;
  bool operator==(const CrawlSettings&) const = default;
};
struct BrowserSettings {
  std::string Scheme;
  bool operator==(const BrowserSettings&) const = default;
};
// A project's capture settings as saved.
struct CaptureSettings {
  bool Latest = false;
  CrawlSettings Crawl;
  BrowserSettings Browser;
  std::vector<std::string> Devices;  // the first is the default device
  int Shards = 0;
  bool operator==(const CaptureSettings&) const = default;
};

struct CommitChoice {
  std::string SHA, Subject;
};

}  // namespace tandrel::ui::sheets
