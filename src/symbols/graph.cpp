// Opening a symbol graph: the check of what lies at the path, the schema,
// starting an old or damaged file again, and the meta settings.
#include "symbols/graph.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>

#include "base/format.h"
#include "paths/paths.h"
#include "store/engine/tx.h"
#include "text/unicode.h"

namespace tandrel::symbols {

namespace {

using namespace std::chrono_literals;

// These statements run only when open finds a file without objects; a file that has some is never
// altered to match. A change here therefore needs a new kSchemaVersion, or existing graphs keep
// their old tables. No foreign keys are declared, so deleting a symbol or ref row leaves the
// ref_edge and unresolved_ref rows that name it.
constexpr std::string_view kSchema = R"(
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT
) WITHOUT ROWID;
CREATE TABLE file (
  path TEXT PRIMARY KEY,
  language TEXT NOT NULL,
  blob TEXT NOT NULL,
  parser TEXT NOT NULL,
  package TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  score REAL NOT NULL,
  bytes INTEGER NOT NULL,
  nodes INTEGER NOT NULL,
  has_error INTEGER NOT NULL,
  error_nodes INTEGER NOT NULL,
  missing_nodes INTEGER NOT NULL,
  error_bytes INTEGER NOT NULL,
  symbols_in_error INTEGER NOT NULL,
  recovered_symbols INTEGER NOT NULL,
  injected_bytes INTEGER NOT NULL,
  injected_error_nodes INTEGER NOT NULL,
  injected_missing_nodes INTEGER NOT NULL,
  injected_error_bytes INTEGER NOT NULL,
  attempts INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE symbol (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL,
  language TEXT NOT NULL,
  name TEXT NOT NULL,
  qualified TEXT NOT NULL,
  ordinal INTEGER NOT NULL,
  kind TEXT NOT NULL,
  node_type TEXT NOT NULL,
  parent_id INTEGER,
  start_line INTEGER NOT NULL,
  start_col INTEGER NOT NULL,
  end_line INTEGER NOT NULL,
  end_col INTEGER NOT NULL,
  start_byte INTEGER NOT NULL,
  end_byte INTEGER NOT NULL,
  name_start INTEGER NOT NULL,
  name_end INTEGER NOT NULL,
  params TEXT NOT NULL DEFAULT '',
  param_count INTEGER NOT NULL,
  receiver TEXT NOT NULL DEFAULT '',
  modifiers TEXT NOT NULL DEFAULT '',
  static INTEGER NOT NULL DEFAULT 0,
  exported INTEGER NOT NULL DEFAULT 0,
  in_error INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX symbol_path ON symbol(path);
CREATE INDEX symbol_name ON symbol(name);
CREATE INDEX symbol_qualified ON symbol(qualified);
CREATE TABLE ref (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL,
  language TEXT NOT NULL,
  from_id INTEGER,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  qualifier TEXT NOT NULL DEFAULT '',
  alias TEXT NOT NULL DEFAULT '',
  line INTEGER NOT NULL,
  col INTEGER NOT NULL,
  flags INTEGER NOT NULL DEFAULT 0,
  args INTEGER NOT NULL DEFAULT -1,
  lambda TEXT NOT NULL DEFAULT '',
  lambda_qualifier TEXT NOT NULL DEFAULT '',
  outer_lambdas TEXT NOT NULL DEFAULT ''
);
CREATE INDEX ref_path ON ref(path);
CREATE TABLE ref_edge (
  ref_id INTEGER,
  from_id INTEGER,
  to_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  provenance TEXT NOT NULL,
  confidence REAL NOT NULL,
  path TEXT NOT NULL,
  line INTEGER NOT NULL,
  col INTEGER NOT NULL
);
CREATE INDEX edge_from ON ref_edge(from_id);
CREATE INDEX edge_to ON ref_edge(to_id);
CREATE TABLE unresolved_ref (
  ref_id INTEGER PRIMARY KEY,
  reason TEXT NOT NULL,
  candidates INTEGER NOT NULL
);
CREATE INDEX unresolved_reason ON unresolved_ref(reason);
)";

// The tables a file must have to count as a graph, in the order they are checked.
constexpr std::string_view kRequiredTables[] = {"meta",     "file",     "symbol",
                                                "ref",      "ref_edge", "unresolved_ref"};

// The length is explicit because the magic is 15 characters and a zero byte. A view made from the
// literal alone would stop before the zero and never equal the 16 bytes compared with it.
constexpr std::string_view kSQLiteMagic{"SQLite format 3\0", 16};

base::Error notGraph(std::string_view path, std::string why) {
  return MakeNotGraphError(std::string(path), std::move(why));
}

// A graph at its project's own place: a file there is ours to replace.
bool ownedPath(std::string_view path) {
  // Exactly one folder must lie between projects and the file: projects/p1/symbols.db under the
  // data directory qualifies, while projects/symbols.db and projects/p1/old/symbols.db do not.
  const std::string clean = paths::Clean(path);
  return paths::Base(clean) == "symbols.db" &&
         paths::Dir(paths::Dir(clean)) == paths::Join(paths::DataDir(), "projects");
}

// Merges the result of some work with the result of closing afterwards, so neither failure hides
// the other: one error is passed on alone, two are joined with the work's error first.
base::Status joinClose(base::Status st, const base::Status& closed) {
  if (closed) return st;
  if (st) return base::Fail(closed.error());
  return base::Fail(base::Join({st.error(), closed.error()}));
}


// What the read-only check of a SQLite file says; ok means a graph.
base::Status checkOpened(const base::Context& ctx, store::Conn& conn, std::string_view path) {
  // A failed query is reported as not a graph, which makes Open return at its check and never
  // reach the step that removes the file.
  auto readFail = [&](const base::Error& err) {
    return base::Fail(notGraph(path, "it can't be read: " + err.Message()));
  };
  auto id = conn.Query(ctx, "PRAGMA application_id");
  if (!id) return readFail(id.error());
  // A matching id is enough without looking at the tables, so a graph from another schema that
  // lacks one of them is still recognised and can be started again by Open.
  if (!id->Values.empty() && !id->Values[0].empty() &&
      store::num(id->Values[0][0]) == kApplicationID) {
    return base::Ok();
  }
  auto tables = conn.Query(ctx, "SELECT name FROM sqlite_master WHERE type = 'table'");
  if (!tables) return readFail(tables.error());
  std::set<std::string, std::less<>> names;
  for (const auto& row : tables->Values) names.insert(store::str(row[0]));
  for (std::string_view t : kRequiredTables) {
    if (!names.contains(t)) {
      return base::Fail(
          notGraph(path, base::Sprintf("it is a SQLite database with no %s table", t)));
    }
  }
  return base::Ok();
}


// Removes the file and its -wal and -shm files, always all three.
base::Status removeDatabase(std::string_view path) {
  // Errors are collected rather than returned at once, so one file that can't be removed doesn't
  // keep the others in place. A file that is already gone counts as removed, since -wal and -shm
  // often don't exist.
  std::vector<base::Error> errs;
  for (std::string_view suffix : {"", "-wal", "-shm"}) {
    const std::string p = std::string(path) + std::string(suffix);
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
      errs.push_back(base::PathErrno("remove", p, errno));
    }
  }
  if (errs.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(errs)));
}

