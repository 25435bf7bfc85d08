// Opening, the writer thread, closing, the data version and the store's
// primitives: writes handed to the writer, queries on the reader pool, busy
// retry around both, and bulk writes.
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
#include "store/engine/migrate.h"
#include "store/engine/pragmas.h"
#include "store/schema/schema.h"

namespace tandrel::store {

namespace {

using namespace std::chrono_literals;

constexpr auto kBusyTimeout = std::chrono::milliseconds(30s);
constexpr int kReaders = 3;
constexpr auto kCloseGrace = 2s;
constexpr auto kRestoreTimeout = 30s;
constexpr auto kStaleIncoming = std::chrono::seconds(86400);
constexpr std::string_view kIncomingPrefix = ".incoming-";

base::Status ignoreRows(base::Result<Rows> r) {
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

base::FmtArg valueArg(const Value& v) {
  return std::visit(
      [](const auto& x) -> base::FmtArg {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return base::ToFmtArg(nullptr);
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return base::BytesArg(x);
        } else {
          return base::ToFmtArg(x);
        }
      },
      v);
}

// All rows as %v prints a list of lists: "[[memory]]".
base::FmtArg rowsArg(const std::vector<std::vector<Value>>& rows) {
  base::FmtArg out;
  out.kind = base::FmtArg::Kind::kList;
  for (const auto& row : rows) {
    base::FmtArg r;
    r.kind = base::FmtArg::Kind::kList;
    for (const auto& v : row) r.list.push_back(valueArg(v));
    out.list.push_back(std::move(r));
  }
  return out;
}

// Makes the folder's entries (a renamed-in blob, a new subfolder) durable.
base::Status flushFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathErrno("open", dir, errno));
  base::Status st = base::Ok();
  if (::fsync(fd) != 0) st = base::Fail(base::PathErrno("fsync", dir, errno));
  ::close(fd);
  return st;
}

}  // namespace

Store::Store(std::string db_path, std::string blob_dir)
    : dbPath_(std::move(db_path)), blobDir_(std::move(blob_dir)) {
  // The writes scope answers to nobody's context but Close.
  std::tie(writesCtx_, stopWrites_) = base::WithCancel(base::Background());
}

Store::~Store() {
  if (serving_) (void)Close();
}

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
  TRY_STATUS(paths::EnsurePrivateDir(paths::Dir(db_path)));
  TRY_STATUS(paths::EnsurePrivateDir(blob_dir));

  std::shared_ptr<Store> s(new Store(std::string(db_path), std::string(blob_dir)));
  if (auto st = s->connect(ctx, mode); !st) return base::Fail(s->abandon(st.error()));

  s->writer_ = std::jthread([self = s.get()] { self->writeLoop(); });
  s->serving_ = true;
  s->sweepIncoming();
  return s;
}

base::Status Store::connect(const base::Context& ctx, OpenMode mode) {
  auto w = Conn::Open(dbPath_, false, kBusyTimeout);
  if (!w) return base::Fail(base::Errorf("store: open %s: %w", dbPath_, w.error()));
  wdb_ = w->get();
  all_.push_back(std::move(*w));

  TRY_STATUS(setWAL(ctx));
  TRY_STATUS(setWriterPragmas(ctx));
  if (mode == OpenMode::kCopy) {
    if (auto st = ignoreRows(wdb_->Query(ctx, "PRAGMA synchronous=NORMAL")); !st) {
      return base::Fail(base::Errorf("store: set copy durability: %w", st.error()));
    }
    if (auto st = ignoreRows(wdb_->Query(ctx, "PRAGMA temp_store=FILE")); !st) {
      return base::Fail(base::Errorf("store: set copy scratch storage: %w", st.error()));
    }
  }
  TRY_STATUS(migrate(ctx, *wdb_, Migrations()));

  for (int i = 0; i < kReaders; ++i) {
    auto r = Conn::Open(dbPath_, true, kBusyTimeout);
    if (!r) return base::Fail(base::Errorf("store: open reader: %w", r.error()));
    readers_.TrySend(r->get());
    all_.push_back(std::move(*r));
  }
  auto watch = Conn::Open(dbPath_, true, kBusyTimeout);
  if (!watch) return base::Fail(base::Errorf("store: open watcher: %w", watch.error()));
  watch_ = watch->get();
  all_.push_back(std::move(*watch));
  return base::Ok();
}

