// The Journeys tab's rows: a tree of the drawn journeys under their nearest
// drawn parent, or with a search the matching journeys as a flat list whose
// repeated titles are told apart by the end of their paths.
//
// The cold build is one pass over the index by position: the drawn journeys,
// parents and children are tables by index position, not maps by id, and a
// row's words are built in place from views of the index's text, so each
// row costs about what copying it would.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/code/code_query.h"
#include "app/map/devices.h"
#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/map/text_table.h"
#include "app/root/project.h"
#include "app/root/proof_words.h"
#include "app/root/words.h"
#include "base/same_text.h"
#include "text/ascii.h"
#include "ui/shell/window/map_status.h"
#include "ui/sidebar/data.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

constexpr std::string_view kArrowSep = " → ";
constexpr std::string_view kArrow = "→";
constexpr size_t kNone = std::numeric_limits<size_t>::max();

using base::SameText;

// The last n steps of a name's way, as the index's shortOf keeps them, with
// no leading arrow: the title of a row nested n levels below its parent.
std::string_view lastSteps(std::string_view name, int n) {
  std::string_view rest = name;
  for (int k = 0; k < std::max(n, 1); ++k) {
    size_t at = rest.rfind(kArrowSep);
    if (at == std::string_view::npos) return arrowless(name);
    rest = rest.substr(0, at);
  }
  return text::TrimASCIISpace(name.substr(rest.size() + kArrowSep.size()));
}

std::vector<std::string> splitAt(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    size_t next = s.find(sep, at);
    if (next == std::string_view::npos) {
      out.emplace_back(s.substr(at));
      return out;
    }
    out.emplace_back(s.substr(at, next - at));
    at = next + sep.size();
  }
}

std::string joined(const std::vector<std::string>& parts, size_t from, size_t to, std::string_view sep) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += sep;
    out += parts[i];
  }
  return out;
}

struct journeyList {
  const app::Snapshot& snap;
  const app::Map& map;
  const app::MapIndex& index;
  const std::vector<app::IndexJourney>& all;
  // A screen pair's listed journeys; otherwise the map's own are used.
  std::vector<app::MapJourney> listed;
  // By index position: the map's journey drawn for it (null when not drawn)
  // and its parent's position (kNone when it has none in the index).
  std::vector<const app::MapJourney*> drawnAt;
  std::vector<size_t> parentAt;
  std::string why;          // a search's words for a journey left off the map
  std::vector<int> levels;  // by position: how far up a nested row's parent is
  // The last section looked up and the last proof's words: neighbours in
  // the index mostly share both.
  std::string_view lastTitle;
  sidebar::Section* lastSection = nullptr;
  std::string lastProof, lastProofWords;
  bool proofSeen = false;

  journeyList(const app::Snapshot& s, const app::Map& m, const app::MapIndex& i)
      : snap(s), map(m), index(i), all(i.Journeys), drawnAt(i.Journeys.size()), parentAt(i.Journeys.size(), kNone) {
    const auto& drawn = m.Pair ? listed : m.Journeys;
    if (m.Pair)
      for (auto& [id, j] : drawnJourneys(m)) listed.push_back(std::move(j));
    // The map lists its journeys in index order as a rule: the next position
    // is tried before the index's table.
    size_t next = 0;
    for (const auto& j : drawn) {
      size_t at = kNone;
      if (next < all.size() && SameText(all[next].ID, j.ID)) at = next;
      else if (auto f = index.byID.find(j.ID); f != index.byID.end() && f->second < all.size()) at = f->second;
      if (at == kNone) continue;
      if (!drawnAt[at]) drawnAt[at] = &j;
      next = at + 1;
    }
    for (size_t k = 0; k < all.size(); ++k) {
      const std::string& up = all[k].Parent;
      if (up.empty()) continue;
      if (k > 0 && SameText(all[k - 1].ID, up)) parentAt[k] = k - 1;
      else if (auto f = index.byID.find(up); f != index.byID.end() && f->second < all.size()) parentAt[k] = f->second;
    }
    if (!blank(map.View.Query)) {
      int64_t budget = map.Budget > 0 ? map.Budget : app::kDefaultBudget;
      why = "Left off the map to stay within " + wording::Number(budget) + " screens. Narrow the filter to draw it.";
    }
  }

