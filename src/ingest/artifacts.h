// What a step's artifacts mean once stored: masks documents and the check of
// a UI scene against the step's scene tiles; the rest of artifact reading is
// the session's (artifacts.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "model/capture.h"

namespace tandrel::ingest {

// Content limits of the kinds read into memory.
inline constexpr int64_t kTreeLimit = int64_t{128} << 20;
inline constexpr int64_t kMasksLimit = int64_t{1} << 20;
inline constexpr int64_t kSceneLimit = int64_t{32} << 20;

// The limit of a kind whose content is read; 0 for the kinds only streamed.
int64_t contentLimit(std::string_view kind);

// The masks of a "tandrel.masks/1" document, those without area dropped.
base::Result<std::vector<model::Mask>> readMasks(std::string_view bytes);

// Why a scene does not fit the step's scene tiles (blob id -> width, height),
// or empty when it does. No content: it was over the scene limit.
std::string sceneFault(const std::optional<std::string>& content,
                       const std::unordered_map<std::string, std::pair<double, double>>& tiles);

}  // namespace tandrel::ingest
