// The handle of one project's store: project.db, opened through the engine
// (one writer thread, a pool of three readers, a watcher for the data
// version), and its blob folder. Every subsystem changes project data only
// through the store's named operations; several processes may hold the same
// file open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "store/engine/errors.h"
#include "store/engine/db.h"

namespace tandrel::store {

enum class OpenMode {
  kNormal,  // every store of the system
  kHosted,  // a hosted session's store: one reader
  kCopy,    // a shared-session guest's local copy of a hosted project
  // Another project's store, only read: no folder is made, nothing migrates,
  // no connection can write, and closing changes none of its files.
  kReadOnly,
};

// The payload of an open refused for want of a place to write: the folder
// (or the database file) that is read-only. The error's text names it and
// says what to do, then gives the failure beneath.
struct ReadOnlyPlace {
  std::string Path;
  bool Folder = true;
};

// Whether err says the store file at db is no store this build can read: not
// a database, corrupt, a schema out of step with its migrations (a table or
// column gone, or one a migration adds there already), or something other
// than a file in its place. A file refused for want of rights is no damage.
bool Damaged(const base::Error& err, std::string_view db);
// The plain words for a damaged store of the project named name.
std::string DamagedWords(std::string_view name);

// Fetches a blob's bytes by hash from the session host into sink.
using Fetch = std::function<base::Status(
    const base::Context& ctx, std::string_view hash,
    const std::function<base::Status(std::span<const uint8_t>)>& sink)>;

class Store {
 public:
  // OpenAt with the project's database and blob folder; an empty id is refused.
  static base::Result<std::shared_ptr<Store>> Open(const base::Context& ctx,
                                                   std::string_view project_id);
  static base::Result<std::shared_ptr<Store>> OpenAt(const base::Context& ctx,
                                                     std::string_view db_path,
                                                     std::string_view blob_dir);
  static base::Result<std::shared_ptr<Store>> openAt(const base::Context& ctx,
                                                     std::string_view db_path,
                                                     std::string_view blob_dir, OpenMode mode);
  // Closes the store when nobody did.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Gives a running write 2 s, then interrupts it. Every call returns the
  // first call's result.
  base::Status Close();
  const std::string& DBPath() const { return dbPath_; }
  const std::string& BlobDir() const { return blobDir_; }
  // Whether the file at DBPath is still the one this handle opened; fails
  // with ErrMoved (wrapped with the path) once it was moved, deleted or
  // replaced. One stat; any thread.
  base::Status InPlace() const;
  // Changes whenever any connection, of any process, commits to the file.
  base::Result<int64_t> DataVersion(const base::Context& ctx);

  // A guest's copy: it holds a Fetch function, set once by the copy opener
  // (store/internal/raw.h).
  bool IsCopy() const { return static_cast<bool>(fetch_); }


  // fn with the writer's durability lowered to NORMAL; nested and concurrent
  // bulk writes restore FULL when the last of them ends.
  base::Status BulkWrite(const base::Context& ctx, const std::function<base::Status()>& fn);

  // What screen derivation keeps between passes (its deriver, fed so far);
  // opaque here, touched only under the derive lock, freed with the handle.
  struct DeriveCache {
    virtual ~DeriveCache() = default;
  };

  // Raised when Close begins: long work polls it to stop early.
  const base::Signal& closing() const { return db_->closing(); }
  // Whether ctx carries a session transaction of this store (a shared
  // session applying a guest's edit).
  bool InSessionTransaction(const base::Context& ctx) const {
    return sessionTx(ctx, *db_).has_value();
  }

 private:
  Store(std::string db_path, std::string blob_dir);

  void sweepIncoming();
  // The copy opener's: a copy changes only through its session.
  void setFetch(Fetch fetch) {
    fetch_ = std::move(fetch);
    db_->refuseOwnWrites(static_cast<bool>(fetch_));
  }
  bool noteBlobFolders(const std::string& folder, bool blob_dir_too);
  std::optional<std::string> knownRunCommit(std::string_view run_id) const;
  void keepRunCommit(std::string_view run_id, std::string commit);
  void forgetRunCommit(std::string_view run_id);

  std::string dbPath_;
  std::string blobDir_;
  // The opened file's identity, for InPlace; 0 when it could not be read.
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::unique_ptr<Db> db_;
  base::Chan<bool> deriveLock_{1};  // one-slot lock of screen derivation
  std::unique_ptr<DeriveCache> deriveCache_;
  mutable std::shared_mutex runCommitsMu_;
  std::unordered_map<std::string, std::string> runCommits_;
  std::shared_mutex bulkMu_;
  int64_t bulkDepth_ = 0;
  std::mutex bulkDirsMu_;  // bulkMu_ is only held shared while folders are recorded
  std::set<std::string> bulkDirs_;
  Fetch fetch_;

  // The store's operations reach the engine and these through
  // store/internal/raw.h, and only there.
  friend struct StoreInternals;
  friend struct StoreTestHook;
};

}  // namespace tandrel::store
