// The loopback room server the tests run: the room protocol on 127.0.0.1
// with gRPC's own TLS, each room a hosted store under the data folder. Test
// code, never shipped; it still admits nobody it has not checked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "store/store.h"

namespace tandrel::mp::v1 {
class ServerMsg;
}

namespace tandrel::roomtest {

struct Options {
  std::string data;       // rooms go to <data>/<room>/
  std::string cert_pem;   // the server's certificate and key
  std::string key_pem;
  std::string publish_key;  // empty: a fresh one
};

// What a room holds, as the tests look at it.
struct RoomInfo {
  std::string id;
  std::string owner_key;
  std::string share_key;
  std::string project;
  std::string root_commit;
  std::string dir;
  std::shared_ptr<store::Store> store;  // the hosted store (mode 1)
};

// What the server answers to one Intent.
struct IntentAnswer {
  std::string value;    // the Result's value
  std::string refused;  // words; with kind, a refusal
  std::string kind;
  bool retry = false;
  int delay_ms = 0;     // waits this long before answering
  bool none = false;    // sends no Result at all
};
// Gets each Intent's op and args; the joining code plugs in the real dispatch.
using IntentHandler = std::function<IntentAnswer(const std::string& op, const std::string& args)>;
// One Intent with what the server knows of it: the member that sent it and
// the room's hosted store.
struct IntentCall {
  std::string op;
  std::string args;
  std::string edit_key;
  std::string name;          // the member's display name, from its hello
  std::string author_token;  // the hello's author token, as sent
  std::shared_ptr<store::Store> store;
};
using IntentCallHandler = std::function<IntentAnswer(const IntentCall& call)>;

// What Preview serves instead of a fitting JPEG, for the client's checks.
enum class PreviewFault {
  kNone,
  kPNG,   // the preview as a PNG
  kWide,  // a JPEG 541 pixels wide, whatever the width asked
  kHigh,  // a JPEG of the asked width, 4097 pixels high
};

// What the Snapshot calls sent, counted since the server started.
struct SnapshotCounts {
  int calls = 0;    // answered with a header
  int rows = 0;     // parts sent with their rows
  int digests = 0;  // parts sent as the digest of rows the member holds
};

// A Snapshot call half-way: its header is sent and no part yet, with the
// room's task held, so what a test does here lands between the two. The
// hook uses only these; the server's other controls would wait for the task.
struct HalfWay {
  int n = 0;         // the call, counting from 1
  uint64_t seq = 0;  // the header's
  // Sends the message to every member of the room as it is.
  std::function<void(const mp::v1::ServerMsg&)> send;
  // As Write: its Change goes out above the header's seq, and the part
  // after it already holds what it wrote.
  std::function<base::Status(const std::function<base::Status(store::Store&)>&)> write;
  // Sends no part after the hook: the call ends only once its reader has
  // left, as a room that ended during a load never finishes it. What the
  // reader then does comes only from the messages the hook sent.
  std::function<void()> withhold;
};

class RoomServer {
 public:
  // Listens on 127.0.0.1 port 0.
  static base::Result<std::unique_ptr<RoomServer>> Start(const Options& options);
  ~RoomServer();
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  std::string Addr() const;         // "127.0.0.1:PORT"
  std::string Link() const;         // the server link with fingerprint and publish key
  const std::string& PublishKey() const;

  // The rooms admitted so far, in publish order.
  std::vector<RoomInfo> Rooms() const;

  // Runs write on the room's hosted store, then sends what it changed to
  // every member as one Change (and an Epoch when the epoch rose).
  base::Status Write(const std::string& room, const std::function<base::Status(store::Store&)>& write);

  // The bytes of rows that Snapshot calls have sent so far; a part sent as
  // its digest counts nothing.
  int64_t SnapshotRowBytes() const;

  // Controls for tests.
  void RefuseHellos(bool refuse);
  // Sends every member Ended with the words.
  void End(const std::string& words);
  // Raises the room's epoch by a raw write to one of its epoch tables (as a
  // capture would), then sends the members the new epoch.
  base::Status RaiseEpoch(const std::string& room);
  // Sends the room's last Change again, old seq and all.
  void ReplayChange(const std::string& room);
  // Answers the next n Blob calls with RESOURCE_EXHAUSTED.
  void ExhaustBlobs(int n);
  // Answers every later Preview with this fault (kNone: fitting previews again).
  void ServePreviews(PreviewFault fault);
  // How many Preview calls asked for the hash at the width so far.
  int PreviewsAsked(const std::string& hash, uint32_t width) const;
  // Ends every member's stream without a word.
  void DropStreams();
  // How many members the rooms have now, all rooms together.
  size_t Members() const;
  // While on, no call gets an answer: new calls wait until it is off (or
  // their caller leaves), and messages on open Play streams are read and
  // dropped, neither relayed nor answered.
  void StopAnswering(bool stop);
  // While on, a publish is read to its end mark and answered with a fresh
  // room and owner key, and nothing is kept or admitted.
  void DiscardPublishes(bool discard);
  // Answers every later Intent with this handler (by default: an empty value).
  void HandleIntents(IntentHandler handler);
  // The same with the sender and the room: ApplyIntent (intent_handler.h).
  void HandleIntents(IntentCallHandler handler);
  // Answers every later publish with this room and owner key, admitting nothing.
  void ReplyWith(std::string room, std::string owner_key);
  // Runs after each table part of a publish arrives (n counts from 1).
  void OnPublishPart(std::function<void(int n)> fn);
  // Sends the message to every member of the room as it is.
  void Send(const std::string& room, const mp::v1::ServerMsg& msg);
  // Runs on each later Snapshot call once its header is sent.
  void DuringSnapshots(std::function<void(const HalfWay&)> fn);
  SnapshotCounts Snapshots() const;
  // Gives the room's live set a new generation, so that the next snapshot
  // replaces a copy whole.
  void NewGeneration(const std::string& room);

  struct Impl;

 private:
  RoomServer() = default;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel::roomtest
