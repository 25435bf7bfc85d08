// The per-frame drawing of the workspace: the window body, the centre view
// and the sidebar column, and each pane's card with its header. The tiles
// area, the drags and the header's controls are in pane_card_tiles.cpp,
// pane_card_drags.cpp and pane_card_controls.cpp.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/map/map_ops.h"
#include "app/open/session.h"
#include "app/root/project.h"
#include "base/scope_exit.h"
#include "ui/fw/icons.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/map_face.h"
#include "ui/shell/window/pane_cards.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/panels.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/review_face.h"
#include "ui/shell/window/tile_layout.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/grips.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

namespace {

// Whether a pane of this kind is in the tree, under whichever id: the body
// is chosen by kind, so the state behind it must go by kind too.
bool kindInTree(const tiling& t, std::string_view kind) {
  for (const paneSpec& s : t.Panes)
    if (s.Kind == kind && t.leafOf(s.ID)) return true;
  return false;
}

// The first pane of a split's second side, down through first sides.
std::string dividerKey(const tile* t) {
  const tile* at = t ? t->B.get() : nullptr;
  while (at && !at->leaf()) at = at->A.get();
  return at ? at->Pane : "";
}

// A divider's place, as the version of its kept element.
uint64_t dividerVersion(const splitPlace& at) {
  return mixVersion(mixVersion(mixVersion(mixVersion(uint64_t(at.across), at.first), at.room), at.leastA), at.leastB);
}

// A title's symbol with its gap, and the least of a word's start after it.
constexpr float kSymbolRoom = 21, kNameStart = 24;

// What a general header's row takes besides its title, tools and what
// stands between them: its padding, the gaps around the spacer and the
// tools, the pane's controls and, at the window's top left, its start.
float headerRoomTaken(const workspace& ws, const std::string& id) {
  constexpr float kPadding = 12 + 8, kGap = 8, kButton = 28, kButtonGap = 4;
  const bool zoomed = ws.tiles.Zoomed == id;
  const int onShow = ws.cards().frameOnShow >= 0 ? ws.cards().frameOnShow : ws.panesOnShow();
  const int buttons = 1 + int(zoomed) + int(onShow >= 2 || zoomed);
  return kPadding + 3 * kGap + buttons * kButton + (buttons - 1) * kButtonGap;
}

// A title's room in its header: from nothing, it takes what its words need
// before the spacer takes any, and gives way down to its least width, so a
// narrow pane's header keeps its controls within the card.
void roomFor(fw::Style& room, const paneTitleWords& t, float least) {
  float natural = theme::TextWidth(t.title, 13, 500) + (t.symbol.empty() ? 0 : 21);
  if (!t.subtitle.empty()) natural += 6 + theme::TextWidth(t.subtitle, 12);
  room.basis = 0;
  room.grow = 1000;
  room.shrink = 1;
  room.min_width = least;
  room.max_width = std::max(least, natural + 1);
}

}  // namespace

std::string workspace::paneLabel(const std::string& id, const paneSpec& s) const {
  if (id == "map") return "Map pane";
  if (id == "inspector") return "Inspector pane";
  if (s.Kind == "map") return "Map pane " + std::to_string(mapPaneNumber(id));
  const paneType* t = paneKinds.find(s.Kind);
  return t ? t->label() : "Pane";
}

int workspace::mapPaneNumber(const std::string& id) const {
  if (id == "map") return 1;
  int n = tiles.has("map") ? 2 : 1;
  for (const auto& p : shell::panes(tiles.Root.get())) {
    if (p == id) break;
    if (p != "map" && tiles.spec(p).first.Kind == "map") ++n;
  }
  return n;
}

bool workspace::many() const {
  if (!shownTiles || shownTiles->leaf()) return false;
  // Anything but the map beside the inspector, read without a list.
  const shownTile& s = *shownTiles;
  return !(s.a->leaf() && s.b->leaf() && s.a->pane == "map" && s.b->pane == "inspector");
}

bool workspace::resting(const std::string& id) const {
  if (!many() || id == tiles.Focus) return false;
  if (id == "inspector") {
    auto [s, ok] = tiles.spec(tiles.Focus);
    return !ok || !paneKinds.canvas(s.Kind);
  }
  return true;
}

const paneCards::cardMemo* paneCards::cardOf(const std::string& id) const {
  return frameCard_ && (frameCardID_ == &id || *frameCardID_ == id) ? frameCard_ : nullptr;
}

