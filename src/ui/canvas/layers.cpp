// Scroll layers of saved scenes: which frames carry a layer set, the stored
// frame each set was made for, and the scroll state of every frame's layers.
#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

void Canvas::SetLayers(const std::string& frame, std::shared_ptr<const uiscene::Scene> scene, TileRefs tiles) {
  State& s = *s_;
  auto it = s.index.find(frame);
  if (it == s.index.end() || s.frames[it->second].Card) return;
  if (!scene) {
    s.layers.erase(frame);
    return;
  }
  s.layers[frame] = {s.frames[it->second].State, std::move(scene), std::move(tiles)};
}

std::pair<std::string, bool> Canvas::LayersFor(const std::string& frame) const {
  auto it = s_->layers.find(frame);
  if (it == s_->layers.end()) return {"", false};
  return {it->second.madeFor, true};
}

ScrollState Canvas::Scroll(const std::string& frame) const {
  auto it = s_->scrolls.find(frame);
  return it == s_->scrolls.end() ? ScrollState{} : it->second;
}

void Canvas::SetScroll(const std::string& frame, std::optional<ScrollState> state) {
  if (!state || state->empty()) s_->scrolls.erase(frame);
  else s_->scrolls[frame] = std::move(*state);
}

bool Canvas::Scrolled(const std::string& frame) const {
  auto it = s_->scrolls.find(frame);
  if (it == s_->scrolls.end()) return false;
  auto l = s_->layers.find(frame);
  if (l == s_->layers.end() || !l->second.scene) return !it->second.empty();
  return l->second.scene->Moved(it->second);
}

}  // namespace tandrel::ui::canvas
