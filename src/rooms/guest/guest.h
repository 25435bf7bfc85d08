// A guest: one person's membership of a room. It keeps the local copy of the
// room's project in step with the room, the people in the room with their
// presence, and carries the person's edits to the room, over a connection
// loop that joins again after a drop (waits of 1 to 6 s) until the room ends
// the session or six reconnections in a row fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "rooms/links/links.h"
#include "rooms/load/load.h"
#include "rooms/people/people.h"
#include "project/write_interface.h"
#include "store/store.h"

namespace tandrel::mp::v1 {
class Result;
class ServerMsg;
}  // namespace tandrel::mp::v1
// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::dial {
class Conn;
class Pinned;
}  // namespace tandrel::rooms::dial
namespace tandrel::rooms::edit_queue {
class editQueue;
}
namespace tandrel::rooms::intents {
class IntentWrites;
}

namespace tandrel::rooms::guest {

inline constexpr std::string_view kLost = "The connection to the server was lost.";
inline constexpr std::string_view kDroppedBeforeAnswer =
    "The connection to the server dropped before it answered. Look whether the change landed, then try again.";
inline const base::Error ErrSessionEnded = base::Sentinel("This session has ended, so the project can't change.");
inline const base::Error ErrTooMuchWhileLoading = base::Sentinel("too much came while the project loaded");
inline const base::Error ErrNotWelcomed = base::Sentinel("the server answered the hello with something else");
inline constexpr std::string_view kEditsWaitElsewhere =
    "Edits you made earlier in this room wait unsent in its saved copy, which is in use or couldn't be opened. "
    "Tandrel will send them when you join this room again once that copy is free.";

// Said once a join took a saved copy whose queue couldn't be read: %s is
// where its file is kept.
inline constexpr std::string_view kEditsUnreadable =
    "Edits you made earlier in this room couldn't be read, so they can't be sent. Their file is kept aside "
    "as %s.";

// The payload of a first join whose connection the room welcomed and that
// dropped before the project was loaded.
struct Lost {
  std::string addr;
};

// What a load may hold back at most before the connection gives up.
inline constexpr size_t kMaxHeld = 20000;
inline constexpr size_t kMaxHeldBytes = size_t{256} << 20;

// The hello's protocol.
inline constexpr uint32_t kProtocol = 4;

// Waits for d unless ctx ends first (then its error). The waits between
// reconnections and the blob back-off go through one, so tests need no clock.
using Sleeper = std::function<base::Status(const base::Context& ctx, base::Clock::duration d)>;

struct JoinConfig {
  links::Invite Invite;
  std::string Name;    // the person's display name
  std::string Dir;     // the joined-rooms cache folder
  std::string KeyDir;  // holds author.key; empty: the older place in Dir
  std::function<void()> Changed;                       // after every change of the people list
  std::function<void(std::string_view words)> Ended;   // once, when the session ends for good
  std::function<void(std::string_view words)> EditRefused;  // a queued edit refused, nobody waiting
  Sleeper Sleep;  // absent: real time
  // Each connection's dial limit; zero: the dial's own (dial::kDialTimeout).
  std::chrono::milliseconds DialLimit{0};
  // Gets each "mp: " log line whole; absent: the program's log.
  std::function<void(std::string_view line)> Log;
  // Called on the run task after each Change is applied to the copy, with
  // its seq and how many rows it held; absent: nothing.
  std::function<void(uint64_t seq, size_t rows)> Applied;
  // Called once on the run task when the room has welcomed the person, before
  // the copy is opened: an earlier guest of the same room lets go of the saved
  // copy there, so this join takes it with its queue. An error ends the join.
  std::function<base::Status(const base::Context& ctx)> BeforeCopy;
};

// One direct request to the connection loop.
struct request {
  std::string op;
  std::string args;
  std::string editKey;
  base::Chan<std::shared_ptr<const v1::Result>> reply{1};
};

class Guest {
 public:
  ~Guest();
  Guest(const Guest&) = delete;
  Guest& operator=(const Guest&) = delete;

  // The copy (it changes only through the guest and its loads).
  const std::shared_ptr<store::Store>& Store() const { return copy_.store; }
  // The people list as last published; never changed once published.
  std::shared_ptr<const std::vector<people::Person>> People() const;
  // The words the session ended with, once it has ended for good; kept
  // before the people list empties, so a reader that finds the list empty
  // after the end finds the words too.
  std::string EndedWords() const;
  const std::string& Me() const { return id_; }
  // The name the person joined under, as the hello sent it.
  const std::string& Name() const { return cfg_.Name; }
  // The invite joined with.
  const links::Invite& Joined() const { return cfg_.Invite; }
  const std::string& Session() const { return session_; }
  const std::string& Project() const { return project_; }
  const std::string& RootCommit() const { return rootCommit_; }  // as sent; only hashed here
  // With a share key from the Welcome: the invite with the share key as its
  // Code (ShareInvite) or as joined (OwnerInvite).
  std::optional<links::Invite> ShareInvite() const;
  std::optional<links::Invite> OwnerInvite() const;
  // Where the copy lives, and whether it is a temporary one.
  const std::string& CopyDir() const { return copy_.dir; }
  bool TempCopy() const { return copy_.temp; }
  // On a temporary copy: whether the room's saved copy holds edits that were
  // never answered. They wait there until a join opens that copy again.
  bool EditsWaitElsewhere() const { return waitElsewhere_; }
  // The queue file set aside, kept, because it couldn't be read when the
  // copy was taken (its edits can't be sent); empty when none was.
  const std::string& EditsSetAside() const { return editsAside_; }
  // Whether the copy's queue holds edits the room has not answered; false on
  // a temporary copy. Not after Leave.
  base::Result<bool> EditsWaiting(const base::Context& ctx) const;

