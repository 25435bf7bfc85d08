// The records of the capture set-up page: what the window shell fills for
// every frame (Data), the page's view state it keeps (State) and the
// callbacks through which the page reports what the person did (Actions).
// The set-up records the page reads (SetupForm, RunStep, RunCheck) are plain
// copies of the project model's, filled by the shell.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ui/theme/helpers.h"

namespace tandrel::ui::prose {
struct SpellingEnv;
}

namespace tandrel::ui::setup {

// A point in time; the zero value is "unknown".
using Time = std::chrono::sys_time<std::chrono::nanoseconds>;
inline bool Set(Time t) { return t.time_since_epoch().count() != 0; }

// Which page to draw; any other value draws the found page.
enum Page : int { PageFound = 0, PageBrief = 1, PageWorking = 2, PageFailed = 3, PageReady = 4 };

// One line of what the program read of the project.
struct Fact {
  std::string Name, Value, From;
  bool Warn = false;  // the value is a warning
  bool Path = false;  // the value is a path, shortened in the middle
};

// The person's notes for the set-up agent. WrittenTo: empty for the project
// folder, "app" for the application's own data folder, else a folder.
struct SetupForm {
  std::string Services, SignIn, Hard, Journeys;
  std::vector<std::string> Never;
  std::string WrittenTo;
  friend bool operator==(const SetupForm&, const SetupForm&) = default;
};

// One step of the agent's plan: Status "completed", "in_progress" or else not begun.
struct RunStep {
  std::string Text, Status;
};

// One check line of a capture test: Status "fail", "warn", "skip" or anything else.
struct RunCheck {
  std::string Status, Name, Detail;
};

struct Data {
  int Page = PageFound;
  // The program's spelling for the brief's prose fields; none: no marks.
  const prose::SpellingEnv* Spelling = nullptr;
  std::string Root, Name;
  std::vector<Fact> Facts;
  bool Guide = false;
  std::vector<std::string> Agents;
  bool AgentsKnown = false;
  // The configured agents left out, and why ("name: reason" a line).
  int LeftOut = 0;
  std::string LeftOutHelp;
  SetupForm Form;
  std::string Brief;
  bool Own = false;
  std::string Stopped;
  std::vector<std::string> Failures;
  std::string Agent;
  Time Started{};
  std::vector<RunStep> Plan;
  std::string Asks;
  bool Session = false;
  bool Checking = false;
  std::vector<RunCheck> Checks;
  std::string CaptureDir;
  bool CaptureThere = false;
  int64_t Screens = 0, JourneysCount = 0;
  bool Demo = false;
  std::string Check, Journeys;
  // A set-up that passed and is not in the project yet: where it is, and
  // the folder that holds its uncommitted files (shown by Show in Folder).
  std::string Elsewhere, ElsewhereFolder;
  Time Checked{};
  Time Now{};
};

// The page's view state, kept by the caller for the pane's life. It starts
// afresh whenever the page is drawn for another Root.
struct State {
  std::string root;
  // Services, sign-in, hard-to-reach screens, key journeys.
  std::array<std::string, 4> text;
  std::string own;  // the brief while it is edited
  bool editing = false;
  std::string never;  // a new exclusion being typed
  bool adding = false;
  int at = -1;     // the note field focused in the last frame; -1 for none
  int shown = -1;  // at, when the brief's sections were last drawn
  theme::Measured width;
  // Kept between frames for the page's own controls.
  bool started = false;     // root has been adopted once
  bool submitted = false;   // Enter in the new-exclusion input, read in the next frame
  bool placesOpen = false;  // the save-place list is open
  std::string seenOwn;      // the brief buffer as the last frame left it
  // The page whose main button takes the keys when it is drawn (kAnyPage:
  // whichever comes; -1: none): a project's first page, and the page a
  // press moved to, which took the pressed button away.
  static constexpr int kAnyPage = -2;
  int keysFor = kAnyPage;
};

// Each may be absent: its control is still drawn and does nothing.
struct Actions {
  std::function<void()> OnBrief, OnFound, OnGuide, OnAddAgent, OnSkip, OnViewMap;
  std::function<void(const SetupForm&)> OnForm;
  std::function<void(const std::string&)> OnOwn;
  std::function<void()> OnFolder, OnCopy, OnTask, OnGive, OnStop, OnSession, OnDemo, OnCheck, OnStopCheck;
  std::function<void()> OnShowElsewhere;
};

}  // namespace tandrel::ui::setup
