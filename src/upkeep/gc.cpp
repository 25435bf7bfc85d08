/*
 * Frees disk space in the data and cache folders and reports what was removed. GC fills in
 * defaults, refuses folders that cannot be its own, measures sizes, then has collector::run take
 * the steps in a fixed order, all adding to one GCReport. Projects are collected before the run,
 * thumbnail and crop caches, because opening them yields the blob hashes still in use and the
 * folders of running captures. A failure inside a step does not stop the steps after it;
 * cancellation ends the work early with a partial report.
 */
#include "upkeep/gc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "agentcatalog/install.h"
#include "base/format.h"
#include "base/json.h"
#include "lod/thumbs.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/remove_tree.h"
#include "store/blobs.h"
#include "store/capture/drop.h"
#include "store/capture/ingest.h"
#include "store/capture/runs.h"
#include "store/collab/boards.h"
#include "store/collab/comments.h"
#include "store/collab/epics.h"
#include "store/store.h"
#include "upkeep/fan_out.h"
#include "upkeep/joined/author_key.h"
#include "upkeep/joined/prune.h"

namespace tandrel::upkeep {

TANDREL_JSON_DEFINE(RemovedItem, (Path, "path"), (Kind, "kind"), (Bytes, "bytes"))
TANDREL_JSON_DEFINE(PrunedCount, (Count, "count"), (Bytes, "bytes"))
bool IsEmptyJson(const PrunedCount& p) { return p.Count == 0 && p.Bytes == 0; }
// Fields marked kOmitEmpty are left out when empty, so a reader has to take a missing key as zero,
// false or no text.
TANDREL_JSON_DEFINE(ProjectGC, (ID, "id"), (Name, "name", kOmitEmpty),
                    (BytesBefore, "bytesBefore"), (BytesAfter, "bytesAfter"),
                    (SweptBlobs, "sweptBlobs", kOmitEmpty), (SweptBytes, "sweptBytes", kOmitEmpty),
                    (AnchorBlobs, "anchorBlobs", kOmitEmpty),
                    (AnchorBytes, "anchorBytes", kOmitEmpty), (Vacuumed, "vacuumed", kOmitEmpty),
                    (DBFreeBytes, "dbFreeBytes", kOmitEmpty), (Skipped, "skipped", kOmitEmpty),
                    (RemovedEmpty, "removedEmpty", kOmitEmpty))
TANDREL_JSON_DEFINE(GCReport, (DataDir, "dataDir"), (CacheDir, "cacheDir"), (DryRun, "dryRun"),
                    (DataBytesBefore, "dataBytesBefore"), (DataBytesAfter, "dataBytesAfter"),
                    (CacheBytesBefore, "cacheBytesBefore"), (CacheBytesAfter, "cacheBytesAfter"),
                    (AuthorKeyMigrated, "authorKeyMigrated", kOmitEmpty),
                    (LegacyRemoved, "legacyRemoved", kOmitEmpty),
                    (StrayProjects, "strayProjects", kOmitEmpty), (LegacyJoined, "legacyJoined"),
                    (Joined, "joined"), (Runs, "runs"), (Projects, "projects", kOmitEmpty),
                    (Thumbs, "thumbs"), (Components, "components"),
                    (AgentInstalls, "agentInstalls", kOmitEmpty), (Grants, "grants"),
                    (FreedBytes, "freedBytes"), (Warnings, "warnings", kOmitEmpty))

// The one field of a recent project that matters here.
struct recentRecord {
  // Compared with the name of a project folder to tell whether that project is recent.
  std::string rootCommit;
};
TANDREL_JSON_DEFINE(recentRecord, (rootCommit, "rootCommit"))

namespace {

using Hashes = std::unordered_set<std::string>;
using Warn = std::function<void(std::string)>;

// 16 MiB: 16 times 1,048,576 is 16,777,216 bytes.
constexpr int64_t kRecentsLimit = int64_t{16} << 20;
// The database and the side files SQLite keeps next to it. Loose files with these names may be
// deleted as strays; others are kept with a warning.
constexpr std::string_view kStoreFiles[] = {"project.db", "project.db-wal", "project.db-shm",
                                            "project.db-journal"};

// Uses lstat, so a dangling link exists and st describes the link, not its target. Any failure,
// such as a lack of permission, reads as absent.
bool exists(const std::string& path, struct stat* st = nullptr) {
  struct stat local {};
  return ::lstat(path.c_str(), st ? st : &local) == 0;
}

// Folders with these names are collected as projects; other names go through the stray checks.
bool isProjectKey(std::string_view name) { return name == "demo" || isObjectID(name); }

bool isStoreFile(std::string_view name) {
  return std::find(std::begin(kStoreFiles), std::end(kStoreFiles), name) != std::end(kStoreFiles);
}

// A removal that an interrupt never stops half-way.
base::Status removeWhole(const std::string& path) {
  return platform::RemoveTree(base::Background(), path);
}

// Whether accept takes every entry of dir (lstat details); false when dir
// cannot be listed.
bool allEntries(const std::string& dir,
                const std::function<bool(const std::string& name, const std::string& path,
                                         const struct stat& st)>& accept) {
  auto names = listFolder(dir);
  if (!names) return false;
  // An empty folder passes, as nothing in it is refused. An entry that vanishes after the listing
  // makes the answer false.
  for (const std::string& n : *names) {
    const std::string p = paths::Join(dir, n);
    struct stat st {};
    if (!exists(p, &st) || !accept(n, p, st)) return false;
  }
  return true;
}

// Only folders and regular files at any depth (links are not followed).
bool onlyPlainTree(const std::string& dir) {
  return allEntries(dir, [](const std::string&, const std::string& p, const struct stat& st) {
    // Recurses through allEntries, so a single link, socket or unlistable folder at any depth
    // fails the whole tree.
    return S_ISDIR(st.st_mode) ? onlyPlainTree(p) : S_ISREG(st.st_mode);
  });
}

// Whether a stray folder holds nothing but what a project folder of ours
// holds, so a mistyped data folder never costs a person their own folders.
bool madeByUs(const std::string& dir) {
  return allEntries(dir, [](const std::string& n, const std::string& p, const struct stat& st) {
    // Name and type must both fit: a folder called project.db or a link called blobs is refused.
    if (isStoreFile(n)) return S_ISREG(st.st_mode);
    if (n == "blobs" || n == "anchor-blobs") return S_ISDIR(st.st_mode) && onlyPlainTree(p);
    if (n == "discovery") return S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && onlyPlainTree(p));
    return false;
  });
}

// The bytes below data, with those below each entry of data/projects kept by
// name, in one walk: a dry run then measures the data folder only once.
int64_t measureData(const std::string& data, std::map<std::string, int64_t>& projects) {
  struct stat st {};
  if (!exists(data, &st) || !S_ISDIR(st.st_mode)) return joined::DirStats(data).Bytes;
  auto names = listFolder(data);
  if (!names) return 0;
  int64_t total = 0;
  for (const std::string& n : *names) {
    const std::string p = paths::Join(data, n);
    struct stat est {};
    // Entries of 300 and 200 bytes are each stored under their name, and total grows by 500.
    // gcProject later looks the sizes up by the same name.
    if (n == "projects" && exists(p, &est) && S_ISDIR(est.st_mode)) {
      auto entries = listFolder(p);
      if (!entries) continue;
      for (const std::string& e : *entries) {
        const int64_t bytes = joined::DirStats(paths::Join(p, e)).Bytes;
        projects[e] = bytes;
        total += bytes;
      }
      continue;
    }
    total += joined::DirStats(p).Bytes;
  }
  return total;
}

// "/", the home folder or one above it.
bool notOurFolder(const std::string& dir) {
  // Both sides are resolved before they are compared. With /home/u as home, /home and /home/u are
  // refused while /home/u/.cache/app passes.
  const std::string resolved = paths::Resolve(dir);
  if (resolved == "/") return true;
  const std::string home = paths::HomeDir();
  return !home.empty() && paths::Within(resolved, paths::Resolve(home));
}

// The state of one collection. It refers to the caller's context and report and must not outlive
// them. dataOK and cacheOK gate the steps on their folder, so a refused folder is left untouched.
struct collector {
  const base::Context& ctx;
  GCOptions o;
  GCReport& r;
  bool dataOK = true;
  bool cacheOK = true;
  std::map<std::string, int64_t> projectBytes{};  // measured before anything changed

