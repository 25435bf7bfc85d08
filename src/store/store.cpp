// Opening a project's store (its file through the engine, its blob folder),
// closing, bulk writes and the small caches the handle keeps.
#include "store/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/format.h"
#include "base/log.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "store/engine/sqlite.h"
#include "store/schema/schema.h"

namespace tandrel::store {

namespace {

using namespace std::chrono_literals;

// Both statements that end a bulk write share one deadline of this length, because they no longer
// follow the caller's cancellation.
constexpr auto kRestoreTimeout = 30s;
// 86400 s is 24 hours. A younger temporary file may belong to a blob write still running in
// another process, so it is left alone.
constexpr auto kStaleIncoming = std::chrono::seconds(86400);
constexpr std::string_view kLeftoverPrefix = ".incoming-";

// Makes the folder's entries (a renamed-in blob, a new subfolder) durable.
base::Status flushFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The errno travels in the error, which lets BulkWrite tell a folder that is gone from one that
  // can't be flushed.
  if (fd < 0) return base::Fail(base::PathErrno("open", dir, errno));
  base::Status st = base::Ok();
  // The error is built before close, which could overwrite errno, and the descriptor is closed
  // whether or not the flush worked.
  if (::fsync(fd) != 0) st = base::Fail(base::PathErrno("fsync", dir, errno));
  ::close(fd);
  return st;
}

// SQLite's primary codes of a file it can't open or can't write.
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteCantOpen = 14;

// False also when access fails for another reason, such as ENOENT: just missing rights or a
// read-only file system count as a refusal.
bool refusesWrites(const std::string& path) {
  return ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
}

// The read-only place an open failed on: the nearest folder of the database
// that is there when it refuses writes, else the database file itself.
std::optional<ReadOnlyPlace> readOnlyPlace(std::string_view db_path, const base::Error& err) {
  const SqliteError* e = base::As<SqliteError>(err);
  const base::Errno* n = base::As<base::Errno>(err);
  // An SQLite code decides when the error carries one; a bare errno is looked at only without it,
  // as when making the folder failed.
  const bool refused = (e && (e->Code == kSqliteCantOpen || e->Code == kSqliteReadOnly)) ||
                       (!e && n && (n->code == EACCES || n->code == EPERM || n->code == EROFS));
  if (!refused) return std::nullopt;
  struct stat st;
  std::string dir = paths::Dir(db_path);
  // Climbs to the nearest folder that exists: for /a/b/c/p.db with just /a there, it tries /a/b/c
  // and /a/b, then stops at /a. st then describes that folder.
  while (::stat(dir.c_str(), &st) != 0) {
    const std::string up = paths::Dir(dir);
    // A path that is its own parent is the top, so there is nowhere left to climb and the loop
    // must end.
    if (up == dir) return std::nullopt;
    dir = up;
  }
  // The folder is checked before the file, since SQLite has to create its WAL files beside the
  // database even when the database itself is writable.
  if (S_ISDIR(st.st_mode) && refusesWrites(dir)) return ReadOnlyPlace{dir, true};
  const std::string db(db_path);
  if (::stat(db.c_str(), &st) == 0 && S_ISREG(st.st_mode) && refusesWrites(db)) return ReadOnlyPlace{db, false};
  return std::nullopt;
}

// Attaches the place as payload for callers that want the path, and keeps err as the cause so its
// code can still be found.
base::Error readOnly(const ReadOnlyPlace& place, const base::Error& err) {
  return base::WithPayload(
      base::Sprintf("store: %s is read-only, so Tandrel can't keep the project's data there; make it writable, "
                    "or set TANDREL_DATA_DIR to a folder you can write: %v",
                    place.Path, err),
      place, {err});
}

}  // namespace

Store::Store(std::string db_path, std::string blob_dir)
    : dbPath_(std::move(db_path)), blobDir_(std::move(blob_dir)) {}

Store::~Store() = default;

namespace {

// SQLite's primary result codes for a file that is no store it can read.
constexpr int kSqliteError = 1;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADB = 26;

bool schemaOutOfStep(const SqliteError& e) {
  // Code 1 is SQLite's general error, shared by plain syntax mistakes, so the message text has to
  // pick out the schema mismatches.
  if (e.Code != kSqliteError) return false;
  for (std::string_view words : {"no such table: ", "no such column: ", "duplicate column name: "}) {
    if (e.Message.find(words) != std::string::npos) return true;
  }
  return e.Message.find(" already exists") != std::string::npos;
}

}  // namespace

