// The store's connection to SQLite: one Conn per database connection, values
// and statements as the store passes them, and SQLite's errors as values.
// This is the only header of the package that knows SQLite's own API.
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tandrel::store {

using Bytes = std::vector<uint8_t>;
// NULL, INTEGER, REAL, TEXT, BLOB.
using Value = std::variant<std::monostate, int64_t, double, std::string, Bytes>;

// One bound argument. A value SQLite cannot hold is kept with the reason, and
// the statement is refused before it runs.
class Arg {
 public:
  Arg() = default;
  Arg(std::nullptr_t) {}
  Arg(bool v) : value_(int64_t{v ? 1 : 0}) {}
  template <class T>
    requires(std::integral<T> && !std::same_as<T, bool>)
  Arg(T v) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
      if (v > static_cast<T>(INT64_MAX)) {
        invalid_ = "unsigned integer above the signed 64-bit range";
        return;
      }
    }
    value_ = static_cast<int64_t>(v);
  }
  Arg(double v);
  Arg(float v) : Arg(static_cast<double>(v)) {}
  Arg(std::string v);
  Arg(std::string_view v) : Arg(std::string(v)) {}
  Arg(const char* v) : Arg(std::string(v)) {}
  Arg(Bytes v);
  template <class T>
  Arg(const std::optional<T>& v) : Arg() {
    if (v) *this = Arg(*v);
  }

  const Value& value() const { return value_; }
  // Why SQLite cannot hold the value, or null when it can.
  const char* invalid() const { return invalid_; }

 private:
  Value value_;
  const char* invalid_ = nullptr;
};

// SQL text and the arguments bound to its placeholders in order ("?" takes the
// next argument, "?N" the N-th).
struct Statement {
  std::string SQL;
  std::vector<Arg> Args;
};

// The statements of one write kept flat: every SQL text and every text or
// byte argument in one buffer, the other arguments in one list. A batch of
// many rows then costs no allocation per row on the caller's side, and the
// writer reads it in one sweep on its own core. Arguments are checked as Arg
// checks them; a value SQLite cannot hold refuses its statement.
class Statements {
 public:
  Statements() = default;
  // Room for n statements of args_each arguments and bytes of texts and blobs.
  void Reserve(size_t n, size_t args_each, size_t bytes);

  // One statement and its arguments, each copied into the batch. A run of
  // statements with the same SQL text keeps the text once.
  template <class... A>
  void Add(std::string_view sql, const A&... args) {
    begin(sql);
    (push(args), ...);
  }
  // More arguments for the statement added last: a statement of many rows
  // is bound a row at a time.
  template <class... A>
  void Append(const A&... args) {
    (push(args), ...);
  }
  // A statement as the other lists carry it.
  void Add(const Statement& stmt);

  // Empties the batch and keeps its room for the next.
  void Clear();

  size_t size() const { return stmts_.size(); }
  bool empty() const { return stmts_.empty(); }

 private:
  friend class Conn;

  enum class Kind : uint8_t { kNull, kInt, kReal, kText, kBlob, kInvalid };
  struct Slot {
    union {
      int64_t i;
      double d;
      size_t off;       // kText, kBlob: where the bytes start in data_
      const char* why;  // kInvalid
    };
    uint32_t len = 0;
    Kind kind = Kind::kNull;
  };
  struct Entry {
    size_t sql;  // offset of the SQL text in data_
    uint32_t sql_len;
    uint32_t first;  // first argument in slots_
    uint32_t count;
  };

  void begin(std::string_view sql);
  void push(std::nullptr_t);
  void push(bool v);
  template <class T>
    requires(std::integral<T> && !std::same_as<T, bool>)
  void push(T v) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
      if (v > static_cast<T>(INT64_MAX)) {
        invalid("unsigned integer above the signed 64-bit range");
        return;
      }
    }
    pushInt(static_cast<int64_t>(v));
  }
  void push(double v);
  void push(float v) { push(static_cast<double>(v)); }
  void push(std::string_view v);
  void push(const std::string& v) { push(std::string_view(v)); }
  void push(const char* v) { push(std::string_view(v)); }
  void push(std::span<const uint8_t> v);
  void push(const Bytes& v) { push(std::span<const uint8_t>(v)); }
  void push(const Arg& v);
  template <class T>
  void push(const std::optional<T>& v) {
    if (v) {
      push(*v);
    } else {
      push(nullptr);
    }
  }
  void pushInt(int64_t v);
  void invalid(const char* why);
  size_t store(const void* p, size_t n);

  std::string data_;
  std::vector<Slot> slots_;
  std::vector<Entry> stmts_;
};

struct Result {
  int64_t Changes = 0;
  int64_t LastInsertID = 0;
};

struct Rows {
  std::vector<std::string> Columns;
  std::vector<std::vector<Value>> Values;
};

// The row a query stands on, read where SQLite holds it: a view lasts until
// the next row. Each reading converts as num, real and str do a Value.
class RowView {
 public:
  int Count() const;
  // Text, or a BLOB's bytes; "" for anything else.
  std::string_view Text(int i) const;
  // An integer unchanged, a double truncated toward zero, anything else 0.
  int64_t Int(int i) const;
  // A double unchanged, an integer converted, anything else 0.
  double Real(int i) const;
  Value Get(int i) const;

