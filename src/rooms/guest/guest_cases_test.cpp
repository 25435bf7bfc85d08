// The guest against a room that misbehaves or changes at awkward moments:
// epochs and Changes that come while a load runs, messages it cannot use,
// edits that must survive a killed client, rejoining and leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <list>
#include <mutex>
#include <random>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/testing/child.h"
#include "rooms/dial/dial.h"
#include "rooms/guest/guest.h"
#include "rooms/edit_queue/edit_queue.h"
#include "rooms/guest/testing/guest_fixture.h"
#include "rooms/proto/session.grpc.pb.h"
#include "store/collab/boards.h"
#include "store/session/changes.h"
#include "store/session/replica.h"
#include "store/session/testing/fixture.h"
#include "upkeep/joined/prune.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::guest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace guesttest;

// A sleeper that records each wait and holds the loop there until let go,
// so a test can look at the copy between two connections.
struct HeldSleeper {
  std::mutex mu;
  int waiting = 0;
  base::Signal go;

  Sleeper Of() {
    return [this](const base::Context& ctx, base::Clock::duration) -> base::Status {
      {
        std::lock_guard lock(mu);
        ++waiting;
      }
      base::Select({go.Case(), ctx.Case()});
      return ctx.Err();
    };
  }
  int Waiting() {
    std::lock_guard lock(mu);
    return waiting;
  }
};

uint64_t hostedEpoch(Room& room) {
  auto e = store::Epoch(kBg, *room.server->Rooms().at(0).store);
  return e ? *e : 0;
}

uint64_t copyEpoch(Guest& g) {
  auto stamp = store::ReadReplicaStamp(kBg, *g.Store());
  return stamp ? stamp->Epoch : 0;
}

// A raw write that moves the room's epoch, as a capture does.
base::Status raiseEpoch(store::Store& s) {
  return store::sessiontest::rawWrite(s, {"INSERT INTO runs(id, doc, status) VALUES ('r2', '{}', 'finished')",
                                          "UPDATE session_state SET epoch = epoch + 1"});
}

v1::ServerMsg change(uint64_t seq, std::vector<std::array<std::string, 3>> rows) {
  v1::ServerMsg msg;
  msg.mutable_change()->set_seq(seq);
  for (const auto& [table, key, doc] : rows) {
    auto* row = msg.mutable_change()->add_rows();
    row->set_table(table);
    row->set_key(key);
    row->set_doc(doc);  // empty: the row goes
  }
  return msg;
}

const std::array<std::string, 3> kDropC2 = {"comments", R"({"no":2})", ""};

// Waits until an edit of the guest is answered: the loop has handled every
// message the room sent before its answer.
void roundTrip(Guest& g, const std::string& name) {
  auto b = g.Writes().AddBoard(kBg, name, kAnn);
  ASSERT_TRUE(b) << b.error().Message();
}

TEST(Handle, ALoadStartsOnlyForAnEpochAboveTheOneTheCopyWasLoadedAt) {
  struct Case {
    std::string name;
    bool raise;        // else the room repeats its epoch
    bool duringLoad;   // the epoch rises while the join's load runs
    int loads;
  };
  for (const Case& c : {Case{"an equal epoch", false, false, 1}, Case{"a higher epoch", true, false, 2},
                        Case{"a higher epoch during the load", true, true, 2}}) {
    Room room;
    Seen seen;
    uint64_t atHeader = 0;
    if (c.duringLoad) {
      room.server->DuringSnapshots([&](const roomtest::HalfWay& half) {
        if (half.n != 1) return;
        EXPECT_TRUE(half.write([&](store::Store& s) -> base::Status {
          atHeader = TRY(store::Epoch(kBg, s));
          return raiseEpoch(s);
        }));
        std::this_thread::sleep_for(200ms);  // the Epoch reaches the guest while it loads
      });
    }
    auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
    ASSERT_TRUE(ann) << c.name;
    if (c.duringLoad) {
      EXPECT_EQ(hostedEpoch(room), atHeader + 1) << c.name;
    } else if (c.raise) {
      ASSERT_TRUE(room.server->Write(room.id, raiseEpoch)) << c.name;
    } else {
      v1::ServerMsg same;
      same.mutable_epoch()->set_epoch(hostedEpoch(room));
      room.server->Send(room.id, same);
    }
    roundTrip(*ann, "After");
    EXPECT_TRUE(eventually([&] {
      return copyEpoch(*ann) == hostedEpoch(room) && room.server->Snapshots().calls == c.loads;
    })) << c.name << ": " << room.server->Snapshots().calls << " loads";
    std::this_thread::sleep_for(200ms);  // no further load follows
    EXPECT_EQ(room.server->Snapshots().calls, c.loads) << c.name;
    EXPECT_TRUE(seen.Lines().empty()) << c.name;
  }
}

