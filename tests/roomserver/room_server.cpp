/*
 * Hosts rooms on a loopback gRPC server with TLS. Publish imports an upload into a new hosted
 * store and lists it as a Room; Play admits members and keeps their streams; Snapshot, Blob and
 * Preview serve callers that hold a session token from Play. Impl::mu guards the room list and the
 * test switches, while each Room's task guards its members, its sequence and its sends. Code that
 * needs both takes mu first. The RoomServer methods change switches under mu or act on a room
 * under its task.
 */
#include "roomserver/room_server.h"

#include <grpcpp/grpcpp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sqlite3.h>
#include <stb_image_resize.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <optional>

#include "base/context.h"
#include "rooms/links/links.h"
#include "rooms/proto/session.grpc.pb.h"
#include "rooms/publish/publish.h"
#include "paths/paths.h"
#include "platform/confined/remove_tree.h"
#include "store/session/changes.h"
#include "store/session/snapshot.h"
#include "store/session/transfer.h"
#include "uiscene/decode.h"
#include "uiscene/encode.h"

namespace tandrel::roomtest {

namespace {

namespace v1 = mp::v1;

// A refusal's status, carried by the error through the store's import.
struct Refusal {
  grpc::StatusCode code;
};

// Pairs with statusOf: the code travels as the error's payload while the store passes it up, and
// statusOf turns it back into the call's status.
base::Error refuse(grpc::StatusCode code, std::string words) {
  return base::WithPayload(std::move(words), Refusal{code});
}

// An error without a Refusal payload, such as the store's own, is reported as INTERNAL with its
// message.
grpc::Status statusOf(const base::Error& err) {
  if (const Refusal* r = base::As<Refusal>(err)) return {r->code, err.Message()};
  return {grpc::StatusCode::INTERNAL, err.Message()};
}

// Hashes the certificate's DER form rather than the PEM text, so line breaks or text around the
// PEM block do not change the fingerprint. Only the first certificate in the text is read.
base::Result<std::string> certFingerprint(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) return base::Fail(base::Error("room server: the certificate does not parse"));
  // With a null pointer i2d_X509 allocates the buffer itself, which is why it is released by
  // OPENSSL_free below.
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert, &der);
  X509_free(cert);
  if (n <= 0) return base::Fail(base::Error("room server: the certificate does not encode"));
  std::string out = rooms::links::fingerprint(std::string_view(reinterpret_cast<char*>(der), static_cast<size_t>(n)));
  OPENSSL_free(der);
  return out;
}

// A missing key reads as an empty string, so callers cannot tell it from an empty value. The value
// is copied by length because gRPC's string_ref need not end in a zero byte.
std::string metadata(grpc::ServerContext* ctx, const std::string& key) {
  const auto& md = ctx->client_metadata();
  auto it = md.find(key);
  if (it == md.end()) return "";
  return std::string(it->second.data(), it->second.size());
}

// The upload's messages as the store's import reads them: parts, then each
// blob's successive chunks, then the end mark.
class Upload {
 public:
  Upload(grpc::ServerReader<v1::PublishPart>* reader, std::function<void(int)> on_part)
      : reader_(reader), onPart_(std::move(on_part)) {}

  // Yields table parts until a message of another kind arrives. That message is kept for NextBlob
  // through held_, since a gRPC stream cannot be read backwards.
  base::Result<store::SnapshotPart> NextPart() {
    TRY_STATUS(read());
    if (ended_) return base::Fail(store::ErrEOF);
    if (msg_.has_header()) return base::Fail(refuse(grpc::StatusCode::INVALID_ARGUMENT, "The upload sent a second header."));
    if (!msg_.has_snapshot()) {
      held_ = true;  // the blobs' turn
      return base::Fail(store::ErrEOF);
    }
    const auto& s = msg_.snapshot();
    store::SnapshotPart part{s.table(), {s.columns().begin(), s.columns().end()}, s.rows()};
    ++parts_;
    // Called with the running count, 1 for the first part, before the store has seen that part.
    if (onPart_) onPart_(parts_);
    return part;
  }

  // Starts the next blob by taking its first chunk; the remaining chunks are read later, through
  // Content. The store must therefore read one blob to its last chunk before it asks for another.
  base::Result<store::SessionBlob> NextBlob() {
    if (blob_ && !last_) return base::Fail(refuse(grpc::StatusCode::INVALID_ARGUMENT, "A blob sent more bytes than its record holds."));
    TRY_STATUS(read());
    if (ended_) return base::Fail(store::ErrEOF);
    if (msg_.has_complete()) {
      complete_ = msg_.complete();
      // Left for Finish, which requires the end mark to be held when it is called.
      held_ = true;
      return base::Fail(store::ErrEOF);
    }
    if (msg_.has_header()) return base::Fail(refuse(grpc::StatusCode::INVALID_ARGUMENT, "The upload sent a second header."));
    if (msg_.has_snapshot()) return base::Fail(refuse(grpc::StatusCode::INVALID_ARGUMENT, "A table part came after the blobs."));
    TRY_STATUS(takeChunk(true));
    store::SessionBlob out;
    out.Hash = hash_;
    // Reads through this object's current chunk, so it serves only until the next NextBlob, and
    // the Upload must neither move nor go away meanwhile.
    out.Content = [this](std::span<uint8_t> buf) { return readBlob(buf); };
    return out;
  }

  // The stream ended before its end mark: whatever the import made of that.
  bool Cut() const { return ended_ && !complete_; }

