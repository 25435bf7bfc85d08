/*
 * Draws the plan pane anew each frame from the caller's Data and the State kept between frames,
 * and fills its menus. View first drops a text entry whose area or band is gone, then places
 * queued drops, then picks the inbox, an epic's page or the table. Menu choices and keys change
 * State or call a callback in Actions, and none of them edits the table here. The helpers before
 * View answer questions about the table and work out the words shown.
 */
#include "ui/planpane/pane.h"

#include <algorithm>
#include <any>
#include <memory>
#include <unordered_map>
#include <cmath>
#include <utility>

#include "plan/areas.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/planpane/frame.h"
#include "ui/fw/controls/dnd.h"
#include "ui/fw/controls/list.h"
#include "ui/fw/controls/scroll.h"
#include "ui/fw/controls/text_input.h"
#include "ui/theme/grips.h"
#include "ui/theme/kit.h"
#include "ui/theme/menus.h"
#include "ui/theme/painted.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::planpane {

namespace {

// The order must match the index into Row::Cells, since epicAt turns a cell index into a column
// through this array. Launched stays last so that the move menu can stop after the first three.
constexpr plan::Column kCols[] = {plan::Column::Now, plan::Column::Next, plan::Column::Later,
                                  plan::Column::Launched};

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

std::vector<std::string> areasOf(const plan::Table& t) {
  std::vector<std::string> out;
  // A row with an empty Area is left out, so it is never offered as a place to move to.
  for (const plan::Row& r : t.Rows)
    if (!r.Area.empty()) out.push_back(r.Area);
  return out;
}

bool has(const std::vector<std::string>& list, std::string_view x) {
  return std::find(list.begin(), list.end(), x) != list.end();
}

}  // namespace

// Returns the first match in row order, or nullopt for an unknown id. An epic found in Cells[1] is
// reported in Next.
std::optional<cell> epicAt(const plan::Table& t, std::string_view id) {
  for (const plan::Row& r : t.Rows)
    for (int c = 0; c < 4; ++c)
      for (const plan::Epic& e : r.Cells[static_cast<size_t>(c)])
        if (e.ID == id) return cell{r.Area, kCols[c]};
  return std::nullopt;
}

// False for an unknown id, for a drop into Launched, and for a drop on the cell the epic is
// already in.
bool landsIn(const plan::Table& t, std::string_view id, const cell& to) {
  const std::optional<cell> from = epicAt(t, id);
  return from && to.col != plan::Column::Launched && *from != to;
}

// Planned work wins over cards whenever there is any: 0 of 5 captured gives 0 even if 3 of 4 cards
// are resolved. With nothing planned, those cards give 0.75. The checks on All also keep the
// division from zero.
double pieShare(const plan::Epic& e) {
  if (e.Planned.All > 0) return static_cast<double>(e.Planned.Captured) / static_cast<double>(e.Planned.All);
  if (e.Cards.All > 0) return static_cast<double>(e.Cards.Resolved) / static_cast<double>(e.Cards.All);
  return 0;
}