TEST(Handle, ChangesThatCameDuringALoadAreAppliedAfterItOnlyAboveItsSeq) {
  Room room;
  Seen seen;
  uint64_t headerSeq = 99;
  room.server->DuringSnapshots([&](const roomtest::HalfWay& half) {
    if (half.n != 1) return;
    headerSeq = half.seq;
    // The snapshot already holds what a Change up to its seq says.
    half.send(change(half.seq, {{"comments", R"({"no":1})", ""}}));
    half.send(change(half.seq + 1, {kDropC2}));
    std::this_thread::sleep_for(200ms);  // both reach the guest while it loads
  });
  auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
  ASSERT_TRUE(ann);
  EXPECT_EQ(headerSeq, 0u);
  EXPECT_TRUE(eventually([&] { return !holdsComment(*ann->Store(), "c_2"); }));
  roundTrip(*ann, "After");
  EXPECT_TRUE(holdsComment(*ann->Store(), "c_1"));
  EXPECT_EQ(room.server->Snapshots().calls, 1);
}

TEST(Handle, WhatTheGuestCannotUseEndsTheConnectionOrIsPassedOver) {
  struct Case {
    std::string name;
    v1::ServerMsg msg;
    bool ends;  // the connection, leaving the copy as it was until a load heals it
  };
  v1::ServerMsg unknownResult;
  unknownResult.mutable_result()->set_id(999);
  unknownResult.mutable_result()->set_value("{}");
  const std::vector<Case> cases = {
      {"a table that is not live", change(1, {kDropC2, {"session_state", R"({"id":"x"})", "{}"}}), true},
      {"a bad key", change(1, {kDropC2, {"comments", "[1]", ""}}), true},
      {"a document that is not JSON", change(1, {kDropC2, {"comments", R"({"no":1})", "not json"}}), true},
      {"an old seq", change(0, {kDropC2}), false},
      {"a Result for an unknown id", unknownResult, false},
  };
  for (const Case& c : cases) {
    Room room;
    Seen seen;
    HeldSleeper held;
    JoinConfig cfg = room.Config(room.owner, "Ann", seen);
    cfg.Sleep = held.Of();
    auto ann = mustJoin(std::move(cfg));
    ASSERT_TRUE(ann) << c.name;
    room.server->Send(room.id, c.msg);
    if (!c.ends) {
      roundTrip(*ann, "After");
      EXPECT_TRUE(holdsComment(*ann->Store(), "c_2")) << c.name;
      EXPECT_TRUE(seen.Lines().empty()) << c.name;
      EXPECT_EQ(held.Waiting(), 0) << c.name;
      continue;
    }
    ASSERT_TRUE(eventually([&] { return held.Waiting() == 1; })) << c.name;
    EXPECT_TRUE(holdsComment(*ann->Store(), "c_2")) << c.name;  // the batch is all or nothing
    ASSERT_EQ(seen.Lines().size(), 1u) << c.name;
    EXPECT_TRUE(seen.Lines()[0].starts_with("mp: the connection to the server dropped, joining again: "))
        << seen.Lines()[0];
    // What the room changed meanwhile comes with the next connection's load.
    ASSERT_TRUE(room.server->Write(room.id, [](store::Store& s) -> base::Status {
      TRY(store::AddBoard(kBg, s, "While away", kAnn));
      return base::Ok();
    }));
    held.go.Raise();
    EXPECT_TRUE(eventually([&] {
      return holdsBoard(*ann->Store(), [](const store::Board& b) { return b.Name == "While away"; });
    })) << c.name;
    EXPECT_EQ(store::sessiontest::partsOf(*ann->Store(), true),
              store::sessiontest::partsOf(*room.server->Rooms().at(0).store, true))
        << c.name;
    roundTrip(*ann, "After");
  }
}

TEST(Handle, AValueThatDoesNotDecodeFailsTheEditAndKeepsTheConnection) {
  Room room;
  Seen seen;
  auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
  ASSERT_TRUE(ann);
  room.server->HandleIntents([](const std::string&, const std::string&) {
    roomtest::IntentAnswer a;
    a.value = R"({"id":7)";
    return a;
  });
  auto b = ann->Writes().AddBoard(kBg, "Garbled", kAnn);
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().Message().starts_with("AddBoard: the server's answer: ")) << b.error().Message();
  room.server->HandleIntents(roomtest::IntentCallHandler(roomtest::ApplyIntent));
  roundTrip(*ann, "After");
  EXPECT_TRUE(seen.Lines().empty());
  EXPECT_TRUE(seen.Sleeps().empty());
}

TEST(Hello, AnAnswerOtherThanAWelcomeFailsTheJoin) {
  struct Case {
    std::string name;
    v1::ServerMsg answer;
    std::string words;
  };
  v1::ServerMsg tick;
  tick.mutable_tick();
  v1::ServerMsg refused;
  refused.mutable_refused()->set_words("Not \xE2\x80\xAEtoday.");
  for (const Case& c : {Case{"a Tick", tick, "the server answered the hello with something else"},
                        Case{"a Refused with bidi controls", refused, "Not today."}}) {
    Scripted room;
    room.answer = c.answer;
    base::testing::TempDir dir;
    Seen seen;
    JoinConfig cfg;
    cfg.Invite = room.Invite();
    cfg.Name = "Ann";
    cfg.Dir = dir.Path() + "/joined";
    cfg.KeyDir = dir.Path() + "/data";
    cfg.Sleep = [&seen](const base::Context& ctx, base::Clock::duration d) -> base::Status {
      std::lock_guard lock(seen.mu);
      seen.sleeps.push_back(d);
      return ctx.Err();
    };
    auto g = Join(kBg, cfg);
    ASSERT_FALSE(g) << c.name;
    EXPECT_EQ(g.error().Message(), c.words) << c.name;
    EXPECT_TRUE(seen.Sleeps().empty()) << c.name;
  }
}

