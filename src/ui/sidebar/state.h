// The sidebar beside the map: `State` (kept by the window shell across
// frames, one per workspace), the shared `row` record of the three tabs and
// `View`, which draws the whole sidebar from `State`, `Data` and `Actions`.
// UI thread only. Open this header first.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/fw/controls/list.h"
#include "ui/fw/ui.h"
#include "ui/sidebar/data.h"
#include "ui/theme/filter.h"
#include "ui/theme/helpers.h"

namespace tandrel::ui::sidebar {

// Row kinds; keys and drawers are listed beside each in rows.cpp.
enum RowKind : int {
  kStatus = 0,
  kAreaHead = 1,
  kAreaSection = 2,
  kSectionHead = 3,
  kJourney = 4,
  kTests = 5,
  kTest = 6,
  kGap = 7,
  kCoreLine = 8,
  kCoreJourney = 9,
  kCoreCard = 10,
  kRouteHead = 11,
  kGroupHead = 12,
  kScreen = 13,
  kUnreachedHead = 14,
  kUnreachedRoute = 15,
  kAllReached = 16,
  kBoardsHead = 17,
  kBoard = 18,
  kNewBoard = 19,
  kNoBoards = 20,
  kNear = 21,
};

// A journey's place in its section's name tree.
struct nesting {
  int at = 0, depth = 0, kids = 0;
  bool under = false, tree = false, folds = false, open = false;
};

// One listed screen with the label that tells it apart in its group.
struct variant : ScreenKey {
  std::string label;
};

struct screenGroup;
// One entry of a group: a screen or a sub-group.
struct screenItem {
  std::shared_ptr<variant> v;
  std::shared_ptr<screenGroup> g;
};

struct screenGroup {
  std::string key, name, label, help;
  bool quiet = false;
  std::vector<screenItem> items;
  int all = 0, found = 0;
};

struct screenRoute : screenGroup {
  std::string route, kind;
  // The route, then " " and the kind when set.
  std::string shown() const;
  // The screen of a one-screen route, else null.
  const variant* lone() const;
};

// One line of the list.
struct row {
  int kind = kStatus;
  std::string key;  // unique within the list; the list's row identity
  int i = 0, j = 0;
  std::string text, count, help, fill;
  bool open = false, held = false, chosen = false, above = false, below = false, first = false,
       stacked = false;
  nesting nest;
  int level = 0;
  // Screens tab references, into the route list of the same build.
  std::shared_ptr<const screenRoute> route;
  std::shared_ptr<const screenGroup> group, parent;
  std::shared_ptr<const sidebar::variant> variant;
  const Route* unreached = nullptr;
};

// A section's sections grouped by the area part of their titles.
struct area {
  std::string name;  // empty for sections outside any area
  std::vector<int> sections;
};

struct mark {
  int live = 0, waiting = 0;
  bool any() const { return live > 0; }
  bool operator==(const mark&) const = default;
};

// The comment marks of one frame, by name.
struct marks {
  std::map<std::string, mark> area, flow, journey, route, variant;
};

// The rows picked for deletion, by row key, and the anchor of a Shift range.
struct picks {
  std::map<std::string, bool> on;
  std::string from;
  void clear() {
    on.clear();
    from.clear();
  }
  bool has(const std::string& key) const;
  void set(const std::string& key, bool v);
  bool none() const;
};

// Folds by name (a group, section, area, route or way). Every change takes
// a stamp no other change of any map has had, so a frame tells the folds it
// built its rows from still stand by one comparison instead of a walk over
// every fold (a copy carries the stamp with the same folds). Reads never
// change the stamp.
class folds {
 public:
  using map = std::map<std::string, bool>;
  using const_iterator = map::const_iterator;
  folds() = default;
  folds(std::initializer_list<map::value_type> init) : m_(init), stamp_(next()) {}
  folds& operator=(std::initializer_list<map::value_type> init) {
    m_ = init;
    stamp_ = next();
    return *this;
  }
  bool& operator[](const std::string& k) {
    stamp_ = next();
    return m_[k];
  }
  void erase(const std::string& k) {
    stamp_ = next();
    m_.erase(k);
  }
  void clear() {
    stamp_ = next();
    m_.clear();
  }
  const_iterator find(const std::string& k) const { return m_.find(k); }
  const_iterator begin() const { return m_.begin(); }
  const_iterator end() const { return m_.end(); }
  size_t count(const std::string& k) const { return m_.count(k); }
  bool at(const std::string& k) const { return m_.at(k); }
  size_t size() const { return m_.size(); }
  bool empty() const { return m_.empty(); }
  const map& all() const { return m_; }
  // 0 while never changed.
  uint64_t stamp() const { return stamp_; }

 private:
  static uint64_t next();
  map m_;
  uint64_t stamp_ = 0;
};

// The selection as drawn in the last frame.
struct journeysChosen {
  std::set<std::string> drawn;
  JourneyPick pick;
  int n = 0;       // journeys the pick deletes
  int folded = 0;  // picks whose rows are not listed now
};

struct State {
  int Tab = kJourneys;
  std::string Query;    // the Journeys filter as typed
  std::string screens;  // the Screens filter
  std::string boardsQ;  // the Boards filter
  bool FocusSearch = false, FocusFilter = false;
  fw::ListState list;
  theme::FilterEdit filterEdit;
  folds folded, areaFolds;
  bool boardsFolded = false, boardsSet = false;
  std::vector<area> areas;
  folds tests, routeFolds, ways;
  sidebar::marks marks;
  std::string lone;
  std::string revealed;
  bool unreached = false;
  std::vector<row> rows;
  uint64_t rowsMade = 0;  // counts the builds of rows: a kept row is one of the same rows
  std::string listed;
  bool started = false;
  theme::Measured width;
  picks journeyPicks;
  journeysChosen selection;
  // The texts visible rows were cut to, by row index and use: kept while
  // the rows stand, so an unchanged frame measures no text again.
  struct cutKept {
    bool made = false;
    float room = 0, size = 0;
    int weight = 0;
    std::string label, shown;
  };
  std::unordered_map<uint64_t, cutKept> cuts;

  // The current tab's filter text.
  std::string& query();
  // Operations the window shell calls.
  std::string ScreensQuery() const;
  void ClearScreensFilter() { screens.clear(); }
  // Journeys tab, "ran:" in the filter, ready for the file name.
  void FindRan();
  // The screen keys the Screens filter finds (none while it is empty) and
  // the words the map shows for them.
  std::pair<std::optional<std::set<std::string>>, std::string> ScreensFilter(const Data& data);

  // The rows of the current tab, with first and stacked set; also kept in rows.
  const std::vector<row>& rowsOf(const Data& data);
};

// Draws the whole sidebar for this frame.
void View(fw::Ui& ui, State& state, const Data& data, const Actions& actions);

}  // namespace tandrel::ui::sidebar
