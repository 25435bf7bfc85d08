// Guests of the loopback room server: joining as owner and as guest, the
// people and their presence, the room's rows reaching every copy, edits
// through the write interface, the waits between reconnections and leaving.
#include "rooms/guest/guest.h"

#include <arpa/inet.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/json.h"
#include "base/testing/child.h"
#include "base/testing/temp_dir.h"
#include "rooms/dial/dial.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/guest/testing/guest_fixture.h"
#include "rooms/links/links.h"
#include "rooms/load/load.h"
#include "rooms/proto/session.grpc.pb.h"
#include "rooms/publish/publish.h"
#include "roomserver/intent_handler.h"
#include "roomserver/room_server.h"
#include "store/collab/boards.h"
#include "store/collab/comments.h"
#include "store/session/replica.h"
#include "store/session/testing/fixture.h"
#include "store/blobs.h"
#include "uiscene/encode.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::guest {
namespace {

namespace fs = std::filesystem;
using guesttest::eventually;
using guesttest::mustJoin;
using guesttest::Room;
using guesttest::Seen;
using namespace std::chrono_literals;
using store::sessiontest::kBg;
using namespace guesttest;

// Ann's view and Bob's are checked separately, because each guest builds its own list from what
// the server sends. Bob joins with the share invite taken from Ann's session, so Ann has to join
// first.
TEST(Join, OwnerAndGuestSeeEachOtherWithTheirPresence) {
  Room room;
  Seen ann_seen, bob_seen;
  auto ann = mustJoin(room.Config(room.owner, "Ann", ann_seen));
  ASSERT_TRUE(ann);
  ASSERT_EQ(ann->OwnerInvite(), room.owner);
  auto share = ann->ShareInvite();
  ASSERT_TRUE(share);
  EXPECT_NE(share->Code, room.owner.Code);
  EXPECT_EQ(share->Room, room.owner.Room);
  EXPECT_EQ(ann->Project(), "shop");
  EXPECT_EQ(ann->RootCommit(), "c0ffee");
  EXPECT_FALSE(ann->TempCopy());

  // A name of blanks joins as "Guest"; a guest gets no share key.
  auto bob = mustJoin(room.Config(*share, "   ", bob_seen));
  ASSERT_TRUE(bob);
  EXPECT_FALSE(bob->ShareInvite());
  EXPECT_FALSE(bob->OwnerInvite());

  // Presence goes out without an answer to wait for, so Ann's list is polled until the frame shows
  // up. The other fields are then read from a fresh list, since the one inside the lambda is gone
  // by that point.
  people::Presence here;
  here.Frame = "f1";
  here.Over = "pay";
  here.X = 3;
  bob->SetPresence(here);
  ASSERT_TRUE(eventually([&] {
    auto list = ann->People();
    const people::Person* b = find(*list, bob->Me());
    return list->size() == 2 && b != nullptr && b->Here.Frame == "f1";
  }));
  // The list has to stay in a named variable: find returns a pointer into it, and b is read
  // several times below.
  const auto list = ann->People();
  const people::Person* b = find(*list, bob->Me());
  EXPECT_EQ(b->Name, "Guest");
  EXPECT_FALSE(b->Owner);
  EXPECT_EQ(b->Here.Over, "pay");
  EXPECT_EQ(b->Here.X, 3);
  ASSERT_TRUE(eventually([&] {
    auto l = bob->People();
    const people::Person* a = find(*l, ann->Me());
    return l->size() == 2 && a != nullptr && a->Owner && a->Name == "Ann";
  }));
  ann->Leave();
  bob->Leave();
  EXPECT_TRUE(ann_seen.Lines().empty());
  EXPECT_TRUE(bob_seen.Lines().empty());
}

TEST(Join, IsRefusedBeforeAnythingOpensOrWithTheServersWords) {
  Room room;
  Seen seen;
  // The first id has 36 characters but starts with a capital, the second has 35 and the third 37.
  // Each breaks one rule of the id: its length, or its lower case.
  for (const std::string& id : {"A" + std::string(35, 'a'), std::string(35, 'a'), std::string(37, 'a')}) {
    links::Invite bad = room.owner;
    bad.Room = id;
    auto g = Join(kBg, room.Config(bad, "Ann", seen));
    ASSERT_FALSE(g) << id;
    EXPECT_EQ(g.error().Message(), "Use a current invite from the Tandrel server.");
  }
  // The refusals above have to come before the member's folder is made; a folder left here would
  // mean a bad invite had already touched the disk.
  EXPECT_FALSE(fs::exists(room.dir.Path() + "/Ann"));

  // From here the invite itself is well formed, so the join gets as far as the server and the
  // error carries the room's own words.
  room.server->RefuseHellos(true);
  auto g = Join(kBg, room.Config(room.owner, "Ann", seen));
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().Message(), "This room does not take that key. Ask the project owner for a new link.");
  EXPECT_TRUE(seen.Sleeps().empty());  // never retried