  bool on(size_t k) const { return drawnAt[k] != nullptr; }

  // Whether the tree lists the journey at k: drawn, a test, or plain and
  // never walked; a walked journey the map leaves off is found by search.
  bool inTree(size_t k) const {
    const app::IndexJourney& j = all[k];
    return on(k) || j.Kind == "test" || (!j.Walked && j.Kind != "typed");
  }

  // Each section's counts are the journeys the tree lists in it, so a head
  // never counts a journey it leaves out.
  void countTree(const std::unordered_map<std::string_view, sidebar::Section*>& sections) {
    for (size_t k = 0; k < all.size(); ++k) {
      if (!inTree(k)) continue;
      sidebar::Section* s = sectionOf(all[k].Section, sections);
      if (!s) continue;
      ++s->Count;
      if (all[k].Kind == "test") ++s->Tests;
    }
  }

  sidebar::Section* sectionOf(std::string_view title,
                              const std::unordered_map<std::string_view, sidebar::Section*>& sections) {
    if (lastSection && SameText(title, lastTitle)) return lastSection;
    auto s = sections.find(title);
    if (s == sections.end()) return nullptr;
    lastTitle = title;
    lastSection = s->second;
    return s->second;
  }

  const std::string& proofWords(const std::string& proof) {
    if (!proofSeen || proof != lastProof) {
      proofSeen = true;
      lastProof = proof;
      lastProofWords = app::StepProofWords(proof, "", "", "");
    }
    return lastProofWords;
  }

  // How a row is titled: by its short name when that ends its full one (a
  // top row), by its name (a journey off the map, a test), or by the steps
  // below its parent (a nested row).
  enum class titled { byWay, byName, nested };

  void fill(sidebar::Journey& r, size_t k, titled how, int depth) {
    const app::IndexJourney& j = all[k];
    const app::MapJourney* d = drawnAt[k];
    if (d && !d->RunID.empty()) r.ProofWords = app::JourneyWords(snap, *d);
    else r.ProofWords = proofWords(j.Proof);
    r.ID = j.ID;
    r.Steps = int(j.Steps);
    r.Walked = j.Walked;
    if (j.Captured) r.Captured = *j.Captured;
    r.Detail = j.Test.empty() ? j.AuditID : j.Test;
    if (!j.Platform.empty() && j.Platform != index.Platform) r.Platform = app::PlatformMark(j.Platform);
    if (d) {
      if (d->Steps >= 0) {
        r.OnMap = true;
        r.Steps = int(d->Steps);
      }
    } else {
      r.Why = why;
    }
    r.Depth = depth;
    std::string_view name = j.Name;
    if (how == titled::nested) {
      r.Title = lastSteps(name, levels[k]);
      if (j.Kind == "found") r.Path = crawlWay(name).first;
      return;
    }
    std::string_view s = j.Short.empty() ? name : arrowless(j.Short);
    if (how == titled::byWay && s != name && name.ends_with(s)) {
      r.Title = s;
      std::string_view path = text::TrimASCIISpace(name.substr(0, name.size() - s.size()));
      if (path.ends_with(kArrow)) path = text::TrimASCIISpace(path.substr(0, path.size() - kArrow.size()));
      r.Path = path;
    } else if (j.Kind == "found") {
      std::tie(r.Path, r.Title) = crawlWay(name);
    } else {
      r.Title = name;
    }
  }

  using rowsOf = std::vector<sidebar::Journey> sidebar::Section::*;
  void put(sidebar::Section* s, rowsOf rows, size_t k, titled how, int depth = 0) {
    if (s) fill((s->*rows).emplace_back(), k, how, depth);
  }