// Cuts the schema at each semicolon, so kSchema must not contain one inside a literal, a comment
// or a trigger body. The line break after the last statement trims to nothing and is dropped.
std::vector<std::string> schemaStatements() {
  std::vector<std::string> out;
  std::string_view rest = kSchema;
  while (!rest.empty()) {
    const size_t semi = rest.find(';');
    std::string_view s = text::TrimSpace(rest.substr(0, semi));
    if (!s.empty()) out.emplace_back(s);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  }
  return out;
}

}  // namespace

// 11 is SQLITE_CORRUPT and 26 is SQLITE_NOTADB. Open removes the file on these two errors alone; a
// busy or unreadable file gives another code and is kept.
bool corruptOrNotDB(const base::Error& err) {
  const store::SqliteError* e = base::As<store::SqliteError>(err);
  return e != nullptr && (e->Code == 11 || e->Code == 26);
}

// Creates the parents first by calling itself on the parent folder: for a/b/c it makes a, then
// a/b, then a/b/c. The recursion ends at a folder that exists, or at an empty path, the root or
// the current folder.
base::Status mkdirAll(const std::string& dir) {
  if (dir.empty() || dir == "/" || dir == ".") return base::Ok();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::PathErrno("mkdir", dir, ENOTDIR));
  }
  TRY_STATUS(mkdirAll(paths::Dir(dir)));
  // Another process may create the folder between the stat and this call, so EEXIST is not a
  // failure.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    return base::Fail(base::PathErrno("mkdir", dir, errno));
  }
  return base::Ok();
}

std::string NotGraphError::Error() const {
  return base::Sprintf(
      "%s is not a symbols graph (%s). It was left as it is: name another file, or remove this "
      "one yourself",
      Path, Why);
}

base::Error MakeNotGraphError(std::string path, std::string why) {
  NotGraphError e{std::move(path), std::move(why)};
  // The text has to be taken before e is moved into the payload, because the move takes its
  // strings away.
  std::string text = e.Error();
  return base::WithPayload(std::move(text), std::move(e));
}

