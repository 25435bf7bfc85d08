// The tiles area of the workspace: the tree it was laid out for, each shown
// tile placed with its card, and the dividers between the tiles.
#include <algorithm>
#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/fw/controls/dnd.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/pane_cards.h"
#include "ui/shell/window/pane_drag.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/panels.h"
#include "ui/shell/window/tile_layout.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/grips.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// Records the tree node first, then side A, then side B, appending to whatever the list already
// holds. sameTree must walk in this same order, as the list keeps no links between nodes. The
// shown flag can be true only for leaves.
void paneCards::keepTree(const tile* t) {
  if (!t) return;
  layout_.nodes.push_back({t, t->Ratio, t->Across, t->leaf() && ws.visible(t->Pane), t->Pane});
  keepTree(t->A.get());
  keepTree(t->B.get());
}

// The index is shared by the whole recursion and moves on by one for each node. A split with two
// leaves takes it from 0 to 3. The remembered tile pointer is only compared, never followed, so a
// tile that has since gone does no harm here.
bool paneCards::sameTree(const tile* t, size_t& i) const {
  if (!t) return true;
  if (i >= layout_.nodes.size()) return false;
  const layoutMemo::node& n = layout_.nodes[i++];
  if (n.t != t || n.ratio != t->Ratio || n.across != t->Across || n.pane != t->Pane) return false;
  if (n.shown != (t->leaf() && ws.visible(t->Pane))) return false;
  return sameTree(t->A.get(), i) && sameTree(t->B.get(), i);
}

// True only when each input compared here is as it was: size, panel widths, zoom, pane list and
// tree. Visibility counts too, since a pane can be hidden without the tree changing.
bool paneCards::sameTiles(float body) const {
  const layoutMemo& m = layout_;
  if (m.body != body || m.inspector != ws.a.panels.inspector || m.ticket != ws.a.panels.ticket) return false;
  if (m.zoomed != ws.tiles.Zoomed || m.zoomShown != (!ws.tiles.Zoomed.empty() && ws.visible(ws.tiles.Zoomed))) return false;
  if (m.kinds.size() != ws.tiles.Panes.size()) return false;
  // Compared by position, so the same panes in another order count as a change.
  for (size_t k = 0; k < m.kinds.size(); ++k)
    if (m.kinds[k].first != ws.tiles.Panes[k].ID || m.kinds[k].second != ws.tiles.Panes[k].Kind) return false;
  size_t i = 0;
  // The final count check catches a tree that has lost nodes: every node visited could match while
  // the memo still has some left over.
  return sameTree(ws.tiles.Root.get(), i) && i == m.nodes.size();
}

void paneCards::tilesView(fw::Ui& ui, app::Project& p, const shownTile& s) {
  fw::Style box;
  box.grow = 1;
  box.basis = 0;
  box.min_width = 0;
  box.min_height = 0;
  (void)s;  // the layout memo was made for it
  ui.Box("tiles", box, [&] {
    // Read once for all the cards. Pane controls use it while it is 0 or more and count for
    // themselves otherwise, which is why it goes back to -1 at the end.
    frameOnShow = ws.panesOnShow();
    frameDragged.clear();
    if (const fw::DragPayload* d = fw::Dragging(ui); d && d->type == kPaneDragType)
      if (const auto* drag = std::any_cast<paneDrag>(&d->value)) frameDragged = drag->id;
    // From here until it is cleared, nameDragged trusts frameDragged, so that field has to be
    // filled in first.
    ws.frameCards_ = true;
    // Memos run parallel to layout_.ids: memo i belongs to id i, and the loops below rely on it.
    // They hold addresses of entries in geo.panes, keysIn and menuOpen_, so those entries must
    // outlive them. A pane without a spec gets an empty label and false for both kind flags.
    if (!memosMade_) {
      memos_.clear();
      for (const auto& id : layout_.ids) {
        const paneSpec* s = nullptr;
        for (const paneSpec& ps : ws.tiles.Panes)
          if (ps.ID == id) {
            s = &ps;
            break;
          }
        auto it = ws.geo.panes.find(id);
        memos_.push_back({s ? ws.paneLabel(id, *s) : std::string(), fw::Key("pane-" + id),
                          it == ws.geo.panes.end() ? nullptr : &it->second, s && ws.paneKinds.canvas(s->Kind),
                          s && s->Kind == "map", &keysIn[id], &ws.menuOpen_[id],
                          std::make_shared<fw::DragPayload>(fw::DragPayload{std::string(kPaneDragType), paneDrag{id}})});
      }
      memosMade_ = true;
    }
    // The notice's host and the pane with the map's actions, by the notice's
    // rule and actionsPane's over the shown panes the memo lists.
    const std::string lead = ws.leadID();
    frameHost.clear();
    ws.frameActions_.clear();
    frameHost = noticeHostAmong(layout_.ids, ws.noticeIn, lead, [this](const std::string& id) {
      for (size_t i = 0; i < layout_.ids.size(); ++i)
        if (layout_.ids[i] == id) return memos_[i].canvas;
      return false;
    });
    // A pane whose id is "map" wins wherever it stands in the list. Only without one does the
    // first pane of the map kind get the actions.
    for (size_t i = 0; i < layout_.ids.size() && ws.frameActions_.empty(); ++i)
      if (layout_.ids[i] == "map") ws.frameActions_ = "map";
    for (size_t i = 0; i < layout_.ids.size() && ws.frameActions_.empty(); ++i)
      if (memos_[i].map) ws.frameActions_ = layout_.ids[i];
    ws.frameTokens_ = &theme::For(ui);
    for (size_t i = 0; i < layout_.ids.size(); ++i) {
      frameCard_ = &memos_[i];
      frameCardID_ = &layout_.ids[i];
      paneCard(ui, p, layout_.ids[i], memos_[i]);
    }
    frameCard_ = nullptr;
    frameCardID_ = nullptr;
    ws.frameTokens_ = nullptr;
    for (const auto& d : layout_.dividers) splitDivider(ui, d);
    // The edges of dividers no longer drawn go; the list changes only when made again.
    if (dividersMade_) {
      // Runs after the dividers are drawn and only when their list is new. It drops grip states
      // and remembered ratios by key, so a divider still listed keeps its state.
      dividersMade_ = false;
      auto drawn = [this](const std::string& key) {
        return std::any_of(layout_.dividers.begin(), layout_.dividers.end(),
                           [&](const layoutMemo::divider& d) { return d.key == key; });
      };
      std::erase_if(ws.tileEdges, [&](const auto& e) { return !drawn(e.first); });
      std::erase_if(ratioFrom, [&](const auto& e) { return !drawn(e.first); });
    }
    ws.frameCards_ = false;
    frameOnShow = -1;
    landTint(ui);
  });
}