  // A caller's context that ends while joining is the join's error.
  room.server->RefuseHellos(false);
  // The context is cancelled before Join is called, so the result does not depend on timing.
  // Hellos are accepted again first, or the room's refusal could be the error that comes back.
  auto [ctx, cancel] = base::WithCancel(kBg);
  cancel();
  g = Join(ctx, room.Config(room.owner, "Ann", seen));
  ASSERT_FALSE(g);
  EXPECT_TRUE(base::Is(g.error(), base::ErrCanceled)) << g.error().Message();
}

// A server that takes the connection and never answers, or a port nobody
// listens on: the first join ends within the dial's limit, saying why.
TEST(Join, AServerThatNeverAnswersEndsTheFirstJoinWithTheCause) {
  Room room;
  Seen seen;
  // This socket is bound but never listens, so it supplies the closed address: it keeps the port
  // taken for the length of the test, and the kernel refuses connections to it. The silent address
  // comes from the socket named listening.
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  // The port is left at zero, so the kernel picks a free one at bind, and getsockname reads it
  // back into the same struct.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string closed_addr = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));  // bound, not listening
  const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // getsockname has just written the first socket's port into this struct. Without the reset, the
  // second bind would ask for a port already in use and fail.
  a.sin_port = 0;
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Nothing calls accept. The kernel still completes the TCP handshake for a connection in the
  // backlog, so the dial gets through and the wait happens in the TLS step, as the expected words
  // say.
  ASSERT_EQ(::listen(listening, 8), 0);
  len = sizeof a;
  ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string silent_addr = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  struct Case {
    std::string_view name;
    std::string addr, want;
  };
  // The prefix tells which step failed: "tls" once the connection stood, "dial" when it was never
  // made. The 300ms in the first text is the DialLimit set in the loop, so the two have to change
  // together.
  const Case cases[] = {
      {"silent", silent_addr, "tls " + silent_addr + ": context deadline exceeded (no answer within 300ms)"},
      {"closed", closed_addr, "dial " + closed_addr + ": " + std::strerror(ECONNREFUSED)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    links::Invite invite = room.owner;
    invite.Addr = c.addr;
    JoinConfig cfg = room.Config(invite, "Ann", seen);
    cfg.DialLimit = std::chrono::milliseconds(300);
    auto g = Join(kBg, cfg);  // the caller sets no deadline
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().Message(), c.want);
  }
  EXPECT_TRUE(seen.Sleeps().empty());  // a first join is never retried
  ::close(listening);
  ::close(silent);
}