// A first join whose stream the room ends after its welcome, before the
// project loaded, says that the connection was lost, naming the server; the
// words of our own cancel of the load ("CANCELLED") never reach the person.
TEST(Hello, AStreamEndedAfterTheWelcomeIsALostConnection) {
  Scripted room;
  room.script = [](Scripted::PlayStream&) {};
  room.hangUp = true;
  base::testing::TempDir dir;
  JoinConfig cfg;
  cfg.Invite = room.Invite();
  cfg.Name = "Ann";
  cfg.Dir = dir.Path() + "/joined";
  cfg.KeyDir = dir.Path() + "/data";
  cfg.Sleep = [](const base::Context& ctx, base::Clock::duration) { return ctx.Err(); };
  auto g = Join(kBg, cfg);
  ASSERT_FALSE(g);
  const Lost* lost = base::As<Lost>(g.error());
  ASSERT_NE(lost, nullptr) << g.error().Message();
  EXPECT_EQ(lost->addr, cfg.Invite.Addr);
}

// A first join whose stream ends before the room's welcome, with no status
// or as a dropped connection, carries Dropped naming the server, so the
// person reads that the connection closed; the raw words stay for the log. A
// status the server answered with stays the server's words.
TEST(Hello, AStreamEndedBeforeTheWelcomeIsADroppedConnection) {
  struct Case {
    std::string_view name;
    grpc::Status status;
    bool dropped;
  };
  for (const Case& c : {Case{"ended", grpc::Status::OK, true},
                        Case{"unavailable", grpc::Status(grpc::StatusCode::UNAVAILABLE, "Socket closed"), true},
                        Case{"cancelled", grpc::Status::CANCELLED, true},
                        Case{"refused", grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "Not this key."), false}}) {
    SCOPED_TRACE(c.name);
    Scripted room;
    room.atHello = c.status;
    base::testing::TempDir dir;
    JoinConfig cfg;
    cfg.Invite = room.Invite();
    cfg.Name = "Ann";
    cfg.Dir = dir.Path() + "/joined";
    cfg.KeyDir = dir.Path() + "/data";
    cfg.Sleep = [](const base::Context& ctx, base::Clock::duration) { return ctx.Err(); };
    auto g = Join(kBg, cfg);
    ASSERT_FALSE(g);
    EXPECT_EQ(base::As<Lost>(g.error()), nullptr);
    const auto* dropped = base::As<dial::Dropped>(g.error());
    if (!c.dropped) {
      EXPECT_EQ(dropped, nullptr) << g.error().Message();
      EXPECT_EQ(g.error().Message(), "Not this key.");
      continue;
    }
    ASSERT_NE(dropped, nullptr) << g.error().Message();
    EXPECT_EQ(dropped->addr, cfg.Invite.Addr);
    EXPECT_TRUE(g.error().Message().starts_with("the connection dropped before the room's welcome: "))
        << g.error().Message();
  }
}

// One number that the sqlite3 program reads from the database, waiting out
// the client's own writes.
long count(const std::string& db, const std::string& sql) {
  base::testing::Child q({"sqlite3", "-cmd", ".timeout 5000", db, sql});
  const std::string out = q.ReadRest();
  EXPECT_EQ(q.Wait(), 0) << sql;
  return std::strtol(out.c_str(), nullptr, 10);
}

TEST(NothingLost, AnEditSavedWhileTheRoomIsAwayOutlivesAKilledClientAndIsAnsweredOnce) {
  struct Case {
    std::string name;
    bool applied;     // the room applied it, only its answer never came; else the room answered nothing
    bool dropped;     // and the connection dropped first, so the edit waits for one
    std::string op;   // as room-client reads it
    bool refused;     // the room refuses it when it comes again
  };
  for (const Case& c :
       {Case{"the room answers nothing", false, false, R"(op AddBoard ["Saved"])", false},
        Case{"the room is unreachable", false, true, R"(op AddBoard ["Saved"])", false},
        Case{"the room applied it and its answer was lost", true, false, R"(op AddBoard ["Saved"])", false},
        Case{"the room refuses it when it comes again", false, false, R"(op RenameBoard ["b_none", "x"])", true}}) {
    Room room;
    const std::string hosted = room.server->Rooms().at(0).dir + "/project.db";
    std::string copyDir;
    {
      Client first(room, room.owner, "Ann");
      const base::JsonValue joined = first.Next("joined");
      ASSERT_TRUE(joined.is_object()) << c.name;
      ASSERT_FALSE(joined.value("temp", true));
      copyDir = joined.value("copy", "");
      if (c.applied) {
        room.server->HandleIntents(roomtest::IntentCallHandler([](const roomtest::IntentCall& call) {
          (void)roomtest::ApplyIntent(call);
          roomtest::IntentAnswer lost;
          lost.none = true;
          return lost;
        }));
      } else {
        room.server->StopAnswering(true);
      }
      if (c.dropped) room.server->DropStreams();
      first.child.Write(c.op + "\n");
      const base::JsonValue saved = first.Next("error");
      EXPECT_EQ(saved.value("words", ""), "Your edit was saved. Tandrel will send it when the room is available.")
          << c.name;
      EXPECT_EQ(count(copyDir + "/edits.db", "SELECT count(*) FROM pending_edits"), 1) << c.name;
      first.child.Send(SIGKILL);
      first.child.Wait();
    }
    room.server->StopAnswering(false);
    room.server->HandleIntents(roomtest::IntentCallHandler(roomtest::ApplyIntent));

    Client again(room, room.owner, "Ann");
    const base::JsonValue joined = again.Next("joined");
    ASSERT_TRUE(joined.is_object()) << c.name;
    EXPECT_EQ(joined.value("copy", ""), copyDir) << c.name;
    if (c.refused) {
      const base::JsonValue refused = again.Next("refused");
      ASSERT_TRUE(refused.is_object()) << c.name;
      EXPECT_NE(refused.value("words", "").find("store: not found"), std::string::npos) << refused.dump();
    } else {
      EXPECT_TRUE(eventually([&] { return count(copyDir + "/edits.db", "SELECT count(*) FROM pending_edits") == 0; }))
          << c.name;
      EXPECT_EQ(count(hosted, "SELECT count(*) FROM boards WHERE name = 'Saved'"), 1) << c.name;
      EXPECT_EQ(count(hosted, "SELECT count(*) FROM session_edits"), 1) << c.name;
    }
    EXPECT_EQ(count(copyDir + "/edits.db", "SELECT count(*) FROM pending_edits"), 0) << c.name;
    again.Leave();
  }
}

