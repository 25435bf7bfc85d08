// The Journeys tab: areas, sections, journeys nested by name with their fold
// buttons, flow tests, and the server-calls view; rows first, then their views.
#include <algorithm>
#include <chrono>
#include <ctime>

#include "app/map/journey_index.h"
#include "app/root/words.h"
#include "fmt/format.h"
#include "ui/palette/clicks.h"
#include "ui/sidebar/rows.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/menus.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::sidebar {
namespace {

// Builds the rows of the Journeys tab and draws them. journeyRows walks the sections, or the
// server calls when that view is on, and emits rows that carry indexes instead of records; the
// view functions check those indexes and look the records up again. Search, folds and nesting
// decide during the build which rows exist. Clicks write fold choices into State or call one of
// the Actions, and the next build reads the choices. An area head can be drawn only after
// journeyRows has filled the State's areas, which its index refers to.
constexpr std::string_view kArrow = " → ";

// "Home → Cart → Pay" gives "Pay"; a title with no arrow comes back whole. The arrow's size is in
// bytes, as the offsets of rfind are.
std::string lastStep(std::string_view title) {
  size_t p = title.rfind(kArrow);
  return std::string(p == std::string_view::npos ? title : title.substr(p + kArrow.size()));
}

bool searching(const Data& d) { return !d.Query.empty(); }

// Counts the journeys listed now, not Section::Count, so flow tests don't add to it.
int journeysListed(const Data& d) {
  int n = 0;
  for (const Section& s : d.Sections) n += static_cast<int>(s.Journeys.size());
  return n;
}

// Reads the areas kept in State, so journeyRows has to renew them before it asks whether an area
// is folded.
int namedAreaSections(const State& s) {
  int n = 0;
  for (const area& a : s.areas)
    if (!a.name.empty()) n += static_cast<int>(a.sections.size());
  return n;
}

// Leaves the map untouched when the entry already holds v, and tells whether anything changed. A
// missing entry is written even for false, because absence means "use the default" and not "open".
bool setFold(folds& m, const std::string& k, bool v) {
  auto it = m.find(k);
  if (it != m.end() && it->second == v) return false;
  m[k] = v;
  return true;
}

}  // namespace

std::string wayOf(const Journey& j) {
  return j.Path.empty() ? j.Title : j.Path + std::string(kArrow) + j.Title;
}

// A section with no area becomes a nameless area of its own. Sections of a named area gather where
// the first of them stood: areas X, none, X give X with sections 0 and 2, then the nameless one
// with section 1.
std::vector<area> areasOf(const std::vector<Section>& sections) {
  std::vector<area> out;
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < sections.size(); ++i) {
    std::string name = app::SectionArea(sections[i].Title).second;
    if (name.empty()) {
      out.push_back({"", {static_cast<int>(i)}});
      continue;
    }
    auto it = at.find(name);
    if (it == at.end()) {
      // The size is taken before the push, so it is the index the new area is about to get.
      at[name] = out.size();
      out.push_back({name, {static_cast<int>(i)}});
    } else {
      out[it->second].sections.push_back(static_cast<int>(i));
    }
  }
  return out;
}

