// The frame scene reads, which their tests call too. Not for use outside
// src/store.
#pragma once

#include "store/capture/frame_scenes.h"

namespace tandrel::store {

// The frame's first scene record, in the order they were stored.
base::Result<std::optional<model::Evidence>> sceneRow(const base::Context& ctx, Store& store,
                                                      const model::Frame& frame);
// The scene's pictures as the step's "scene-tile" records saved them.
base::Result<std::vector<SceneTile>> sceneTiles(const base::Context& ctx, Store& store,
                                                std::string_view step_id,
                                                const uiscene::Scene& scene);
// A blob failure as a sentence about subject.
base::Error sceneBlobFault(std::string_view subject, const base::Error& err);
// Format, size and colour model from the file's header.
base::Result<uiscene::PictureConfig> imageConfig(const std::string& path);

}  // namespace tandrel::store
