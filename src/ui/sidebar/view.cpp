// The sidebar's frame: the tab bar, the rows of the current tab (kept from
// the last frame while nothing they depend on changed), the scroll reset and
// the reveal, the one virtual list, and the foot with the filter field.
#include <chrono>
#include <cstring>

#include "ui/fw/controls/buttons.h"
#include "ui/sidebar/rows.h"
#include "ui/theme/filter.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::sidebar {

namespace {

bool isHead(int kind) {
  return kind == kAreaHead || kind == kSectionHead || kind == kRouteHead || kind == kGroupHead ||
         kind == kUnreachedHead || kind == kBoardsHead;
}

// Everything the rows of a frame are built from, beyond the data's version.
// The folds are told by their stamps: comparing 1,000 unfolded routes by
// name on every frame cost a third of an unchanged frame.
struct rowsKey {
  uint64_t version = 0;
  int tab = 0;
  std::string query, screens, boards;
  uint64_t folded = 0, areaFolds = 0, tests = 0, routeFolds = 0, ways = 0;
  bool unreached = false, boardsFolded = false, boardsSet = false;
  bool operator==(const rowsKey&) const = default;
};

rowsKey keyOf(const State& s, const Data& d) {
  return {d.Version,          s.Tab,          s.Query,           s.screens,      s.boardsQ,
          s.folded.stamp(),   s.areaFolds.stamp(), s.tests.stamp(), s.routeFolds.stamp(),
          s.ways.stamp(),     s.unreached,    s.boardsFolded,    s.boardsSet};
}

// Compares in place: no copy on the frames that hit.
bool sameKey(const rowsKey& k, const State& s, const Data& d) {
  return k.version == d.Version && k.tab == s.Tab && k.query == s.Query && k.screens == s.screens &&
         k.boards == s.boardsQ && k.unreached == s.unreached && k.boardsFolded == s.boardsFolded &&
         k.boardsSet == s.boardsSet && k.folded == s.folded.stamp() &&
         k.areaFolds == s.areaFolds.stamp() && k.tests == s.tests.stamp() &&
         k.routeFolds == s.routeFolds.stamp() && k.ways == s.ways.stamp();
}

// The memo of the last build, in the State's per-frame storage: a frame
// whose key is unchanged reuses the rows and marks.
struct rowsMemo {
  bool ok = false;
  const State* state = nullptr;  // the rows kept are that State's
  rowsKey key;
  bool marked = false;  // rows carry a drawn selection
};

void statusRow(Frame& f, const row& r) {
  f.ui.Box(r.key, {}, [&] {
    fw::Node& n = theme::StatusLine(f.ui, r.text, r.help, f.inner);
    n.style.padding = {0, 10, 8, 10};
  });
}

void nearRow(Frame& f, const row& r) {
  fw::Node& n = item(f.ui, r.key, r.text, [&] {
    fw::TextStyle ts;
    ts.size = 13;
    ts.color = f.t.Text;
    ts.wrap = false;
    ts.max_lines = 1;
    fw::Style s;
    s.shrink = 1;
    s.min_width = 0;
    f.ui.Text("words", r.text, ts, s);
  });
  n.style.padding = {0, 10, 0, 10};
  if (!r.help.empty()) theme::TipAt(f.ui, n, n, r.help, f.inner, false);
  State* st = &f.s;
  auto actions = f.actions;
  const std::string fill = r.fill;
  n.on_click = [st, actions, fill] {
    st->query() = fill;
    st->filterEdit.Refill();
    if (st->Tab == kJourneys && actions->OnSearch) actions->OnSearch(fill);
  };
}

bool filterable(State& s, const Data& d) {
  if (!s.query().empty()) return true;
  if (s.Tab == kScreens) return !d.Screens.empty() || d.Routes > 0;
  if (s.Tab == kBoards) return !d.Boards.empty();
  return d.Journeys > 0 || !d.Sections.empty() || (d.Core && d.Core->On);
}

void foot(Frame& f) {
  State& s = f.s;
  const Data& d = *f.data;
  fw::Style fs;
  fs.shrink = 0;
  fs.padding = {6, 12, 10, 12};
  fs.Gap(6);
  f.ui.Column("sidebar-foot", fs, [&] {
    if (s.Tab == kJourneys && s.selection.n >= 2) journeysBar(f);
    const bool offered = filterable(s, d);
    if (!offered) s.FocusSearch = s.FocusFilter = false;
    if (!offered && !f.actions->Help) return;
    fw::Style rs;
    rs.axis = fw::Axis::Row;
    rs.Gap(6);
    rs.align_items = fw::Align::Center;
    f.ui.Row("sidebar-filter-row", rs, [&] {
      if (f.actions->Help) f.actions->Help(f.ui);
      if (!offered) return;
      // The field is built again only when what it shows changed: the tab,
      // the query, whether it is being edited or asked to take the focus,
      // the room for its tip, the theme or the State. Typing and clicks in
      // it reach it as input, which builds it again.
      const bool focus = (s.FocusSearch && s.Tab == kJourneys) || s.FocusFilter;
      const theme::FilterEdit& e = s.filterEdit;
      uint32_t tipWidth = 0;
      std::memcpy(&tipWidth, &f.inner, sizeof tipWidth);
      uint64_t v = fw::Key::Mix(reinterpret_cast<uintptr_t>(&s), reinterpret_cast<uintptr_t>(&f.t));
      v = fw::Key::Mix(v, std::hash<std::string>{}(s.query()));
      v = fw::Key::Mix(v, uint64_t(s.Tab) | uint64_t(focus) << 8 | uint64_t(e.open) << 9 |
                              uint64_t(e.enter) << 10 | uint64_t(e.end) << 11 |
                              uint64_t(bool(f.actions->OnSearch)) << 12 | uint64_t(tipWidth) << 32);
      fw::Style ks;
      ks.grow = 1;
      ks.shrink = 1;
      ks.min_width = 0;
      State* st = &s;
      auto actions = f.actions;
      f.ui.Kept("sidebar-filter", v, ks, [&] {
        theme::Filter flt;
        if (st->Tab == kScreens) {
          flt.Key = "screen-filter";
          flt.Label = "Filter screens";
        } else if (st->Tab == kBoards) {
          flt.Key = "board-filter";
          flt.Label = "Filter boards";
        } else {
          flt.Key = "journey-filter";
          flt.Label = "Filter journeys";
          flt.Tip =
              "Filter by name, route, or code (use ran:file to find screens that executed a file)";
          flt.Token = [](std::string_view q) { return ranToken(q); };
          flt.Edit = &st->filterEdit;
        }
        flt.Focus = focus;
        if (flt.Focus) st->FocusSearch = st->FocusFilter = false;
        flt.TipWidth = f.inner;
        if (theme::FilterCapsule(f.ui, &st->query(), flt) && st->Tab == kJourneys && actions->OnSearch)
          actions->OnSearch(trimmed(st->Query));
      });
    });
  });
}

void tabs(Frame& f) {
  static const char* const kLabels[] = {"Journeys", "Screens", "Boards"};
  fw::Style bar;
  bar.axis = fw::Axis::Row;
  bar.height = 28;
  bar.padding = fw::Edges(2);
  bar.Gap(2);
  bar.border_width = 0.5f;
  bar.border_color = f.t.Hairline;
  bar.radius = 8;
  bar.align_items = fw::Align::Stretch;
  bar.shrink = 0;
  fw::Node& row = f.ui.Row("sidebar-tabs", bar, [&] {
    for (int i = 0; i < 3; ++i) {
      fw::Style seg;
      seg.grow = 1;
      seg.basis = 0;
      seg.min_width = 0;
      seg.padding = {0, 4, 0, 4};
      seg.radius = 5;
      seg.align_items = fw::Align::Center;
      seg.justify = fw::Justify::Center;
      fw::ButtonOptions o;
      o.label = kLabels[i];
      const bool on = f.s.Tab == i;
      fw::ButtonState b = fw::BareButton(f.ui, "sidebar-tabs-" + std::to_string(i), seg, o, [&] {
        fw::TextStyle ts;
        ts.size = 12;
        ts.weight = 500;
        ts.wrap = false;
        ts.max_lines = 1;
        ts.color = f.t.TextMuted;
        fw::Node& self = f.ui.Parent();
        if (on)
          ts.color = f.t.Text;
        else if (f.ui.Events(self).hovered)
          ts.color = f.t.TextBody;
        f.ui.Text("label", kLabels[i], ts).a11y_hidden = true;
      });
      b.node.selected = on;
      // A click on the tab on show changes nothing.
      if (b.clicked) f.s.Tab = i;
      if (on) {
        theme::ChosenFill(f.ui, b.node);
        b.node.style.radius = 5;
      } else if (b.hovered) {
        b.node.style.background = f.t.Hover;
      }
    }
  });
  row.role = fw::Role::Group;
  row.label = "Sidebar";
  // Left and Right move among the tabs as on the framework's segmented control.
  if (const int picked = fw::SegmentKeys(f.ui, row, f.s.Tab, {true, true, true}); picked >= 0) f.s.Tab = picked;
}

uint64_t rowsVersionOf(const Frame& f) {
  const Actions& a = *f.actions;
  const bool offered[] = {bool(a.OnJourney),  bool(a.OnSearch),     bool(a.OnScreen),     bool(a.OnCoreMap),
                          bool(a.OnLeaveCore), bool(a.OnDeleteJourneys), bool(a.OnNewPane), bool(a.OnBoard),
                          bool(a.OnRenameBoard), bool(a.OnDeleteBoard), bool(a.OnNewBoard), bool(a.OnMarked)};
  uint64_t bits = 0;
  for (bool o : offered) bits = bits << 1 | (o ? 1 : 0);
  using std::chrono::duration_cast;
  using std::chrono::minutes;
  const auto minute = duration_cast<minutes>(f.now.time_since_epoch()).count();
  const auto newest = f.newest.time_since_epoch().count();
  uint32_t inner = 0, width = 0;
  const float w = f.s.width.Width();
  std::memcpy(&inner, &f.inner, sizeof inner);
  std::memcpy(&width, &w, sizeof width);
  uint64_t v = fw::Key::Mix(reinterpret_cast<uintptr_t>(&f.s), f.s.rowsMade);
  v = fw::Key::Mix(v, reinterpret_cast<uintptr_t>(&f.t));  // the theme's inks
  v = fw::Key::Mix(v, bits);
  v = fw::Key::Mix(v, uint64_t(minute));
  v = fw::Key::Mix(v, uint64_t(newest));
  v = fw::Key::Mix(v, uint64_t(inner) << 32 | width);
  v = fw::Key::Mix(v, f.s.selection.drawn.empty() ? 1 : 2);
  return fw::Key::Mix(v, std::hash<std::string>{}(f.s.lone));
}

}  // namespace