  void SetPresence(people::Presence p);
  // Leaves the room once, from any thread; later calls return at once.
  void Leave();

  // The project's write interface on the room: through the edit queue when
  // the copy is retained, else directly.
  project::WriteInterface& Writes();

  // The direct path of one intent: handed to the connection loop, answered
  // with the room's Result, ErrSessionEnded, or the context's error.
  base::Result<std::shared_ptr<const v1::Result>> sendIntent(const base::Context& ctx, std::string_view op,
                                                            std::string args);
  // The copy's blob fetcher: the current connection's Blob call, retried on
  // RESOURCE_EXHAUSTED after 250 ms, 500 ms, 1 s and 2 s.
  base::Status fetch(const base::Context& ctx, std::string_view hash,
                     const std::function<base::Status(std::span<const uint8_t>)>& sink);

  // The path of a picture's preview for thumbnail tier 0, 1 or 2, kept in
  // the room's folder; asked of the room over the current connection only
  // when no file is kept there.
  base::Result<std::string> Preview(const base::Context& ctx, std::string_view hash, int tier);

  // Raised when the connection loop has stopped for good.
  const base::Signal& done() const { return done_; }

  struct link;
  struct conn;

 private:
  friend base::Result<std::unique_ptr<Guest>> Join(const base::Context& ctx, JoinConfig cfg);
  friend base::Result<std::unique_ptr<Guest>> Reopen(const base::Context& ctx, const Guest& ended);
  Guest();

  void run(base::Chan<base::Status> first);
  // One connection: whether a load succeeded on it, and the error that ended it.
  std::pair<bool, base::Error> connection(const base::Chan<base::Status>& first);
  base::Status hello(conn& c);
  // Opens the room's saved copy and its queue, else a temporary copy.
  base::Status takeCopy(const base::Context& ctx);
  // The error a first join ends with: a dropped connection after the
  // welcome carries Lost.
  base::Error firstEnd(const base::Error& err) const;
  base::Status handle(conn& c, link& l, std::shared_ptr<v1::ServerMsg> msg);
  base::Status take(conn& c, link& l, const v1::ServerMsg& msg);
  base::Status loaded(conn& c, link& l, const load::Loaded& at);
  void startLoad(conn& c, link& l);
  base::Status sendRequest(conn& c, link& l, const std::shared_ptr<guest::request>& req);
  base::Status sendEdit(conn& c, link& l);
  void publish(std::vector<people::Person> list);
  void logLine(const std::string& message) const;
  base::Status sleep(const base::Context& ctx, base::Clock::duration d) const;

  JoinConfig cfg_;
  std::unique_ptr<dial::Pinned> tls_;
  mutable std::mutex connMu_;  // conn_, the connection of the current loop
  std::shared_ptr<dial::Conn> conn_;

  load::Copy copy_;  // the store, its folder and lease, and whether it is temporary
  std::unique_ptr<edit_queue::editQueue> edits_;
  bool waitElsewhere_ = false;
  std::string editsAside_;
  std::unique_ptr<intents::IntentWrites> writes_;
  std::vector<uint8_t> authorToken_;

  std::string id_, session_, project_, rootCommit_, shareKey_;
  std::atomic<std::shared_ptr<const std::string>> token_;
  std::atomic<std::shared_ptr<const std::vector<people::Person>>> people_;
  std::atomic<std::shared_ptr<const std::string>> ended_;

  base::Chan<std::shared_ptr<guest::request>> reqs_{0};
  mutable std::mutex presMu_;
  people::Presence pres_;

  base::Context life_;
  base::CancelFunc stop_;
  base::Signal done_;
  std::thread runner_;
  base::Once leaveOnce_;
};

// Joins the room and returns once its project is loaded into the copy. A
// failure (or the end of ctx) leaves, and is returned cleaned; one whose
// connection dropped after the room's welcome carries Lost.
base::Result<std::unique_ptr<Guest>> Join(const base::Context& ctx, JoinConfig cfg);

// The session of an ended guest (one that left) over its saved copy and queue
// again, with no connection: a join that took that copy over and failed gives
// the session back so. Its edits wait in the queue for the next join; it has
// no callbacks and sends nothing.
base::Result<std::unique_ptr<Guest>> Reopen(const base::Context& ctx, const Guest& ended);

}  // namespace tandrel::rooms::guest
