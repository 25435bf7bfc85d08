// The handle of one project's store: one SQLite file in write-ahead-log mode
// and its blob folder, with one writer thread, a pool of three readers and a
// watcher connection for the data version. Every subsystem reads and writes
// project data through it; several processes may hold the same file open.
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

#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "store/engine/errors.h"
#include "store/engine/sqlite.h"
#include "store/engine/tx.h"

namespace tandrel::store {

enum class OpenMode {
  kNormal,  // every store of the system
  kCopy,    // a shared-session guest's local copy of a hosted project
};

// Fetches a blob's bytes by hash from the session host into sink.
using Fetch = std::function<base::Status(
    const base::Context& ctx, std::string_view hash,
    const std::function<base::Status(std::span<const uint8_t>)>& sink)>;

// One write handed to the writer thread; the writer fills results and err,
// then raises done.
struct writeOp {
  base::Context ctx;             // the caller's; the writer runs the operation under it
  std::vector<Statement> stmts;  // one transaction, or the one statement of a bare write
  const Statements* batch = nullptr;  // or one transaction of these, read in the caller's place
  bool bare = false;             // run stmts[0] outside any transaction
  TxFunc tx;                     // when set, run this inside one transaction instead
  bool apply = false;            // the session's own rows for a copy: passes the copy refusal
  std::vector<Result> results;
  std::optional<base::Error> err;
  base::Signal done;
};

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
  // Changes whenever any connection, of any process, commits to the file.
  base::Result<int64_t> DataVersion(const base::Context& ctx);

  // A guest's copy: it holds a Fetch function, set once by the copy opener.
  bool IsCopy() const { return static_cast<bool>(fetch_); }
  const Fetch& fetch() const { return fetch_; }
  void setFetch(Fetch fetch) { fetch_ = std::move(fetch); }

  // The primitives the package's operations are built on. With a session
  // transaction of this store in the context, write, writeTx, writeIf and
  // query run inside it instead of going to the writer or a reader.

  // The statements as one transaction; one result per statement.
  base::Result<std::vector<Result>> write(const base::Context& ctx, std::vector<Statement> stmts);
  // The same for a flat batch: many rows at no allocation per row. The writer
  // reads the caller's batch where it is (the caller waits for it), so one
  // batch can be cleared and filled again for the next write.
  base::Result<std::vector<Result>> writeStatements(const base::Context& ctx,
                                                    const Statements& stmts);
  // fn inside one transaction; busy retry may call it more than once, so it
  // must change nothing outside the transaction.
  base::Status writeTx(const base::Context& ctx, TxFunc fn);
  // The statements, only when the guard holds inside the same transaction;
  // otherwise guard_err and nothing written.
  base::Result<std::vector<Result>> writeIf(const base::Context& ctx, std::string guard_sql,
                                            std::vector<Arg> guard_args, base::Error guard_err,
                                            std::vector<Statement> stmts);
  // One statement outside any transaction ("PRAGMA synchronous=FULL", "VACUUM").
  base::Status writeBare(const base::Context& ctx, std::string sql);
  base::Result<std::vector<Result>> send(const std::shared_ptr<writeOp>& op);
  base::Result<Rows> query(const base::Context& ctx, std::string_view sql,
                           std::vector<Arg> args = {});
  // num of the first value of the first row (0 without a row).
  base::Result<int64_t> queryInt(const base::Context& ctx, std::string_view sql,
                                 std::vector<Arg> args = {});
  // fn with the writer's durability lowered to NORMAL; nested and concurrent
  // bulk writes restore FULL when the last of them ends.
  base::Status BulkWrite(const base::Context& ctx, const std::function<base::Status()>& fn);

  // For the blob writer: records folder (and the blob folder when
  // blob_dir_too) for the flush at the end of the bulk write under way and
  // returns true; false outside a bulk write, when the caller flushes itself.
  // Never call it from inside a transaction function: a bulk write entering
  // at that moment holds the lock while it waits for the writer.
  bool noteBlobFolders(const std::string& folder, bool blob_dir_too);

  // The one-slot lock under which derived views are rebuilt: take a slot by
  // sending into it, give it back by receiving.
  base::Chan<bool>& deriveLock() { return deriveLock_; }

  // What screen derivation keeps between passes (its deriver, fed so far);
  // opaque here, touched only under the derive lock, freed with the handle.
  struct DeriveCache {
    virtual ~DeriveCache() = default;
  };
  std::unique_ptr<DeriveCache>& deriveCache() { return deriveCache_; }

  // Each run's commit once looked up (attributions store only commits that
  // differ from it). A run's commit never changes while its row stands, so an
  // entry is forgotten only when the run's row is dropped.
  std::optional<std::string> knownRunCommit(std::string_view run_id) const;
  void keepRunCommit(std::string_view run_id, std::string commit);
  void forgetRunCommit(std::string_view run_id);

  // Raised when Close begins: long work polls it to stop early.
  const base::Signal& closing() const { return closing_; }

  // The key a session transaction of this store is carried under.
  const void* sessionKey() const { return &sessionKey_; }

 private:
  Store(std::string db_path, std::string blob_dir);

  base::Status connect(const base::Context& ctx, OpenMode mode);
  base::Error abandon(base::Error err);
  base::Status setWAL(const base::Context& ctx);
  base::Status setWriterPragmas(const base::Context& ctx);
  void sweepIncoming();

  void writeLoop();
  void run(writeOp& op);
  base::Status runTx(writeOp& op);
  base::Status runBare(writeOp& op);
  base::Status runWrite(writeOp& op);
  base::Status commit(const base::Context& ctx,
                      const std::function<base::Status(const base::Context&)>& work);

  std::string dbPath_;
  std::string blobDir_;
  Conn* wdb_ = nullptr;
  base::Chan<Conn*> readers_{3};
  std::vector<std::unique_ptr<Conn>> all_;  // opening order: writer, readers, watcher
  Conn* watch_ = nullptr;
  std::mutex watchMu_;
  base::Chan<std::shared_ptr<writeOp>> writes_;  // unbuffered: a hand-over is a take
  base::Signal closing_;
  base::Signal writerDone_;
  base::Context writesCtx_;
  base::CancelFunc stopWrites_;
  base::Once closeOnce_;
  std::optional<base::Error> closeErr_;
  base::Chan<bool> deriveLock_{1};  // one-slot lock of screen derivation
  std::unique_ptr<DeriveCache> deriveCache_;
  mutable std::shared_mutex runCommitsMu_;
  std::unordered_map<std::string, std::string> runCommits_;
  std::shared_mutex bulkMu_;
  int64_t bulkDepth_ = 0;
  std::mutex bulkDirsMu_;  // bulkMu_ is only held shared while folders are recorded
  std::set<std::string> bulkDirs_;
  Fetch fetch_;
  char sessionKey_ = 0;
  bool serving_ = false;  // the writer runs; Close has work to do
  std::jthread writer_;

  friend struct StoreTestHook;
};

}  // namespace tandrel::store
