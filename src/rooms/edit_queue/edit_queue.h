// The durable edit queue beside a retained copy: every edit the person makes
// is a row of edits.db until the room has answered it, so an edit made while
// the room is unreachable, or whose answer was lost, goes out again later,
// in order, also after a restart.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"

namespace tandrel::store {
class Conn;
}
namespace tandrel::mp::v1 {
class Intent;
class Result;
}  // namespace tandrel::mp::v1

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::edit_queue {

inline constexpr size_t kMaxArgs = 8 << 20;    // of one edit
inline constexpr size_t kMaxEdits = 256;       // queued at once
inline constexpr size_t kMaxTotal = 32 << 20;  // of all queued edits' args

inline const base::Error ErrTooLarge = base::Sentinel("This edit is too large to send.");
inline const base::Error ErrFull =
    base::Sentinel("The edit queue is full. Reconnect to the room to send the pending edits.");
inline const base::Error ErrSaved =
    base::Sentinel("Your edit was saved. Tandrel will send it when the room is available.");

// The room's answer to one edit, as the connection received it.
using Answer = std::shared_ptr<const v1::Result>;

class editQueue {
 public:
  ~editQueue();
  editQueue(const editQueue&) = delete;
  editQueue& operator=(const editQueue&) = delete;

  // Queues the edit durably and waits for the first of: its answer, done
  // (the session is over), the end of ctx. Without an answer: ErrSaved, and
  // the edit stays queued.
  base::Result<Answer> submit(const base::Context& ctx, const base::Signal& done, std::string_view op,
                              std::string_view args);
  // The oldest queued edit with its edit key, op and args (the connection
  // gives it its id); null when none is queued.
  base::Result<std::unique_ptr<v1::Intent>> first(const base::Context& ctx);
  // Records the answer of a sent edit: its row goes, and a caller still
  // waiting gets it (then true). Signals changed either way.
  base::Result<bool> acknowledge(const base::Context& ctx, std::string_view edit_key, Answer answer);

  // Raised (room for one) whenever the queue changed: the connection loop
  // then looks for an edit to send.
  const base::Chan<bool>& changed() const { return changed_; }
  void nudge() const { (void)changed_.TrySend(true); }

  base::Status Close();

 private:
  friend base::Result<std::unique_ptr<editQueue>> openEditQueue(const base::Context&, std::string_view);
  explicit editQueue(std::unique_ptr<store::Conn> db);

  // One connection; it serialises its own use, so first may read without mu_.
  std::unique_ptr<store::Conn> db_;
  base::Chan<bool> changed_{1};
  std::mutex mu_;  // waiting_, and each insert or delete with its bookkeeping
  std::map<std::string, base::Chan<Answer>, std::less<>> waiting_;
};

// Opens or creates the queue file (busy time-out 2 s) and sets it up.
base::Result<std::unique_ptr<editQueue>> openEditQueue(const base::Context& ctx, std::string_view path);

// Whether the queue file at `path` holds an edit the room has not answered,
// read without creating or changing anything: a copy is deleted only when
// this is false. No file holds none; a file that is not a regular one, or
// cannot be read as a queue, is an error.
base::Result<bool> HoldsEdits(const base::Context& ctx, std::string_view path);

// One edit a queue file holds: its operation and its arguments.
struct Queued {
  std::string op, args;
};
// The edits the queue file at `path` holds, oldest first, read as HoldsEdits
// reads it; no file holds none.
base::Result<std::vector<Queued>> QueuedEdits(const base::Context& ctx, std::string_view path);

// The queue of a retained copy: "edits.db" in its folder. A queue file SQLite
// can't read (not a database, or corrupt) is set aside as
// "edits.db.unreadable-<stamp>", kept with what it held, and an empty queue
// made in its place; *aside (when given) then names the file set aside, else
// it is left empty. Any other failure reads "The room's edit queue couldn't
// be opened: %v".
base::Result<std::unique_ptr<editQueue>> openBeside(const base::Context& ctx, std::string_view copy_dir,
                                                    std::string* aside = nullptr);

}  // namespace tandrel::rooms::edit_queue
