// SQLite connections with cancellation that reaches into running statements:
// a busy handler that watches the context instead of a fixed busy time-out,
// and a progress handler that stops a statement once its context ended.
#include "store/engine/sqlite.h"

#include <sqlite3.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/format.h"
#include "store/engine/tx.h"

// Opens SQLite connections, runs statements on them and turns rows and failures into the store's
// own values. Each operation takes the connection's mutex through Running, which publishes the
// caller's context where the busy and progress handlers can read it. A parameterised statement
// then goes through prepare, bind, step and release, and its handle stays in a cache between runs.
// Batches take the same path, but their SQL and arguments lie in flat buffers addressed by offset.
// Close raises a flag that the handlers also watch, so it can stop a running statement, take the
// mutex and free the handle.
static_assert(SQLITE_VERSION_NUMBER >= 3044000, "the store needs SQLite 3.44 or later");
static_assert(tandrel::store::kSqliteBusy == SQLITE_BUSY && tandrel::store::kSqliteLocked == SQLITE_LOCKED &&
              tandrel::store::kSqliteConstraintForeignKey == SQLITE_CONSTRAINT_FOREIGNKEY &&
              tandrel::store::kSqliteConstraintPrimaryKey == SQLITE_CONSTRAINT_PRIMARYKEY);