void paneCards::reset() {
  memosMade_ = false;
  headerSnap_ = {};
  ratioFrom.clear();
  keysIn.clear();
  pressedFromOutside.clear();
  landAt.reset();
}

const paneRect* workspace::placeOf(const std::string& id) const {
  if (const auto* c = cards_->cardOf(id)) return c->rect;
  auto it = geo.panes.find(id);
  return it == geo.panes.end() ? nullptr : &it->second;
}

const app::Snapshot& workspace::snapOf(const app::Project& p) { return cards_->snapOf(p); }

const app::Snapshot& paneCards::snapOf(const app::Project& p) {
  snapMemo& m = headerSnap_;
  if (m.p != &p || m.alive.expired() || m.version != p.Version || m.thumbs != p.map().ThumbsReady) {
    m.snap = p.Snapshot();
    m.p = &p;
    m.alive = p.weak_from_this();
    m.version = p.Version;
    m.thumbs = p.map().ThumbsReady;
  }
  return m.snap;
}

bool workspace::leftmost(const std::string& id) const {
  if (!a.sidebarHidden && !a.panelsHidden) return false;
  const paneRect* r = placeOf(id);
  return r && r->X == 0 && r->Y == 0;
}

tileRules paneCards::rules(float body) const {
  return tilesRules([this](std::string_view id) { return ws.canvasPane(id); },
                    [this](std::string_view id) { return ws.sidePane(id); }, ws.a.panels, body, false);
}

void paneCards::placeIn(fw::Node& n, const paneRect& r) const {
  n.style.absolute = true;
  n.style.left = r.X;
  n.style.top = r.Y;
  if (r.X + r.W >= ws.geo.w - 0.5f) n.style.right = 0;
  else n.style.width = r.W;
  if (r.Y + r.H >= ws.geo.h - 0.5f) n.style.bottom = 0;
  else n.style.height = r.H;
}

void workspace::view(fw::Ui& ui, const std::shared_ptr<app::Project>& p) {
  if (!files || files->project() != p) {
    // A session of the room the last project was a session of keeps the
    // ticket the person had open (its panes come with the project).
    const auto was = files ? files->project() : nullptr;
    const std::string ticketKept = was && app::SameRoom(*was, *p) ? review().shownThread() : "";
    // A reset runs at most once per project met. The focused element lets
    // go first, so a field commits what was typed while its project is open.
    ui.Blur();
    cards_->blurring = true;
    if (files && files->project()) reset();
    else if (resets == 0) reset();
    if (p->Demo) minimap = 1;
    files->set(p);
    realRoot = realPath(p->Root);
    loadTiles(*p);
    keysTo = tiles.Focus;
    if (!ticketKept.empty()) review().openTicket(*p, ticketKept);
  }
  if (!a.ctl().Err.empty()) mapFace().openFailed();
  errorsToNotices(*p);
  review().showSaved(*p);
  mapFace().tickSearch(ui, *p);
  p->map().KeepMapCurrent();
  keepPanes(*p);
  // A kind's state goes with its last pane; a give waiting for its cards
  // goes on once they show.
  for (const auto& [kind, t] : paneKinds.all())
    if (!kindInTree(tiles, kind)) t->gone();
  plan().giveWhenRead(*p);
  // The notice after a capture that passed, whichever panes are on show.
  capture().followCapture(*p);
  mapFace().syncScene(ui, *p);
  settings().syncPeople(ui, *p);
  // Live screens and previews follow their sessions every frame.
  capture().followLive(ui, *p);
  // The set-up agent's progress is told in system notifications.
  capture().followSetup();
  capture().liveShortcuts(ui, *p);
  // A waiting link and a link check the person asked for.
  followPending();
  review().followCheck(*p);
  // Prompts their fields ended since the last frame are answered or dropped.
  plan().settleBoardFields(*p);
  // The pane focused when a question comes up hosts it.
  settings().hostQuestion();
  mapFace().revealPending(*p);
  auto blurred = base::ScopeExit([this] { cards_->blurring = false; });

  ui.FilterKeys([this](const fw::KeyEvent& e) {
    if (!e.down || e.repeat) return false;
    int mods = e.mods & (fw::kCtrl | fw::kAlt | fw::kShift | fw::kSuper);
    if (e.key == "\\" && mods == fw::kCtrl) {
      a.TogglePanels();
      return true;
    }
    if ((e.key == "t" || e.key == "T") && mods == (fw::kCtrl | fw::kShift)) {
      a.WriteOpenCommentsCommand();
      return true;
    }
    return false;
  });

  fw::Style col;
  col.grow = 1;
  ui.Column("workspace", col, [&] {
    fw::Style row;
    row.axis = fw::Axis::Row;
    row.grow = 1;
    row.shrink = 1;
    row.basis = 0;
    row.min_width = 0;
    row.min_height = 0;
    fw::Node& body = ui.Row("body", row, [&] {
      cards_->centreView(ui, *p, !a.sidebarHidden && !a.panelsHidden, bodyW_, bodyH_);
    });
    if (auto b = ui.Bounds(body)) {
      bodyW_ = b->w;
      bodyH_ = b->h;
    }
  });
  mapFace().fitMapShape(ui, *p);
}