TEST(Copies, AWriteOnTheHostedStoreAndAnEditOfAGuestReachEveryCopy) {
  Room room;
  Seen ann_seen, bob_seen;
  auto ann = mustJoin(room.Config(room.owner, "Ann", ann_seen));
  ASSERT_TRUE(ann);
  auto bob = mustJoin(room.Config(*ann->ShareInvite(), "Bob", bob_seen));
  ASSERT_TRUE(bob);
  EXPECT_TRUE(holdsComment(*bob->Store(), "c_1"));  // loaded at the join

  std::string hosted_board;
  // The lambda names its return type because TRY returns early with an error while the last line
  // returns Ok; the two need one common type.
  ASSERT_TRUE(room.server->Write(room.id, [&](store::Store& s) -> base::Status {
    hosted_board = TRY(store::AddBoard(kBg, s, "Hosted", kAnn)).ID;
    return base::Ok();
  }));
  // Nobody's call waits for this write, so both copies are polled until the server's rows arrive.
  EXPECT_TRUE(eventually([&] { return holdsBoard(*ann, hosted_board) && holdsBoard(*bob, hosted_board); }));

  // Bob's edit goes through his edit queue; its rows reach him before the answer.
  auto board = bob->Writes().AddBoard(kBg, "Launch", kAnn);
  ASSERT_TRUE(board) << board.error().Message();
  EXPECT_EQ(board->Name, "Launch");
  // The hosted store is read without polling, because an answered edit has already been applied
  // there. The call passed kAnn as author, yet the row carries Bob: the room puts the joined
  // guest's name on an edit.
  EXPECT_TRUE(holdsBoard(*room.server->Rooms().at(0).store,
                         [&](const store::Board& b) { return b.ID == board->ID && b.Author.Name == "Bob"; }));
  EXPECT_TRUE(holdsBoard(*bob, board->ID));
  // Ann gets the row on her own stream, at a time not tied to Bob's answer, so her copy is polled
  // while Bob's is checked at once.
  EXPECT_TRUE(eventually([&] { return holdsBoard(*ann, board->ID); }));

  // A refusal of the room is the store's error, with the server's words.
  auto renamed = bob->Writes().RenameBoard(kBg, "b_none", "x", kAnn);
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(base::Is(renamed.error(), store::ErrNotFound)) << renamed.error().Message();
}

// Two guests join with the same configuration at the same time. The first holds the lease on the
// retained copy, and the second has to work without it, without an edit queue, and without leaving
// anything on disk.
TEST(Copies, AGuestOnATemporaryCopySendsDirectlyAndLeavesNoFolder) {
  Room room;
  Seen first_seen, second_seen;
  auto first = mustJoin(room.Config(room.owner, "Ann", first_seen));
  ASSERT_TRUE(first);
  // The same member folders: the lease is held, so this copy is temporary.
  auto second = mustJoin(room.Config(room.owner, "Ann", second_seen));
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->TempCopy());
  EXPECT_FALSE(fs::exists(second->CopyDir() + "/edits.db"));

  auto board = second->Writes().AddBoard(kBg, "Direct", kAnn);
  ASSERT_TRUE(board) << board.error().Message();
  // The count is two because the room starts with one board and the direct edit adds the other.
  EXPECT_TRUE(eventually([&] {
    auto list = store::ListBoards(kBg, *first->Store());
    return list && list->size() == 2;
  }));

  // Leaving twice, from two threads at once, closes once.
  const std::string dir = second->CopyDir();
  // This call and the one on the next line may overlap; the third, after the join, comes when the
  // guest is already closed. All three have to return normally.
  std::thread other([&] { second->Leave(); });
  second->Leave();
  other.join();
  second->Leave();
  EXPECT_TRUE(second->done().Raised());
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(second_seen.Lines().empty());
  // The request is sent past the write interface, to show that the sending step itself reports the
  // end of the session.
  auto after = second->sendIntent(kBg, "AddBoard", R"(["x"])");
  ASSERT_FALSE(after);
  EXPECT_TRUE(base::Is(after.error(), ErrSessionEnded));

  // The retained copy's lease is free again once its guest left.
  first->Leave();
  EXPECT_TRUE(first_seen.Lines().empty());
  Seen third_seen;
  // The configuration is the same as for the two guests before, so the one thing that differs is
  // that the lease is free.
  auto third = mustJoin(room.Config(room.owner, "Ann", third_seen));
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->TempCopy());
}