namespace tandrel::store {

namespace {

// The kill and full-disk tests' way into a write, where a signal or a full
// disk from outside lands only by chance. Statements run inside a
// transaction are counted across the process; with
//   TANDREL_TEST_KILL_AT_STATEMENT=N   the N-th ends the process by SIGKILL,
//                                      after a line on stderr naming it (0:
//                                      none does, and the count is printed at exit);
//   TANDREL_TEST_PAUSE_AT_STATEMENT=N:FILE  the N-th writes FILE and holds the
//                                      transaction open until FILE is removed.
// Unset, a statement costs one load of a flag.
class writeHook {
 public:
  // Built on first use, so the environment is read once; changing the variables after that has no
  // effect.
  static writeHook& get() {
    static writeHook h;
    return h;
  }
  bool on() const { return on_; }
  void ran(sqlite3* db) {
    // One atomic increment both counts and numbers the statement, so two connections on different
    // threads never get the same n and a given N is hit once. Counting starts at 1, so a killAt_
    // or pauseAt_ of 0 or -1 matches nothing.
    const int64_t n = ++count_;
    if (n == killAt_) {
      char line[512];
      int len = std::snprintf(line, sizeof line, "tandrel: test kill inside a write to %s at statement %lld\n",
                              sqlite3_db_filename(db, "main"), static_cast<long long>(n));
      // snprintf returns the length it wanted, which can exceed the buffer; the cap of 511 keeps
      // the write inside line. Going straight to descriptor 2 gets the text out before SIGKILL,
      // which flushes no buffers.
      if (len > 0) (void)!::write(2, line, static_cast<size_t>(std::min(len, static_cast<int>(sizeof line) - 1)));
      ::kill(::getpid(), SIGKILL);
    }
    if (n == pauseAt_) {
      // If the file cannot be created, the access loop below ends at once and the statement is not
      // held. While it does wait, the calling operation still holds its connection's mutex.
      if (FILE* f = std::fopen(pauseFile_.c_str(), "w")) {
        std::fprintf(f, "%s %lld\n", sqlite3_db_filename(db, "main"), static_cast<long long>(n));
        std::fclose(f);
      }
      while (::access(pauseFile_.c_str(), F_OK) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  writeHook() {
    if (const char* k = std::getenv("TANDREL_TEST_KILL_AT_STATEMENT"); k && *k) {
      killAt_ = std::strtoll(k, nullptr, 10);
      on_ = true;
      if (killAt_ == 0) std::atexit([] {
        std::fprintf(stderr, "tandrel: %lld statements inside writes\n", static_cast<long long>(get().count_.load()));
      });
    }
    if (const char* p = std::getenv("TANDREL_TEST_PAUSE_AT_STATEMENT"); p && *p) {
      char* rest = nullptr;
      pauseAt_ = std::strtoll(p, &rest, 10);
      // "7:/tmp/held" gives pauseAt_ 7 and pauseFile_ "/tmp/held". A number without a colon and a
      // file name turns the pause off again but leaves a kill setting in force.
      if (rest && *rest == ':' && rest[1] != '\0') {
        pauseFile_ = rest + 1;
        on_ = true;
      } else {
        pauseAt_ = -1;
      }
    }
  }
  bool on_ = false;
  int64_t killAt_ = -1, pauseAt_ = -1;
  std::string pauseFile_;
  std::atomic<int64_t> count_{0};
};

// Go's utf8.ValidString: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUTF8(std::string_view s) {
  // Bytes are read as unsigned, since with a signed char the comparisons with 0x80 and above would
  // fail.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  // Plain ASCII, eight bytes at a time, up to the first byte that is not.
  for (uint64_t w; end - p >= 8; p += 8) {
    std::memcpy(&w, p, 8);
    // The mask picks the top bit of each of the eight bytes. A hit leaves p at the start of that
    // word, and the loop below goes through it byte by byte.
    if ((w & 0x8080808080808080ull) != 0) break;
  }
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    uint32_t cp;
    // The lead byte gives n, the number of continuation bytes, and the first bits of cp. C0 and C1
    // could only begin overlong forms, and F5 and above only code points past U+10FFFF, so they
    // are refused here.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence needs n + 1 bytes. E2 82 at the end of the text has n = 2 with two bytes left,
    // so it is refused before p[2] would be read past the end.
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Checks what the lead byte alone cannot tell. E0 80 80 decodes to 0, an overlong form; ED A0
    // 80 to 0xD800, a surrogate; F4 90 80 80 to 0x110000, above the limit.
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    p += n + 1;
  }
  return true;
}

// The pauses SQLite's own busy time-out takes, in milliseconds.
constexpr int kBusyDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

// How many virtual-machine steps run between two looks at the context.
constexpr int kProgressSteps = 1000;

// Tells whether the text after the first statement holds nothing more. Only white space and
// semicolons count as nothing, so "SELECT 1; -- note" is refused as a second statement.
bool blank(std::string_view tail) {
  for (char c : tail) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') return false;
  }
  return true;
}

}  // namespace

Arg::Arg(double v) {
  // SQLite turns a bound NaN into NULL without an error, so the value is refused instead. value_
  // stays NULL in a refused Arg, which is why invalid() must be asked before value() is used.
  if (std::isnan(v) || std::isinf(v)) {
    invalid_ = "NaN or infinite float";
    return;
  }
  value_ = v;
}

Arg::Arg(std::string v) {
  if (!validUTF8(v)) {
    invalid_ = "text that is not valid UTF-8";
    return;
  }
  value_ = std::move(v);
}

Arg::Arg(Bytes v) {
  if (v.size() > 2147483647u) {
    invalid_ = "byte string over 2147483647 bytes";
    return;
  }
  value_ = std::move(v);
}

// Only a matter of speed: entries and slots hold offsets and indexes, not pointers, so a batch
// that outgrows its reserve can move in memory without harm. SQL texts share data_ with the text
// and blob arguments and use up the same room.
void Statements::Reserve(size_t n, size_t args_each, size_t bytes) {
  stmts_.reserve(n);
  slots_.reserve(n * args_each);
  data_.reserve(bytes);
}

void Statements::Clear() {
  data_.clear();
  slots_.clear();
  stmts_.clear();
}

size_t Statements::store(const void* p, size_t n) {
  const size_t off = data_.size();
  data_.append(static_cast<const char*>(p), n);
  return off;
}

// Starts an entry with no arguments; each push then adds a slot and raises its count. An entry's
// slots must lie together from first onwards, so arguments can only be added to the last
// statement.
void Statements::begin(std::string_view sql) {
  Entry e{0, static_cast<uint32_t>(sql.size()), static_cast<uint32_t>(slots_.size()), 0};
  // Only the statement just before is compared. The texts A, A, B, A are therefore stored as A, B,
  // A, with the second entry pointing at the first one's bytes.
  if (!stmts_.empty() &&
      std::string_view(data_.data() + stmts_.back().sql, stmts_.back().sql_len) == sql) {
    e.sql = stmts_.back().sql;
  } else {
    e.sql = store(sql.data(), sql.size());
  }
  stmts_.push_back(e);
}

void Statements::pushInt(int64_t v) {
  Slot& s = slots_.emplace_back();
  s.i = v;
  s.kind = Kind::kInt;
  // Needs a statement already begun: back() on an empty list is undefined, so Append must never
  // come before the first Add.
  ++stmts_.back().count;
}

// A refused value still takes a slot, so the arguments after it keep their positions and bind can
// name the right one in its error.
void Statements::invalid(const char* why) {
  Slot& s = slots_.emplace_back();
  s.why = why;
  s.kind = Kind::kInvalid;
  ++stmts_.back().count;
}

void Statements::push(std::nullptr_t) {
  Slot& s = slots_.emplace_back();
  // The slot's kind is already kNull by default; this only gives the union a defined member.
  s.i = 0;
  ++stmts_.back().count;
}

void Statements::push(bool v) { pushInt(v ? 1 : 0); }

void Statements::push(double v) {
  if (std::isnan(v) || std::isinf(v)) return invalid("NaN or infinite float");
  Slot& s = slots_.emplace_back();
  s.d = v;
  s.kind = Kind::kReal;
  ++stmts_.back().count;
}

void Statements::push(std::string_view v) {
  // Both checks come before store, so a refused text leaves no bytes in data_. The size limit also
  // keeps the length within the slot's 32-bit len.
  if (!validUTF8(v)) return invalid("text that is not valid UTF-8");
  if (v.size() > 2147483647u) return invalid("text over 2147483647 bytes");
  const size_t off = store(v.data(), v.size());
  Slot& s = slots_.emplace_back();
  s.off = off;
  s.len = static_cast<uint32_t>(v.size());
  s.kind = Kind::kText;
  ++stmts_.back().count;
}

void Statements::push(std::span<const uint8_t> v) {
  if (v.size() > 2147483647u) return invalid("byte string over 2147483647 bytes");
  const size_t off = store(v.data(), v.size());
  Slot& s = slots_.emplace_back();
  s.off = off;
  s.len = static_cast<uint32_t>(v.size());
  s.kind = Kind::kBlob;
  ++stmts_.back().count;
}

// Unpacks the variant and hands the value to the overload for its type, so text from an Arg is
// checked again and gains the size limit that Arg's text constructor does not apply.
void Statements::push(const Arg& v) {
  if (const char* why = v.invalid()) return invalid(why);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          push(nullptr);
        } else if constexpr (std::is_same_v<T, Bytes>) {
          push(std::span<const uint8_t>(x));
        } else {
          push(x);
        }
      },
      v.value());
}