// Orders one section's journeys as a tree by name. "Home", "Home → Cart" and "Home → Cart → Pay"
// come out at depths 0, 1 and 2, wherever they stood in the list. Journeys with a Depth above 0
// aren't matched by name; they follow the top journey they were listed after.
std::vector<nesting> nested(const std::vector<Journey>& js) {
  const int n = static_cast<int>(js.size());
  std::vector<int> tops;
  std::unordered_map<std::string, int> first;
  // The first journey counts as a top one whatever its Depth, so no later sub-journey lacks a top
  // journey to follow.
  for (int i = 0; i < n; ++i)
    if (i == 0 || js[i].Depth == 0) {
      tops.push_back(i);
      // When several journeys share a full name, the first one gets the children.
      first.try_emplace(wayOf(js[i]), i);
    }
  // Children by name; a parent always comes from the top journeys.
  std::vector<std::vector<int>> kids(n);
  std::vector<int> roots;
  for (int i : tops) {
    std::string full = wayOf(js[i]);
    size_t p = full.rfind(kArrow);
    int parent = -1;
    if (p != std::string::npos) {
      // Just the direct parent's name is tried. With "Home" and "Home → Cart → Pay" but no "Home →
      // Cart", the longer one becomes a root.
      auto it = first.find(full.substr(0, p));
      if (it != first.end() && it->second != i) parent = it->second;
    }
    if (parent >= 0)
      kids[parent].push_back(i);
    else
      roots.push_back(i);
  }
  // The next top journey after each top journey, for its following sub-journeys.
  std::vector<int> next_top(n, n);
  for (size_t k = 0; k + 1 < tops.size(); ++k) next_top[tops[k]] = tops[k + 1];
  std::vector<nesting> out;
  out.reserve(n);
  // An explicit stack: names may nest deeper than the call stack allows. A
  // name cycle cannot occur (a parent's name is a strict prefix), but a
  // visited mark keeps a malformed list from looping.
  std::vector<bool> seen(n, false);
  // at is the journey, depth its level in the name tree, and kid the next of its children to
  // visit.
  struct Step {
    int at, depth;
    size_t kid;
  };
  for (int r : roots) {
    std::vector<Step> stack{{r, 0, 0}};
    seen[r] = true;
    out.push_back({r, 0, static_cast<int>(kids[r].size()), false, false, false, false});
    while (!stack.empty()) {
      // This reference is dead once the stack grows, as push_back may move the elements; that is
      // why the loop continues right after the push.
      Step& top = stack.back();
      if (top.kid < kids[top.at].size()) {
        int c = kids[top.at][top.kid++];
        if (seen[c]) continue;
        seen[c] = true;
        out.push_back(
            {c, top.depth + 1, static_cast<int>(kids[c].size()), true, false, false, false});
        stack.push_back({c, top.depth + 1, 0});
        continue;
      }
      // Reached when the children are done, so the sub-journeys come after the whole name subtree.
      // They take the depth of their top journey, not one more, since the row view adds their own
      // Depth to the indent.
      for (int k = top.at + 1; k < next_top[top.at] && k < n; ++k)
        out.push_back({k, top.depth, 0, false, true, false, false});
      stack.pop_back();
    }
  }
  return out;
}

namespace {

// The user's choice wins over the default. Without one, areas start folded when named areas hold
// more than 40 sections together; exactly 40 leaves them open.
bool areaFolded(const State& s, const std::string& name) {
  auto it = s.areaFolds.find(name);
  if (it != s.areaFolds.end()) return it->second;
  return namedAreaSections(s) > 40;
}

// Same rule as for areas, but measured by the journeys listed in all sections together.
bool sectionFolded(const State& s, const Data& d, const std::string& title) {
  auto it = s.folded.find(title);
  if (it != s.folded.end()) return it->second;
  return journeysListed(d) > 40;
}

// Emits a section's head and, unless it is folded, its journeys and flow tests. A row's i is the
// section's index in Data and j the index in its Journeys or TestRows. The key prefixes keep a
// head, a journey and a test with equal text or id apart.
void sectionRows(State& s, int si, int head_kind, const Emit& emit, const Data& d) {
  const Section& sec = d.Sections[si];
  const int level = head_kind == kAreaSection ? 2 : 1;
  row h;
  h.kind = head_kind;
  h.key = "s:" + sec.Title;
  h.i = si;
  h.text = sec.Title;
  const bool search = searching(d);
  // A search overrides the folds without changing them, so the former state is back once the query
  // is cleared.
  const bool folded = !search && sectionFolded(s, d, sec.Title);
  h.open = !folded;
  h.held = search;
  emit(h);
  if (folded) return;
  // The depth of the closed journey whose children are being skipped, or -1. With "Home" closed at
  // depth 0, "Cart" at 1 and "Pay" at 2 are left out; the next row at depth 0 ends the skipping.
  // Home's own sub-journeys have depth 0 too, so they stay visible.
  int closed_depth = -1;
  for (nesting e : nested(sec.Journeys)) {
    if (closed_depth >= 0) {
      if (e.depth > closed_depth) continue;
      closed_depth = -1;
    }
    const Journey& j = sec.Journeys[e.at];
    e.folds = !search && e.kids > 0;
    auto w = s.ways.find(j.ID);
    // Journeys start closed: a missing entry means not open. During a search folds is false, so
    // nothing is hidden even though open may be false.
    e.open = w != s.ways.end() && w->second;
    row r;
    r.kind = kJourney;
    r.key = "j:" + j.ID;
    r.i = si;
    r.j = e.at;
    r.level = level;
    r.nest = e;
    r.open = e.open;
    emit(r);
    if (e.folds && !e.open) closed_depth = e.depth;
  }
  // While searching, the row counts the matching tests; otherwise it shows the section's full
  // number. Unlike heads, this row isn't forced open by a search.
  const int tests = search ? static_cast<int>(sec.TestRows.size()) : sec.Tests;
  if (tests > 0) {
    row t;
    t.kind = kTests;
    t.key = "ts:" + sec.Title;
    t.i = si;
    t.count = wording::Number(tests);
    t.level = level;
    auto it = s.tests.find(sec.Title);
    t.open = it != s.tests.end() && it->second;
    emit(t);
    if (t.open)
      for (size_t k = 0; k < sec.TestRows.size(); ++k) {
        row r;
        r.kind = kTest;
        r.key = "t:" + sec.TestRows[k].ID;
        r.i = si;
        r.j = static_cast<int>(k);
        r.level = level;
        emit(r);
      }
  }
}

}  // namespace