void rowView(Frame& f, const row& r) {
  switch (r.kind) {
    case kStatus:
      statusRow(f, r);
      return;
    case kAreaHead:
    case kAreaSection:
    case kSectionHead:
      headRowView(f, r);
      return;
    case kJourney:
    case kTest:
      journeyRowView(f, r);
      return;
    case kTests:
      testsRowView(f, r);
      return;
    case kGap: {
      fw::Style g;
      g.height = 4;
      g.shrink = 0;
      f.ui.Box(r.key, g);
      return;
    }
    case kCoreLine:
    case kCoreJourney:
    case kCoreCard:
      coreRowView(f, r);
      return;
    case kNear:
      nearRow(f, r);
      return;
    case kBoardsHead:
    case kBoard:
    case kNewBoard:
    case kNoBoards:
      boardRowView(f, r);
      return;
    default:
      screenRowView(f, r);
      return;
  }
}

const std::vector<row>& State::rowsOf(const Data& data) {
  std::vector<row> out;
  Emit emit = [&out](row r) { out.push_back(std::move(r)); };
  if (Tab == kScreens)
    screenRows(*this, emit, data);
  else if (Tab == kBoards)
    boardRows(*this, emit, data);
  else
    journeyRows(*this, emit, data);
  for (row& r : out)
    if (r.kind != kStatus && r.kind != kNear) {
      r.first = true;
      break;
    }
  for (size_t i = 1; i < out.size(); ++i) {
    const row& up = out[i - 1];
    out[i].stacked =
        isHead(out[i].kind) && (isHead(up.kind) || (up.kind == kScreen && up.level == 0));
  }
  rows = std::move(out);
  ++rowsMade;
  cuts.clear();  // cut from the data these rows were built from
  return rows;
}

