// The canvas scene built from the project's map: frames with their pictures,
// badges and rings, sections, edges, journeys and comment pins, and the
// rules that decide when a canvas gets a new scene.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/live/play.h"
#include "app/map/map.h"
#include "app/root/project.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/edge_taps.h"
#include "ui/shell/map/rings.h"
#include "ui/shell/window/scene_built.h"
#include "ui/shell/window/task_state.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// Above this many frames a frame waits for its thumbnails instead of showing
// its full picture.
inline constexpr size_t kManyFrames = 200;
// New thumbnails rebuild a scene at most this often.
inline constexpr double kThumbRebuildMs = 500;

// A lead pane's new shape lays the map out again once it held this long.
inline constexpr double kRefitHoldMs = 300;

// The first journey of the map, in map order, that the view's search
// matches; empty without a search.
std::string firstMatch(const app::Map& m);

// What one canvas's scene is drawn with.
struct cardShow {
  app::Snapshot snap;
  // Queues thumbnails for a picture blob and its local file; may be empty.
  std::function<void(const std::string& blob, const std::string& path)> askThumbs;
  // Set only for a shared session's guest: the picture paths fetched so far.
  std::function<std::array<std::string, 4>(const std::string& blob)> remoteImages;
  std::set<std::string> asking;  // comments an agent is asking about now
  bool shared = false;
  // A played card's play on the canvas, and a stored frame's hotspots; either
  // may be empty (nothing is played, no hotspots).
  std::function<std::pair<app::Play, bool>(const app::MapFrame&)> play;
  std::function<std::vector<app::Transition>(const std::string& frame_id)> hots;
};

// The picture reference of a map frame.
canvas::ImageRef frameImage(const cardShow& show, bool many, const app::Map& m, const app::MapFrame& f);
// One canvas frame.
// Adds the frame's hotspots to taps and a played card (card id to the shown
// frame) to played, when given.
canvas::Frame sceneFrame(const theme::Tokens& tk, const cardShow& show, bool many, const app::Map& m,
                         const app::MapFrame& f, edgeTaps* taps = nullptr,
                         std::map<std::string, app::MapFrame>* played = nullptr);
// The comment pins of the map, in map order.
std::vector<canvas::Pin> scenePins(const app::Map& m);
// The pins with their numbers, types, scroll states, state colours and
// tips; shared is set in a shared session, whose tips name the author.
std::vector<canvas::Pin> scenePins(const theme::Tokens& tk, const taskLookup& tasks, bool shared,
                                   const app::Map& m);
// "3 bug · Open · Broken button": the number and type, the comment's state,
// in a shared session its author (40 characters), then its first plain
// paragraph (80 characters).
std::string pinTip(const std::optional<taskState>& task, bool shared, const app::MapPin& p);
// The whole scene; no selection and no renames.
canvas::CanvasScene sceneOf(const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show,
                            const app::Map& m);

// Old frame id to new id for every frame whose key was under another id, and
// the keys of the new map (a later frame with the same key wins).
std::map<std::string, std::string> renamesOf(const std::map<std::string, std::string>& keys,
                                             const app::Map& m);
std::map<std::string, std::string> keysOf(const app::Map& m);

// What a canvas needs this frame.
enum class sceneNeed { Nothing, Marks, Wait, Build };
struct sceneCheck {
  sceneNeed need = sceneNeed::Nothing;
  double waitMs = 0;  // for Wait: the time left of the thumbnail throttle
};
sceneCheck checkScene(const sceneBuilt& b, int64_t version, int64_t thumbs, bool dark, int64_t tasks,
                      double now);

class workspace;

// The scenes of the map canvases (scene.cpp): the lead map's and those of
// the journey, pair and board panes, each built again only when its map,
// thumbnails, look or task marks moved.
class MapScenes {
 public:
  explicit MapScenes(workspace& ws) : ws(ws) {}
  workspace& ws;

  void syncScene(fw::Ui& ui, app::Project& p);
  // A journey, pair or board pane's own map, laid out on the model's
  // workers, and its scene.
  void followPaneMap(fw::Ui& ui, app::Project& p, const std::string& id);
  // Forgets what belongs to the project that went.
  void resetMap();

  sceneBuilt mapBuilt;  // the lead canvas's build memory
  std::map<std::string, std::string> mapKeys;  // map frame key to id, last build
  int64_t sceneBuilds = 0;                     // full scene builds, for tests
};

}  // namespace tandrel::ui::shell