void Statements::Add(const Statement& stmt) {
  begin(stmt.SQL);
  for (const Arg& a : stmt.Args) push(a);
}

base::Error MakeSqliteError(int extended_code, std::string message) {
  // The text is formatted first because message is moved into the payload below. The primary code
  // is the low byte: 787 is 3 * 256 + 19, so Code becomes 19.
  std::string text = base::Sprintf("sqlite: %s (code %d)", message, extended_code);
  return base::WithPayload(std::move(text),
                           SqliteError{extended_code & 0xFF, extended_code, std::move(message)});
}

bool IsSqliteCode(const base::Error& err, int extended_code) {
  const SqliteError* e = base::As<SqliteError>(err);
  // Compares the whole extended code, not its family: asking for 5 (SQLITE_BUSY) does not match
  // 261 (SQLITE_BUSY_RECOVERY), although both have the primary code 5.
  return e != nullptr && e->ExtendedCode == extended_code;
}

namespace {

// The connection's last error. A full disk is the person's to mend, so it
// says which folder needs the space; growing the WAL index on a full tmpfs
// fails as an I/O error with ENOSPC rather than as SQLITE_FULL.
base::Error dbError(sqlite3* db, std::string_view path) {
  // SQLite keeps only the state of the latest call on the handle, so this must run before anything
  // else touches the connection.
  base::Error err = MakeSqliteError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
  const int primary = sqlite3_errcode(db) & 0xFF;
  const bool full = primary == SQLITE_FULL || (primary == SQLITE_IOERR && sqlite3_system_errno(db) == ENOSPC);
  // An empty path is a temporary database and ":memory:" has no file, so there is no folder to
  // name.
  if (!full || path.empty() || path == ":memory:") return err;
  // "/data/a/store.db" gives "/data/a"; a bare "store.db" has an empty parent, which is reported
  // as ".".
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return base::Errorf("no space left for %s: %w", folder.empty() ? "." : folder, err);
}

}  // namespace