  template <class... A>
  void warn(std::string_view format, const A&... args) {
    r.Warnings.push_back(base::Sprintf(format, args...));
  }

  // The size is taken first, since nothing is left to measure after the removal. A dry run records
  // the same item and bytes; a failed removal leaves only a warning.
  void legacyDir(const std::string& path, std::string_view kind) {
    if (!exists(path)) return;
    const int64_t bytes = joined::DirStats(path).Bytes;
    if (!o.DryRun) {
      if (auto st = removeWhole(path); !st) {
        warn("remove %s: %v", path, st.error());
        return;
      }
    }
    r.LegacyRemoved.push_back({path, std::string(kind), bytes});
    r.FreedBytes += bytes;
  }

  void cleanLegacyDirs() {
    if (dataOK) legacyDir(paths::Join(o.DataDir, "rigs"), "legacy-rigs");
    if (cacheOK) legacyDir(paths::Join(o.CacheDir, "rails-rigs"), "legacy-rails-rigs");
  }

  // The kind selects the removal: a whole tree for stray-project-dir, a single unlink for anything
  // else. Bytes count as freed only after success or in a dry run.
  void stray(const std::string& path, std::string_view kind, int64_t bytes) {
    if (!o.DryRun) {
      const bool dir = kind == "stray-project-dir";
      if (auto st = dir ? removeWhole(path) : (::unlink(path.c_str()) == 0
                                                   ? base::Ok()
                                                   : base::Status(base::Fail(base::ErrnoError(errno))));
          !st) {
        warn(dir ? "remove stray project dir %s: %v" : "remove stray project file %s: %v", path,
             st.error());
        return;
      }
    }
    r.StrayProjects.push_back({path, std::string(kind), bytes});
    r.FreedBytes += bytes;
  }

