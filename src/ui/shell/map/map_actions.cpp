// The map actions, drawn in one map pane's header only: the demo chips, the
// line of a project being opened and the map toolbar with its switch to the
// server-calls map; and the help of a screen pair's title.
#include "ui/shell/map/map_actions.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/map/map.h"
#include "app/map/pair.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "ui/fw/controls/buttons.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/merged.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/map_status.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// Builds one line for the variant and one for each side, so a pair with two sides gives three
// lines with no line break at the end.
std::string pairHelp(const app::ScreenPair& pair) {
  std::string out = "Variant " + app::VariantID(pair.Key);
  for (const auto& s : pair.Sides) out += "\n" + s.Title + ": " + s.Pairing();
  return out;
}

// The first loop runs through all shown panes before the second starts, so "map" wins even when
// another map pane stands ahead of it. A pane without a spec is passed over.
std::string MapActions::actionsPane() const {
  std::vector<std::string> ids = shell::panes(ws.shownTiles.get());
  for (const auto& id : ids)
    if (id == "map") return id;
  for (const auto& id : ids)
    if (auto [s, ok] = ws.tiles.spec(id); ok && s.Kind == "map") return id;
  return "";
}

void MapActions::mapActions(fw::Ui& ui, app::Project& p, const app::Snapshot& snap) {
  const theme::Tokens& tk = theme::For(ui);
  ws.capture().demoChips(ui, tk, p);
  if (const std::string& opening = ws.a.ctl().Opening; !opening.empty()) {
    // A view into the controller's string, cut down to the last folder: "/work/shop/" becomes
    // "/work/shop" and then "shop". A lone "/" stays, since neither step may leave the name empty.
    std::string_view name = opening;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (size_t cut = name.find_last_of('/'); cut != std::string_view::npos && cut + 1 < name.size())
      name.remove_prefix(cut + 1);
    fw::Style row;
    row.Gap(6);
    row.align_items = fw::Align::Center;
    row.shrink = 1;
    // With shrink, a zero minimum width lets a long project name give way in a narrow header; the
    // tooltip keeps the full path.
    row.min_width = 0;
    ui.Row("opening", row, [&] {
      fw::Spinner(ui, "opening-spinner", 14).Label("Opening");
      fw::TextStyle ts;
      ts.size = 12;
      ts.wrap = false;
      ts.color = tk.TextMutedOnFill;
      fw::Style fs;
      fs.shrink = 1;
      fs.min_width = 0;
      ui.Text("opening-name", "Opening " + std::string(name) + "…", ts, fs).Tooltip(opening);
    });
  }
  // The switch leads to the server-calls map, so it is left out when the project calls no server
  // or that map is already on show.
  if (snap.CallsServer() && !(snap.Map && snap.Map->Merged)) {
    fw::Style box;
    box.axis = fw::Axis::Row;
    box.shrink = 20;
    box.min_width = 0;
    box.align_items = fw::Align::Center;
    ui.Box("map-actions-box", box, [&] { mapToolbar(ui, p, snap); });
  }
}

void MapActions::mapToolbar(fw::Ui& ui, app::Project& p, const app::Snapshot& snap) {
  fw::Style bar;
  bar.axis = fw::Axis::Row;
  bar.grow = 1;
  bar.shrink = 1;
  bar.min_width = 0;
  bar.Gap(2);
  // The click handler outlives this frame, so it holds the project weakly: it does not keep a
  // closed project alive, and a late click does nothing.
  auto weak = p.weak_from_this();
  ui.Box("map-actions", bar, [&] {
    theme::TogglePaneButton(ui, "server-calls", "server.rack", "Server Calls", false, false, [this, weak] {
      if (auto pp = weak.lock()) ws.mapPanes().merged.showCore(*pp, true);
    }).Tooltip("Show server calls (" + app::Capitalized(snap.Server()) + ")");
  }).Label("Map actions");
}

}  // namespace tandrel::ui::shell
