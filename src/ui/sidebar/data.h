// What the window shell hands the sidebar on every frame: the plain records
// of the three tabs (`Data`, filled from the application model) and the
// requests the sidebar sends back (`Actions`, any of them may be empty).
// Nothing here refers to the model; the shell copies into these records.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/fw/ui.h"

namespace tandrel::ui::theme {
class Thumbs;
}

namespace tandrel::ui::sidebar {

using Time = std::chrono::system_clock::time_point;  // the zero value: never

// The tabs, in the order the tab bar shows them.
enum Tab : int { kJourneys = 0, kScreens = 1, kBoards = 2 };
// What a new pane shows: a journey (by id) or a screen pair (by screen key).
enum NewPane : int { kNewPaneJourney = 0, kNewPaneScreen = 1 };

struct Journey {
  std::string ID, Title, Path;
  int Steps = 0;
  std::string ProofWords;
  int Depth = 0;  // below the journey listed before it; 0 for a top journey
  bool OnMap = false, Walked = false;
  std::string Why, Detail, Platform;
  Time Captured{};
};

struct Section {
  std::string Title;                        // "name · area" places the section in an area
  int Count = 0, Tests = 0;                 // with no search applied
  std::vector<Journey> Journeys, TestRows;  // as listed (only matches while searching)
  Time Captured{};
};

struct Picture {
  std::string Hash;
  int W = 0, H = 0;
};

struct ScreenKey {
  std::string Key, Name, Platforms;
  bool Paired = false;
  std::string Only, Overlay;
  std::vector<std::string> Way;
  int Step = 0;
  bool Live = false;
  sidebar::Picture Picture;
  int Frames = 0, Journeys = 0;
};

struct ScreenRoute {
  std::string Route, Kind;
  std::vector<ScreenKey> Keys;
};

// A route that no capture reached.
struct Route {
  std::string Name, Reason;
  std::vector<std::string> Where;
};

struct Comment {
  std::string ID;
  int Number = 0;
  std::string Text, Screen, Status, Flow;
  std::vector<std::string> Journeys;
  std::string Key, Route;
  Time When{};
};

struct CoreJourney {
  std::string ID, Title, Detail;
};

// The server-calls view of a stack plug-in.
struct Core {
  std::string Server;
  bool On = false;
  std::string Status, StatusHelp;
  std::vector<CoreJourney> Journeys;
  bool Captured = false;
};

struct Board {
  std::string ID, Name, Who, Help;
};

struct Data {
  std::vector<Section> Sections;
  int Journeys = 0;
  std::string Query, Status, StatusHelp;
  std::vector<Route> Unreached;
  int Routes = 0;
  std::vector<ScreenRoute> Screens;
  std::vector<Comment> Comments;
  std::string Journey, Screen, Frame;
  int64_t Reveal = 0;
  const sidebar::Core* Core = nullptr;  // may be null
  std::vector<std::string> Near;
  std::vector<sidebar::Board> Boards;
  std::string Board;
  bool BoardFocused = false, TasksFocused = false;
  theme::Thumbs* Pictures = nullptr;  // may be null
  // Raised by the shell whenever any field above changes, and never lowered
  // or reused for other content (also not across projects); the sidebar's
  // per-frame memo compares it (with the filters and folds) instead of the
  // content. 0: unknown, so every frame rebuilds its rows.
  uint64_t Version = 0;

  // The latest Captured of all sections; zero when none.
  Time newestCapture() const;
  // The focus is in a board pane or the tasks pane.
  bool away() const { return BoardFocused || TasksFocused; }
};

// What a deletion removes: whole sections by title and single journeys by id.
struct JourneyPick {
  std::vector<std::string> Sections, Journeys;
  bool none() const { return Sections.empty() && Journeys.empty(); }
  bool operator==(const JourneyPick&) const = default;
};

// Scope kinds of a comment mark.
enum ScopeKind : int {
  kScopeAll = 0,
  kScopeFlow = 1,
  kScopeJourney = 2,
  kScopeRoute = 3,
  kScopeScreen = 4,
  kScopeArea = 5,
  kScopeScreens = 6,
};

// What a clicked comment mark stands for.
struct Scope {
  int kind = kScopeAll;
  std::string id;
  std::vector<std::string> keys;
  std::string name;
  bool operator==(const Scope&) const = default;

  // Whether the comment belongs to the scope.
  bool Holds(const Comment& c) const;
  // The tasks pane's header words for the open and closed comments in it.
  std::string Words(int open, int closed) const;
};

struct Actions {
  std::function<void(const std::string& id)> OnJourney;
  std::function<void(const std::string& text)> OnSearch;
  std::function<void(const std::string& key)> OnScreen;
  std::function<void()> OnCoreMap, OnLeaveCore;
  std::function<void(const JourneyPick&)> OnDeleteJourneys;
  std::function<void(NewPane, const std::string& subject)> OnNewPane;
  std::function<void(const std::string&id)> OnBoard, OnRenameBoard, OnDeleteBoard;
  std::function<void()> OnNewBoard;
  std::function<void(const Scope&)> OnMarked;
  std::function<void(fw::Ui&)> Help;
};

}  // namespace tandrel::ui::sidebar