// The callbacks copy the names and ids they need but hold s and act by reference, so both must
// outlive the menu.
void epicItems(fw::Menu& m, State& s, const plan::Table& t, const Actions& act, const std::string& area,
               plan::Column col, const std::string& id) {
  m.Item("Open").OnChoose([&s, id] { s.Show(id); });
  m.Separator();
  // An epic in Launched gets no move items at all.
  if (col != plan::Column::Launched) {
    for (int c = 0; c < 3; ++c) {
      const plan::Column to = kCols[c];
      fw::MenuItem& item = m.Item("Move to " + std::string(plan::Title(to)));
      if (to == col) item.Disable();
      item.OnChoose([&s, &act, area, to, id] {
        // Remembers the target cell as the place for the next new epic. An empty area is skipped,
        // as newEpicIn needs a named one.
        if (!area.empty()) s.at = cell{area, to};
        if (act.OnPlaceEpic) act.OnPlaceEpic(id, area, to);
      });
    }
    std::vector<std::string> areas = areasOf(t);
    // The names are moved into the callback, so the submenu does not read the table when it is
    // filled later.
    m.Submenu("Move to Area", [&s, &act, areas = std::move(areas), area, col, id](fw::Menu& sub) {
      for (const std::string& a : areas) {
        fw::MenuItem& item = sub.Item(a);
        if (a == area) item.Disable();
        item.OnChoose([&s, &act, a, col, id] {
          s.at = cell{a, col};
          if (act.OnPlaceEpic) act.OnPlaceEpic(id, a, col);
        });
      }
    });
    m.Separator();
  }
  m.Item("Rename Epic…").OnChoose([&act, id] {
    if (act.OnRenameEpic) act.OnRenameEpic(id);
  });
  m.Separator();
  m.Item("Delete Epic…").Danger().OnChoose([&act, id] {
    if (act.OnDeleteEpic) act.OnDeleteEpic(id);
  });
}

// Offers the bands other than the row's own. "No Band" is added just for a row that has one, and
// sends an empty band name.
void bandItems(fw::Menu& m, State& s, const plan::Table& t, const Actions& act, const plan::Row& row) {
  const std::string area = row.Area;
  for (const std::string& band : t.Bands()) {
    if (band == row.Band) continue;
    m.Item(band).OnChoose([&act, area, band] {
      if (act.OnSetBand) act.OnSetBand(area, band);
    });
  }
  m.Item("New Band…").OnChoose([&s, area] { s.open(whatAreaBand, cell{area, plan::Column::Now}, ""); });
  if (row.Band.empty()) return;
  m.Separator();
  m.Item("No Band").OnChoose([&act, area] {
    if (act.OnSetBand) act.OnSetBand(area, "");
  });
}

// The text entries opened here carry the area in their cell, which is how State::keep later finds
// out whether the area still exists.
void areaItems(fw::Menu& m, State& s, const plan::Table& t, const Actions& act, const plan::Row& row) {
  const std::string area = row.Area, objective = row.Objective;
  const std::vector<std::string> areas = areasOf(t);
  m.Item("New Epic").OnChoose([&s, area] {
    s.at = cell{area, plan::Column::Now};
    s.open(whatNewEpic, s.at, "");
  });
  m.Item(objective.empty() ? "Add Objective…" : "Change Objective…").OnChoose([&s, area, objective] {
    s.open(whatObjective, cell{area, plan::Column::Now}, objective);
  });
  m.Separator();
  fw::MenuItem& up = m.Item("Move Up");
  // The order is that of areasOf, so the first named area cannot move up and the last cannot move
  // down.
  if (areas.empty() || areas.front() == area) up.Disable();
  up.OnChoose([&act, area] {
    if (act.OnMoveArea) act.OnMoveArea(area, -1);
  });
  fw::MenuItem& down = m.Item("Move Down");
  if (areas.empty() || areas.back() == area) down.Disable();
  down.OnChoose([&act, area] {
    if (act.OnMoveArea) act.OnMoveArea(area, 1);
  });
  m.Submenu("Move to Band", [&s, &t, &act, row](fw::Menu& sub) { bandItems(sub, s, t, act, row); });
  // A mapped row ends its menu here, without rename or delete.
  if (row.Mapped) return;
  m.Separator();
  m.Item("Rename Area…").OnChoose([&s, area] { s.open(whatAreaName, cell{area, plan::Column::Now}, area); });
  m.Separator();
  m.Item("Delete Area").Danger().OnChoose([&act, area] {
    if (act.OnDeleteArea) act.OnDeleteArea(area);
  });
}