  // After the blobs: the end mark must have come, and nothing after it.
  base::Status Finish() {
    if (!held_ || !complete_) return base::Fail(refuse(grpc::StatusCode::INVALID_ARGUMENT, "The upload ended before its end mark."));
    held_ = false;
    // One more read has to find the end of the stream; any further message is refused.
    TRY_STATUS(read());
    if (!ended_) return base::Fail(refuse(grpc::StatusCode::INVALID_ARGUMENT, "The upload went on after its end mark."));
    return base::Ok();
  }

 private:
  // Hands out the held message first, otherwise reads a new one. The end of the stream is no error
  // here: it sets ended_, and callers must check that before looking at msg_, which may still show
  // the previous message.
  base::Status read() {
    if (held_) {
      held_ = false;
      return base::Ok();
    }
    if (!reader_->Read(&msg_)) ended_ = true;
    return base::Ok();
  }

  // Makes the current message the chunk that readBlob copies from. A first chunk sets the hash,
  // and each later one must repeat it.
  base::Status takeChunk(bool first) {
    const auto& b = msg_.blob();
    if (b.data().size() > rooms::publish::kChunkSize)
      return base::Fail(refuse(grpc::StatusCode::INVALID_ARGUMENT, "A blob chunk holds more than 1 MiB."));
    if (!first && b.hash() != hash_)
      return base::Fail(refuse(grpc::StatusCode::INVALID_ARGUMENT, "A blob's chunks were mixed with another blob's."));
    blob_ = true;
    hash_ = b.hash();
    data_ = b.data();
    off_ = 0;
    last_ = b.last();
    return base::Ok();
  }

  base::Result<size_t> readBlob(std::span<uint8_t> buf) {
    // A loop rather than a single test, since a chunk may be empty: reading goes on until there
    // are bytes or the last chunk is used up. A result of 0 tells the store that the blob has
    // ended.
    while (off_ == data_.size()) {
      if (last_) return size_t{0};
      TRY_STATUS(read());
      if (ended_ || !msg_.has_blob())
        return base::Fail(refuse(grpc::StatusCode::INVALID_ARGUMENT, "A blob ended before its last chunk."));
      TRY_STATUS(takeChunk(false));
    }
    // May return less than the buffer holds, because one call never reaches past the current
    // chunk.
    const size_t n = std::min(buf.size(), data_.size() - off_);
    std::copy_n(data_.data() + off_, n, buf.data());
    off_ += n;
    return n;
  }

  grpc::ServerReader<v1::PublishPart>* reader_;
  std::function<void(int)> onPart_;
  v1::PublishPart msg_;
  bool held_ = false;  // msg_ is read but not yet taken
  bool ended_ = false;
  bool complete_ = false;
  int parts_ = 0;
  bool blob_ = false;
  bool last_ = false;
  std::string hash_;
  std::string data_;
  size_t off_ = 0;
};

// The widths a guest's map draws previews at, and the tallest preview.
constexpr uint32_t kPreviewWidths[] = {135, 270, 540};
constexpr int64_t kMaxPreviewHeight = 4096;

// The picture scaled to width; a picture that would come out taller than
// the limit keeps its top, as a long page shows its first screens.
// Scaled as four plain channels, so premultiplied colour stays premultiplied.
base::Result<std::string> previewOf(const uiscene::Image& img, int64_t width, PreviewFault fault) {
  // The wide fault is set before the height is worked out, so the picture keeps its proportions at
  // 541.
  if (fault == PreviewFault::kWide) width = 541;
  // At least 1, so a very flat picture does not round down to no rows.
  int64_t height = std::max<int64_t>(1, std::llround(static_cast<double>(img.Height) * width / img.Width));
  int64_t rows = img.Height;
  if (height > kMaxPreviewHeight) {
    height = kMaxPreviewHeight;
    // The number of source rows that fill the height limit. A picture of 1000 by 10000 at width
    // 540 would be 5400 high; it is cut to 4096, made from the top 4096 * 1000 / 540 = 7585 rows.
    rows = std::clamp<int64_t>(std::llround(static_cast<double>(kMaxPreviewHeight) * img.Width / width), 1, img.Height);
  }
  // Changes only the output height, to 4097. The source rows stay as chosen, so the picture is
  // stretched or squeezed to fit.
  if (fault == PreviewFault::kHigh) height = kMaxPreviewHeight + 1;
  uiscene::Image out = uiscene::Image::New(width, height, img.Format);
  // Passing rows instead of img.Height is what crops the bottom. The zeros are strides and mean
  // tightly packed rows.
  if (stbir_resize_uint8(img.Pix.data(), static_cast<int>(img.Width), static_cast<int>(rows), 0, out.Pix.data(),
                         static_cast<int>(width), static_cast<int>(height), 0, 4) != 1)
    return base::Fail(base::Error("room server: the picture did not scale"));
  if (fault == PreviewFault::kPNG) return uiscene::EncodePNG(out);
  return uiscene::EncodeJPEG(out, 85);
}

}  // namespace

using PlayStream = grpc::ServerReaderWriter<v1::ServerMsg, v1::ClientMsg>;

// One open Play call. The stream and call pointers belong to gRPC and last only as long as that
// call, so Play removes the entry before it returns.
struct Member {
  v1::Person person;
  std::string author_token;
  PlayStream* stream = nullptr;
  grpc::ServerContext* call = nullptr;
};

