// The header of a map pane: its title with the status words ("1,204
// screens", "3 found") from a memo, or the filter's words with Clear Filter.
#include "ui/shell/map/map_header.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/map/pair.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/components_pane.h"
#include "ui/shell/map/devices.h"
#include "ui/shell/map/map_actions.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/map_side.h"
#include "ui/shell/map/merged.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/map_status.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/tile_layout.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/sidebar/data.h"
#include "ui/sidebar/state.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

// Joins the words of the walked entries, so "A" and "B" give "A · B", and entries not walked are
// passed over. Empty when none is left, which pairHeading takes as no note to draw; the pair pane
// uses the same text as its subtitle.
std::string pairUnreached(const app::ScreenPair& pair) {
  std::string out;
  for (const auto& l : pair.Lacks) {
    if (!l.Walked) continue;
    if (!out.empty()) out += " · ";
    out += l.Words;
  }
  return out;
}

// Draws nothing for fewer than two values, a track for two to four and a pop-up from five up. The
// terms are built in the order of the values, so one index serves both lists. A current value that
// is not in the list shows as the first.
void MapHeaders::pairFacetSwitch(fw::Ui& ui, const std::string& key, const std::string& label,
                                 const std::vector<std::string>& values,
                                 std::pair<std::string, std::string> (*words)(std::string_view),
                                 const std::string& current, const std::function<void(std::string)>& changed) {
  if (values.size() < 2) return;
  std::vector<theme::Term> terms;
  for (const auto& v : values) {
    auto [l, help] = words(v);
    terms.push_back({l, help});
  }
  int start = 0;
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] == current) {
      start = int(i);
      break;
    }
  int at = start;
  if (values.size() > 4) {
    fw::Node& face = ui.Box(key + "-name", {});
    face.Label(label);
    face.style.shrink = 0;
    theme::PopUpButton(ui, face, "", terms[size_t(at)].Label);
    // The menu's callback holds copies of the lists, since the locals end with this call. The open
    // flag is passed by address, which holds because std::map does not move its entries when other
    // keys are added.
    fw::MenuButton(ui, face, &facetOpen[key], [terms, values, changed, start](fw::Menu& m) {
      for (size_t i = 0; i < terms.size(); ++i) {
        auto& item = m.Item(terms[i].Label).Tooltip(terms[i].Help);
        // The value already shown gets no handler, so picking it again does not lay the map out
        // anew.
        if (int(i) != start) item.OnChoose([changed, v = values[i]] { changed(v); });
      }
    });
    return;
  }
  theme::ChoiceTrackOff(ui, key, label, terms, at, {});
  // The track reports a pick by changing at, so a difference from start is the click. The range is
  // checked before at indexes the values.
  if (at != start && at >= 0 && size_t(at) < values.size()) changed(values[size_t(at)]);
}

// Shared by pairHeading and the pair pane's header. The callbacks decide what a pick changes: the
// project's map view in the first, the pane's own canvas in the second.
void MapHeaders::pairSwitches(fw::Ui& ui, const app::ScreenPair& pair, const std::function<void(std::string)>& seed,
                              const std::function<void(std::string)>& role) {
  pairFacetSwitch(ui, "pair-seeds", "State", pair.Seeds, &app::SeedWords, pair.Seed, seed);
  pairFacetSwitch(ui, "pair-roles", "Role", pair.Roles, &app::RoleWords, pair.Role, role);
}

// Lays out, from the left, the way back, the name, the switches and the note on platforms not
// reached. The click handlers hold the project weakly, so a click that comes after it has gone
// does nothing and the header does not keep it alive.
void MapHeaders::pairHeading(fw::Ui& ui, app::Project& p, const app::ScreenPair& pair, const std::string& pane) {
  auto weak = p.weak_from_this();
  fw::Style backBox;
  backBox.margin.left = -6;
  backBox.shrink = 0;
  ui.Box("pair-to-map", backBox, [&] {
    theme::BackButton(ui, "Map", false).OnClick([weak] {
      if (auto pp = weak.lock()) pp->map().ShowScreen("");
    });
  });
  fw::Style titleBox;
  // The title may shrink to nothing while the back button keeps its width. The text node below
  // needs the same two settings, or its own width would hold the box open.
  titleBox.shrink = 1;
  titleBox.min_width = 0;
  fw::Node& titled = ui.Box("pair-title", titleBox, [&] {
    fw::Node& title = theme::Strong(ui, pair.Name.empty() ? pair.Route : pair.Name);
    title.style.shrink = 1;
    title.style.min_width = 0;
    title.text_style.wrap = false;
    title.text_style.max_lines = 1;
    ws.grip(ui, title, pane);
  });
  titled.Tooltip(pairHelp(pair));
  pairSwitches(
      ui, pair,
      [weak](std::string v) {
        if (auto pp = weak.lock()) pp->map().ShowSeed(v);
      },
      [weak](std::string v) {
        if (auto pp = weak.lock()) pp->map().ShowRole(v);
      });
  fw::Style spacer;
  spacer.grow = 1;
  ui.Box("pair-spacer", spacer);
  if (std::string note = pairUnreached(pair); !note.empty()) {
    fw::Style noteBox;
    // Shrinks at twice the title's weight, so the note gives up room faster than the name when the
    // pane is narrow.
    noteBox.shrink = 2;
    noteBox.min_width = 0;
    ui.Box("pair-note", noteBox, [&] {
      fw::Node& n = theme::ToneText(ui, 4, note);
      n.style.shrink = 2;
      n.style.min_width = 0;
      n.text_style.wrap = false;
      n.text_style.max_lines = 1;
    });
  }
}

