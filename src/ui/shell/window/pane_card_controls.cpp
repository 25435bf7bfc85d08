// The start of the top-left header (the sidebar toggle and the window's own
// buttons, kept under their version) and each pane's controls and grip.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/root/project.h"
#include "ui/fw/controls/dnd.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/pane_cards.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/tile_layout.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/menus.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

void paneCards::sidebarToggle(fw::Ui& ui) {
  bool on = !ws.a.sidebarHidden && !ws.a.panelsHidden;
  theme::TogglePaneButton(ui, "toggle-sidebar", "sidebar.left", "Sidebar", on, false,
                          [this] { ws.a.ToggleSidebar(); })
      .Tooltip(on ? "Hide the sidebar (Ctrl+S)" : "Show the sidebar (Ctrl+S)");
}

bool workspace::windowStartVersion(fw::Ui& ui, app::Project& p, uint64_t& version) {
  // The live pill follows its session's phases and words: built every frame.
  if (!p.Demo && capture().liveHere(p)) return false;
  const bool sidebarOn = !a.sidebarHidden && !a.panelsHidden;
  // The seed spells "window" in ASCII: each kept part starts from its own name.
  uint64_t v = mixVersion(uint64_t(0x77696e646f77), static_cast<const void*>(&theme::For(ui)));
  v = mixVersion(v, uint64_t(sidebarOn) | uint64_t(p.Demo) << 1);
  if (!p.Demo) {
    // The window's buttons show which kinds' panes are on show.
    uint64_t shown = 0, bit = 1;
    for (const auto& [kind, t] : paneKinds.all()) {
      if (paneOnShow(kind)) shown |= bit;
      bit <<= 1;
    }
    v = mixVersion(v, shown);
    v = mixVersion(v, plan().buttonsVersion(p));
  }
  version = v;
  return true;
}

uint64_t workspace::controlsVersion(fw::Ui& ui, const std::string& id) {
  const int onShow = cards_->frameOnShow >= 0 ? cards_->frameOnShow : panesOnShow();
  // Within the cards, under the tokens they are built with (no card pushes a theme of its own).
  const theme::Tokens* tk = frameTokens_ ? frameTokens_ : &theme::For(ui);
  const auto* c = cards_->cardOf(id);
  const bool open = c ? *c->menuOpen : menuOpen_[id];
  // The seed spells "control" in ASCII: each kept part starts from its own name.
  return mixVersion(mixVersion(uint64_t(0x636f6e74726f6c), tk),
               uint64_t(tiles.Zoomed == id) | uint64_t(onShow >= 2) << 1 | uint64_t(open) << 2);
}

void workspace::keptControls(fw::Ui& ui, const std::string& id) {
  const uint64_t v = controlsVersion(ui, id);
  fw::Style end;
  end.axis = fw::Axis::Row;
  end.align_items = fw::Align::Center;
  end.shrink = 0;
  keepOr(ui, "pane-controls-box", v, end, [&] { paneControls(ui, id, true); });
}

void workspace::headerStart(fw::Ui& ui, const std::string& id) {
  // The window manager draws the title bar on Linux: no inset to leave.
  if (!leftmost(id)) return;
  auto p = project();
  // Each part in a row spaced as the header's own children are.
  fw::Style part;
  part.axis = fw::Axis::Row;
  part.align_items = fw::Align::Center;
  part.Gap(8);
  part.shrink = 0;
  auto buttons = [&] {
    cards_->sidebarToggle(ui);
    if (p) windowButtons(ui, *p, true);
    fw::Style gap;
    gap.width = 6;
    gap.shrink = 0;
    ui.Box("header-start-gap", gap);
  };
  // In a narrow pane the start gives way, a whole part at a time from its
  // end, before the title and the pane's controls do: what it leaves out
  // is in the window's menus (View, Capture) and the sidebar.
  fw::Style strip = givesWayWhole(part);
  strip.shrink = 1;
  ui.Row("header-start", strip, [&] {
    uint64_t v = 0;
    if (p && windowStartVersion(ui, *p, v)) keepOr(ui, "header-start-box", v, part, buttons);
    else ui.Box("header-start-box", part, buttons);
    if (!p || p->Demo) return;
    auto capture = [&] { this->capture().captureInHeader(ui, *p); };
    if (this->capture().captureStartVersion(ui, *p, v)) keepOr(ui, "header-capture-box", v, part, capture);
    else ui.Box("header-capture-box", part, capture);
  });
}

