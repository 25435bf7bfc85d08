// Pruning the two-character fan-out caches: a project's anchor blobs and the
// component crops of the cache folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/store.h"

namespace tandrel::upkeep {

struct FanOutPruned {
  int64_t Files = 0;
  int64_t Bytes = 0;
};

// Whether to remove fan-out folder/file, given its lstat details.
using FanOutDecision =
    std::function<bool(std::string_view folder, std::string_view file, const struct stat& st)>;

// Walks root's two-character folders (entries as listed), deleting the regular
// files decide picks and then the folders left empty. The first deletion
// failure ends the walk; it comes back with the counts so far as its payload.
base::Result<FanOutPruned> pruneFanOut(std::string_view root, const std::vector<std::string>& entries,
                                       bool dry_run, const FanOutDecision& decide);

// The anchor blobs no anchor of the project refers to, at least min_age old.
base::Result<FanOutPruned> PruneAnchorBlobs(const base::Context& ctx, store::Store& store,
                                            std::string_view folder,
                                            std::chrono::nanoseconds min_age, bool dry_run);

// The crops whose picture hash is not in keep; the crops folder itself stays.
base::Result<FanOutPruned> PruneComponentCrops(std::string_view folder,
                                               const std::unordered_set<std::string>& keep,
                                               bool dry_run);

// The entry names of a folder (links not followed); ErrNotExist when missing.
base::Result<std::vector<std::string>> listFolder(std::string_view path);

// 40 or 64 lower-case hexadecimal digits.
bool isObjectID(std::string_view id);
bool isLowerHex(std::string_view text);

}  // namespace tandrel::upkeep