// One room and its task: the lock under which its takes and every send to
// its members happen, one at a time, in order.
struct Room {
  RoomInfo info;
  std::mutex task;
  std::vector<Member> members;
  std::map<std::string, v1::Person> tokens;  // session tokens handed out, each to its person
  uint64_t seq = 0;              // of the last Change sent
  // Kept so that ReplayChange can send it again unchanged; it holds one message, not a history.
  std::optional<v1::ServerMsg> lastChange;
  uint64_t epoch = 0;            // the last one sent or read at publish
  uint32_t joined = 0;
  std::string generation = rooms::links::randomToken();  // of this room's live set

  // Under task.
  void sendAll(const v1::ServerMsg& msg, const PlayStream* except = nullptr) {
    // The exception is compared by stream, so the same person on a second connection still gets
    // the message.
    for (auto& m : members)
      if (m.stream != except) m.stream->Write(msg);
  }
  // Sends the full list of people rather than a difference, so each roster replaces the one before
  // it.
  void sendRoster() {
    v1::ServerMsg msg;
    for (const auto& m : members) *msg.mutable_roster()->add_people() = m.person;
    sendAll(msg);
  }
  // The change log's entries as Changes, then the epoch when it rose.
  base::Status sendChanges(const base::Context& ctx) {
    // Drains the log in batches, one Change for each batch that has rows. The limit of 1000 rounds
    // keeps a log that fills as fast as it is read from holding the task without end.
    for (int i = 0; i < 1000; ++i) {
      store::Changes taken = TRY(store::TakeChanges(ctx, *info.store, 2000));
      if (!taken.Rows.empty()) {
        v1::ServerMsg msg;
        // Raised only for a batch with rows, so the numbers sent run 1, 2, 3 without gaps.
        msg.mutable_change()->set_seq(++seq);
        for (const auto& r : taken.Rows) {
          auto* row = msg.mutable_change()->add_rows();
          row->set_table(r.Table);
          row->set_key(r.Key);
          // A row without a document goes out with the field unset, which differs from an empty
          // document.
          if (r.Doc) row->set_doc(*r.Doc);
        }
        sendAll(msg);
        lastChange = std::move(msg);
      }
      if (!taken.More) break;
    }
    return sendEpoch(ctx);
  }
  base::Status sendEpoch(const base::Context& ctx) {
    const uint64_t now = TRY(store::Epoch(ctx, *info.store));
    // Several paths call this, the poll among them; comparing with the last value sent means one
    // rise is announced once.
    if (now > epoch) {
      epoch = now;
      v1::ServerMsg msg;
      msg.mutable_epoch()->set_epoch(now);
      sendAll(msg);
    }
    return base::Ok();
  }
};

// The gRPC service and all state behind RoomServer. gRPC runs its calls on several threads at
// once, so fields that change after the start are atomic or guarded by a lock.
struct RoomServer::Impl final : v1::Session::Service {
  Options options;
  std::string fingerprint;
  std::unique_ptr<grpc::Server> server;
  int port = 0;
  mutable std::mutex mu;
  std::vector<std::shared_ptr<Room>> rooms;
  bool refuseHellos = false;
  int exhaustBlobs = 0;
  std::atomic<int64_t> snapshotRowBytes{0};
  PreviewFault previewFault = PreviewFault::kNone;
  std::map<std::pair<std::string, uint32_t>, int> previewsAsked;  // by hash and width
  bool silent = false;
  bool discard = false;
  // The epoch poll, every 100 ms.
  std::thread poller;
  std::condition_variable stopped;
  bool stopping = false;