// Which of the names the queue's rows still hold; each edit here adds a board
// named by its one argument.
std::set<std::string> queuedNames(const std::string& db, const std::set<std::string>& names) {
  base::testing::Child q({"sqlite3", "-cmd", ".timeout 5000", db, "SELECT CAST(args AS TEXT) FROM pending_edits"});
  const std::string rows = q.ReadRest();
  EXPECT_EQ(q.Wait(), 0);
  std::set<std::string> held;
  for (const std::string& name : names)
    if (rows.find("\"" + name + "\"") != std::string::npos) held.insert(name);
  return held;
}

// The client is killed while it sends, at points picked from its own
// progress (how many answers it printed, then up to 3 ms more; or before it
// joined at all), and joins again each time with the same queue: every edit
// it answered, and every edit its queue held at the kill, lands in the room
// exactly once, and nothing lands twice. A kill after the point's edits all
// reached the room caught no send; half the points must catch one.
TEST(NothingLost, AQueueKilledAtTwentySeededPointsWhileItSendsSendsEachEditOnce) {
  const char* given = std::getenv("TANDREL_KILL_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::cout << "edit queue kills: seed " << seed << " (TANDREL_KILL_SEED repeats it)" << std::endl;
  std::mt19937 random(seed);
  constexpr int kPoints = 20, kEditsEach = 5;

  Room room;
  const std::string hosted = room.server->Rooms().at(0).dir + "/project.db";
  std::string copyDir;
  std::set<std::string> sent, answered, queuedAtKill;
  int inSends = 0;  // kills that landed in the join or before the point's edits all reached the room
  for (int point = 0; point < kPoints; ++point) {
    SCOPED_TRACE("kill point " + std::to_string(point) + ", seed " + std::to_string(seed));
    const int answers = std::uniform_int_distribution<int>(-1, kEditsEach - 1)(random);
    const auto more = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random));
    Client c(room, room.owner, "Ann");
    if (answers < 0) {
      std::this_thread::sleep_for(more * 50);  // somewhere in the join's load
    } else {
      const base::JsonValue joined = c.Next("joined");
      ASSERT_TRUE(joined.is_object());
      ASSERT_FALSE(joined.value("temp", true));
      copyDir = joined.value("copy", "");
      for (int i = 0; i < kEditsEach; ++i) {
        const std::string name = "q" + std::to_string(point) + "-" + std::to_string(i);
        sent.insert(name);
        c.child.Write("op AddBoard [\"" + name + "\"]\n");
      }
      // Commands are answered in order: a result, or the words of an edit saved for later.
      for (int i = 0; i < answers; ++i) {
        base::JsonValue answer;
        for (std::string line; answer.is_null() && c.child.ReadLine(line);) {
          auto j = base::JsonValue::parse(line, nullptr, false);
          const std::string kind = j.is_object() ? j.value("event", "") : "";
          if (kind == "result" || kind == "error") answer = std::move(j);
        }
        ASSERT_TRUE(answer.is_object());
        if (answer.value("event", "") == "result")
          answered.insert("q" + std::to_string(point) + "-" + std::to_string(i));
      }
      std::this_thread::sleep_for(more);
    }
    c.child.Send(SIGKILL);
    c.child.Wait();
    if (!copyDir.empty())
      for (const std::string& name : queuedNames(copyDir + "/edits.db", sent)) queuedAtKill.insert(name);
    // A kill after the point's every edit reached the room caught no send: it does not count.
    const std::string mine = "q" + std::to_string(point) + "-%";
    if (answers < 0 || count(hosted, "SELECT count(*) FROM boards WHERE name LIKE '" + mine + "'") < kEditsEach)
      ++inSends;
  }

  Client last(room, room.owner, "Ann");
  ASSERT_TRUE(last.Next("joined").is_object());
  ASSERT_FALSE(copyDir.empty());
  EXPECT_TRUE(eventually([&] { return count(copyDir + "/edits.db", "SELECT count(*) FROM pending_edits") == 0; }));
  last.Leave();

  long landed = 0;
  for (const std::string& name : sent) {
    const long n = count(hosted, "SELECT count(*) FROM boards WHERE name = '" + name + "'");
    EXPECT_LE(n, 1) << name << " landed twice";
    if (answered.contains(name) || queuedAtKill.contains(name)) {
      EXPECT_EQ(n, 1) << name << " was lost";
    }
    landed += n;
  }
  EXPECT_EQ(count(hosted, "SELECT count(*) FROM session_edits"), landed);
  // Half the points must catch a send or a join under way, or the run proves little.
  constexpr int kFloor = kPoints / 2;
  std::cout << "edit queue kills: killed " << inSends << " of " << kPoints << " in a join or a send (floor " << kFloor
            << ")" << std::endl;
  EXPECT_GE(inSends, kFloor) << "too few kills landed while the queue sent";
  std::cout << "edit queue kills: " << kPoints << " points, " << sent.size() << " edits sent, " << answered.size()
            << " answered before a kill, " << queuedAtKill.size() << " queued at a kill, " << landed
            << " in the room, none twice" << std::endl;
}

