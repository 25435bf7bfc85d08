// The header of a map pane: its title with the status words ("1,204
// screens", "3 found") from a memo, or the filter's words with Clear Filter.
#include "app/journey_index.h"
#include "ui/shell/app.h"
#include "ui/shell/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

// An empty string counts as blank too, because nothing is found in it.
bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

std::pair<std::string, std::string> workspace::mapStatusOf(app::Project& p) {
  auto snap = p.Snapshot();
  size_t n = snap.Map && snap.Map->Index ? snap.Map->Index->Journeys.size() : 0;
  // The memo is reused only while both the project version and the journey count match. Keeping
  // the count in the key means that an index going from 0 to 12 journeys under an unchanged
  // version still refreshes the words.
  if (!status.ok || status.version != p.Version || status.journeys != n) {
    static const app::Map kNoMap;
    auto [words, help] = mapStatus(n, snap.Map ? *snap.Map : kNoMap);
    status = {p.Version, n, true, std::move(words), std::move(help)};
  }
  return {status.words, status.help};
}

bool workspace::journeysLineShows() const {
  return !a.sidebarHidden && !a.panelsHidden && mapSideOf.state.Tab == sidebar::kJourneys;
}

bool workspace::screensLineShows() const {
  return !a.sidebarHidden && !a.panelsHidden && mapSideOf.state.Tab == sidebar::kScreens;
}

// Leaves out words the sidebar already shows. While a query is set and the journeys tab is
// visible, the title is a bare "Map". The journey count is a last resort, for empty status words
// on a map that has journeys.
workspace::mapTitled workspace::mapTitle(app::Project& p) {
  auto [words, help] = mapStatusOf(p);
  auto snap = p.Snapshot();
  static const app::Map kNoMap;
  const app::Map& m = snap.Map ? *snap.Map : kNoMap;
  if (!words.empty() && !blank(m.View.Query) && journeysLineShows()) return {"Map", "", ""};
  if (!words.empty() || m.Journeys.empty()) {
    int64_t screens = 0;
    for (const auto& f : m.Frames)
      if (!f.Reference) ++screens;
    // Reference frames are left out of the count: with 5 frames of which 2 are references, the
    // words "3 screens" are dropped while the screens tab shows.
    if (words == wording::Count(screens, "screen") && screensLineShows()) return {"Map", "", ""};
  }
  if (words.empty() && !m.Journeys.empty()) words = wording::Count(int64_t(m.Journeys.size()), "journey");
  return {"Map", words, help};
}

void workspace::canvasHeader(fw::Ui& ui, app::Project& p, const std::string& id) {
  const theme::Tokens& tk = theme::For(ui);
  theme::PaneHeader(ui, id == "map" ? std::string("canvas-header") : "canvas-header-" + id, [&] {
    headerStart(ui, id);
    auto t = mapTitle(p);
    // The first map pane goes unnumbered; the second reads "Map 2".
    if (int n = mapPaneNumber(id); n > 1) t.title += " " + std::to_string(n);
    std::string l = lead.empty() ? "map" : lead;
    // Filter words go to one pane, the lead or "map" when there is none, and only while the
    // sidebar or panels are hidden. They replace the status words and their tooltip.
    bool filtered = id == l && !filterWords.empty() && (a.sidebarHidden || a.panelsHidden);
    std::string words = filtered ? "" : t.words;
    auto parts = theme::PaneTitle(ui, "canvas-title", "point.topleft.down.to.point.bottomright.curvepath", t.title, words, tk.TextMutedOnFill, tk.TextMutedOnFill);
    if (parts.row) {
      parts.row->Label(t.title);
      parts.row->style.shrink = 1000000;
      parts.row->style.min_width = theme::PaneTitleLeast(t.title, words, 120) + 21;
      if (!filtered && !t.help.empty()) parts.row->Tooltip(t.help);
    }
    if (parts.name) {
      grip(ui, *parts.name, id);
      parts.name->style.opacity = resting(id) ? 0.55f : 1;
    }
    if (filtered) {
      // With a filter the title row stops growing, so the words sit right beside it and the spacer
      // takes the free width.
      if (parts.row) parts.row->style.grow = 0;
      fw::TextStyle ts;
      ts.size = 12;
      ts.wrap = false;
      ts.color = tk.TextMutedOnFill;
      fw::Style fs;
      fs.shrink = 1000000;
      fs.min_width = 0;
      ui.Text("map-filter-words", filterWords, ts, fs);
      // The click can come after the project is gone. A weak pointer keeps the button from
      // prolonging its life, and a failed lock makes the click do nothing.
      auto weak = p.weak_from_this();
      fw::Style keep;
      keep.shrink = 0;
      ui.Box("map-filter-clear", keep, [&] {
        theme::ClearButton(ui, "Clear Filter").OnClick([this, weak] {
          if (auto pp = weak.lock()) clearFilter(*pp);
        });
      });
    }
    // Takes up the spare width, pushing the pane controls to the far end.
    fw::Style spacer;
    spacer.grow = 1;
    ui.Box("pane-spacer", spacer);
    paneControls(ui, id, true);
  });
}

}  // namespace tandrel::ui::shell