  void poll() {
    std::unique_lock lock(mu);
    while (!stopped.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping; })) {
      // Copies the shared pointers and drops mu before taking any task, so the poll does not keep
      // mu while it waits for a busy room.
      const auto now = rooms;
      lock.unlock();
      for (const auto& r : now) {
        std::lock_guard task(r->task);
        (void)r->sendEpoch(base::Background());
      }
      lock.lock();
    }
  }

  // Holds the call while the server answers nothing; false once it went away.
  bool answering(grpc::ServerContext* ctx) {
    std::unique_lock lock(mu);
    while (silent && !stopping) {
      if (ctx->IsCancelled()) return false;
      // Waits in short steps because a cancelled call does not signal the condition; StopAnswering
      // and the destructor do.
      stopped.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
  }

  bool isSilent() {
    std::lock_guard lock(mu);
    return silent;
  }

  // Gives null for an unknown id. Rooms enter the list complete and are not taken out again, so
  // the result can be used after mu is released.
  std::shared_ptr<Room> find(const std::string& id) {
    std::lock_guard lock(mu);
    for (const auto& r : rooms)
      if (r->info.id == id) return r;
    return nullptr;
  }
  std::function<void(int)> onPart;
  IntentCallHandler intents = [](const IntentCall&) { return IntentAnswer{}; };
  std::optional<std::pair<std::string, std::string>> replyWith;
  std::function<void(const HalfWay&)> duringSnapshots;
  // Counted under a room's task, where mu may not be taken.
  std::atomic<int> snapshotCalls{0}, rowParts{0}, digestParts{0};

  grpc::Status Publish(grpc::ServerContext* ctx, grpc::ServerReader<v1::PublishPart>* reader,
                       v1::PublishReply* reply) override {
    // The checks run in order of cost: the publish key before anything is read, then the header's
    // protocol and schema, and only then the store.
    if (!answering(ctx)) return grpc::Status::CANCELLED;
    if (metadata(ctx, "tandrel-publish") != options.publish_key)
      return {grpc::StatusCode::PERMISSION_DENIED, "This server does not take that publish key. Copy the newest server link."};
    v1::PublishPart first;
    if (!reader->Read(&first) || !first.has_header())
      return {grpc::StatusCode::INVALID_ARGUMENT, "The upload did not start with its header."};
    const auto& h = first.header();
    if (h.protocol() != rooms::publish::kProtocol)
      return {grpc::StatusCode::FAILED_PRECONDITION, "This server speaks protocol 4. Update Tandrel and try again."};
    if (h.schema() != rooms::publish::SchemaVersion())
      return {grpc::StatusCode::FAILED_PRECONDITION, "This server keeps projects of schema 21. Update Tandrel and try again."};
    bool discarding;
    {
      std::lock_guard lock(mu);
      discarding = discard;
    }
    if (discarding) return drain(reader, reply);

    RoomInfo room;
    // Three separate tokens: the id names the room and its directory, the owner key admits a
    // member as owner, and the share key admits a guest.
    room.id = rooms::links::randomToken();
    room.owner_key = rooms::links::randomToken();
    room.share_key = rooms::links::randomToken();
    room.project = h.project();
    room.root_commit = h.root_commit();
    room.dir = (std::filesystem::path(options.data) / room.id).string();
    std::function<void(int)> hook;
    {
      std::lock_guard lock(mu);
      // Copied so that the callback runs without mu held and may itself call methods that take it.
      hook = onPart;
    }
    base::Status st = receive(room, Upload(reader, hook));
    // A cancelled call counts as failed even after a complete import, because its caller would
    // never learn the room's id or owner key.
    if (!st || ctx->IsCancelled()) {
      // A failed publish leaves no room behind.
      if (room.store) (void)room.store->Close();
      (void)platform::RemoveTree(base::Background(), room.dir);
      if (!st) return statusOf(st.error());
      return {grpc::StatusCode::CANCELLED, "The upload was cancelled."};
    }
    std::lock_guard lock(mu);
    // The upload is still imported in full; only then is the room thrown away and the set reply
    // sent in its place.
    if (replyWith) {
      (void)room.store->Close();
      (void)platform::RemoveTree(base::Background(), room.dir);
      reply->set_room(replyWith->first);
      reply->set_owner_key(replyWith->second);
      return grpc::Status::OK;
    }
    reply->set_room(room.id);
    reply->set_owner_key(room.owner_key);
    auto hosted = std::make_shared<Room>();
    hosted->info = std::move(room);
    auto epoch = store::Epoch(base::Background(), *hosted->info.store);
    // If the epoch cannot be read it counts as 0, and the first successful poll then announces any
    // higher value.
    hosted->epoch = epoch ? *epoch : 0;
    // From here find can see the room, with its import finished and its change log started.
    rooms.push_back(std::move(hosted));
    return grpc::Status::OK;
  }

  // The rest of the upload read and dropped: only the end mark counts.
  static grpc::Status drain(grpc::ServerReader<v1::PublishPart>* reader, v1::PublishReply* reply) {
    bool complete = false;
    // Each message overwrites the flag, so only an end mark that comes last counts; anything after
    // it makes the upload incomplete again.
    for (v1::PublishPart part; reader->Read(&part);) complete = part.has_complete() && part.complete();
    if (!complete) return {grpc::StatusCode::INVALID_ARGUMENT, "The upload ended before its end mark."};
    // Fresh tokens that name no room: a later hello or call with them is turned away.
    reply->set_room(rooms::links::randomToken());
    reply->set_owner_key(rooms::links::randomToken());
    return grpc::Status::OK;
  }

  base::Status receive(RoomInfo& room, Upload up) {
    base::Status st = import(room, up);
    // A stream cut short can surface as some store error, which is replaced by words about the
    // upload. An error that already carries a Refusal keeps its own words.
    if (!st && up.Cut() && base::As<Refusal>(st.error()) == nullptr)
      return base::Fail(refuse(grpc::StatusCode::INVALID_ARGUMENT, "The upload ended before its end mark."));
    return st;
  }

  base::Status import(RoomInfo& room, Upload& up) {
    const base::Context bg = base::Background();
    room.store = TRY(store::Store::openAt(bg, room.dir + "/project.db", room.dir + "/blobs", store::OpenMode::kHosted));
    TRY_STATUS(store::ImportSession(bg, *room.store, [&] { return up.NextPart(); }));
    // Blobs come after the table parts, in the order Upload reads them, and Finish then checks the
    // end mark. Changes are started only on an upload that passed all three.
    TRY_STATUS(store::ImportSessionBlobs(bg, *room.store, [&] { return up.NextBlob(); }));
    TRY_STATUS(up.Finish());
    return store::StartChanges(bg, *room.store);
  }

  grpc::Status Play(grpc::ServerContext* ctx, PlayStream* stream) override {
    if (!answering(ctx)) return grpc::Status::CANCELLED;
    v1::ClientMsg msg;
    if (!stream->Read(&msg) || !msg.has_hello())
      return {grpc::StatusCode::INVALID_ARGUMENT, "The session did not start with a hello."};
    // A copy, since msg is reused by the read loop below.
    const v1::Hello hello = msg.hello();
    std::shared_ptr<Room> room = find(metadata(ctx, "tandrel-room"));
    // An unknown room keeps this value, so it gets the same words as a wrong key.
    bool refused = true;
    bool owner = false;
    if (room) {
      // Both locks are needed: refuseHellos belongs to mu and the tokens to the room. Taking mu
      // first matches the order used elsewhere; the reverse could deadlock.
      std::lock_guard lock(mu);
      std::lock_guard task(room->task);
      const RoomInfo& r = room->info;
      // An empty code is ruled out before it is compared, so a hello that brings only a token is
      // judged by the token alone.
      owner = !hello.code().empty() && hello.code() == r.owner_key;
      refused = refuseHellos || !(owner || (!hello.code().empty() && hello.code() == r.share_key) ||
                                  (!hello.token().empty() && room->tokens.contains(hello.token())));
    }
    if (refused) {
      v1::ServerMsg answer;
      answer.mutable_refused()->set_words("This room does not take that key. Ask the project owner for a new link.");
      // Refusal is a message on a call that ends OK, not a gRPC error, so the client can tell it
      // from a failed connection.
      stream->Write(answer);
      return grpc::Status::OK;
    }
    Member me;
    me.stream = stream;
    me.call = ctx;
    me.author_token = hello.author_token();
    {
      // Held from the welcome to the roster. No Change can go out between the two, and no other
      // member's message can reach the new stream before its welcome.
      std::lock_guard task(room->task);
      // A member back with its session token is the person it was: the same
      // id, colour and owner mark, under the token it holds.
      const auto back = hello.token().empty() ? room->tokens.end() : room->tokens.find(hello.token());
      if (back != room->tokens.end()) {
        me.person = back->second;
      } else {
        me.person.set_id(rooms::links::randomToken());
        // Only new people raise the count, so colours run 0 to 7 and the ninth person gets 0
        // again; returning members keep theirs.
        me.person.set_color(room->joined++ % 8);
        me.person.set_owner(owner);
      }
      // Taken from every hello, so a member may come back under another name.
      me.person.set_name(hello.name());
      const std::string token = back != room->tokens.end() ? back->first : rooms::links::randomToken();
      // Stores the person again under the token, so a new name is what the next return finds.
      room->tokens[token] = me.person;
      v1::ServerMsg answer;
      auto* w = answer.mutable_welcome();
      w->set_id(me.person.id());
      w->set_token(token);
      w->set_session(room->info.id);
      w->set_project(room->info.project);
      w->set_root_commit(room->info.root_commit);
      for (const auto& m : room->members) *w->add_people() = m.person;
      *w->add_people() = me.person;
      // Decided by the person's stored mark, so an owner who returns with only a session token
      // still receives the share key.
      if (me.person.owner()) w->set_share_key(room->info.share_key);
      stream->Write(answer);
      // Joins the list after the welcome is written and before the roster, so the newcomer gets
      // that roster too.
      room->members.push_back(me);
      room->sendRoster();
    }
    while (stream->Read(&msg)) {
      // While the server is silent, messages are read and dropped, not queued; they are not
      // answered later.
      if (isSilent()) continue;
      if (msg.has_intent()) {
        // Runs on this call's own thread, so one member's intents are handled one at a time, and a
        // slow handler also holds up that member's presence.
        answerIntent(*room, me, msg.intent());
        continue;
      }
      if (!msg.has_presence()) continue;
      v1::ServerMsg tick;
      auto* seen = tick.mutable_tick()->add_seen();
      seen->set_id(me.person.id());
      *seen->mutable_presence() = msg.presence();
      std::lock_guard task(room->task);
      // Goes to the other members only; the sender gets no echo of its own presence.
      room->sendAll(tick, stream);
    }
    std::lock_guard task(room->task);
    // Must happen under the task and before Play returns, because after that the stream pointer is
    // no longer valid and a send would use it.
    std::erase_if(room->members, [&](const Member& m) { return m.stream == stream; });
    room->sendRoster();
    return grpc::Status::OK;
  }

  void answerIntent(Room& room, const Member& from, const v1::Intent& intent) {
    IntentCallHandler handler;
    {
      std::lock_guard lock(mu);
      // Copied so the handler runs with neither lock held. Intents of different members can
      // therefore be inside it at the same time, and it may call back into the server.
      handler = intents;
    }
    const IntentAnswer a = handler({intent.op(), intent.args(), intent.edit_key(), from.person.name(),
                                    from.author_token, room.info.store});
    // Leaves the member without a result, and no Changes are sent at this point either.
    if (a.none) return;
    if (a.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
    v1::ServerMsg msg;
    auto* r = msg.mutable_result();
    r->set_id(intent.id());
    r->set_value(a.value);
    r->set_refused(a.refused);
    r->set_kind(a.kind);
    r->set_retry(a.retry);
    // Taken only now, after the handler and the delay, so a slow answer does not stop the room's
    // other traffic.
    std::lock_guard task(room.task);
    // What the intent changed reaches every member before its answer.
    (void)room.sendChanges(base::Background());
    from.stream->Write(msg);
  }

  // Every member of every room, under its room's task.
  void eachMember(const std::function<void(Member&)>& fn) {
    // The list is copied first, so fn runs under a room's task but without mu.
    std::vector<std::shared_ptr<Room>> now;
    {
      std::lock_guard lock(mu);
      now = rooms;
    }
    for (const auto& r : now) {
      std::lock_guard task(r->task);
      for (auto& m : r->members) fn(m);
    }
  }

  // The room of the call's metadata when the request's session token is one of its own.
  std::shared_ptr<Room> admitted(grpc::ServerContext* ctx, const std::string& token) {
    std::shared_ptr<Room> room = find(metadata(ctx, "tandrel-room"));
    // An unknown room, an empty token and a token of another room all give null, which callers
    // answer with the same refusal. Tokens stay listed after their stream ends, so a member
    // between connections is still admitted.
    if (!room || token.empty()) return nullptr;
    std::lock_guard task(room->task);
    return room->tokens.contains(token) ? room : nullptr;
  }

  grpc::Status Snapshot(grpc::ServerContext* ctx, const v1::SnapshotRequest* req,
                        grpc::ServerWriter<v1::SnapshotPart>* writer) override {
    if (!answering(ctx)) return grpc::Status::CANCELLED;
    std::shared_ptr<Room> room = admitted(ctx, req->token());
    if (!room) return {grpc::StatusCode::PERMISSION_DENIED, "This session is not a member of the room."};
    const base::Context bg = base::Background();
    std::function<void(const HalfWay&)> during;
    {
      std::lock_guard lock(mu);
      during = duringSnapshots;
    }
    // On the room task: no Change goes out between the header and the last part.
    std::unique_lock task(room->task);
    auto epoch = store::Epoch(bg, *room->info.store);
    if (!epoch) return statusOf(epoch.error());
    v1::SnapshotPart header;
    header.set_epoch(*epoch);
    // The number of the last Change already contained in this snapshot; with the task held, the
    // next Change to go out is seq + 1.
    header.set_seq(room->seq);
    header.set_replica_generation(room->generation);
    // The caller's copy is reusable only if it comes from this generation and from exactly this
    // epoch. If either differs, it is sent everything.
    const bool retain = req->replica_generation() == room->generation && req->replica_epoch() == *epoch;
    header.set_retain_capture(retain);
    if (!writer->Write(header)) return grpc::Status::CANCELLED;
    const int n = ++snapshotCalls;
    if (during) {
      HalfWay half;
      half.n = n;
      half.seq = header.seq();
      // Both send and write rely on the task this call already holds. A hook that used
      // RoomServer::Write or Send on the same room would lock the mutex a second time and hang.
      // The functions refer to locals here, so they must not be kept after the hook returns.
      half.send = [&](const v1::ServerMsg& msg) { room->sendAll(msg); };
      half.write = [&](const std::function<base::Status(store::Store&)>& write) -> base::Status {
        TRY_STATUS(write(*room->info.store));
        return room->sendChanges(bg);
      };
      bool withheld = false;
      half.withhold = [&] { withheld = true; };
      during(half);
      if (withheld) {
        // The room's other calls go on while this one waits for its reader.
        task.unlock();
        // Stays open, header sent and no parts, until the reader cancels or two minutes pass, then
        // ends as cancelled either way.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!ctx->IsCancelled() && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return grpc::Status::CANCELLED;
      }
    }
    const std::set<std::string> cached(req->cached_rows().begin(), req->cached_rows().end());
    auto emit = [&](store::SnapshotPart p) -> base::Status {
      v1::SnapshotPart msg;
      msg.set_table(p.Table);
      for (auto& c : p.Columns) msg.add_columns(std::move(c));
      // Taken over the encoded rows before they are moved into the message. A digest the caller
      // listed as cached is sent in their place, 32 bytes instead of the rows.
      std::string digest(SHA256_DIGEST_LENGTH, '\0');
      SHA256(reinterpret_cast<const unsigned char*>(p.Rows.data()), p.Rows.size(),
             reinterpret_cast<unsigned char*>(digest.data()));
      if (retain && cached.contains(digest)) {
        msg.set_rows_digest(digest);
        ++digestParts;
      } else {
        // Counts only rows really sent, not those replaced by a digest, and must read the size
        // before the move.
        snapshotRowBytes += static_cast<int64_t>(p.Rows.size());
        msg.set_rows(std::move(p.Rows));
        ++rowParts;
      }
      // The error stops the store's walk over the tables once the reader has gone.
      if (!writer->Write(msg)) return base::Fail(base::Error("room server: the snapshot reader left"));
      return base::Ok();
    };
    // Has to agree with the retain_capture flag the header has already announced.
    const base::Status st = retain ? store::SnapshotLive(bg, *room->info.store, emit)
                                   : store::Snapshot(bg, *room->info.store, emit);
    return st ? grpc::Status::OK : statusOf(st.error());
  }

  grpc::Status Blob(grpc::ServerContext* ctx, const v1::BlobRequest* req, grpc::ServerWriter<v1::Chunk>* writer) override {
    if (!answering(ctx)) return grpc::Status::CANCELLED;
    std::shared_ptr<Room> room = admitted(ctx, req->token());
    if (!room) return {grpc::StatusCode::PERMISSION_DENIED, "This session is not a member of the room."};
    {
      // Checked after membership, so a call that is turned away does not use up one of the
      // refusals set by ExhaustBlobs.
      std::lock_guard lock(mu);
      if (exhaustBlobs > 0) {
        --exhaustBlobs;
        return {grpc::StatusCode::RESOURCE_EXHAUSTED, "The server is busy. Try again."};
      }
    }
    std::vector<uint8_t> buf(rooms::publish::kChunkSize);
    const base::Status st = store::ReadSessionBlob(
        base::Background(), *room->info.store, req->hash(), [&](int64_t, const store::Reader& r) -> base::Status {
          for (;;) {
            size_t got = 0;
            // The reader may return fewer bytes than asked for, so each message is filled before
            // it is sent. A blob of two and a half chunks goes out as two full messages and a half
            // one.
            while (got < buf.size()) {
              const size_t n = TRY(r(std::span<uint8_t>(buf).subspan(got)));
              if (n == 0) break;
              got += n;
            }
            // Reached when the size is an exact multiple of the chunk, and for an empty blob,
            // which sends no message at all.
            if (got == 0) return base::Ok();
            v1::Chunk chunk;
            chunk.set_data(buf.data(), got);
            if (!writer->Write(chunk)) return base::Fail(base::Error("room server: the blob reader left"));
            if (got < buf.size()) return base::Ok();
          }
        });
    if (!st && base::Is(st.error(), store::ErrNotFound)) return {grpc::StatusCode::NOT_FOUND, "The room has no such blob."};
    return st ? grpc::Status::OK : statusOf(st.error());
  }

  grpc::Status Preview(grpc::ServerContext* ctx, const v1::PreviewRequest* req, v1::Chunk* out) override {
    if (!answering(ctx)) return grpc::Status::CANCELLED;
    {
      std::lock_guard lock(mu);
      // Counted before any check, so refused requests are included in PreviewsAsked.
      ++previewsAsked[{req->hash(), req->width()}];
    }
    std::shared_ptr<Room> room = admitted(ctx, req->token());
    if (!room) return {grpc::StatusCode::PERMISSION_DENIED, "This session is not a member of the room."};
    if (!paths::IsBlobHash(req->hash()))
      return {grpc::StatusCode::INVALID_ARGUMENT, "A picture's hash is 64 lower-case hex digits."};
    if (std::ranges::find(kPreviewWidths, req->width()) == std::end(kPreviewWidths))
      return {grpc::StatusCode::INVALID_ARGUMENT, "A preview is 135, 270 or 540 pixels wide."};
    std::string bytes;
    const base::Status read = store::ReadSessionBlob(
        base::Background(), *room->info.store, req->hash(), [&](int64_t, const store::Reader& r) -> base::Status {
          char buf[65536];
          for (;;) {
            const size_t n = TRY(r(std::span<uint8_t>(reinterpret_cast<uint8_t*>(buf), sizeof buf)));
            if (n == 0) return base::Ok();
            // The whole blob is gathered in memory first, since the decoder takes the complete
            // bytes.
            bytes.append(buf, n);
          }
        });
    if (!read && base::Is(read.error(), store::ErrNotFound)) return {grpc::StatusCode::NOT_FOUND, "The room has no such blob."};
    if (!read) return statusOf(read.error());
    auto picture = uiscene::Decode(bytes);
    if (!picture) return {grpc::StatusCode::INVALID_ARGUMENT, "The blob is not a picture."};
    PreviewFault fault;
    {
      std::lock_guard lock(mu);
      // Copied out so that scaling and encoding run without the lock.
      fault = previewFault;
    }
    auto jpeg = previewOf(*picture, req->width(), fault);
    if (!jpeg) return statusOf(jpeg.error());
    out->set_data(std::move(*jpeg));
    return grpc::Status::OK;
  }
};

base::Result<std::unique_ptr<RoomServer>> RoomServer::Start(const Options& options) {
  std::unique_ptr<RoomServer> out(new RoomServer());
  out->impl_ = std::make_unique<Impl>();
  Impl& impl = *out->impl_;
  impl.options = options;
  // Filled in before the server listens, so an upload that sends no publish key, which reads as
  // empty, cannot match.
  if (impl.options.publish_key.empty()) impl.options.publish_key = rooms::links::randomToken();
  // An early return here destroys an object with no server and no poller, a state the destructor
  // allows for.
  impl.fingerprint = TRY(certFingerprint(options.cert_pem));
  grpc::SslServerCredentialsOptions tls;
  tls.pem_key_cert_pairs.push_back({options.key_pem, options.cert_pem});
  grpc::ServerBuilder builder;
  // Port 0 lets the system pick a free one, which gRPC writes to impl.port when the server starts.
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(tls), &impl.port);
  builder.RegisterService(&impl);
  // A handoff_comments part has no size limit.
  builder.SetMaxReceiveMessageSize(80 << 20);
  // The client pings every 5 s while a call is open.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 4000);
  // Zero turns off the limit, so frequent pings do not get a connection closed.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
  impl.server = builder.BuildAndStart();
  if (!impl.server) return base::Fail(base::Error("room server: it did not start on 127.0.0.1"));
  // Started last, so a failed start leaves no thread behind. The reference stays good when the
  // returned pointer moves, since Impl lives on the heap.
  impl.poller = std::thread([&impl] { impl.poll(); });
  return out;
}