// Decides whether the path may be used, or removed, as a graph, going from the cheapest test to
// the dearest: file type, size and place, header bytes, then a read-only SQLite connection. A
// missing file passes, so that Open can create it.
base::Status CheckGraphFile(const base::Context& ctx, std::string_view path) {
  const std::string p(path);
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return base::Ok();
    return base::Fail(base::PathErrno("open", p, errno));
  }
  // Each return below goes through this, which closes the descriptor once and keeps a close error
  // beside the result.
  auto closeFile = [&](base::Status st) {
    base::Status closed = ::close(fd) == 0 ? base::Ok() : base::Fail(base::PathErrno("close", p, errno));
    return joinClose(std::move(st), closed);
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return closeFile(base::Fail(base::PathErrno("stat", p, errno)));
  if (S_ISDIR(info.st_mode)) return closeFile(base::Fail(notGraph(path, "it is a folder")));
  // An empty file holds nothing to lose, and open will give it the schema. At the project's own
  // place the content is not examined at all, so a damaged graph there can be replaced. A folder
  // has been refused before this, even at that place.
  if (info.st_size == 0 || ownedPath(path)) return closeFile(base::Ok());
  char head[100];
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < 16 || std::string_view(head, 16) != kSQLiteMagic) {
    return closeFile(base::Fail(notGraph(path, "it is not a SQLite file")));
  }
  // SQLite keeps the application id big-endian in bytes 68 to 71 of the header, hence the 72 bytes
  // needed. The cast through uint8_t stops a byte such as 0xFF from becoming -1, and 64 bits leave
  // room for the shift: 01 02 03 04 reads as 0x01020304.
  if (got >= 72) {
    const auto b = [&](int i) { return static_cast<int64_t>(static_cast<uint8_t>(head[i])); };
    if ((b(68) << 24 | b(69) << 16 | b(70) << 8 | b(71)) == kApplicationID) {
      return closeFile(base::Ok());
    }
  }
  // The header alone doesn't settle it: a page still in the -wal file may hold the id, and only
  // SQLite reads through that log.
  PrepareSQLite();
  auto conn = store::Conn::Open(path, true, 5s);
  if (!conn) {
    return closeFile(base::Fail(notGraph(path, "it can't be read: " + conn.error().Message())));
  }
  base::Status st = checkOpened(ctx, **conn, path);
  st = joinClose(std::move(st), (*conn)->Close());
  return closeFile(std::move(st));
}

// The page check: the reason to start the graph again, empty when its pages
// are sound.
base::Result<std::string> pagesOf(const base::Context& ctx, store::Conn& conn) {
  // With a limit of 1 the check stops at the first problem. Sound pages give one row with the text
  // ok; another value becomes the reason. A query that fails outright is an error, not a reason,
  // and the callers treat the two differently.
  auto check = conn.Query(ctx, "PRAGMA quick_check(1)");
  if (!check) return base::Fail(base::Errorf("the file can't be read: %w", check.error()));
  if (!check->Values.empty() && !check->Values[0].empty()) {
    const store::Value& v = check->Values[0][0];
    const std::string* text = std::get_if<std::string>(&v);
    if (text == nullptr || *text != "ok") return "damaged pages: " + store::str(v);
  }
  return std::string();
}

// Opens one file as a graph: a reason when it must be started again, an
// error when it can't be opened at all.
struct graphOpener {
  struct once {
    std::unique_ptr<Graph> graph;
    std::string reason;
  };