void paneCards::centreView(fw::Ui& ui, app::Project& p, bool sidebar, float bw, float bh) {
  layoutMemo& m = layout_;
  // The tree shown and the rules stand while the tiling, what shows and the
  // side columns are as they were; a new tree is taken in after the sidebar,
  // which still reads the last frame's.
  std::unique_ptr<shownTile> fresh;
  bool made = false;
  if (!m.tree || !ws.shownTiles || ws.shownTiles.get() != m.shown || !sameTiles(bw)) {
    auto vis = [this](const std::string& id) { return ws.visible(id); };
    fresh = ws.tiles.shown(vis);
    if (!fresh) {
      ws.ensureMap();
      fresh = ws.tiles.shown(vis);
    }
    made = true;
    m.rules = rules(bw);
    m.ids = shell::panes(fresh.get());
    m.nodes.clear();
    keepTree(ws.tiles.Root.get());
    m.kinds.clear();
    for (const paneSpec& ps : ws.tiles.Panes) m.kinds.emplace_back(ps.ID, ps.Kind);
    m.zoomed = ws.tiles.Zoomed;
    m.zoomShown = !ws.tiles.Zoomed.empty() && ws.visible(ws.tiles.Zoomed);
    m.inspector = ws.a.panels.inspector;
    m.ticket = ws.a.panels.ticket;
    m.body = bw;
    m.shown = fresh.get();
    m.tree = fresh != nullptr;
    m.placed = false;
  }
  const shownTile* shown = made ? fresh.get() : ws.shownTiles.get();
  if (!ws.keysTo.empty() && std::find(m.ids.begin(), m.ids.end(), ws.keysTo) == m.ids.end()) ws.keysTo.clear();
  const tileRules& r = m.rules;
  float w = 0;
  if (sidebar) {
    float least = shown ? r.leastAlong(shown, true) : 0;
    w = ws.a.panels.sidebarBeside(bw, least);
    sidebarColumn(ui, p, w);
  }
  float tw = bw <= 0 ? 0 : std::max(bw - w - 2 * kTilesMargin, 0.0f);
  float th = bw <= 0 ? 0 : std::max(bh - 2 * kTilesMargin, 0.0f);
  if (made || !m.placed || m.w != tw || m.h != th || ws.geo.w != tw || ws.geo.h != th) {
    ws.geo = r.layout(shown, tw, th);
    memosMade_ = false;
    // Each divider's key at most once, in the tree's order.
    m.dividers.clear();
    std::function<void(const shownTile&)> walk = [&](const shownTile& n) {
      if (n.leaf()) return;
      std::string key = dividerKey(n.t);
      auto place = ws.geo.splits.find(n.path);
      bool seen = std::any_of(m.dividers.begin(), m.dividers.end(),
                              [&](const layoutMemo::divider& d) { return d.key == key; });
      if (!key.empty() && !seen && place != ws.geo.splits.end())
        m.dividers.push_back(
            {&n, key, &place->second, fw::Key("split-divider-" + key), dividerVersion(place->second)});
      walk(*n.a);
      walk(*n.b);
    };
    if (shown) walk(*shown);
    dividersMade_ = true;
    m.w = tw;
    m.h = th;
    m.placed = m.tree;
  }
  if (made) ws.shownTiles = std::move(fresh);
  // The focus never stays on a pane that no longer shows (a closed thread, a
  // pane behind a zoom): what it hosts, a prompt or a question, would show nowhere.
  if (!m.ids.empty() && std::find(m.ids.begin(), m.ids.end(), ws.tiles.Focus) == m.ids.end()) {
    const std::string was = ws.tiles.Focus;
    ws.focusOnShow();
    if (ws.tiles.Focus != was) {
      ws.choosePane(ws.tiles.Focus);
      ws.save();
    }
  }

  fw::Style cards;
  cards.axis = fw::Axis::Row;
  cards.grow = 1;
  cards.basis = 0;
  cards.min_width = 0;
  cards.min_height = 0;
  cards.padding = fw::Edges(kTilesMargin);
  fw::Node& area = ui.Row("cards", cards, [&] {
    if (ws.shownTiles) tilesView(ui, p, *ws.shownTiles);
    if (ws.shownTiles ? frameHost.empty() : ws.noticeHost().empty()) {
      fw::Style over;
      over.absolute = true;
      over.left = over.top = over.right = over.bottom = 0;
      // Its button, when it has one, takes its clicks; nothing else here does.
      fw::Node& centre = ui.Box("centre-notice", over, [&] { ws.noticeView(ui, tw, 0); });
      if (ws.noticeAct && ws.noticeShowing()) centre.hit_children_only = true;
      else centre.PassThrough();
    }
    // A pending question with no pane to host it shows in the centre.
    if (ws.settings().questionUp() && ws.settings().askHost().empty()) {
      fw::Style over;
      over.absolute = true;
      over.left = over.top = over.right = over.bottom = 0;
      over.align_items = fw::Align::Center;
      ui.Column("centre-asks", over, [&] { ws.settings().asksView(ui, p, tw); }).hit_children_only = true;
    }
  });
  paneDrop(ui, area, r);
  if (sidebar) {
    float most = std::max(kSidebarLeast,
                          std::min(kSidebarMost, w + r.slackAcross(ws.shownTiles.get(), ws.geo)));
    fw::Style at;
    at.absolute = true;
    at.left = w;
    at.top = at.bottom = 0;
    at.width = kDivider;
    at.axis = fw::Axis::Row;
    ui.Box("sidebar-divider", at, [&] {
      auto [n, m] = theme::SplitGrip(ws.a.sidebarEdge, ui, true, "Sidebar width", w);
      n->style.grow = 1;
      dragReport rep{m.Moved, m.Began, m.Ended, m.Canceled, m.Reset};
      if (ws.a.panels.take(ws.a.panels.sidebar, ws.a.panels.sideFrom, rep, m.To, w, kSidebarLeast, most))
        ws.settled = true;
    });
  }
}