base::Error Store::abandon(base::Error err) {
  stopWrites_();
  std::vector<base::Error> errs{std::move(err)};
  for (auto& c : all_) {
    if (auto st = c->Close(); !st) errs.push_back(st.error());
  }
  return base::Join(std::move(errs));
}

base::Status Store::setWAL(const base::Context& ctx) {
  Rows rows;
  TRY_STATUS(withBusyRetry(ctx, [&]() -> base::Status {
    rows = TRY(wdb_->Query(ctx, "PRAGMA journal_mode=WAL"));
    return base::Ok();
  }));
  if (!rows.Values.empty() && !rows.Values[0].empty() && str(rows.Values[0][0]) == "wal") {
    return base::Ok();
  }
  const base::FmtArg arg = rowsArg(rows.Values);
  return base::Fail(base::ErrorfArgs("store: journal mode is %v, not wal", {&arg, 1}));
}

base::Status Store::setWriterPragmas(const base::Context& ctx) {
  for (std::string_view pragma : kWriterPragmas) {
    auto st = withBusyRetry(ctx, [&] { return ignoreRows(wdb_->Query(ctx, pragma)); });
    if (!st) return base::Fail(base::Errorf("store: %s: %w", pragma, st.error()));
  }
  return base::Ok();
}

// Temporary files of blob writes that a crash left behind.
void Store::sweepIncoming() {
  DIR* dir = ::opendir(blobDir_.c_str());
  if (dir == nullptr) return;
  const auto cutoff = std::chrono::system_clock::now() - kStaleIncoming;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(kIncomingPrefix)) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const auto mtime = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (mtime >= cutoff) continue;
    if (::unlinkat(::dirfd(dir), e->d_name, 0) != 0 && errno != ENOENT) {
      base::Log("store", "remove stale incoming blob %s: %v", name,
                base::PathErrno("remove", paths::Join(blobDir_, name), errno));
    }
  }
  ::closedir(dir);
}

void Store::writeLoop() {
  struct RaiseDone {
    base::Signal s;
    ~RaiseDone() { s.Raise(); }
  } raise_done{writerDone_};
  for (;;) {
    std::optional<std::shared_ptr<writeOp>> got;
    int which = base::Select({closing_.Case(), writes_.RecvCase(&got)});
    if (which == 0 || !got || !*got) return;
    writeOp& op = **got;
    run(op);
    op.done.Raise();
  }
}

void Store::run(writeOp& op) {
  base::Status st = op.tx ? runTx(op) : op.bare ? runBare(op) : runWrite(op);
  if (!st) op.err = st.error();
}

base::Status Store::runTx(writeOp& op) {
  return commit(op.ctx, [&](const base::Context& working) {
    return transaction(working, *wdb_, [&] {
      Tx tx(*wdb_, working);
      base::Status st = op.tx(tx);
      tx.End();
      return st;
    });
  });
}

base::Status Store::runBare(writeOp& op) {
  if (op.stmts.empty()) return base::Fail(base::Error("store: bare write without a statement"));
  return withBusyRetry(op.ctx, [&] { return wdb_->Exec(op.ctx, op.stmts[0].SQL); });
}

base::Status Store::runWrite(writeOp& op) {
  const bool flat = op.batch != nullptr && !op.batch->empty();
  if (!flat && op.stmts.empty()) return base::Ok();
  std::vector<Result> results;
  base::Status st = commit(op.ctx, [&](const base::Context& working) -> base::Status {
    if (flat) {
      results = TRY(runStatements(working, *wdb_, *op.batch));
    } else {
      results = TRY(runStatements(working, *wdb_, op.stmts));
    }
    return base::Ok();
  });
  if (st) op.results = std::move(results);
  // Freed here, where they were just read, rather than pulled back to the caller.
  std::vector<Statement>().swap(op.stmts);
  return st;
}

