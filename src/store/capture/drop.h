// Dropping what a new capture replaced (whole older runs, or only the walks
// of journeys walked again), deleting journeys, and sweeping blobs nothing
// refers to any more, with the vacuum of a mostly free file.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace tandrel::store {

class Store;

// What a drop removed.
struct Dropped {
  std::vector<std::string> Runs;  // run rows deleted, in the order dropped
  int64_t Walks = 0;              // walks removed from runs that stayed
  int64_t Journeys = 0;           // journey rows deleted

  // Nothing was deleted and no step became a replay source.
  bool Empty() const { return !deleted; }

  bool deleted = false;
};

struct Swept {
  int64_t Blobs = 0;  // rows without a reference, and orphan files removed
  int64_t Bytes = 0;
  bool Vacuumed = false;
};

struct DBStats {
  int64_t Pages = 0;
  int64_t Freelist = 0;
  int64_t PageSize = 0;

  int64_t TotalBytes() const { return Pages * PageSize; }
  int64_t FreeBytes() const { return Freelist * PageSize; }
};

// The highest run number now (0 for no run): runs above it are newer.
base::Result<int64_t> RunMark(const base::Context& ctx, Store& store);

// With whole, every run up to the mark that a newer run exists beside, and
// then journeys left without steps; otherwise only the older walks of the
// journeys newer runs walked again. A device id limits it to that device's
// runs. Frames a comment is on stay, and so does their run. Each run is one
// transaction; on an error the report says what went before it.
base::Result<Dropped> Drop(const base::Context& ctx, Store& store, int64_t mark, bool whole,
                           std::string_view device_id);
// Every walk of the journeys, then the journey rows.
base::Result<Dropped> DropJourneys(const base::Context& ctx, Store& store,
                                   const std::vector<std::string>& journey_ids);

// Deletes blob rows and files nothing refers to, orphan blob files at least an
// hour old, unused frame parts and attribution dictionary rows, and vacuums a
// mostly free file. A file modified since the sweep began, or within the last
// hour, always stays. On an error the counts are partial (in the error's
// payload, base::As<Swept>).
base::Result<Swept> Sweep(const base::Context& ctx, Store& store);

base::Result<DBStats> GetDBStats(const base::Context& ctx, Store& store);
base::Status Vacuum(const base::Context& ctx, Store& store);

// Inside the package:

// Removes orphan blob files (a valid hash name with no row) modified at least
// min_age ago and not after not_after; the counts so far come with an error.
struct orphanSweep {
  int64_t files = 0;
  int64_t bytes = 0;
};
base::Result<orphanSweep> sweepOrphanBlobFiles(const base::Context& ctx, Store& store,
                                               std::chrono::seconds min_age,
                                               std::chrono::system_clock::time_point not_after);
// Renames from to to unless to exists (renameat2 with RENAME_NOREPLACE): 0,
// or -1 with errno set.
using noReplaceRename = std::function<int(const char* from, const char* to)>;
int renameNoReplace(const char* from, const char* to);

// What became of a blob file the sweep meant to remove.
enum class removal { removed, kept, gone };
// Moves the file at path aside, then removes it unless keep says otherwise,
// in which case it goes back to path through rename (a file that arrived
// there meanwhile holds the same content and is left as it is). size gets the
// size of a removed file.
base::Result<removal> removeUnlessFresh(const std::string& blob_dir, const std::string& path,
                                        const std::function<bool(const struct stat&)>& keep,
                                        int64_t* size,
                                        const noReplaceRename& rename = renameNoReplace);

// Vacuums when at least 64 MiB are free and they are a quarter of the file or
// at least 256 MiB.
bool mostlyFree(const DBStats& stats);

}  // namespace tandrel::store
