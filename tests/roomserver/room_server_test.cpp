// Publishing against the loopback room server: the stream as it is cut, a
// project landing whole in a hosted store, and every refusal with its words.
#include "roomserver/room_server.h"

#include <google/protobuf/util/delimited_message_util.h>
#include <grpcpp/grpcpp.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <array>
#include <cstring>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/testing/child.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "rooms/dial/dial.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/links/links.h"
#include "rooms/proto/session.grpc.pb.h"
#include "rooms/publish/publish.h"
#include "roomserver/intent_handler.h"
#include "paths/paths.h"
#include "store/session/changes.h"
#include "store/session/testing/fixture.h"
#include "store/session/transfer.h"
#include "uiscene/decode.h"
#include "uiscene/encode.h"

namespace tandrel::roomtest {
namespace {

namespace v1 = mp::v1;
using store::sessiontest::kBg;

// A project store in a temporary folder of its own, with its blobs beside the database, as a
// publish reads them. Tests that publish to a server declare the Source before the Server, so
// hooks that refer to the source are gone with the server before the source is closed.
struct Source {
  base::testing::TempDir dir;
  std::shared_ptr<store::Store> store;
  // Filled by Fill alone: Add and AddNoise leave it as it is. A test that walks it therefore sees
  // the blobs of 0 bytes, 1 MiB and 2.5 MiB, not the fixture's three.
  std::map<std::string, size_t> sizes;  // hash, size of the blobs added here
  Source() {
    auto s = store::Store::openAt(kBg, dir.Path() + "/src/project.db", dir.Path() + "/src/blobs/sha256", store::OpenMode::kNormal);
    EXPECT_TRUE(s) << s.error().Message();
    store = *s;
  }
  // The result is dropped because a test may have closed the store already, to hand the database
  // to another program. Closing comes before dir is destroyed, since a destructor's body runs
  // before its members go.
  ~Source() { (void)store->Close(); }
  // 48 MiB that gzip cannot shrink: more than every buffer on the way holds,
  // so the client is still sending when the first part reaches the server.
  void AddNoise() {
    // The generator has a fixed seed, so each run makes the same 50,331,648 bytes. That count
    // divides by 8, so the loop's steps of one 64-bit word leave no zero bytes at the end.
    std::string noise(48 << 20, '\0');
    std::mt19937_64 rng(7);
    for (size_t i = 0; i + 8 <= noise.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(noise.data() + i, &v, 8);
    }
    // A failed ASSERT leaves this method only. The calling test goes on, marked as failed.
    ASSERT_TRUE(store::PutBlob(kBg, *store, store::BytesReader(std::string_view(noise))));
  }
  // Stores the bytes as a blob and returns its hash, which the Preview tests then ask for. On
  // failure it records the error and returns no hash, because ASSERT cannot be used in a function
  // that returns a value.
  std::string Add(std::string_view bytes) {
    auto b = store::PutBlob(kBg, *store, store::BytesReader(bytes));
    EXPECT_TRUE(b) << b.error().Message();
    return b ? b->Hash : "";
  }
  // The fixture's rows and blobs, and blobs of 0 bytes, 1 MiB and 2.5 MiB.
  void Fill() {
    store::sessiontest::fill(*store);
    // The three sizes sit at the edges of the 1 MiB chunk: nothing at all, exactly one chunk, and
    // two and a half. Each has its own seed character, so the contents differ as well as the
    // lengths.
    for (auto [n, seed] : {std::pair<size_t, char>{0, 'x'}, {1 << 20, 'y'}, {(5 << 20) / 2, 'z'}}) {
      const std::string bytes = store::sessiontest::content(n, seed);
      auto b = store::PutBlob(kBg, *store, store::BytesReader(std::string_view(bytes)));
      ASSERT_TRUE(b) << b.error().Message();
      sizes[b->Hash] = n;
    }
  }
};

// A room server on its own data folder with a fresh certificate. The folder is declared first and
// so destroyed last, once the server that writes there has gone.
struct Server {
  base::testing::TempDir data;
  rooms::testing::TestCert cert = rooms::testing::MakeCert("room.test");
  std::unique_ptr<RoomServer> server;
  Server() {
    // The fourth option is the publish key. Left empty, it makes the server choose one, which
    // tests get from the link or from PublishKey.
    auto s = RoomServer::Start({data.Path(), cert.cert_pem, cert.key_pem, ""});
    EXPECT_TRUE(s) << s.error().Message();
    server = std::move(*s);
  }
  // Parses the link anew on each call and returns a copy, so a test can spoil the key, fingerprint
  // or address of one endpoint without touching the next.
  rooms::links::Endpoint Endpoint() const { return *rooms::links::ParseEndpoint(server->Link()); }
  // The server's handler may still be removing a failed room's folder.
  void ExpectNoRoom() const {
    // Polls up to 100 times, 20 ms apart, so a folder gets about 2 s to go away. The loop ends
    // early once the folder is empty, and the check after it reports what is left.
    for (int i = 0; i < 100 && Folders() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Folders(), 0u);
    EXPECT_TRUE(server->Rooms().empty());
  }
  // Counts whatever lies directly in the data folder, files too. Here nothing but rooms goes
  // there, so the count is the number of rooms on disk, including one that was not admitted.
  size_t Folders() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(data.Path())) ++n;
    return n;
  }
};

// Publishes through the real client with the project name and root commit that the tests look for
// later. The parent context lets a test cancel the upload from outside.
base::Result<rooms::links::Invite> publish(Source& src, rooms::links::Endpoint ep,
                                       const base::Context& parent = kBg) {
  // The minute's limit turns a publish that hangs into a failed test. The explicit cancel
  // afterwards releases the timeout once the call is over.
  auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(60));
  auto out = rooms::publish::Publish(ctx, ep, *src.store, "shop", "c0ffee");
  cancel();
  return out;
}

// The stream the publish client sends for the source, recorded.
std::vector<v1::PublishPart> recorded(Source& src) {
  // Runs the client's sender with a callback in place of a server. The callback copies each part
  // and accepts it, so the result is one complete stream that other tests can edit and send by
  // hand.
  std::vector<v1::PublishPart> sent;
  auto st = rooms::publish::sendProject(kBg, [&](const v1::PublishPart& p) -> base::Status {
    sent.push_back(p);
    return base::Ok();
  }, "shop", "c0ffee", *src.store);
  EXPECT_TRUE(st) << st.error().Message();
  return sent;
}

TEST(SendProject, CutsBlobsIntoChunksOfOneMiB) {
  Source src;
  src.Fill();
  const std::vector<v1::PublishPart> sent = recorded(src);
  // Three messages is the least that holds a header, something between, and the end mark. The
  // checks on front and back rest on it.
  ASSERT_GE(sent.size(), 3u);
  ASSERT_TRUE(sent.front().has_header());
  EXPECT_EQ(sent.front().header().protocol(), 4u);
  EXPECT_EQ(sent.front().header().schema(), 21u);
  EXPECT_EQ(sent.front().header().project(), "shop");
  EXPECT_EQ(sent.front().header().root_commit(), "c0ffee");
  ASSERT_TRUE(sent.back().has_complete());
  EXPECT_TRUE(sent.back().complete());

  // Parts, then blob after blob, chunks never interleaved.
  std::map<std::string, std::vector<size_t>> chunks;
  // The hash of the blob whose last chunk has not come yet, or empty between blobs. While it is
  // set, the next chunk must carry the same hash.
  std::string open;
  bool blobs = false;
  // Starts after the header and stops before the end mark, which were checked above. What lies
  // between must be a table part or a blob chunk.
  for (size_t i = 1; i + 1 < sent.size(); ++i) {
    if (sent[i].has_snapshot()) {
      // Once a chunk has been seen, a table part is out of order. The server refuses such a stream
      // too, so the sender and the server must agree on this.
      EXPECT_FALSE(blobs) << "a part after the blobs";
      continue;
    }
    ASSERT_TRUE(sent[i].has_blob());
    blobs = true;
    const auto& b = sent[i].blob();
    if (!open.empty()) {
      EXPECT_EQ(b.hash(), open);
    }
    chunks[b.hash()].push_back(b.data().size());
    open = b.last() ? "" : b.hash();
  }
  EXPECT_EQ(open, "");
  // A chunk of a full 1 MiB is not marked last here, even when it ends the blob. So 1,048,576
  // bytes travel as a full chunk and an empty last one, 2,621,440 bytes as two full chunks and one
  // of 524,288, and the empty blob as a single empty chunk.
  const std::map<size_t, std::vector<size_t>> want = {
      {0, {0}}, {1 << 20, {1 << 20, 0}}, {(5 << 20) / 2, {1 << 20, 1 << 20, 1 << 19}}};
  for (const auto& [hash, size] : src.sizes) EXPECT_EQ(chunks[hash], want.at(size)) << size;
  // Counted after the loop above, whose lookups would add an entry for a hash that never came.
  // Such an entry has no sizes and would already have failed there.
  EXPECT_EQ(chunks.size(), 6u);  // and the fixture's three
}

TEST(SendProject, AnEmptyProjectSendsOnlyTheHeaderAndTheEndMark) {
  Source src;
  // Not a row left, not even the project state a new store starts with.
  ASSERT_TRUE(store::sessiontest::rawWrite(*src.store, {"DELETE FROM derive_state"}));
  const std::vector<v1::PublishPart> sent = recorded(src);
  // With no rows there is no table part and with no blobs no chunk, so the header and the end mark
  // stand next to each other.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].has_header());
  EXPECT_TRUE(sent[1].has_complete() && sent[1].complete());
}

TEST(SendProject, AWriteDuringTheUploadSendsNoEndMark) {
  Source src;
  src.Fill();
  bool wrote = false;
  std::vector<v1::PublishPart> sent;
  auto st = rooms::publish::sendProject(kBg, [&](const v1::PublishPart& p) -> base::Status {
    // The write happens inside the callback, as the first table part goes out. It thus falls after
    // the sender began to read and before it could decide on the end mark; the flag keeps it to
    // one write.
    if (p.has_snapshot() && !wrote) {
      wrote = true;
      EXPECT_TRUE(store::sessiontest::rawWrite(*src.store, {"INSERT INTO plan_signals(id, author_kind, text, created_at, updated_at) VALUES ('sg_2', 'person', 'late', 't', 't')"}));
    }
    sent.push_back(p);
    return base::Ok();
  }, "shop", "c0ffee", *src.store);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "the project changed during the transfer. Try again when its writes are finished");
  // The end mark is what tells the server the upload is whole. A sender that saw its source change
  // must stop without it, so that the server keeps no mixture of old and new rows.
  EXPECT_FALSE(sent.back().has_complete());
}

