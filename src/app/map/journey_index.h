// The journey index: the flat, searchable list of every journey of a project
// view, built afresh with every map and read-only once built. It holds each
// journey's section, kind, short name, test and audit references, the facts
// of its chosen walk, its parent and children among typed journeys, and a
// prepared lower-case search text; it also groups sections, maps runs to
// journeys and keeps the overlay table of sheets and covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/map/text_table.h"
#include "app/root/clock.h"
#include "model/capture.h"
#include "store/capture/project_view.h"

namespace tandrel::app {

class mapSteps;  // map.h

// Screen id of a sheet or cover to the id of the base screen it lies over.
using overlays = std::unordered_map<std::string, std::string>;

// Counts the copies of index entries made on the calling thread: a long
// journey's entry holds all its routes, and a reader that copied one per
// screen froze the window, so tests count that the readers copy none.
struct entryCopies {
  static inline thread_local int64_t made = 0;
  entryCopies() = default;
  entryCopies(const entryCopies&) { ++made; }
  entryCopies(entryCopies&&) noexcept = default;
  entryCopies& operator=(const entryCopies&) {
    ++made;
    return *this;
  }
  entryCopies& operator=(entryCopies&&) noexcept = default;
};

struct IndexJourney {
  std::string ID;
  std::string Name;     // the id when the stored name is empty
  std::string Section;  // after SectionName
  std::string Kind;
  std::string Short;  // typed journeys: shortOf(Name, 1)
  std::string AuditID;
  std::string Test;  // "login.spec.ts:12"
  std::string TestName;
  bool Walked = false;  // some walk in the view, chosen or not
  // From the chosen walk; empty or zero without one.
  int64_t Steps = 0;  // steps with an after frame
  model::ProofLevel Proof;
  std::string Platform;
  int64_t Depth = 0;
  std::string Parent;  // typed journeys only
  std::vector<std::string> Children;
  std::vector<std::string> Routes;
  std::optional<WallTime> Captured;  // latest start of the runs of all its walks
  // Lower-cased; parts joined by " \0 ". In the index's texts, like `walk`
  // into the view: a copy of the entry reads it while some copy of the
  // index lives.
  std::string_view search;
  const store::Walk* walk = nullptr;  // into the view the index was built from
  entryCopies copies;
};

struct IndexSection {
  std::string Title;
  int64_t Journeys = 0;
  int64_t Tests = 0;
  std::optional<WallTime> Captured;
};

struct MapIndex {
  std::vector<IndexJourney> Journeys;  // the view's journey order
  std::vector<IndexSection> Sections;  // order of the first journey naming each
  std::string Platform;                // the map's platform
  // Journey id to its place; a run of a chosen walk to its journey's place.
  flatTextMap<size_t> byID;
  flatTextMap<size_t> byRun;
  overlays over;
  // The journeys' search texts, side by side (building or freeing an index
  // takes no allocation a journey); copies of the index share them.
  std::shared_ptr<store::TextArena> texts;
  // A search text for an entry made by hand (tests, benches), kept in texts.
  std::string_view keepText(std::string_view s);

  // The journey itself and true; an empty entry and false when not held.
  // Never a copy: per-frame readers ask it for every screen of a journey.
  std::pair<const IndexJourney&, bool> Journey(std::string_view id) const;
  // The journey whose chosen walk is the run; empty when none.
  std::string JourneyOfRun(std::string_view run_id) const;
  std::string SectionOfRun(std::string_view run_id) const;
  // The journey whose chosen walk is the run, or null.
  const IndexJourney* journeyOfRun(std::string_view run_id) const;
  // Positions of the journeys whose search text holds every term of the
  // query (case ignored), in index order; nothing for a blank query.
  std::vector<size_t> Search(std::string_view query) const;
  // The journeys a view shows as found: with a code query's answer, those
  // whose ids its journey set holds (any set with contains); else Search of
  // the view's query.
  std::vector<size_t> Found(std::string_view query) const { return Search(query); }
  template <class Set>
  std::vector<size_t> Found(std::string_view query, const Set* ran_journeys) const {
    if (ran_journeys == nullptr) return Search(query);
    std::vector<size_t> out;
    for (size_t i = 0; i < Journeys.size(); ++i) {
      if (ran_journeys->contains(Journeys[i].ID)) out.push_back(i);
    }
    return out;
  }
  // Ids of the journeys of those sections or among those ids, with all their
  // descendants, in index order, each once.
  std::vector<std::string> Among(const std::vector<std::string>& sections,
                                 const std::vector<std::string>& ids) const;
  // The journey, its parent, grandparent, ...; ends at the first repeat.
  std::vector<std::string> Way(std::string_view id) const;
  // The nearest shown ancestor in the same section and the journey's name
  // shortened beneath it; empty and the full name when none qualifies.
  std::pair<std::string, std::string> Under(std::string_view id,
                                            const std::function<bool(const std::string&)>& shown) const;
};

// The index of the view with the walk the map chose for each journey (by
// journey id) and the map's platform. The index points into the view's walks.
// steps, when given, answers what the index reads of each walk's steps.
MapIndex buildIndex(const store::ProjectView& view,
                    const std::unordered_map<std::string, const store::Walk*>& chosen,
                    std::string_view platform, const mapSteps* steps = nullptr);
// The same with the chosen walk of each of the view's journeys by its place
// (null for none; missing places have none).
MapIndex buildPlacedIndex(const store::ProjectView& view, const std::vector<const store::Walk*>& walks,
                          std::string_view platform, const mapSteps* steps = nullptr);

// The query's terms: lower-cased, split at runs of white space.
std::vector<std::string> termsOf(std::string_view query);
// Every term occurs in the (lower-case) text.
bool matchesAll(std::string_view text, const std::vector<std::string>& terms);
// The last n steps of a " → " path after "→ "; the name when it has fewer.
std::string shortOf(std::string_view name, int64_t n);
// The text of the id before its first "/"; empty without one.
std::string JourneyKind(std::string_view journey_id);
// "iOS app" for "ios shell" in any case and trimmed; the title otherwise.
std::string SectionName(std::string_view title);
// The title split at its first " · " when both sides hold text; else the
// whole title and an empty area.
std::pair<std::string, std::string> SectionArea(std::string_view title);

}  // namespace tandrel::app
