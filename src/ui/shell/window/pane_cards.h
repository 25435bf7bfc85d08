// The centre of the main window and its chrome: the sidebar column beside
// the tiles area, and the tiles area's cards, headers and dividers, with the
// memos that lay an unchanged tiling out and keep its chrome without
// allocating. One per workspace (`ws.cards()`), built by the per-frame pass
// (pane_card.cpp and its pane_card_*.cpp); the header parts the mounts' own
// headers use too stay the workspace's. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/root/project.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/tile_layout.h"
#include "ui/shell/window/tiling.h"

namespace tandrel::ui::fw {
struct DragPayload;
}

namespace tandrel::ui::shell {

class workspace;

// What the card files (pane_card.cpp and its pane_card_*.cpp) share:
// children for the framework's std::function that fit its own storage: a
// view's lambda captures each local by reference, too many to be held
// without an allocation, so it is handed over through one reference.
template <class F>
auto byRef(const F& f) {
  return [&f] { f(); };
}

// A header row that gives way, short of room, a whole child at a time from
// its end (what it leaves out is neither drawn nor hit), with room inside
// its clip for its children's focus rings at the same place.
inline fw::Style givesWayWhole(fw::Style s) {
  s.min_width = 0;
  s.clip = true;
  s.clip_whole = true;
  s.padding = fw::Edges(4);
  s.margin = fw::Edges(0, -4);
  return s;
}

class paneCards {
 public:
  explicit paneCards(workspace& owner) : ws(owner) {}
  paneCards(const paneCards&) = delete;
  paneCards& operator=(const paneCards&) = delete;

  workspace& ws;

  // The window body at w × h: the sidebar column when it shows, the tiles
  // area, and the centre's notice and questions when no pane hosts them.
  void centreView(fw::Ui& ui, app::Project& p, bool sidebar, float w, float h);
  // With `bareBodies` every card's body is an empty column, so the chrome
  // can be measured alone (the centre view without the sidebar).
  bool bareBodies = false;
  // Off: every header and divider is built every frame instead of kept
  // (tests compare the two).
  bool keepChrome = true;
  // A new project's cards: their memos, the headers' snapshot and what the
  // cards kept of drags and focus.
  void reset();

  // What each shown pane's card reads of the tiling and the places, in the
  // layout's order: made again when either is (or at a reset), not looked
  // up by id for every card of every frame.
  struct cardMemo {
    std::string label;
    fw::Key key;                     // its card's, "pane-" + id
    const paneRect* rect = nullptr;  // in the workspace's geo
    bool canvas = false, map = false;  // its kind's
    bool* keysIn = nullptr;            // its entry in keysIn (a reset makes the memo again)
    bool* menuOpen = nullptr;          // and in the workspace's open pane menus
    // Its name's drag payload, registered every frame and copied only when a press arms it.
    std::shared_ptr<const fw::DragPayload> drag;
  };
  // The card being built, when it is this pane's.
  const cardMemo* cardOf(const std::string& id) const;
  std::shared_ptr<const fw::DragPayload> paneDragOf(const std::string& id) const;
  // The project's snapshot as the headers read it. A copy counts every
  // shared table up and down, and a frame's headers read it a dozen times:
  // it is copied again only when the project's Version or ThumbsReady moved
  // (every new snapshot or map moves one of them) or another project asks.
  // A reference to it lasts while the snapshot stands, so within a build.
  const app::Snapshot& snapOf(const app::Project& p);
  void sidebarToggle(fw::Ui& ui);

  // Per frame, in the cards' build: the notice's host, the panes on show
  // (read once) and the pane whose name is being dragged.
  std::string frameHost;
  int frameOnShow = -1;
  std::string frameDragged;
  // Each divider's ratio when its drag began, by its key.
  std::map<std::string, double> ratioFrom;
  // Whether the keyboard is within each card, by pane.
  std::map<std::string, bool> keysIn;
  // The pane a press landed in while its card had not the keys.
  std::string pressedFromOutside;
  // Where a dragged pane would land, tinted while it hovers.
  std::optional<paneRect> landAt;
  // A new project's blur takes effect after this frame: no card reads the
  // focus until then.
  bool blurring = false;

 private:
  // The last layout, kept while the tiling, what shows and the room are as
  // they were, so an unchanged tiling is laid out without allocating.
  struct layoutMemo {
    struct node {
      const tile* t = nullptr;
      double ratio = 0;
      bool across = false, shown = false;
      std::string pane;
    };
    std::vector<node> nodes;  // the tiling's tree in preorder
    std::vector<std::pair<std::string, paneKind>> kinds;
    std::string zoomed;
    bool zoomShown = false;
    float inspector = 0, ticket = 0, body = 0, w = -1, h = -1;
    const shownTile* shown = nullptr;  // the workspace's shownTiles as made for it
    tileRules rules;
    std::vector<std::string> ids;  // the shown panes in tree order
    struct divider {
      const shownTile* n = nullptr;
      std::string key;
      const splitPlace* at = nullptr;
      fw::Key element;  // its kept element's key, made with the list
      uint64_t version = 0;  // of its place
    };
    std::vector<divider> dividers;
    bool tree = false, placed = false;
  };
  struct snapMemo {
    const app::Project* p = nullptr;
    // A project opened after this one went may take its address and
    // versions: the copy is taken for p only while p still stands.
    std::weak_ptr<const app::Project> alive;
    int64_t version = 0, thumbs = 0;
    app::Snapshot snap;
  };
  // A general header is built from what headerOf read this frame.
  struct headerFacts;

  bool sameTiles(float body) const;
  bool sameTree(const tile* t, size_t& i) const;
  void keepTree(const tile* t);
  tileRules rules(float body) const;
  void placeIn(fw::Node& n, const paneRect& r) const;
  void sidebarColumn(fw::Ui& ui, app::Project& p, float w);
  void tilesView(fw::Ui& ui, app::Project& p, const shownTile& s);
  void paneCard(fw::Ui& ui, app::Project& p, const std::string& id, const cardMemo& memo);
  headerFacts headerOf(fw::Ui& ui, app::Project& p, const std::string& id, const paneSpec& s);
  void paneHeader(fw::Ui& ui, app::Project& p, const std::string& id, const paneSpec& s, const headerFacts& f);
  // A whole header's name as a drag source, found under its card.
  void namedDrag(fw::Ui& ui, fw::Node& card, const std::string& id, bool chrome);
  void splitDivider(fw::Ui& ui, const layoutMemo::divider& line);
  void paneDrop(fw::Ui& ui, fw::Node& n, const tileRules& rules);
  void landTint(fw::Ui& ui);

  layoutMemo layout_;
  std::vector<cardMemo> memos_;  // in layout_.ids' order
  bool memosMade_ = false;
  // The card being built, so its place is read from its memo.
  const cardMemo* frameCard_ = nullptr;
  const std::string* frameCardID_ = nullptr;
  snapMemo headerSnap_;
  // Whether the dividers' list was made again this frame (their edges' states
  // are let go only then).
  bool dividersMade_ = false;
  std::optional<fw::Point> lastPointer_;  // within the tiles row, last seen
};

}  // namespace tandrel::ui::shell