TEST(Publish, AProjectLandsWholeInAHostedStore) {
  Source src;
  src.Fill();
  Server srv;
  auto invite = publish(src, srv.Endpoint());
  ASSERT_TRUE(invite) << invite.error().Message();
  // The invite must survive being written as a link and parsed again, since the link is what a
  // person passes on.
  auto parsed = rooms::links::ParseInvite(invite->String());
  ASSERT_TRUE(parsed) << parsed.error().Message();
  EXPECT_EQ(*parsed, *invite);
  EXPECT_EQ(invite->Addr, srv.server->Addr());

  auto rooms = srv.server->Rooms();
  // The server is fresh, so the one room must be this publish. Its id and owner key are the two
  // tokens the invite carries as Room and Code.
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0].id, invite->Room);
  EXPECT_EQ(rooms[0].owner_key, invite->Code);
  EXPECT_EQ(rooms[0].project, "shop");
  EXPECT_EQ(rooms[0].root_commit, "c0ffee");
  store::Store& hosted = *rooms[0].store;

  // The tables that travel unchanged come back as they went.
  std::map<std::string, std::vector<store::SnapshotPart>> before, after;
  // A table may be cut into several parts, so they are gathered under the table's name in the
  // order they came. Comparing the lists checks the cutting as well as the rows.
  for (auto& p : store::sessiontest::partsOf(*src.store)) before[p.Table].push_back(p);
  for (auto& p : store::sessiontest::partsOf(hosted)) after[p.Table].push_back(p);
  for (const char* table : {"boards", "board_items", "epics", "epic_comments", "task_columns", "blobs", "plan_signals"})
    EXPECT_EQ(after[table], before[table]) << table;
  // Catches a table that is missing or extra in the hosted store, also among those whose rows are
  // not compared because the import changes them.
  EXPECT_EQ(after.size(), before.size());

  // Every blob reads back as its hash says, the empty one too.
  for (const auto& [hash, size] : src.sizes) {
    // Reads the blob in pieces of 64 KiB until a read returns 0, and adds up the bytes. The empty
    // blob ends at the first read, so the status is checked as well as the count of 0.
    size_t got = 0;
    auto st = store::ReadSessionBlob(kBg, hosted, hash, [&](int64_t, const store::Reader& r) -> base::Status {
      uint8_t buf[65536];
      for (size_t n; (n = TRY(r(buf))) != 0;) got += n;
      return base::Ok();
    });
    EXPECT_TRUE(st) << st.error().Message();
    EXPECT_EQ(got, size);
  }
  EXPECT_TRUE(store::TakeChanges(kBg, hosted, 10));  // the change log is armed
}

TEST(Publish, AWriteDuringTheUploadLeavesNoRoom) {
  Source src;
  src.Fill();
  // Without these 48 MiB the client could have sent everything, end mark included, before the
  // server's hook ran. The write would then come too late to be noticed.
  src.AddNoise();
  Server srv;
  // The hook runs as the server takes the first table part, but it writes to the source store,
  // which the client is still reading. That is the write the client must find before it finishes.
  srv.server->OnPublishPart([&](int n) {
    if (n == 1) {
      EXPECT_TRUE(store::sessiontest::rawWrite(*src.store, {"INSERT INTO plan_signals(id, author_kind, text, created_at, updated_at) VALUES ('sg_2', 'person', 'late', 't', 't')"}));
    }
  });
  auto invite = publish(src, srv.Endpoint());
  ASSERT_FALSE(invite);
  EXPECT_EQ(invite.error().Message(), "the project changed during the transfer. Try again when its writes are finished");
  srv.ExpectNoRoom();
}

TEST(Publish, ACancelledPublishLeavesNoRoom) {
  Source src;
  src.Fill();
  src.AddNoise();
  Server srv;
  auto [ctx, cancel] = base::WithCancel(kBg);
  // The capture gives the lambda its own copy of the cancel function, under the same name as the
  // structured binding. Cancelling at the first part stops the upload while the noise still holds
  // it open.
  srv.server->OnPublishPart([&, cancel = cancel](int n) {
    if (n == 1) cancel();
  });
  auto invite = publish(src, srv.Endpoint(), ctx);
  ASSERT_FALSE(invite);
  // The error must still be recognisable as a cancellation, so that callers can tell it from a
  // refusal by the server.
  EXPECT_TRUE(base::Is(invite.error(), base::ErrCanceled)) << invite.error().Message();
  srv.ExpectNoRoom();
}

TEST(Publish, RefusalsReachThePersonAsWords) {
  Source src;
  src.Fill();
  Server srv;
  // Each case spoils one part of a valid endpoint: the publish key, the pinned fingerprint, or the
  // address. The expected words must be the whole message, with nothing from the transport around
  // them.
  struct Case {
    const char* name;
    std::function<void(rooms::links::Endpoint&)> change;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"wrong publish key", [](auto& ep) { ep.Key = rooms::links::randomToken(); },
       "This server does not take that publish key. Copy the newest server link."},
      {"another certificate", [](auto& ep) { ep.Fingerprint = std::string(64, 'a'); }, std::string(rooms::dial::kNotPinned)},
      {"nobody listening", [](auto& ep) { ep.Addr = "127.0.0.1:1"; },
       std::string("dial 127.0.0.1:1: ") + std::strerror(ECONNREFUSED)},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that one change does not carry over into the next.
    auto ep = srv.Endpoint();
    c.change(ep);
    auto invite = publish(src, ep);
    ASSERT_FALSE(invite) << c.name;
    EXPECT_EQ(invite.error().Message(), c.words) << c.name;
  }
  // No wait is needed here: none of these attempts got far enough for the server to make a folder.
  EXPECT_EQ(srv.Folders(), 0u);

  // The reply must carry a room and an owner key of the token form.
  for (auto [room, key] : {std::pair<std::string, std::string>{std::string(36, 'A'), rooms::links::randomToken()},
                           {rooms::links::randomToken(), std::string(35, 'a')}}) {
    // Each pair has one good half and one bad: first a room of 36 capital letters, then an owner
    // key of 35 characters. The client must therefore check both halves of the reply before it
    // builds a link.
    srv.server->ReplyWith(room, key);
    auto invite = publish(src, srv.Endpoint());
    ASSERT_FALSE(invite);
    EXPECT_EQ(invite.error().Message(), "The server did not return a valid owner link.");
  }
  // ReplyWith answers without admitting, so the two uploads leave nothing on disk although the
  // server did answer them.
  EXPECT_EQ(srv.Folders(), 0u);
}

// A pinned connection for raw calls; a failure fails the test at once.
std::unique_ptr<rooms::dial::Conn> dial(const std::string& addr, const std::string& fp, rooms::dial::Use use) {
  // The pin is the certificate's fingerprint from the link, so the test's own certificate needs no
  // authority behind it.
  auto tls = rooms::dial::pinned(fp);
  // The 10 s limit covers the dialling alone. Calls made on the connection later set their own
  // deadline or have none.
  auto [ctx, cancel] = base::WithTimeout(kBg, std::chrono::seconds(10));
  auto conn = rooms::dial::Dial(ctx, addr, *tls, use);
  cancel();
  // An exception, because the function returns a value and ASSERT needs a void one. GoogleTest
  // reports it as a failure of the running test.
  if (!conn) throw std::runtime_error(conn.error().Message());
  return std::move(*conn);
}

// A raw stream, for what the publish client never sends.
grpc::Status rawPublish(const Server& srv, const std::string& key, const std::vector<v1::PublishPart>& parts,
                        v1::PublishReply* reply) {
  // Each call dials its own connection, so a stream the server breaks off cannot disturb the next
  // case.
  auto conn = dial(srv.server->Addr(), srv.Endpoint().Fingerprint, rooms::dial::Use::kPublish);
  auto stub = v1::Session::NewStub(conn->Channel());
  grpc::ClientContext call;
  rooms::dial::PrepareCall(call, rooms::dial::Method::kPublish, key);
  auto w = stub->Publish(&call, reply);
  for (const auto& p : parts)
    if (!w->Write(p)) break;
  // A failed Write means the stream is already broken, often because the server has refused the
  // upload. The loop then stops, but WritesDone and Finish still follow: the status with the
  // server's words comes from Finish.
  w->WritesDone();
  return w->Finish();
}

TEST(RoomServer, RefusesABrokenUploadAndKeepsNoRoom) {
  Source src;
  src.Fill();
  Server srv;
  // One valid stream serves as the base. Each case edits a copy, so a refusal comes from that edit
  // and not from the rest of the stream.
  const std::vector<v1::PublishPart> good = recorded(src);
  auto firstBlob = static_cast<size_t>(
      std::find_if(good.begin(), good.end(), [](const auto& p) { return p.has_blob(); }) - good.begin());
  // Steps over blobs that fit in one chunk until it meets a chunk not marked last. Fill puts in
  // two blobs of several chunks, so the search ends before the end mark. Such a first chunk holds
  // exactly 1 MiB, so one more byte takes it over the limit.
  size_t firstOfMany = firstBlob;  // the first chunk of a blob of several
  while (good[firstOfMany].blob().last()) ++firstOfMany;
  using Edit = std::function<void(std::vector<v1::PublishPart>&)>;
  auto insert = [](size_t at, v1::PublishPart p) -> Edit {
    return [at, p](auto& parts) { parts.insert(parts.begin() + static_cast<long>(at), p); };
  };
  // A complete blob of one chunk whose hash no table part names. Put inside another blob it breaks
  // the order of chunks; put just before the end mark it is in order, but is a blob nobody
  // recorded.
  v1::PublishPart otherChunk;
  otherChunk.mutable_blob()->set_hash(std::string(64, 'b'));
  otherChunk.mutable_blob()->set_data("x");
  otherChunk.mutable_blob()->set_last(true);
  // A real table part with its rows replaced by one string of 80 MiB and a byte, so that the size
  // of the message is what is wrong with it.
  v1::PublishPart huge = good[1];
  huge.mutable_snapshot()->set_rows("[[\"" + std::string((80 << 20) + 1, 'x') + "\"]]");
  // With key false the call carries an empty key, while the stream itself stays valid. Words left
  // empty mean that the refusal is checked, but not its wording.
  struct Case {
    const char* name;
    bool key;
    Edit edit;
    std::string words;  // empty: the store's own refusal
  };
  const std::string wrongKey = "This server does not take that publish key. Copy the newest server link.";
  const std::vector<Case> cases = {
      {"no key", false, [](auto&) {}, wrongKey},
      {"no header", true, [](auto& p) { p.erase(p.begin()); }, "The upload did not start with its header."},
      {"nothing", true, [](auto& p) { p.clear(); }, "The upload did not start with its header."},
      {"protocol 3", true, [](auto& p) { p[0].mutable_header()->set_protocol(3); },
       "This server speaks protocol 4. Update Tandrel and try again."},
      {"schema 20", true, [](auto& p) { p[0].mutable_header()->set_schema(20); },
       "This server keeps projects of schema 21. Update Tandrel and try again."},
      {"second header", true, insert(1, good[0]), "The upload sent a second header."},
      {"header after parts", true, insert(3, good[0]), "The upload sent a second header."},
      {"part after a blob", true, insert(firstBlob + 1, good[1]), "A table part came after the blobs."},
      {"chunks mixed", true, insert(firstOfMany + 1, otherChunk), "A blob's chunks were mixed with another blob's."},
      {"chunk over 1 MiB", true,
       [&](auto& p) { p[firstOfMany].mutable_blob()->mutable_data()->push_back('x'); }, "A blob chunk holds more than 1 MiB."},
      {"no end mark", true, [](auto& p) { p.pop_back(); }, "The upload ended before its end mark."},
      {"cut in a blob", true, [&](auto& p) { p.resize(firstOfMany + 1); }, "A blob ended before its last chunk."},
      {"a blob no part recorded", true, insert(good.size() - 1, otherChunk), ""},
      {"a message over 80 MiB", true, insert(2, huge), ""},
  };
  for (const auto& c : cases) {
    // A copy for each case: the edits erase, insert and change parts in place, and the indexes
    // found above hold only for the unedited stream.
    std::vector<v1::PublishPart> parts = good;
    c.edit(parts);
    v1::PublishReply reply;
    const grpc::Status st = rawPublish(srv, c.key ? srv.server->PublishKey() : "", parts, &reply);
    EXPECT_FALSE(st.ok()) << c.name;
    if (!c.words.empty()) {
      EXPECT_EQ(st.error_message(), c.words) << c.name;
    }
  }
  // A call the transport ended may still be removing its room.
  srv.ExpectNoRoom();

  // The recorded stream itself is taken.
  v1::PublishReply reply;
  // The counterpart to the refusals: the same stream unedited, with the right key, is accepted.
  // Exactly one folder remains, so the refused uploads left nothing beside it.
  ASSERT_TRUE(rawPublish(srv, srv.server->PublishKey(), good, &reply).ok());
  EXPECT_TRUE(rooms::links::IsToken(reply.room()) && rooms::links::IsToken(reply.owner_key()));
  EXPECT_EQ(srv.Folders(), 1u);
}