TEST(Intents, AQueuedEditAnsweredWithRetryIsSentAgainAfterTheReconnectionAndLandsOnce) {
  Room room;
  std::mutex mu;
  std::vector<std::string> keys;  // the edit key of every AddBoard that arrived
  // The handler turns the first AddBoard away with a retry and applies the second, so one call of
  // the edit queue has to produce two arrivals.
  room.server->HandleIntents(roomtest::IntentCallHandler([&](const roomtest::IntentCall& call) {
    bool first = false;
    {
      // The handler and the test body both use keys, hence the mutex. The lock ends with this
      // block, before ApplyIntent does its work.
      std::lock_guard lock(mu);
      if (call.op == "AddBoard") {
        keys.push_back(call.edit_key);
        first = keys.size() == 1;
      }
    }
    if (!first) return roomtest::ApplyIntent(call);
    roomtest::IntentAnswer again;
    // The escaped bytes before "send" must not reach the log: the line expected further down has
    // the same words without them.
    again.refused = "Busy, \xE2\x80\xAEsend again.";
    again.retry = true;
    return again;
  }));
  Seen seen;
  auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
  ASSERT_TRUE(ann);
  auto board = ann->Writes().AddBoard(kBg, "Twice sent", kAnn);
  ASSERT_TRUE(board) << board.error().Message();
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(keys.size(), 2u);
    // Both arrivals carry the same key, which marks them as one edit sent twice rather than two
    // edits.
    EXPECT_EQ(keys[0], keys[1]);
  }
  // One reconnection means one wait, the first step of one second. The configured sleeper records
  // it.
  EXPECT_EQ(seen.Sleeps(), (std::vector<base::Clock::duration>{1s}));
  ASSERT_EQ(seen.Lines().size(), 1u);
  EXPECT_EQ(seen.Lines()[0], "mp: the connection to the server dropped, joining again: Busy, send again.");
  int named = 0;
  auto hosted = store::ListBoards(kBg, *room.server->Rooms().at(0).store);
  ASSERT_TRUE(hosted);
  // Counting by name catches a double landing: had both arrivals been applied, the count would be
  // two.
  for (const auto& b : *hosted) named += b.Name == "Twice sent";
  EXPECT_EQ(named, 1);
}

TEST(Intents, ADirectRequestOpenWhenTheConnectionDropsGetsTheDroppedWords) {
  Room room;
  Seen first_seen, second_seen;
  auto first = mustJoin(room.Config(room.owner, "Ann", first_seen));
  ASSERT_TRUE(first);
  auto second = mustJoin(room.Config(room.owner, "Ann", second_seen));  // temporary: no queue
  ASSERT_TRUE(second && second->TempCopy());
  // The signal orders the two threads: the streams are dropped once the server has the request, so
  // the request is surely open at that moment.
  base::Signal arrived;
  room.server->HandleIntents(roomtest::IntentCallHandler([&](const roomtest::IntentCall&) {
    arrived.Raise();
    roomtest::IntentAnswer silent;
    // With none set the server sends no answer at all, which leaves the caller waiting until the
    // connection goes.
    silent.none = true;
    return silent;
  }));
  // AddBoard blocks this thread until it has a result, so the drop has to come from another one.
  std::thread dropper([&] {
    arrived.Wait();
    room.server->DropStreams();
  });
  auto r = second->Writes().AddBoard(kBg, "Lost", kAnn);
  // The join stands before the first assertion because a failed ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole process.
  dropper.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "The connection to the server dropped before it answered. Look whether the change landed, then try again.");
}

TEST(Copies, ANewerEpochOfTheRoomReloadsTheCopy) {
  Room room;
  Seen seen;
  auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
  ASSERT_TRUE(ann);
  // A stamp that cannot be read counts as epoch 0. The check that the first value is above 0
  // therefore also catches a failed read.
  auto stampEpoch = [&] {
    auto stamp = store::ReadReplicaStamp(kBg, *ann->Store());
    return stamp ? stamp->Epoch : 0;
  };
  const uint64_t before = stampEpoch();
  ASSERT_GT(before, 0u);
  // The captured rows change: the room announces a higher epoch.
  ASSERT_TRUE(room.server->Write(room.id, [](store::Store& s) {
    // The new row and the higher epoch are written together. The copy has to end up with the new
    // epoch and with the row as well, which the comparison of both stores' parts shows.
    return store::sessiontest::rawWrite(
        s, {"INSERT INTO runs(id, doc, status) VALUES ('r2', '{}', 'finished')",
            "UPDATE session_state SET epoch = epoch + 1"});
  }));
  EXPECT_TRUE(eventually([&] { return stampEpoch() == before + 1; }));
  EXPECT_EQ(store::sessiontest::partsOf(*ann->Store(), false),
            store::sessiontest::partsOf(*room.server->Rooms().at(0).store, false));
}