void bandMenuItems(fw::Menu& m, State& s, const Actions& act, const std::string& band) {
  // For whatBandName the cell's area field holds the band's name, and State::keep looks it up
  // among bands instead of areas.
  m.Item("Rename Band…").OnChoose([&s, band] { s.open(whatBandName, cell{band, plan::Column::Now}, band); });
  m.Separator();
  m.Item("Ungroup Band").Tooltip("Remove this band; its areas stay in place").OnChoose([&act, band] {
    if (act.OnRenameBand) act.OnRenameBand(band, "");
  });
}

// A stored time that cannot be parsed gives an empty string.
std::string ago(std::chrono::system_clock::time_point now, std::string_view stored) {
  const std::optional<theme::Time> t = theme::ParseTime(stored);
  return t ? theme::ShortAgo(now, *t) : std::string();
}

// Trimming comes first so that leading blank lines don't yield an empty result: "\n\nFix\nmore"
// gives "Fix". Without a line break, find returns npos and the whole text is kept.
std::string firstLine(std::string_view text) {
  const std::string t = trimmed(text);
  return t.substr(0, t.find('\n'));
}

namespace {

// Lowers rune by rune rather than byte by byte, so letters outside ASCII are folded too.
std::string folded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const text::Decoded d = text::DecodeRune(s);
    text::AppendRune(out, text::ToLower(d.rune));
    s.remove_prefix(d.size);
  }
  return out;
}

}  // namespace

// Each word of the filter must occur somewhere in the text, in any order and also inside a word:
// "pla ro" matches "Road Plan". An empty or blank filter matches everything.
bool matchesWords(std::string_view text, std::string_view filter) {
  const std::string f = folded(filter), t = folded(text);
  std::string_view rest = f;
  while (!rest.empty()) {
    // Split at runs of white space.
    size_t at = 0;
    while (at < rest.size()) {
      const text::Decoded d = text::DecodeRune(rest.substr(at));
      if (!text::IsSpace(d.rune)) break;
      at += d.size;
    }
    rest.remove_prefix(at);
    size_t end = 0;
    while (end < rest.size()) {
      const text::Decoded d = text::DecodeRune(rest.substr(end));
      if (text::IsSpace(d.rune)) break;
      end += d.size;
    }
    // end is 0 only when trailing space used up the filter, and then there is no word left to
    // test.
    if (end > 0 && t.find(rest.substr(0, end)) == std::string::npos) return false;
    rest.remove_prefix(end);
  }
  return true;
}

// Showing the epic already open returns early and keeps a half-written reply. A change drops the
// entries that belonged to the previous page. An empty id leads back to the table.
void State::Show(std::string_view id) {
  if (id == epic) return;
  epic = std::string(id);
  screen.clear();
  typing.reset();
  note.reset();
  reply.clear();
  closePicker();
}

// The open epic and its reply are kept, so closing the inbox returns to that page.
void State::ShowInbox(bool shown) {
  if (shown == inbox) return;
  inbox = shown;
  typing.reset();
  note.reset();
  closePicker();
}

void State::NoteAbout(std::string_view key, std::string_view words) {
  note = planpane::note{};
  note->screen = std::string(key);
  note->about = std::string(words);
  typing.reset();
}

// root is the handle View stored on its last run.
void State::Focus(fw::Ui& ui) {
  if (root) ui.Focus(root);
}

void State::NewEpic(const plan::Table& t) { newEpicIn(areasOf(t)); }

// Without areas it asks for a new area first. Otherwise the remembered cell is used if its area
// still exists and its column isn't Launched. With areas A and B, a remembered cell in a deleted
// area becomes A, Now.
void State::newEpicIn(const std::vector<std::string>& areas) {
  if (areas.empty()) {
    open(whatNewArea, {}, "");
    return;
  }
  if (!has(areas, at.area) || at.col == plan::Column::Launched) at = cell{areas.front(), plan::Column::Now};
  open(whatNewEpic, at, "");
}