// One member's Play stream; a thread keeps what arrives.
class Player {
 public:
  // Dials, opens the Play stream and sends the hello before the reader thread starts. It does not
  // wait for the answer: a test asks Next for the Welcome or the Refused.
  Player(const rooms::links::Invite& invite, const std::string& code, const std::string& name,
         const std::string& token = "") {
    conn_ = dial(invite.Addr, invite.Fingerprint, rooms::dial::Use::kJoin);
    stub_ = v1::Session::NewStub(conn_->Channel());
    // On Play the value sent along with the call is the room's id. The key or session token
    // travels inside the hello.
    rooms::dial::PrepareCall(call_, rooms::dial::Method::kPlay, invite.Room);
    stream_ = stub_->Play(&call_);
    v1::ClientMsg hello;
    hello.mutable_hello()->set_protocol(4);
    hello.mutable_hello()->set_schema(21);
    hello.mutable_hello()->set_name(name);
    hello.mutable_hello()->set_code(code);
    hello.mutable_hello()->set_token(token);
    stream_->Write(hello);
    // Only this thread reads the stream, and the test's thread writes to it; gRPC allows one
    // reader and one writer at the same time. Read returns false when the stream has ended, and
    // the thread then marks it closed.
    reader_ = std::thread([this] {
      for (v1::ServerMsg m; stream_->Read(&m);) {
        std::lock_guard lock(mu_);
        got_.push_back(m);
        arrived_.notify_all();
      }
      // A waiter in Closed or Next sleeps on arrived_, so the end of the stream has to wake it
      // just as a message does.
      std::lock_guard lock(mu_);
      closed_ = true;
      arrived_.notify_all();
    });
  }
  // The order matters. WritesDone tells the server that this member is leaving, join waits until
  // the reader has drained the stream, and Finish then closes the call. A thread still joinable at
  // its destruction would end the program.
  ~Player() {
    stream_->WritesDone();
    reader_.join();
    stream_->Finish();
  }
  void Send(const v1::ClientMsg& m) { stream_->Write(m); }
  // Whether the server ended the stream within 10 s.
  bool Closed() {
    // Returns at once when the stream has already ended. It says nothing of how it ended, so it
    // fits a drop without any message.
    std::unique_lock lock(mu_);
    return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return closed_; });
  }
  // The first message not yet taken for which want holds, within the wait.
  std::optional<v1::ServerMsg> Next(const std::function<bool(const v1::ServerMsg&)>& want,
                                    std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    // Messages that want turns down are passed over for good. With a Roster and then a Tick
    // waiting, asking for the Tick also uses up that Roster, so a test must ask for things in the
    // order they arrive.
    std::unique_lock lock(mu_);
    std::optional<v1::ServerMsg> out;
    arrived_.wait_for(lock, wait, [&] {
      // The predicate runs before the first wait, after each wake-up and once more at the timeout.
      // It goes on from taken_, so a message is judged once per call and one that came before the
      // call is still found.
      for (; taken_ < got_.size(); ++taken_) {
        if (want(got_[taken_])) {
          out = got_[taken_++];
          return true;
        }
      }
      return false;
    });
    return out;
  }

 private:
  std::unique_ptr<rooms::dial::Conn> conn_;
  std::unique_ptr<v1::Session::Stub> stub_;
  // Declared before stream_ and so destroyed after it: a gRPC call context must outlive its
  // stream. The same holds for the stub and the connection above.
  grpc::ClientContext call_;
  std::unique_ptr<grpc::ClientReaderWriter<v1::ClientMsg, v1::ServerMsg>> stream_;
  std::thread reader_;
  // Guards got_, taken_ and closed_, which the reader thread and the test's thread share.
  std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<v1::ServerMsg> got_;
  // The index in got_ of the first message not yet looked at. It only grows.
  size_t taken_ = 0;
  bool closed_ = false;
};

// A published room with its owner joined, and a connection for the calls a
// member makes beside Play.
struct Joined {
  rooms::links::Invite invite;
  std::unique_ptr<Player> owner;
  // Comes with the owner's Welcome. Snapshot, Blob and Preview requests carry it to show that the
  // caller is a member.
  std::string token;  // the owner's session token
  std::unique_ptr<rooms::dial::Conn> conn;
  std::unique_ptr<v1::Session::Stub> stub;

  // Publishes the source and joins as owner. A failed step is recorded and gives no value, so the
  // caller asserts on the result before it uses any field.
  static std::optional<Joined> Publish(Source& src, const rooms::links::Endpoint& server) {
    auto invite = publish(src, server);
    EXPECT_TRUE(invite) << invite.error().Message();
    if (!invite) return std::nullopt;
    Joined out;
    out.invite = *invite;
    // The Player must stay alive for as long as the test acts as a member: its destructor leaves
    // the room.
    out.owner = std::make_unique<Player>(*invite, invite->Code, "Ann");
    auto welcome = out.owner->Next([](const auto& m) { return m.has_welcome(); });
    EXPECT_TRUE(welcome);
    if (!welcome) return std::nullopt;
    out.token = welcome->welcome().token();
    // The Player keeps its connection to itself, so the other calls get a second one to the same
    // address with the same pin.
    out.conn = dial(invite->Addr, invite->Fingerprint, rooms::dial::Use::kJoin);
    out.stub = v1::Session::NewStub(out.conn->Channel());
    return out;
  }
};

// One Blob call's status, within the wait.
grpc::Status blobCall(Joined& j, const std::string& hash, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  grpc::ClientContext call;
  rooms::dial::PrepareCall(call, rooms::dial::Method::kBlob, j.invite.Room);
  // A gRPC deadline is a point in time, so the wait is added to the present. A server that keeps
  // silent thus yields DEADLINE_EXCEEDED instead of a hang.
  call.set_deadline(std::chrono::system_clock::now() + wait);
  v1::BlobRequest req;
  req.set_token(j.token);
  req.set_hash(hash);
  auto r = j.stub->Blob(&call, req);
  // The chunks are read and thrown away, because only the status is wanted, and Finish reports it
  // once the stream has been read to its end.
  for (v1::Chunk c; r->Read(&c);) {
  }
  return r->Finish();
}

v1::ClientMsg presenceAt(double x) {
  v1::ClientMsg m;
  m.mutable_presence()->set_frame("f1");
  m.mutable_presence()->set_x(x);
  return m;
}

TEST(RoomServer, AHelloIsAdmittedOnlyWithARoomKey) {
  Source src;
  Server srv;
  auto invite = publish(src, srv.Endpoint());
  ASSERT_TRUE(invite) << invite.error().Message();
  const std::string share = srv.server->Rooms().at(0).share_key;
  // Joins with the given key, takes the first Welcome or Refused and leaves again when p goes out
  // of scope. Without an answer it returns an empty message, which fails the checks on has_welcome
  // and has_refused.
  auto hello = [&](const std::string& code) {
    Player p(*invite, code, "Ann");
    auto answer = p.Next([](const auto& m) { return m.has_welcome() || m.has_refused(); });
    EXPECT_TRUE(answer);
    return answer.value_or(v1::ServerMsg());
  };
  auto owner = hello(invite->Code);
  ASSERT_TRUE(owner.has_welcome());
  EXPECT_EQ(owner.welcome().share_key(), share);
  EXPECT_EQ(owner.welcome().project(), "shop");
  EXPECT_EQ(owner.welcome().root_commit(), "c0ffee");
  auto guest = hello(share);
  ASSERT_TRUE(guest.has_welcome());
  // The share key is the guests' way in, and the server tells it to the owner alone. A guest's
  // Welcome leaves the field empty.
  EXPECT_EQ(guest.welcome().share_key(), "");
  EXPECT_NE(guest.welcome().id(), owner.welcome().id());
  // A session token of this room admits again; one of another room does not.
  auto again = [&](const rooms::links::Invite& in, const std::string& token) {
    // The code is empty, so the token alone has to admit the member.
    Player p(in, "", "Ann", token);
    auto answer = p.Next([](const auto& m) { return m.has_welcome() || m.has_refused(); });
    EXPECT_TRUE(answer);
    return answer.value_or(v1::ServerMsg());
  };
  EXPECT_TRUE(again(*invite, owner.welcome().token()).has_welcome());
  // A second room on the same server. The token is good in the first room, so its refusal here
  // shows that tokens are bound to their room.
  Source other;
  auto second = publish(other, srv.Endpoint());
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_TRUE(again(*second, owner.welcome().token()).has_refused());
  auto stranger = hello(rooms::links::randomToken());
  ASSERT_TRUE(stranger.has_refused());
  EXPECT_EQ(stranger.refused().words(), "This room does not take that key. Ask the project owner for a new link.");
  srv.server->RefuseHellos(true);
  // The owner's key was admitted a moment ago, so this refusal comes from the control and not from
  // the key.
  EXPECT_TRUE(hello(invite->Code).has_refused());
}

