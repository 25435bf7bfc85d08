// One SQLite file opened the store's way: write-ahead logging, one writer
// thread that runs every write in turn, a pool of readers, and a watcher
// connection for the data version; busy retry around all of them. Any file
// with its own ordered list of schema versions opens through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "store/engine/errors.h"
#include "store/engine/migrate.h"
#include "store/engine/sqlite.h"
#include "store/engine/tx.h"

namespace tandrel::store {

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

struct DbOptions {
  int readers = 3;
  // A copy that can be fetched again: commits are not synced and scratch
  // space goes to files (a shared-session guest's copy).
  bool copy = false;
  // Another program's file, only read: every connection is read-only, no
  // pragma is set and nothing migrates; a file at another schema version
  // than the newest of the list is refused with ErrOtherSchema.
  bool readOnly = false;
};

class Db {
 public:
  // Opens (creating) the file, sets its writer up and brings it to the newest
  // of schema's versions; a file of a newer version is refused.
  static base::Result<std::unique_ptr<Db>> Open(const base::Context& ctx, std::string_view path,
                                                const std::vector<Migration>& schema,
                                                DbOptions options = {});
  // Closes the file when nobody did.
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Gives a running write 2 s, then interrupts it. Every call returns the
  // first call's result.
  base::Status Close();
  const std::string& Path() const { return path_; }
  // Changes whenever any connection, of any process, commits to the file.
  base::Result<int64_t> DataVersion(const base::Context& ctx);
  // Raised when Close begins: long work polls it to stop early.
  const base::Signal& closing() const { return closing_; }

  // While on, only writes marked apply pass; every other fails with
  // ErrHostedCopy (a guest's copy changes only through its session).
  void refuseOwnWrites(bool on) { refuseOwn_ = on; }

  // The primitives. With a session transaction of this file in the context,
  // write, writeTx, writeIf and query run inside it instead of going to the
  // writer or a reader.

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
  // The rows handed to fn one at a time where SQLite holds them, no value
  // built. A busy read is tried again only while no row has gone to fn.
  base::Status each(const base::Context& ctx, std::string_view sql, const std::vector<Arg>& args,
                    const RowFunc& fn);
  // num of the first value of the first row (0 without a row).
  base::Result<int64_t> queryInt(const base::Context& ctx, std::string_view sql,
                                 std::vector<Arg> args = {});

  // The key a session transaction of this file is carried under.
  const void* sessionKey() const { return &sessionKey_; }

 private:
  explicit Db(std::string path, int readers);

  base::Status connect(const base::Context& ctx, const std::vector<Migration>& schema,
                       const DbOptions& options);
  base::Error abandon(base::Error err);
  base::Status checkVersion(const base::Context& ctx, const std::vector<Migration>& schema);
  base::Status openReaders(const DbOptions& options);
  base::Status setWAL(const base::Context& ctx);
  base::Status setWriterPragmas(const base::Context& ctx);

  // work on a free reader, again while it fails busy.
  base::Status onReader(const base::Context& ctx, const std::function<base::Status(Conn&)>& work);
  void writeLoop();
  void run(writeOp& op);
  base::Status runTx(writeOp& op);
  base::Status runBare(writeOp& op);
  base::Status runWrite(writeOp& op);
  base::Status commit(const base::Context& ctx,
                      const std::function<base::Status(const base::Context&)>& work);

  std::string path_;
  Conn* wdb_ = nullptr;
  base::Chan<Conn*> readers_;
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
  std::atomic<bool> refuseOwn_{false};
  char sessionKey_ = 0;
  bool serving_ = false;  // the writer runs; Close has work to do
  std::jthread writer_;

  friend struct StoreTestHook;
};

}  // namespace tandrel::store