TEST(Rejoin, AfterLeaveTheCopyIsRefreshedUnlessTheGenerationChanged) {
  struct Case {
    std::string name;
    bool newGeneration;
  };
  for (const Case& c : {Case{"the same generation", false}, Case{"a new generation", true}}) {
    Room room;
    Seen seen;
    auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
    ASSERT_TRUE(ann) << c.name;
    const roomtest::SnapshotCounts first = room.server->Snapshots();
    EXPECT_GT(first.rows, 0) << c.name;
    EXPECT_EQ(first.digests, 0) << c.name;
    const store::ReplicaStamp stamp = *store::ReadReplicaStamp(kBg, *ann->Store());
    ann->Leave();
    if (c.newGeneration) room.server->NewGeneration(room.id);

    ann = mustJoin(room.Config(room.owner, "Ann", seen));
    ASSERT_TRUE(ann) << c.name;
    EXPECT_FALSE(ann->TempCopy());
    const roomtest::SnapshotCounts now = room.server->Snapshots();
    const int rows = now.rows - first.rows, digests = now.digests - first.digests;
    const store::ReplicaStamp again = *store::ReadReplicaStamp(kBg, *ann->Store());
    if (c.newGeneration) {
      EXPECT_EQ(rows, first.rows) << c.name;  // the whole project again
      EXPECT_EQ(digests, 0) << c.name;
      EXPECT_NE(again.Generation, stamp.Generation) << c.name;
    } else {
      EXPECT_EQ(rows, 0) << c.name;
      EXPECT_GT(digests, 0) << c.name;
      EXPECT_EQ(again, stamp) << c.name;
    }
    EXPECT_EQ(store::sessiontest::partsOf(*ann->Store(), false),
              store::sessiontest::partsOf(*room.server->Rooms().at(0).store, false))
        << c.name;
    EXPECT_TRUE(seen.Lines().empty()) << c.name;
  }
}

TEST(Rejoin, ASecondClientOfTheRoomWorksOnATemporaryCopyAndRemovesItWhenItLeaves) {
  Room room;
  Client first(room, room.owner, "Ann");
  const base::JsonValue retained = first.Next("joined");
  ASSERT_TRUE(retained.is_object());
  EXPECT_FALSE(retained.value("temp", true));
  Client second(room, room.owner, "Ann");
  const base::JsonValue joined = second.Next("joined");
  ASSERT_TRUE(joined.is_object());
  EXPECT_TRUE(joined.value("temp", false));
  const fs::path dir = joined.value("copy", "");
  EXPECT_TRUE(dir.filename().string().starts_with("copy-")) << dir;
  EXPECT_EQ(dir.parent_path(), fs::path(retained.value("copy", "")).parent_path());
  EXPECT_TRUE(fs::exists(dir / "copy.db"));
  EXPECT_FALSE(fs::exists(dir / "edits.db"));
  second.Leave();
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(retained.value("copy", "") + "/edits.db"));
  first.Leave();
}

