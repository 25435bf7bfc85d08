// Saved scenes of the single selected card: read once per stored frame on a
// worker, attached to the card as scroll layers for the state it shows, and
// the element tree rebuilt at the card's scroll offsets once a scroll rests.
#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/saved_scenes.h"

#include "app/code/frame_elements.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/root/project.h"
#include "base/error.h"
#include "base/log.h"
#include "base/result.h"
#include "lod/thumbs.h"
#include "model/uitree.h"
#include "store/capture/frame_scenes.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/shell/map/elements.h"
#include "ui/shell/map/play.h"
#include "ui/shell/window/workspace.h"
#include "uiscene/scene.h"

namespace tandrel::ui::shell {

// The returned function shares ownership of the scene, so the tiles stay alive for as long as a
// canvas holds it. A null scene gives an empty reference for any hash.
std::function<canvas::ImageRef(const std::string& hash)> sceneTileRef(std::shared_ptr<const store::FrameScene> fs) {
  return [fs](const std::string& hash) -> canvas::ImageRef {
    if (!fs) return {};
    for (const store::SceneTile& t : fs->Tiles) {
      if (t.SHA256 != hash) continue;
      if (t.Opaque) return canvas::ImageFromSet(lod::SetFor(t.SHA256, t.Path));
      // No thumbnails are asked for a see-through tile.
      canvas::ImageRef r;
      r.Hash = t.SHA256;
      r.Paths[3] = t.Path;
      return r;
    }
    return {};
  };
}

// Acts just when one card is selected and it shows a stored frame. The first call for a frame
// merely starts the load and returns, so it must be called again after the answer for the layers
// to appear.
void ScreenPlayer::feedLayers(app::Project& p, const std::string& cv) {
  canvas::Canvas* c = ws.canvasNamed(cv);
  if (!c) return;
  auto sel = c->Selected();
  if (sel.size() != 1) return;
  auto [f, found] = frameOfOn(cv, sel.front());
  if (!found || f.Card || f.FrameID.empty()) return;
  auto it = play.scenes.find(f.FrameID);
  if (it == play.scenes.end()) {
    loadScene(p, f.FrameID);
    return;
  }
  // Loaded without a scene is a final state too: the entry stays, so a failed read is not asked
  // for again on later calls.
  if (it->second.loading || !it->second.fs) return;
  // Layers already made for this stored frame are kept. If the card comes to show another frame,
  // the ids differ and new layers are set.
  if (auto [madeFor, has] = c->LayersFor(f.ID); has && madeFor == f.FrameID) return;
  auto fs = it->second.fs;
  // Points at the scene inside the stored frame but shares the frame's ownership, so nothing is
  // copied and the frame cannot go while the canvas draws from it.
  auto scene = std::shared_ptr<const uiscene::Scene>(fs, &fs->Scene);
  c->SetLayers(f.ID, scene, sceneTileRef(fs));
  p.map().AskSceneThumbs(fs.get());
}

void ScreenPlayer::loadScene(app::Project& p, const std::string& frame_id) {
  // Marked as loading before the request, so repeated calls of feedLayers do not start a second
  // read.
  play.scenes[frame_id] = sceneLoad{true, nullptr};
  auto weak = p.weak_from_this();
  p.map().LoadFrameScene(frame_id, [this, weak, frame_id](std::optional<store::FrameScene> fs, base::Status st) {
    auto asked = weak.lock();
    auto open = ws.project();
    // An answer for a project that has closed, or is no longer the open one, must not enter the
    // scenes of the current one.
    if (!asked || open != asked) return;
    std::shared_ptr<const store::FrameScene> got;
    if (fs) got = std::make_shared<const store::FrameScene>(std::move(*fs));
    // Stored on failure as well, to end the loading state; an error status drops the scene even if
    // one came with it.
    play.scenes[frame_id] = sceneLoad{false, st ? got : nullptr};
    if (!st) {
      // Said once: the failed frame stays loaded without a scene.
      if (play.failed.contains(frame_id)) return;
      play.failed.insert(frame_id);
      ws.say("%s", st.error().Message());
      base::Log("shell", "the scene of %s: %v", frame_id, st.error());
      return;
    }
    if (got) placeControls(*open, frame_id);
  });
}

// Hit boxes must follow what the scroll moved, so the element tree is computed anew from the saved
// scene at the card's present offsets. Without a loaded scene the card keeps the elements it has.
void ScreenPlayer::onScrolled(const std::string& cv, const std::string& id) {
  if (!ws.project()) return;
  canvas::Canvas* c = ws.canvasNamed(cv);
  if (!c) return;
  auto [f, found] = frameOfOn(cv, id);
  if (!found || f.Card || f.FrameID.empty()) return;
  auto it = play.scenes.find(f.FrameID);
  if (it == play.scenes.end() || it->second.loading || !it->second.fs) return;
  const store::FrameScene& fs = *it->second.fs;
  auto fe = app::NewFrameElements(f.FrameID, f.StepID, fs.Scene.Tree(c->Scroll(id)), f.W, f.H);
  // Keyed by canvas and card, since the same stored frame can rest at different offsets on two
  // canvases.
  play.projected[{cv, id}] = projection{f.FrameID, fe};
  // The selection was made in the old tree, so it is cleared before the new elements replace that
  // tree.
  if (c->SelectedElement().first == id) c->SelectElement(id, -1);
  c->SetElements(id, std::make_shared<elementTree>(fe));
}

// Prefers the tree made by onScrolled, else the frame's unscrolled elements, else null.
std::shared_ptr<const app::FrameElements> ScreenPlayer::elementsOf(const std::string& cv, const std::string& id,
                                                                const std::string& frame_id) {
  canvas::Canvas* c = ws.canvasNamed(cv);
  // A projection is not removed when it goes stale, so it counts only while the card still shows
  // the same stored frame and is still scrolled.
  if (auto it = play.projected.find({cv, id});
      it != play.projected.end() && it->second.stored == frame_id && c && c->Scrolled(id))
    return it->second.fe;
  if (auto it = ws.mapPanes().els.elems.find(frame_id); it != ws.mapPanes().els.elems.end()) return it->second.fe;
  return nullptr;
}

// Clears the scroll of the played cards waiting in resets for this canvas; entries of other
// canvases stay. An entry is used up even when its play or the canvas is gone.
void ScreenPlayer::putResetsBack(const std::string& cv) {
  canvas::Canvas* c = ws.canvasNamed(cv);
  for (auto it = play.resets.begin(); it != play.resets.end();) {
    if (it->cv != cv) {
      ++it;
      continue;
    }
    auto pl = play.plays.find(*it);
    if (pl != play.plays.end() && !pl->second.id.empty() && c) c->SetScroll(pl->second.id, std::nullopt);
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
    it = play.resets.erase(it);
  }
}

}  // namespace tandrel::ui::shell