// Marks the context of the running operation for the handlers, under the lock.
class Conn::Running {
 public:
  // The lock is a member, so it is held before the body sets ctx_. Only a pointer is kept: the
  // context must outlive the operation.
  Running(Conn& c, const base::Context& ctx) : c_(c), lock_(c.mu_) { c_.ctx_ = &ctx; }
  // The body runs before lock_ is destroyed, so ctx_ is cleared while the mutex is still held and
  // the next operation's pointer cannot be wiped.
  ~Running() { c_.ctx_ = nullptr; }
  // Meant to be asked once the lock is held, since Close may have finished during the wait.
  // Looking at closing_ too makes queued operations leave quickly and let a waiting Close in.
  bool closed() const { return c_.db_ == nullptr || c_.closing_.load(); }

 private:
  Conn& c_;
  std::lock_guard<std::mutex> lock_;
};

Conn::Conn(sqlite3* db, std::string path, std::chrono::milliseconds busy_timeout)
    : db_(db), path_(std::move(path)), busy_timeout_(busy_timeout) {}

Conn::~Conn() { (void)Close(); }

base::Result<std::unique_ptr<Conn>> Conn::Open(std::string_view path, bool read_only,
                                               std::chrono::milliseconds busy_timeout) {
  // Conn serialises its own use, so SQLite's per-connection mutex is not needed.
  int flags = SQLITE_OPEN_NOMUTEX | (read_only ? SQLITE_OPEN_READONLY
                                               : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3* db = nullptr;
  std::string p(path);
  int rc = sqlite3_open_v2(p.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the error and has to be closed
    // after it is read. Without one, the text can only come from rc; closing null does nothing.
    base::Error err = db ? dbError(db, p)
                         : MakeSqliteError(rc, sqlite3_errstr(rc));
    sqlite3_close(db);
    return base::Fail(err);
  }
  sqlite3_extended_result_codes(db, 1);
  std::unique_ptr<Conn> c(new Conn(db, std::move(p), busy_timeout));
  // SQLite keeps this raw pointer for both handlers. It stays good because a Conn lives on the
  // heap, cannot be copied, and closes the handle before it goes.
  sqlite3_busy_handler(db, &Conn::busyHandler, c.get());
  sqlite3_progress_handler(db, kProgressSteps, &Conn::progressHandler, c.get());
  return c;
}

// Called when a lock is taken elsewhere, with count starting at 0 for each new wait. Returning 0
// gives up, and the statement fails as busy; returning 1 tries the lock again.
int Conn::busyHandler(void* self, int count) {
  auto* c = static_cast<Conn*>(self);
  auto now = std::chrono::steady_clock::now();
  if (count == 0) c->busy_since_ = now;
  if (c->closing_.load(std::memory_order_relaxed)) return 0;
  if (c->ctx_ != nullptr && !c->ctx_->Err()) return 0;
  auto left = c->busy_timeout_ - std::chrono::duration_cast<std::chrono::milliseconds>(
                                     now - c->busy_since_);
  if (left <= std::chrono::milliseconds(0)) return 0;
  constexpr int kLast = std::size(kBusyDelays) - 1;
  // Pauses follow the table, hold at 100 ms from the twelfth try, and never pass the time left.
  // With a time-out of 50 ms, 1 + 2 + 5 + 10 + 15 makes 33, so the sixth pause is cut from 20 to
  // about 17.
  auto delay = std::min(std::chrono::milliseconds(kBusyDelays[std::min(count, kLast)]), left);
  if (c->ctx_ != nullptr) return c->ctx_->WaitDone(delay) ? 0 : 1;
  std::this_thread::sleep_for(delay);
  return 1;
}

// A non-zero return makes SQLite abandon the statement with SQLITE_INTERRUPT, which lastError then
// translates into the closed error or the context's own.
int Conn::progressHandler(void* self) {
  auto* c = static_cast<Conn*>(self);
  if (c->closing_.load(std::memory_order_relaxed)) return 1;
  return c->ctx_ != nullptr && !c->ctx_->Err() ? 1 : 0;
}

int Conn::traceHandler(unsigned type, void* self, void* p, void*) {
  auto* c = static_cast<Conn*>(self);
  if (type == SQLITE_TRACE_STMT && c->trace_) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
    // Runs inside sqlite3_step with the connection's mutex held, so the function must not use this
    // Conn. It gets the SQL with its placeholders, not the bound values.
    if (sql != nullptr) c->trace_(sql);
  }
  return 0;
}