void paneCards::sidebarColumn(fw::Ui& ui, app::Project& p, float w) {
  fw::Style s;
  s.width = w;
  s.shrink = 0;
  s.clip = true;
  theme::OnGround(ui, "sidebar-box", s, [&] {
    fw::Style top;
    top.axis = fw::Axis::Row;
    top.height = 60;
    top.shrink = 0;
    top.align_items = fw::Align::Center;
    top.padding = fw::Edges(0, 8, 0, barStart());
    top.Gap(2);
    ui.Row("sidebar-top", top, [&] {
      sidebarToggle(ui);
      fw::Style spacer;
      spacer.grow = 1;
      ui.Box("sidebar-top-spacer", spacer);
      ws.windowButtons(ui, p, planFits(w, ws.capture().liveHere(p)));
    });
    fw::Style line;
    line.shrink = 0;
    line.padding = fw::Edges(0, 12, 4, 22);
    ui.Column("project-title", line, [&] {
      fw::TextStyle ts;
      ts.size = 14;
      ts.weight = 600;
      ts.wrap = false;
      ts.max_lines = 1;
      ts.color = theme::For(ui).Text;
      // The project line: the name, the session's faces, then the capture log
      // and Capture buttons. The name keeps room to be read: what follows it
      // goes down a line before the name is cut below that room.
      fw::Style nameRow;
      nameRow.axis = fw::Axis::Row;
      nameRow.align_items = fw::Align::Center;
      nameRow.wrap = true;
      nameRow.Gap(4);
      ui.Row("project-line", nameRow, [&] {
        constexpr float kNameRoom = 80;
        fw::Style name;
        name.grow = 1;
        name.shrink = 1;
        name.min_width = std::min(theme::TextWidth(p.Name, ts.size, ts.weight), kNameRoom);
        ui.Text("project-name", p.Name, ts, name).Tooltip(p.Root);
        ws.settings().sessionCapsule(ui, p);
        if (!p.Demo) {
          ws.capture().captureLogButton(ui, p, 24);
          ws.capture().captureButton(ui, p, 24);
        }
      });
      // The capture line shows here while the lead map, whose header holds it, is not on show.
      if (!ws.paneOnShow(ws.leadID()) && (ws.capture().hasCaptureLine(p) || p.guest))
        ws.capture().captureLine(ui, p, p.guest ? 0 : std::max(0.0f, w - 68));
    });
    fw::Style rest;
    rest.grow = 1;
    rest.basis = 0;
    rest.min_height = 0;
    ui.Column("sidebar-body", rest, [&] { ws.capture().sidebarBody(ui, p); });
  });
}