TEST(Leave, ACallersContextThatEndsDuringTheJoinLeavesAndIsTheJoinsError) {
  struct Case {
    std::string name;
    bool deadline;  // else cancelled
    base::Error err;
  };
  for (const Case& c : {Case{"cancelled", false, base::ErrCanceled},
                        Case{"past its deadline", true, base::ErrDeadlineExceeded}}) {
    Room room;
    Seen seen;
    auto [ctx, cancel] = c.deadline ? base::WithTimeout(kBg, 300ms) : base::WithCancel(kBg);
    // The join's load is half-way when the caller's context ends.
    room.server->DuringSnapshots([&, cancel = cancel](const roomtest::HalfWay& half) {
      if (half.n != 1) return;
      if (c.deadline) {
        std::this_thread::sleep_for(600ms);
      } else {
        cancel();
      }
    });
    auto g = Join(ctx, room.Config(room.owner, "Ann", seen));
    cancel();
    ASSERT_FALSE(g) << c.name;
    EXPECT_TRUE(base::Is(g.error(), c.err)) << c.name << ": " << g.error().Message();
    EXPECT_TRUE(seen.Sleeps().empty()) << c.name;

    // It left: the retained copy's lease is free, and no temporary copy stayed.
    room.server->DuringSnapshots(nullptr);
    auto again = mustJoin(room.Config(room.owner, "Ann", seen));
    ASSERT_TRUE(again) << c.name;
    EXPECT_FALSE(again->TempCopy()) << c.name;
    for (const auto& e : fs::directory_iterator(fs::path(again->CopyDir()).parent_path()))
      EXPECT_FALSE(e.path().filename().string().starts_with("copy-")) << e.path();
    EXPECT_TRUE(eventually([&] { return again->People()->size() == 1; })) << c.name;
  }
}

TEST(Leave, TwiceFromTwoThreadsClosesARetainedCopyAndItsQueueOnce) {
  Room room;
  Seen seen;
  auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
  ASSERT_TRUE(ann);
  ASSERT_FALSE(ann->TempCopy());
  const std::string dir = ann->CopyDir();
  std::thread other([&] { ann->Leave(); });
  ann->Leave();
  other.join();
  ann->Leave();
  ann.reset();
  EXPECT_TRUE(seen.Lines().empty());  // a second close would log its failure
  EXPECT_TRUE(seen.ended.empty());
  EXPECT_TRUE(fs::exists(dir + "/edits.db"));
  auto again = mustJoin(room.Config(room.owner, "Ann", seen));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->CopyDir(), dir);
}

// The room's boards named "Kept" or "Newer", in the room's order.
std::vector<std::string> keptThenNewer(Room& room) {
  std::vector<std::string> names;
  auto boards = store::ListBoards(kBg, *room.server->Rooms().at(0).store);
  EXPECT_TRUE(boards) << boards.error().Message();
  if (!boards) return names;
  for (const auto& b : *boards)
    if (b.Name == "Kept" || b.Name == "Newer") names.push_back(b.Name);
  return names;
}

// A session that ended still holds its saved copy's lease and the edit its
// queue kept: a join of the room meanwhile works on a temporary copy and says
// the edit waits; no prune takes the saved copy while its queue holds it; the
// join after the ended session left takes the copy over and sends the kept
// edit before a newer one, each once.
TEST(Rejoin, AnEditKeptByAnEndedSessionGoesOutFirstFromTheJoinThatTakesItsCopy) {
  Room room;
  Seen seen;
  auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
  ASSERT_TRUE(ann);
  ASSERT_FALSE(ann->TempCopy());
  const std::string dir = ann->CopyDir();
  room.server->StopAnswering(true);
  {
    auto [ctx, cancel] = base::WithTimeout(kBg, 300ms);
    auto b = ann->Writes().AddBoard(ctx, "Kept", kAnn);
    cancel();
    ASSERT_FALSE(b);
    EXPECT_TRUE(base::Is(b.error(), edit_queue::ErrSaved)) << b.error().Message();
  }
  room.server->End("The room closed for a moment.");
  ASSERT_TRUE(seen.over.WaitUntil(base::Clock::now() + 10s));
  room.server->StopAnswering(false);
  EXPECT_TRUE(*edit_queue::HoldsEdits(kBg, dir + "/edits.db"));

  {
    Seen other;
    auto meanwhile = mustJoin(room.Config(room.owner, "Ann", other));
    ASSERT_TRUE(meanwhile);
    EXPECT_TRUE(meanwhile->TempCopy());
    EXPECT_TRUE(meanwhile->EditsWaitElsewhere());
    meanwhile->Leave();
  }
  ann->Leave();
  upkeep::joined::PruneOptions all;
  all.All = true;
  auto pruned = upkeep::joined::Prune(room.dir.Path() + "/Ann/cache/joined", all);
  ASSERT_TRUE(pruned) << pruned.error().Message();
  EXPECT_EQ(pruned->Rooms, 0);
  ASSERT_TRUE(fs::exists(dir + "/edits.db"));

  Seen later;
  auto again = mustJoin(room.Config(room.owner, "Ann", later));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->CopyDir(), dir);
  EXPECT_FALSE(again->EditsWaitElsewhere());
  roundTrip(*again, "Newer");
  EXPECT_EQ(keptThenNewer(room), (std::vector<std::string>{"Kept", "Newer"}));
  EXPECT_FALSE(*edit_queue::HoldsEdits(kBg, dir + "/edits.db"));
}

