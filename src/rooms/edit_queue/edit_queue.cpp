// The queue's three statements at open, one guarded insert per edit, and the
// hand-over of each answer to the caller that waits for it.
#include "rooms/edit_queue/edit_queue.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/format.h"
#include "rooms/links/links.h"
#include "rooms/proto/session.pb.h"
#include "store/engine/aside.h"
#include "store/engine/sqlite.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::edit_queue {
namespace {

// Keeps edits as rows of one SQLite table; the row, not the waiting caller, decides whether an
// edit still has to go out. submit inserts a row under a fresh key and waits on a channel filed in
// waiting_ under that key. first reads the oldest row for the sender, and acknowledge deletes the
// row and hands the answer to the channel if its caller is still there. mu_ ties each row change
// to its waiting_ entry, and both methods then wake the sender with nudge. The free functions open
// a queue file, replace an unreadable one, or read one without changing it.
constexpr std::string_view kSetup[] = {
    "PRAGMA synchronous=FULL",
    "PRAGMA fullfsync=ON",
    "CREATE TABLE IF NOT EXISTS pending_edits ("
    "position INTEGER PRIMARY KEY, "
    "edit_key TEXT NOT NULL UNIQUE, "
    "op TEXT NOT NULL, "
    "args BLOB NOT NULL)",
};

// Inserts only while the limits of count and total size hold, in the same statement.
constexpr std::string_view kInsert =
    "INSERT INTO pending_edits(edit_key, op, args) SELECT ?1, ?2, ?3 "
    "WHERE (SELECT count(*) FROM pending_edits) < 256 "
    "AND (SELECT coalesce(sum(length(args)), 0) FROM pending_edits) + length(?3) <= 33554432";

// args comes back as a BLOB and the other columns as TEXT; both keep their bytes, zero bytes
// included. NULL or a number gives an empty string.
std::string text(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<store::Bytes>(&v)) return std::string(b->begin(), b->end());
  return "";
}

// A queue file SQLite can't read as a database at all: not one, or corrupt.
bool unreadable(const base::Error& err) {
  constexpr int kCorrupt = 11, kNotADB = 26;
  const auto* e = base::As<store::SqliteError>(err);
  return e != nullptr && (e->Code == kCorrupt || e->Code == kNotADB);
}

}  // namespace

editQueue::editQueue(std::unique_ptr<store::Conn> db) : db_(std::move(db)) {}

// Guest::Leave closes the queue itself to log a failure, and this closes it again, so Close has to
// bear a second call.
editQueue::~editQueue() { (void)Close(); }

base::Status editQueue::Close() { return db_->Close(); }

base::Result<std::unique_ptr<editQueue>> openEditQueue(const base::Context& ctx, std::string_view path) {
  auto db = TRY(store::Conn::Open(path, false, std::chrono::seconds(2)));
  // SQLite keeps synchronous and fullfsync per connection, not in the file, so they are set at
  // each open; IF NOT EXISTS leaves the rows of an earlier run alone.
  for (std::string_view sql : kSetup) {
    base::Status st = db->Exec(ctx, sql);
    if (!st) {
      base::Status closed = db->Close();
      if (!closed) return base::Fail(base::Join({st.error(), closed.error()}));
      return base::Fail(st.error());
    }
  }
  return std::unique_ptr<editQueue>(new editQueue(std::move(db)));
}

namespace {

// The queue file opened to read only; null when there is none.
base::Result<std::unique_ptr<store::Conn>> openToRead(const std::string& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    // Just a missing file counts as no queue. Any other failure is an error, so that HoldsEdits
    // doesn't report a file it couldn't look at as empty.
    if (errno == ENOENT) return std::unique_ptr<store::Conn>();
    return base::Fail(base::PathErrno("lstat", file, errno));
  }
  // A link is never followed to whatever it names.
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Errorf("%s is not a regular file", file));
  return store::Conn::Open(file, true, std::chrono::seconds(2));
}

}  // namespace

base::Result<std::vector<Queued>> QueuedEdits(const base::Context& ctx, std::string_view path) {
  auto db = TRY(openToRead(std::string(path)));
  if (!db) return std::vector<Queued>{};
  auto rows = db->Query(ctx, "SELECT op, args FROM pending_edits ORDER BY position");
  // Closed before the result is looked at, so a failed query doesn't skip it; the query's error
  // goes ahead of the close's.
  base::Status closed = db->Close();
  if (!rows) return base::Fail(rows.error());
  TRY_STATUS(closed);
  std::vector<Queued> out;
  for (const auto& row : rows->Values) out.push_back(Queued{text(row[0]), text(row[1])});
  return out;
}