  void searchRows(const std::unordered_map<std::string_view, sidebar::Section*>& sections) {
    const auto* ran = map.View.Ran ? &map.View.Ran->journeys : nullptr;
    for (size_t k : index.Found(map.View.Query, ran)) {
      const app::IndexJourney& j = all[k];
      put(sectionOf(j.Section, sections), j.Kind == "test" ? &sidebar::Section::TestRows : &sidebar::Section::Journeys,
          k, titled::byWay);
    }
    for (auto& [title, s] : sections) tellApart(s->Journeys);
  }

  void treeRows(const std::unordered_map<std::string_view, sidebar::Section*>& sections) {
    const size_t n = all.size();
    // Each position's section, looked up once.
    std::vector<sidebar::Section*> sec(n);
    for (size_t k = 0; k < n; ++k) sec[k] = sectionOf(all[k].Section, sections);
    auto sameSection = [&](size_t a, size_t b) {
      if (sec[a] || sec[b]) return sec[a] == sec[b];
      return SameText(all[a].Section, all[b].Section);
    };
    // Each drawn journey's nearest drawn parent in its own section, and how
    // many levels up it is; a loop in the parent chain ends the walk.
    std::vector<size_t> up(n, kNone);
    levels.assign(n, 0);
    std::vector<size_t> walked(n, kNone);
    std::vector<size_t> firstChild(n + 1, 0);
    for (size_t k = 0; k < n; ++k) {
      if (!on(k) || parentAt[k] == kNone) continue;
      walked[k] = k;
      int level = 1;
      for (size_t at = parentAt[k]; at != kNone && walked[at] != k; at = parentAt[at], ++level) {
        walked[at] = k;
        if (on(at) && sameSection(at, k)) {
          up[k] = at;
          levels[k] = level;
          ++firstChild[at];
          break;
        }
      }
    }
    // The children of each journey, in index order, as one table.
    size_t total = 0;
    for (size_t k = 0; k <= n; ++k) {
      size_t c = firstChild[k];
      firstChild[k] = total;
      total += c;
    }
    std::vector<size_t> children(total);
    {
      std::vector<size_t> fillAt(firstChild.begin(), firstChild.end() - 1);
      for (size_t k = 0; k < n; ++k)
        if (up[k] != kNone) children[fillAt[up[k]]++] = k;
    }
    std::vector<char> added(n, 0);
    std::vector<std::pair<size_t, int>> stack;
    // An explicit stack: nesting as deep as the names go never recurses.
    auto add = [&](size_t top) {
      stack.assign(1, {top, 0});
      while (!stack.empty()) {
        auto [k, depth] = stack.back();
        stack.pop_back();
        if (added[k]) continue;
        added[k] = 1;
        put(sec[k], &sidebar::Section::Journeys, k, depth == 0 ? titled::byWay : titled::nested, depth);
        for (size_t c = firstChild[k + 1]; c-- > firstChild[k];)
          if (!added[children[c]]) stack.push_back({children[c], depth + 1});
      }
    };
    for (size_t k = 0; k < n; ++k) {
      const app::IndexJourney& j = all[k];
      bool plain = j.Kind != "typed" && j.Kind != "test";
      if (on(k) && plain && !added[k]) {
        add(k);
      } else if (!on(k) && !j.Walked && plain) {
        added[k] = 1;
        put(sec[k], &sidebar::Section::Journeys, k, titled::byName);
      }
    }
    for (size_t k = 0; k < n; ++k) {
      if (on(k) && !added[k]) add(k);
      if (all[k].Kind == "test")
        put(sec[k], &sidebar::Section::TestRows, k, titled::byName);
    }
  }
};

}  // namespace

std::string_view arrowless(std::string_view text) {
  std::string_view t = text::TrimASCIISpace(text);
  if (t.starts_with(kArrow)) t = text::TrimASCIISpace(t.substr(kArrow.size()));
  return t;
}

std::pair<std::string, std::string> crawlWay(std::string_view name) {
  auto parts = splitAt(name, " › ");
  if (parts.size() == 1) return {"", parts[0]};
  return {joined(parts, 0, parts.size() - 1, kArrowSep), parts.back()};
}