  void cleanStrayProjects(const std::string& projects) {
    auto names = listFolder(projects);
    if (!names) return;
    for (const std::string& n : *names) {
      // Hidden entries are left alone without a warning.
      if (n.starts_with(".")) continue;
      const std::string p = paths::Join(projects, n);
      struct stat st {};
      if (!exists(p, &st)) continue;
      // Links and special files match neither branch, so they stay and raise no warning.
      if (S_ISDIR(st.st_mode)) {
        if (isProjectKey(n)) continue;
        struct stat db {};
        // A database with content may be a real project under an unexpected name, so its folder is
        // kept.
        if (exists(paths::Join(p, "project.db"), &db) && S_ISREG(db.st_mode) && db.st_size > 0) {
          continue;
        }
        if (!madeByUs(p)) {
          warn("keep %s: Tandrel did not make it", p);
          continue;
        }
        stray(p, "stray-project-dir", joined::DirStats(p).Bytes);
      } else if (S_ISREG(st.st_mode)) {
        if (!isStoreFile(n)) {
          warn("keep %s: Tandrel did not make it", p);
          continue;
        }
        stray(p, "stray-project-file", st.st_size);
      }
    }
  }

  // A failed prune can carry the counts it reached as its payload. They are returned after the
  // warning, so bytes already freed still show up in the report.
  joined::Pruned pruneJoined(const std::string& dir, bool all, std::string_view failure) {
    joined::PruneOptions jo;
    jo.All = all;
    jo.DryRun = o.DryRun;
    jo.Now = o.Now;
    auto got = joined::Prune(dir, jo);
    if (got) return *got;
    warn(failure, got.error());
    const joined::Pruned* partial = base::As<joined::Pruned>(got.error());
    return partial ? *partial : joined::Pruned{};
  }

  // The older joined folder goes once the author key stands in the data
  // folder and nothing but the older key and a Finder file is left in it.
  void retireLegacyJoinedDir(const std::string& legacy) {
    struct stat key {};
    // The new key must be a regular file of exactly 32 bytes. An empty or cut-off one ends here,
    // before the older key is deleted.
    if (!exists(paths::Join(o.DataDir, "author.key"), &key) || !S_ISREG(key.st_mode) ||
        key.st_size != 32) {
      return;
    }
    auto names = listFolder(legacy);
    if (!names) return;
    // All names are checked before the first unlink, so one unexpected entry leaves the folder
    // complete.
    for (const std::string& n : *names) {
      if (n != ".author-key" && n != ".DS_Store") return;
    }
    for (const std::string& n : *names) ::unlink(paths::Join(legacy, n).c_str());
    ::rmdir(legacy.c_str());
  }