// The order matters. Setting stopping ends the poller and frees calls waiting in answering;
// Shutdown then waits for running calls, cancelling those left after two seconds; the stores are
// closed once no call uses them. A hook or handler that never returns would keep Shutdown waiting.
RoomServer::~RoomServer() {
  if (!impl_) return;
  if (impl_->poller.joinable()) {
    {
      std::lock_guard lock(impl_->mu);
      impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    impl_->poller.join();
  }
  if (impl_->server) impl_->server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
  for (auto& r : impl_->rooms) (void)r->info.store->Close();
}

std::string RoomServer::Addr() const { return "127.0.0.1:" + std::to_string(impl_->port); }

// Joins all that a client needs to connect and publish: the address, the fingerprint to check the
// certificate against, and the publish key.
std::string RoomServer::Link() const {
  return rooms::links::Endpoint{Addr(), impl_->fingerprint, impl_->options.publish_key}.String();
}

const std::string& RoomServer::PublishKey() const { return impl_->options.publish_key; }

// Counts streams, so a person connected twice counts twice. Each room is counted under its own
// lock, and the sum is not a picture of one single moment.
size_t RoomServer::Members() const {
  size_t n = 0;
  impl_->eachMember([&](Member&) { ++n; });
  return n;
}

std::vector<RoomInfo> RoomServer::Rooms() const {
  std::lock_guard lock(impl_->mu);
  std::vector<RoomInfo> out;
  for (const auto& r : impl_->rooms) out.push_back(r->info);
  return out;
}

base::Status RoomServer::Write(const std::string& room, const std::function<base::Status(store::Store&)>& write) {
  auto r = impl_->find(room);
  if (!r) return base::Fail(base::Error("room server: no room " + room));
  std::lock_guard task(r->task);
  // If the write fails, its error is returned and nothing is sent to the members.
  TRY_STATUS(write(*r->info.store));
  return r->sendChanges(base::Background());
}

// Affects only hellos that come later; members already admitted stay.
void RoomServer::RefuseHellos(bool refuse) {
  std::lock_guard lock(impl_->mu);
  impl_->refuseHellos = refuse;
}

void RoomServer::End(const std::string& words) {
  v1::ServerMsg msg;
  msg.mutable_ended()->set_words(words);
  // The member closes its side once it read the words.
  impl_->eachMember([&](Member& m) { m.stream->Write(msg); });
}

base::Status RoomServer::RaiseEpoch(const std::string& room) {
  auto r = impl_->find(room);
  if (!r) return base::Fail(base::Error("room server: no room " + room));
  std::lock_guard task(r->task);
  // A connection of its own, as a capture process writes: one finished run.
  sqlite3* db = nullptr;
  const std::string path = r->info.dir + "/project.db";
  const std::string sql =
      "INSERT INTO runs(id, doc, status) VALUES ('run_" + rooms::links::randomToken() + "', '{}', 'finished')";
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // Each step runs only if the one before it succeeded. The timeout lets the insert wait up to
  // five seconds while another connection is writing.
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, 5000);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  // Copied before the close, because the message belongs to the connection. The pointer is null
  // only if SQLite could not allocate one.
  const std::string words = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
  sqlite3_close(db);
  if (rc != SQLITE_OK) return base::Fail(base::Error("room server: raise the epoch: " + words));
  // Announces the new epoch at once instead of leaving it to the next poll.
  return r->sendEpoch(base::Background());
}