// The words are worked out again when the project's version or the number of indexed journeys
// differs from the memo, and on first use, while status.ok is false. A project without a map is
// worded from an empty one.
std::pair<std::string, std::string> MapHeaders::mapStatusOf(app::Project& p) {
  const app::Snapshot& snap = ws.snapOf(p);
  size_t n = snap.Map && snap.Map->Index ? snap.Map->Index->Journeys.size() : 0;
  if (!status.ok || status.version != p.Version || status.journeys != n) {
    static const app::Map kNoMap;
    auto [words, help] = mapStatus(n, snap.Map ? *snap.Map : kNoMap);
    status = {p.Version, n, true, std::move(words), std::move(help)};
  }
  return {status.words, status.help};
}

bool MapHeaders::journeysLineShows() const {
  return !ws.a.sidebarHidden && !ws.a.panelsHidden && ws.mapPanes().side.state.Tab == sidebar::kJourneys;
}

bool MapHeaders::screensLineShows() const {
  return !ws.a.sidebarHidden && !ws.a.panelsHidden && ws.mapPanes().side.state.Tab == sidebar::kScreens;
}

// Leaves the status words out where the sidebar already shows them. With a query that is the
// Journeys line; otherwise the words must equal the screen count exactly, so with 1,204 frames
// that are not references, "1,204 screens" is dropped while the Screens line shows. Words that say
// something else stay. With no status words but journeys on the map, their count stands in.
MapHeaders::mapTitled MapHeaders::mapTitle(app::Project& p) {
  auto [words, help] = mapStatusOf(p);
  const app::Snapshot& snap = ws.snapOf(p);
  static const app::Map kNoMap;
  const app::Map& m = snap.Map ? *snap.Map : kNoMap;
  if (!words.empty() && !blank(m.View.Query) && journeysLineShows()) return {"Map", "", ""};
  if (!words.empty() || m.Journeys.empty()) {
    int64_t screens = 0;
    for (const auto& f : m.Frames)
      if (!f.Reference) ++screens;
    if (words == wording::Count(screens, "screen") && screensLineShows()) return {"Map", "", ""};
  }
  if (words.empty() && !m.Journeys.empty()) words = wording::Count(int64_t(m.Journeys.size()), "journey");
  return {"Map", words, help};
}