  void cleanJoinedCaches() {
    struct stat st {};
    const std::string legacy = paths::Join(o.DataDir, "joined");
    if (dataOK && exists(legacy, &st) && S_ISDIR(st.st_mode)) {
      if (o.DryRun) {
        // Predicts the migration without doing it: the key is missing in the new place and present
        // in the old one.
        r.AuthorKeyMigrated = !exists(paths::Join(o.DataDir, "author.key")) &&
                              exists(paths::Join(legacy, ".author-key"));
      } else if (auto moved = joined::MigrateAuthorKey(o.DataDir); !moved) {
        warn("migrate author key: %v", moved.error());
      } else {
        r.AuthorKeyMigrated = *moved;
      }
      // Stands after the migration, because the older key lives in the folder pruned here. The
      // older cache is pruned with all set; the current one follows AllCache.
      r.LegacyJoined = pruneJoined(legacy, true, "prune legacy joined cache: %v");
      r.FreedBytes += r.LegacyJoined.Bytes;
      if (!o.DryRun) retireLegacyJoinedDir(legacy);
    }
    const std::string current = paths::Join(o.CacheDir, "joined");
    if (cacheOK && exists(current, &st) && S_ISDIR(st.st_mode)) {
      r.Joined = pruneJoined(current, o.AllCache, "prune joined cache: %v");
      r.FreedBytes += r.Joined.Bytes;
    }
  }

  // A file that cannot be read or parsed gives an empty set. Being recent matters only for an
  // empty project, which it protects from removal.
  std::set<std::string> readRecentCommits() {
    std::set<std::string> out;
    auto text = paths::ReadRegularFile(paths::Join(o.DataDir, "recents.json"), kRecentsLimit);
    if (!text) return out;
    auto list = base::ParseJson<std::vector<recentRecord>>(*text);
    if (!list) return out;
    for (const recentRecord& rec : *list) {
      if (!rec.rootCommit.empty()) out.insert(rec.rootCommit);
    }
    return out;
  }

  // What one project hands back. complete means that hashes holds everything the project still
  // needs, even if that is nothing. While it is false, thumbnails and crops are not pruned.
  struct opened {
    Hashes hashes;
    bool complete = false;
    bool removeEmpty = false;
  };

  // All four lists must load and be empty. A failed query counts as not empty, so an error cannot
  // lead to the folder's removal.
  static bool projectIsEmpty(const base::Context& c, store::Store& s) {
    auto runs = store::ListRuns(c, s, store::RunFilter{});
    auto comments = store::ListComments(c, s, store::CommentFilter{});
    auto boards = store::ListBoards(c, s);
    auto epics = store::ListEpics(c, s);
    return runs && comments && boards && epics && runs->empty() && comments->empty() &&
           boards->empty() && epics->empty();
  }

