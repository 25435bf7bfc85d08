// Pane drags: a pane dragged by its name in its header, and where it lands
// on the tiles area, with the tint over the landing place.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/fw/controls/dnd.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/pane_cards.h"
#include "ui/shell/window/pane_drag.h"
#include "ui/shell/window/panels.h"
#include "ui/shell/window/tile_layout.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

namespace {

// The name element of a kept general header: header, its start, title row, name.
fw::Node* keptName(fw::Node& box) {
  // The walk takes the first child at each level and gives null as soon as a level is empty, so a
  // header of another shape gets no drag source.
  static const uint64_t name = fw::Key("pane-name").hash(), start = fw::Key("pane-header-start").hash();
  if (box.children.empty()) return nullptr;
  fw::Node* header = box.children.front();
  if (header->children.empty()) return nullptr;
  fw::Node* row = header->children.front();
  // The title row may sit directly in the header or one level deeper, inside the header's start.
  // Stepping through that wrapper lets both shapes end at the same name element.
  if (row->key.hash() == start && !row->children.empty()) row = row->children.front();
  if (row->children.empty()) return nullptr;
  fw::Node* n = row->children.front();
  // The key is checked because a title row can begin with some other element, which must not
  // become draggable.
  return n->key.hash() == name ? n : nullptr;
}

}  // namespace

// Works on a card whose elements are already built, finding the name by key hashes instead of
// being told where it is. Any mismatch on the way returns quietly and leaves the card without a
// drag. The hashes are static, so each key is hashed once and not on every call.
void paneCards::namedDrag(fw::Ui& ui, fw::Node& card, const std::string& id, bool chrome) {
  static const uint64_t cardKey = fw::Key("card").hash(), chromeKey = fw::Key("pane-chrome").hash();
  static const uint64_t headerKey = fw::Key("pane-header").hash(), titleKey = fw::Key("pane-title-box").hash();
  static const uint64_t mapTitleKey = fw::Key("map-title-box").hash(), mapStartKey = fw::Key("map-header-start").hash();
  static const uint64_t startKey = fw::Key("pane-header-start").hash();
  if (card.children.empty() || card.children.front()->key.hash() != cardKey) return;
  fw::Node& c = *card.children.front();
  if (c.children.empty()) return;
  fw::Node& first = *c.children.front();
  if (chrome) {
    // The kept chrome: chrome, header, title row, name.
    if (first.key.hash() != chromeKey) return;
    if (fw::Node* name = keptName(first)) fw::DragSource(ui, *name, paneDragOf(id));
    return;
  }
  // A tools header or a map's: its title box (within the header's start),
  // title row, name.
  if (first.key.hash() != headerKey && !first.key.text().starts_with("canvas-header")) return;
  // Both title box keys are looked for directly under the header and one level down in either kind
  // of start. The first match ends the search, so at most one name is made a source.
  for (fw::Node* part : first.children) {
    if (part->key.hash() == titleKey || part->key.hash() == mapTitleKey) {
      ws.dragByName(ui, *part, id);
      return;
    }
    if (part->key.hash() == mapStartKey || part->key.hash() == startKey)
      for (fw::Node* inner : part->children)
        if (inner->key.hash() == mapTitleKey || inner->key.hash() == titleKey) {
          ws.dragByName(ui, *inner, id);
          return;
        }
  }
}

// A pane with a card memo shares the payload made with that memo, which spares an allocation each
// time. Other panes get a fresh payload of the same type and value, so drop targets can't tell the
// two apart.
std::shared_ptr<const fw::DragPayload> paneCards::paneDragOf(const std::string& id) const {
  if (const cardMemo* c = cardOf(id)) return c->drag;
  return std::make_shared<fw::DragPayload>(fw::DragPayload{std::string(kPaneDragType), paneDrag{id}});
}