TEST(RoomServer, MembersSeeTheRosterTicksChangesAndTheEpoch) {
  Source src;
  Server srv;
  auto invite = publish(src, srv.Endpoint());
  ASSERT_TRUE(invite) << invite.error().Message();
  // A copy of the room's data, but its store pointer leads to the very store the server hosts. The
  // capture write further down goes through it.
  const RoomInfo room = srv.server->Rooms().at(0);
  Player ann(*invite, invite->Code, "Ann");
  auto welcome = ann.Next([](const auto& m) { return m.has_welcome(); });
  ASSERT_TRUE(welcome);
  Player bob(*invite, room.share_key, "Bob");
  ASSERT_TRUE(bob.Next([](const auto& m) { return m.has_welcome(); }));
  // Ann may first get a roster with herself alone, sent before Bob joined. Waiting for two people
  // passes over that one.
  auto both = [](const v1::ServerMsg& m) { return m.has_roster() && m.roster().people_size() == 2; };
  for (Player* p : {&ann, &bob}) {
    auto roster = p->Next(both);
    ASSERT_TRUE(roster);
    EXPECT_EQ(roster->roster().people(0).name(), "Ann");
    EXPECT_TRUE(roster->roster().people(0).owner());
    EXPECT_EQ(roster->roster().people(1).name(), "Bob");
    EXPECT_FALSE(roster->roster().people(1).owner());
  }

  v1::ClientMsg presence;
  presence.mutable_presence()->set_frame("f1");
  presence.mutable_presence()->set_x(0.5);
  ann.Send(presence);
  auto tick = bob.Next([](const auto& m) { return m.has_tick(); });
  ASSERT_TRUE(tick);
  // The tick names the sender by the id from its Welcome, not by its display name.
  EXPECT_EQ(tick->tick().seen(0).id(), welcome->welcome().id());
  EXPECT_EQ(tick->tick().seen(0).presence().frame(), "f1");

  auto st = srv.server->Write(room.id, [](store::Store& s) -> base::Status {
    TRY(store::dbOf(s).write(kBg, {{"INSERT INTO task_columns(id, name, position, created_at, updated_at) "
                                    "VALUES ('col_2', 'Doing', 1, 't', 't')", {}}}));
    return base::Ok();
  });
  ASSERT_TRUE(st) << st.error().Message();
  for (Player* p : {&ann, &bob}) {
    auto change = p->Next([](const auto& m) { return m.has_change(); });
    ASSERT_TRUE(change);
    // The room's first Change has the number 1. Both members must get it, with the one row that
    // was written and nothing else.
    EXPECT_EQ(change->change().seq(), 1u);
    ASSERT_EQ(change->change().rows_size(), 1);
    EXPECT_EQ(change->change().rows(0).table(), "task_columns");
  }

  // The replay control sends the same Change again.
  srv.server->ReplayChange(room.id);
  // Bob has already taken the first Change, so the one found here is the repeat. It keeps its old
  // number, which is how a client can tell that it has applied it before.
  auto replayed = bob.Next([](const auto& m) { return m.has_change(); });
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->change().seq(), 1u);

  // A capture write raises the epoch; the poll sends it.
  ASSERT_TRUE(store::dbOf(*room.store).write(kBg, {{"INSERT INTO runs(id, doc, status) VALUES ('r9', '{}', 'finished')", {}}}));
  auto epoch = bob.Next([](const auto& m) { return m.has_epoch(); });
  ASSERT_TRUE(epoch);
  EXPECT_GT(epoch->epoch().epoch(), 0u);
}

TEST(RoomServer, SnapshotAndBlobAnswerMembersOnly) {
  Source src;
  src.Fill();
  Server srv;
  auto joined = Joined::Publish(src, srv.Endpoint());
  ASSERT_TRUE(joined);
  const auto* invite = &joined->invite;
  const std::string& token = joined->token;
  auto& stub = joined->stub;
  // Collects the whole answer: the header at index 0 and the table parts after it. The status
  // comes back through st, since a refused call has one and no parts.
  auto snapshot = [&](const v1::SnapshotRequest& req, grpc::Status* st) {
    grpc::ClientContext call;
    rooms::dial::PrepareCall(call, rooms::dial::Method::kSnapshot, invite->Room);
    auto r = stub->Snapshot(&call, req);
    std::vector<v1::SnapshotPart> out;
    for (v1::SnapshotPart p; r->Read(&p);) out.push_back(p);
    *st = r->Finish();
    return out;
  };
  auto blob = [&](const std::string& tok, const std::string& hash, grpc::Status* st) {
    grpc::ClientContext call;
    rooms::dial::PrepareCall(call, rooms::dial::Method::kBlob, invite->Room);
    v1::BlobRequest req;
    req.set_token(tok);
    req.set_hash(hash);
    auto r = stub->Blob(&call, req);
    std::vector<size_t> sizes;
    for (v1::Chunk c; r->Read(&c);) sizes.push_back(c.data().size());
    *st = r->Finish();
    return sizes;
  };

  grpc::Status st;
  v1::SnapshotRequest req;
  req.set_token(token);
  auto whole = snapshot(req, &st);
  ASSERT_TRUE(st.ok()) << st.error_message();
  ASSERT_GE(whole.size(), 2u);
  // No Change has gone out in this room, so the header's number is 0. The request named no
  // generation either, so this is a full copy.
  EXPECT_EQ(whole[0].seq(), 0u);
  EXPECT_FALSE(whole[0].retain_capture());
  EXPECT_FALSE(whole[0].replica_generation().empty());

  // A copy with the room's stamp gets the live set, rows it holds by digest.
  req.set_replica_generation(whole[0].replica_generation());
  req.set_replica_epoch(whole[0].epoch());
  for (size_t i = 1; i < whole.size(); ++i) {
    // The raw 32 bytes of SHA-256 over the rows exactly as they came, not in hex. Any other form
    // would not match the server's digest, and the rows would be sent in full.
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(whole[i].rows().data()), whole[i].rows().size(),
           reinterpret_cast<unsigned char*>(digest.data()));
    req.add_cached_rows(digest);
  }
  req.set_cache_rows(true);
  auto live = snapshot(req, &st);
  ASSERT_TRUE(st.ok()) << st.error_message();
  ASSERT_GE(live.size(), 2u);
  EXPECT_TRUE(live[0].retain_capture());
  // The room has not changed and the request listed the digest of each part, so no part needs its
  // rows: each comes with an empty rows field and a digest of 32 bytes.
  for (size_t i = 1; i < live.size(); ++i) {
    EXPECT_EQ(live[i].rows(), "") << live[i].table();
    EXPECT_EQ(live[i].rows_digest().size(), 32u) << live[i].table();
  }

  req.set_token(rooms::links::randomToken());
  // Only the token has changed since the call that worked, so the refusal is due to it.
  snapshot(req, &st);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::PERMISSION_DENIED);
  EXPECT_EQ(st.error_message(), "This session is not a member of the room.");

  for (const auto& [hash, size] : src.sizes) {
    // Only the blob of 2.5 MiB is used, as it shows the cutting best: two chunks of 1 MiB and one
    // of half that.
    if (size != (5u << 20) / 2) continue;
    EXPECT_EQ(blob(token, hash, &st), (std::vector<size_t>{1 << 20, 1 << 20, 1 << 19}));
    EXPECT_TRUE(st.ok()) << st.error_message();
    // The same hash in capitals. The server takes hashes as written and does not fold their case,
    // so the blob is not found.
    std::string upper = hash;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    blob(token, upper, &st);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::NOT_FOUND);
    blob("", hash, &st);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::PERMISSION_DENIED);
    // Two calls are refused and the third gets the blob. The control counts down and then stops by
    // itself.
    srv.server->ExhaustBlobs(2);
    for (int i = 0; i < 2; ++i) {
      blob(token, hash, &st);
      EXPECT_EQ(st.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
    }
    blob(token, hash, &st);
    EXPECT_TRUE(st.ok());
  }
}

// An opaque picture, one colour for the first half and another for the rest:
// split across its width, or when tall across its height.
uiscene::Image halves(int64_t w, int64_t h, bool tall, std::array<uint8_t, 3> a, std::array<uint8_t, 3> b) {
  // The two colours show whether a preview kept its picture the right way round and which part of
  // it was cut off.
  uiscene::Image img = uiscene::Image::New(w, h);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      // An odd size gives the extra column or row to the second colour, because the division
      // rounds down.
      const auto& c = (tall ? y < h / 2 : x < w / 2) ? a : b;
      uint8_t* p = img.At(x, y);
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return img;
}

// Lets each channel differ by up to 40, since JPEG loses detail and scaling blends neighbouring
// pixels. The test colours lie much further apart than that, and alpha is not compared.
bool near(const uint8_t* p, std::array<uint8_t, 3> c) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(p[i]) - int(c[i])) > 40) return false;
  return true;
}

