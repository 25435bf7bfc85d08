// Every write operation of the project made by one guest of a room, through
// its edit queue and directly: it lands on the hosted store and in the other
// copies, answers as the same operation on a local store (refusals as the
// same store errors), and sends the arguments the golden file holds.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "base/hex.h"
#include "base/testing/golden.h"
#include "rooms/guest/testing/guest_fixture.h"
#include "rooms/intents/refusal.h"
#include "roomserver/write_steps.h"
#include "upkeep/joined/author_key.h"

namespace tandrel::rooms::guest {
namespace {

using guesttest::eventually;
using guesttest::mustJoin;
using guesttest::Room;
using guesttest::Seen;
using store::sessiontest::kBg;

// Every live row of a store, as its parts.
std::vector<store::SnapshotPart> live(store::Store& s) { return store::sessiontest::partsOf(s, true); }

// Runs the table on Ann's writes: through her edit queue, or, from a second
// window whose copy is temporary, directly.
void everyOperation(bool direct) {
  Room room(roomtest::oneFrame);
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> sent;  // op and args, as the server got them
  room.server->HandleIntents(roomtest::IntentCallHandler([&](const roomtest::IntentCall& call) {
    {
      std::lock_guard lock(mu);
      sent.emplace_back(call.op, call.args);
    }
    return roomtest::ApplyIntent(call);
  }));
  Seen ann_seen, bob_seen;
  JoinConfig ann_cfg = room.Config(room.owner, "Ann", ann_seen);
  auto token = upkeep::joined::authorToken(ann_cfg.KeyDir, ann_cfg.Dir, room.owner);
  ASSERT_TRUE(token) << token.error().Message();
  auto ann = mustJoin(ann_cfg);
  ASSERT_TRUE(ann);
  auto bob = mustJoin(room.Config(*ann->ShareInvite(), "Bob", bob_seen));
  ASSERT_TRUE(bob);
  Seen window_seen;
  std::unique_ptr<Guest> window = direct ? mustJoin(room.Config(room.owner, "Ann", window_seen)) : nullptr;
  Guest& writer = direct ? *window : *ann;
  ASSERT_EQ(writer.TempCopy(), direct);
  store::Store& hosted = *room.server->Rooms().at(0).store;

  base::testing::TempDir local_dir;
  auto local = store::Store::openAt(kBg, local_dir.Path() + "/project.db", local_dir.Path() + "/blobs",
                                    store::OpenMode::kNormal);
  ASSERT_TRUE(local) << local.error().Message();
  roomtest::oneFrame(**local);
  project::StoreWrites local_writes(*local);

  // The server makes Ann the author; the local store writes as the same person.
  const roomtest::Author ann_author{"Ann", base::LowerHex(*token)};
  roomtest::Ids local_ids, guest_ids;
  std::set<std::string> covered, listed;
  intents::ForEachOp([&](auto o) {
    std::string name(decltype(o)::kName);
    if (decltype(o)::kReadsCopy) name.resize(name.size() - std::string_view("From").size());
    listed.insert(name);
  });
  std::string sent_args;
  bool refusals = false;
  for (const auto& [name, step] : roomtest::steps(ann_author)) {
    if (!step) {
      refusals = true;
      continue;
    }
    SCOPED_TRACE(name);
    covered.insert(name);
    const auto before = live(hosted);
    const auto want = step(local_writes, local_ids);
    const auto got = step(writer.Writes(), guest_ids);
    ASSERT_EQ(bool(want), !refusals) << (want ? "applied" : want.error().Message());
    ASSERT_EQ(bool(got), bool(want)) << (want ? got.error().Message() : "applied");
    if (want) {
      EXPECT_EQ(roomtest::normal(*got), roomtest::normal(*want));
      EXPECT_NE(live(hosted), before);
    } else {
      ASSERT_NE(base::As<intents::refusal>(got.error()), nullptr) << got.error().Message();
      EXPECT_EQ(roomtest::normal(got.error().Message()), roomtest::normal(want.error().Message()));
      for (const base::Error& k : intents::KnownKinds())
        EXPECT_EQ(base::Is(got.error(), k), base::Is(want.error(), k)) << k.Message();
      EXPECT_EQ(live(hosted), before);
    }
    // The server sends the rows before the answer: the writer's copy holds
    // them now, the others' soon after.
    const auto now = live(hosted);
    EXPECT_EQ(live(*writer.Store()), now);
    EXPECT_TRUE(eventually([&] { return live(*bob->Store()) == now && live(*ann->Store()) == now; }));
    std::lock_guard lock(mu);
    ASSERT_EQ(sent.size(), 1u) << "one intent per call";
    sent_args += sent[0].first + " " + sent[0].second + "\n";
    sent.clear();
  }
  EXPECT_EQ(covered, listed);
  // The author key is made fresh for every run.
  for (size_t at; (at = sent_args.find(ann_author.id)) != std::string::npos;)
    sent_args.replace(at, ann_author.id.size(), "<author>");
  base::testing::ExpectGolden("rooms/intent_args.txt", roomtest::normal(sent_args));
  if (window) window->Leave();
  ann->Leave();
  bob->Leave();
  EXPECT_TRUE(ann_seen.Lines().empty());
  EXPECT_TRUE(bob_seen.Lines().empty());
  EXPECT_TRUE(window_seen.Lines().empty());
}

TEST(EveryOperation, ThroughTheEditQueueLandsEverywhereAndAnswersAsOnALocalStore) { everyOperation(false); }

TEST(EveryOperation, SentDirectlyLandsEverywhereAndAnswersAsOnALocalStore) { everyOperation(true); }

}  // namespace
}  // namespace tandrel::rooms::guest