 private:
  friend class Conn;
  explicit RowView(sqlite3_stmt* stmt) : stmt_(stmt) {}
  sqlite3_stmt* stmt_;
};

// Called with each row in turn; a failure stops the query with it.
using RowFunc = std::function<base::Status(const RowView&)>;

// The payload of an error SQLite reported; the error's text is
// "sqlite: <Message> (code <ExtendedCode>)". Find it with base::As<SqliteError>.
struct SqliteError {
  int Code;  // the primary code: the low 8 bits of ExtendedCode
  int ExtendedCode;
  std::string Message;
};

base::Error MakeSqliteError(int extended_code, std::string message);

// The result codes the store tells apart, by their SQLite names (the values of
// sqlite3.h, which sqlite.cpp checks).
inline constexpr int kSqliteBusy = 5;
inline constexpr int kSqliteLocked = 6;
inline constexpr int kSqliteConstraintForeignKey = 787;
inline constexpr int kSqliteConstraintPrimaryKey = 1555;

// Whether err carries SQLite's extended code.
bool IsSqliteCode(const base::Error& err, int extended_code);

// A connection used after Close.
inline const base::Error ErrConnClosed = base::Sentinel("sqlite: database is closed");

// One SQLite connection. One operation runs at a time (callers from several
// threads are serialised); Close may come from any thread and stops a running
// statement first.
//
// Every operation takes a context that really governs it: a statement whose
// context ends is interrupted, a wait for another connection's lock gives up,
// and the operation fails with the context's error.
class Conn {
 public:
  static base::Result<std::unique_ptr<Conn>> Open(std::string_view path, bool read_only,
                                                  std::chrono::milliseconds busy_timeout);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Runs SQL text without arguments; it may hold several statements.
  base::Status Exec(const base::Context& ctx, std::string_view sql);
  // Runs one statement with its arguments; rows it returns are stepped over.
  base::Result<Result> Run(const base::Context& ctx, const Statement& stmt);
  // Every statement of a batch in order, one result each into out. The first
  // failure stops the batch; out then holds the results before it.
  base::Status Run(const base::Context& ctx, const Statements& batch, std::vector<Result>& out);
  base::Result<Rows> Query(const base::Context& ctx, std::string_view sql,
                           const std::vector<Arg>& args = {});
  // The same rows handed to fn one at a time, no value built.
  base::Status Each(const base::Context& ctx, std::string_view sql, const std::vector<Arg>& args,
                    const RowFunc& fn);
  // True outside any transaction.
  bool Autocommit() const;
  // Whether the schema's triggers fire on this connection (TEMP triggers always
  // do); the setting before. Statements prepared before are prepared again, so
  // none keeps the old setting.
  base::Result<bool> SetTriggers(bool on);
  base::Status Close();

  const std::string& Path() const { return path_; }

  // Sees the text of every statement as it starts; for tests and diagnosis.
  void Trace(std::function<void(std::string_view sql)> fn);

 private:
  Conn(sqlite3* db, std::string path, std::chrono::milliseconds busy_timeout);

  // The context of the running operation, for the busy and progress handlers.
  class Running;

  base::Result<sqlite3_stmt*> prepare(std::string_view sql, bool cache);
  void release(sqlite3_stmt* stmt, bool cached);
  base::Status bind(sqlite3_stmt* stmt, const std::vector<Arg>& args);
  base::Status bind(sqlite3_stmt* stmt, const Statements& batch, const Statements::Entry& e);
  // Steps a prepared and bound statement to its end and puts it back.
  base::Result<Result> finish(const base::Context& ctx, sqlite3_stmt* stmt, base::Status bound);
  // Each's work; columns, when given, get the statement's column names.
  base::Status each(const base::Context& ctx, std::string_view sql, const std::vector<Arg>& args,
                    std::vector<std::string>* columns, const RowFunc& fn);
  // Steps a statement once; false when it is done.
  base::Result<bool> step(const base::Context& ctx, sqlite3_stmt* stmt);
  base::Error lastError(const base::Context& ctx, int rc);
  void finalizeAll();

  static int busyHandler(void* self, int count);
  static int progressHandler(void* self);
  static int traceHandler(unsigned type, void* self, void* p, void* x);

  mutable std::mutex mu_;  // one operation at a time
  sqlite3* db_;
  const std::string path_;
  const std::chrono::milliseconds busy_timeout_;
  std::atomic<bool> closing_{false};
  const base::Context* ctx_ = nullptr;  // of the running operation
  std::chrono::steady_clock::time_point busy_since_;
  std::function<void(std::string_view)> trace_;

  // Prepared statements kept by SQL text, most recently used first: the store
  // runs the same few statements over and over.
  static constexpr size_t kCacheSize = 64;
  std::list<std::pair<std::string, sqlite3_stmt*>> lru_;
  std::unordered_map<std::string_view, decltype(lru_)::iterator> cache_;
};

}  // namespace tandrel::store