// What a general header is drawn from, read once a frame: whether it is
// kept whole and under which version, and what its build needs.
struct paneCards::headerFacts {
  paneType* type = nullptr;  // none for a kind no mount registered
  paneTitleWords t;
  fw::Color muted;
  bool pairs = false, renaming = false, keepable = false, pieces = false, gripOn = false;
  bool dragged = false, rests = false;
  uint64_t titleVersion = 0, controlsVersion = 0, toolsVersion = 0;
  // The least width the title keeps: its own, less what the controls need in a narrow pane.
  float least = 0;
  // The pane is too narrow for its name beside its controls: the header
  // keeps the pane's symbol alone, which goes last, so panes side by side
  // are still told apart.
  bool symbolOnly = false;
  // The whole header stands while this does (the kept chrome's, or its
  // title's, tools' and controls' together).
  bool whole = false;
  uint64_t version = 0;
};

paneCards::headerFacts paneCards::headerOf(fw::Ui& ui, app::Project& p, const std::string& id, const paneSpec& s) {
  headerFacts f;
  // Compared as a view: its length first, not each literal's.
  const std::string_view kind = s.Kind;
  const theme::Tokens& tk = ws.frameTokens_ ? *ws.frameTokens_ : theme::For(ui);
  f.muted = ws.paneKinds.canvas(kind) ? tk.TextMutedOnFill : tk.TextMuted;
  // Each kind's title comes from the mount that draws it.
  f.type = ws.paneKinds.find(kind);
  f.t = f.type ? f.type->title(p, id, s) : paneTitle(s);
  f.pairs = f.type && f.type->switched(id);
  f.renaming = f.type && f.type->renaming(s);
  // A header drawn only from the pane's kind, title, focus, width and menu
  // is kept; one with the window's own controls at its start, switches or
  // tools drawn from the project's data, or a rename field is built every
  // frame. A kept header's name is a drag source all the same.
  const bool start = ws.leftmost(id);
  const bool tooled = f.type && f.type->tooled();
  f.keepable = !start && !f.pairs && !f.renaming && !tooled;
  // Otherwise its title and its controls are kept each on their own, and
  // what lies between them is built every frame.
  f.pieces = !f.keepable && !f.renaming;
  f.gripOn = ws.tiles.Zoomed.empty() && ws.shownTiles && !ws.shownTiles->leaf();
  float width = 0;
  if (const paneRect* r = ws.placeOf(id)) width = r->W;
  f.rests = ws.resting(id);
  f.dragged = f.gripOn && ws.nameDragged(ui, id);
  // The seed spells "title" in ASCII: each kept part starts from its own name.
  f.titleVersion = mixVersion(mixVersion(mixVersion(uint64_t(0x7469746c65), s.Kind), f.t.title), f.t.subtitle);
  f.titleVersion = mixVersion(mixVersion(mixVersion(f.titleVersion, f.t.symbol), width), &tk);
  f.titleVersion = mixVersion(f.titleVersion, uint64_t(f.rests) | uint64_t(f.gripOn) << 1 | uint64_t(f.dragged) << 2);
  f.controlsVersion = ws.controlsVersion(ui, id);
  // The title keeps its own width (a long one gives way past 120), but never
  // so much that the pane's controls leave the card: they are what closes it.
  f.least = theme::PaneTitleLeast(f.t.title, "", 120) + (f.t.symbol.empty() ? 0 : 21);
  if (width > 0) f.least = std::min(f.least, std::max(0.0f, width - headerRoomTaken(ws, id)));
  f.symbolOnly = !f.t.symbol.empty() && width > 0 && width - headerRoomTaken(ws, id) < kSymbolRoom + kNameStart;
  f.titleVersion = mixVersion(mixVersion(f.titleVersion, f.least), uint64_t(f.symbolOnly));
  // The tools, kept under what they show.
  if (tooled) f.toolsVersion = f.type->toolsVersion(p, tk);
  if (f.keepable) {
    f.whole = true;
    f.version = mixVersion(mixVersion(mixVersion(f.titleVersion, s.Subject), &p), f.controlsVersion);
  } else if (tooled && f.pieces && !f.pairs && !start) {
    // Every part of a tools header is kept under its own version, and what
    // lies between them is drawn from nothing else.
    f.whole = true;
    f.version = mixVersion(mixVersion(mixVersion(mixVersion(f.titleVersion, f.toolsVersion), f.controlsVersion), &p), s.Subject);
  }
  return f;
}

