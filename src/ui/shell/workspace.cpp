/*
 * Keeps the main window's panes in step with the open project: which are in the tile tree, which
 * show, which has the focus and which map leads. `tiles` holds the tree, focus and zoom, `panes`
 * holds the state of single panes, and `lead` with `canvas` names the map that commands fall back
 * to. Code that adds a pane changes the tree, gives the pane its canvas, then calls choosePane,
 * which can make a map the lead only once its canvas exists. The layout goes to the project
 * through save and comes back in loadTiles.
 */
#include "ui/shell/workspace.h"

#include <malloc.h>

#include <algorithm>

#include "app/journey_index.h"
#include "app/map.h"
#include "app/problem.h"
#include "ui/shell/app.h"

namespace tandrel::ui::shell {

base::Result<std::string> paneFiles::photo(std::string_view name) const {
  auto p = project();
  if (!p) return std::unexpected(base::Error("no project is open"));
  // Comment photos are read by the comment panes' own part.
  return std::unexpected(base::Errorf("photo %s: not found", name));
}

base::Result<std::string> paneFiles::screenPicture(std::string_view name) const {
  auto p = project();
  if (!p) return std::unexpected(base::Error("no project is open"));
  return p->FlowPicture(name, 350);
}

// Runs the release once per entry of kReleaseDelays on a thread of its own. Cancelling first keeps
// one such thread at a time, and the thread works on a copy of the function, so it never touches
// this object.
void memoryRelease::start() {
  cancel();
  auto release = this->release ? this->release : [] { ::malloc_trim(0); };
  thread_ = std::jthread([release](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
    auto begun = std::chrono::steady_clock::now();
    for (auto d : kReleaseDelays) {
      std::unique_lock lock(mu);
      // Deadlines count from begun, not from the release before: delays of 2 s and 10 s would fire
      // 2 s and 10 s after the start. The predicate is always false, so a stop only wakes the wait
      // early and the next line returns.
      if (cv.wait_until(lock, stop, begun + d, [] { return false; })) return;
      if (stop.stop_requested()) return;
      release();
    }
  });
}

void memoryRelease::cancel() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
  thread_ = {};
}

// One sentence comes back as it is, with no stop added. From two on they are joined and closed:
// "Saved" and "Closed" give "Saved. Closed."
std::string sentences(const std::vector<std::string>& list) {
  if (list.empty()) return "";
  if (list.size() == 1) return list[0];
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ". ";
    out += list[i];
  }
  if (out.empty() || out.back() != '.') out += ".";
  return out;
}

namespace {
// The kinds whose panes need a paneCanvas. splitPane, openInPane and loadTiles make one by this
// test and canvasOf refuses the rest, so a new canvas kind has to be added here.
bool canvasKind(std::string_view k) {
  return k == "map" || k == "journey" || k == "pair" || k == "board";
}
std::vector<std::string> panes_of(const shownTile* s) { return shell::panes(s); }
}  // namespace

workspace::workspace(App& owner) : a(owner) {}

workspace::~workspace() { releaser.cancel(); }

std::shared_ptr<app::Project> workspace::project() const { return a.ctl().Project(); }

void workspace::withProject(const std::function<void(app::Project&)>& f) {
  if (auto p = project()) f(*p);
}

// Empties the layout for the next project. The sidebar tab and the Details switch are carried
// over, and the default tiling stands until loadTiles replaces it.
void workspace::reset() {
  ++resets;
  a.previewSeen.clear();
  int mode = minimapNamed(a.window.Minimap);
  close();
  if (files && files->swapOut()) releaser.start();
  std::string tab = sideTab;
  bool details = inspDetails;
  files = std::make_shared<paneFiles>();
  realRoot.clear();
  lead.clear();
  tiles = defaultTiling();
  panes.clear();
  shownTiles.reset();
  geo = {};
  tileEdges.clear();
  ratioFrom.clear();
  keysTo.clear();
  keysIn.clear();
  landAt.reset();
  selected.clear();
  inspectorOpen = true;
  settled = false;
  notice.clear();
  noticeAt = {};
  noticeHelp.clear();
  noticeAct.reset();
  menuOpen_.clear();
  sideTab = tab;
  inspDetails = details;
  mapCanvas = std::make_shared<paneCanvas>(paneCanvas{"map"});
  canvas = mapCanvas;
  minimap = mode;
  closed_ = false;
}

void workspace::close() {
  // The picture stores of the canvases stop with their canvases' own part.
  closed_ = true;
}

// Clears the help and the action of the notice before, so callers that attach either must do it
// after this call.
void workspace::setNotice(std::string words) {
  notice = std::move(words);
  noticeAt = a.clock().Now();
  noticeHelp.clear();
  noticeAct.reset();
}