// With the server calls on, they replace the whole list and State's areas keep their last value.
// Otherwise the status and the near rows come before the areas. The order of emit calls is the
// order of the rows.
void journeyRows(State& s, const Emit& emit, const Data& d) {
  if (d.Core && d.Core->On) {
    const Core& c = *d.Core;
    row line;
    line.kind = kCoreLine;
    line.key = "core:line";
    line.text = "Server Calls";
    line.count = wording::Number(static_cast<int64_t>(c.Journeys.size()));
    emit(line);
    for (size_t i = 0; i < c.Journeys.size(); ++i) {
      row r;
      r.kind = kCoreJourney;
      r.key = "cj:" + c.Journeys[i].ID;
      r.i = static_cast<int>(i);
      emit(r);
    }
    // The card has something to show with a status, a capture or both; with neither, the gap is
    // left out too.
    if (!c.Status.empty() || c.Captured) {
      row g;
      g.kind = kGap;
      g.key = "gap:server";
      emit(g);
      row card;
      card.kind = kCoreCard;
      card.key = "core:card";
      card.text = c.Status;
      card.help = c.StatusHelp;
      emit(card);
    }
    return;
  }
  if (!d.Status.empty()) {
    row st;
    st.kind = kStatus;
    st.key = "status:journeys";
    st.text = d.Status;
    st.help = d.StatusHelp;
    emit(st);
  }
  for (const std::string& n : d.Near) {
    row r;
    r.kind = kNear;
    r.key = "near:" + n;
    // The "ran:" mark is cut from the shown words but stays in fill, so "ran:Cart" shows "Cart"
    // and still carries the full text.
    r.text = n.starts_with("ran:") ? n.substr(4) : n;
    r.fill = n;
    emit(r);
  }
  // Renewed before the loop because areaFolded counts its sections and the area heads index into
  // it.
  s.areas = areasOf(d.Sections);
  const bool search = searching(d);
  for (size_t ai = 0; ai < s.areas.size(); ++ai) {
    const area& a = s.areas[ai];
    int head_kind = kSectionHead;
    // An area with a single section gets no head of its own; the section appears as a plain head
    // instead, with the area in its title.
    if (!a.name.empty() && a.sections.size() > 1) {
      row h;
      h.kind = kAreaHead;
      h.key = "a:" + a.name;
      h.i = static_cast<int>(ai);
      h.text = a.name;
      const bool folded = !search && areaFolded(s, a.name);
      h.open = !folded;
      h.held = search;
      emit(h);
      if (folded) continue;
      head_kind = kAreaSection;
    }
    for (int si : a.sections) sectionRows(s, si, head_kind, emit, d);
  }
}

// --- Views.

namespace {

// Local time on a 24-hour clock with leading zeros, such as "09:05". localtime_r fills the
// caller's tm instead of a shared one.
std::string clockWords(Time t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return fmt::format("{:02d}:{:02d}", tm.tm_hour, tm.tm_min);
}

std::string capturedHelp(Time now, Time t) {
  return "Last captured " + theme::Day(now, t) + " at " + clockWords(t);
}

// The capture words of a head: (ago, help line).
std::pair<std::string, std::string> headOf(const Frame& f, Time t) {
  std::string ago, help;
  if (theme::ShortAgo(f.now, t) != theme::ShortAgo(f.now, f.newest))
    ago = theme::AgoWords(f.now, t);
  if (t != Time{}) help = capturedHelp(f.now, t);
  return {ago, help};
}

std::string joinLines(std::string a, const std::string& b) {
  if (b.empty()) return a;
  if (a.empty()) return b;
  return a + "\n" + b;
}

// Declared ahead because headRowView uses it and its definition stands further down, next to the
// menu items it shares with journey rows.
void headMenu(Frame& f, fw::Node& n, const std::string& key, const JourneyPick& own, int count);

}  // namespace