// Gathers what mapHeader draws, together with two versions: titleVersion for the title box and
// version for the whole header. An early return leaves f.whole unset, which means the header
// cannot be kept and is built again. A pair or a merged core also leaves f.titled unset, so
// mapHeader draws its other headings. The snapshot is held by pointer, so the facts are for use
// while it stands.
MapHeaders::mapFacts MapHeaders::mapHeaderOf(fw::Ui& ui, app::Project& p, const std::string& id) {
  mapFacts f;
  const theme::Tokens& tk = ws.frameTokens_ ? *ws.frameTokens_ : theme::For(ui);
  f.snap = &ws.snapOf(p);
  f.actions = id == (ws.frameCards_ ? ws.frameActions_ : ws.mapPanes().actions.actionsPane());
  const app::Snapshot& snap = *f.snap;
  if (snap.Map && snap.Map->Pair) return f;
  if (p.map().MapView().Core && snap.Map && snap.Map->Merged) return f;
  f.titled = true;
  f.t = mapTitle(p);
  // The first map pane is plain "Map"; the second reads "Map 2".
  if (int n = ws.mapPaneNumber(id); n > 1) f.t.title += " " + std::to_string(n);
  const std::string& l = ws.lead.empty() ? std::string("map") : ws.lead;
  f.line = id == l;
  const std::string& filterWords = ws.mapPanes().sidebar.filterWords;
  // The filter's words take the place of the status words in the lead pane alone, and there only
  // while the sidebar or the panels are hidden or the Components pane has something on the map.
  f.filtered =
      id == l && !filterWords.empty() && (ws.a.sidebarHidden || ws.a.panelsHidden || ws.mapPanes().comp.onMap > 0);
  f.words = f.filtered ? "" : f.t.words;
  f.help = f.filtered ? "" : f.t.help;
  f.least = theme::PaneTitleLeast(f.t.title, f.words, 120) + 21;
  // A name can be dragged only when no pane is zoomed and the layout holds more than a single
  // pane.
  f.gripOn = ws.tiles.Zoomed.empty() && ws.shownTiles && !ws.shownTiles->leaf();
  f.dragged = f.gripOn && ws.nameDragged(ui, id);
  f.rests = ws.resting(id);
  float width = 0;
  if (const paneRect* r = ws.placeOf(id)) width = r->W;
  // The seed spells "map" in ASCII: each kept part starts from its own name.
  uint64_t v = mixVersion(uint64_t(0x6d6170), &tk);
  for (std::string_view part : {std::string_view(f.t.title), std::string_view(f.words), std::string_view(f.help)})
    v = mixVersion(v, part);
  v = mixVersion(v, width);
  // Each flag has a bit of its own, so two states cannot mix to the same number: filtered with
  // gripOn gives 1 + 4 = 5.
  v = mixVersion(v, uint64_t(f.filtered) | uint64_t(f.rests) << 1 | uint64_t(f.gripOn) << 2 | uint64_t(f.dragged) << 3);
  // The title box is kept under this value, so whatever is drawn inside it must be mixed in above
  // this line. What follows belongs to the rest of the header.
  f.titleVersion = v;

  // The whole header: the window's buttons and the capture control at the
  // window's top left, the filter's words, the capture line, the actions and
  // the controls, each under what it shows. A device chip, a project being
  // opened (its spinner turns) and the demo's chips are built every frame.
  const bool start = ws.leftmost(id);
  v = mixVersion(v, uint64_t(start) | uint64_t(f.line) << 1 | uint64_t(f.actions) << 2);
  if (start) {
    uint64_t part = 0;
    // A part that returns false has no version to be kept under, so the whole header is built
    // anew.
    if (!ws.windowStartVersion(ui, p, part)) return f;
    v = mixVersion(v, part);
    if (!p.Demo) {
      if (!ws.capture().captureStartVersion(ui, p, part)) return f;
      v = mixVersion(v, part);
    }
  }
  // The filter's words are drawn beside the title box, not in it, so they count for the whole
  // header only.
  if (f.filtered) v = mixVersion(v, filterWords);
  if (f.line) {
    uint64_t part = 0;
    if (!ws.capture().captureLineVersion(p, part)) return f;
    v = mixVersion(v, part);
  }
  if (f.actions) {
    if (p.Demo || !p.map().MapLook().IsZero() || !ws.a.ctl().Opening.empty()) return f;
    const bool calls = snap.CallsServer() && !(snap.Map && snap.Map->Merged);
    v = mixVersion(v, uint64_t(calls));
    if (calls) v = mixVersion(v, snap.Server());
  }
  v = mixVersion(v, ws.controlsVersion(ui, id));
  f.whole = true;
  // The project's address is mixed in so that two projects with equal words do not share a kept
  // header. A new part of the header needs its own share in v before this, or it would stay stale
  // on screen.
  f.version = mixVersion(v, &p);
  return f;
}

void MapHeaders::canvasHeader(fw::Ui& ui, app::Project& p, const std::string& id) {
  mapHeader(ui, p, id, mapHeaderOf(ui, p, id));
}

