// Reading frames into parts: every frame whose (tree, screenshot) pair has
// no seen document of the current version is read once, on several workers,
// and stored in batches, with progress.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/capture/frame_parts.h"
#include "uiscene/image.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::components::kept {

// Called on the caller's thread with (done, total).
using Progress = std::function<void(int64_t done, int64_t total)>;

// Screenshots come from outside: a header larger than this is refused
// before any pixel memory is taken.
inline constexpr int64_t kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = 50'000'000;

// How many distinct pairs of the part frames have no part of this version.
base::Result<int64_t> Left(const base::Context& ctx, store::Store& s);
// Reads every pair Left counts; answers how many were read.
base::Result<int64_t> ReadLeft(const base::Context& ctx, store::Store& s, const Progress& progress);
// Reads the first frame of every pair without a row, and stores the rows 32
// at a time. Answers the rows read with the first store error, else the
// context's. A frame whose reading the context's end cut short stores nothing.
std::pair<std::vector<store::Parts>, base::Status> Read(const base::Context& ctx, store::Store& s,
                                                        const std::vector<store::PartFrame>& frames,
                                                        const std::vector<store::Parts>& rows,
                                                        const Progress& progress, int workers = 0);
// The screenshot blob as an 8-bit RGBA picture without premultiplied alpha;
// a file larger than uiscene::kMaxPictureFileBytes is refused unread.
base::Result<uiscene::Image> Picture(const base::Context& ctx, store::Store& s, std::string_view blob);
// Pixels per point of a frame.
double PointScale(const store::PartFrame& f);
// Half the processors, 1 to 6.
int Workers();

}  // namespace tandrel::components::kept