  opened gcOpenProject(const std::string& dir, bool recent, ProjectGC& p,
                       std::set<std::string>& active) {
    // One project is collected whole once begun; interrupts are looked at between projects.
    const base::Context c = base::WithoutCancel(ctx);
    opened out;
    auto st = store::Store::OpenAt(c, paths::Join(dir, "project.db"),
                                   paths::Join(dir, "blobs", "sha256"));
    // complete stays false here: the hashes of this project are unknown, so no thumbnail or crop
    // can be called unused.
    if (!st) {
      warn("open project %s: %v", p.ID, st.error());
      p.Skipped = st.error().Message();
      return out;
    }
    std::shared_ptr<store::Store> s = *st;
    auto readHashes = [&] {
      auto hashes = store::BlobHashes(c, *s);
      if (hashes) {
        out.hashes = std::move(*hashes);
        out.complete = true;
      }
    };
    auto close = [&] {
      if (auto cl = s->Close(); !cl) warn("close project %s: %v", p.ID, cl.error());
    };
    if (auto projects = store::ListProjects(c, *s); projects && !projects->empty()) {
      p.Name = projects->front().Name;
    }
    // Folders of running captures go into active, which pruneRuns passes on. Unfinished ingests
    // with another status do not hold up the sweep.
    if (auto ingests = store::IncompleteIngests(c, *s); ingests) {
      bool running = false;
      for (const auto& in : *ingests) {
        if (in.Status != "running") continue;
        running = true;
        if (!in.RunDir.empty()) active.insert(in.RunDir);
      }
      // A running capture rules out the sweep, but its hashes are still read, so this project
      // alone does not block the pruning of thumbnails and crops.
      if (running) {
        p.Skipped = "capture in progress";
        readHashes();
        close();
        return out;
      }
    }
    auto swept = store::Sweep(c, *s);
    // A failed sweep may carry partial counts as its payload; they are reported along with the
    // warning.
    const store::Swept* sw = swept ? &*swept : base::As<store::Swept>(swept.error());
    if (sw) {
      p.SweptBlobs = sw->Blobs;
      p.SweptBytes = sw->Bytes;
      p.Vacuumed = sw->Vacuumed;
    }
    if (!swept) warn("sweep project %s: %v", p.ID, swept.error());
    if (auto stats = store::GetDBStats(c, *s); stats) {
      p.DBFreeBytes = stats->FreeBytes();
      // Needless when the sweep has vacuumed already or the freelist is empty. Afterwards the free
      // bytes are set to 0 without asking the database again.
      if (o.Vacuum && !p.Vacuumed && stats->Freelist > 0) {
        if (auto v = store::Vacuum(c, *s); !v) {
          warn("vacuum project %s: %v", p.ID, v.error());
        } else {
          p.Vacuumed = true;
          p.DBFreeBytes = 0;
        }
      }
    }
    // The hour leaves time for an anchor to be stored after its blob. Dry runs return from
    // gcProject before this point, so the flag is a plain false.
    auto anchors = PruneAnchorBlobs(c, *s, paths::Join(dir, "anchor-blobs"),
                                    std::chrono::hours(1), false);
    if (!anchors) {
      warn("prune anchor blobs %s: %v", p.ID, anchors.error());
    } else {
      p.AnchorBlobs = anchors->Files;
      p.AnchorBytes = anchors->Bytes;
    }
    const std::string discovery = paths::Join(dir, "discovery");
    struct stat dst {};
    if (exists(discovery, &dst)) {
      // A plain file goes at once; rmdir takes a folder only when it is empty, so one with content
      // stays.
      if (S_ISREG(dst.st_mode)) ::unlink(discovery.c_str());
      if (S_ISDIR(dst.st_mode)) ::rmdir(discovery.c_str());
    }
    // Has to be decided while the store is open. gcProject deletes the folder later, after close.
    out.removeEmpty = o.PruneEmptyProjects && !recent && p.ID != "demo" && projectIsEmpty(c, *s);
    // Read after the sweep, so the set describes the blobs that are left.
    readHashes();
    close();
    return out;
  }

  opened gcProject(const std::string& dir, const std::string& id, bool recent,
                   std::set<std::string>& active, ProjectGC& p) {
    p.ID = id;
    if (o.DryRun && projectBytes.contains(id)) {
      p.BytesBefore = p.BytesAfter = projectBytes[id];  // nothing changed since
    } else {
      p.BytesBefore = p.BytesAfter = joined::DirStats(dir).Bytes;
    }
    // The dry-run and cache-only returns leave complete false, as no hashes were read.
    if (o.DryRun) {
      p.Skipped = "dry-run";
      return {};
    }
    if (o.CacheOnly) {
      p.Skipped = "cache-only";
      return {};
    }
    const std::string db = paths::Join(dir, "project.db");
    struct stat st {};
    if (::lstat(db.c_str(), &st) != 0) {
      // Without a database there are no blobs to protect, so an empty set is complete. Other
      // errors leave the question open and return an incomplete result.
      if (errno == ENOENT) {
        p.Skipped = "no database";
        return {{}, true, false};
      }
      p.Skipped = base::Sprintf("%v", base::ErrnoError(errno));
      return {};
    }
    if (!S_ISREG(st.st_mode)) {
      // A link or special file is never opened as a store.
      p.Skipped = base::Sprintf("%s is not a regular file", db);
      return {};
    }
    if (st.st_size == 0) {
      p.Skipped = "no database";
      return {{}, true, false};
    }
    opened out = gcOpenProject(dir, recent, p, active);
    // A filled Skipped means the store did not open or a capture is running; the folder then
    // stays.
    if (p.Skipped.empty() && out.removeEmpty) {
      if (auto rm = removeWhole(dir); rm) {
        p.RemovedEmpty = true;
        p.BytesAfter = 0;
        // The hashes just read are dropped, since the project is gone. Its thumbnails may go too,
        // unless another project shares the blob.
        return {{}, true, false};
      } else {
        warn("remove empty project %s: %v", id, rm.error());
      }
    }
    p.BytesAfter = joined::DirStats(dir).Bytes;
    return out;
  }