void headRowView(Frame& f, const row& r) {
  const Data& d = *f.data;
  const bool search = searching(d);
  headSpec h;
  h.folds = !search;
  h.held = search;
  h.open = r.open;
  h.first = r.first;
  h.stacked = r.stacked;
  h.picked = r.chosen;
  h.pickedAbove = r.above;
  h.pickedBelow = r.below;
  JourneyPick own;
  int own_count = 0;
  Scope scope;
  std::string fold_name;
  sidebar::folds* folds = nullptr;
  // An area head's i points into State's areas and not into Data, so it needs a check of its own;
  // inData refuses that kind.
  if (r.kind == kAreaHead && (r.i < 0 || r.i >= static_cast<int>(f.s.areas.size()))) return;
  if (r.kind != kAreaHead && !inData(d, r)) return;
  if (r.kind == kAreaHead) {
    const area& a = f.s.areas[r.i];
    int journeys = 0, found = 0;
    Time newest{};
    for (int si : a.sections) {
      const Section& sec = d.Sections[si];
      // The plain number adds up Count, while the search number adds the journeys and tests listed
      // as matches.
      journeys += sec.Count;
      found += static_cast<int>(sec.Journeys.size() + sec.TestRows.size());
      newest = std::max(newest, sec.Captured);
      own.Sections.push_back(sec.Title);
    }
    own_count = journeys;
    h.key = "area-" + std::to_string(r.i);
    h.title = a.name;
    h.count = wording::Number(search ? found : journeys);
    h.label = a.name + ", " +
              (search ? wording::Number(found) + " found" : wording::Count(journeys, "journey"));
    auto [ago, help] = headOf(f, newest);
    h.ago = ago;
    h.help = help;
    mark m = f.s.marks.area.count(a.name) ? f.s.marks.area.at(a.name) : mark{};
    h.live = m.live;
    h.waiting = m.waiting;
    h.markName = a.name;
    scope = {kScopeArea, a.name, {}, a.name};
    fold_name = a.name;
    folds = &f.s.areaFolds;
  } else {
    const Section& sec = d.Sections[r.i];
    auto [name, area_name] = app::SectionArea(sec.Title);
    own.Sections.push_back(sec.Title);
    own_count = sec.Count;
    h.key = "section-" + std::to_string(r.i);
    h.inArea = r.kind == kAreaSection;
    // For a section "Login" of area "Account", the title is "Login" below the area's head and
    // "Account · Login" without one. A section with no area shows its title as it stands.
    h.title = r.kind == kAreaSection ? name : area_name.empty() ? sec.Title : area_name + " · " + name;
    const int listed = static_cast<int>(sec.Journeys.size() + sec.TestRows.size());
    // During a search this reads like "3 of 12": the matching journeys and tests, then the
    // section's count.
    h.count = search ? wording::Number(listed) + " of " + wording::Number(sec.Count)
                     : wording::Number(sec.Count);
    h.label = sec.Title + ", " + wording::Count(sec.Count, "journey");
    auto [ago, help] = headOf(f, sec.Captured);
    h.ago = ago;
    h.help =
        joinLines(sec.Tests > 0 ? "Includes " + wording::Count(sec.Tests, "flow test") : "", help);
    mark m = f.s.marks.flow.count(sec.Title) ? f.s.marks.flow.at(sec.Title) : mark{};
    h.live = m.live;
    h.waiting = m.waiting;
    h.markName = sec.Title;
    scope = {kScopeFlow, sec.Title, {}, sec.Title};
    fold_name = sec.Title;
    folds = &f.s.folded;
  }
  headDrawn drawn = groupHead(f, h);
  // A mark clicked in the last frame is answered here; the head keeps its
  // own menu and click in this frame all the same.
  if (drawn.mark && f.actions->OnMarked) f.actions->OnMarked(scope);
  // Heads are held open during a search, so they take neither a fold click nor a menu then.
  if (search || !drawn.head) return;
  if (f.actions->OnDeleteJourneys) headMenu(f, *drawn.head, r.key, own, own_count);
  // The handler runs on a later click, so it takes copies of what it needs instead of the frame
  // and the row. State and its fold map are held by plain pointer and must outlive the handler.
  State* s = &f.s;
  auto data = f.lite;
  const bool shown_open = r.open;
  const std::string key = r.key;
  palette::OnClickMods(*drawn.head, [s, data, folds, fold_name, shown_open, key](int mods) {
    if (mods & (fw::kShift | fw::kCtrl)) {
      pickJourney(*s, key, mods, *data);
      return;
    }
    // The maps store "folded", so storing the open state as it was drawn flips the head: one shown
    // open is written as folded. This also works when the drawn state came from the default.
    setFold(*folds, fold_name, shown_open);
  });
}