// An empty function turns tracing off, with a zero mask and a null handler.
void Conn::Trace(std::function<void(std::string_view)> fn) {
  std::lock_guard lock(mu_);
  trace_ = std::move(fn);
  if (db_ != nullptr) {
    sqlite3_trace_v2(db_, trace_ ? SQLITE_TRACE_STMT : 0, trace_ ? &Conn::traceHandler : nullptr,
                     this);
  }
}

base::Error Conn::lastError(const base::Context& ctx, int rc) {
  const int primary = rc & 0xFF;
  // Closing is checked first, so a statement stopped by Close reports that even if its context has
  // ended as well.
  if (closing_.load() && primary == SQLITE_INTERRUPT) return ErrConnClosed;
  // An interruption, or a lock wait given up, because the context ended.
  if (primary == SQLITE_INTERRUPT || primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    if (auto st = ctx.Err(); !st) return st.error();
  }
  return dbError(db_, path_);
}

// Must be called with the mutex held. A cached handle belongs to lru_: callers give it back
// through release and never finalize it themselves.
base::Result<sqlite3_stmt*> Conn::prepare(std::string_view sql, bool cache) {
  if (cache) {
    // Lists of statements mostly repeat the one just run.
    if (!lru_.empty() && lru_.front().first == sql) return lru_.front().second;
    if (auto it = cache_.find(sql); it != cache_.end()) {
      // splice relinks the node without moving it, so the iterator in cache_ and the key that
      // views the node's string both stay valid.
      lru_.splice(lru_.begin(), lru_, it->second);
      return it->second->second;
    }
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
  if (rc != SQLITE_OK) {
    return base::Fail(dbError(db_, path_));
  }
  // SQLite reports success with a null statement when the text is empty or only a comment.
  if (stmt == nullptr) return base::Fail(base::Error("sqlite: no statement in the SQL text"));
  if (!blank(std::string_view(tail, sql.data() + sql.size() - tail))) {
    sqlite3_finalize(stmt);
    return base::Fail(base::Error("sqlite: the SQL text holds more than one statement"));
  }
  if (cache) {
    if (lru_.size() >= kCacheSize) {
      // The map's key is a view of the string in the list node, so the map entry has to go before
      // pop_back frees that string. No statement is in use here, as one operation runs at a time
      // and releases its own.
      cache_.erase(lru_.back().first);
      sqlite3_finalize(lru_.back().second);
      lru_.pop_back();
    }
    lru_.emplace_front(std::string(sql), stmt);
    // The key views the list's own copy of the text; a view of the caller's sql would dangle once
    // the caller frees it.
    cache_.emplace(lru_.front().first, lru_.begin());
  }
  return stmt;
}

void Conn::release(sqlite3_stmt* stmt, bool cached) {
  // Bindings stay: every run binds all parameters again (bind checks the count).
  if (cached) {
    // Ends the statement's run, so a cached query does not keep its read lock. The result is
    // ignored because it only repeats the failure that step already reported.
    sqlite3_reset(stmt);
  } else {
    sqlite3_finalize(stmt);
  }
}

base::Status Conn::bind(sqlite3_stmt* stmt, const std::vector<Arg>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (const char* why = args[i].invalid()) {
      return base::Fail(base::Errorf("sqlite: argument %d: %s", i + 1, why));
    }
  }
  const int want = sqlite3_bind_parameter_count(stmt);
  // An exact match matters for cached statements: a parameter left unbound would keep its binding
  // from the last run, whose pointer may lead to freed memory. The count is the highest parameter
  // number, so "?3" alone asks for three arguments.
  if (static_cast<size_t>(want) != args.size()) {
    return base::Fail(
        base::Errorf("sqlite: the statement takes %d arguments, got %d", want, args.size()));
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const int n = static_cast<int>(i + 1);
    // The arguments outlive the statement's run, so SQLite need not copy them.
    int rc = std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            return sqlite3_bind_null(stmt, n);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            return sqlite3_bind_int64(stmt, n, v);
          } else if constexpr (std::is_same_v<T, double>) {
            return sqlite3_bind_double(stmt, n, v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            return sqlite3_bind_text64(stmt, n, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
          } else {
            // An empty vector may have a null data pointer, which SQLite would bind as NULL; the
            // literal keeps it a blob of zero length.
            return sqlite3_bind_blob64(stmt, n, v.empty() ? "" : static_cast<const void*>(v.data()),
                                       v.size(), SQLITE_STATIC);
          }
        },
        args[i].value());
    if (rc != SQLITE_OK) {
      return base::Fail(dbError(db_, path_));
    }
  }
  return base::Ok();
}