  // false when cut short.
  bool collectProjects(std::set<std::string>& active, Hashes& kept, bool& permitted) {
    const std::set<std::string> recents = readRecentCommits();
    const std::string projects = paths::Join(o.DataDir, "projects");
    auto names = listFolder(projects);
    if (!names) return true;
    for (const std::string& n : *names) {
      // Err() holds a value while work may go on, so the negation means cancelled.
      if (!ctx.Err()) return false;
      const std::string dir = paths::Join(projects, n);
      struct stat st {};
      if (!isProjectKey(n) || !exists(dir, &st) || !S_ISDIR(st.st_mode)) continue;
      ProjectGC p;
      opened got = gcProject(dir, n, recents.contains(n), active, p);
      // A union over all projects: a picture used by two of them stays while either one needs it.
      kept.insert(got.hashes.begin(), got.hashes.end());
      if (p.RemovedEmpty) {
        r.FreedBytes += p.BytesBefore;
      } else if (!o.DryRun && p.BytesBefore > p.BytesAfter) {
        // 500 bytes before and 380 after add 120. A project that grew adds nothing, so it cannot
        // lower the total.
        r.FreedBytes += p.BytesBefore - p.BytesAfter;
      }
      // One incomplete project is enough, because pictures it uses may be absent from kept and
      // would look unused.
      if (!got.complete) permitted = false;
      r.Projects.push_back(std::move(p));
    }
    return true;
  }

  // Must follow collectProjects, which fills active. On failure the report keeps its earlier run
  // counts.
  void pruneRuns(const std::set<std::string>& active) {
    RunCacheOptions ro;
    ro.Active = active;
    ro.All = o.AllCache;
    ro.DryRun = o.DryRun;
    ro.Now = o.Now;
    auto runs = PruneRunCache(paths::Join(o.CacheDir, "runs"), ro);
    if (!runs) {
      warn("prune run cache: %v", runs.error());
      return;
    }
    r.Runs = *runs;
    r.FreedBytes += runs->Bytes;
  }

  void pruneThumbsAndCrops(const Hashes& kept) {
    // PruneThumbs is given an ordered set and PruneComponentCrops the unordered one, hence the
    // copy. The two are independent: if one fails, the other still runs.
    const std::set<std::string> keep(kept.begin(), kept.end());
    if (auto t = lod::PruneThumbs(paths::Join(o.CacheDir, "thumbs"), keep, o.DryRun); !t) {
      warn("prune thumbnails: %v", t.error());
    } else {
      r.Thumbs = {t->folders, t->bytes};
      r.FreedBytes += t->bytes;
    }
    if (auto c = PruneComponentCrops(paths::Join(o.CacheDir, "components"), kept, o.DryRun); !c) {
      warn("prune component crops: %v", c.error());
    } else {
      r.Components = {c->Files, c->Bytes};
      r.FreedBytes += c->Bytes;
    }
  }

  // Only the grants result is recorded; nothing is added to FreedBytes.
  void pruneGrants() {
    coreproc::TrustStore trust(paths::Join(o.DataDir, "trust"));
    if (auto g = trust.Prune(o.DryRun); !g) {
      warn("prune trust grants: %v", g.error());
    } else {
      r.Grants = *g;
    }
  }