void paneCards::paneCard(fw::Ui& ui, app::Project& p, const std::string& id, const cardMemo& memo) {
  if (!memo.rect) return;
  auto [s, ok] = ws.tiles.spec(id);
  if (!ok) return;
  const paneRect& place = *memo.rect;
  // Compared as a view: its length first, not each literal's.
  const std::string_view kind = s.Kind;
  const theme::Tokens& tk = theme::For(ui);
  paneType* type = ws.paneKinds.find(kind);
  const bool canvas = ws.paneKinds.canvas(kind);
  const bool ownHeader = type && type->ownHeader();
  fw::Color bg = canvas ? tk.Canvas : tk.Pane;
  const std::string& host = frameHost;
  if (canvas && kind != "map" && !bareBodies) ws.mapFace().followPaneMap(ui, p, id);
  // The device stack stands in place of this pane's canvas.
  const bool stacked = !bareBodies && ws.mapFace().stackedIn(p, id);
  // A project that cannot capture yet shows its set-up page instead of the map.
  const bool setup = !stacked && !bareBodies && ws.capture().setupShows(p, id);
  // The card's frame (its card, header and edge) is kept around its body
  // while its header is kept whole: the body is built every frame.
  std::optional<headerFacts> facts;
  std::optional<MapFace::mapFacts> map;
  if (!stacked && !setup && id != "inspector" && !ownHeader) {
    if (kind == "map") map = ws.mapFace().mapHeaderOf(ui, p, id);
    else facts = headerOf(ui, p, id, s);
  }
  const bool framed = !stacked && !setup && (ownHeader || (facts && facts->whole) || (map && map->whole));
  // The seed spells "card" in ASCII: each kept part starts from its own name.
  uint64_t frameVersion = mixVersion(mixVersion(uint64_t(0x63617264), &tk), s.Kind);
  if (facts) frameVersion = mixVersion(frameVersion, facts->version);
  if (map) frameVersion = mixVersion(frameVersion, map->version);
  const std::string_view bodyKey = id == "inspector" ? "inspector-body" : "pane-body";
  auto body = [&] {
    if (bareBodies) return;
    if (canvas) ws.mapFace().canvasBox(ui, p, id);
    else if (id == "inspector") ws.mapFace().inspectorView(ui, p);
    // The kind's own body, and the questions its pane hosts over it.
    if (type) type->body(ui, p, id, s);
    if (!canvas) ws.settings().paneAsks(ui, p, id);
    // The board prompt over the focused pane.
    if (ws.plan().boardPrompted() && id == ws.tiles.Focus) ws.plan().boardPromptView(ui, p, place.W);
    // The canvas pane that hosts the notice draws it over its body, clear of
    // the canvas's own controls along its bottom edge.
    if (host == id) {
      const canvas::Canvas* cv = canvas ? ws.canvasNamed(id) : nullptr;
      ws.noticeView(ui, place.W, cv ? float(cv->HUDSide()) : 0, cv ? float(cv->Foot()) : 0);
      ws.mapFace().outcomeView(ui, id, place.W);
    }
    if (canvas && ws.settings().questionUp() && ws.settings().askHost() == id) {
      fw::Style layer;
      layer.absolute = true;
      layer.left = layer.right = layer.top = 0;
      layer.bottom = 34;
      layer.align_items = fw::Align::Center;
      ui.Column("canvas-asks", layer, [&] { ws.settings().asksView(ui, p, place.W); }).hit_children_only = true;
    }
  };
  const bool around = framed && keepChrome;
  auto frame = [&] {
    theme::PaneCard(ui, "card", [&] {
      if (stacked) {
        ws.mapFace().stackPane(ui, p, id);
        if (ws.plan().boardPrompted() && id == ws.tiles.Focus) ws.plan().boardPromptView(ui, p, place.W);
        if (host == id) ws.noticeView(ui, place.W, 0);
        return;
      }
      if (setup) {
        ws.capture().setupPane(ui, p, id);
        // A board asked for meanwhile is named over the page.
        if (ws.plan().boardPrompted() && id == ws.tiles.Focus) ws.plan().boardPromptView(ui, p, place.W);
        if (host == id) ws.noticeView(ui, place.W, 0);
        return;
      }
      if (id == "inspector") ws.mapFace().inspectorHeader(ui, p);
      else if (map) ws.mapFace().mapHeader(ui, p, id, *map);
      else if (kind == "map") ws.mapFace().canvasHeader(ui, p, id);
      else if (!ownHeader) paneHeader(ui, p, id, s, *facts);
      // The bodies come with the parts that own each kind.
      fw::Style rest;
      rest.grow = 1;
      rest.basis = 0;
      rest.min_height = 0;
      if (around) ui.Slot(bodyKey, rest);
      else ui.Column(bodyKey, rest, body);
    }, bg).style.grow = 1;
  };
  fw::Style col;
  col.axis = fw::Axis::Column;
  fw::Node& card = around ? ui.KeptAround(memo.key, frameVersion, col, byRef(frame), byRef(body))
                          : ui.Box(memo.key, col, byRef(frame));
  // A whole header's name is a drag source, registered from outside what is kept.
  if (facts && facts->whole && facts->gripOn) namedDrag(ui, card, id, facts->keepable);
  if (map && map->whole && map->gripOn) namedDrag(ui, card, id, false);
  card.Label(memo.label);
  placeIn(card, place);
  card.watch_pointer = [this, id](const fw::PointerEvent& e) {
    if (e.kind != fw::PointerEvent::Down) return;
    ws.choosePane(id);
    if (!keysIn[id]) pressedFromOutside = id;
  };
  // The blur asked for at a new project takes effect after this frame.
  bool inside = !blurring && ui.FocusWithin(card);
  // A press that left the keys outside (on a header tool, which keeps
  // them where they were) gives them to the pane it chose.
  if (pressedFromOutside == id) {
    pressedFromOutside.clear();
    if (!inside && !blurring) ws.keysTo = id;
  }
  if (*memo.keysIn != inside) {
    *memo.keysIn = inside;
    if (inside && ws.tiles.Focus != id) ws.choosePane(id);
  }
  // The pane's key owner: the root its kind hangs its keys on, else the
  // card; a canvas pane's canvas names itself (canvasBox). It takes the keys
  // as the pane does, and whenever the focused pane's keys would go nowhere.
  if (!canvas) {
    card.focusable = true;
    card.role = fw::Role::Group;
    fw::FocusHandle owner = type && !stacked && !setup ? type->keyOwner() : fw::FocusHandle{};
    if (!owner) owner = ui.Handle(card);
    // A press on the card's own ground (a title, a header's bare stretch)
    // focuses the card as the nearest element that takes the keys: they go
    // on to the owner, which answers them.
    if (owner.id != card.id && ui.Focused(card)) ws.keysTo = id;
    if (ws.keysTo == id) {
      ws.keysTo.clear();
      ui.Focus(owner);
    }
    if (id == ws.tiles.Focus) ui.SetFocusHome(owner);
  }
}

