// The body of a canvas pane: the pane's canvas filling it, a watcher that
// records where a context menu was asked for and handles Alt-clicks, and the
// context menu by what lies under the pointer.
#include "ui/shell/map/canvases.h"

#include "ui/fw/overlay/menu.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/review_face.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/menus.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

void MapCanvases::canvasBox(fw::Ui& ui, app::Project& p, const std::string& id) {
  auto pc = ws.canvasOf(id);
  if (!pc) return;
  canvas::Canvas& cv = canvasFor(*pc);
  cv.SetNoComments(p.Demo);
  // The ticket's comment is the open pin: its spot stays in view as panes open.
  cv.SetOpenPin(ws.review().shownThread());
  // The pane's card has filled the canvas's ground already.
  cv.SetGroundBeneath(theme::For(ui).Canvas);
  ws.mapPanes().inspector.feedElements(p, cv);
  if (pc == ws.canvas) cv.SetReading(ws.journey);
  // Played cards' scroll positions, saved scenes and the frame action bar.
  ws.mapPanes().player.putResetsBack(id);
  ws.mapPanes().player.feedLayers(p, id);
  auto [barFrame, bar] = ws.mapPanes().player.frameActions(p, id);
  cv.SetFrameBar(barFrame, std::move(bar));
  // The live, failed or preview chip over a frame.
  auto [chipFrame, chip] = ws.capture().frameState(p, id);
  cv.SetFrameState(chipFrame, std::move(chip));
  fw::Style box;
  box.grow = 1;
  box.basis = 0;
  box.min_height = 0;
  box.min_width = 0;
  box.clip = true;
  fw::Node& n = ui.Box("canvas-box", box, [&] {
    fw::Node& c = cv.View(ui);
    if (ws.keysTo == id) {
      ws.keysTo.clear();
      ui.Focus(ui.Handle(c));
    }
    // The focused pane's canvas takes the keys that would go nowhere.
    if (id == ws.tiles.Focus) ui.SetFocusHome(ui.Handle(c));
    ws.mapPanes().devices.pairOffers(ui, p, id);
  });
  auto b = ui.Bounds(n);
  if (b) ws.canvasSizes[id] = {b->w, b->h};
  canvas::Canvas* cp = &cv;
  auto weak = p.weak_from_this();
  n.watch_pointer = [this, id, b, cp, weak](const fw::PointerEvent& e) {
    if (e.kind != fw::PointerEvent::Down || !b) return;
    double x = e.at.x - b->x, y = e.at.y - b->y;
    if (e.button == 3) menuAt = canvasPoint{id, x, y};
    // Alt-click on a row title opens that journey beside this pane. The live
    // frame takes its own input, the canvas answers on pins itself, and the
    // plate is no place on the map.
    if (e.button == 1 && (e.mods & fw::kAlt)) {
      if (auto& liveOn = ws.mapPanes().live.liveOn) {
        auto [pane, frame] = liveOn();
        if (pane == id && !frame.empty() && cp->FrameAt(x, y) == frame) return;
      }
      if (cp->OnPlate(x, y) || !cp->PinAt(x, y).empty()) return;
      if (auto [j, ok] = cp->JourneyAt(x, y); ok) ws.openInPane({"", "journey", j, false});
      // Alt-click on a frame's picture opens the code that drew that point.
      else if (auto pp = weak.lock()) ws.mapPanes().inspector.optionClick(*pp, *cp, x, y);
    }
  };
  theme::ContextMenu(ui, n, [this, weak, id, cp](fw::Menu& m) {
    if (auto pp = weak.lock()) canvasMenu(*pp, m, id, *cp);
  });
  // The menu key and Shift+F10 give the pane's menu with no point.
  auto keyed = std::move(n.on_context_menu);
  n.on_context_menu = [this, keyed] {
    menuAt.reset();
    if (keyed) keyed();
  };
}

void MapCanvases::canvasMenu(app::Project& p, fw::Menu& m, const std::string& id, canvas::Canvas& cv) {
  double x = -1, y = -1;
  if (menuAt && menuAt->pane == id) {
    x = menuAt->x;
    y = menuAt->y;
  }
  if (ws.mapPanes().menus.crumbMenu(m, cv, id, x, y)) return;
  // The rest of the plate lies over the map: no frame, pin or row under it.
  if (cv.OnPlate(x, y)) x = y = -1;
  // A pin's menu is its comment's rows and a pane of its own.
  if (auto pin = cv.PinAt(x, y); !pin.empty()) {
    ws.review().pinMenu(p, m, id, cv, pin);
    m.Item("Open Comment in New Pane").OnChoose([this, pin] { ws.openSubject(paneSubject::comment, pin); });
    return;
  }
  if (auto [j, ok] = cv.JourneyAt(x, y); ok) {
    m.Item("Open Journey in New Pane").OnChoose([this, j] { ws.openInPane({"", "journey", j, false}); });
    return;
  }
  frameMenu(p, m, id, cv, x, y);
}

void MapCanvases::frameMenu(app::Project& p, fw::Menu& m, const std::string& id, canvas::Canvas& cv, double x,
                          double y) {
  std::string fid = cv.FrameAt(x, y);
  std::optional<app::MapFrame> frame;
  if (!fid.empty()) {
    std::shared_ptr<const app::Map> map;
    auto [s, ok] = ws.tiles.spec(id);
    if (ok && s.Kind != "map") {
      if (auto pc = ws.canvasOf(id)) map = pc->m;
    } else {
      map = p.Snapshot().Map;
    }
    if (map)
      if (auto [f, found] = map->Frame(fid); found) frame = f;
  }
  // A board pane's own items come first; a screen elsewhere can go to a board.
  // Device looks: a board pane's items carry looks of their own.
  std::string boardID;
  if (auto [bs, bok] = ws.tiles.spec(id); bok && ws.paneKinds.subject(bs.Kind) == paneSubject::board) boardID = bs.Subject;
  bool onBoard = !p.Demo && ws.plan().boardMenu(p, m, id, cv, frame ? fid : std::string(), x, y);
  if (frame && frame->Card && frame->Card->Kind == "nolook") {
    ws.mapPanes().looks.lookCardMenu(p, m, boardID, *frame);
    if (!onBoard && !p.Demo) ws.plan().addToBoardMenu(p, m, id, cv, fid);
    return;
  }
  if (onBoard && !(frame && !frame->FrameID.empty() && !frame->Card)) return;
  if (frame && !frame->FrameID.empty() && !frame->Card) {
    ws.mapPanes().menus.screenMenu(p, m, id, cv, *frame, x, y);
    return;
  }
  paneRect r;
  if (auto it = ws.geo.panes.find(id); it != ws.geo.panes.end()) r = it->second;
  auto& across = m.Item("Split Across").OnChoose([this, id] { ws.splitPane(id, false); });
  if (!ws.canSplit(id, false, r)) across.Disable("Too narrow to split across");
  auto& down = m.Item("Split Down").OnChoose([this, id] { ws.splitPane(id, true); });
  if (!ws.canSplit(id, true, r)) down.Disable("Too short to split down");
}

}  // namespace tandrel::ui::shell