// Each Change holds one row, so the count of Changes is also the count of rows. 20000 small ones
// are held and 20001 are too many; four documents of 60 MiB (240 MiB) are held and five (300 MiB)
// are too much.
TEST(Load, WhatIsHeldMeanwhileIsBoundedByCountAndByBytes) {
  struct Case {
    size_t count;
    size_t bytes;  // of each Change's document
    std::string words;
  };
  const std::string kDone = "The room closed.";
  const std::string kTooMuch = "too much came while the project loaded";
  for (const Case& c : {Case{20000, 1, kDone}, Case{20001, 1, kTooMuch}, Case{4, 60 << 20, kDone},
                        Case{5, 60 << 20, kTooMuch}}) {
    Scripted room;
    // The script sends Changes and then the end of the room, but no project data, so the guest has
    // to hold what arrives. Join fails in every case, and its words tell whether the bound or the
    // end of the room came first.
    room.script = [&](Scripted::PlayStream& stream) {
      v1::ServerMsg change;
      auto* row = change.mutable_change()->add_rows();
      row->set_table("comments");
      row->set_key(R"({"id":"c_9"})");
      row->set_doc(std::string(c.bytes, 'x'));
      for (size_t i = 1; i <= c.count; ++i) {
        // The same message is sent each time with the next number. Its row was added once before
        // the loop, so the messages do not grow.
        change.mutable_change()->set_seq(i);
        // Once the guest gives up over the bound it may close the stream; Write then returns false
        // and the script stops.
        if (!stream.Write(change)) return;
      }
      v1::ServerMsg end;
      end.mutable_ended()->set_words(kDone);
      stream.Write(end);
    };
    base::testing::TempDir dir;
    JoinConfig cfg;
    cfg.Invite = room.Invite();
    cfg.Name = "Ann";
    cfg.Dir = dir.Path() + "/joined";
    cfg.KeyDir = dir.Path() + "/data";
    auto g = Join(kBg, cfg);
    ASSERT_FALSE(g) << c.count;
    EXPECT_EQ(g.error().Message(), c.words) << c.count << " of " << c.bytes;
  }
}

// A fetch makes five attempts with four waits between them. Four busy answers leave the fifth
// attempt to succeed; with five, the last one fails too and no further wait follows, so the
// recorded waits are equal in both cases.
TEST(Fetch, ABlobComesAfterFourBusyAnswersAndNotAfterFive) {
  Room room;
  Seen seen;
  auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
  ASSERT_TRUE(ann);
  const std::string& hash = room.blobs.at(2);  // 200,000 bytes
  struct Case {
    int busy;
    bool ok;
  };
  for (const Case c : {Case{4, true}, Case{5, false}}) {
    {
      std::lock_guard lock(seen.mu);
      // Both cases share one Seen, so the waits of the case before are cleared; otherwise the
      // second comparison would see eight.
      seen.sleeps.clear();
    }
    room.server->ExhaustBlobs(c.busy);
    size_t got = 0;
    base::Status st = ann->fetch(kBg, hash, [&](std::span<const uint8_t> b) {
      got += b.size();
      return base::Ok();
    });
    EXPECT_EQ(seen.Sleeps(), (std::vector<base::Clock::duration>{250ms, 500ms, 1s, 2s})) << c.busy;
    if (c.ok) {
      ASSERT_TRUE(st) << st.error().Message();
      EXPECT_EQ(got, 200000u);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), "The server is busy. Try again.");
      // The words alone do not let a caller tell one failure from another, so the RPC status has
      // to remain reachable inside the error.
      const auto* rpc = base::As<dial::RpcStatus>(st.error());
      ASSERT_NE(rpc, nullptr) << "the status code reaches the caller";
      EXPECT_EQ(rpc->code, 8);
      // The writer was never called with data, so a caller that stores the bytes is not left with
      // part of a blob.
      EXPECT_EQ(got, 0u);
    }
  }
  room.server->ExhaustBlobs(0);
  // A writer's error is the fetch's error as it is.
  const base::Error full = base::Error("disk full");
  base::Status st = ann->fetch(kBg, hash, [&](std::span<const uint8_t>) { return base::Fail(full); });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "disk full");
}

