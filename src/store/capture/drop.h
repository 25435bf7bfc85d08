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
// runs. Frames a comment is on stay, and so does their run; so do the runs
// named in keep (a capture that sent them again). Each run is one
// transaction; on an error the report says what went before it.
base::Result<Dropped> Drop(const base::Context& ctx, Store& store, int64_t mark, bool whole,
                           std::string_view device_id, const std::vector<std::string>& keep = {});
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

}  // namespace tandrel::store