void workspace::paneControls(fw::Ui& ui, const std::string& id, bool closable) {
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.Gap(4);
  row.align_items = fw::Align::Center;
  row.shrink = 0;
  bool zoomed = tiles.Zoomed == id;
  int onShow = cards_->frameOnShow >= 0 ? cards_->frameOnShow : panesOnShow();
  ui.Row("pane-controls", row, [&] {
    bool& open = menuOpen_[id];
    fw::Node& more = theme::PaneButton(ui, "pane-more", "ellipsis", "Pane", false, false);
    more.Tooltip("Pane options");
    theme::MenuButton(ui, more, &open, [this, id, closable](fw::Menu& m) {
      paneRect r;
      if (auto it = geo.panes.find(id); it != geo.panes.end()) r = it->second;
      bool z = tiles.Zoomed == id;
      bool one = panesOnShow() < 2 && !z;
      const bool across = canSplit(id, false, r), down = canSplit(id, true, r);
      theme::MenuItemHelp(m, "Split Across", "rectangle.split.2x1", across ? "" : "Too narrow to split across", !across)
          .OnChoose([this, id] { splitPane(id, false); });
      theme::MenuItemHelp(m, "Split Down", "rectangle.split.1x2", down ? "" : "Too short to split down", !down)
          .OnChoose([this, id] { splitPane(id, true); });
      m.Separator();
      auto& zoom = theme::MenuItemCheck(m, "Zoom Pane", "square.arrowtriangle.4.outward",
                                        one ? "Only one pane is open" : "", z)
                       .OnChoose([this, id, z] { zoomPane(id, !z); });
      if (one) zoom.Disable("Only one pane is open");
      if (closable)
        theme::MenuItemHelp(m, "Close Pane", "xmark", one ? "Only one pane is open" : "", one)
            .OnChoose([this, id] { closePane(id); });
      plan().subjectItems(m, id);
      // The header's tools that did not fit it.
      if (auto it = toolsCut.find(id); it != toolsCut.end() && !it->second.empty())
        if (auto pr = project())
          if (paneType* t = typeOf(id)) t->toolItems(m, *pr, id, it->second);
    });
    if (zoomed)
      theme::TogglePaneButton(ui, "pane-zoom", "square.arrowtriangle.4.outward", "Zoom Pane", true,
                              false, [this, id] { zoomPane(id, false); })
          .Tooltip("Exit zoomed pane");
    if (closable && (onShow >= 2 || zoomed))
      theme::PaneButton(ui, "pane-close", "xmark", "Close Pane", false, false,
                        [this, id] { closePane(id); })
          .Tooltip("Close Pane");
  });
}

void workspace::grip(fw::Ui& ui, fw::Node& n, const std::string& id) {
  if (!tiles.Zoomed.empty()) return;
  if (!shownTiles || shownTiles->leaf()) return;
  gripLook(ui, n, fw::DragSource(ui, n, cards_->paneDragOf(id)));
}

void workspace::gripLook(fw::Ui& ui, fw::Node& n, bool dragged) {
  n.cursor = fw::Cursor::Grab;
  n.style.padding = fw::Edges(4, 5);
  n.style.margin = fw::Edges(-4, -5);
  n.style.radius = 8;
  if (dragged) {
    const theme::Tokens& tk = theme::For(ui);
    n.style.background = tk.Menu;
    n.style.border_width = 1;
    n.style.border_color = tk.Edge.Line;
  }
}

}  // namespace tandrel::ui::shell