void View(fw::Ui& ui, State& state, const Data& d, const Actions& actions_in) {
  const theme::Tokens& t = theme::For(ui);
  auto lite = std::make_shared<Data>();
  lite->Journey = d.Journey;
  lite->Query = d.Query;
  auto actions = std::make_shared<const Actions>(actions_in);
  fw::Style col;
  col.grow = 1;
  col.min_height = 0;
  ui.Column("sidebar", col, [&] {
    fw::Node& self = ui.Parent();
    state.width.Follow(ui, self);
    if (state.FocusSearch) state.Tab = kJourneys;
    fw::Style tr;
    tr.padding = {8, 12, 8, 12};
    tr.shrink = 0;
    Frame f{ui, t, state, &d, lite, actions};
    f.inner = tipRoom(state.width.Width());
    // The tab bar is built again only for another tab, theme or State; its
    // handlers hold only the State.
    const uint64_t tabsVersion = fw::Key::Mix(
        fw::Key::Mix(reinterpret_cast<uintptr_t>(&state), reinterpret_cast<uintptr_t>(&t)),
        uint64_t(state.Tab));
    ui.Kept("sidebar-tabs-row", tabsVersion, tr, [&] { tabs(f); });
    if (state.Tab == kJourneys) {
      keepJourneys(state, d);
      f.newest = d.newestCapture();
    }
    // The frame's time: the host's clock counts from its start, so the
    // present is read from the system clock whenever a frame is built.
    f.now = std::chrono::system_clock::now();

    rowsMemo& memo = ui.Value<rowsMemo>(self, "sidebar-rows");
    // One comparison on an unchanged frame: the rows kept in State stand.
    const bool same = memo.ok && memo.state == &state && sameKey(memo.key, state, d);
    if (!same || d.Version == 0) {
      state.marks = marksOf(d.Comments);
      state.rowsOf(d);
    }
    const std::string listed = std::to_string(state.Tab) + '\0' + d.Query + '\0' + state.query();
    if (state.started && listed != state.listed) state.list.ScrollToTop();
    state.started = true;
    state.listed = listed;
    revealChosen(
        state, [&] { state.rowsOf(d); }, d);
    // The reveal may have unfolded: the key is taken after it.
    if (!same || !sameKey(memo.key, state, d)) memo.key = keyOf(state, d);
    memo.ok = true;
    memo.state = &state;

    state.selection = chosenJourneys(state, state.rows, d);
    if (!state.selection.drawn.empty() || memo.marked) {
      auto& rs = state.rows;
      const auto& drawn = state.selection.drawn;
      for (size_t i = 0; i < rs.size(); ++i) {
        rs[i].chosen = drawn.count(rs[i].key) > 0;
        rs[i].above = i > 0 && drawn.count(rs[i - 1].key) > 0;
        rs[i].below = i + 1 < rs.size() && drawn.count(rs[i + 1].key) > 0;
      }
      memo.marked = !drawn.empty();
    }

    const std::vector<row>& shown = state.rows;
    fw::ListSpec spec;
    spec.count = static_cast<int>(shown.size());
    spec.key = [&shown](int i) { return fw::Key(shown[i].key); };
    spec.estimated_row_height = 30;
    spec.row = [&f, &shown](fw::Ui&, int i) { rowView(f, shown[i]); };
    // A visible row is built again only when what it is drawn from changed:
    // the rows (any new data, filter or fold makes them anew), its marks of
    // the selection, the width its texts were cut to, the minute its ages
    // are told in, and which actions its menus offer. Its handlers hold the
    // State, the shared actions and the frame's small data, which outlive it.
    // A journey row kept past data the shell changed without a new version
    // goes once it no longer finds its journey, as a row built afresh does.
    const uint64_t rowsVersion = rowsVersionOf(f);
    const bool journeys = state.Tab == kJourneys;
    spec.version = [rowsVersion, journeys, &shown, &d](int i) {
      const row& r = shown[size_t(i)];
      const bool found = journeys && inData(d, r);
      return fw::Key::Mix(rowsVersion, (r.chosen ? 1 : 0) | (r.above ? 2 : 0) | (r.below ? 4 : 0) | (found ? 8 : 0));
    };
    fw::Style ls;
    ls.grow = 1;
    ls.basis = 0;
    ls.min_height = 0;
    ls.padding = {0, 12, 12, 12};
    fw::Node& list = fw::VirtualList(ui, "sidebar-list", state.list, spec, ls);
    // A click on a row focuses the list, so its keys reach it.
    list.focusable = true;
    if (state.Tab == kJourneys && !(d.Core && d.Core->On)) journeyKeys(f, list);
    if (state.Tab == kJourneys && !d.Sections.empty()) ui.RebuildAfter(60000);
    foot(f);
  });
}

}  // namespace tandrel::ui::sidebar