TEST(RoomServer, AWriteDuringASnapshotComesAsAChangeAboveItsHeader) {
  Source src;
  // Enough rows that the table streams in several parts.
  ASSERT_TRUE(store::sessiontest::rawWrite(*src.store, {
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
      "INSERT INTO task_columns(id, name, position, created_at, updated_at) "
      "SELECT 'col_' || i, 'Column ' || i, i, 't', 't' FROM n"}));
  Server srv;
  auto joined = Joined::Publish(src, srv.Endpoint());
  ASSERT_TRUE(joined);
  const std::string room = joined->invite.Room;
  auto addSignal = [&](const std::string& id) {
    return srv.server->Write(room, [id](store::Store& s) -> base::Status {
      TRY(store::dbOf(s).write(kBg, {{"INSERT INTO task_columns(id, name, position, created_at, updated_at) "
                                      "VALUES ('" + id + "', 'Late', 0, 't', 't')", {}}}));
      return base::Ok();
    });
  };
  // This Change takes the number 1, so the header below must carry 1 and the parts must already
  // hold the row.
  ASSERT_TRUE(addSignal("col_before"));

  grpc::ClientContext call;
  rooms::dial::PrepareCall(call, rooms::dial::Method::kSnapshot, room);
  v1::SnapshotRequest req;
  req.set_token(joined->token);
  auto reader = joined->stub->Snapshot(&call, req);
  v1::SnapshotPart header;
  // Reads the header and stops there. The parts are still to come when the write begins.
  ASSERT_TRUE(reader->Read(&header));
  EXPECT_EQ(header.seq(), 1u);
  // The write has a thread of its own so that this one can go on reading. If the server held the
  // room until the snapshot was read, a write made here would wait for parts that nobody fetches.
  std::thread writer([&] { EXPECT_TRUE(addSignal("col_during")); });
  std::string rows;
  int parts = 0;
  for (v1::SnapshotPart p; reader->Read(&p);) {
    // The rows are joined before the search, because a test should not depend on which part a row
    // falls into. The count of parts shows that the table really came in several pieces.
    if (p.table() != "task_columns") continue;
    rows += p.rows();
    ++parts;
  }
  EXPECT_TRUE(reader->Finish().ok());
  // Joined before the checks, so that the write has ended and its own check has been made. Whether
  // the parts hold the new row is left open: both outcomes are allowed.
  writer.join();
  EXPECT_GT(parts, 1);
  EXPECT_NE(rows.find("col_before"), std::string::npos);

  // Whatever the parts missed, a guest applying the Changes above the
  // header's seq gets: the write's Change is the next one.
  auto during = joined->owner->Next([](const v1::ServerMsg& m) {
    // The owner also has the Change for col_before waiting, so the row's content decides which one
    // is meant. Its number must be 2, one above the header's 1.
    return m.has_change() && m.change().rows_size() == 1 && m.change().rows(0).doc().find("col_during") != std::string::npos;
  });
  ASSERT_TRUE(during);
  EXPECT_EQ(during->change().seq(), header.seq() + 1);
}

TEST(RoomServer, PreviewScalesAPictureToTheAskedWidth) {
  constexpr std::array<uint8_t, 3> red{230, 20, 20}, blue{20, 20, 230}, green{20, 200, 20};
  Source src;
  // Four blobs: a wide PNG, a small JPEG that must be enlarged, a very tall PNG whose preview must
  // be cut, and bytes that are no picture.
  const std::string wide = src.Add(*uiscene::EncodePNG(halves(1000, 800, false, red, blue)));
  const std::string photo = src.Add(*uiscene::EncodeJPEG(halves(200, 100, false, red, blue), 90));
  const std::string tall = src.Add(*uiscene::EncodePNG(halves(300, 10000, true, green, red)));
  const std::string text = src.Add("not a picture");
  Server srv;
  auto joined = Joined::Publish(src, srv.Endpoint());
  ASSERT_TRUE(joined);
  const auto* invite = &joined->invite;
  const std::string& token = joined->token;
  auto& stub = joined->stub;
  auto preview = [&](const std::string& tok, const std::string& hash, uint32_t width, grpc::Status* st) {
    grpc::ClientContext call;
    rooms::dial::PrepareCall(call, rooms::dial::Method::kPreview, invite->Room);
    v1::PreviewRequest req;
    req.set_token(tok);
    req.set_hash(hash);
    req.set_width(width);
    v1::Chunk out;
    *st = stub->Preview(&call, req, &out);
    return out.data();
  };

  // The two corner colours tell where the picture was cut, which the size alone cannot.
  struct Fits {
    const char* name;
    std::string hash;
    uint32_t width;
    int64_t height;
    std::array<uint8_t, 3> first, last;  // the top-left and bottom-right pixels
  };
  // Heights follow the width: 1000 by 800 at 135 gives 800 * 135 / 1000 = 108. The tall picture,
  // 300 by 10,000, becomes 4,500 rows at width 135; its colours meet at row 2,250, so the top
  // 4,096 rows end in red. At 540 they meet at row 9,000, beyond the cut, so both corners are
  // green.
  const std::vector<Fits> fits = {
      {"png, smaller", wide, 135, 108, red, blue},
      {"png", wide, 540, 432, red, blue},
      {"jpeg, larger", photo, 270, 135, red, blue},
      // 18,000 rows at this width: the top 4,096 of them, all green.
      {"tall", tall, 540, 4096, green, green},
      {"tall, narrow", tall, 135, 4096, green, red},
  };
  for (const auto& c : fits) {
    grpc::Status st;
    const std::string data = preview(token, c.hash, c.width, &st);
    ASSERT_TRUE(st.ok()) << c.name << ": " << st.error_message();
    // These two bytes start a JPEG file. The source may be a PNG, but the preview must be a JPEG.
    ASSERT_TRUE(data.starts_with("\xff\xd8")) << c.name;
    auto img = uiscene::Decode(data);
    ASSERT_TRUE(img) << c.name;
    EXPECT_EQ(img->Width, c.width) << c.name;
    EXPECT_EQ(img->Height, c.height) << c.name;
    EXPECT_TRUE(near(img->At(2, 2), c.first)) << c.name;
    // Both samples lie two pixels in from their corner, away from the outermost edge.
    EXPECT_TRUE(near(img->At(img->Width - 3, img->Height - 3), c.last)) << c.name;
  }

  std::string upper = wide;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Each row has one thing wrong, and the others are right, so its code and words belong to that
  // one thing.
  struct Refused {
    const char* name;
    std::string token, hash;
    uint32_t width;
    grpc::StatusCode code;
    std::string words;
  };
  const std::vector<Refused> refused = {
      {"width 136", token, wide, 136, grpc::StatusCode::INVALID_ARGUMENT, "A preview is 135, 270 or 540 pixels wide."},
      {"width 0", token, wide, 0, grpc::StatusCode::INVALID_ARGUMENT, "A preview is 135, 270 or 540 pixels wide."},
      {"upper-case hash", token, upper, 135, grpc::StatusCode::INVALID_ARGUMENT,
       "A picture's hash is 64 lower-case hex digits."},
      {"short hash", token, wide.substr(1), 135, grpc::StatusCode::INVALID_ARGUMENT,
       "A picture's hash is 64 lower-case hex digits."},
      {"bad token", rooms::links::randomToken(), wide, 135, grpc::StatusCode::PERMISSION_DENIED,
       "This session is not a member of the room."},
      {"no token", "", wide, 135, grpc::StatusCode::PERMISSION_DENIED, "This session is not a member of the room."},
      {"no such blob", token, std::string(64, 'a'), 135, grpc::StatusCode::NOT_FOUND, "The room has no such blob."},
      {"not a picture", token, text, 135, grpc::StatusCode::INVALID_ARGUMENT, "The blob is not a picture."},
  };
  for (const auto& c : refused) {
    grpc::Status st;
    preview(c.token, c.hash, c.width, &st);
    EXPECT_EQ(st.error_code(), c.code) << c.name;
    EXPECT_EQ(st.error_message(), c.words) << c.name;
  }

  // The controls serve what the guest must refuse; kNone serves fitting ones again.
  struct Fault {
    // What the faulty preview looks like once decoded. jpeg is false for the fault that sends a
    // PNG.
    PreviewFault fault;
    bool jpeg;
    int64_t width, height;
  };
  // At width 270 the fitting height is 800 * 0.27 = 216. The two faults in size go just past a
  // limit: 541 is one more than the widest preview, with 432.8 rounded to 433 rows, and 4,097 is
  // one more than the tallest. kNone stands last to show that the fault is lifted.
  for (const Fault& f : {Fault{PreviewFault::kPNG, false, 270, 216}, Fault{PreviewFault::kWide, true, 541, 433},
                         Fault{PreviewFault::kHigh, true, 270, 4097}, Fault{PreviewFault::kNone, true, 270, 216}}) {
    srv.server->ServePreviews(f.fault);
    grpc::Status st;
    const std::string data = preview(token, wide, 270, &st);
    ASSERT_TRUE(st.ok()) << st.error_message();
    EXPECT_EQ(data.starts_with("\xff\xd8"), f.jpeg) << int(f.fault);
    EXPECT_EQ(data.starts_with("\x89PNG"), !f.jpeg) << int(f.fault);
    auto img = uiscene::Decode(data);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Width, f.width) << int(f.fault);
    EXPECT_EQ(img->Height, f.height) << int(f.fault);
  }
}