namespace {

void journeysMenuItems(fw::Menu& m, State* s, std::shared_ptr<const Actions> actions,
                       const std::string& key, const JourneyPick& own, int count,
                       std::function<void()> open_in_pane) {
  const journeysChosen& sel = s->selection;
  // A menu on a picked row acts on the whole selection if that holds more than one; on another row
  // it acts on that row alone. With 3 picked, the deletion names 3 from a picked row and the row's
  // own count elsewhere.
  const bool whole = sel.drawn.count(key) && sel.n > 1;
  JourneyPick pick = whole ? sel.pick : own;
  const int n = whole ? sel.n : count;
  bool above = false;
  if (!whole && open_in_pane) {
    theme::MenuItem(m, "Open in New Pane", "rectangle.split.2x1").on_choose = open_in_pane;
    above = true;
  }
  if (whole) {
    theme::MenuItem(m, "Clear Selection", "xmark").on_choose = [s] { s->journeyPicks.clear(); };
    above = true;
  }
  if (!actions->OnDeleteJourneys || pick.none()) return;
  if (above) m.Separator();
  // The pick is captured by value, so clearing the selection later doesn't change what this item
  // deletes.
  theme::MenuItemDanger(m, deleteJourneysWords(n), "trash").on_choose = [actions, pick] {
    actions->OnDeleteJourneys(pick);
  };
}

void headMenu(Frame& f, fw::Node& n, const std::string& key, const JourneyPick& own, int count) {
  State* s = &f.s;
  // Actions are held by shared pointer, so this copy keeps them alive for as long as the menu's
  // handler exists.
  auto actions = f.actions;
  theme::ContextMenu(f.ui, n, [s, actions, key, own, count](fw::Menu& m) {
    journeysMenuItems(m, s, actions, key, own, count, nullptr);
  });
}

std::string journeyHelp(const Journey& j) {
  std::string out = wayOf(j);
  if (!j.Walked) out += "\nFlow test (no captured screens).";
  std::string steps = wording::Count(j.Steps, "step") + " · " + j.ProofWords;
  if (j.Walked && j.OnMap)
    out += "\n" + steps;
  else if (j.Walked)
    out += "\n" + steps + "\n" + (j.Why.empty() ? "Not on the map. Click to show it." : j.Why);
  if (!j.Platform.empty()) out += "\nCaptured on " + j.Platform;
  // A detail the title already begins with is left out: "Pay" adds no line under "Pay by card".
  if (!j.Detail.empty() && !j.Title.starts_with(j.Detail)) out += "\n" + j.Detail;
  return out;
}

}  // namespace

// Rows index into the frame's data; a row kept from a frame whose data the
// shell changed without raising its version is skipped, not read past.
bool inData(const Data& d, const row& r) {
  // Heads and the tests row need a valid section alone; journey and test rows also need a valid j
  // in the list of their kind.
  if (r.kind == kAreaHead) return false;
  if (r.i < 0 || r.i >= static_cast<int>(d.Sections.size())) return false;
  if (r.kind != kJourney && r.kind != kTest) return true;
  const auto& list = r.kind == kTest ? d.Sections[r.i].TestRows : d.Sections[r.i].Journeys;
  return r.j >= 0 && r.j < static_cast<int>(list.size());
}