  static base::Result<once> open(const base::Context& ctx, std::string_view path,
                                 bool check_pages) {
    auto opened = store::Conn::Open(path, false, 30s);
    if (!opened) return base::Fail(opened.error());
    std::unique_ptr<Graph> g(new Graph(std::move(*opened), std::string(path)));
    // Closes the connection before returning the error, and ~Graph closes it again when g goes out
    // of scope. With words, the error is wrapped by %w, so corruptOrNotDB can still find the
    // SQLite code in it; with empty words it goes out unchanged.
    auto fail = [&](base::Error err, std::string_view words) -> base::Result<once> {
      base::Status st = joinClose(base::Fail(std::move(err)), g->conn_->Close());
      if (words.empty()) return base::Fail(st.error());
      return base::Fail(base::Errorf(words, st.error()));
    };
    auto version = g->intQuery(ctx, "PRAGMA user_version");
    if (!version) return fail(version.error(), "the file can't be read: %w");
    auto objects = g->intQuery(ctx, "SELECT count(*) FROM sqlite_master");
    if (!objects) return fail(objects.error(), "the file can't be read: %w");
    // A new file has user_version 0, so the version is compared only when there are objects. A
    // file at version 3 under a build at 4 gives the reason "schema 3, this build uses 4".
    if (*objects > 0) {
      if (*version != kSchemaVersion) {
        return once{std::move(g),
                    base::Sprintf("schema %d, this build uses %d", *version, kSchemaVersion)};
      }
      // The page check comes after the version check, as a file with another schema is started
      // again whatever the state of its pages.
      if (check_pages) {
        auto check = pagesOf(ctx, *g->conn_);
        if (!check) return fail(check.error(), "");
        if (!check->empty()) return once{std::move(g), std::move(*check)};
      }
    }
    // The first step that can change the file comes after the checks, so a graph that is to be
    // started again returns before it.
    if (auto wal = g->conn_->Query(ctx, "PRAGMA journal_mode=WAL"); !wal) {
      return fail(wal.error(), "the file can't be written: %w");
    }
    if (auto sync = g->conn_->Exec(ctx, kWriterPragmas); !sync) {
      return fail(sync.error(), "");
    }
    if (*objects > 0) return once{std::move(g), ""};
    std::vector<store::Statement> stmts;
    for (std::string& s : schemaStatements()) stmts.push_back({std::move(s), {}});
    stmts.push_back({base::Sprintf("PRAGMA user_version = %d", kSchemaVersion), {}});
    stmts.push_back({base::Sprintf("PRAGMA application_id = %d", kApplicationID), {}});
    if (auto made = store::runStatements(ctx, *g->conn_, stmts); !made) {
      return fail(made.error(), "create the schema: %w");
    }
    return once{std::move(g), ""};
  }
};

// Tries the file once and, if it is outdated or damaged, removes it and tries once more. The
// returned reason is empty when the graph was kept; otherwise it says why the graph is now a new,
// empty one.
base::Result<Opened> Open(const base::Context& ctx, std::string_view path, bool check_pages) {
  PrepareSQLite();
  TRY_STATUS(mkdirAll(paths::Dir(std::string(path))));
  TRY_STATUS(CheckGraphFile(ctx, path));
  std::string reason;
  auto first = graphOpener::open(ctx, path, check_pages);
  if (first && first->reason.empty()) return Opened{std::move(first->graph), ""};
  if (!first) {
    if (!corruptOrNotDB(first.error())) return base::Fail(first.error());
    reason = first.error().Message();
  } else {
    reason = first->reason;
    // The old connection must be closed before its files are unlinked. If that fails, Open returns
    // with the files still in place.
    if (auto closed = first->graph->Close(); !closed) {
      return base::Fail(base::Errorf("close old graph: %w", closed.error()));
    }
  }
  if (auto removed = removeDatabase(path); !removed) {
    return base::Fail(base::Errorf("remove old graph: %w", removed.error()));
  }
  // Pages are checked here whatever the caller asked. A file just created has no objects and skips
  // the check, so it matters only if another process has put a graph there since the removal.
  auto second = graphOpener::open(ctx, path, true);
  if (!second) return base::Fail(base::Errorf("symbols: start %s again: %w", path, second.error()));
  // A reason on the second try is an error, which limits Open to one removal.
  if (!second->reason.empty()) {
    base::Error err = base::Errorf("symbols: start %s again: %s", path, second->reason);
    if (auto closed = second->graph->Close(); !closed) err = base::Join({err, closed.error()});
    return base::Fail(err);
  }
  return Opened{std::move(second->graph), std::move(reason)};
}

base::Result<std::string> CheckPages(const base::Context& ctx, std::string_view path) {
  auto conn = store::Conn::Open(path, true, 5s);
  if (!conn) return base::Fail(base::Errorf("the file can't be read: %w", conn.error()));
  auto checked = pagesOf(ctx, **conn);
  // Closed before the result is looked at, so that the connection is closed on each path and a
  // close error can be joined to a failed check.
  base::Status closed = (*conn)->Close();
  if (!checked) return base::Fail(joinClose(base::Fail(checked.error()), closed).error());
  if (!closed) return base::Fail(closed.error());
  return checked;
}

base::Status Remove(const base::Context& ctx, std::string_view path) {
  // The check stands between a mistyped path and the unlink: a file that isn't a graph is refused.
  // A missing file passes, and removeDatabase then still clears a leftover -wal or -shm.
  TRY_STATUS(CheckGraphFile(ctx, path));
  return removeDatabase(path);
}

Graph::~Graph() {
  // The close error is lost here; a caller that needs it must call Close itself.
  if (conn_) (void)conn_->Close();
}

