// The Journeys tab's rows: a tree of the drawn journeys under their nearest
// drawn parent, or with a search the matching journeys as a flat list whose
// repeated titles are told apart by the end of their paths.
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/devices.h"
#include "app/journey_index.h"
#include "app/proof_words.h"
#include "app/words.h"
#include "ui/shell/map_status.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

constexpr std::string_view kArrowSep = " → ";

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Strips only spaces, tabs and line ends; an arrow at either end stays.
std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Gives at least one part, an empty one for empty text, so callers may use back() unchecked. The
// separator must not be empty, or the search would never move on.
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

// Joins the parts from `from` up to but not including `to`; an empty range gives an empty string.
std::string joined(const std::vector<std::string>& parts, size_t from, size_t to, std::string_view sep) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += sep;
    out += parts[i];
  }
  return out;
}

using sectionsByTitle = std::unordered_map<std::string_view, sidebar::Section*>;

// Borrows the snapshot, map and index, and keys its tables by views into their strings, so all
// three must outlive it.
struct journeyList {
  const app::Snapshot& snap;
  const app::Map& map;
  const app::MapIndex& index;
  // The drawn journeys by id, pointing into the map (or into `listed` for a
  // screen pair): copying 10,000 of them cost more than the rows.
  std::vector<app::MapJourney> listed;
  std::unordered_map<std::string_view, const app::MapJourney*> drawn;

  journeyList(const app::Snapshot& s, const app::Map& m, const app::MapIndex& i) : snap(s), map(m), index(i) {
    if (m.Pair) {
      // The list is filled completely before pointers into it are taken, since growing it could
      // move the journeys and leave those pointers dangling.
      for (auto& [id, j] : drawnJourneys(m)) listed.push_back(std::move(j));
      for (const auto& j : listed) drawn.emplace(j.ID, &j);
    } else {
      drawn.reserve(m.Journeys.size());
      for (const auto& j : m.Journeys) drawn.emplace(j.ID, &j);
    }
  }

  bool on(std::string_view id) const { return drawn.contains(id); }

  // Builds a row from the index and lets the drawn journey override it: proof words come from its
  // run if it has one, and steps from the map. A test's name takes the place of the audit id as
  // the detail.
  sidebar::Journey row(const app::IndexJourney& j) const {
    sidebar::Journey r;
    r.ProofWords = app::StepProofWords(j.Proof, "", "", "");
    auto d = drawn.find(j.ID);
    if (d != drawn.end() && !d->second->RunID.empty()) r.ProofWords = app::JourneyWords(snap, *d->second);
    r.ID = j.ID;
    r.Title = j.Name;
    r.Steps = int(j.Steps);
    r.Walked = j.Walked;
    if (j.Captured) r.Captured = *j.Captured;
    r.Detail = j.AuditID;
    if (j.Kind == "found") std::tie(r.Path, r.Title) = crawlWay(j.Name);
    if (!j.Test.empty()) r.Detail = j.Test;
    if (!j.Platform.empty() && j.Platform != index.Platform) r.Platform = app::PlatformMark(j.Platform);
    if (d != drawn.end()) {
      // Steps is -1 for journeys listed under a screen pair. Such a row keeps the index's step
      // count and is not marked as on the map.
      if (d->second->Steps >= 0) {
        r.OnMap = true;
        r.Steps = int(d->second->Steps);
      }
    } else if (!blank(map.View.Query)) {
      int64_t budget = map.Budget > 0 ? map.Budget : app::kDefaultBudget;
      r.Why = "Left off the map to stay within " + wording::Number(budget) + " screens. Narrow the filter to draw it.";
    }
    return r;
  }

  // Splits the name into path and title by its short form: "Cart → Pay" with the short form "→
  // Pay" gives the title "Pay" and the path "Cart". If the name does not end in the short form,
  // the plain row stays.
  sidebar::Journey byWay(const app::IndexJourney& j) const {
    sidebar::Journey r = row(j);
    std::string s = j.Short.empty() ? j.Name : arrowless(j.Short);
    if (s != j.Name && j.Name.ends_with(s)) {
      r.Title = s;
      std::string path = trim(std::string_view(j.Name).substr(0, j.Name.size() - s.size()));
      if (path.ends_with("→")) path = trim(std::string_view(path).substr(0, path.size() - std::string_view("→").size()));
      r.Path = path;
    }
    return r;
  }

  // Rows keep the order in which the index finds them. Titles are told apart only once all rows
  // are in, because that needs every ending in the section; test rows are left as they are.
  void searchRows(sectionsByTitle& sections) const {
    const auto* ran = map.View.Ran ? &map.View.Ran->journeys : nullptr;
    for (size_t i : index.Found(map.View.Query, ran)) {
      const app::IndexJourney& j = index.Journeys[i];
      auto s = sections.find(j.Section);
      if (s == sections.end()) continue;
      auto r = byWay(j);
      if (j.Kind == "test") s->second->TestRows.push_back(std::move(r));
      else s->second->Journeys.push_back(std::move(r));
    }
    for (auto& [title, s] : sections) tellApart(s->Journeys);
  }