TEST(RoomServer, ControlsEndDropAndAnswerIntents) {
  Source src;
  Server srv;
  auto invite = publish(src, srv.Endpoint());
  ASSERT_TRUE(invite) << invite.error().Message();
  Player ann(*invite, invite->Code, "Ann");
  ASSERT_TRUE(ann.Next([](const auto& m) { return m.has_welcome(); }));

  // Sends one Intent and waits for the next Result. The caller compares the ids, since this lambda
  // takes whichever Result comes first.
  auto intent = [&](uint64_t id) {
    v1::ClientMsg m;
    m.mutable_intent()->set_id(id);
    m.mutable_intent()->set_op("comment.add");
    m.mutable_intent()->set_args("{}");
    ann.Send(m);
    return ann.Next([](const auto& m) { return m.has_result(); });
  };
  auto plainAnswer = intent(1);
  // No handler has been set yet, so this is the default answer: a Result with the Intent's id and
  // no refusal.
  ASSERT_TRUE(plainAnswer);
  EXPECT_EQ(plainAnswer->result().id(), 1u);
  EXPECT_EQ(plainAnswer->result().refused(), "");

  // The handler fills this in before its answer goes out, so it is read only after the Result has
  // arrived.
  std::string seenOp;
  srv.server->HandleIntents([&](const std::string& op, const std::string&) {
    seenOp = op;
    IntentAnswer a;
    a.refused = "Not now.";
    a.kind = "conflict";
    a.retry = true;
    a.delay_ms = 50;
    return a;
  });
  auto refused = intent(2);
  ASSERT_TRUE(refused);
  EXPECT_EQ(seenOp, "comment.add");
  EXPECT_EQ(refused->result().id(), 2u);
  EXPECT_EQ(refused->result().refused(), "Not now.");
  EXPECT_EQ(refused->result().kind(), "conflict");
  EXPECT_TRUE(refused->result().retry());

  // No answer: the next Result is the one after it.
  srv.server->HandleIntents([](const std::string& op, const std::string&) {
    // One handler for both Intents: it returns the op as the value and holds back the Result when
    // the op is comment.add.
    IntentAnswer a;
    a.value = op;
    a.none = op == "comment.add";
    return a;
  });
  v1::ClientMsg silent;
  silent.mutable_intent()->set_id(3);
  silent.mutable_intent()->set_op("comment.add");
  ann.Send(silent);
  v1::ClientMsg other;
  other.mutable_intent()->set_id(4);
  other.mutable_intent()->set_op("board.add");
  ann.Send(other);
  // Finding id 4 here means that no Result for id 3 came ahead of it. The value shows that it is
  // the answer to board.add.
  auto next = ann.Next([](const auto& m) { return m.has_result(); });
  ASSERT_TRUE(next);
  EXPECT_EQ(next->result().id(), 4u);
  EXPECT_EQ(next->result().value(), "board.add");

  srv.server->End("The owner ended the session.");
  auto ended = ann.Next([](const auto& m) { return m.has_ended(); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->ended().words(), "The owner ended the session.");

  // End told the members that the session was over, but the room still admits its owner key. Bob
  // is there so that the drop has an open stream to cut.
  Player bob(*invite, invite->Code, "Bob");
  ASSERT_TRUE(bob.Next([](const auto& m) { return m.has_welcome(); }));
  srv.server->DropStreams();
  EXPECT_TRUE(bob.Closed());
}

// A stream that dropped comes back with its session token: the member is the
// person it was, with its id, colour and owner mark, and the owner still has
// the share key.
TEST(RoomServer, AMemberBackWithItsTokenIsThePersonItWas) {
  Source src;
  Server srv;
  auto invite = publish(src, srv.Endpoint());
  ASSERT_TRUE(invite) << invite.error().Message();
  const std::string share = srv.server->Rooms().at(0).share_key;
  // Joins, takes the Welcome and leaves: p is destroyed before the value is used. Each return
  // below is thus a new stream after the old one has closed.
  auto welcome = [&](const std::string& code, const std::string& name, const std::string& token) {
    Player p(*invite, code, name, token);
    auto answer = p.Next([](const auto& m) { return m.has_welcome(); });
    EXPECT_TRUE(answer);
    return answer ? answer->welcome() : v1::Welcome();
  };
  // Finds the member's own entry in the list of people by the id in the Welcome. Colour and owner
  // mark are kept there and not in the Welcome itself.
  auto self = [](const v1::Welcome& w) {
    for (const auto& person : w.people())
      if (person.id() == w.id()) return person;
    ADD_FAILURE() << "the welcome does not list its own person";
    return v1::Person();
  };
  const v1::Welcome ann = welcome(invite->Code, "Ann", "");
  const v1::Welcome bob = welcome(share, "Bob", "");
  struct Case {
    // The name is for the trace only. first refers to ann or bob above, which outlive the loop.
    std::string_view name;
    const v1::Welcome& first;
    bool owner;
  };
  for (const Case& c : {Case{"the owner", ann, true}, Case{"a guest", bob, false}}) {
    SCOPED_TRACE(c.name);
    // The code is empty, so what the member gets back can only come from its token. For the guest
    // that must not include the share key or the owner mark.
    const v1::Welcome back = welcome("", self(c.first).name(), c.first.token());
    EXPECT_EQ(back.id(), c.first.id());
    EXPECT_EQ(back.token(), c.first.token());
    EXPECT_EQ(self(back).owner(), c.owner);
    EXPECT_EQ(self(back).color(), self(c.first).color());
    EXPECT_EQ(back.share_key(), c.owner ? share : "");
  }
  EXPECT_NE(ann.id(), bob.id());
}

TEST(RoomServer, AnAppliedIntentsRowsReachEveryMemberBeforeItsAnswer) {
  Source src;
  Server srv;
  auto invite = publish(src, srv.Endpoint());
  ASSERT_TRUE(invite) << invite.error().Message();
  // Puts in the handler that applies Intents to the room's hosted store, in place of the default
  // that answers with an empty value.
  srv.server->HandleIntents(ApplyIntent);
  Player ann(*invite, invite->Code, "Ann");
  Player bob(*invite, invite->Code, "Bob");
  ASSERT_TRUE(ann.Next([](const auto& m) { return m.has_welcome(); }));
  ASSERT_TRUE(bob.Next([](const auto& m) { return m.has_welcome(); }));

  v1::ClientMsg m;
  m.mutable_intent()->set_id(1);
  m.mutable_intent()->set_op("AddBoard");
  m.mutable_intent()->set_args(R"(["Flows"])");
  m.mutable_intent()->set_edit_key("k1");
  ann.Send(m);
  // Accepts both kinds, so that the order of arrival is what gets tested. Asking for the Change
  // first would pass over a Result that came too early.
  auto changeOrResult = [](const v1::ServerMsg& msg) { return msg.has_change() || msg.has_result(); };
  auto first = ann.Next(changeOrResult);
  auto second = ann.Next(changeOrResult);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->has_change());
  ASSERT_EQ(first->change().rows_size(), 1);
  EXPECT_EQ(first->change().rows(0).table(), "boards");
  ASSERT_TRUE(second->has_result());
  EXPECT_EQ(second->result().refused(), "");
  // The args held only the board's name. The author in the value comes from the name in Ann's
  // hello, which shows that the handler was told who sent the Intent.
  EXPECT_NE(second->result().value().find(R"("Name":"Flows","Author":{"Kind":"person","Name":"Ann"})"),
            std::string::npos)
      << second->result().value();
  auto seen = bob.Next([](const auto& msg) { return msg.has_change(); });
  ASSERT_TRUE(seen);
  // Bob sent nothing and still gets the Change, with the same number as Ann's: the room has one
  // numbering for all its members.
  EXPECT_EQ(seen->change().seq(), first->change().seq());
}