base::Status Graph::Close() { return conn_->Close(); }

// Opens a second, read-only connection to the same file, owned by the returned Graph and closed
// with it, apart from this one.
base::Result<std::unique_ptr<Graph>> Graph::Reader() const {
  std::unique_ptr<store::Conn> conn = TRY(store::Conn::Open(path_, true, 5s));
  return std::unique_ptr<Graph>(new Graph(std::move(conn), path_));
}

base::Result<store::Rows> Graph::Query(const base::Context& ctx, std::string_view sql,
                                       const std::vector<store::Arg>& args) {
  return conn_->Query(ctx, sql, args);
}

base::Result<int64_t> Graph::intQuery(const base::Context& ctx, std::string_view sql,
                                      const std::vector<store::Arg>& args) {
  store::Rows rows = TRY(conn_->Query(ctx, sql, args));
  // No row reads as 0, so a caller can't tell it from a stored zero.
  if (rows.Values.empty() || rows.Values[0].empty()) return int64_t{0};
  return store::num(rows.Values[0][0]);
}

base::Result<std::string> Graph::Meta(const base::Context& ctx, std::string_view key) {
  store::Rows rows = TRY(conn_->Query(ctx, "SELECT value FROM meta WHERE key = ?", {key}));
  // A key that was never set gives an empty string, the same as a key set to an empty value.
  if (rows.Values.empty() || rows.Values[0].empty()) return std::string();
  return store::str(rows.Values[0][0]);
}

base::Status Graph::SetMeta(const base::Context& ctx, std::string_view key,
                            std::string_view value) {
  // The key is the primary key, so a second write updates the row: setting k to 1 and then to 2
  // leaves one row with 2.
  TRY(conn_->Run(ctx, {"INSERT INTO meta(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE "
                       "SET value = excluded.value",
                       {key, value}}));
  return base::Ok();
}

base::Result<std::unique_ptr<LogCopier>> LogCopier::Start(const base::Context& ctx,
                                                          std::string_view path) {
  // The copier has its own connection, opened for writing because a checkpoint writes log pages
  // into the database file.
  std::unique_ptr<store::Conn> conn = TRY(store::Conn::Open(path, false, 5s));
  // The copy syncs the log before and the file after, as the writer's own would.
  if (auto set = conn->Exec(ctx, "PRAGMA synchronous=NORMAL"); !set) {
    return base::Fail(joinClose(base::Fail(set.error()), conn->Close()).error());
  }
  return std::unique_ptr<LogCopier>(new LogCopier(ctx, std::move(conn)));
}

// The thread starts inside the initialiser list and may enter loop at once, so thread_ has to be
// declared after the members that loop uses.
LogCopier::LogCopier(const base::Context& ctx, std::unique_ptr<store::Conn> conn)
    : ctx_(ctx), conn_(std::move(conn)), thread_([this] { loop(); }) {}

LogCopier::~LogCopier() { (void)Close(); }

void LogCopier::Committed() {
  {
    // Setting the flag under the lock means loop can't miss it between testing its condition and
    // going to sleep.
    std::lock_guard lock(mu_);
    pending_ = true;
  }
  wake_.notify_one();
}

void LogCopier::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return pending_ || stop_; });
    // pending_ is tested before stop_ matters, so a copy asked for before Close is still made and
    // the thread ends on the next round.
    if (!pending_) return;
    // Cleared before the copy, not after, so a commit during the copy asks for another one. Three
    // commits in that time lead to one further copy, not three.
    pending_ = false;
    // The lock is released for the copy, so Committed doesn't hold up the writer while pages are
    // written.
    lock.unlock();
    // A copy that fails (another copy holds the log, the file went away)
    // leaves the frames in the log, where the next copy or the close finds
    // them, so there is nothing to report.
    (void)conn_->Query(ctx_, "PRAGMA wal_checkpoint(PASSIVE)");
    lock.lock();
  }
}

base::Status LogCopier::Close() {
  // After the first Close the thread is no longer joinable, so a later call, such as the
  // destructor's, does nothing.
  if (!thread_.joinable()) return base::Ok();
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  // A run that ends stops the copy rather than wait for it; otherwise the
  // copies asked for are made, so the graph's close has little left.
  base::Status closed = ctx_.Ended() ? conn_->Close() : base::Ok();
  thread_.join();
  // In a run that has not ended, this is the first close, and it must follow the join because loop
  // uses the connection until it returns. In an ended run the connection was closed above, and an
  // error from that close is the one returned.
  base::Status last = conn_->Close();
  return closed ? last : closed;
}

}  // namespace tandrel::symbols