// A join of the room lets an earlier guest go from BeforeCopy, once the room
// welcomed it and before the copy opens: it then takes the saved copy with the
// edit its queue kept. A BeforeCopy that fails ends the join with its error
// and leaves the earlier guest's copy and queue as they were.
TEST(Rejoin, BeforeCopyLetsTheEarlierGuestGoOrEndsTheJoin) {
  Room room;
  Seen seen;
  auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
  ASSERT_TRUE(ann);
  const std::string dir = ann->CopyDir();
  EXPECT_FALSE(*ann->EditsWaiting(kBg));
  room.server->StopAnswering(true);
  {
    auto [ctx, cancel] = base::WithTimeout(kBg, 300ms);
    auto b = ann->Writes().AddBoard(ctx, "Kept", kAnn);
    cancel();
    ASSERT_FALSE(b);
  }
  room.server->StopAnswering(false);
  EXPECT_TRUE(*ann->EditsWaiting(kBg));

  struct Case {
    std::string_view name;
    bool fails;
  };
  for (const Case c : {Case{"refused", true}, Case{"let go", false}}) {
    SCOPED_TRACE(c.name);
    Seen other;
    JoinConfig cfg = room.Config(room.owner, "Ann", other);
    int calls = 0;
    cfg.BeforeCopy = [&](const base::Context&) -> base::Status {
      ++calls;
      if (c.fails) return base::Fail(base::Error("the earlier session stays"));
      ann->Leave();
      return base::Ok();
    };
    auto g = Join(kBg, std::move(cfg));
    EXPECT_EQ(calls, 1);
    if (c.fails) {
      ASSERT_FALSE(g);
      EXPECT_EQ(g.error().Message(), "the earlier session stays");
      EXPECT_TRUE(*ann->EditsWaiting(kBg));
      continue;
    }
    ASSERT_TRUE(g) << g.error().Message();
    EXPECT_FALSE((*g)->TempCopy());
    EXPECT_EQ((*g)->CopyDir(), dir);
    roundTrip(**g, "Newer");
    EXPECT_EQ(keptThenNewer(room), (std::vector<std::string>{"Kept", "Newer"}));
    EXPECT_FALSE(*(*g)->EditsWaiting(kBg));
  }
}

// A join that took an ended session's copy over and then failed leaves the
// copy and its queue as they were: the ended session opens again over them
// with no connection, its kept edit still queued and a new one saved beside
// it, and the next join sends the kept edit first.
TEST(Rejoin, AnEndedSessionOpensAgainOverTheCopyAJoinTookAndLost) {
  Room room;
  Seen seen;
  auto ann = mustJoin(room.Config(room.owner, "Ann", seen));
  ASSERT_TRUE(ann);
  const std::string dir = ann->CopyDir();
  const auto loaded = *store::ReadReplicaStamp(kBg, *ann->Store());
  room.server->StopAnswering(true);
  {
    auto [ctx, cancel] = base::WithTimeout(kBg, 300ms);
    auto b = ann->Writes().AddBoard(ctx, "Kept", kAnn);
    cancel();
    ASSERT_FALSE(b);
  }
  room.server->StopAnswering(false);
  room.server->End("The room closed for a moment.");
  ASSERT_TRUE(seen.over.WaitUntil(base::Clock::now() + 10s));

  // The join lets Ann's session go, then gets no answer to its load.
  Seen other;
  JoinConfig cfg = room.Config(room.owner, "Ann", other);
  cfg.BeforeCopy = [&](const base::Context&) -> base::Status {
    ann->Leave();
    room.server->StopAnswering(true);
    return base::Ok();
  };
  {
    auto [ctx, cancel] = base::WithTimeout(kBg, 2s);
    auto failed = Join(ctx, std::move(cfg));
    cancel();
    ASSERT_FALSE(failed);
  }
  room.server->StopAnswering(false);

  auto back = Reopen(kBg, *ann);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_FALSE((*back)->TempCopy());
  EXPECT_EQ((*back)->CopyDir(), dir);
  EXPECT_EQ((*back)->Session(), ann->Session());
  EXPECT_EQ((*back)->Me(), ann->Me());
  EXPECT_TRUE((*back)->done().Raised());
  EXPECT_TRUE(*(*back)->EditsWaiting(kBg));
  // The copy is the one the room loaded, not one the failed join emptied.
  auto stamp = store::ReadReplicaStamp(kBg, *(*back)->Store());
  ASSERT_TRUE(stamp) << stamp.error().Message();
  EXPECT_EQ(*stamp, loaded);
  auto later = (*back)->Writes().AddBoard(kBg, "Later", kAnn);
  ASSERT_FALSE(later);
  EXPECT_TRUE(base::Is(later.error(), edit_queue::ErrSaved)) << later.error().Message();
  (*back)->Leave();

  Seen last;
  auto again = mustJoin(room.Config(room.owner, "Ann", last));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->CopyDir(), dir);
  roundTrip(*again, "Newer");
  EXPECT_EQ(keptThenNewer(room), (std::vector<std::string>{"Kept", "Newer"}));
}

// The room's boards of that name.
size_t boardsNamed(Room& room, const std::string& name) {
  auto boards = store::ListBoards(kBg, *room.server->Rooms().at(0).store);
  EXPECT_TRUE(boards) << boards.error().Message();
  if (!boards) return 0;
  return std::count_if(boards->begin(), boards->end(), [&](const auto& b) { return b.Name == name; });
}

// The files in dir whose names start with prefix.
size_t filesNamed(const std::string& dir, std::string_view prefix) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().starts_with(prefix);
  return n;
}