TEST(RoomServer, ControlsRaiseTheEpochAndStopAnswering) {
  Source src;
  Server srv;
  auto joined = Joined::Publish(src, srv.Endpoint());
  ASSERT_TRUE(joined);
  const RoomInfo room = srv.server->Rooms().at(0);
  Player bob(joined->invite, room.share_key, "Bob");
  ASSERT_TRUE(bob.Next([](const auto& m) { return m.has_welcome(); }));

  // Read before the control runs. The members must be told a higher epoch, and it must equal the
  // one the store then holds.
  const uint64_t before = *store::Epoch(kBg, *room.store);
  auto raised = srv.server->RaiseEpoch(room.id);
  ASSERT_TRUE(raised) << raised.error().Message();
  for (Player* p : {joined->owner.get(), &bob}) {
    auto epoch = p->Next([](const auto& m) { return m.has_epoch(); });
    ASSERT_TRUE(epoch);
    EXPECT_GT(epoch->epoch().epoch(), before);
    EXPECT_EQ(epoch->epoch().epoch(), *store::Epoch(kBg, *room.store));
  }
  EXPECT_FALSE(srv.server->RaiseEpoch("no-such-room"));

  // Silent: a call waits out its deadline, a hello gets nothing, and
  // presence is not relayed.
  srv.server->StopAnswering(true);
  const auto shortWait = std::chrono::milliseconds(300);
  // While the server is silent the call runs into its deadline. The same call at the end of the
  // test gets NOT_FOUND, so the silence is the cause and not the unknown hash.
  EXPECT_EQ(blobCall(*joined, std::string(64, 'a'), shortWait).error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
  // Carl's stream stays open across the switch. The hello is held back and not lost: the Welcome
  // comes later without a second hello.
  Player carl(joined->invite, room.share_key, "Carl");
  EXPECT_FALSE(carl.Next([](const auto& m) { return m.has_welcome(); }, shortWait));
  bob.Send(presenceAt(0.25));
  EXPECT_FALSE(joined->owner->Next([](const auto& m) { return m.has_tick(); }, shortWait));

  // Answering again: the waiting hello is welcomed, and presence flows.
  srv.server->StopAnswering(false);
  EXPECT_TRUE(carl.Next([](const auto& m) { return m.has_welcome(); }));
  bob.Send(presenceAt(0.75));
  auto tick = joined->owner->Next([](const auto& m) { return m.has_tick(); });
  ASSERT_TRUE(tick);
  // The first tick seen after the silence has 0.75, so the 0.25 sent meanwhile was dropped and not
  // kept for later. Both numbers are exact in binary, so comparing for equality is sound.
  EXPECT_EQ(tick->tick().seen(0).presence().x(), 0.75);
  EXPECT_EQ(blobCall(*joined, std::string(64, 'a')).error_code(), grpc::StatusCode::NOT_FOUND);
}

TEST(RoomServer, MembersStayThroughTheClientsKeepalivePings) {
  Source src;
  Server srv;
  auto joined = Joined::Publish(src, srv.Endpoint());
  ASSERT_TRUE(joined);
  Player bob(joined->invite, srv.server->Rooms().at(0).share_key, "Bob");
  ASSERT_TRUE(bob.Next([](const auto& m) { return m.has_welcome(); }));
  // Idle streams: the join connections ping every 5 s. A server that takes
  // those as strikes sends GOAWAY "too_many_pings" past its second strike.
  std::this_thread::sleep_for(std::chrono::seconds(23));
  // With a ping every 5 s, 23 idle seconds leave time for four, more than the two strikes a strict
  // server would let pass. A tick that still gets through shows that both streams are alive.
  bob.Send(presenceAt(0.5));
  EXPECT_TRUE(joined->owner->Next([](const auto& m) { return m.has_tick(); }));
}

TEST(RoomServer, DiscardingPublishesKeepsNoRoom) {
  Source src;
  src.Fill();
  Server srv;
  srv.server->DiscardPublishes(true);
  auto invite = publish(src, srv.Endpoint());
  // To the client a discarded publish looks like any other: it gets an invite with a valid room
  // and owner key, though there is no room behind it.
  ASSERT_TRUE(invite) << invite.error().Message();
  EXPECT_TRUE(rooms::links::ParseInvite(invite->String()));
  EXPECT_EQ(srv.Folders(), 0u);
  EXPECT_TRUE(srv.server->Rooms().empty());
  // The key and the end mark still count.
  std::vector<v1::PublishPart> parts = recorded(src);
  v1::PublishReply reply;
  EXPECT_EQ(rawPublish(srv, "", parts, &reply).error_code(), grpc::StatusCode::PERMISSION_DENIED);
  parts.pop_back();
  EXPECT_EQ(rawPublish(srv, srv.server->PublishKey(), parts, &reply).error_message(),
            "The upload ended before its end mark.");

  srv.server->DiscardPublishes(false);
  // The same source goes through once the control is off, and the count of one shows that the
  // earlier publish was not kept back for later.
  ASSERT_TRUE(publish(src, srv.Endpoint()));
  EXPECT_EQ(srv.server->Rooms().size(), 1u);
}

// What differs between a store and the room it was published to, undone
// before their dumps are compared. The engine's own rows never travel: each
// store records when it migrated, the room's change log is armed, and the
// hosted open mode keeps its members' edits in a table of its own.
constexpr std::string_view kEngineRows =
    "UPDATE schema_migrations SET applied_at = '';\n"
    "UPDATE session_state SET armed = 0;\n"
    "DROP TABLE IF EXISTS session_edits;\n";
// What the import makes local again (run on the source alone, so a room that
// kept any of it differs): the owner's project path and run folder are read
// through their substitutions, and comments and thread entries lose the
// members that trace their author.
constexpr std::string_view kMadeLocal =
    "UPDATE projects SET doc = json_remove(doc, '$.path');\n"
    "UPDATE ingest_state SET run_dir = '';\n"
    "UPDATE comments SET doc = json_remove(doc, '$.authorId');\n"
    "UPDATE comment_thread SET doc = json_remove(doc, '$.authorId', '$.byCollaborator');\n";

// The store's whole sqlite3 dump, loaded into a scratch database with the
// statements run on its rows before its indexes and triggers are made (so no
// rule of the schema fires and every trigger is still compared), dumped again.
std::optional<std::string> dumpAs(const std::string& db, const base::testing::TempDir& dir, std::string_view sql) {
  using base::testing::ShellQuote;
  // Opens the database read-only, so the comparison cannot change what it compares.
  auto dump = base::testing::Output("sqlite3 -readonly " + ShellQuote(db) + " .dump");
  if (!dump) return std::nullopt;
  // .dump writes every table with its rows first, then the indexes, triggers and views.
  size_t at = std::string::npos;
  // Looks for the earliest of the four kinds of statement. npos is the largest size_t, so a kind
  // that is absent loses in min and does not need a test of its own.
  for (std::string_view head : {"\nCREATE INDEX ", "\nCREATE UNIQUE INDEX ", "\nCREATE TRIGGER ", "\nCREATE VIEW "})
    at = std::min(at, dump->find(head));
  // With nothing to create after the rows, the statements go in just before the closing COMMIT. It
  // is searched from the end because it stands last.
  if (at == std::string::npos) at = dump->rfind("\nCOMMIT;");
  // Each match begins at the newline before the statement, so one further on is the start of a
  // line. The inserted statements end with a newline too and do not run into the next one.
  dump->insert(at + 1, sql);
  const std::string script = dir.Write("dump.sql", *dump);
  // One shell reads the script into memory and dumps it again, so the scratch database is gone
  // when the shell ends. The script file is overwritten by the next call.
  return base::testing::Output("sqlite3 :memory: " + ShellQuote(".read " + script) + " .dump");
}

TEST(Programs, RoomClientPublishesToTheRoomServerProgram) {
  Source src;
  src.Fill();
  (void)src.store->Close();
  base::testing::TempDir dir;
  const rooms::testing::TestCert cert = rooms::testing::MakeCert("room.test");
  const std::string certFile = dir.Write("cert.pem", cert.cert_pem);
  const std::string keyFile = dir.Write("key.pem", cert.key_pem);
  const std::string data = dir.Path() + "/rooms";
  std::filesystem::create_directories(data);
  // The pipes carry the program's whole interface: control lines go in, and the first line out is
  // the server link, printed before the client can be started.
  base::testing::Child server({TANDREL_ROOM_SERVER, "--data", data, "--cert", certFile, "--key", keyFile},
                              {.in = true, .out = true});
  const std::string link = server.ReadLine();
  auto ep = rooms::links::ParseEndpoint(link);
  ASSERT_TRUE(ep) << link;
  // The fingerprint in the link must be that of the certificate given on the command line, since
  // it is what the clients pin.
  EXPECT_EQ(ep->Fingerprint, rooms::links::fingerprint(cert.der));

  base::testing::Child client({TANDREL_ROOM_CLIENT, "publish", "--server", link, "--store",
                               src.dir.Path() + "/src/project.db", "--project", "shop", "--root", "c0ffee"});
  const std::string owner = client.ReadLine();
  EXPECT_EQ(client.Wait(), 0);
  auto invite = rooms::links::ParseInvite(owner);
  ASSERT_TRUE(invite) << owner;
  EXPECT_EQ(invite->Addr, ep->Addr);
  const std::string hosted = data + "/" + invite->Room;
  EXPECT_TRUE(std::filesystem::exists(hosted + "/project.db"));

  // The sqlite3 shell and sha256sum see the room as it landed: its whole dump
  // is the source's as the import makes it local, the change log is armed,
  // and every blob file is named by its content's hash.
  if (base::testing::HaveProgram("sqlite3")) {
    using base::testing::ShellQuote;
    // The hosted side is freed of the engine's own rows only. The source also gets the changes the
    // import makes, so a room that had kept the owner's path or an author's id would differ.
    const auto hostedDump = dumpAs(hosted + "/project.db", dir, kEngineRows);
    ASSERT_TRUE(hostedDump);
    EXPECT_EQ(hostedDump, dumpAs(src.dir.Path() + "/src/project.db", dir, std::string(kEngineRows) + std::string(kMadeLocal)));
    // Two dumps that lacked the comments would be equal as well. Finding a known row shows that
    // there was something to compare.
    EXPECT_NE(hostedDump->find("INSERT INTO comments VALUES(1,'c_1'"), std::string::npos);
    EXPECT_EQ(base::testing::Output("sqlite3 -readonly " + ShellQuote(hosted + "/project.db") +
                                    " 'SELECT armed FROM session_state'"),
              "1\n");
    auto sums = base::testing::Output("cd " + ShellQuote(hosted + "/blobs") + " && find . -type f | sort | xargs sha256sum");
    ASSERT_TRUE(sums);
    std::istringstream lines(*sums);
    std::set<std::string> files;
    // The first two digits of the hash name the folder and the rest the file, so a hash beginning
    // with ab lies at ./ab/ followed by its other 62 digits. The increment collects the sums for
    // the checks below.
    for (std::string sum, path; lines >> sum >> path; files.insert(sum))
      EXPECT_EQ("./" + sum.substr(0, 2) + "/" + sum.substr(2), path);
    // The larger blobs are files; the small ones stay inline in their rows.
    for (const auto& [hash, size] : src.sizes) EXPECT_EQ(files.contains(hash), size > 102400) << size;
    // Two of them are Fill's, of 1 MiB and 2.5 MiB. The empty blob is below the limit of 102,400
    // bytes and has no file.
    EXPECT_EQ(files.size(), 3u);  // and the fixture's 200,000 bytes
  }

  // A wrong publish key gives the server's words.
  ep->Key = rooms::links::randomToken();
  // Run through a shell so that the error output joins the standard output, from which the Child
  // reads its lines.
  base::testing::Child refused({"/bin/sh", "-c", base::testing::ShellQuote(TANDREL_ROOM_CLIENT) +
                                " publish --server " + base::testing::ShellQuote(ep->String()) + " --store " +
                                base::testing::ShellQuote(src.dir.Path() + "/src/project.db") +
                                " --project shop --root c0ffee 2>&1"});
  EXPECT_EQ(refused.ReadLine(), "room-client: Couldn't share the project: This server does not take that "
                                "publish key. Copy the newest server link.");
  EXPECT_NE(refused.Wait(), 0);

  // It speaks h2 over TLS 1.3 with the leaf the link pins.
  if (base::testing::HaveProgram("openssl")) {
    // With its input at an end, s_client does the handshake, prints the session and stops instead
    // of waiting for data.
    auto out = base::testing::Output("openssl s_client -connect " + ep->Addr +
                                     " -tls1_3 -alpn h2 </dev/null 2>/dev/null");
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("ALPN protocol: h2"), std::string::npos) << *out;
    EXPECT_NE(out->find("TLSv1.3"), std::string::npos) << *out;
    auto leaf = base::testing::Output("openssl s_client -connect " + ep->Addr +
                                      " -tls1_3 -alpn h2 </dev/null 2>/dev/null | openssl x509 -outform DER"
                                      " | sha256sum | cut -d' ' -f1");
    ASSERT_TRUE(leaf);
    // The fingerprint is the SHA-256 of the certificate's DER form in hex. Here other programs
    // work it out from what the server really presented; cut adds the newline.
    EXPECT_EQ(*leaf, ep->Fingerprint + "\n");
  }

  // A control line reaches the server: a refused hello.
  server.Write("refuse-hellos\n");
  // This test does not read the server's reply to the control line, so a hello may still overtake
  // it. It tries up to 50 times and fails on the last if the hello is still welcomed.
  for (int i = 0; i < 50; ++i) {
    Player p(*invite, invite->Code, "Ann");
    auto answer = p.Next([](const auto& m) { return m.has_welcome() || m.has_refused(); });
    ASSERT_TRUE(answer);
    if (answer->has_refused()) break;
    ASSERT_LT(i, 49) << "the control never took effect";
  }

  // Closing its input stops the server.
  server.CloseInput();
  EXPECT_EQ(server.Wait(), 0);
}