void State::open(planpane::what kind, cell c, std::string text) {
  // A fresh value clears the focused, left, submitted and escaped marks of an earlier entry, which
  // settle would otherwise act on.
  typing = planpane::typing{};
  typing->what = kind;
  typing->at = std::move(c);
  typing->text = std::move(text);
}

// An entry with an empty area, such as the one for a new area, depends on no row and is kept.
void State::keep(const plan::Table& t) {
  if (!typing || typing->at.area.empty()) return;
  if (typing->what == whatBandName) {
    for (const plan::Row& r : t.Rows)
      if (!r.Band.empty() && r.Band == typing->at.area) return;
  } else {
    for (const plan::Row& r : t.Rows)
      if (!r.Area.empty() && r.Area == typing->at.area) return;
  }
  typing.reset();
}

// Called while an entry is open, it returns the trimmed text once, when the entry is finished, and
// closes it. That text may be empty, which differs from nullopt for still open or cancelled.
// Escape is tested first, so it wins over a submit.
std::optional<std::string> State::settle(bool hasFocus) {
  if (!typing) return std::nullopt;
  if (typing->escaped) {
    typing.reset();
    return std::nullopt;
  }
  // Losing focus counts only after focus was once seen. A new field that has not yet received it
  // therefore stays open instead of finishing at once.
  if (typing->submitted || (typing->left && typing->focused) || (typing->focused && !hasFocus)) {
    std::string text = trimmed(typing->text);
    typing.reset();
    return text;
  }
  typing->left = false;
  if (hasFocus) typing->focused = true;
  return std::nullopt;
}

void State::closePicker() {
  picker = noPicker;
  filter.clear();
  focusFilter = false;
}

// Indexes outside 0 to 5 take the nearest end, so -1 reads entry 0 and 9 reads entry 5.
columnSize columnOf(int index) {
  return kColumnSizes[std::clamp(index, 0, 5)];
}

// A heading goes where the band differs from the row before, so rows of a band must be adjacent to
// share one. Bands "", A, A, "" give false, true, false, true: bandless rows get a heading only
// when they follow a band.
bool headsBand(const plan::Table& t, std::size_t i) {
  if (i >= t.Rows.size() || t.Rows[i].Area.empty()) return false;
  if (i == 0) return !t.Rows[0].Band.empty();
  return t.Rows[i].Band != t.Rows[i - 1].Band;
}

std::string bandShown(std::string_view band) { return band.empty() ? "Other areas" : std::string(band); }

std::string bandLabel(const plan::Table& t, std::string_view band) {
  int64_t n = 0;
  for (const plan::Row& r : t.Rows) n += (r.Band == band && !r.Area.empty()) ? 1 : 0;
  return bandShown(band) + ", " + (n == 1 ? std::string("1 area") : wording::Number(n) + " areas");
}

objectiveWords objectiveOf(const plan::Row& row) {
  objectiveWords w;
  const plan::Figured f = plan::Figure(row.Objective);
  w.figure = f.Figure;
  w.rest = f.Rest;
  w.label = "Objective of " + row.Area + ": " + row.Objective;
  // A measurement replaces the figure only if the objective's text contains one. The label keeps
  // the full written objective and adds the measurement after it.
  if (row.Measured && !f.Figure.empty()) {
    const int64_t steps = row.Measured->Steps;
    w.figure = wording::Number(steps);
    w.tip = "Measured on " + row.Measured->On.Label() + ": " +
            (steps == 1 ? std::string("1 step") : wording::Number(steps) + " steps");
    w.label += ". " + w.tip;
  }
  return w;
}


