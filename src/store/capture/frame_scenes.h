// A frame's saved UI scene found through its evidence records, checked against
// the frame's picture and the pictures its capture saved, every problem told
// as one sentence a user can read, and the scene composed from the store's
// blobs at chosen scroll offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "model/capture.h"
#include "model/uitree.h"
#include "uiscene/geometry.h"
#include "uiscene/image.h"
#include "uiscene/picture.h"
#include "uiscene/scene.h"

namespace tandrel::store {

class Store;

// Evidence kinds ingestion stores a scene and its pictures under.
inline constexpr std::string_view kEvidenceScene = "scene";
inline constexpr std::string_view kEvidenceSceneTile = "scene-tile";

// One picture of a scene as found in the store.
struct SceneTile {
  std::string SHA256;  // its name in the scene, the hash of its blob
  std::string Path;    // a file holding its content
  int64_t W = 0;       // from the image file's header
  int64_t H = 0;
  bool Opaque = false;  // its colour model cannot carry transparency
};

// A frame's saved scene, ready to use.
struct FrameScene {
  std::string FrameID;
  std::string StepID;
  uiscene::Scene Scene;
  std::vector<SceneTile> Tiles;  // each distinct picture, in order of first placement

  // The offsets a viewer asked for, each held in its layer's reach; ids that
  // name no layer are left out. Empty shows the screen as captured.
  uiscene::State Hold(const uiscene::State& offsets) const;
};

// The frame's scene, or nullopt when it has none.
base::Result<std::optional<FrameScene>> GetFrameScene(const base::Context& ctx, Store& store,
                                                      std::string_view frame_id);
// The scene drawn at the state from its own pictures only.
base::Result<uiscene::Image> ComposeScene(const base::Context& ctx, Store& store,
                                          const FrameScene& scene, const uiscene::State& state);
// The screen composed at the held offsets and the element tree placed at them.
base::Result<std::pair<uiscene::Image, model::UITree>> SceneAt(const base::Context& ctx,
                                                               Store& store,
                                                               std::string_view frame_id,
                                                               const uiscene::State& offsets);

}  // namespace tandrel::store