bool Damaged(const base::Error& err, std::string_view db) {
  const SqliteError* e = base::As<SqliteError>(err);
  if (!e) return false;
  // Failing to open is damage only when something other than a regular file sits at the path. A
  // folder there gives true; a missing file, or an empty db, gives false. lstat judges a symbolic
  // link itself, not its target.
  if (e->Code == kSqliteCantOpen) {
    struct stat st;
    return !db.empty() && ::lstat(std::string(db).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  }
  return e->Code == kSqliteCorrupt || e->Code == kSqliteNotADB || schemaOutOfStep(*e);
}

std::string DamagedWords(std::string_view name) { return base::Sprintf("Tandrel's data for %s is damaged.", name); }

base::Result<std::shared_ptr<Store>> Store::Open(const base::Context& ctx,
                                                 std::string_view project_id) {
  if (project_id.empty()) return base::Fail(base::Error("store: empty root commit"));
  return OpenAt(ctx, paths::ProjectDB(project_id), paths::BlobDir(project_id));
}

base::Result<std::shared_ptr<Store>> Store::OpenAt(const base::Context& ctx,
                                                   std::string_view db_path,
                                                   std::string_view blob_dir) {
  return openAt(ctx, db_path, blob_dir, OpenMode::kNormal);
}

base::Result<std::shared_ptr<Store>> Store::openAt(const base::Context& ctx,
                                                   std::string_view db_path,
                                                   std::string_view blob_dir, OpenMode mode) {
  // 0755 below the top folders; the data and cache folders themselves are
  // private to the user (what a Windows profile gives).
  const bool read_only = mode == OpenMode::kReadOnly;
  if (read_only) {
    // SQLite would make an empty file where none is.
    struct stat st;
    if (::stat(std::string(db_path).c_str(), &st) != 0) {
      return base::Fail(base::Errorf("store: %w", base::PathErrno("stat", db_path, errno)));
    }
  } else if (auto made = paths::EnsurePrivateDir(paths::Dir(db_path)); !made) {
    if (auto place = readOnlyPlace(db_path, made.error())) return base::Fail(readOnly(*place, made.error()));
    return base::Fail(made.error());
  }

  // The constructor is private, so make_shared can't reach it.
  std::shared_ptr<Store> s(new Store(std::string(db_path), std::string(blob_dir)));
  // The condition groups as (hosted or read-only) ? 1 : 3, so normal stores and copies get three
  // readers.
  auto db = Db::Open(ctx, db_path, Migrations(),
                     DbOptions{.readers = mode == OpenMode::kHosted || read_only ? 1 : 3,
                               .copy = mode == OpenMode::kCopy,
                               .readOnly = read_only});
  if (!db) {
    // A read-only open never asked for write access, so its failure is passed on without looking
    // for a read-only place.
    if (auto place = read_only ? std::nullopt : readOnlyPlace(db_path, db.error())) {
      return base::Fail(readOnly(*place, db.error()));
    }
    return base::Fail(db.error());
  }
  s->db_ = std::move(*db);
  // Taken after the open, which may have just created the file. If stat fails, ino_ stays 0 and
  // InPlace has nothing to compare.
  if (struct stat st; ::stat(s->dbPath_.c_str(), &st) == 0) {
    s->dev_ = st.st_dev;
    s->ino_ = st.st_ino;
  }
  // Returns before the blob folder is made or swept, both of which would change the disk.
  if (read_only) {
    return s;
  }
  // The blob folder only once the database opened: a folder whose project.db
  // cannot be opened gets nothing written into it.
  if (auto made = paths::EnsurePrivateDir(blob_dir); !made) {
    (void)s->db_->Close();
    return base::Fail(made.error());
  }
  s->sweepIncoming();
  return s;
}

base::Status Store::Close() { return db_->Close(); }

base::Status Store::InPlace() const {
  if (ino_ == 0) return base::Ok();
  struct stat st;
  if (::stat(dbPath_.c_str(), &st) != 0) {
    // ENOENT and ENOTDIR prove that the path no longer leads to a file. Other failures, such as
    // missing rights on a parent folder, say nothing about a move and count as in place.
    if (errno != ENOENT && errno != ENOTDIR) return base::Ok();
    return base::Fail(base::Errorf("%w: %s", ErrMoved, dbPath_));
  }
  // Inode numbers are unique within one device only, so both must match. A copy with the same
  // bytes at the same path still has another inode.
  if (st.st_dev != dev_ || st.st_ino != ino_) return base::Fail(base::Errorf("%w: %s", ErrMoved, dbPath_));
  return base::Ok();
}

base::Result<int64_t> Store::DataVersion(const base::Context& ctx) {
  return db_->DataVersion(ctx);
}

// Temporary files of blob writes that a crash left behind.
void Store::sweepIncoming() {
  DIR* dir = ::opendir(blobDir_.c_str());
  if (dir == nullptr) return;
  const auto cutoff = std::chrono::system_clock::now() - kStaleIncoming;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(kLeftoverPrefix)) continue;
    struct stat st;
    // Looks at the entry itself, so a link is judged by its own age and not by its target's.
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const auto mtime = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (mtime >= cutoff) continue;
    // ENOENT means another process swept the same file first, which is no failure. Other errors
    // are logged and the sweep goes on, so a leftover can't stop a store from opening.
    if (::unlinkat(::dirfd(dir), e->d_name, 0) != 0 && errno != ENOENT) {
      base::Log("store", "remove stale incoming blob %s: %v", name,
                base::PathErrno("remove", paths::Join(blobDir_, name), errno));
    }
  }
  ::closedir(dir);
}