base::Status Store::commit(const base::Context& ctx,
                           const std::function<base::Status(const base::Context&)>& work) {
  auto [working, cancel] = base::WithCancel(ctx);
  auto reg = writesCtx_.OnDone(cancel);
  base::Status st = withBusyRetry(working, [&, &working = working] { return work(working); });
  if (!st && writesCtx_.Ended() && !ctx.Ended()) st = base::Fail(ErrClosed);
  cancel();
  return st;
}

base::Status Store::Close() {
  closeOnce_.Do([this] {
    closing_.Raise();
    if (!writerDone_.WaitFor(kCloseGrace)) {
      stopWrites_();
      writerDone_.Wait();
    }
    stopWrites_();
    if (writer_.joinable()) writer_.join();
    std::vector<base::Error> errs;
    for (auto it = all_.rbegin(); it != all_.rend(); ++it) {
      if (auto st = (*it)->Close(); !st) errs.push_back(st.error());
    }
    if (!errs.empty()) closeErr_ = base::Join(std::move(errs));
  });
  if (closeErr_) return base::Fail(*closeErr_);
  return base::Ok();
}

base::Result<int64_t> Store::DataVersion(const base::Context& ctx) {
  std::lock_guard lock(watchMu_);
  if (closing_.Raised()) return base::Fail(ErrClosed);
  Rows rows;
  auto st = withBusyRetry(ctx, [&]() -> base::Status {
    rows = TRY(watch_->Query(ctx, "PRAGMA data_version"));
    return base::Ok();
  });
  if (!st) {
    // Close got to the watcher after the look at the closing signal.
    if (base::Is(st.error(), ErrConnClosed)) return base::Fail(ErrClosed);
    return base::Fail(st.error());
  }
  if (rows.Values.empty() || rows.Values[0].empty()) {
    return base::Fail(base::Error("store: data_version gave no row"));
  }
  return num(rows.Values[0][0]);
}

base::Result<std::vector<Result>> Store::send(const std::shared_ptr<writeOp>& op) {
  if (IsCopy() && !op->apply) return base::Fail(ErrHostedCopy);
  bool taken = false;
  int which = base::Select({writes_.SendCase(op, &taken), op->ctx.Case(), closing_.Case()});
  if (which != 0 || !taken) {
    if (which == 1) return base::Fail(op->ctx.Err().error());
    return base::Fail(ErrClosed);
  }
  op->done.Wait();
  if (op->err) return base::Fail(*op->err);
  return std::move(op->results);
}

base::Result<std::vector<Result>> Store::write(const base::Context& ctx,
                                               std::vector<Statement> stmts) {
  if (auto tx = sessionTx(ctx, *this)) return execAll(*tx, stmts);
  auto op = std::make_shared<writeOp>();
  op->ctx = ctx;
  op->stmts = std::move(stmts);
  return send(op);
}

base::Result<std::vector<Result>> Store::writeStatements(const base::Context& ctx,
                                                         const Statements& stmts) {
  if (auto tx = sessionTx(ctx, *this)) return execAll(*tx, stmts);
  auto op = std::make_shared<writeOp>();
  op->ctx = ctx;
  op->batch = &stmts;
  return send(op);
}

base::Status Store::writeTx(const base::Context& ctx, TxFunc fn) {
  if (auto tx = sessionTx(ctx, *this)) return fn(*tx);
  auto op = std::make_shared<writeOp>();
  op->ctx = ctx;
  op->tx = std::move(fn);
  TRY_STATUS(send(op));
  return base::Ok();
}

base::Result<std::vector<Result>> Store::writeIf(const base::Context& ctx, std::string guard_sql,
                                                 std::vector<Arg> guard_args,
                                                 base::Error guard_err,
                                                 std::vector<Statement> stmts) {
  std::vector<Result> results;
  TRY_STATUS(writeTx(ctx, [&](Tx& tx) -> base::Status {
    if (!TRY(holds(tx, guard_sql, guard_args))) return base::Fail(guard_err);
    results = TRY(execAll(tx, stmts));
    return base::Ok();
  }));
  return results;
}