void paneCards::paneHeader(fw::Ui& ui, app::Project& p, const std::string& id, const paneSpec& s,
                           const headerFacts& f) {
  const paneTitleWords& t = f.t;
  const fw::Color muted = f.muted;
  const bool keepable = f.keepable, pieces = f.pieces, gripOn = f.gripOn;
  const bool rests = f.rests, dragged = f.dragged;
  auto build = [&] {
    theme::PaneHeader(ui, "pane-header", [&] {
      ws.headerStart(ui, id);
      theme::PaneTitleParts parts;
      // The subtitle and then the tools give way before the title.
      const float least = f.least;
      // What stands in the header's start is never narrower than the
      // title's name keeps (its symbol and a word's start), so a start with
      // less room than that leaves it out whole.
      const float whole = std::max(least, (t.symbol.empty() ? 0.0f : kSymbolRoom) + kNameStart);
      const bool symbolOnly = f.symbolOnly;
      constexpr float kSymbol = 13;
      auto wholeIn = [&](fw::Style& room) {
        if (symbolOnly) {
          room.basis = kSymbol;
          room.grow = 0;
          room.min_width = room.max_width = kSymbol;
          return;
        }
        room.min_width = whole;
        room.max_width = std::max(*room.max_width, whole);
      };
      auto title = [&] {
        if (symbolOnly) {
          fw::Style rs;
          rs.axis = fw::Axis::Row;
          rs.align_items = fw::Align::Center;
          rs.shrink = 0;
          fw::Node& row = ui.Row("pane-title", rs, [&] {
            parts.name = &ui.Row("pane-name", rs, [&] {
              fw::Icon(ui, "symbol", t.symbol, kSymbol, fw::IconStyle{muted}).style.shrink = 0;
            });
          });
          row.Label(t.title).Tooltip(t.title);
          parts.row = &row;
        } else {
          parts = theme::PaneTitle(ui, "pane-title", t.symbol, t.title, t.subtitle, muted, muted);
        }
        if (parts.row && !symbolOnly) {
          parts.row->Label(t.title);
          parts.row->style.min_width = least;
          if (!pieces) {
            roomFor(parts.row->style, t, least);
            wholeIn(parts.row->style);
          }
        }
        if (parts.name) {
          if (!keepable && !pieces) ws.grip(ui, *parts.name, id);
          else if (gripOn) ws.gripLook(ui, *parts.name, dragged);
          parts.name->style.opacity = rests ? 0.55f : 1;
        }
      };
      // The title stands in a group that takes at most the room the
      // controls leave: given less than the name needs, it leaves the title
      // out whole rather than run it under them.
      fw::Style start = theme::PaneHeaderStart();
      roomFor(start, t, least);
      // It starts from the title's least and gives way, after the tools,
      // down to nothing: the controls are what closes the pane.
      start.basis = least + 10;
      start.shrink = 0.000001f;
      start.min_width = 0;
      start.max_width = *start.max_width + 10;
      ui.Row("pane-header-start", start, [&] {
        if (pieces) {
          fw::Style room;
          room.axis = fw::Axis::Row;
          room.align_items = fw::Align::Center;
          roomFor(room, t, least);
          wholeIn(room);
          fw::Node& box = ws.keepOr(ui, "pane-title-box", f.titleVersion, room, title);
          // Whether the subtitle fits is decided from the room the title had;
          // tools that change width change that room, so a kept title is
          // built again whenever its laid-out width moves.
          if (auto b = ui.Bounds(box)) ui.RebuildUnlessWide(box, b->w);
          // A whole header's name is made a drag source by its card.
          if (gripOn && !f.whole) ws.dragByName(ui, box, id);
        } else {
          title();
        }
      });
      // A rename field stands over the title, within the room the controls
      // leave: it comes after them, so it finds where they stand.
      if (f.type && !f.renaming) f.type->headerParts(ui, p, id, ui.Parent(), parts.name, s);
      fw::Style spacer;
      spacer.grow = 1;
      ui.Box("pane-spacer", spacer);
      // Tools spaced as the header's own children are, kept under what they
      // show. Short of room they give way after the title's subtitle, from
      // their end, a whole tool at a time: each keeps its own width, and one
      // that does not fit whole is left out rather than cut.
      fw::Style tools;
      tools.axis = fw::Axis::Row;
      tools.align_items = fw::Align::Center;
      tools.Gap(8);
      tools.shrink = 0.001f;
      tools = givesWayWhole(tools);
      // A kind whose tools stand in its body (a board's bar) records what
      // they left out there.
      std::vector<std::string>& cut = ws.toolsCut[id];
      if (f.type && f.type->tooled()) cut.clear();
      if (f.type && f.type->tooled() && f.type->toolsShown()) {
        fw::Node& box = ws.keepOr(ui, "pane-tools-box", f.toolsVersion, tools, [&] {
          f.type->tools(ui, p);
          for (fw::Node* tool : ui.Parent().children) tool->style.shrink = 0;
        });
        // The tools left out as the last layout placed them: the pane's menu offers them.
        if (auto b = ui.Bounds(box))
          for (const fw::Node* tool : box.children)
            if (auto tb = ui.Bounds(*tool); tb && !b->Holds(*tb)) cut.push_back(tool->key.text());
      }
      if (pieces) {
        fw::Style end;
        end.axis = fw::Axis::Row;
        end.align_items = fw::Align::Center;
        end.shrink = 0;
        ws.keepOr(ui, "pane-controls-box", f.controlsVersion, end, [&] { ws.paneControls(ui, id, true); });
      } else {
        ws.paneControls(ui, id, true);
      }
      if (f.type && f.renaming) f.type->headerParts(ui, p, id, ui.Parent(), parts.name, s);
    });
  };
  if (!keepable) {
    build();
    return;
  }
  fw::Style box;
  box.shrink = 0;
  ws.keepOr(ui, "pane-chrome", f.version, box, build);
}

fw::Node& workspace::keepOr(fw::Ui& ui, fw::Key key, uint64_t version, const fw::Style& style,
                            const std::function<void()>& children) {
  return cards_->keepChrome ? ui.Kept(std::move(key), version, style, children) : ui.Box(std::move(key), style, children);
}

}  // namespace tandrel::ui::shell