// Draws from the facts alone which of three headings applies: a pair's, tested first as in
// mapHeaderOf, then the merged core's, then the plain title with its filter words or capture line.
// The first two return early and draw their pane controls directly.
void MapHeaders::mapHeader(fw::Ui& ui, app::Project& p, const std::string& id, const mapFacts& f) {
  const theme::Tokens& tk = theme::For(ui);
  // The pane id is part of the key so that several map panes have headers of their own.
  theme::PaneHeader(ui, id == "map" ? std::string("canvas-header") : "canvas-header-" + id, [&] {
    ws.headerStart(ui, id);
    const app::Snapshot& snap = *f.snap;
    const bool actions = f.actions;
    if (!f.titled && snap.Map && snap.Map->Pair) {
      pairHeading(ui, p, *snap.Map->Pair, id);
      if (actions) ws.mapPanes().actions.mapActions(ui, p, snap);
      ws.paneControls(ui, id, true);
      return;
    }
    if (!f.titled) {
      ws.mapPanes().merged.coreTitle(ui, p, id);
      if (actions) ws.mapPanes().actions.mapActions(ui, p, snap);
      ws.paneControls(ui, id, true);
      return;
    }
    const mapTitled& t = f.t;
    const std::string& words = f.words;
    const std::string& help = f.help;
    const bool filtered = f.filtered, gripOn = f.gripOn, dragged = f.dragged, rests = f.rests;
    // The title gives way, down to nothing, before the pane's controls leave
    // the card: what the header started with takes its room as last laid out.
    float least = f.least;
    // The fixed parts take 12 + 8 + 24 + 60 = 104. In a pane 220 wide a least of 150 drops to 116,
    // and in one 100 wide it stops at 0 instead of going negative.
    if (const paneRect* r = ws.placeOf(id)) least = std::min(least, std::max(0.0f, r->W - (12 + 8 + 3 * 8 + 60)));
    // The title, the filter's words and the capture line stand in one group
    // that takes the room its words need before the spacer takes any (up to
    // its parts' whole widths, which do not depend on what the last build
    // left out): short of room it gives way, a whole part at a time from its
    // end, and the pane's controls stay in the card.
    const float titleWhole =
        21 + theme::TextWidth(t.title, 13, 500) + (words.empty() ? 0 : 6 + theme::TextWidth(words, 12)) + 1;
    // The widest the group may grow. A title of 150 with a capture line of 200 gives 10 + 150 + 8
    // + 200 = 368, where the 8 is the group's gap. With a filter it is infinite, and the isfinite
    // test below then sets no limit.
    float whole = 10 + titleWhole;
    if (filtered) whole = std::numeric_limits<float>::infinity();
    else if (f.line)
      if (float line = ws.capture().captureLineWidth(p, 360); line > 0) whole += 8 + line;
    fw::Style group = theme::PaneHeaderStart();
    group.Gap(8);
    group.basis = 0;
    // Against the spacer's grow of 1 the group takes nearly all the free room until it reaches
    // max_width; the spacer gets what is left and pushes the controls to the right edge.
    group.grow = 1000;
    group.shrink = 1;
    group.min_width = 0;
    if (std::isfinite(whole)) group.max_width = whole;
    ui.Row("map-header-start", group, [&] {
      // The title is kept under what it shows; its name is a drag source all the same.
      fw::Style room;
      room.axis = fw::Axis::Row;
      room.align_items = fw::Align::Center;
      room.grow = filtered ? 0 : 1;
      room.shrink = 1000000;
      room.min_width = least;
      // The limit never falls below min_width, even when the whole title is narrower than least.
      if (!filtered) room.max_width = std::max(least, titleWhole);
      // The callback runs when titleVersion has changed; otherwise the kept box is used, so
      // nothing in it may depend on a value outside that version.
      fw::Node& box = ws.keepOr(ui, "map-title-box", f.titleVersion, room, [&] {
        auto parts = theme::PaneTitle(ui, "canvas-title", "point.topleft.down.to.point.bottomright.curvepath", t.title,
                                      words, tk.TextMutedOnFill, tk.TextMutedOnFill);
        if (parts.row) {
          parts.row->Label(t.title);
          parts.row->style.shrink = 1000000;
          parts.row->style.min_width = least;
          if (!help.empty()) parts.row->Tooltip(help);
        }
        if (parts.name) {
          if (gripOn) ws.gripLook(ui, *parts.name, dragged);
          parts.name->style.opacity = rests ? 0.55f : 1;
        }
      });
      // A whole header's name is made a drag source by its card.
      if (gripOn && !f.whole) ws.dragByName(ui, box, id);
      if (filtered) {
        fw::TextStyle ts;
        ts.size = 12;
        ts.wrap = false;
        ts.max_lines = 1;
        ts.color = tk.TextMutedOnFill;
        fw::Style fs;
        // The words give way while the Clear Filter button, with a shrink of 0, keeps its full
        // width, so the filter can still be cleared in a narrow pane.
        fs.shrink = 1000000;
        fs.min_width = 0;
        ui.Text("map-filter-words", ws.mapPanes().sidebar.filterWords, ts, fs);
        auto weak = p.weak_from_this();
        fw::Style keep;
        keep.shrink = 0;
        ui.Box("map-filter-clear", keep, [&] {
          theme::ClearButton(ui, "Clear Filter").OnClick([this, weak] {
            if (auto pp = weak.lock()) ws.mapPanes().sidebar.clearFilter(*pp);
          });
        });
      }
      // The capture line sits in the lead map's header (under the sidebar's
      // project name while the lead map is not on show).
      if (f.line) ws.capture().captureLine(ui, p, 360);
    });
    fw::Style spacer;
    spacer.grow = 1;
    ui.Box("pane-spacer", spacer);
    if (actions) ws.mapPanes().devices.deviceChip(ui, p);
    if (actions) ws.mapPanes().actions.mapActions(ui, p, snap);
    ws.keptControls(ui, id);
  });
}

}  // namespace tandrel::ui::shell