// An edit saved while the room answers nothing, so it stays queued.
void saveUnanswered(Room& room, Guest& g, const std::string& name) {
  room.server->StopAnswering(true);
  auto [ctx, cancel] = base::WithTimeout(kBg, 300ms);
  auto b = g.Writes().AddBoard(ctx, name, kAnn);
  cancel();
  room.server->StopAnswering(false);
  ASSERT_FALSE(b);
  EXPECT_TRUE(base::Is(b.error(), edit_queue::ErrSaved)) << b.error().Message();
}

// A saved copy cut short while its session was away can't be opened: the
// join (or the ended session opened again, with no connection) sets it aside,
// kept, and makes it again over the same queue instead of a temporary copy
// with none, so the kept edit goes out once from the next join, which loads
// the copy whole. Twice, the second aside beside the first.
TEST(Damaged, ASavedCopyThatCantBeOpenedIsSetAsideAndItsKeptEditGoesOutOnce) {
  struct Case {
    std::string_view name;
    bool reopened;  // the ended session opens again over it before the join
  };
  for (const Case& c : {Case{"the join meets it", false}, Case{"the ended session meets it", true}}) {
    SCOPED_TRACE(c.name);
    Room room;
    std::list<Seen> seen(1);  // each guest's, for as long as the guest logs
    std::unique_ptr<Guest> ann = mustJoin(room.Config(room.owner, "Ann", seen.back()));
    ASSERT_TRUE(ann);
    const std::string dir = ann->CopyDir();
    for (size_t round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      const std::string kept = "Kept " + std::to_string(round);
      ASSERT_NO_FATAL_FAILURE(saveUnanswered(room, *ann, kept));
      ann->Leave();
      fs::resize_file(dir + "/copy.db", 3000);
      if (c.reopened) {
        auto back = Reopen(kBg, *ann);
        ASSERT_TRUE(back) << back.error().Message();
        EXPECT_FALSE((*back)->TempCopy());
        EXPECT_EQ((*back)->CopyDir(), dir);
        EXPECT_TRUE(*(*back)->EditsWaiting(kBg));
        EXPECT_FALSE((*back)->EditsWaitElsewhere());
        (*back)->Leave();
      }
      EXPECT_EQ(filesNamed(dir, "copy.db.damaged-"), c.reopened ? round : round - 1);

      std::unique_ptr<Guest> again = mustJoin(room.Config(room.owner, "Ann", seen.emplace_back()));
      ASSERT_TRUE(again);
      EXPECT_FALSE(again->TempCopy());
      EXPECT_EQ(again->CopyDir(), dir);
      EXPECT_FALSE(again->EditsWaitElsewhere());
      EXPECT_EQ(filesNamed(dir, "copy.db.damaged-"), round);
      roundTrip(*again, "Newer " + std::to_string(round));
      EXPECT_EQ(boardsNamed(room, kept), 1u);
      EXPECT_FALSE(*edit_queue::HoldsEdits(kBg, dir + "/edits.db"));
      // The copy made again was loaded whole from the room.
      auto boards = store::ListBoards(kBg, *again->Store());
      ASSERT_TRUE(boards) << boards.error().Message();
      EXPECT_TRUE(std::any_of(boards->begin(), boards->end(), [&](const auto& b) { return b.Name == kept; }));
      ann = std::move(again);
    }
    ann->Leave();
  }
}

// A queue file whose start was overwritten while the session was away can't
// be read: the join sets it aside under a name that says so, kept byte for
// byte, names it (EditsSetAside), and goes on with an empty queue that sends
// the edits made since. Twice, the second aside beside the first.
TEST(Damaged, AnEditQueueThatCantBeReadIsSetAsideAndTheJoinMade) {
  Room room;
  std::list<Seen> seen(1);  // each guest's, for as long as the guest logs
  std::unique_ptr<Guest> ann = mustJoin(room.Config(room.owner, "Ann", seen.back()));
  ASSERT_TRUE(ann);
  const std::string dir = ann->CopyDir();
  EXPECT_EQ(ann->EditsSetAside(), "");
  for (size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(saveUnanswered(room, *ann, "Damaged Q"));
    ann->Leave();
    {
      std::fstream f(dir + "/edits.db", std::ios::in | std::ios::out | std::ios::binary);
      f << std::string(100, 'x');
    }
    std::ifstream was(dir + "/edits.db", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(was), {});

    Seen& later = seen.emplace_back();
    std::unique_ptr<Guest> again = mustJoin(room.Config(room.owner, "Ann", later));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->TempCopy());
    const std::string aside = again->EditsSetAside();
    EXPECT_TRUE(aside.starts_with(dir + "/edits.db.unreadable-")) << aside;
    std::ifstream set(aside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(set), {}), bytes);
    EXPECT_EQ(filesNamed(dir, "edits.db.unreadable-"), round);
    bool logged = false;
    for (const auto& line : later.Lines()) logged = logged || line.find(aside) != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_FALSE(*again->EditsWaiting(kBg));
    roundTrip(*again, "Since " + std::to_string(round));
    EXPECT_EQ(boardsNamed(room, "Since " + std::to_string(round)), 1u);
    EXPECT_EQ(boardsNamed(room, "Damaged Q"), 0u);
    ann = std::move(again);
  }
  ann->Leave();
}

}  // namespace
}  // namespace tandrel::rooms::guest