base::Status Conn::bind(sqlite3_stmt* stmt, const Statements& batch, const Statements::Entry& e) {
  using Kind = Statements::Kind;
  // The entry's arguments are e.count slots in a row, and slot i goes to parameter i + 1. Invalid
  // ones are all looked for first, so a refused statement gets no new bindings.
  const Statements::Slot* args = batch.slots_.data() + e.first;
  for (uint32_t i = 0; i < e.count; ++i) {
    if (args[i].kind == Kind::kInvalid) {
      return base::Fail(base::Errorf("sqlite: argument %d: %s", i + 1, args[i].why));
    }
  }
  const int want = sqlite3_bind_parameter_count(stmt);
  if (static_cast<uint32_t>(want) != e.count) {
    return base::Fail(
        base::Errorf("sqlite: the statement takes %d arguments, got %d", want, e.count));
  }
  // The batch outlives the statement's run, so SQLite need not copy the bytes.
  const char* data = batch.data_.data();
  for (uint32_t i = 0; i < e.count; ++i) {
    const int n = static_cast<int>(i + 1);
    const Statements::Slot& a = args[i];
    int rc = SQLITE_OK;
    switch (a.kind) {
      case Kind::kInt:
        rc = sqlite3_bind_int64(stmt, n, a.i);
        break;
      case Kind::kReal:
        rc = sqlite3_bind_double(stmt, n, a.d);
        break;
      case Kind::kText:
        rc = sqlite3_bind_text64(stmt, n, data + a.off, a.len, SQLITE_STATIC, SQLITE_UTF8);
        break;
      case Kind::kBlob:
        rc = sqlite3_bind_blob64(stmt, n, a.len == 0 ? "" : data + a.off, a.len, SQLITE_STATIC);
        break;
      // Only kNull reaches this, as kInvalid was refused above.
      default:
        rc = sqlite3_bind_null(stmt, n);
    }
    if (rc != SQLITE_OK) {
      return base::Fail(dbError(db_, path_));
    }
  }
  return base::Ok();
}

base::Result<bool> Conn::step(const base::Context& ctx, sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is built here, before the caller resets or finalizes the statement and changes what
  // the connection reports.
  return base::Fail(lastError(ctx, rc));
}

base::Status Conn::Exec(const base::Context& ctx, std::string_view sql) {
  Running running(*this, ctx);
  if (running.closed()) return base::Fail(ErrConnClosed);
  TRY_STATUS(ctx.Err());
  const char* at = sql.data();
  const char* end = sql.data() + sql.size();
  while (at < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // Each statement is prepared only after the one before has run, since it may depend on it, as
    // an INSERT does on the CREATE TABLE ahead of it. On a failure the earlier statements are not
    // undone here.
    int rc = sqlite3_prepare_v2(db_, at, static_cast<int>(end - at), &stmt, &tail);
    if (rc != SQLITE_OK) return base::Fail(lastError(ctx, rc));
    at = tail;
    if (stmt == nullptr) continue;  // white space or a comment
    base::Result<bool> more;
    do {
      more = step(ctx, stmt);
    } while (more.has_value() && *more);
    sqlite3_finalize(stmt);
    if (!more) return base::Fail(more.error());
  }
  return base::Ok();
}