base::Result<bool> HoldsEdits(const base::Context& ctx, std::string_view path) {
  const std::string file(path);
  auto db = TRY(openToRead(file));
  if (!db) return false;
  auto rows = db->Query(ctx, "SELECT EXISTS (SELECT 1 FROM pending_edits)");
  base::Status closed = db->Close();
  if (!rows) return base::Fail(rows.error());
  TRY_STATUS(closed);
  if (rows->Values.size() != 1 || rows->Values.front().empty()) {
    return base::Fail(base::Errorf("%s: no answer", file));
  }
  const auto* held = std::get_if<int64_t>(&rows->Values.front().front());
  // An answer that isn't an integer counts as held, because false is what lets a copy be deleted.
  return held == nullptr || *held != 0;
}

base::Result<std::unique_ptr<editQueue>> openBeside(const base::Context& ctx, std::string_view copy_dir,
                                                    std::string* aside) {
  const std::string path = (std::filesystem::path(copy_dir) / "edits.db").string();
  if (aside) aside->clear();
  auto q = openEditQueue(ctx, path);
  // A file no queue can be read from would refuse every join of the room:
  // it is kept aside, and the room joined with a queue of its own.
  if (!q && unreadable(q.error())) {
    auto moved = store::SetAside(path, "unreadable", store::AsideStamp());
    if (!moved) {
      return base::Fail(base::Errorf("The room's edit queue couldn't be opened: %v", base::Join({q.error(), moved.error()})));
    }
    if (aside) *aside = *moved;
    q = openEditQueue(ctx, path);
  }
  if (!q) return base::Fail(base::Errorf("The room's edit queue couldn't be opened: %v", q.error()));
  return q;
}

base::Result<Answer> editQueue::submit(const base::Context& ctx, const base::Signal& done, std::string_view op,
                                       std::string_view args) {
  if (args.size() > kMaxArgs) return base::Fail(ErrTooLarge);
  const std::string key = links::randomToken();
  // Room for one lets acknowledge leave the answer without blocking under mu_, even before this
  // caller has reached Select.
  base::Chan<Answer> reply(1);
  {
    // Held over both the insert and the emplace: otherwise the edit could be sent and acknowledged
    // in between, and the answer would find nobody waiting.
    std::lock_guard lock(mu_);
    auto r = db_->Run(ctx, {std::string(kInsert), {key, op, store::Bytes(args.begin(), args.end())}});
    if (!r) return base::Fail(base::Errorf("save the edit for sync: %w", r.error()));
    // No row inserted means a limit was hit. With 33554431 bytes queued, a 2-byte edit would make
    // 33554433, over 33554432, so the SELECT yields nothing.
    if (r->Changes == 0) return base::Fail(ErrFull);
    waiting_.emplace(key, reply);
  }
  nudge();

  std::optional<Answer> got;
  const int which = base::Select({reply.RecvCase(&got), done.Case(), ctx.Case()});
  if (which == 0 && got) return *got;
  std::lock_guard lock(mu_);
  waiting_.erase(key);
  // The answer may have come just as done or ctx was picked. With the entry erased under mu_, none
  // can arrive after this look.
  if (auto late = reply.TryRecv()) return *late;
  return base::Fail(ErrSaved);
}

// The row stays until acknowledge, so a second call gives the same edit; the sender must hold back
// until the first is answered.
base::Result<std::unique_ptr<v1::Intent>> editQueue::first(const base::Context& ctx) {
  store::Rows rows =
      TRY(db_->Query(ctx, "SELECT edit_key, op, args FROM pending_edits ORDER BY position LIMIT 1"));
  if (rows.Values.empty()) return std::unique_ptr<v1::Intent>();
  auto intent = std::make_unique<v1::Intent>();
  const auto& row = rows.Values.front();
  intent->set_edit_key(text(row[0]));
  intent->set_op(text(row[1]));
  intent->set_args(text(row[2]));
  return intent;
}

base::Result<bool> editQueue::acknowledge(const base::Context& ctx, std::string_view edit_key, Answer answer) {
  bool waited = false;
  {
    std::lock_guard lock(mu_);
    // Deleted before the caller is told: if this fails, the row and the waiting entry both stay.
    // An unknown key deletes no row and is no error.
    TRY(db_->Run(ctx, {"DELETE FROM pending_edits WHERE edit_key = ?1", {edit_key}}));
    if (auto it = waiting_.find(edit_key); it != waiting_.end()) {
      (void)it->second.TrySend(std::move(answer));
      waiting_.erase(it);
      waited = true;
    }
  }
  nudge();
  return waited;
}

}  // namespace tandrel::rooms::edit_queue
