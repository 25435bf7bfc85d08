// The canvases of the canvas panes and the callbacks that tie each to its
// pane: selection, steps, opening, notices and pictures.
#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/shell/map/canvases.h"

#include "app/live/play.h"
#include "app/map/map_ops.h"
#include "app/root/project.h"
#include "lod/tier.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/play.h"
#include "ui/shell/map/rings.h"
#include "ui/shell/map/scene.h"
#include "ui/shell/map/screen_menu.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/review_face.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

std::unique_ptr<canvas::Canvas> MapCanvases::newCanvas(const std::string& pane) {
  canvas::Options o;
  bool main = pane == "map";
  if (!main) {
    o.EmptyTitle = "Laying out…";
    o.EmptyText = " ";
  }
  o.AskedFocus = true;
  o.RequestImage = [this](const std::string& hash, lod::Tier tier) { requestImage(hash, tier); };
  if (main) {
    o.OnSelect = [this](const std::vector<std::string>& ids) { ws.mapPanes().inspector.onSelect(ids); };
  } else {
    o.OnSelect = [this, pane](const std::vector<std::string>& ids) {
      ws.choosePane(pane);
      if (ids.size() == 1) ws.mapPanes().inspector.onSelect(ids);
      else if (ids.empty() && !ws.selected.empty()) ws.selected.clear();
    };
  }
  o.OnStep = [this](const canvas::Step& s) { ws.mapPanes().inspector.onSelect({s.Frame}); };
  o.OnOpen = [this, pane, main](const std::string& id) {
    // Opening a note on a board edits it.
    if (auto pc = ws.canvasOf(pane); !main && pc && pc->cv && ws.plan().editNoteIn(pane, *pc->cv, id))
      return;
    if (!main) ws.choosePane(pane);
    ws.mapPanes().inspector.selectFrame(id);
  };
  o.OnPinOptionClick = [this](const std::string& pin) { ws.openSubject(paneSubject::comment, pin); };
  o.OnNotice = [this](const std::string& words) { ws.say("%s", words); };
  // A crumb of the sticky plate opens its subject beside this pane.
  o.OnCrumb = [this, pane](const canvas::Crumb& c) {
    return ws.mapPanes().menus.openCrumb(pane, c.Journey, c.Frame);
  };
  ws.review().wirePins(o, pane);
  // Element picks; a deep pick also opens the element tree.
  o.OnElement = [this, pane](const std::string& id, int n) {
    if (auto pc = ws.canvasOf(pane); pc && pc->cv) ws.mapPanes().inspector.onElement(*pc->cv, id, n);
  };
  o.OnDeep = [this, pane](const std::string& id, int n) {
    if (auto pc = ws.canvasOf(pane); pc && pc->cv) {
      ws.mapPanes().inspector.onElement(*pc->cv, id, n);
      if (n >= 0) ws.mapPanes().inspect.treeOpen = true;
    }
  };
  // Playing captured screens and their saved scenes.
  o.OnHot = [this, pane](const std::string& id, int hotspot) {
    ws.mapPanes().player.onHot(pane, id, hotspot);
  };
  o.OnBadge = [this, pane](const std::string& id) {
    if (ws.project()) ws.mapPanes().player.playBack(pane, id);
  };
  o.OnScrolled = [this, pane](const std::string& id) { ws.mapPanes().player.onScrolled(pane, id); };
  o.OnFrameMoved = [this, pane](const std::string& id, const canvas::Rect& to) {
    ws.plan().boardMoved(pane, id, to.X, to.Y);
  };
  // The composer's, the pin popover's and the notes' words are checked.
  o.Spelling = ws.a.opts().Spelling;
  auto cv = canvas::New(std::move(o));
  cv->SetMinimapMode(ws.minimap);
  // Pins: the popover's hooks and the composer's photos.
  cv->SetPinBoxes(ws.review().pinBoxes());
  cv->SetComposerPhotos(ws.review().composerPhotos(pane));
  return cv;
}

canvas::Canvas& MapCanvases::canvasFor(paneCanvas& pc) {
  if (!pc.cv) pc.cv = newCanvas(pc.pane);
  return *pc.cv;
}

void MapCanvases::requestImage(const std::string& hash, lod::Tier tier) {
  // Only a shared session's guest fetches pictures; a local project has them.
  auto p = ws.project();
  if (p && p->guest) p->map().RequestScreenshot(hash, tier);
}

cardShow MapCanvases::showFor(app::Project& p) const {
  cardShow s;
  s.snap = p.Snapshot();
  if (auto& now = ws.mapPanes().marks.askingNow) s.asking = now();
  s.shared = p.guest != nullptr;
  auto weak = p.weak_from_this();
  s.askThumbs = [weak](const std::string& blob, const std::string& path) {
    if (auto pp = weak.lock()) app::askThumbs(*pp, blob, path);
  };
  if (s.shared) {
    s.remoteImages = [weak](const std::string& blob) {
      auto pp = weak.lock();
      return pp ? pp->map().ScreenshotPaths(blob) : std::array<std::string, 4>{};
    };
  }
  return s;
}

cardShow MapCanvases::showOn(app::Project& p, const std::string& cv) {
  cardShow s = showFor(p);
  s.play = [this, cv](const app::MapFrame& f) { return ws.mapPanes().player.playOf(cv, f); };
  auto weak = p.weak_from_this();
  s.hots = [this, weak](const std::string& frame_id) {
    auto pp = weak.lock();
    return pp ? ws.mapPanes().player.hotsOf(*pp, frame_id) : std::vector<app::Transition>{};
  };
  return s;
}

}  // namespace tandrel::ui::shell
