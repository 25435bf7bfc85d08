// Opening a file the store's way, the writer thread, closing, the data
// version and the primitives: writes handed to the writer, queries on the
// reader pool, busy retry around both.
#include "store/engine/db.h"

#include <chrono>

#include "base/format.h"
#include "base/scope_exit.h"
#include "store/engine/pragmas.h"

namespace tandrel::store {

namespace {

using namespace std::chrono_literals;

// Runs a database through one writer connection, a pool of read-only connections and a separate
// watcher. A write becomes a writeOp that send hands to the writer thread, then waits for;
// writeLoop runs the ops one at a time and leaves the error or the results in the op. Reads borrow
// a connection from the pool, unless the context carries a transaction on this Db, in which case
// reads and ordinary writes go through that transaction. Open must finish the writer's setup and
// the migrations before the readers open, and Close must stop the writer thread before it closes
// the connections.
constexpr auto kBusyTimeout = std::chrono::milliseconds(30s);
// How long Close lets the write in progress go on before cancelling it.
constexpr auto kCloseGrace = 2s;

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

}  // namespace

Db::Db(std::string path, int readers) : path_(std::move(path)), readers_(readers) {
  // The writes scope answers to nobody's context but Close.
  std::tie(writesCtx_, stopWrites_) = base::WithCancel(base::Background());
}

Db::~Db() {
  // serving_ is set once the writer thread runs. A failed Open has already closed its connections
  // through abandon, so there is nothing left to do for it here.
  if (serving_) (void)Close();
}

base::Result<std::unique_ptr<Db>> Db::Open(const base::Context& ctx, std::string_view path,
                                           const std::vector<Migration>& schema,
                                           DbOptions options) {
  std::unique_ptr<Db> db(new Db(std::string(path), options.readers));
  if (auto st = db->connect(ctx, schema, options); !st) {
    return base::Fail(db->abandon(st.error()));
  }
  // The thread keeps the bare pointer, which stays valid when the unique_ptr is moved to the
  // caller, as the Db itself does not move. It starts after connect, so until then no other thread
  // uses wdb_.
  db->writer_ = std::jthread([self = db.get()] { self->writeLoop(); });
  db->serving_ = true;
  return db;
}

base::Status Db::connect(const base::Context& ctx, const std::vector<Migration>& schema,
                         const DbOptions& options) {
  auto w = Conn::Open(path_, options.readOnly, kBusyTimeout);
  if (!w) return base::Fail(base::Errorf("store: open %s: %w", path_, w.error()));
  wdb_ = w->get();
  all_.push_back(std::move(*w));
  if (options.readOnly) {
    TRY_STATUS(checkVersion(ctx, schema));
    return openReaders(options);
  }

  TRY_STATUS(setWAL(ctx));
  TRY_STATUS(setWriterPragmas(ctx));
  // These come after setWriterPragmas so that they have the last word for a copy. Under WAL,
  // synchronous=NORMAL does not sync at each commit: a power cut may lose the latest commits but
  // does not corrupt the file.
  if (options.copy) {
    if (auto st = ignoreRows(wdb_->Query(ctx, "PRAGMA synchronous=NORMAL")); !st) {
      return base::Fail(base::Errorf("store: set copy durability: %w", st.error()));
    }
    if (auto st = ignoreRows(wdb_->Query(ctx, "PRAGMA temp_store=FILE")); !st) {
      return base::Fail(base::Errorf("store: set copy scratch storage: %w", st.error()));
    }
  }
  TRY_STATUS(migrate(ctx, *wdb_, schema));
  return openReaders(options);
}

base::Status Db::checkVersion(const base::Context& ctx, const std::vector<Migration>& schema) {
  const int64_t newest = schema.empty() ? 0 : schema.back().version;
  auto read = readSchemaVersion(ctx, *wdb_);
  if (!read) return base::Fail(base::Errorf("store: read schema version: %w", read.error()));
  const SchemaVersion file = *read;
  // Older and newer files are both refused: with 7 as the newest migration, 6 and 8 fail alike. A
  // file with no version fails even when the schema list is empty and newest is 0.
  if (!file.missing && file.version == newest) return base::Ok();
  return base::Fail(base::WithPayload(
      base::Sprintf("%v: file is at schema %d, this build reads %d", ErrOtherSchema, file.version, newest),
      SchemaVersions{file.version, newest}, {ErrOtherSchema}));
}

base::Status Db::openReaders(const DbOptions& options) {
  for (int i = 0; i < options.readers; ++i) {
    auto r = Conn::Open(path_, true, kBusyTimeout);
    if (!r) return base::Fail(base::Errorf("store: open reader: %w", r.error()));
    // readers_ was built with this same count, so there is a slot for each reader. The channel
    // passes bare pointers around, while all_ owns the connections.
    readers_.TrySend(r->get());
    all_.push_back(std::move(*r));
  }
  // The watcher stays out of the pool because SQLite's data_version can only be compared with an
  // earlier value from the same connection.
  auto watch = Conn::Open(path_, true, kBusyTimeout);
  if (!watch) return base::Fail(base::Errorf("store: open watcher: %w", watch.error()));
  watch_ = watch->get();
  all_.push_back(std::move(*watch));
  return base::Ok();
}

base::Error Db::abandon(base::Error err) {
  stopWrites_();
  std::vector<base::Error> errs{std::move(err)};
  for (auto& c : all_) {
    if (auto st = c->Close(); !st) errs.push_back(st.error());
  }
  return base::Join(std::move(errs));
}

base::Status Db::setWAL(const base::Context& ctx) {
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

base::Status Db::setWriterPragmas(const base::Context& ctx) {
  for (std::string_view pragma : kWriterPragmas) {
    auto st = withBusyRetry(ctx, [&] { return ignoreRows(wdb_->Query(ctx, pragma)); });
    if (!st) return base::Fail(base::Errorf("store: %s: %w", pragma, st.error()));
  }
  return base::Ok();
}

void Db::writeLoop() {
  // Raised however the loop ends, as Close waits for it without a limit once the grace is over.
  base::ScopeExit raise_done([done = writerDone_] { done.Raise(); });
  for (;;) {
    std::optional<std::shared_ptr<writeOp>> got;
    int which = base::Select({closing_.Case(), writes_.RecvCase(&got)});
    if (which == 0 || !got || !*got) return;
    writeOp& op = **got;
    run(op);
    // Raised after run has stored the outcome, so the sender reads err and results only when they
    // are final.
    op.done.Raise();
  }
}

void Db::run(writeOp& op) {
  base::Status st = op.tx ? runTx(op) : op.bare ? runBare(op) : runWrite(op);
  if (!st) op.err = st.error();
}

base::Status Db::runTx(writeOp& op) {
  // A busy database makes commit run the whole transaction again, so op.tx may be called more than
  // once. What it changes outside the database must bear repeating.
  return commit(op.ctx, [&](const base::Context& working) {
    return transaction(working, *wdb_, [&] {
      Tx tx(*wdb_, working);
      base::Status st = op.tx(tx);
      tx.End();
      return st;
    });
  });
}

base::Status Db::runBare(writeOp& op) {
  if (op.stmts.empty()) return base::Fail(base::Error("store: bare write without a statement"));
  // Runs just the first statement, with no transaction around it, as SQLite demands for VACUUM. It
  // does not go through commit, so stopWrites_ does not cancel it; only the caller's context can.
  return withBusyRetry(op.ctx, [&] { return wdb_->Exec(op.ctx, op.stmts[0].SQL); });
}

base::Status Db::runWrite(writeOp& op) {
  const bool flat = op.batch != nullptr && !op.batch->empty();
  // A write with no statements succeeds with no results and does not touch the database.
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
  // Results are handed over only after the commit; a failed write leaves op.results empty.
  if (st) op.results = std::move(results);
  // Freed here, where they were just read, rather than pulled back to the caller.
  std::vector<Statement>().swap(op.stmts);
  return st;
}

base::Status Db::commit(const base::Context& ctx,
                           const std::function<base::Status(const base::Context&)>& work) {
  auto [working, cancel] = base::WithCancel(ctx);
  // The work now ends with either the caller's context or the writes scope that Close stops.
  auto reg = writesCtx_.OnDone(cancel);
  base::Status st = withBusyRetry(working, [&, &working = working] { return work(working); });
  // If Close cancelled the write while the caller's own context was still live, the caller is told
  // that the store is closed, not that it cancelled something itself.
  if (!st && writesCtx_.Ended() && !ctx.Ended()) st = base::Fail(ErrClosed);
  cancel();
  return st;
}

base::Status Db::Close() {
  closeOnce_.Do([this] {
    // Raised first, so that the writer loop can leave and callers waiting in send or onReader get
    // ErrClosed.
    closing_.Raise();
    // A write that needs one more second still commits; one that needs ten is cancelled after two.
    // The second wait has no limit, because the connections must not be closed under a running
    // write.
    if (!writerDone_.WaitFor(kCloseGrace)) {
      stopWrites_();
      writerDone_.Wait();
    }
    stopWrites_();
    if (writer_.joinable()) writer_.join();
    std::vector<base::Error> errs;
    // Last opened, first closed, so the writer's connection goes last. In a writable store it can
    // checkpoint the WAL as the final connection, which a read-only one cannot.
    for (auto it = all_.rbegin(); it != all_.rend(); ++it) {
      if (auto st = (*it)->Close(); !st) errs.push_back(st.error());
    }
    if (!errs.empty()) closeErr_ = base::Join(std::move(errs));
  });
  if (closeErr_) return base::Fail(*closeErr_);
  return base::Ok();
}

base::Result<int64_t> Db::DataVersion(const base::Context& ctx) {
  // All callers share the one watcher connection, so they take turns. Close does not take this
  // lock, which is why a closed connection is also handled below.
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

base::Result<std::vector<Result>> Db::send(const std::shared_ptr<writeOp>& op) {
  if (refuseOwn_ && !op->apply) return base::Fail(ErrHostedCopy);
  bool taken = false;
  int which = base::Select({writes_.SendCase(op, &taken), op->ctx.Case(), closing_.Case()});
  // The op never reached the writer, so nothing of it has run.
  if (which != 0 || !taken) {
    if (which == 1) return base::Fail(op->ctx.Err().error());
    return base::Fail(ErrClosed);
  }
  // Once the op is taken, an ended context no longer returns early from here; it has to stop the
  // work itself. The writer is therefore done with the op, and with what it points to, when this
  // returns.
  op->done.Wait();
  if (op->err) return base::Fail(*op->err);
  return std::move(op->results);
}

base::Result<std::vector<Result>> Db::write(const base::Context& ctx,
                                               std::vector<Statement> stmts) {
  // Inside a transaction the statements join it and skip the queue. Success then means that they
  // ran, not that they are committed.
  if (auto tx = sessionTx(ctx, *this)) return execAll(*tx, stmts);
  auto op = std::make_shared<writeOp>();
  op->ctx = ctx;
  op->stmts = std::move(stmts);
  return send(op);
}

base::Result<std::vector<Result>> Db::writeStatements(const base::Context& ctx,
                                                         const Statements& stmts) {
  if (auto tx = sessionTx(ctx, *this)) return execAll(*tx, stmts);
  auto op = std::make_shared<writeOp>();
  op->ctx = ctx;
  // Borrowed, not copied: stmts outlives the op's use of it because send waits for the writer.
  op->batch = &stmts;
  return send(op);
}

base::Status Db::writeTx(const base::Context& ctx, TxFunc fn) {
  if (auto tx = sessionTx(ctx, *this)) return fn(*tx);
  auto op = std::make_shared<writeOp>();
  op->ctx = ctx;
  op->tx = std::move(fn);
  TRY_STATUS(send(op));
  return base::Ok();
}

base::Result<std::vector<Result>> Db::writeIf(const base::Context& ctx, std::string guard_sql,
                                                 std::vector<Arg> guard_args,
                                                 base::Error guard_err,
                                                 std::vector<Statement> stmts) {
  std::vector<Result> results;
  TRY_STATUS(writeTx(ctx, [&](Tx& tx) -> base::Status {
    // The guard and the statements share one transaction, so no other write can make the guard
    // untrue before they run. When it does not hold, guard_err comes back and no statement has
    // run.
    if (!TRY(holds(tx, guard_sql, guard_args))) return base::Fail(guard_err);
    results = TRY(execAll(tx, stmts));
    return base::Ok();
  }));
  return results;
}

base::Status Db::writeBare(const base::Context& ctx, std::string sql) {
  // Unlike the other writes this one does not look for a transaction in ctx. It must not be called
  // from a function that writeTx is running, as it would wait for the very thread that runs it.
  auto op = std::make_shared<writeOp>();
  op->ctx = ctx;
  op->bare = true;
  op->stmts.push_back(Statement{std::move(sql), {}});
  TRY_STATUS(send(op));
  return base::Ok();
}

base::Result<Rows> Db::query(const base::Context& ctx, std::string_view sql,
                                std::vector<Arg> args) {
  // Reading through the transaction shows its own uncommitted writes, which a pool reader would
  // not see.
  if (auto tx = sessionTx(ctx, *this)) return tx->Query(sql, args);
  Rows rows;
  TRY_STATUS(onReader(ctx, [&](Conn& reader) -> base::Status {
    rows = TRY(reader.Query(ctx, sql, args));
    return base::Ok();
  }));
  return rows;
}

base::Status Db::each(const base::Context& ctx, std::string_view sql,
                      const std::vector<Arg>& args, const RowFunc& fn) {
  if (auto tx = sessionTx(ctx, *this)) return tx->Each(sql, args, fn);
  // Rows fn has seen cannot be taken back: a read that fails after one is
  // not tried again.
  base::Status late;
  TRY_STATUS(onReader(ctx, [&](Conn& reader) -> base::Status {
    bool handed = false;
    base::Status st = reader.Each(ctx, sql, args, [&](const RowView& r) {
      // Set before fn is called, so an error from fn itself is not retried either.
      handed = true;
      return fn(r);
    });
    if (!st && handed) {
      // Answering Ok here ends the retry, and late carries the error past it. If a read fails
      // after two rows, fn does not get those two again.
      late = std::move(st);
      return base::Ok();
    }
    return st;
  }));
  // onReader saw a success, so its own turning of ErrConnClosed into ErrClosed has to be done here
  // for a late error.
  if (!late && base::Is(late.error(), ErrConnClosed)) return base::Fail(ErrClosed);
  return late;
}

base::Status Db::onReader(const base::Context& ctx, const std::function<base::Status(Conn&)>& work) {
  // A free reader is taken at once; the reader itself then answers for a
  // closed store or an ended context.
  std::optional<Conn*> got = readers_.TryRecv();
  if (!got) {
    int which = base::Select({readers_.RecvCase(&got), closing_.Case(), ctx.Case()});
    if (which == 1) return base::Fail(ErrClosed);
    if (which == 2) return base::Fail(ctx.Err().error());
  }
  Conn* reader = *got;
  // Put back on every way out, or the pool would be one reader short for good. The reader is held
  // through the retries too.
  base::ScopeExit put_back([this, reader] { readers_.TrySend(reader); });
  auto st = withBusyRetry(ctx, [&] { return work(*reader); });
  if (!st) {
    if (base::Is(st.error(), ErrConnClosed)) return base::Fail(ErrClosed);
    return base::Fail(st.error());
  }
  return base::Ok();
}

base::Result<int64_t> Db::queryInt(const base::Context& ctx, std::string_view sql,
                                      std::vector<Arg> args) {
  Rows rows = TRY(query(ctx, sql, std::move(args)));
  // No row reads as 0, so a caller cannot tell it from a stored 0.
  if (rows.Values.empty() || rows.Values[0].empty()) return 0;
  return num(rows.Values[0][0]);
}

}  // namespace tandrel::store
