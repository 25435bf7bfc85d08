/*
 * Shrinks a folder of joined rooms in two passes that share one set of counts and one error
 * reporter. The first goes through the folder's entries, deletes idle temporary copies and aged
 * rooms without a replica, and turns each room that has a replica into a candidate. The second
 * sorts the candidates by last use and evicts idle ones beyond the count, age or size limits.
 * Defaults must be filled in before either pass, because both compare against the options
 * directly. A failed removal is reported and skipped, so pruning goes on with the rest.
 */
#include "upkeep/joined/prune.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

#include "base/context.h"
#include "filelock/filelock.h"
#include "paths/paths.h"
#include "platform/confined/remove_tree.h"
#include "rooms/edit_queue/edit_queue.h"
#include "upkeep/fan_out.h"

namespace tandrel::upkeep::joined {

namespace {

using Report = std::function<void(const base::Error&)>;

struct roomCand {
  std::string dir;
  int64_t size = 0;
  TimePoint lastUsed{};
  // Set for the current room, a staying copy, a busy lease or queued edits. Such a room is not
  // evicted but still uses up the limits.
  bool locked = false;
};

bool isRoomName(std::string_view name) { return name.size() == 64 && isLowerHex(name); }

// Uses lstat, so a link to a folder does not count as one and is neither entered nor removed.
bool isDir(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Queued edits must survive until they are sent: a room whose edit queue
// holds a row, or cannot be read, is kept.
bool holdsEdits(const std::string& room) {
  auto held = rooms::edit_queue::HoldsEdits(base::Background(),
                                            paths::Join(room, "replica-v1", "edits.db"));
  return !held || *held;
}

base::Status removeTree(const std::string& path) {
  return platform::RemoveTree(base::Background(), path);
}

// Returns true when a copy stays because it is in use, too young or could not be removed;
// scanRooms then leaves the room around it in place.
bool pruneTempCopies(const std::string& room, const PruneOptions& o, Pruned& n,
                     const Report& report) {
  auto names = listFolder(room);
  if (!names) return false;
  bool stays = false;
  for (const std::string& name : *names) {
    const std::string copy = paths::Join(room, name);
    if (!name.starts_with("copy-") || !isDir(copy)) continue;
    const std::string lease = paths::Join(copy, "lease");
    struct stat st {};
    bool keep;
    // A lease alone decides when there is one, whatever the copy's age. Without one the newest
    // change decides: with the default hour, a copy changed 10 minutes ago stays and one changed 2
    // hours ago goes.
    if (::lstat(lease.c_str(), &st) == 0) {
      keep = leaseBusy(lease);
    } else {
      keep = o.Now - DirStats(copy).Newest < o.OrphanAge;
    }
    if (keep) {
      stays = true;
      continue;
    }
    const int64_t bytes = DirStats(copy).Bytes;
    if (!o.DryRun) {
      if (auto rm = removeTree(copy); !rm) {
        report(rm.error());
        stays = true;
        continue;
      }
    }
    n.Copies++;
    n.Bytes += bytes;
  }
  return stays;
}

std::vector<roomCand> scanRooms(const std::string& dir, const std::vector<std::string>& entries,
                                Pruned& n, const Report& report, const PruneOptions& o) {
  std::vector<roomCand> rooms;
  for (const std::string& name : entries) {
    const std::string room = paths::Join(dir, name);
    if (!isRoomName(name) || !isDir(room)) continue;
    const bool current = !o.Current.empty() && paths::Clean(room) == o.Current;
    const bool copy_stays = pruneTempCopies(room, o, n, report);
    struct stat st {};
    const std::string replica = paths::Join(room, "replica-v1");
    // Only ENOENT makes the room an orphan. After any other lstat failure it stays a candidate, so
    // a replica that cannot be examined is not deleted by the orphan rule.
    if (::lstat(replica.c_str(), &st) == 0 || errno != ENOENT) {
      const bool busy = current || copy_stays || leaseBusy(paths::Join(replica, "lease")) ||
                        holdsEdits(room);
      const DirStat s = DirStats(room);
      rooms.push_back({room, s.Bytes, s.Newest, busy});
      continue;
    }
    if (current || copy_stays) continue;
    const DirStat s = DirStats(room);
    if (o.Now - s.Newest < o.OrphanAge) continue;
    if (!o.DryRun) {
      if (auto rm = removeTree(room); !rm) {
        report(rm.error());
        continue;
      }
    }
    n.Orphans++;
    n.Bytes += s.Bytes;
  }
  return rooms;
}

void evictRooms(std::vector<roomCand> rooms, Pruned& n, const Report& report,
                const PruneOptions& o) {
  // Newest first, so recently used rooms take the places; the path breaks ties and keeps the order
  // repeatable.
  std::sort(rooms.begin(), rooms.end(), [](const roomCand& a, const roomCand& b) {
    if (a.lastUsed != b.lastUsed) return a.lastUsed > b.lastUsed;
    return a.dir < b.dir;
  });
  // Locked rooms are counted before any choice, wherever they stand in the order: with Keep 3 and
  // one locked room, only two idle rooms can stay.
  int64_t kept = 0, kept_bytes = 0;
  for (const roomCand& r : rooms) {
    if (r.locked) {
      kept++;
      kept_bytes += r.size;
    }
  }
  for (const roomCand& r : rooms) {
    if (r.locked) continue;
    // Any one limit is enough. The size test includes this room: with MaxBytes 10 and 6 kept, a
    // room of 5 goes, yet an older one of 4 still fits.
    const bool evict = o.All || kept >= o.Keep ||
                       (o.MaxAge > std::chrono::nanoseconds::zero() && o.Now - r.lastUsed > o.MaxAge) ||
                       (o.MaxBytes > 0 && kept_bytes + r.size > o.MaxBytes);
    // The lease is probed again just before removal, since it may have been taken after the scan.
    if (!evict || leaseBusy(paths::Join(r.dir, "replica-v1", "lease"))) {
      kept++;
      kept_bytes += r.size;
      continue;
    }
    if (!o.DryRun) {
      if (auto rm = removeTree(r.dir); !rm) {
        report(rm.error());
        continue;
      }
    }
    n.Rooms++;
    n.Bytes += r.size;
  }
}

}  // namespace

bool leaseBusy(std::string_view lease) {
  const std::string p(lease);
  const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno != ENOENT;
  filelock::File file(fd);
  // An OFD lock: a probe inside the holder's own process never frees its lock.
  return !filelock::TryLock(file).has_value();
}

// Only zero means unset, so a negative MaxAge or MaxBytes passes through and switches that limit
// off. Current is cleaned to match the cleaned room paths, and Now is fixed once so that all ages
// share one moment.
PruneOptions withDefaults(PruneOptions o) {
  using namespace std::chrono;
  if (o.Keep == 0) o.Keep = 3;
  if (o.MaxBytes == 0) o.MaxBytes = int64_t{2} << 30;
  if (o.MaxAge == nanoseconds::zero()) o.MaxAge = hours(24 * 14);
  if (o.OrphanAge == nanoseconds::zero()) o.OrphanAge = hours(1);
  if (!o.Current.empty()) o.Current = paths::Clean(o.Current);
  if (o.Now == TimePoint{}) o.Now = std::chrono::system_clock::now();
  return o;
}

base::Result<Pruned> Prune(std::string_view dir_in, const PruneOptions& options) {
  Pruned n;
  const std::string dir(dir_in);
  auto entries = listFolder(dir);
  if (!entries) {
    if (base::Is(entries.error(), base::ErrNotExist)) return n;
    return base::Fail(entries.error());
  }
  const PruneOptions o = withDefaults(options);
  std::optional<base::Error> first;
  const Report report = [&](const base::Error& e) {
    if (!first) first = e;
  };
  evictRooms(scanRooms(dir, *entries, n, report, o), n, report, o);
  if (first) return base::Fail(base::WithPayload(first->Message(), n, {*first}));
  return n;
}

}  // namespace tandrel::upkeep::joined
