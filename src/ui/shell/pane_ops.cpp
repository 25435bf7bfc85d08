// The App's pane commands, over the workspace's pane operations.
#include <algorithm>

#include "ui/shell/app.h"
#include "ui/shell/workspace.h"

namespace tandrel::ui::shell {

// The focused pane must be in the tree on show, not merely in the stored one; otherwise the
// commands that ask this do nothing.
bool App::paneCommands() const {
  if (!canvasShown()) return false;
  auto ids = panes(ws_->shownTiles.get());
  return std::find(ids.begin(), ids.end(), ws_->tiles.Focus) != ids.end();
}

void App::ShowMap() {
  if (!canvasShown()) return;
  ws_->ensureMap();
  ws_->revealPane(ws_->leadShown());
  ws_->save();
}

void App::splitFocused(bool down) {
  if (!paneCommands()) return;
  const std::string id = ws_->tiles.Focus;
  paneRect r;
  if (auto it = ws_->geo.panes.find(id); it != ws_->geo.panes.end()) r = it->second;
  if (ws_->canSplit(id, down, r)) ws_->splitPane(id, down);
}

void App::ZoomPane() {
  if (!paneCommands()) return;
  const std::string id = ws_->tiles.Focus;
  // Asking again for the pane that is already zoomed turns the zoom off.
  ws_->zoomPane(id, ws_->tiles.Zoomed != id);
}

void App::ClosePane() {
  // The last pane on show can't be closed.
  if (!paneCommands() || ws_->panesOnShow() < 2) return;
  ws_->closePane(ws_->tiles.Focus);
}

// A move needs a second pane to land beside, so it is refused when the tree is a single leaf, and
// also while a pane is zoomed.
void App::movePane(const side& at) {
  if (!ctl_->Project() || !paneCommands()) return;
  if (!ws_->tiles.Zoomed.empty()) return;
  if (!ws_->shownTiles || ws_->shownTiles->leaf()) return;
  auto [t, ok] = ws_->landed(ws_->tiles.Focus, "", at, false);
  if (ok) ws_->keepLanded(std::move(t));
}

}  // namespace tandrel::ui::shell