// While the tiles are being built, the answer comes from frameDragged, which tilesView reads once
// for all cards. Outside that span the live drag is asked, and a payload of another type counts as
// no pane drag.
bool workspace::nameDragged(fw::Ui& ui, const std::string& id) const {
  if (frameCards_) return cards_->frameDragged == id;
  if (const fw::DragPayload* d = fw::Dragging(ui); d && d->type == kPaneDragType)
    if (const auto* drag = std::any_cast<paneDrag>(&d->value)) return drag->id == id;
  return false;
}

void workspace::dragByName(fw::Ui& ui, fw::Node& box, const std::string& id) {
  static const uint64_t nameKey = fw::Key("pane-name").hash();
  if (box.children.empty() || box.children.front()->children.empty()) return;
  if (fw::Node* name = box.children.front()->children.front(); name->key.hash() == nameKey)
    fw::DragSource(ui, *name, cards_->paneDragOf(id));
}

// The drop handler and the tint both go through the same test, so a place is tinted only where a
// drop would be taken.
void paneCards::paneDrop(fw::Ui& ui, fw::Node& n, const tileRules& rules) {
  // Cleared first, so that each early return below leaves no tint from an earlier call.
  landAt.reset();
  auto accepts = [](const fw::DragPayload& d) { return d.type == kPaneDragType; };
  // An empty pair has false as its second value, which callers read as "nothing to do here". That
  // covers a zoomed pane, a single tile, a foreign payload and a point that finds no landing.
  auto useful = [this](const fw::DragPayload& d, fw::Point at) -> std::pair<tiling, bool> {
    if (!ws.tiles.Zoomed.empty() || !ws.shownTiles || ws.shownTiles->leaf()) return {};
    const auto* drag = std::any_cast<paneDrag>(&d.value);
    if (!drag) return {};
    // The pointer is relative to the target's box while the geometry starts inside the margin: a
    // pointer at exactly kTilesMargin becomes 0.
    landingAt l = landing(ws.geo, drag->id, at.x - kTilesMargin, at.y - kTilesMargin);
    if (!l.found) return {};
    return ws.landed(drag->id, l.target, l.at, l.centre);
  };
  auto bounds = ui.Bounds(n);
  bool hovering = fw::DropTarget(ui, n, accepts, [this, useful](const fw::DragPayload& d) {
    if (!lastPointer_) return;
    auto [t, ok] = useful(d, *lastPointer_);
    if (ok) ws.keepLanded(std::move(t));
  });
  // Pointer events are turned into the box's own coordinates: with the box at x 300, an event at x
  // 310 is kept as 10.
  n.watch_pointer = [this, bounds](const fw::PointerEvent& e) {
    if (bounds) lastPointer_ = fw::Point{e.at.x - bounds->x, e.at.y - bounds->y};
  };
  if (!hovering || !lastPointer_) return;
  const fw::DragPayload* d = fw::Dragging(ui);
  if (!d) return;
  auto [t, ok] = useful(*d, *lastPointer_);
  if (!ok) return;
  const auto* drag = std::any_cast<paneDrag>(&d->value);
  // The landed tree is laid out at the present size without being kept, and the dragged pane's
  // rectangle in it becomes the tint. The tint thus shows the pane's resulting place, not merely a
  // part of the pane under the pointer.
  auto s = t.shown([this](const std::string& id) { return ws.visible(id); });
  tileGeometry g = rules.layout(s.get(), ws.geo.w, ws.geo.h);
  if (auto it = g.panes.find(drag->id); it != g.panes.end()) landAt = it->second;
}

// Draws whatever paneDrop last left in landAt. The box lets the pointer through, so it doesn't
// come between the drag and the tiles beneath it.
void paneCards::landTint(fw::Ui& ui) {
  if (!landAt) return;
  const theme::Tokens& tk = theme::For(ui);
  fw::Style s;
  s.radius = 12;
  s.background = theme::ScaleAlpha(tk.Accent, 0.16);
  s.border_width = 1.5f;
  s.border_color = theme::ScaleAlpha(tk.Accent, 0.75);
  fw::Node& n = ui.Box("pane-landing", s);
  n.PassThrough();
  n.a11y_hidden = true;
  placeIn(n, *landAt);
}

}  // namespace tandrel::ui::shell