TEST(Programs, EachControlLineTakesEffect) {
  Source src;
  const std::string picture = src.Add(*uiscene::EncodePNG(uiscene::Image::New(300, 200)));
  base::testing::TempDir dir;
  const rooms::testing::TestCert cert = rooms::testing::MakeCert("room.test");
  base::testing::Child server({TANDREL_ROOM_SERVER, "--data", dir.Path(), "--cert", dir.Write("c.pem", cert.cert_pem),
                               "--key", dir.Write("k.pem", cert.key_pem)},
                              {.in = true, .out = true});
  auto ep = rooms::links::ParseEndpoint(server.ReadLine());
  ASSERT_TRUE(ep);
  auto joined = Joined::Publish(src, *ep);
  ASSERT_TRUE(joined);
  Player& ann = *joined->owner;
  const std::string room = joined->invite.Room;
  // The server answers each control line with one line of its own. Reading it here keeps commands
  // and replies in step and means that the control has been handled before the next check.
  auto send = [&](const std::string& line) {
    server.Write(line + "\n");
    return server.ReadLine();
  };
  // Turns one of the has_ methods of ServerMsg into a predicate for Next.
  auto is = [](bool (v1::ServerMsg::*has)() const) { return [has](const v1::ServerMsg& m) { return (m.*has)(); }; };

  EXPECT_EQ(send("add-column " + room + " Doing"), "ok");
  auto change = ann.Next(is(&v1::ServerMsg::has_change));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->change().seq(), 1u);
  EXPECT_EQ(change->change().rows(0).table(), "task_columns");
  EXPECT_EQ(send("replay " + room), "ok");
  auto replayed = ann.Next(is(&v1::ServerMsg::has_change));
  // The first Change has been taken already, so this must be the repeat, still with the number 1.
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->change().seq(), 1u);

  EXPECT_EQ(send("raise-epoch " + room), "ok");
  EXPECT_TRUE(ann.Next(is(&v1::ServerMsg::has_epoch)));

  EXPECT_EQ(send("exhaust-blobs 1"), "ok");
  // The count was 1, so the first call uses it up and the second gets the blob.
  EXPECT_EQ(blobCall(*joined, picture).error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  EXPECT_TRUE(blobCall(*joined, picture).ok());

  EXPECT_EQ(send("preview png"), "ok");
  {
    grpc::ClientContext call;
    rooms::dial::PrepareCall(call, rooms::dial::Method::kPreview, room);
    v1::PreviewRequest req;
    req.set_token(joined->token);
    req.set_hash(picture);
    req.set_width(135);
    // The control line named a PNG, so the answer must start with the PNG signature although a
    // preview is otherwise a JPEG.
    v1::Chunk out;
    ASSERT_TRUE(joined->stub->Preview(&call, req, &out).ok());
    EXPECT_TRUE(out.data().starts_with("\x89PNG"));
  }

  EXPECT_EQ(send("stop-answering"), "ok");
  EXPECT_EQ(blobCall(*joined, picture, std::chrono::milliseconds(300)).error_code(),
            grpc::StatusCode::DEADLINE_EXCEEDED);
  EXPECT_EQ(send("answer"), "ok");
  EXPECT_TRUE(blobCall(*joined, picture).ok());

  EXPECT_EQ(send("discard-publishes"), "ok");
  Source other;
  ASSERT_TRUE(publish(other, *ep));
  size_t folders = 0;
  // Counts folders only, because the certificate and key files lie in the same directory as the
  // rooms. The one folder is the room published at the start; the discarded one left none.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
    folders += e.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 1u);

  // A refused hello, then the owner's key admitted again.
  auto welcomed = [&] {
    Player p(joined->invite, joined->invite.Code, "Cat");
    auto answer = p.Next([](const v1::ServerMsg& m) { return m.has_welcome() || m.has_refused(); });
    EXPECT_TRUE(answer);
    return answer && answer->has_welcome();
  };
  EXPECT_EQ(send("refuse-hellos"), "ok");
  EXPECT_FALSE(welcomed());
  EXPECT_EQ(send("admit-hellos"), "ok");
  EXPECT_TRUE(welcomed());

  // A bad control line gets an error as its one reply, and the server goes on: the controls after
  // these three still work.
  EXPECT_EQ(send("raise-epoch no-such-room"), "error: room server: no room no-such-room");
  EXPECT_EQ(send("exhaust-blobs many"), "error: exhaust-blobs takes a count");
  EXPECT_EQ(send("shout"), "error: unknown control shout");

  // Everything after the command word is one argument, spaces included, and reaches the members as
  // it stands.
  EXPECT_EQ(send("end The owner ended the session."), "ok");
  auto ended = ann.Next(is(&v1::ServerMsg::has_ended));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->ended().words(), "The owner ended the session.");
  Player bob(joined->invite, joined->invite.Code, "Bob");
  ASSERT_TRUE(bob.Next(is(&v1::ServerMsg::has_welcome)));
  EXPECT_EQ(send("drop"), "ok");
  EXPECT_TRUE(bob.Closed());
  server.CloseInput();
  EXPECT_EQ(server.Wait(), 0);
}

TEST(Programs, TheRoomServerStopsOnSigterm) {
  base::testing::TempDir dir;
  const rooms::testing::TestCert cert = rooms::testing::MakeCert("room.test");
  base::testing::Child server({TANDREL_ROOM_SERVER, "--data", dir.Path(), "--cert", dir.Write("c.pem", cert.cert_pem),
                               "--key", dir.Write("k.pem", cert.key_pem)},
                              {.in = true, .out = true});
  // The link is printed once the server is running, so waiting for it keeps the signal from
  // arriving during the start.
  ASSERT_TRUE(rooms::links::ParseEndpoint(server.ReadLine()));
  server.Send(SIGTERM);
  const int status = server.Wait();
  // A process killed by the signal would fail WIFEXITED. The test asks for a server that catches
  // SIGTERM and exits by itself with 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The Node peers beside this file's programs: @grpc/grpc-js as a client, and
// a sink on node:http2 that reads the gRPC frames itself.
bool haveNode() { return std::string_view(TANDREL_NODE).size() > 0; }

// SHA-256 in lower-case hex, the form in which blobs are named.
std::string sha256Hex(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The upper four bits give the first digit and the lower four the second: the byte 47 is 2 * 16
  // + 15 and becomes 2f.
  for (unsigned char c : d) out += {kHex[c >> 4], kHex[c & 15]};
  return out;
}

TEST(Interop, NodePublishesToTheRoomServerProgram) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  Source src;
  src.Fill();
  base::testing::TempDir dir;
  const std::string streamFile = dir.Path() + "/stream.bin";
  {
    // The inner block closes the file, and so writes out what is buffered, before the Node program
    // opens it.
    std::ofstream out(streamFile, std::ios::binary);
    // Each message is preceded by its length, because protobuf messages do not mark their own end.
    // The reader needs it to cut the file into messages again.
    for (const auto& p : recorded(src)) ASSERT_TRUE(google::protobuf::util::SerializeDelimitedToOstream(p, &out));
  }
  const rooms::testing::TestCert cert = rooms::testing::MakeCert("room.test");
  const std::string data = dir.Path() + "/rooms";
  std::filesystem::create_directories(data);
  base::testing::Child server({TANDREL_ROOM_SERVER, "--data", data, "--cert", dir.Write("c.pem", cert.cert_pem),
                               "--key", dir.Write("k.pem", cert.key_pem)},
                              {.in = true, .out = true});
  const std::string link = server.ReadLine();
  ASSERT_TRUE(rooms::links::ParseEndpoint(link)) << link;

  base::testing::Child node({TANDREL_NODE, TANDREL_E2E_ROOM "/publish_client.mjs", link, streamFile});
  const std::string line = node.ReadLine();
  // The line was read before the wait and is shown on failure, since it may hold the reason.
  ASSERT_EQ(node.Wait(), 0) << line;
  const auto reply = nlohmann::json::parse(line);
  const std::string room = reply.at("room");
  EXPECT_TRUE(rooms::links::IsToken(room));
  EXPECT_TRUE(rooms::links::IsToken(reply.at("owner_key").get<std::string>()));
  EXPECT_TRUE(std::filesystem::exists(data + "/" + room + "/project.db"));
  // Every blob landed whole under its hash.
  for (const auto& [hash, size] : src.sizes) {
    // The two larger blobs are read from their files. The empty one has none: the stream fails to
    // open and yields no bytes, which matches both its size and its hash.
    std::ifstream in(paths::BlobPath(data + "/" + room + "/blobs", hash), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), size);
    EXPECT_EQ(sha256Hex(bytes), hash);
  }
  // Another pin: the Node client refuses the server before any call.
  auto ep = *rooms::links::ParseEndpoint(link);
  // A pin of the right form that belongs to no certificate here, so the link still parses and the
  // client has to compare the pin itself.
  ep.Fingerprint = std::string(64, 'a');
  base::testing::Child pinned({"/bin/sh", "-c", base::testing::ShellQuote(TANDREL_NODE) + " " +
                               base::testing::ShellQuote(TANDREL_E2E_ROOM "/publish_client.mjs") + " " +
                               base::testing::ShellQuote(ep.String()) + " " + base::testing::ShellQuote(streamFile) +
                               " 2>&1"});
  EXPECT_NE(pinned.ReadRest().find("the server's certificate isn't the one the link names"), std::string::npos);
  EXPECT_NE(pinned.Wait(), 0);
  server.CloseInput();
  EXPECT_EQ(server.Wait(), 0);
}

// The Node sink on its port; each publish's report is one line of its output.
// Given a source store, it also checks the table parts against its tables.
struct NodeSink {
  // The order of the members is the order of the start: the folder, certificate and key must exist
  // before node is launched with them, and endpoint comes last because it reads the port from the
  // sink's first line.
  base::testing::TempDir dir;
  rooms::testing::TestCert cert = rooms::testing::MakeCert("room.test");
  std::string key = rooms::links::randomToken();
  base::testing::Child node;
  rooms::links::Endpoint endpoint;
  explicit NodeSink(const std::string& source = "")
      : node({TANDREL_NODE, TANDREL_E2E_ROOM "/publish_sink.mjs", dir.Write("c.pem", cert.cert_pem),
              dir.Write("k.pem", cert.key_pem), key, source},
             {.in = true, .out = true}),
        endpoint{"127.0.0.1:" + node.ReadLine(), rooms::links::fingerprint(cert.der), key} {}
  // The end of its input tells the sink to stop. Waiting for it keeps the process from outliving
  // the test's folder.
  ~NodeSink() {
    node.CloseInput();
    node.Wait();
  }
};

TEST(Interop, PublishesToANodeServerThatReadsTheFrames) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  Source src;
  src.Fill();
  NodeSink sink(src.dir.Path() + "/src/project.db");
  auto invite = publish(src, sink.endpoint);
  // The sink's report is read before the invite is checked, so that a failed publish can show both
  // sides.
  const std::string line = sink.node.ReadLine();
  ASSERT_TRUE(invite) << invite.error().Message() << "\n" << line;
  const auto report = nlohmann::json::parse(line);
  ASSERT_FALSE(report.contains("failed")) << line;
  EXPECT_EQ(invite->Room, report.at("room"));
  // The sink makes up the room and the owner key and reports them, so equality shows that the
  // client passed the reply on unchanged.
  EXPECT_EQ(invite->Code, report.at("owner_key"));
  EXPECT_EQ(invite->Addr, sink.endpoint.Addr);
  EXPECT_EQ(invite->Fingerprint, sink.endpoint.Fingerprint);
  EXPECT_EQ(report.at("project"), "shop");
  EXPECT_EQ(report.at("root_commit"), "c0ffee");
  EXPECT_GT(report.at("tables").get<int>(), 0);
  EXPECT_GT(report.at("compressed").get<int>(), 0);
  // The same cut as in the recorded stream, this time counted by a reader that shares no code with
  // the sender.
  const std::map<size_t, std::vector<size_t>> want = {
      {0, {0}}, {1 << 20, {1 << 20, 0}}, {(5 << 20) / 2, {1 << 20, 1 << 20, 1 << 19}}};
  for (const auto& [hash, size] : src.sizes)
    EXPECT_EQ(report.at("chunks").at(hash).get<std::vector<size_t>>(), want.at(size)) << size;

  // A refusal of the sink reaches the person as its words alone.
  NodeSink other;
  // The sink knows the key it was started with, so changing only the endpoint makes the two
  // differ.
  other.endpoint.Key = rooms::links::randomToken();
  auto refused = publish(src, other.endpoint);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "node sink: the publish key is not this server's");

  // Against another project's tables, the parts no longer match.
  Source empty;
  // The sink compares the rows it receives with this database, which has none of what Fill wrote.
  // It fails at a table, and the name of that table follows the words checked below.
  NodeSink stale(empty.dir.Path() + "/src/project.db");
  auto mismatched = publish(src, stale.endpoint);
  ASSERT_FALSE(mismatched);
  EXPECT_TRUE(mismatched.error().Message().starts_with("node sink: the rows of ")) << mismatched.error().Message();
}

}  // namespace
}  // namespace tandrel::roomtest
