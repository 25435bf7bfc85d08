/*
 * Keeps a run cache small by deleting idle job folders beyond the limits and the ended traces of
 * idle ones that stay. A recursive search collects the job folders before anything is removed;
 * they are then measured and judged newest first, and active ones stay whole but use up places.
 * Empty folders are swept last, except those that are active or changed lately. Whether a trace
 * has ended is read backwards from the file's end, so a long trace need not be read whole.
 * Clean-up after a capture deals with its one folder first and then runs the same pruning over the
 * root.
 */
#include "upkeep/run_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/context.h"
#include "base/format.h"
#include "base/log.h"
#include "coreproc/contained.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/remove_tree.h"
#include "upkeep/fan_out.h"
#include "upkeep/joined/dir_stats.h"
#include "trace/parse.h"

namespace tandrel::upkeep {

TANDREL_JSON_DEFINE(RunCachePruned, (Jobs, "jobs"), (Traces, "traces"), (Bytes, "bytes"))

namespace {

using Clock = std::chrono::system_clock;
constexpr int64_t kTailChunk = 4096;
// 64 MiB, the longest last line that is still parsed.
constexpr int64_t kTailLimit = int64_t{64} << 20;
constexpr std::string_view kTrace = "trace.ndjson";

struct jobCand {
  std::string dir;
  int64_t size = 0;
  Clock::time_point mtime{};
  bool empty = false;
  bool active = false;
};

// With lstat a link matches neither a regular file nor a folder, so the searches below do not go
// through links.
bool lstatIs(const std::string& path, mode_t type) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

bool isRegularFile(const std::string& path) { return lstatIs(path, S_IFREG); }
bool isFolder(const std::string& path) { return lstatIs(path, S_IFDIR); }

// A job folder is known by its content: an entry that is not a folder, or a subfolder holding a
// trace. For core/a/run/trace.ndjson that picks a, while core, which holds only plain folders, is
// searched further.
bool looksLikeJobDir(const std::string& dir, const std::vector<std::string>& entries) {
  for (const std::string& e : entries) {
    const std::string p = paths::Join(dir, e);
    if (!isFolder(p)) return true;
    if (isRegularFile(paths::Join(p, kTrace))) return true;
  }
  return false;
}

// The root, at depth 0, is never collected itself. Below it an empty folder is taken as it is, and
// so is anything at depth 3, which ends the search. A collected folder is not searched further, so
// no job folder lies inside another.
void collectJobDirs(const std::string& dir, int depth, std::vector<std::string>& out) {
  auto entries = listFolder(dir);
  if (!entries) return;
  if (depth > 0 && (entries->empty() || looksLikeJobDir(dir, *entries) || depth == 3)) {
    out.push_back(dir);
    return;
  }
  for (const std::string& e : *entries) {
    const std::string p = paths::Join(dir, e);
    if (isFolder(p)) collectJobDirs(p, depth + 1, out);
  }
}

bool hasActiveDir(const std::string& dir, const std::set<std::string>& active) {
  for (const std::string& a : active) {
    if (sameOrWithin(dir, a)) return true;
  }
  return false;
}

// Looks at the job folder's own trace and those one level down, and returns how many ended ones
// went and their bytes. A dry run counts the same traces without unlinking them.
std::pair<int64_t, int64_t> stripEndedTraces(const std::string& job, bool dry_run) {
  std::vector<std::pair<std::string, std::string>> traces;  // trace, its run folder or ""
  traces.emplace_back(paths::Join(job, kTrace), "");
  if (auto entries = listFolder(job)) {
    for (const std::string& e : *entries) {
      const std::string sub = paths::Join(job, e);
      if (isFolder(sub)) traces.emplace_back(paths::Join(sub, kTrace), sub);
    }
  }
  int64_t count = 0, bytes = 0;
  for (const auto& [trace, sub] : traces) {
    if (!TraceEnded(trace)) continue;
    struct stat st {};
    // The size must be read before the unlink; a trace that cannot be examined or unlinked is not
    // counted.
    if (::lstat(trace.c_str(), &st) != 0) continue;
    if (!dry_run) {
      if (::unlink(trace.c_str()) != 0) continue;
      // rmdir refuses a folder that still has entries, so the run folder goes only if the trace
      // was the last thing in it.
      if (!sub.empty()) ::rmdir(sub.c_str());
    }
    count++;
    bytes += st.st_size;
  }
  return {count, bytes};
}

// Climbs from dir and stops at the root, which stays, or at the first folder rmdir refuses,
// normally because it still holds something.
void removeEmptyParents(const std::string& dir, const std::string& root) {
  std::string p = paths::Clean(dir);
  while (p != root && paths::Within(root, p) && ::rmdir(p.c_str()) == 0) p = paths::Dir(p);
}

// Whether dir held no file. A folder that is protected (an active job
// folder, one above it, or one changed lately) is never removed, so a job
// folder just made for a running capture survives while still empty.
bool pruneEmptyTree(const std::string& dir, bool remove_self,
                    const std::function<bool(const std::string&)>& protect) {
  auto entries = listFolder(dir);
  if (!entries) return false;
  bool empty = true;
  for (const std::string& e : *entries) {
    const std::string p = paths::Join(dir, e);
    if (isFolder(p)) {
      // The call is made even after another entry was found, so empty siblings of a used folder
      // still go.
      if (!pruneEmptyTree(p, true, protect)) empty = false;
    } else {
      empty = false;
    }
  }
  if (!empty || !remove_self) return empty;
  // Answering false makes each folder above count as not empty, so none of them is tried either.
  if (protect(dir)) return false;
  return ::rmdir(dir.c_str()) == 0;
}

}  // namespace

bool sameOrWithin(std::string_view folder, std::string_view target) {
  if (paths::Within(paths::Clean(folder), paths::Clean(target))) return true;
  return paths::Within(paths::Resolve(folder), paths::Resolve(target));
}

bool TraceEnded(std::string_view path) {
  auto file = coreproc::OpenRegular(path);
  if (!file) return false;
  const int fd = file->fd.Get();
  const int64_t size = file->info.st_size;
  bool answer = false;
  std::string tail;  // always ends at the file's end
  while (size > 0) {
    const int64_t have = static_cast<int64_t>(tail.size());
    // Each turn doubles the tail: a file of 10000 bytes is read in steps of 4096, 4096 and the
    // remaining 1808.
    const int64_t want = std::min(std::max(have, kTailChunk), size - have);
    std::string chunk(static_cast<size_t>(want), '\0');
    const int64_t at = size - have - want;
    int64_t got = 0;
    bool failed = false;
    while (got < want) {
      const ssize_t n = ::pread(fd, chunk.data() + got, static_cast<size_t>(want - got), at + got);
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file became shorter after its size was taken. Like a read error, that ends
      // the search with false.
      if (n <= 0) {
        failed = n < 0 || got < want;
        break;
      }
      got += n;
    }
    if (failed) break;
    tail.insert(0, chunk);
    // Without a final newline the last record may still be half written, so it does not count.
    if (tail.back() != '\n') break;
    const bool at_start = static_cast<int64_t>(tail.size()) == size;
    const size_t end = tail.find_last_not_of('\n');
    if (end == std::string::npos) {
      if (at_start) break;  // nothing but newlines
      continue;
    }
    // Finds the newline before the last line that is not blank. In a tail of "a\nbc\n\n" end is 3
    // and nl is 1, so the line is "bc". With no such newline, the line starts further up, unless
    // the tail already reaches the file's start.
    const size_t nl = tail.rfind('\n', end);
    if (nl == std::string::npos && !at_start) {
      // A tail of exactly 64 MiB still passes, so one more step can grow it to 128 MiB before the
      // search gives up.
      if (static_cast<int64_t>(tail.size()) > kTailLimit) break;
      continue;
    }
    const std::string_view line =
        std::string_view(tail).substr(nl == std::string::npos ? 0 : nl + 1,
                                      end - (nl == std::string::npos ? 0 : nl + 1) + 1);
    // Needed besides the check on the tail, because that last step can find the start of a line
    // longer than the limit.
    if (static_cast<int64_t>(line.size()) > kTailLimit) break;
    auto rec = trace::ParseLine(line);
    answer = rec.has_value() && rec->End.has_value();
    break;
  }
  if (::close(file->fd.Release()) != 0) {
    base::Log("storage", "close trace %s: %v", path, base::ErrnoError(errno));
  }
  return answer;
}

base::Result<RunCachePruned> PruneRunCache(std::string_view root_in, const RunCacheOptions& o) {
  RunCachePruned out;
  const std::string root = paths::Clean(root_in);
  // A root that is missing, or is itself a link, gives zero counts rather than an error.
  if (!isFolder(root)) return out;
  const Clock::time_point now = o.Now == Clock::time_point{} ? Clock::now() : o.Now;
  const int keep_last = o.KeepLast == 0 ? 2 : o.KeepLast;
  const auto max_age = o.MaxAge == std::chrono::nanoseconds::zero()
                           ? std::chrono::nanoseconds(std::chrono::hours(24 * 7))
                           : o.MaxAge;
  const auto recent = o.RecentAge == std::chrono::nanoseconds::zero()
                          ? std::chrono::nanoseconds(std::chrono::hours(1))
                          : o.RecentAge;
  const std::string keep = o.Keep.empty() ? "" : paths::Clean(o.Keep);
  // The kept output folder protects the job folders at, above and below it:
  // once its ended traces are gone, its run folders look like job folders.
  auto isKeep = [&](const std::string& dir) {
    return !keep.empty() && (sameOrWithin(dir, keep) || sameOrWithin(keep, dir));
  };

  std::vector<std::string> dirs;
  collectJobDirs(root, 0, dirs);
  std::vector<jobCand> cands;
  for (const std::string& d : dirs) {
    const joined::DirStat st = joined::DirStats(d);
    jobCand c{d, st.Bytes, st.Newest, st.Empty, false};
    // A newest change that lies in the future gives a negative age, which also counts as recent.
    c.active = isKeep(d) || hasActiveDir(d, o.Active) || now - st.Newest < recent;
    cands.push_back(std::move(c));
  }
  std::sort(cands.begin(), cands.end(), [](const jobCand& a, const jobCand& b) {
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return a.dir < b.dir;
  });

  std::optional<base::Error> first;
  int kept = 0;
  for (const jobCand& c : cands) {
    if (c.active) {
      // An active folder takes a place only when its turn comes. With KeepLast 2, idle folders of
      // 2 and 3 hours both stay although an active one of 5 days follows; an active one of 30
      // minutes would push out the second.
      kept++;
      continue;
    }
    // An empty folder goes even while places are free, and takes none.
    const bool goes = o.All || c.empty || kept >= keep_last ||
                      (max_age > std::chrono::nanoseconds::zero() && now - c.mtime > max_age);
    if (goes) {
      if (!o.DryRun) {
        // Never stopped half-way by an interrupt: one folder goes whole.
        if (auto st = platform::RemoveTree(base::Background(), c.dir); !st) {
          if (!first) first = st.error();
          continue;
        }
        removeEmptyParents(paths::Dir(c.dir), root);
      }
      out.Jobs++;
      out.Bytes += c.size;
      continue;
    }
    // Only idle folders reach this point, so the traces of active ones are not touched.
    const auto [traces, bytes] = stripEndedTraces(c.dir, o.DryRun);
    out.Traces += traces;
    out.Bytes += bytes;
    kept++;
  }

  if (!o.DryRun) {
    auto protect = [&](const std::string& dir) {
      if (isKeep(dir) || hasActiveDir(dir, o.Active)) return true;
      struct stat st {};
      // A folder that cannot be examined is treated as protected.
      if (::lstat(dir.c_str(), &st) != 0) return true;
      return now - joined::mtimeOf(st) < recent;
    };
    pruneEmptyTree(root, false, protect);
  }
  if (first) return base::Fail(base::WithPayload(first->Message(), out, {*first}));
  return out;
}

void CleanupCaptureOutDir(std::string_view root_in, std::string_view out_in, bool finished) {
  const std::string root = paths::Clean(root_in);
  if (out_in.empty()) return;
  const std::string out = paths::Clean(out_in);
  // The root itself and anything outside it are refused before any file is touched, and no pruning
  // follows.
  if (out == root || !paths::Within(root, out)) return;
  // An unfinished capture loses only its ended traces. Passing it as Keep makes it active in the
  // pruning that follows, so neither its age nor the count can remove it.
  if (!finished) {
    stripEndedTraces(out, false);
    RunCacheOptions o;
    o.Keep = out;
    (void)PruneRunCache(root, o);
    return;
  }
  if (auto st = platform::RemoveTree(base::Background(), out); !st) {
    base::Log("storage", "remove finished capture folder %s: %v", out, st.error());
  } else {
    removeEmptyParents(paths::Dir(out), root);
  }
  (void)PruneRunCache(root, RunCacheOptions{});
}

}  // namespace tandrel::upkeep
