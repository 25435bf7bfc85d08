// What the workspace keeps for its panes besides their entries in the
// tiling: where their pictures are read from, the canvas a canvas pane
// draws, what a screen pane shows, and each pane's state by id. UI thread
// only, except `paneFiles`, which picture readers load from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/code/step_code.h"
#include "app/map/map.h"
#include "app/root/clock.h"
#include "app/root/project.h"
#include "base/result.h"
#include "ui/canvas/canvas.h"
#include "ui/shell/window/scene_built.h"

namespace tandrel::ui::shell {

struct threadPane;

// Where the picture caches read from: the project whose pictures may be
// read, or none once the workspace was reset.
class paneFiles {
 public:
  void set(std::shared_ptr<app::Project> p) { proj_.store(std::move(p)); }
  std::shared_ptr<app::Project> swapOut() { return proj_.exchange(nullptr); }
  std::shared_ptr<app::Project> project() const { return proj_.load(); }
  // Any thread; "no project is open" once reset.
  base::Result<std::string> photo(std::string_view name) const;
  // A screen's picture, at most max_bytes, read where the project keeps it.
  base::Result<std::string> screenPicture(std::string_view name, int64_t max_bytes) const;

 private:
  std::atomic<std::shared_ptr<app::Project>> proj_;
};

// A canvas drawn by a pane: the canvas, made on first use, and what its
// scene was last built from.
struct paneCanvas {
  explicit paneCanvas(std::string id) : pane(std::move(id)) {}
  std::string pane;
  std::unique_ptr<canvas::Canvas> cv;
  sceneBuilt built;
  // Journey, pair and board panes lay out a map of their own.
  std::shared_ptr<const app::Map> m;  // none until the first layout arrives
  app::WallTime loadedAt{};           // the snapshot m was asked for
  int64_t looksAt = -1;
  bool laying = false;
  std::string pairSeed, pairRole;
  bool pairDirty = false;
  std::map<std::string, std::string> keys;  // frame key to id, last scene
};

// What a screen pane shows: its stored frame, the step whose code was asked
// for, that code once loaded, and the pane's own Details switch.
struct screenView {
  app::MapFrame mf;
  std::string stepID;
  std::shared_ptr<const app::StepCode> step;
  bool details = false;
};

// What a pane keeps between frames besides its entry in the tiling.
struct paneState {
  std::shared_ptr<paneCanvas> canvas;  // the canvas kinds
  std::shared_ptr<screenView> scr;     // a screen pane
  std::shared_ptr<threadPane> thread;  // a thread pane, the review mount's
};

}  // namespace tandrel::ui::shell
