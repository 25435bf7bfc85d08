// Comment photos: pictures picked from files or pasted, checked (size,
// format by content, sides) and stored as blobs of the project's store, and a
// stored photo read back for display.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "model/collab.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::app {

inline constexpr int64_t kPhotoBytes = 20971520;  // 20 MiB
inline constexpr int64_t kPhotoSide = 8000;
inline constexpr std::string_view kPastedPhoto = "Pasted picture.png";

using photosDone = std::function<void(std::vector<model::Photo>, base::Status)>;
// A worker's step: the photos it stored, and the failure that stopped it.
using photosWork = std::function<std::pair<std::vector<model::Photo>, base::Status>(const base::Context&)>;

// Checks the bytes and stores them as a blob named name: at most 20 MiB, a
// PNG, JPEG, GIF or WebP by content, at most 8000 pixels a side.
base::Result<model::Photo> storePhoto(const base::Context& ctx, store::Store& st, std::string_view name,
                                      std::string_view bytes);
// The file at path, read up to one byte past the limit, stored by its base name.
base::Result<model::Photo> storePhotoFile(const base::Context& ctx, store::Store& st, std::string_view path);

}  // namespace tandrel::app