void journeyRowView(Frame& f, const row& r) {
  const Data& d = *f.data;
  if (!inData(d, r)) return;
  const Section& sec = d.Sections[r.i];
  const bool test = r.kind == kTest;
  const Journey& j = test ? sec.TestRows[r.j] : sec.Journeys[r.j];
  const bool search = searching(d);
  // The current journey loses its highlight while picked rows are drawn, so the two aren't shown
  // at once.
  const bool chosen = j.ID == d.Journey && f.s.selection.drawn.empty();
  const int tone = chosenOf(chosen, d.away());
  const int depth = test ? r.level + 1 : j.Depth + r.level;
  const nesting nest = test ? nesting{} : r.nest;
  // One step is 19 wide. In an area (level 2), a journey of Depth 1 at nest depth 1 is indented by
  // 19 × 4 = 76.
  const float indent = 19.0f * (depth + nest.depth);
  const bool picked = r.chosen;
  // A journey nested by name shows its last step alone, as the rows above it already give the
  // start.
  const std::string title = nest.under ? lastStep(j.Title) : j.Title;
  mark m = test ? mark{} : f.s.marks.journey.count(j.ID) ? f.s.marks.journey.at(j.ID) : mark{};

  fw::Style rs;
  rs.axis = fw::Axis::Row;
  rs.min_height = 30;
  rs.align_items = fw::Align::Center;
  rs.border_width = 1;
  rs.border_color = fw::Color{};
  if (m.live > 0) rs.padding.right = 5;
  // The indent and the fold slot of a row without sub-journeys are the
  // row's padding: fewer elements to build and lay out for the same look.
  rs.padding.left = indent + 7 + (nest.folds ? 0 : 16);
  // The click is noted while the row is being built and answered after the row is closed.
  bool mark_clicked = false;
  f.ui.Row("journey-row-" + j.ID, rs, [&] {
    fw::Node& self = f.ui.Parent();
    if (picked)
      pickedFill(f, r.above, r.below);
    else
      rowFill(f, self, tone, indent);
    auto [ink, second] = rowInk(f, self, tone);
    if (picked) ink = f.t.Text, second = f.t.TextBody;
    // Stands after the picked colours on purpose: a journey that isn't on the map is dimmed even
    // when picked.
    if (!j.OnMap && !test) ink = second;
    if (nest.folds) {
      fw::Style fs;
      fs.width = 16;
      fs.height = 20;
      fs.radius = 5;
      fs.shrink = 0;
      fs.align_items = fw::Align::Center;
      fs.justify = fw::Justify::Center;
      fw::Node& fb = f.ui.Box("journey-way-" + j.ID, fs, [&] {
        theme::Icon(f.ui, nest.open ? "arrowtriangle.down.fill" : "arrowtriangle.right.fill", 7,
                    second);
      });
      fb.role = fw::Role::Toggle;
      fb.checked = nest.open;
      fb.label = nest.open ? "Hide sub-journeys from " + title
                           : "Show " + wording::Count(nest.kids, "sub-journey") + " from " + title;
      if (!nest.open) fb.tooltip = fb.label;
      theme::HoverTint(f.ui, fb, f.ui.Events(fb).hovered);
      State* s = &f.s;
      const std::string id = j.ID;
      const bool open = nest.open;
      // Here true means open, the opposite of the head folds. The value drawn is captured, so the
      // click reverses what the user saw.
      fb.on_click = [s, id, open] { s->ways[id] = !open; };
    }
    fw::Style bs;
    bs.axis = fw::Axis::Row;
    bs.padding = {6, 9, 6, 2};
    bs.Gap(6);
    bs.align_items = fw::Align::Center;
    bs.grow = 1;
    bs.shrink = 1;
    bs.min_width = 0;
    fw::Node& button = f.ui.Row("journey-" + j.ID, bs, [&] {
      float room = f.s.width.Width() - indent - 60 - (m.live > 0 ? markRoom(m.live, m.waiting) : 0);
      if (!j.Walked) {
        theme::Icon(f.ui, "testtube.2", 12, second);
        // 18 is the icon's 12 plus the gap of 6 before the words.
        room -= 18;
      }
      std::string shown = title;
      // The cut by siblings is for a plain one-line title. A search wraps the titles instead,
      // nested rows show one step, and a width of 0 gives nothing to fit into.
      if (!test && !search && !nest.under && j.Path.empty() && f.s.width.Width() > 0) {
        // Siblings: the journeys of the same Depth around this one.
        const auto& js = sec.Journeys;
        const int at = r.j, dep = js[at].Depth;
        // Goes back to the start of the run whose Depth isn't below this one, then forward to its
        // end. For Depths 0 1 2 1 0 and the row at index 3, the run is 1 to 3 and index 1 is the
        // one sibling. The walk stops when visit returns false. The list is captured by reference,
        // so this must not outlive the view.
        Siblings sib = [&js, at, dep](const std::function<bool(std::string_view)>& visit) {
          int b = at;
          while (b > 0 && js[b - 1].Depth >= dep) --b;
          for (int k = b; k < static_cast<int>(js.size()) && (k == b || js[k].Depth >= dep); ++k)
            if (k != at && js[k].Depth == dep && !visit(js[k].Title)) return;
        };
        shown = keptCut(f.s, r, kCutTitle, shown, room,
                        [&] { return cutApart(RealWidth(), shown, &sib, nest.tree, 500, 13, room); });
      }
      fw::Style col;
      col.Gap(1);
      col.grow = 1;
      col.shrink = 1;
      col.min_width = 0;
      // One line ending in "…", whatever line breaks the name holds; three
      // lines wrapped while a search shows what it found.
      fw::TextStyle ts = rowName(ink);
      if (search) {
        ts.wrap = true;
        ts.max_lines = 3;
      }
      // A title alone takes the words' place itself.
      if (j.Path.empty() || nest.under) {
        f.ui.Text("title", shown, ts, col);
        return;
      }
      f.ui.Column("words", col, [&] {
        f.ui.Text("title", shown, ts);
        fw::TextStyle ws = theme::OneLineText(11, 0, second);
        f.ui.Text("way",
                  keptCut(f.s, r, kCutWay, j.Path, room,
                                            [&] { return cutWay(RealWidth(), j.Path, room); }),
                  ws);
      });
    });
    button.role = fw::Role::Button;
    button.label = title;
    std::string tip = keptCut(f.s, r, kCutTip, "", 0, [&] { return journeyHelp(j); });
    // Added outside the kept text because its words depend on the present time, which is not among
    // the values given to keptCut.
    if (j.Captured != Time{}) tip += "\n" + capturedHelp(f.now, j.Captured);
    theme::TipAt(f.ui, button, self, tip, f.inner, false);
    button.cursor = fw::Cursor::Pointer;
    State* s = &f.s;
    auto data = f.lite;
    auto actions = f.actions;
    const std::string id = j.ID, key = r.key;
    // The order matters: Alt opens a new pane if that is offered, then pickJourney may use up the
    // click for the selection, and a click it declines opens the journey.
    palette::OnClickMods(button, [s, data, actions, id, key](int mods) {
      if ((mods & fw::kAlt) && actions->OnNewPane) {
        actions->OnNewPane(kNewPaneJourney, id);
        return;
      }
      if (pickJourney(*s, key, mods, *data)) return;
      if (actions->OnJourney) actions->OnJourney(id);
    });
    if (f.actions->OnNewPane || f.actions->OnDeleteJourneys) {
      JourneyPick own;
      own.Journeys.push_back(id);
      // Stays empty without OnNewPane, which is how journeysMenuItems knows to leave that item
      // out.
      std::function<void()> pane;
      if (f.actions->OnNewPane) pane = [actions, id] { actions->OnNewPane(kNewPaneJourney, id); };
      theme::ContextMenu(f.ui, button, [s, actions, key, own, pane](fw::Menu& menu) {
        journeysMenuItems(menu, s, actions, key, own, 1, pane);
      });
    }
    if (!test && m.live > 0)
      mark_clicked = commentMark(f.ui, f.t, "journey-mark-" + j.ID, m.live, m.waiting,
                                 lastStep(j.Title), tone == 1 || picked, f.inner);
  });
  if (mark_clicked && f.actions->OnMarked)
    f.actions->OnMarked({kScopeJourney, j.ID, {}, lastStep(j.Title)});
}