// Places one grip between two tiles. For a split across with its area at X 100 and a first side of
// 400, the strip starts at 500, is kDivider wide and takes the area's full height.
void paneCards::splitDivider(fw::Ui& ui, const layoutMemo::divider& line) {
  const shownTile& s = *line.n;
  const std::string& key = line.key;
  const splitPlace& at = *line.at;
  // The layout sees the tree as const, but dragging the divider has to write the ratio back into
  // the tile itself.
  tile* t = const_cast<tile*>(s.t);
  bool across = at.across;
  paneRect r = across ? paneRect{at.at.X + at.first, at.at.Y, kDivider, at.at.H}
                      : paneRect{at.at.X, at.at.Y + at.first, at.at.W, kDivider};
  fw::Style holder;
  holder.axis = across ? fw::Axis::Row : fw::Axis::Column;
  // A divider is kept while its place is as it was: a drag, a press or the
  // pointer resting on it builds it again.
  const uint64_t v = line.version;
  // Here the second side has a width of its own, held in the panels' settings, so the drag changes
  // that width and not the tile's ratio. The inspector's width is used if it is among that side's
  // panes, otherwise the ticket's.
  if (at.fixedEnd) {
    auto build = [&] {
      auto [g, m] = theme::SplitGrip(ws.a.inspEdge, ui, true, "Inspector width", at.first);
      g->style.grow = 1;
      auto ids = shell::panes(s.b.get());
      bool insp = std::find(ids.begin(), ids.end(), "inspector") != ids.end();
      float& width = insp ? ws.a.panels.inspector : ws.a.panels.ticket;
      float& from = insp ? ws.a.panels.inspFrom : ws.a.panels.ticketFrom;
      dragReport rep{m.Moved, m.Began, m.Ended, m.Canceled, m.Reset};
      // The width is measured from the far end: with a room of 1000 and the grip moved to 640, 360
      // is passed.
      if (ws.a.panels.take(width, from, rep, at.room - m.To, at.room - at.first, 320,
                        at.room - at.leastA))
        ws.settled = true;
    };
    placeIn(ws.keepOr(ui, "inspector-divider", mixVersion(v, &ws.a.inspEdge), holder, byRef(build)), r);
    return;
  }
  auto& d = ws.tileEdges[key];
  auto build = [&] {
    auto [g, m] = theme::SplitGrip(d, ui, across, across ? "Pane width" : "Pane height", at.first);
    g->style.grow = 1;
    // The ratio from before the drag is kept by divider key, because moves write straight into the
    // tile. A cancel puts it back and returns before anything is saved.
    if (m.Began) ratioFrom[key] = t->Ratio;
    if (m.Canceled) {
      if (auto it = ratioFrom.find(key); it != ratioFrom.end()) t->Ratio = it->second;
      return;
    }
    // Held between both sides' least sizes: with room 1000, leasts 200 and 300, a move to 850
    // gives 700, so 0.7. If the leasts don't both fit, the second side's wins. A grip that hasn't
    // left its place leaves the stored ratio untouched.
    if (m.Moved && m.To != at.first && at.room > 0)
      t->Ratio = double(std::min(std::max(m.To, at.leastA), at.room - at.leastB) / at.room);
    if (m.Reset) t->Ratio = 0;
    // Saving waits for the end of the drag or a reset, not each move.
    if (m.Ended || m.Reset) {
      ws.save();
      ws.settled = true;
    }
  };
  // The grip state's and the tile's addresses are part of the version, so another tile under the
  // same key builds the divider again.
  placeIn(ws.keepOr(ui, line.element, mixVersion(mixVersion(v, &d), t), holder, byRef(build)), r);
}

}  // namespace tandrel::ui::shell