base::Result<Result> Conn::finish(const base::Context& ctx, sqlite3_stmt* stmt,
                                  base::Status bound) {
  // Starts as true so the loop takes its first step; a failed bind skips the loop but still
  // reaches release, so the cached statement is reset on every path.
  base::Result<bool> more = true;
  while (bound && more.has_value() && *more) more = step(ctx, stmt);
  release(stmt, true);
  TRY_STATUS(bound);
  if (!more) return base::Fail(more.error());
  // Both numbers belong to the connection: after a statement that is no INSERT, UPDATE or DELETE,
  // they still show what earlier ones left.
  Result r{sqlite3_changes64(db_), sqlite3_last_insert_rowid(db_)};
  // The state is read after the statement ran. BEGIN, INSERT, INSERT, COMMIT therefore counts
  // three: BEGIN has already opened the transaction and COMMIT has closed it.
  if (writeHook& hook = writeHook::get(); hook.on() && !sqlite3_get_autocommit(db_)) hook.ran(db_);
  return r;
}

base::Result<Result> Conn::Run(const base::Context& ctx, const Statement& s) {
  Running running(*this, ctx);
  if (running.closed()) return base::Fail(ErrConnClosed);
  TRY_STATUS(ctx.Err());
  sqlite3_stmt* stmt = TRY(prepare(s.SQL, true));
  return finish(ctx, stmt, bind(stmt, s.Args));
}

base::Status Conn::Run(const base::Context& ctx, const Statements& batch,
                       std::vector<Result>& out) {
  // One hold of the connection for the batch. The context is looked at every
  // few statements as well as by the progress handler inside each.
  constexpr size_t kLookEvery = 64;
  Running running(*this, ctx);
  if (running.closed()) return base::Fail(ErrConnClosed);
  // Results are appended, so whatever out already held stays in front. The batch opens no
  // transaction of its own; statements before a failure keep their effect unless the caller wraps
  // them in one.
  out.reserve(out.size() + batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    // Looks at i = 0, 64, 128 and so on; an empty batch succeeds without looking at the context.
    if (i % kLookEvery == 0) TRY_STATUS(ctx.Err());
    const Statements::Entry& e = batch.stmts_[i];
    sqlite3_stmt* stmt =
        TRY(prepare(std::string_view(batch.data_.data() + e.sql, e.sql_len), true));
    out.push_back(TRY(finish(ctx, stmt, bind(stmt, batch, e))));
  }
  return base::Ok();
}

int RowView::Count() const { return sqlite3_column_count(stmt_); }

std::string_view RowView::Text(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_TEXT: {
      // The pointer is fetched before the length, so the length is that of the returned form.
      // Using the length also keeps text with embedded zero bytes whole.
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
      return {t, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))};
    }
    case SQLITE_BLOB: {
      const auto* b = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
      return {b, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))};
    }
    default:
      return {};
  }
}

int64_t RowView::Int(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt_, i);
    case SQLITE_FLOAT:
      return num(Value(sqlite3_column_double(stmt_, i)));
    default:
      return 0;
  }
}

double RowView::Real(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, i);
    case SQLITE_INTEGER:
      // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
      return static_cast<double>(sqlite3_column_int64(stmt_, i));
    default:
      return 0;
  }
}

// Copies text and blobs out of SQLite's memory, so the value outlives the row, unlike the view
// from Text.
Value RowView::Get(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt_, i));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, i);
    case SQLITE_TEXT: {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
      return std::string(t, sqlite3_column_bytes(stmt_, i));
    }
    case SQLITE_BLOB: {
      const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, i));
      return Bytes(b, b + sqlite3_column_bytes(stmt_, i));
    }
    default:
      return std::monostate{};
  }
}