void testsRowView(Frame& f, const row& r) {
  if (!inData(*f.data, r)) return;
  const Section& sec = f.data->Sections[r.i];
  const std::string label = "Flow tests · " + r.count;
  fw::Node& n = item(f.ui, "tests-" + std::to_string(r.i), label, [&] {
    fw::Node& self = f.ui.Parent();
    if (r.chosen)
      pickedFill(f, r.above, r.below);
    else
      rowFill(f, self, 0, 19.0f * r.level);
    foldSlot(f, !r.open);
    fw::Style g;
    g.axis = fw::Axis::Row;
    g.Gap(6);
    g.align_items = fw::Align::Center;
    f.ui.Row("words", g, [&] {
      theme::Icon(f.ui, "testtube.2", 12, f.t.TextMuted);
      fw::TextStyle ts;
      ts.size = 12;
      ts.weight = 500;
      ts.color = f.t.TextMuted;
      ts.wrap = false;
      ts.max_lines = 1;
      f.ui.Text("label", label, ts);
    });
  });
  n.style.height = 30;
  // The left padding follows the journeys' step of 19: level 1 gives 26 and level 2 gives 45.
  n.style.padding = {0, 9, 0, 7 + 19.0f * r.level};
  n.style.Gap(2);
  n.role = fw::Role::Toggle;
  n.checked = r.open;
  State* s = &f.s;
  const std::string title = sec.Title;
  const bool open = r.open;
  // Keyed by the section's title, with true for open, so a section not yet touched keeps its tests
  // closed.
  n.on_click = [s, title, open] { s->tests[title] = !open; };
}