TEST(Reconnection, WaitsOneToSixSecondsThenTheSessionEnds) {
  Room room;
  Seen seen;
  auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
  ASSERT_TRUE(ann);

  // A reconnection that loads starts the waits afresh.
  for (int round = 0; round < 2; ++round) {
    room.server->DropStreams();
    // Waiting for the recorded sleep makes sure the guest has noticed this drop before the edit
    // below is made.
    ASSERT_TRUE(eventually([&] { return seen.Sleeps().size() == static_cast<size_t>(round + 1); }));
    // An edit answered means the new connection has loaded.
    auto b = ann->Writes().AddBoard(kBg, "Round " + std::to_string(round), kAnn);
    ASSERT_TRUE(b) << b.error().Message();
  }
  // Two waits of one second, not one and then two: the load after the first drop set the steps
  // back.
  EXPECT_EQ(seen.Sleeps(), (std::vector<base::Clock::duration>{1s, 1s}));

  room.server.reset();  // the server is gone for good
  ASSERT_TRUE(seen.over.WaitFor(20s));
  const auto sleeps = seen.Sleeps();
  // The first two entries belong to the rounds above. After them come six failed attempts with
  // waits growing from one to six seconds, and then the session ends.
  EXPECT_EQ(std::vector<base::Clock::duration>(sleeps.begin() + 2, sleeps.end()),
            (std::vector<base::Clock::duration>{1s, 2s, 3s, 4s, 5s, 6s}));
  EXPECT_EQ(seen.ended, (std::vector<std::string>{"The connection to the server was lost."}));
  EXPECT_TRUE(ann->People()->empty());
  EXPECT_TRUE(ann->done().WaitFor(10s));
  size_t drops = 0;
  for (const auto& line : seen.Lines()) {
    drops += line.starts_with("mp: the connection to the server dropped, joining again: ");
    // Log lines may end up in front of others, so neither the key nor the fingerprint of the
    // invite may appear in any of them.
    EXPECT_EQ(line.find(room.owner.Code), std::string::npos) << line;
    EXPECT_EQ(line.find(room.owner.Fingerprint), std::string::npos) << line;
  }
  // Two drops in the rounds and six attempts after the server went make eight lines, one for each
  // wait.
  EXPECT_EQ(drops, 8u);
  // The copy stays readable after the end, until Leave.
  EXPECT_TRUE(holdsComment(*ann->Store(), "c_1"));
  // An edit made now stays queued.
  auto saved = ann->Writes().AddBoard(kBg, "Later", kAnn);
  // The call returns an error although the edit is kept: the caller has no answer from the room,
  // and the words say what happens next.
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Message(), "Your edit was saved. Tandrel will send it when the room is available.");
}

TEST(Reconnection, WithoutASleeperTheWaitIsRealTime) {
  Room room;
  Seen seen;
  JoinConfig cfg = room.Config(room.owner, "Ann", seen);
  // room.Config supplies a sleeper that records waits; clearing it brings in the real clock.
  cfg.Sleep = nullptr;
  auto ann = mustJoin(std::move(cfg));
  ASSERT_TRUE(ann);
  const auto start = std::chrono::steady_clock::now();
  room.server->DropStreams();
  // The log line shows that the guest has seen the drop. An edit made earlier could still meet the
  // old connection.
  ASSERT_TRUE(eventually([&] { return !seen.Lines().empty(); }));
  auto b = ann->Writes().AddBoard(kBg, "After a second", kAnn);  // waits for the new connection's load
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(seen.Lines().size(), 1u);
}