base::Result<Rows> Conn::Query(const base::Context& ctx, std::string_view sql,
                               const std::vector<Arg>& args) {
  Rows rows;
  // The rows are collected under one hold of the connection; if the query fails midway, those
  // gathered so far are dropped.
  TRY_STATUS(each(ctx, sql, args, &rows.Columns, [&](const RowView& r) -> base::Status {
    const int ncol = r.Count();
    auto& row = rows.Values.emplace_back();
    row.reserve(ncol);
    for (int i = 0; i < ncol; ++i) row.push_back(r.Get(i));
    return base::Ok();
  }));
  return rows;
}

base::Status Conn::Each(const base::Context& ctx, std::string_view sql,
                        const std::vector<Arg>& args, const RowFunc& fn) {
  return each(ctx, sql, args, nullptr, fn);
}

base::Status Conn::each(const base::Context& ctx, std::string_view sql,
                        const std::vector<Arg>& args, std::vector<std::string>* columns,
                        const RowFunc& fn) {
  Running running(*this, ctx);
  if (running.closed()) return base::Fail(ErrConnClosed);
  TRY_STATUS(ctx.Err());
  sqlite3_stmt* stmt = TRY(prepare(sql, true));
  // Names are taken before the first step, so a query without rows still reports its columns.
  if (columns != nullptr) {
    const int ncol = sqlite3_column_count(stmt);
    columns->reserve(ncol);
    for (int i = 0; i < ncol; ++i) columns->emplace_back(sqlite3_column_name(stmt, i));
  }
  base::Status st = bind(stmt, args);
  base::Result<bool> more = st.has_value();
  while (st && more.has_value() && *more) {
    more = step(ctx, stmt);
    if (!more.has_value() || !*more) break;
    // fn runs with the mutex held and must not call this Conn, which would lock the same mutex
    // twice. A failed status ends the loop, and the statement is still reset below.
    st = fn(RowView(stmt));
  }
  release(stmt, true);
  TRY_STATUS(st);
  if (!more) return base::Fail(more.error());
  return base::Ok();
}

bool Conn::Autocommit() const {
  // Waits for a running operation to finish; a closed connection counts as outside a transaction.
  std::lock_guard lock(mu_);
  return db_ == nullptr || sqlite3_get_autocommit(db_) != 0;
}

base::Result<bool> Conn::SetTriggers(bool on) {
  std::lock_guard lock(mu_);
  if (db_ == nullptr) return base::Fail(ErrConnClosed);
  int before = -1, now = -1;
  // The value -1 only reads the setting. The second call changes it and reads back the result,
  // which is compared with the request below.
  if (sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &before) != SQLITE_OK ||
      sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, on ? 1 : 0, &now) != SQLITE_OK)
    return base::Fail(dbError(db_, path_));
  if (now != (on ? 1 : 0)) return base::Fail(base::Error("sqlite: the trigger setting did not take"));
  return before != 0;
}

void Conn::finalizeAll() {
  // sqlite3_close refuses to close while prepared statements remain, so the cache must be emptied
  // first.
  for (auto& [sql, stmt] : lru_) sqlite3_finalize(stmt);
  lru_.clear();
  cache_.clear();
}

base::Status Conn::Close() {
  // The exchange lets exactly one caller do the closing. Later callers return Ok after the wait,
  // whatever the first one's result was.
  if (closing_.exchange(true)) {  // a second call waits for the first one's work
    std::lock_guard lock(mu_);
    return base::Ok();
  }
  // A statement running on another thread is stopped so the lock comes free.
  // The handle stays open until below, so interrupting it is allowed.
  std::unique_lock lock(mu_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // Interrupts only what is running now; anything that starts later is stopped by closing_, in
    // Running::closed or the handlers.
    sqlite3_interrupt(db_);
    lock.lock();
  }
  finalizeAll();
  int rc = sqlite3_close(db_);
  std::optional<base::Error> err;
  if (rc != SQLITE_OK) {
    // The error is read while the handle still exists, before the fallback close gives it up.
    err = dbError(db_, path_);
    sqlite3_close_v2(db_);  // SQLite frees it once it can
  }
  // Set even when closing failed, so later operations see a closed connection and never touch the
  // old handle.
  db_ = nullptr;
  if (err) return base::Fail(*err);
  return base::Ok();
}

}  // namespace tandrel::store