void RoomServer::ReplayChange(const std::string& room) {
  auto r = impl_->find(room);
  if (!r) return;
  std::lock_guard task(r->task);
  // Nothing is sent if the room has had no Change yet. The sequence number is the old one and the
  // counter does not move.
  if (r->lastChange) r->sendAll(*r->lastChange);
}

int64_t RoomServer::SnapshotRowBytes() const { return impl_->snapshotRowBytes.load(); }

void RoomServer::ExhaustBlobs(int n) {
  std::lock_guard lock(impl_->mu);
  impl_->exhaustBlobs = n;
}

void RoomServer::ServePreviews(PreviewFault fault) {
  std::lock_guard lock(impl_->mu);
  impl_->previewFault = fault;
}

int RoomServer::PreviewsAsked(const std::string& hash, uint32_t width) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->previewsAsked.find({hash, width});
  return it == impl_->previewsAsked.end() ? 0 : it->second;
}

void RoomServer::DropStreams() {
  // Cancelling makes the pending Read in Play fail, and Play then removes the member itself.
  // Erasing here would change the list while eachMember walks it.
  impl_->eachMember([](Member& m) { m.call->TryCancel(); });
}

void RoomServer::StopAnswering(bool stop) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->silent = stop;
  }
  // Wakes the calls held in answering, so they go on at once when the server answers again.
  impl_->stopped.notify_all();
}

