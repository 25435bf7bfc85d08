// The plan table: one row per area of the app and four columns, Now, Next,
// Later and Launched, with every epic in exactly one cell, its progress
// counts, stage and planned screens' states, built from the records the
// caller read from the store and the map. Pure; never fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/collab.h"
#include "store/collab/epics.h"
#include "store/collab/plan.h"

namespace tandrel::plan {

// A captured screen that the plan can point at.
struct MapScreen {
  std::string Key;  // what planned screens, signals and comments' On name
  std::string Name;
  std::string Area;
  bool operator==(const MapScreen&) const = default;
};

// A captured journey that the plan can name.
struct Journey {
  std::string ID;
  std::string Name;
  std::string Code;  // shown before the name; may be empty
  int64_t Steps = 0;
  std::vector<std::string> Screens;  // screen keys it passes
  std::vector<std::string> Frames;
  // The code, a blank and the name; the name alone without a code.
  std::string Label() const;
  bool operator==(const Journey&) const = default;
};

// Everything the plan is built from; the caller fills it from the store.
struct Input {
  store::Plan Plan;
  std::vector<store::Epic> Epics;      // in the store's order
  std::vector<store::Signal> Signals;  // oldest first
  std::vector<std::string> Mapped;     // area names the map shows
  std::vector<MapScreen> Captured;
  std::unordered_map<std::string, model::CommentStatus> Statuses;  // by comment id
  std::unordered_map<std::string, std::string> On;                 // comment id to its screen's key
  std::vector<Journey> Journeys;
  std::unordered_map<std::string, std::vector<model::ThreadEntry>> Threads;  // by comment id
};

enum class Stage : int { Idea = 0, Shaped = 1, Building = 2, Captured = 3 };
// "Idea", "Shaped", "Building", "Captured".
std::string_view String(Stage stage);

enum class Column : int { Now = 0, Next = 1, Later = 2, Launched = 3 };
inline constexpr std::size_t kColumns = 4;
std::string_view Title(Column column);  // "Now", "Next", "Later", "Launched"
std::string_view Help(Column column);

enum class ScreenState : int {
  Unchanged = 0,    // a kept screen
  Draft = 1,        // none of the others
  WithAgent = 2,    // some tasks went to an agent, not all of those resolved
  WaitsForYou = 3,  // a task waits for the person's input
  Captured = 4,     // a new screen the map shows, or all its tasks resolved
};
std::string_view Words(ScreenState state);

// Counts over task comments.
struct Cards {
  int64_t All = 0;  // every status but "dismissed"
  int64_t Out = 0;  // went to an agent
  int64_t Resolved = 0;
  int64_t Waiting = 0;  // needs the person
  // Resolved over All, or 0 without tasks.
  double Share() const;
  bool operator==(const Cards&) const = default;
};

// Counts over planned screens that are not kept.
struct Planned {
  int64_t All = 0;
  int64_t Captured = 0;
  bool operator==(const Planned&) const = default;
};

// An epic as the table shows it.
struct Epic {
  std::string ID;
  std::string Name;
  plan::Stage Stage = plan::Stage::Idea;
  plan::Cards Cards;
  plan::Planned Planned;
  // The one-line state: "Building: 3 of 12 planned screens captured. 2 tasks need input".
  std::string Words() const;
  // Planned screens captured, or tasks resolved without planned screens: 0 to 1.
  double Share() const;
  bool operator==(const Epic&) const = default;
};

// The row's measure: the steps of the journey its first Now epic reworks.
struct Measure {
  int64_t Steps = 0;
  Journey On;
  bool operator==(const Measure&) const = default;
};

struct Row {
  std::string Area;  // empty for the row of epics without an area
  std::string Objective;
  std::string Band;
  bool Kept = false;                              // one of the plan's own areas
  bool Mapped = false;                            // the map shows it
  std::array<std::vector<Epic>, kColumns> Cells;  // by Column
  std::optional<Measure> Measured;
  bool operator==(const Row&) const = default;
};

struct Table {
  std::string Aspiration;
  std::vector<Row> Rows;

  // Operations on the order and the bands; each answers a new list.

  // The rows' areas in row order, the row without area left out.
  std::vector<std::string> Areas() const;
  // Whether every area is a plan area already.
  bool Kept() const;
  // Whether row i starts a band group: it has an area and a band other than
  // the row before's (before the first row: none).
  bool HeadsBand(std::size_t i) const;
  // The distinct bands in the order of their first row.
  std::vector<std::string> Bands() const;
  // The order with the area put just after the band's last other area; none
  // when the area is no row's.
  std::optional<std::vector<std::string>> Banded(std::string_view area,
                                                 std::string_view band) const;
  // The order with the area swapped with the one before (negative step) or
  // after; none when there is no such area or neighbour.
  std::optional<std::vector<std::string>> Moved(std::string_view area, int64_t step) const;

  bool operator==(const Table&) const = default;
};

// A planned screen of an epic as the plan shows it. The stored record is a
// member rather than a base: its field Screen would clash with the type's name.
struct Screen {
  store::EpicScreen Planned;
  ScreenState State = ScreenState::Draft;
  std::string Shown;  // the captured screen that shows it, or empty
  plan::Cards Cards;  // over the tasks on that screen
  bool operator==(const Screen&) const = default;
};

Table Build(const Input& in);

}  // namespace tandrel::plan
