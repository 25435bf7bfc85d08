// Picking several journeys, flow tests and heads with Shift and Ctrl, the
// selection as drawn each frame, and the deletion it asks for: the bar, the
// keys and the menus all send one JourneyPick.
#include <algorithm>
#include <set>

#include "app/map/journey_index.h"
#include "ui/sidebar/rows.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "wording/wording.h"

namespace tandrel::ui::sidebar {

// Keeps a set of picked row keys and works out from it which rows are drawn as selected and what a
// deletion would send. Clicks and keys change journeyPicks, and chosenJourneys turns that set into
// a journeysChosen by walking the rows in order. The bar, pickJourney and Ctrl+Backspace read such
// a result from s.selection instead of walking again, so it has to match the current rows and
// picks. Area and section heads can be picked only while no search is on, because a search may
// list just part of what they hold.
bool picksJourney(const row& r, const Data& d) {
  if (r.kind == kJourney || r.kind == kTest) return true;
  return (r.kind == kAreaHead || r.kind == kAreaSection || r.kind == kSectionHead) &&
         d.Query.empty();
}

std::string deleteJourneysWords(int count) {
  if (count == 1) return "Delete Journey…";
  return "Delete " + wording::Number(count) + " Journeys…";
}

void keepJourneys(State& s, const Data& d) {
  // With no sections there would be no valid keys and every pick would be erased, so the picks are
  // left alone until there is data to compare with.
  if (s.journeyPicks.none() || d.Sections.empty()) return;
  std::set<std::string> keys;
  for (const Section& sec : d.Sections) {
    keys.insert("s:" + sec.Title);
    std::string a = app::SectionArea(sec.Title).second;
    if (!a.empty()) keys.insert("a:" + a);
    for (const Journey& j : sec.Journeys) keys.insert("j:" + j.ID);
    for (const Journey& j : sec.TestRows) keys.insert("t:" + j.ID);
  }
  std::erase_if(s.journeyPicks.on, [&](const auto& kv) { return !keys.count(kv.first); });
}

// One pass over the rows carries three facts forward: whether the area or the section is picked,
// and the depth of a picked journey that covers those below it. This relies on heads coming before
// their rows and sub-journeys directly after their parent.
journeysChosen chosenJourneys(State& s, const std::vector<row>& rows, const Data& d) {
  journeysChosen out;
  if (s.journeyPicks.none() || s.Tab != kJourneys) return out;
  const bool search = !d.Query.empty();
  bool in_area = false, in_section = false;
  int cover = -1, met = 0;
  for (const row& r : rows) {
    if (r.kind == kTests) {
      if (in_section) out.drawn.insert(r.key);
      continue;
    }
    const bool head = r.kind == kAreaHead || r.kind == kAreaSection || r.kind == kSectionHead;
    // Skipping heads in a search keeps the area and section flags false, so each journey then
    // counts only by its own pick.
    if (head && search) continue;
    if (!head && r.kind != kJourney && r.kind != kTest) continue;
    const bool picked = s.journeyPicks.has(r.key);
    if (picked) ++met;
    if (r.kind == kAreaHead) {
      in_area = picked;
      in_section = false;
      cover = -1;
      if (picked) {
        out.drawn.insert(r.key);
        // The sections come from the area itself and not from the rows, so those folded out of
        // sight are included in the pick and the count.
        if (r.i >= 0 && r.i < static_cast<int>(s.areas.size()))
          for (int si : s.areas[r.i].sections) {
            if (si >= static_cast<int>(d.Sections.size())) continue;
            out.pick.Sections.push_back(d.Sections[si].Title);
            out.n += d.Sections[si].Count;
          }
      }
    } else if (head) {
      if (!inData(d, r)) continue;
      // A plain section head ends the area before it; a kAreaSection row stays inside and inherits
      // its pick.
      if (r.kind == kSectionHead) in_area = false;
      in_section = picked || in_area;
      cover = -1;
      if (in_section) out.drawn.insert(r.key);
      // Under a picked area this section was already added, so adding it here would count it
      // twice.
      if (picked && !in_area) {
        out.pick.Sections.push_back(d.Sections[r.i].Title);
        out.n += d.Sections[r.i].Count;
      }
    } else {
      if (!inData(d, r)) continue;
      const Section& sec = d.Sections[r.i];
      const Journey& j = r.kind == kTest ? sec.TestRows[r.j] : sec.Journeys[r.j];
      // A row as shallow as the covering journey is no longer below it. After a pick at depth 1,
      // rows at depths 2 and 3 are drawn and counted, and the next row at depth 1 ends the cover.
      // This must run before the branches below read it.
      if (cover >= j.Depth) cover = -1;
      if (in_section) {
        out.drawn.insert(r.key);
      } else if (cover >= 0) {
        out.drawn.insert(r.key);
        ++out.n;
      } else if (picked) {
        out.drawn.insert(r.key);
        out.pick.Journeys.push_back(j.ID);
        ++out.n;
        if (!search && r.kind == kJourney) cover = j.Depth;
      }
    }
  }
  int total = 0;
  for (const auto& kv : s.journeyPicks.on) total += kv.second ? 1 : 0;
  // Picks that met no row in the walk count as folded: 5 picks with 3 met leave 2.
  out.folded = total - met;
  return out;
}

// A plain click clears the picks, remembers the row as the start of a later range and returns
// false. With Ctrl or Shift it returns true, even if nothing was picked.
bool pickJourney(State& s, const std::string& key, int mods, const Data& d) {
  picks& p = s.journeyPicks;
  const bool primary = mods & fw::kCtrl, shift = mods & fw::kShift;
  if (!primary && !shift) {
    p.clear();
    p.from = key;
    return false;
  }
  std::vector<std::string> keys;
  for (const row& r : s.rows)
    if (picksJourney(r, d)) keys.push_back(r.key);
  auto place = [&](const std::string& k) {
    auto it = std::find(keys.begin(), keys.end(), k);
    return it == keys.end() ? -1 : static_cast<int>(it - keys.begin());
  };
  const std::string shown = "j:" + d.Journey;
  // The first Ctrl or Shift click also takes in the journey on show, if it is listed, so
  // Ctrl-clicking another row selects two and Shift reaches from the one on show.
  if (s.selection.drawn.empty() && key != shown && !d.Journey.empty() && place(shown) >= 0) {
    p.set(shown, true);
    p.from = shown;
  }
  if (primary) {
    p.set(key, !p.has(key));
    p.from = key;
    return true;
  }
  const int at = place(key);
  if (at < 0) return true;
  int from = place(p.from);
  // The start of the range may have been folded or filtered away; the range then shrinks to the
  // clicked row.
  if (from < 0) {
    p.from = key;
    from = at;
  }
  // The range is added to earlier picks and its start stays put, so a second Shift click measures
  // from the same row.
  for (int i = std::min(at, from); i <= std::max(at, from); ++i) p.set(keys[i], true);
  return true;
}

void journeysBar(Frame& f) {
  const journeysChosen& sel = f.s.selection;
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.height = 28;
  s.shrink = 0;
  s.padding.left = 10;
  s.Gap(6);
  s.align_items = fw::Align::Center;
  f.ui.Row("journey-picks", s, [&] {
    std::string words = wording::Number(sel.n) + " selected";
    if (sel.folded > 0) words += ", " + wording::Number(sel.folded) + " folded";
    fw::TextStyle ts;
    ts.size = 12;
    ts.weight = 500;
    ts.color = f.t.Text;
    ts.wrap = false;
    fw::Style cs;
    cs.grow = 1;
    cs.shrink = 1;
    fw::Node& count = f.ui.Text("journey-picks-count", words, ts, cs);
    if (sel.folded > 0) count.tooltip = "Selected rows inside collapsed groups won't be deleted.";
    auto actions = f.actions;
    State* st = &f.s;
    if (actions->OnDeleteJourneys) {
      const std::string label = "Delete " + wording::Number(sel.n) + " journeys…";
      f.ui.Box("journey-picks-delete", {}, [&] {
        fw::Node& b = theme::IconButton(f.ui, "trash", label, false);
        b.tooltip = label + " (Ctrl+Backspace)";
        // The handler holds its own copy, so it deletes what the label counted even if the
        // selection changes before the click.
        JourneyPick pick = sel.pick;
        b.on_click = [actions, pick] { actions->OnDeleteJourneys(pick); };
      });
    }
    f.ui.Box("journey-picks-clear", {}, [&] {
      fw::Node& b = theme::IconButton(f.ui, "xmark", "Clear selection", false);
      b.tooltip = "Clear selection (Esc)";
      b.on_click = [st] { st->journeyPicks.clear(); };
    });
  });
}

void journeyKeys(Frame& f, fw::Node& list) {
  State* s = &f.s;
  auto data = f.lite;
  auto actions = f.actions;
  list.on_key = [s, data, actions](const fw::KeyEvent& e) {
    if (!e.down || s->Tab != kJourneys) return false;
    // Other modifier bits are masked off and the rest compared exactly, so Ctrl+Shift+A does not
    // select all.
    const int m = e.mods & (fw::kCtrl | fw::kAlt | fw::kShift | fw::kSuper);
    if (m == fw::kCtrl && (e.key == "a" || e.key == "A")) {
      for (const row& r : s->rows)
        if (picksJourney(r, *data)) s->journeyPicks.set(r.key, true);
      return true;
    }
    if (m == 0 && e.key == "Escape" && !s->journeyPicks.none()) {
      s->journeyPicks.clear();
      return true;
    }
    if (m == fw::kCtrl && e.key == "Backspace" && actions->OnDeleteJourneys) {
      JourneyPick pick = s->selection.pick;
      if (pick.none()) {
        // With nothing selected, the journey on show is deleted instead, but only while its row is
        // in the list.
        const std::string shown = "j:" + data->Journey;
        if (!data->Journey.empty() && std::any_of(s->rows.begin(), s->rows.end(),
                                                  [&](const row& r) { return r.key == shown; }))
          pick.Journeys.push_back(data->Journey);
      }
      if (pick.none()) return false;
      actions->OnDeleteJourneys(pick);
      return true;
    }
    return false;
  };
}

}  // namespace tandrel::ui::sidebar