// An ended room stops the guest at once, with no wait. A dropped stream is tried again after one
// second, and the refused hello on that attempt ends the session.
TEST(Reconnection, EndedOrARefusedHelloIsNotRetriedAndItsWordsAreCleaned) {
  struct Case {
    bool refuse;  // else: Ended
    std::vector<base::Clock::duration> sleeps;
    std::string words;
  };
  for (const Case& c : {Case{false, {}, "The owner closed the room."},
                        Case{true, {1s}, "This room does not take that key. Ask the project owner for a new link."}}) {
    Room room;
    Seen seen;
    auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
    ASSERT_TRUE(ann);
    if (c.refuse) {
      // The refusal is set before the drop, or the guest could get back in before it takes effect.
      room.server->RefuseHellos(true);
      room.server->DropStreams();
    } else {
      // The literal is split because a hex escape takes every hex digit that follows, and the "c"
      // of "closed" is one. The escaped bytes are missing from the words expected.
      room.server->End("The owner \xE2\x80\xAE" "closed the room.");
    }
    ASSERT_TRUE(seen.over.WaitFor(10s));
    EXPECT_EQ(seen.ended, (std::vector<std::string>{c.words}));
    EXPECT_EQ(seen.Sleeps(), c.sleeps);
    EXPECT_TRUE(ann->People()->empty());
    EXPECT_TRUE(ann->done().WaitFor(10s));
  }
}

// room-client join as the owner in its own process, beside a guest here.
TEST(RoomClient, JoinsSeesPeopleSetsPresenceEditsAndLeaves) {
  Room room;
  Client ann(room, room.owner, "Ann", std::nullopt);
  auto& client = ann.child;
  auto next = [&](std::string_view kind) { return ann.Next(kind); };
  const base::JsonValue joined = next("joined");
  ASSERT_TRUE(joined.is_object());
  // The default is true, so an event without the field fails the check instead of passing
  // unnoticed.
  EXPECT_FALSE(joined.value("temp", true));
  auto share = links::ParseInvite(joined.value("share", ""));
  ASSERT_TRUE(share);

  Seen seen;
  auto bob = mustJoin(room.Config(*share, "Bob", seen));
  ASSERT_TRUE(bob);
  // People events can come with just one person before Bob is seen. The loop reads on until two
  // are listed, and stops as well when no further event object comes.
  for (base::JsonValue people = next("people"); people.is_object(); people = next("people")) {
    if (people["people"].size() == 2) break;
  }
  client.Write("presence {\"frame\":\"f1\",\"x\":2}\n");
  EXPECT_TRUE(eventually([&] {
    auto list = bob->People();
    for (const auto& p : *list)
      if (p.Owner && p.Here.Frame == "f1" && p.Here.X == 2) return true;
    return false;
  }));

  client.Write("op AddBoard [\"From afar\"]\n");
  const base::JsonValue result = next("result");
  ASSERT_TRUE(result.is_object());
  // The value is JSON inside a JSON string. With exceptions turned off, bad text gives a discarded
  // value, which the is_object check below catches.
  const auto board = base::JsonValue::parse(result.value("value", ""), nullptr, false);
  ASSERT_TRUE(board.is_object()) << result.dump();
  EXPECT_TRUE(eventually(
      [&] { return holdsBoard(*bob->Store(), [](const store::Board& b) { return b.Name == "From afar"; }); }));
  client.Write("op RenameBoard [\"b_none\", \"x\"]\n");
  const base::JsonValue refused = next("error");
  EXPECT_EQ(refused.value("op", ""), "RenameBoard");

  client.Write("leave\n");
  EXPECT_TRUE(next("left").is_object());
  const int status = client.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(eventually([&] { return bob->People()->size() == 1; }));
}

