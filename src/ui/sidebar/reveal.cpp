// Bringing the chosen journey or screen into view once per choice: unfold
// what hides its row and scroll the list to it, then leave the person free
// to fold or scroll away until the choice, the tab or the request changes.
#include <algorithm>

#include "app/map/journey_index.h"
#include "ui/sidebar/rows.h"

namespace tandrel::ui::sidebar {
namespace {

// Scrolls the list to the row of the chosen journey or screen, once for each choice. The choice
// becomes a row key, "j:" or "sk:" plus the id, and a signature of tab, key and request stops
// later calls from repeating the work. If no row has that key, the folds hiding it are opened, the
// rows are rebuilt and the key is looked up again. While the Core view is on, no journey is
// revealed.
std::string chosenKey(const State& s, const Data& d) {
  if (s.Tab == kJourneys && !d.Journey.empty() && !(d.Core && d.Core->On)) return "j:" + d.Journey;
  if (s.Tab == kScreens) {
    std::string k = screenChosen(d);
    if (!k.empty()) return "sk:" + k;
  }
  return "";
}

bool openRoute(State& s, const std::string& key, const Data& d) {
  // Counted over all routes, because the default fold depends on the whole list: with more than 40
  // variants a route starts folded unless routeFolds says otherwise.
  int total = 0;
  for (const ScreenRoute& r : d.Screens) total += static_cast<int>(r.Keys.size());
  const std::string want = key.substr(3);
  for (const ScreenRoute& r : d.Screens) {
    if (std::none_of(r.Keys.begin(), r.Keys.end(),
                     [&](const ScreenKey& k) { return k.Key == want; }))
      continue;
    screenRoute tree = routeOf(r.Route, r.Kind, r.Keys);
    std::vector<const screenGroup*> chain = over(tree, want);
    bool changed = false;
    for (size_t i = 0; i < chain.size(); ++i) {
      const std::string& k = chain[i]->key;
      auto it = s.routeFolds.find(k);
      bool folded;
      // The first entry follows the route's default, and a route with a single key is not treated
      // as folded. Deeper groups are the reverse: without an entry in routeFolds they count as
      // folded.
      if (i == 0)
        folded = r.Keys.size() != 1 && (it != s.routeFolds.end() ? it->second : total > 40);
      else
        folded = it == s.routeFolds.end() || it->second;
      if (folded) {
        s.routeFolds[k] = false;
        changed = true;
      }
    }
    return changed;
  }
  return false;
}

bool openJourney(State& s, const std::string& key, const Data& d) {
  const std::string want = key.substr(2);
  int listed = 0;
  for (const Section& sec : d.Sections) listed += static_cast<int>(sec.Journeys.size());
  for (const Section& sec : d.Sections) {
    auto it = std::find_if(sec.Journeys.begin(), sec.Journeys.end(),
                           [&](const Journey& j) { return j.ID == want; });
    if (it == sec.Journeys.end()) continue;
    bool changed = false;
    const std::string area = app::SectionArea(sec.Title).second;
    if (!area.empty() && d.Query.empty()) {
      int named = 0;
      for (const struct area& a : s.areas)
        if (!a.name.empty()) named += static_cast<int>(a.sections.size());
      auto f = s.areaFolds.find(area);
      if (f != s.areaFolds.end() ? f->second : named > 40) {
        s.areaFolds[area] = false;
        changed = true;
      }
    }
    if (d.Query.empty()) {
      auto f = s.folded.find(sec.Title);
      // A fold the person set wins over the default, which closes sections once more than 40
      // journeys are listed.
      if (f != s.folded.end() ? f->second : listed > 40) {
        s.folded[sec.Title] = false;
        changed = true;
      }
    }
    for (int i : goneOnFrom(sec.Journeys, static_cast<int>(it - sec.Journeys.begin()))) {
      bool& w = s.ways[sec.Journeys[i].ID];
      if (!w) w = true, changed = true;
    }
    return changed;
  }
  return false;
}

// Folds are left alone while a filter is on, so a choice that the filter hides stays hidden.
bool openOver(State& s, const std::string& key, const Data& d) {
  if (s.Tab == kScreens) return s.ScreensQuery().empty() && openRoute(s, key, d);
  return d.Query.empty() && openJourney(s, key, d);
}

}  // namespace

std::string screenChosen(const Data& d) { return d.Screen.empty() ? d.Frame : d.Screen; }

// Returns the positions of the journeys above the one at the given place, outermost first and
// without itself. The path is cut back to each entry's depth before it is added: with depths 0, 1,
// 2, 1, the fourth entry cuts the path to the first alone. A place that is not met gives an empty
// list.
std::vector<int> goneOnFrom(const std::vector<Journey>& journeys, int at) {
  std::vector<int> path;
  for (const nesting& e : nested(journeys)) {
    if (static_cast<int>(path.size()) > e.depth) path.resize(e.depth);
    path.push_back(e.at);
    if (e.at == at) {
      path.pop_back();
      return path;
    }
  }
  return {};
}

void revealChosen(State& s, const std::function<void()>& rebuild, const Data& d) {
  const std::string key = chosenKey(s, d);
  if (key.empty()) return;
  const std::string sig = std::to_string(s.Tab) + '\0' + key + '\0' + std::to_string(d.Reveal);
  if (sig == s.revealed) return;
  // Stored before the search, so a row that cannot be found is not tried again on every call.
  s.revealed = sig;
  auto find = [&] {
    auto it =
        std::find_if(s.rows.begin(), s.rows.end(), [&](const row& r) { return r.key == key; });
    return it == s.rows.end() ? -1 : static_cast<int>(it - s.rows.begin());
  };
  int at = find();
  // The position has to be looked up again after a rebuild, since unfolding adds rows and moves
  // the others.
  if (at < 0 && openOver(s, key, d)) {
    rebuild();
    at = find();
  }
  if (at >= 0) s.list.ScrollToRow(at);
}

}  // namespace tandrel::ui::sidebar