  // A download left by an agent install that was killed part way.
  void pruneAgentInstalls() {
    auto left = agentcatalog::RemoveUnfinishedInstalls(ctx, paths::Join(o.DataDir, "agents"), o.DryRun);
    if (!left) {
      warn("prune agent installs: %v", left.error());
      return;
    }
    r.AgentInstalls = {left->Folders, left->Bytes};
    r.FreedBytes += left->Bytes;
  }

  base::Status run() {
    std::set<std::string> active;
    Hashes kept;
    // In a dry or cache-only run kept stays empty, and judged against it every thumbnail and crop
    // would look unused.
    bool permitted = !o.DryRun && !o.CacheOnly;
    auto cut = [&] { return !ctx.Err().has_value(); };
    if (cut()) return ctx.Err();
    cleanLegacyDirs();
    if (cut()) return ctx.Err();
    if (dataOK) cleanStrayProjects(paths::Join(o.DataDir, "projects"));
    if (cut()) return ctx.Err();
    if (dataOK) pruneAgentInstalls();
    if (cut()) return ctx.Err();
    cleanJoinedCaches();
    if (cut()) return ctx.Err();
    // With the data folder refused, collection is skipped and counts as whole, but permitted is
    // cleared below because no hashes are known.
    const bool whole = !dataOK || collectProjects(active, kept, permitted);
    if (!dataOK) permitted = false;
    // Largest first, with the ID settling ties so the order is stable between runs. It comes
    // before the cancellation check, so a partial report is sorted too.
    std::sort(r.Projects.begin(), r.Projects.end(), [](const ProjectGC& a, const ProjectGC& b) {
      if (a.BytesBefore != b.BytesBefore) return a.BytesBefore > b.BytesBefore;
      return a.ID < b.ID;
    });
    if (!whole || cut()) return ctx.Err();
    if (cacheOK) pruneRuns(active);
    if (cut()) return ctx.Err();
    if (cacheOK && permitted) pruneThumbsAndCrops(kept);
    if (cut()) return ctx.Err();
    if (dataOK && o.PruneGrants) pruneGrants();
    return base::Ok();
  }
};

}  // namespace

// The report is returned together with the status, so after a cancellation the caller still learns
// what was removed.
std::pair<GCReport, base::Status> GC(const base::Context& ctx, const GCOptions& options) {
  GCReport r;
  // The collector holds its own copy of the options, so the defaults filled in below do not reach
  // the caller.
  collector c{ctx, options, r};
  if (c.o.DataDir.empty()) c.o.DataDir = paths::DataDir();
  if (c.o.CacheDir.empty()) c.o.CacheDir = paths::CacheDir();
  if (c.o.Now == std::chrono::system_clock::time_point{}) c.o.Now = std::chrono::system_clock::now();
  r.DataDir = c.o.DataDir;
  r.CacheDir = c.o.CacheDir;
  r.DryRun = c.o.DryRun;
  c.dataOK = !notOurFolder(c.o.DataDir);
  c.cacheOK = !notOurFolder(c.o.CacheDir);
  if (!c.dataOK) c.warn("skip %s: it is not a Tandrel folder", c.o.DataDir);
  if (!c.cacheOK) c.warn("skip %s: it is not a Tandrel folder", c.o.CacheDir);
  // Has to precede run, which changes the folder; a dry run also takes its project sizes from this
  // walk.
  if (c.dataOK) r.DataBytesBefore = measureData(c.o.DataDir, c.projectBytes);
  if (c.cacheOK) r.CacheBytesBefore = joined::DirStats(c.o.CacheDir).Bytes;
  base::Status status = c.run();
  // A dry run changes nothing, so the sizes after equal those before. Otherwise each accepted
  // folder is measured again, even when run was cut short.
  r.DataBytesAfter = r.DataBytesBefore;
  r.CacheBytesAfter = r.CacheBytesBefore;
  if (!c.o.DryRun) {
    if (c.dataOK) r.DataBytesAfter = joined::DirStats(c.o.DataDir).Bytes;
    if (c.cacheOK) r.CacheBytesAfter = joined::DirStats(c.o.CacheDir).Bytes;
  }
  return {std::move(r), std::move(status)};
}

}  // namespace tandrel::upkeep