base::Status Store::writeBare(const base::Context& ctx, std::string sql) {
  auto op = std::make_shared<writeOp>();
  op->ctx = ctx;
  op->bare = true;
  op->stmts.push_back(Statement{std::move(sql), {}});
  TRY_STATUS(send(op));
  return base::Ok();
}

base::Result<Rows> Store::query(const base::Context& ctx, std::string_view sql,
                                std::vector<Arg> args) {
  if (auto tx = sessionTx(ctx, *this)) return tx->Query(sql, args);
  // A free reader is taken at once; the reader itself then answers for a
  // closed store or an ended context.
  std::optional<Conn*> got = readers_.TryRecv();
  if (!got) {
    int which = base::Select({readers_.RecvCase(&got), closing_.Case(), ctx.Case()});
    if (which == 1) return base::Fail(ErrClosed);
    if (which == 2) return base::Fail(ctx.Err().error());
  }
  Conn* reader = *got;
  struct PutBack {
    base::Chan<Conn*>& pool;
    Conn* c;
    ~PutBack() { pool.TrySend(c); }
  } put_back{readers_, reader};

  Rows rows;
  auto st = withBusyRetry(ctx, [&]() -> base::Status {
    rows = TRY(reader->Query(ctx, sql, args));
    return base::Ok();
  });
  if (!st) {
    if (base::Is(st.error(), ErrConnClosed)) return base::Fail(ErrClosed);
    return base::Fail(st.error());
  }
  return rows;
}

base::Result<int64_t> Store::queryInt(const base::Context& ctx, std::string_view sql,
                                      std::vector<Arg> args) {
  Rows rows = TRY(query(ctx, sql, std::move(args)));
  if (rows.Values.empty() || rows.Values[0].empty()) return 0;
  return num(rows.Values[0][0]);
}

base::Status Store::BulkWrite(const base::Context& ctx, const std::function<base::Status()>& fn) {
  if (IsCopy()) return fn();
  {
    std::unique_lock lock(bulkMu_);
    if (bulkDepth_ == 0) {
      if (auto st = writeBare(ctx, "PRAGMA synchronous=NORMAL"); !st) {
        return base::Fail(base::Errorf("store: enter bulk write: %w", st.error()));
      }
    }
    ++bulkDepth_;
  }
  base::Status result = fn();

  std::unique_lock lock(bulkMu_);
  if (--bulkDepth_ > 0) return result;
  std::vector<base::Error> errs;
  if (!result) errs.push_back(result.error());

  std::set<std::string> dirs;
  {
    std::lock_guard g(bulkDirsMu_);
    dirs.swap(bulkDirs_);
  }
  for (const std::string& dir : dirs) {
    // A folder removed since (a sweep) has nothing left to make durable.
    if (auto st = flushFolder(dir); !st && !base::Is(st.error(), base::ErrNotExist)) {
      errs.push_back(base::Errorf("store: flush folder %s: %w", dir, st.error()));
    }
  }

  // The restore runs even when the caller's context has ended.
  auto [rctx, cancel] = base::WithTimeout(base::WithoutCancel(ctx), kRestoreTimeout);
  if (auto st = writeBare(rctx, "PRAGMA synchronous=FULL"); !st && !base::Is(st.error(), ErrClosed)) {
    errs.push_back(base::Errorf("store: restore full durability: %w", st.error()));
  }
  if (auto st = writeBare(rctx, "PRAGMA wal_checkpoint(PASSIVE)");
      !st && !base::Is(st.error(), ErrClosed)) {
    errs.push_back(base::Errorf("store: checkpoint after bulk write: %w", st.error()));
  }
  cancel();
  if (errs.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(errs)));
}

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
  std::shared_lock lock(bulkMu_);
  if (bulkDepth_ == 0) return false;
  std::lock_guard g(bulkDirsMu_);
  bulkDirs_.insert(folder);
  if (blob_dir_too) bulkDirs_.insert(blobDir_);
  return true;
}

}  // namespace tandrel::store