// Draws the three kinds of row of the server-calls view: the head line, a journey and, for what
// remains, the card. Core may be gone by the time a kept row is drawn, hence the test for null.
void coreRowView(Frame& f, const row& r) {
  const Data& d = *f.data;
  if (!d.Core) return;
  const Core& c = *d.Core;
  if (r.kind == kCoreLine) {
    fw::Style s;
    s.axis = fw::Axis::Row;
    s.height = 30;
    s.padding = {0, 7, 0, 0};
    s.align_items = fw::Align::Center;
    f.ui.Row(r.key + "-line", s, [&] {
      theme::HeadSpec h;
      h.Key = r.key;
      h.Title = r.text;
      h.Count = r.count;
      h.Icon = "server.rack";
      h.Label = r.text + ", " + wording::Count(static_cast<int64_t>(c.Journeys.size()), "journey");
      h.Tip = r.help;
      h.TipWidth = f.inner;
      h.Reactive = true;
      theme::GroupHead(f.ui, h);
      if (f.actions->OnLeaveCore) {
        f.ui.Box("core-leave", {}, [&] {
          fw::Node& b = theme::ClearButton(f.ui, "Close " + r.text);
          b.tooltip = "Back to the map";
          auto actions = f.actions;
          // The button exists only when OnLeaveCore is set, so the handler calls it without asking
          // again.
          b.on_click = [actions] { actions->OnLeaveCore(); };
        });
      }
    });
    return;
  }
  if (r.kind == kCoreJourney) {
    // i counts the core's journeys here, not the sections, so inData can't check it.
    if (r.i < 0 || r.i >= static_cast<int>(c.Journeys.size())) return;
    const CoreJourney& j = c.Journeys[r.i];
    const int tone = chosenOf(j.ID == d.Journey, d.away());
    const std::string title = j.Title;
    fw::Node& n = item(f.ui, "core-journey-" + j.ID, title, [&] {
      fw::Node& self = f.ui.Parent();
      rowFill(f, self, tone, 0);
      auto [ink, second] = rowInk(f, self, tone);
      fw::Style col;
      col.Gap(1);
      col.grow = 1;
      col.shrink = 1;
      col.min_width = 0;
      f.ui.Column("words", col, [&] {
        fw::TextStyle ts;
        ts.size = 13;
        ts.weight = 500;
        ts.color = ink;
        ts.max_lines = 2;
        f.ui.Text("title", title, ts);
        if (!j.Detail.empty()) {
          fw::TextStyle ds;
          ds.size = 12;
          ds.color = second;
          ds.wrap = false;
          ds.max_lines = 1;
          f.ui.Text("detail", j.Detail, ds);
        }
      });
    });
    n.style.padding = {5, 9, 5, 9};
    n.style.align_items = fw::Align::Start;
    theme::TipAt(f.ui, n, n, title, f.inner, false);
    newPaneMenu(f, n, kNewPaneJourney, j.ID);
    auto actions = f.actions;
    const std::string id = j.ID;
    // Works as on the other journeys but without the selection step: Shift or Ctrl opens the
    // journey like a plain click.
    palette::OnClickMods(n, [actions, id](int mods) {
      if ((mods & fw::kAlt) && actions->OnNewPane) {
        actions->OnNewPane(kNewPaneJourney, id);
        return;
      }
      if (actions->OnJourney) actions->OnJourney(id);
    });
    return;
  }
  // The core card.
  f.ui.Column(r.key, {}, [&] {
    if (!r.text.empty()) {
      f.ui.Box("core-status", {}, [&] {
        fw::Node& st =
            theme::StatusLine(f.ui, r.text, r.help, f.inner);
        st.style.height = 30;
        st.style.padding = {0, 10, 0, 10};
      });
    }
    // The status line and this button don't depend on each other; the card can hold either or
    // both.
    if (c.Captured) {
      const std::string words =
          ("Open " + app::Capitalized(c.Server) + " as a Project");
      fw::Node& n = item(f.ui, "core-open-map", words, [&] {
        fw::Node& self = f.ui.Parent();
        rowFill(f, self, 0, 0);
        auto [ink, second] = rowInk(f, self, 0);
        fw::TextStyle ts;
        ts.size = 13;
        ts.weight = 500;
        ts.color = ink;
        ts.wrap = false;
        ts.max_lines = 1;
        fw::Style grow;
        grow.grow = 1;
        grow.min_width = 0;
        f.ui.Text("words", words, ts, grow);
        theme::Icon(f.ui, "chevron.right", 9, second);
      });
      auto actions = f.actions;
      if (actions->OnCoreMap) n.on_click = [actions] { actions->OnCoreMap(); };
    }
  });
}

}  // namespace tandrel::ui::sidebar
