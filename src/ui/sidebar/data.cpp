// The small operations of the sidebar's records: the newest capture of the
// sections, comment scopes, the fold stamps and the pick set.
#include "ui/sidebar/data.h"

#include <algorithm>
#include <atomic>

#include "app/map/journey_index.h"
#include "ui/sidebar/state.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::sidebar {

Time Data::newestCapture() const {
  Time t{};
  for (const Section& s : Sections) t = std::max(t, s.Captured);
  return t;
}

bool Scope::Holds(const Comment& c) const {
  switch (kind) {
    case kScopeFlow:
      return c.Flow == id;
    case kScopeJourney:
      return std::find(c.Journeys.begin(), c.Journeys.end(), id) != c.Journeys.end();
    case kScopeRoute:
      return c.Route == id;
    case kScopeScreen:
      return c.Key == id;
    case kScopeArea:
      return !c.Flow.empty() && app::SectionArea(c.Flow).second == id;
    case kScopeScreens:
      return std::find(keys.begin(), keys.end(), c.Key) != keys.end();
    default:
      return true;
  }
}

std::string Scope::Words(int open, int closed) const {
  const std::string suffix = kind == kScopeAll ? "" : " in " + name;
  if (open == 0 && closed == 0) return "No comments" + suffix;
  if (open == 0) return "Only closed comments" + suffix;
  return wording::Count(open, "comment") + suffix;
}

uint64_t folds::next() {
  // One count for every map of every State: a stamp is never met again
  // with other folds, even in a State made anew at the same address.
  static std::atomic<uint64_t> last{0};
  return ++last;
}

bool picks::has(const std::string& key) const {
  auto it = on.find(key);
  return it != on.end() && it->second;
}

void picks::set(const std::string& key, bool v) {
  if (v)
    on[key] = true;
  else
    on.erase(key);
}

bool picks::none() const {
  return std::none_of(on.begin(), on.end(), [](const auto& kv) { return kv.second; });
}

}  // namespace tandrel::ui::sidebar