std::chrono::milliseconds workspace::noticeFor() const {
  return noticeAct ? std::chrono::seconds(10) : std::chrono::seconds(6);
}

bool workspace::noticeShowing() const {
  return !notice.empty() && a.clock().Now() - noticeAt < noticeFor();
}


std::string workspace::noticeHost() const {
  auto shown = panes_of(shownTiles.get());
  std::string l = leadID();
  if (std::find(shown.begin(), shown.end(), l) != shown.end()) return l;
  for (const auto& id : shown)
    if (canvasKind(tiles.spec(id).first.Kind)) return id;
  return "";
}

// Says whether a pane may show, not whether the tree has it. The ticket and the inspector can keep
// their tile while hidden, and come back with a ticket or a selection.
bool workspace::visible(const std::string& id) const {
  if (a.panelsHidden) return id == leadShown();
  if (id == "ticket") return !ticket.empty();
  if (id == "inspector") return !selected.empty() && inspectorOpen;
  return true;
}

std::string workspace::leadShown() const {
  std::string l = leadID();
  if (tiles.has(l)) return l;
  if (auto m = tiles.firstMap(); !m.empty()) return m;
  return tiles.Focus;
}

// Works out the shown tree afresh from `tiles`, so it follows a change at once, while target and
// activeTarget read the stored shownTiles.
bool workspace::paneOnShow(const std::string& id) const {
  if (!tiles.has(id)) return false;
  auto s = tiles.shown([this](const std::string& p) { return visible(p); });
  auto ids = panes_of(s.get());
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

int workspace::panesOnShow() const {
  int n = 0;
  for (const auto& id : shell::panes(tiles.Root.get()))
    if (visible(id)) ++n;
  return n;
}

std::shared_ptr<paneCanvas> workspace::canvasOf(const std::string& id) const {
  if (id == "map") return mapCanvas;
  auto [s, ok] = tiles.spec(id);
  if (!ok || !canvasKind(s.Kind)) return nullptr;
  auto it = panes.find(id);
  return it == panes.end() ? nullptr : it->second.canvas;
}

void workspace::choosePane(const std::string& id) {
  if (!tiles.has(id)) return;
  if (tiles.Focus != id) {
    tiles.Focus = id;
    save();
  }
  // Runs even when the focus did not change: focusOnShow sets Focus directly, and closePane relies
  // on this to bring lead and canvas into line. A focused journey pane leaves the lead alone.
  if (tiles.spec(id).first.Kind == "map")
    if (auto c = canvasOf(id)) {
      lead = id;
      canvas = c;
    }
}

void workspace::revealPane(const std::string& id) {
  if (!tiles.Zoomed.empty() && tiles.Zoomed != id) {
    zoomPane(id, true);
    return;
  }
  choosePane(id);
  keysTo = id;
}

void workspace::zoomPane(const std::string& id, bool on) {
  if (!tiles.has(id)) return;
  if (on) tiles.Zoomed = id;
  else if (tiles.Zoomed == id) tiles.Zoomed.clear();
  choosePane(id);
  keysTo = id;
  save();
}

// Moves the focus off a pane that is not on show, to the lead or, if the lead is that very pane,
// to the first one shown. Only Focus changes; lead and canvas need choosePane.
void workspace::focusOnShow() {
  auto s = tiles.shown([this](const std::string& p) { return visible(p); });
  auto ids = panes_of(s.get());
  if (std::find(ids.begin(), ids.end(), tiles.Focus) != ids.end()) return;
  std::string l = leadShown();
  if (l != tiles.Focus && tiles.has(l)) tiles.Focus = l;
  else if (l == tiles.Focus && !ids.empty()) tiles.Focus = ids.front();
}

std::shared_ptr<paneCanvas> workspace::target() const {
  auto ids = panes_of(shownTiles.get());
  if (std::find(ids.begin(), ids.end(), tiles.Focus) != ids.end())
    if (auto c = canvasOf(tiles.Focus)) return c;
  return canvas;
}

std::string workspace::activeTarget() const {
  std::string l = tiles.Zoomed.empty() ? tiles.Focus : tiles.Zoomed;
  auto ids = panes_of(shownTiles.get());
  if (std::find(ids.begin(), ids.end(), l) != ids.end() && tiles.has(l)) return l;
  if (!ids.empty()) return ids.front();
  return leadID();
}

std::string workspace::leadOrFocus() const {
  std::string l = leadID();
  return paneOnShow(l) ? l : activeTarget();
}

bool workspace::hasOtherVisible(const std::string& id) const {
  for (const auto& p : shell::panes(tiles.Root.get()))
    if (p != id && visible(p)) return true;
  return false;
}

// Describes the pane a split would open beside id. For the kinds in `singles` that is a map, with
// the id "map" if no tile has it, else with an empty id. A thread pane passes on the comment it
// has open now, which may differ from its Subject.
std::pair<paneSpec, bool> workspace::splitSpec(const std::string& id) const {
  auto [s, ok] = tiles.spec(id);
  if (!ok) return {{}, false};
  if (id == "map") return {{"", "map", "", false}, true};
  if (id == "inspector") {
    // A selected screen's stored frame comes with the inspector's own part.
    return {{}, false};
  }
  static const std::string_view singles[] = {"tasks", "session", "ticket", "components", "plan",
                                             "capture"};
  if (std::find(std::begin(singles), std::end(singles), s.Kind) != std::end(singles))
    return {{tiles.has("map") ? "" : "map", "map", "", false}, true};
  paneSpec n{"", s.Kind, s.Subject, false};
  if (s.Kind == "thread")
    if (auto it = panes.find(id); it != panes.end() && !it->second.openComment.empty())
      n.Subject = it->second.openComment;
  return {n, true};
}

void workspace::splitPane(const std::string& id, bool down) {
  if (!project()) return;
  auto [s, ok] = splitSpec(id);
  if (!ok) return;
  std::string n = tiles.split(id, down, s);
  if (n.empty()) return;
  // "map" is left out because canvasOf answers it from mapCanvas. The canvas must be there before
  // choosePane, or a new map pane would not become the lead.
  if (canvasKind(tiles.spec(n).first.Kind) && n != "map")
    panes[n].canvas = std::make_shared<paneCanvas>(paneCanvas{n});
  choosePane(n);
  keysTo = n;
  save();
}

// Down needs both too little width and enough height. If the two least widths and the divider came
// to 640, a pane 600 wide would split down when tall enough, else to the right. A pane with no
// size yet also splits right.
bool workspace::defaultSplitDown(const std::string& id, const paneKind& kind) const {
  auto it = geo.panes.find(id);
  paneRect r = it == geo.panes.end() ? paneRect{} : it->second;
  if (r.W <= 0 && r.H <= 0) return false;
  float need = leastWidth(tiles.spec(id).first.Kind) + leastWidth(kind) + kDivider;
  return r.W < need && r.H >= 2 * kLeastHeight + kDivider;
}

void workspace::placeDefault(paneSpec s, const std::string& near) {
  if (s.ID == "map") {
    tiles.addDocked(std::move(s), 0, "", "left");
    return;
  }
  std::string anchor = !near.empty() && paneOnShow(near) ? near : activeTarget();
  side at = !anchor.empty() && defaultSplitDown(anchor, s.Kind) ? "bottom" : "right";
  tiles.addDocked(std::move(s), 0, anchor, at);
}

void workspace::openSingleton(paneSpec s, bool focus, const std::string& near) {
  if (!project()) return;
  // visible() admits only the lead while panels are hidden, so the pane would not show. The panels
  // come back but the sidebar stays hidden.
  if (a.panelsHidden) {
    a.panelsHidden = false;
    a.sidebarHidden = true;
  }
  std::string id = s.ID;
  if (!tiles.has(id)) {
    if (!tiles.restore(s)) placeDefault(s, near);
    if (focus) {
      choosePane(id);
      keysTo = id;
    }
  } else if (focus) {
    revealPane(id);
  } else if (!tiles.Zoomed.empty() && tiles.Zoomed != id) {
    tiles.Zoomed.clear();
  }
  save();
}

void workspace::openInPane(paneSpec s) {
  if (!project() || s.Subject.empty()) return;
  if (a.panelsHidden) {
    a.panelsHidden = false;
    a.sidebarHidden = true;
  }
  // Whether the inspector already shows this screen comes with the
  // inspector's own part; until then it never does.
  bool inspectorShows = false;
  std::string t = activeTarget();
  paneKind kind = s.Kind;
  std::string n = tiles.split(t, defaultSplitDown(t, kind), std::move(s));
  if (n.empty()) return;
  if (canvasKind(kind)) panes[n].canvas = std::make_shared<paneCanvas>(paneCanvas{n});
  else panes[n];
  choosePane(n);
  keysTo = n;
  if (inspectorShows) closeInspector();
  save();
}

void workspace::openRow(int kind, const std::string& subject) {
  if (kind == 0) openInPane({"", "journey", subject, false});
  else if (kind == 1) openInPane({"", "pair", subject, false});
}

void workspace::closePane(const std::string& id) {
  if (id == "ticket") {
    ticket.clear();
    return;
  }
  if (id == "inspector") {
    closeInspector();
    return;
  }
  if (!project()) return;
  if (!tiles.remove(id)) return;
  bool wasLead = id == lead;
  panes.erase(id);
  // The second test catches the main map: its lead may be stored as an empty string, which `id ==
  // lead` misses, but leadID() reads that as "map", now gone from the tree.
  if (wasLead || !tiles.has(leadID())) {
    lead.clear();
    canvas = mapCanvas;
    if (auto m = tiles.firstMap(); !m.empty())
      if (auto c = canvasOf(m)) {
        lead = m;
        canvas = c;
      }
  }
  focusOnShow();
  choosePane(tiles.Focus);
  keysTo = tiles.Focus;
  save();
}

void workspace::closeInspector() {
  selected.clear();
  if (!tiles.has("inspector") || shell::panes(tiles.Root.get()).size() <= 1) return;
  if (tiles.spec("inspector").first.Placed) tiles.remember("inspector");
  else tiles.remove("inspector");
  focusOnShow();
  choosePane(tiles.Focus);
  keysTo = tiles.Focus;
}

void workspace::ensureInspector() {
  if (tiles.has("inspector")) return;
  std::string z = tiles.Zoomed;
  paneSpec s{"inspector", "screen", "", false};
  if (!tiles.restore(s)) placeDefault(s, leadID());
  if (!z.empty()) tiles.Zoomed = z;
  save();
}

void workspace::ensureMap() {
  if (tiles.has(leadID())) return;
  if (auto m = tiles.firstMap(); !m.empty()) {
    if (auto c = canvasOf(m)) {
      lead = m;
      canvas = c;
    }
    return;
  }
  paneSpec s{"map", "map", "", false};
  if (!tiles.restore(s)) placeDefault(s, "");
  lead = "map";
  canvas = mapCanvas;
  save();
}

void workspace::saveTiles(app::Project& p) {
  std::optional<std::string_view> zoom;
  // A zoomed inspector is written as no zoom, since the selection it shows is not part of the
  // layout. An empty text is not stored, so the earlier layout stays.
  if (tiles.Zoomed == "inspector") zoom = "";
  std::string text = tiles.marshal(zoom);
  if (!text.empty()) p.SetPanes(text);
}

void workspace::save() { withProject([this](app::Project& p) { saveTiles(p); }); }

void workspace::loadTiles(app::Project& p) {
  auto [t, ok] = parseTiling(p.Panes());
  if (!ok) {
    t = defaultTiling();
    auto snap = p.Snapshot();
    bool journeys = snap.Map && snap.Map->Index && !snap.Map->Index->Journeys.empty();
    if (!p.Demo && !p.Capture.Running && !journeys) {
      // The plan-first layout: the plan beside the whole tree, zoomed.
      t.addDocked({"plan", "plan", "all", false}, 0, "", "right");
      t.Zoomed = "plan";
      t.Focus = "plan";
    }
  }
  if (t.Zoomed == "inspector") t.Zoomed.clear();
  for (auto& s : t.Panes) {
    if (s.ID == "map") s = {"map", "map", "", s.Placed};
    if (s.ID == "inspector") s = {"inspector", "screen", "", s.Placed};
  }
  tiles = std::move(t);
  panes.clear();
  for (const auto& s : tiles.Panes) {
    if (s.ID == "map") continue;
    paneState st;
    if (canvasKind(s.Kind)) st.canvas = std::make_shared<paneCanvas>(paneCanvas{s.ID});
    panes[s.ID] = std::move(st);
  }
  // Needs the canvases made just above. A focused map leads; otherwise the first map does, but
  // only if the main one has no leaf. Failing both, lead and canvas stay.
  if (tiles.spec(tiles.Focus).first.Kind == "map") {
    if (auto c = canvasOf(tiles.Focus)) {
      lead = tiles.Focus;
      canvas = c;
    }
  } else if (!tiles.leafOf("map")) {
    if (auto m = tiles.firstMap(); !m.empty())
      if (auto c = canvasOf(m)) {
        lead = m;
        canvas = c;
      }
  }
  focusOnShow();
}

// Must count the pane splitSpec would open: a tasks pane opens a map beside it, so it needs both
// least widths plus the divider. Keep `singles` equal to the list there. Down looks at height
// alone.
bool workspace::canSplit(const std::string& id, bool down, const paneRect& r) const {
  if (down) return r.H >= 2 * kLeastHeight + kDivider;
  auto [s, ok] = tiles.spec(id);
  paneKind kind = ok ? s.Kind : "";
  static const std::string_view singles[] = {"tasks", "session", "ticket", "components", "plan",
                                             "capture"};
  paneKind fresh = std::find(std::begin(singles), std::end(singles), kind) != std::end(singles)
                       ? paneKind("map")
                       : kind;
  return r.W >= leastWidth(kind) + leastWidth(fresh) + kDivider;
}

// Tries the move on a copy, so asking leaves `tiles` untouched. A move that would leave the shown
// shape as it is now counts as no move.
std::pair<tiling, bool> workspace::landed(const std::string& id, const std::string& target,
                                          const side& at, bool centre) const {
  tiling c = tiles.clone();
  if (!c.land(id, target, at, centre)) return {};
  auto s = c.shown([this](const std::string& p) { return visible(p); });
  if (shape(s.get()) == shape(shownTiles.get())) return {};
  return {std::move(c), true};
}

void workspace::keepLanded(tiling t) {
  tiles = std::move(t);
  tileEdges.clear();
  ratioFrom.clear();
  choosePane(tiles.Focus);
  keysTo = tiles.Focus;
  save();
  settled = true;
}

std::string workspace::paneLabel(const std::string& id, const paneSpec& s) const {
  if (id == "map") return "Map pane";
  if (id == "ticket") return "Ticket pane";
  if (id == "inspector") return "Inspector pane";
  static const std::map<std::string, std::string, std::less<>> labels = {
      {"pair", "Screen on each platform pane"}, {"plan", "Plan pane"},
      {"board", "Board pane"},                  {"tasks", "Tasks pane"},
      {"screen", "Screen pane"},                {"thread", "Comment pane"},
      {"capture", "Capture log pane"},          {"journey", "Journey pane"},
      {"session", "Run pane"},                  {"components", "Components pane"}};
  if (s.Kind == "map") return "Map pane " + std::to_string(mapPaneNumber(id));
  auto it = labels.find(s.Kind);
  return it == labels.end() ? "Pane" : it->second;
}

// The main map is 1 and the other maps follow in tree order from 2, or from 1 without it. With map
// panes "map", x and y, y starts at 2, passes x and gets 3; closing x makes it 2.
int workspace::mapPaneNumber(const std::string& id) const {
  if (id == "map") return 1;
  int n = tiles.has("map") ? 2 : 1;
  for (const auto& p : shell::panes(tiles.Root.get())) {
    if (p == id) break;
    if (p != "map" && tiles.spec(p).first.Kind == "map") ++n;
  }
  return n;
}

// The comparison is ordered: map then inspector does not count as many, while inspector then map
// does.
bool workspace::many() const {
  if (!shownTiles || shownTiles->leaf()) return false;
  return panes_of(shownTiles.get()) != std::vector<std::string>{"map", "inspector"};
}

bool workspace::resting(const std::string& id) const {
  if (!many() || id == tiles.Focus) return false;
  if (id == "inspector") {
    auto [s, ok] = tiles.spec(tiles.Focus);
    return !ok || !canvasKind(s.Kind);
  }
  return true;
}

bool workspace::leftmost(const std::string& id) const {
  if (!a.sidebarHidden && !a.panelsHidden) return false;
  auto it = geo.panes.find(id);
  return it != geo.panes.end() && it->second.X == 0 && it->second.Y == 0;
}

// Both errors share one notice, so the controller's replaces the project's when both are set. Each
// is cleared once said, or the next call would say it again.
void workspace::errorsToNotices(app::Project& p) {
  if (!p.Err.empty()) {
    say("%s", app::PlainError(base::Error(p.Err)));
    p.Err.clear();
  }
  auto& c = a.ctl();
  if (!c.Err.empty()) {
    std::string words = c.ErrDetail.empty() ? app::PlainError(base::Error(c.Err)) : c.Err;
    auto trim = [](std::string s) {
      auto b = s.find_first_not_of(" \t\r\n");
      auto e = s.find_last_not_of(" \t\r\n");
      return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    // The first line becomes the notice and the rest its help: "Sync failed\nhost is down" shows
    // "Sync failed" with "host is down" as help. A set ErrDetail takes the place of that help.
    auto nl = words.find('\n');
    std::string first = trim(words.substr(0, nl));
    std::string rest = nl == std::string::npos ? "" : trim(words.substr(nl + 1));
    say("%s", first);
    noticeHelp = c.ErrDetail.empty() ? rest : c.ErrDetail;
    c.Err.clear();
    c.ErrDetail.clear();
  }
}

}  // namespace tandrel::ui::shell