void View(fw::Ui& ui, State& s, const Data& d, const Actions& act) {
  frame f{ui, theme::For(ui), s, d.Table, d, act, nullptr};
  s.keep(d.Table);
  // Drops since the last frame, placed when the epic may still land there.
  for (auto& [id, to] : std::exchange(s.drops, {})) {
    if (!landsIn(d.Table, id, to)) continue;
    if (!to.area.empty()) s.at = to;
    if (act.OnPlaceEpic) act.OnPlaceEpic(id, to.area, to.col);
  }
  // An epic without page data falls back to the table, so the caller must supply Page in the same
  // frame in which epic is set.
  if (!d.Page && !s.epic.empty()) {
    s.epic.clear();
    s.screen.clear();
    s.typing.reset();
    s.note.reset();
    s.reply.clear();
    s.closePicker();
  }
  fw::Style rs;
  rs.grow = 1;
  rs.min_height = 0;
  rs.min_width = 0;
  const float width = s.width.Width();
  fw::Node& root = ui.Column("planpane", rs, [&] {
    // The inbox is tested first and so covers an open epic.
    if (s.inbox) return f.inbox();
    if (!s.epic.empty() && d.Page) return f.page(*d.Page);
    f.aspiration();
    // The width comes from an earlier measurement and is 0 until there is one; that case is drawn
    // as if wide enough. Below kAcrossBelow the table keeps that width and scrolls sideways.
    if (width == 0 || width >= kAcrossBelow) return f.table();
    fw::Style as;
    as.grow = 1;
    as.min_height = 0;
    as.align_items = fw::Align::Stretch;
    fw::ScrollView(ui, "plan-across", nullptr, as, [&] {
      fw::Style ts;
      ts.width = kAcrossBelow;
      ts.shrink = 0;
      // Sideways content takes its own size, so the table (whose rows are
      // a list that fills its height) is given the height the area had.
      const fw::Node* area = ui.Parent().parent;
      if (const std::optional<fw::Rect> b = area ? ui.Bounds(*area) : std::nullopt) {
        ts.height = b->h;
      } else {
        // No bounds are known yet, so another build is requested to set the height once they are.
        ui.RebuildAfter(0);
      }
      ui.Column("plan-across-table", ts, [&] { f.table(); });
    }, fw::ScrollAxes{false, true});
  });
  root.role = fw::Role::Group;
  root.label = "Plan";
  root.focusable = true;
  s.root = ui.Handle(root);
  s.width.Follow(ui, root);
  // During text entry no key handler is set here, so a typed "n" doesn't start a new epic.
  if (s.typing || s.note) return;
  State* st = &s;
  // Keys arrive between frames: they read copies, never the caller's Data.
  std::vector<std::string> areas;
  if (!s.inbox && s.epic.empty() && s.picker == noPicker) areas = areasOf(d.Table);
  const size_t signals = d.Inbox.size();
  std::vector<std::string> ids;
  if (s.inbox && s.picker == noPicker)
    for (const plan::Signal& g : d.Inbox) ids.push_back(g.ID);
  root.on_key = [st, areas = std::move(areas), signals, ids = std::move(ids)](const fw::KeyEvent& e) {
    if (!e.down || e.mods != 0) return false;
    if (st->picker != noPicker) {
      // Escape closes the picker only when its filter is empty; with text in the filter the key is
      // left unhandled.
      if (e.key != "Escape" || !st->filter.empty()) return false;
      st->closePicker();
      return true;
    }
    if (st->inbox) {
      if (e.key == "N" || e.key == "n") {
        st->note = planpane::note{};
        return true;
      }
      if (e.key != "Up" && e.key != "Down") return false;
      const int64_t to = st->signalAt + (e.key == "Down" ? 1 : -1);
      // At either end the key is still taken, but the selection stays: Up at 0 would give -1.
      if (to < 0 || to >= static_cast<int64_t>(signals)) return true;
      st->signalAt = to;
      st->signal = ids[static_cast<size_t>(to)];
      st->typing.reset();
      st->closePicker();
      return true;
    }
    if (!st->epic.empty()) {
      if (e.key != "Escape") return false;
      st->Show("");
      return true;
    }
    if (e.key != "N" && e.key != "n") return false;
    st->newEpicIn(areas);
    return true;
  };
}

}  // namespace tandrel::ui::planpane