  // First groups the drawn journeys under their nearest drawn parent, then places each one once. A
  // parent has to come before its plain children in the index for them to nest, as the walk below
  // starts a top row at any plain journey not yet added.
  void treeRows(sectionsByTitle& sections) const {
    std::unordered_map<std::string, std::vector<const app::IndexJourney*>> children;
    std::unordered_map<std::string_view, std::string> labels;
    auto shown = [this](const std::string& id) { return on(id); };
    for (const auto& j : index.Journeys) {
      if (!on(j.ID)) continue;
      auto [up, label] = index.Under(j.ID, shown);
      if (up.empty()) continue;
      children[up].push_back(&j);
      labels[j.ID] = label;
    }
    std::unordered_set<std::string_view> added;
    added.reserve(index.Journeys.size());
    auto put = [&](const app::IndexJourney& j, sidebar::Journey r) {
      if (auto s = sections.find(j.Section); s != sections.end()) s->second->Journeys.push_back(std::move(r));
    };
    // An explicit stack: nesting as deep as the names go never recurses.
    auto add = [&](const app::IndexJourney& top) {
      std::vector<std::pair<const app::IndexJourney*, int>> stack{{&top, 0}};
      while (!stack.empty()) {
        auto [j, depth] = stack.back();
        stack.pop_back();
        // A journey can be on the stack more than once; only the first visit makes a row, which
        // also ends any loop among parents.
        if (!added.insert(j->ID).second) continue;
        sidebar::Journey r;
        if (depth == 0) {
          r = byWay(*j);
        } else {
          r = row(*j);
          r.Depth = depth;
          r.Title = arrowless(labels[j->ID]);
        }
        put(*j, std::move(r));
        auto c = children.find(j->ID);
        if (c == children.end()) continue;
        // Pushed in reverse so that they come off the stack in index order: for children A and B,
        // A is on top and its whole subtree is placed before B.
        for (auto it = c->second.rbegin(); it != c->second.rend(); ++it)
          if (!added.contains((*it)->ID)) stack.push_back({*it, depth + 1});
      }
    };
    for (const auto& j : index.Journeys) {
      // Typed and test journeys wait for the second pass, which gives them a chance to be nested
      // under a drawn parent first.
      bool plain = j.Kind != "typed" && j.Kind != "test";
      if (on(j.ID) && plain && !added.contains(j.ID)) add(j);
      else if (!on(j.ID) && !j.Walked && plain) {
        // A journey neither drawn nor walked still gets a flat row.
        added.insert(j.ID);
        put(j, row(j));
      }
    }
    // Picks up drawn journeys that no parent brought in. Tests also get a test row here, whether
    // drawn or not.
    for (const auto& j : index.Journeys) {
      if (on(j.ID) && !added.contains(j.ID)) add(j);
      if (j.Kind == "test")
        if (auto s = sections.find(j.Section); s != sections.end()) s->second->TestRows.push_back(row(j));
    }
  }
};

}  // namespace

std::string arrowless(std::string_view text) {
  std::string t = trim(text);
  if (t.starts_with("→")) t = trim(std::string_view(t).substr(std::string_view("→").size()));
  return t;
}

// "Home › Cart › Pay" gives the path "Home → Cart" and the title "Pay"; a name without the
// separator has an empty path.
std::pair<std::string, std::string> crawlWay(std::string_view name) {
  auto parts = splitAt(name, " › ");
  if (parts.size() == 1) return {"", parts[0]};
  return {joined(parts, 0, parts.size() - 1, kArrowSep), parts.back()};
}

// The first row with a title keeps it, and later ones grow to the left until their ending is
// unique. With "Pay" under Cart and then under Saved, the second becomes "Saved → Pay". A row
// without a path cannot grow.
void tellApart(std::vector<sidebar::Journey>& rows) {
  std::vector<std::vector<std::string>> parts;
  parts.reserve(rows.size());
  std::unordered_map<std::string, int> endings;
  for (const auto& r : rows) {
    std::vector<std::string> p;
    if (!r.Path.empty()) p = splitAt(r.Path, kArrowSep);
    p.push_back(r.Title);
    // Counts every ending of two or more parts. Joining with a NUL keeps the parts distinct even
    // if a title contains an arrow; the length is given because a plain "\0" would read as empty.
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

// For a screen pair only the ids are known here, so Steps is set to -1 as a mark. The screen is
// cleared in a copy of the view, which leaves the map's own view unchanged.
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

// Gives empty data until there is a map with an index and a view. The journey count covers the
// whole index, even during a search.
sidebar::Data journeysData(const app::Snapshot& snap) {
  sidebar::Data d;
  if (!snap.Map || !snap.Map->Index || !snap.View) return d;
  const app::Map& m = *snap.Map;
  const app::MapIndex& index = *m.Index;
  d.Journeys = int(index.Journeys.size());
  std::vector<sidebar::Section> sections;
  sections.reserve(index.Sections.size());
  for (const auto& s : index.Sections) {
    sidebar::Section out;
    out.Title = s.Title;
    out.Count = int(s.Journeys);
    out.Tests = int(s.Tests);
    if (s.Captured) out.Captured = *s.Captured;
    sections.push_back(std::move(out));
  }
  sectionsByTitle byTitle;
  byTitle.reserve(sections.size());
  // The table points into `sections` and views its titles, so that vector must not grow or be
  // moved from until the rows are in. If two sections share a title, the first gets the rows.
  for (auto& s : sections) byTitle.emplace(s.Title, &s);
  journeyList list(snap, m, index);
  bool searching = !blank(m.View.Query);
  if (searching) {
    d.Query = m.View.Query;
    list.searchRows(byTitle);
  } else {
    list.treeRows(byTitle);
  }
  // A search hides sections without a match; otherwise empty sections stay.
  for (auto& s : sections)
    if (!searching || !s.Journeys.empty() || !s.TestRows.empty()) d.Sections.push_back(std::move(s));
  return d;
}

}  // namespace tandrel::ui::shell