void tellApart(std::vector<sidebar::Journey>& rows) {
  std::vector<std::vector<std::string>> parts;
  parts.reserve(rows.size());
  std::unordered_map<std::string, int> endings;
  for (const auto& r : rows) {
    std::vector<std::string> p;
    if (!r.Path.empty()) p = splitAt(r.Path, kArrowSep);
    p.push_back(r.Title);
    for (size_t n = 2; n <= p.size(); ++n) ++endings[joined(p, p.size() - n, p.size(), std::string_view("\0", 1))];
    parts.push_back(std::move(p));
  }
  std::set<std::string> seen;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& p = parts[i];
    if (seen.contains(rows[i].Title) && p.size() > 1) {
      size_t n = 2;
      while (n < p.size() && endings[joined(p, p.size() - n, p.size(), std::string_view("\0", 1))] > 1) ++n;
      rows[i].Title = joined(p, p.size() - n, p.size(), kArrowSep);
      rows[i].Path = joined(p, 0, p.size() - n, kArrowSep);
    } else {
      seen.insert(rows[i].Title);
    }
  }
}

std::map<std::string, app::MapJourney> drawnJourneys(const app::Map& m) {
  std::map<std::string, app::MapJourney> out;
  if (m.Pair) {
    app::MapView v = m.View;
    v.Screen.clear();
    for (const auto& id : app::Listed(m.Index.get(), v)) {
      app::MapJourney j;
      j.ID = id;
      j.Steps = -1;
      out.emplace(id, std::move(j));
    }
    return out;
  }
  for (const auto& j : m.Journeys) out.emplace(j.ID, j);
  return out;
}

sidebar::Data journeysData(const app::Snapshot& snap) {
  sidebar::Data d;
  if (!snap.Map || !snap.Map->Index || !snap.View) return d;
  const app::Map& m = *snap.Map;
  const app::MapIndex& index = *m.Index;
  d.Journeys = int(index.Journeys.size());
  const bool searching = !blank(m.View.Query);
  d.Sections.reserve(index.Sections.size());
  size_t room_left = index.Journeys.size();
  for (const auto& s : index.Sections) {
    sidebar::Section& out = d.Sections.emplace_back();
    out.Title = s.Title;
    // A search looks through every journey, so it counts its finds out of
    // them all; the tree counts what it lists.
    if (searching) {
      out.Count = int(s.Journeys);
      out.Tests = int(s.Tests);
    }
    if (s.Captured) out.Captured = *s.Captured;
    // Room for the rows the tree may list, so no row is moved on growth;
    // the counts are trusted no further than the index's size.
    if (!searching) {
      auto room = [&room_left](int64_t want) {
        size_t n = size_t(std::clamp<int64_t>(want, 0, int64_t(room_left)));
        room_left -= n;
        return n;
      };
      out.TestRows.reserve(room(s.Tests));
      out.Journeys.reserve(room(s.Journeys - s.Tests));
    }
  }
  std::unordered_map<std::string_view, sidebar::Section*> byTitle;
  byTitle.reserve(d.Sections.size());
  for (auto& s : d.Sections) byTitle.emplace(s.Title, &s);
  journeyList list(snap, m, index);
  if (searching) {
    d.Query = m.View.Query;
    list.searchRows(byTitle);
    std::erase_if(d.Sections, [](const sidebar::Section& s) { return s.Journeys.empty() && s.TestRows.empty(); });
  } else {
    list.treeRows(byTitle);
    list.countTree(byTitle);
    // The tree holds the sections the map shows: none that a journey the map
    // leaves off left empty, and none untitled (a walk by hand names no
    // section; a search still finds it) unless no section has a title.
    const bool titled = std::any_of(d.Sections.begin(), d.Sections.end(),
                                    [](const sidebar::Section& s) { return !blank(s.Title); });
    std::erase_if(d.Sections, [titled](const sidebar::Section& s) {
      return (s.Journeys.empty() && s.TestRows.empty()) || (titled && blank(s.Title));
    });
  }
  return d;
}

}  // namespace tandrel::ui::shell