void RoomServer::DiscardPublishes(bool discard) {
  std::lock_guard lock(impl_->mu);
  impl_->discard = discard;
}

void RoomServer::HandleIntents(IntentHandler handler) {
  HandleIntents([handler = std::move(handler)](const IntentCall& call) { return handler(call.op, call.args); });
}

// An intent already being handled keeps the handler it copied; the new one serves those that
// follow.
void RoomServer::HandleIntents(IntentCallHandler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->intents = std::move(handler);
}

// Stays in force for every later publish that gets through its import; a second call replaces the
// first reply.
void RoomServer::ReplyWith(std::string room, std::string owner_key) {
  std::lock_guard lock(impl_->mu);
  impl_->replyWith.emplace(std::move(room), std::move(owner_key));
}

void RoomServer::OnPublishPart(std::function<void(int)> fn) {
  std::lock_guard lock(impl_->mu);
  impl_->onPart = std::move(fn);
}

void RoomServer::Send(const std::string& room, const v1::ServerMsg& msg) {
  auto r = impl_->find(room);
  if (!r) return;
  std::lock_guard task(r->task);
  // Sends the message as given: it takes no sequence number and is not kept for ReplayChange.
  r->sendAll(msg);
}

void RoomServer::DuringSnapshots(std::function<void(const HalfWay&)> fn) {
  std::lock_guard lock(impl_->mu);
  impl_->duringSnapshots = std::move(fn);
}

SnapshotCounts RoomServer::Snapshots() const {
  // The three counters are read one after another without a lock, so during a running snapshot
  // they may belong to slightly different moments.
  return {impl_->snapshotCalls.load(), impl_->rowParts.load(), impl_->digestParts.load()};
}

void RoomServer::NewGeneration(const std::string& room) {
  auto r = impl_->find(room);
  if (!r) return;
  std::lock_guard task(r->task);
  // The generation a guest remembers no longer matches, so its next Snapshot sends full rows even
  // for digests it has cached.
  r->generation = rooms::links::randomToken();
}

}  // namespace tandrel::roomtest