// The first bulk write in lowers durability and the last one out flushes the recorded folders,
// restores FULL and checkpoints. bulkMu_ is not held while fn runs; otherwise a nested call or
// noteBlobFolders would deadlock.
base::Status Store::BulkWrite(const base::Context& ctx, const std::function<base::Status()>& fn) {
  if (IsCopy()) return fn();
  {
    std::unique_lock lock(bulkMu_);
    if (bulkDepth_ == 0) {
      if (auto st = db_->writeBare(ctx, "PRAGMA synchronous=NORMAL"); !st) {
        return base::Fail(base::Errorf("store: enter bulk write: %w", st.error()));
      }
    }
    ++bulkDepth_;
  }
  base::Status result = fn();

  std::unique_lock lock(bulkMu_);
  // With two nested calls the depth goes 2 to 1 here, and the inner call returns just its own
  // result; errors of the final flush reach the last caller out. That caller keeps the lock to the
  // end, so no new bulk write can start halfway through the restore.
  if (--bulkDepth_ > 0) return result;
  std::vector<base::Error> errs;
  if (!result) errs.push_back(result.error());

  std::set<std::string> dirs;
  {
    std::lock_guard g(bulkDirsMu_);
    dirs.swap(bulkDirs_);
  }
  // Each folder is tried even after one fails, and the errors are collected, so one bad folder
  // doesn't skip the others or the restore.
  for (const std::string& dir : dirs) {
    // A folder removed since (a sweep) has nothing left to make durable.
    if (auto st = flushFolder(dir); !st && !base::Is(st.error(), base::ErrNotExist)) {
      errs.push_back(base::Errorf("store: flush folder %s: %w", dir, st.error()));
    }
  }

  // The restore runs even when the caller's context has ended.
  auto [rctx, cancel] = base::WithTimeout(base::WithoutCancel(ctx), kRestoreTimeout);
  if (auto st = db_->writeBare(rctx, "PRAGMA synchronous=FULL"); !st && !base::Is(st.error(), ErrClosed)) {
    errs.push_back(base::Errorf("store: restore full durability: %w", st.error()));
  }
  // A passive checkpoint moves what it can from the WAL into the database without waiting for
  // readers or writers.
  if (auto st = db_->writeBare(rctx, "PRAGMA wal_checkpoint(PASSIVE)");
      !st && !base::Is(st.error(), ErrClosed)) {
    errs.push_back(base::Errorf("store: checkpoint after bulk write: %w", st.error()));
  }
  cancel();
  if (errs.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(errs)));
}

// Returns a copy made under the lock, so the answer stays valid when another thread replaces or
// erases the entry.
std::optional<std::string> Store::knownRunCommit(std::string_view run_id) const {
  std::shared_lock lock(runCommitsMu_);
  auto it = runCommits_.find(std::string(run_id));
  if (it == runCommits_.end()) return std::nullopt;
  return it->second;
}

void Store::keepRunCommit(std::string_view run_id, std::string commit) {
  std::unique_lock lock(runCommitsMu_);
  runCommits_.insert_or_assign(std::string(run_id), std::move(commit));
}

void Store::forgetRunCommit(std::string_view run_id) {
  std::unique_lock lock(runCommitsMu_);
  runCommits_.erase(std::string(run_id));
}

bool Store::noteBlobFolders(const std::string& folder, bool blob_dir_too) {
  // The last bulk write needs this lock exclusively before it lowers the depth and takes the set.
  // Holding it shared keeps a folder from being added after that flush. False means that nothing
  // was recorded and no later flush will cover the folder.
  std::shared_lock lock(bulkMu_);
  if (bulkDepth_ == 0) return false;
  std::lock_guard g(bulkDirsMu_);
  bulkDirs_.insert(folder);
  if (blob_dir_too) bulkDirs_.insert(blobDir_);
  return true;
}

}  // namespace tandrel::store