// room-client join in its own process: each Change applied is an event, a
// blob the copy lacks is read through it from the room, and a preview is
// asked of the room once and then served from the room's folder.
TEST(RoomClient, ReportsChangesReadsBlobsThroughTheCopyAndKeepsPreviews) {
  Room room;
  const std::string png = *uiscene::EncodePNG(uiscene::Image::New(400, 300));
  std::string picture;
  // The picture is stored before the client starts, so the room has it by the time a preview is
  // asked for.
  ASSERT_TRUE(room.server->Write(room.id, [&](store::Store& s) -> base::Status {
    picture = TRY(store::PutBlob(kBg, s, store::BytesReader(std::string_view(png)))).Hash;
    return base::Ok();
  }));
  Client ann(room, room.owner, "Ann", std::nullopt);
  auto& client = ann.child;
  auto next = [&](std::string_view kind) { return ann.Next(kind); };
  const base::JsonValue joined = next("joined");
  ASSERT_TRUE(joined.is_object());
  // The previews folder lies beside the copy, so the parent of the reported copy path is kept for
  // building the path below.
  const fs::path folder = fs::path(joined.value("copy", "")).parent_path();

  ASSERT_TRUE(room.server->Write(room.id, [&](store::Store& s) -> base::Status {
    TRY(store::AddBoard(kBg, s, "Hosted", kAnn));
    return base::Ok();
  }));
  const base::JsonValue applied = next("changes applied");
  ASSERT_TRUE(applied.is_object());
  EXPECT_GT(applied.value("seq", 0u), 0u);
  EXPECT_GE(applied.value("rows", 0u), 1u);

  const std::string& large = room.blobs.at(2);  // 200,000 bytes, not in the copy yet
  client.Write("blob " + large + "\n");
  const base::JsonValue blob = next("blob");
  EXPECT_EQ(blob.value("size", 0u), 200000u) << blob.dump();
  EXPECT_EQ(blob.value("sha256", ""), large);

  // The first two characters of the hash name a folder and the rest names the file: a hash
  // "abcd..." is kept under "ab/cd...".
  const std::string kept = (folder / "previews-v1" / "135" / picture.substr(0, 2) / picture.substr(2)).string();
  // Both rounds have to name the same file. The count after the loop shows that the second did not
  // ask the room again.
  for (int i = 0; i < 2; ++i) {
    client.Write("preview " + picture + " 0\n");
    const base::JsonValue preview = next("preview");
    EXPECT_EQ(preview.value("path", ""), kept) << preview.dump();
  }
  EXPECT_EQ(room.server->PreviewsAsked(picture, 135), 1);
  EXPECT_TRUE(fs::is_regular_file(kept));

  struct Refused {
    std::string command, words;
  };
  for (const Refused& r : {Refused{"preview " + picture + " 3", "invalid picture preview"},
                           Refused{"blob " + std::string(64, 'd'),
                                   "store: fetch blob " + std::string(64, 'd') + ": The room has no such blob."}}) {
    client.Write(r.command + "\n");
    const base::JsonValue err = next("error");
    ASSERT_TRUE(err.is_object()) << r.command;
    // The error event names the command by its first word, so the expected value is the text up to
    // the first space.
    EXPECT_EQ(err.value("command", ""), r.command.substr(0, r.command.find(' ')));
    EXPECT_EQ(err.value("words", ""), r.words);
  }

  client.Write("leave\n");
  EXPECT_TRUE(next("left").is_object());
  const int status = client.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The guest reports from its own task, and a Change that comes while the
// join's load runs is applied, and reported, before Join returns: room-client
// still prints "joined" first and that report after it, where a reader that
// waits for "joined" first finds it (as a queued edit's refusal must be).
TEST(RoomClient, PrintsJoinedFirstAndWhatTheGuestReportedWhileJoiningAfterIt) {
  Room room;
  // The hook is set before the client process starts, because it has to be in place when the
  // join's load begins.
  room.server->DuringSnapshots([&](const roomtest::HalfWay& half) {
    // The hook may run more than once; returning unless n is 1 keeps it to a single added board.
    if (half.n != 1) return;
    EXPECT_TRUE(half.write([](store::Store& s) -> base::Status {
      TRY(store::AddBoard(kBg, s, "While joining", kAnn));
      return base::Ok();
    }));
    std::this_thread::sleep_for(200ms);  // the Change reaches the guest while it loads
  });
  Client ann(room, room.owner, "Ann");
  ASSERT_TRUE(ann.Next("joined").is_object());
  const base::JsonValue applied = ann.Next("changes applied");
  ASSERT_TRUE(applied.is_object());
  EXPECT_GE(applied.value("rows", 0u), 1u);
  ann.Leave();
}

}  // namespace
}  // namespace tandrel::rooms::guest
