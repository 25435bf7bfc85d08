// Measuring a folder tree without following links, and the counts the
// joined-room pruning reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <sys/stat.h>

#include "base/json_codec.h"

namespace tandrel::upkeep::joined {

using TimePoint = std::chrono::system_clock::time_point;

struct DirStat {
  int64_t Bytes = 0;       // regular files below
  TimePoint Newest{};      // newest change of a non-folder entry, else the folder's own
  bool Empty = true;       // no non-folder entry at any depth
};

// The modification time of an lstat or stat result.
TimePoint mtimeOf(const struct stat& st);

// Walks path with lstat only (a link is counted as an entry, never followed);
// walk errors are ignored. A path that is not a folder is measured itself.
DirStat DirStats(std::string_view path);

// What pruning a joined-rooms cache removed (or would remove).
struct Pruned {
  int64_t Rooms = 0;
  int64_t Orphans = 0;
  int64_t Copies = 0;
  int64_t Bytes = 0;
  bool operator==(const Pruned&) const = default;
};
TANDREL_JSON_DECLARE(Pruned);

}  // namespace tandrel::upkeep::joined
