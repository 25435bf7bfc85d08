// The test server's intent handler against the store itself: every write
// operation sent through the codec and applied on a hosted store answers as
// the same operation on a local store, refusals as the same store errors, and
// the member, not the arguments, is the author.
#include "roomserver/intent_handler.h"

#include <gtest/gtest.h>

#include <set>

#include "base/format.h"
#include "base/testing/temp_dir.h"
#include "rooms/intents/intents.h"
#include "rooms/intents/refusal.h"
#include "rooms/intents/writes.h"
#include "project/write_interface.h"
#include "roomserver/write_steps.h"
#include "store/collab/comments.h"
#include "store/collab/task_columns.h"
#include "store/session/changes.h"
#include "store/session/testing/fixture.h"

namespace tandrel::roomtest {
namespace {

namespace op = rooms::intents::op;
using store::sessiontest::kBg;

// The member's author token, and its hex as the author of its comments.
const std::string kToken = "\x01\xab" + std::string(30, 'Z');
// Each 'Z' is byte 0x5a, so the 32 token bytes 01 ab 5a 5a ... become 64 hex digits.
const std::string kAuthorID = "01ab" + [] {
  std::string z;
  for (int i = 0; i < 30; ++i) z += "5a";
  return z;
}();

// Two stores of the same captured frames: a local project and a room's
// hosted one, written only through intents.
struct Stores {
  // Declared before the stores, so it is destroyed after them and the directory outlives the open
  // databases.
  base::testing::TempDir dir;
  std::shared_ptr<store::Store> local;
  std::shared_ptr<store::Store> hosted;
  // Makes each send use a fresh edit key: key1, key2 and so on. With a repeated key, a second
  // change would be taken for a replay or a conflict with the first.
  int keys = 0;

  Stores() {
    auto l = store::Store::openAt(kBg, dir.Path() + "/local/project.db", dir.Path() + "/local/blobs",
                                  store::OpenMode::kNormal);
    auto h = store::Store::openAt(kBg, dir.Path() + "/hosted/project.db", dir.Path() + "/hosted/blobs",
                                  store::OpenMode::kHosted);
    EXPECT_TRUE(l && h);
    local = *l;
    hosted = *h;
    // Both stores start from the same content, so a later difference comes from the path a write
    // took.
    for (auto* s : {&local, &hosted}) oneFrame(**s);
    EXPECT_TRUE(store::StartChanges(kBg, *hosted));
  }
  ~Stores() {
    (void)local->Close();
    (void)hosted->Close();
  }

  IntentAnswer send(std::string op, std::string args, std::string name = "Ann") {
    return ApplyIntent({std::move(op), std::move(args), base::Sprintf("key%d", ++keys), std::move(name),
                        kToken, hosted});
  }
  // The write interface of a guest whose intents this server answers.
  rooms::intents::IntentWrites guest() {
    // The first function carries each intent straight into ApplyIntent and copies refused, kind
    // and value across. The second reads a comment from the hosted store, which stands in for the
    // guest's own copy.
    return rooms::intents::IntentWrites(
        [this](const base::Context&, std::string_view op, std::string args) -> base::Result<rooms::intents::Answer> {
          IntentAnswer a = send(std::string(op), std::move(args));
          return rooms::intents::Answer{a.refused, a.kind, a.value};
        },
        [this](const base::Context& ctx, std::string_view id) { return store::GetComment(ctx, *hosted, id); });
  }
};

// Name and id match what send passes by default. The local store takes its author from the step,
// the hosted one from the call, and the two results can only be equal if both name the same
// member.
const Author kMember{"Ann", kAuthorID};

TEST(IntentHandler, EveryOperationOnTheHostedStoreAnswersAsOnALocalOne) {
  Stores s;
  project::StoreWrites local(s.local);
  auto guest = s.guest();
  // Each store gets its own Ids, because every step runs once against each of them.
  Ids localIds, hostedIds;
  std::set<std::string> covered;
  std::set<std::string> listed;
  rooms::intents::ForEachOp([&](auto o) {
    std::string name(decltype(o)::kName);
    // Operations that read the guest's copy carry a From suffix that the step names lack:
    // SetCommentStatusFrom, 20 letters, is listed as the 16 of SetCommentStatus.
    if (decltype(o)::kReadsCopy) name.resize(name.size() - std::string_view("From").size());
    listed.insert(name);
  });
  bool refusals = false;
  for (const auto& [name, step] : steps(kMember)) {
    // An entry without a function divides the list: the steps before it must apply on both stores,
    // those after it must be refused by both.
    if (!step) {
      refusals = true;
      continue;
    }
    SCOPED_TRACE(name);
    const auto want = step(local, localIds);
    const auto got = step(guest, hostedIds);
    covered.insert(name);
    ASSERT_EQ(bool(want), !refusals) << (want ? "applied" : want.error().Message());
    ASSERT_EQ(bool(got), bool(want)) << (want ? got.error().Message() : "applied");
    if (want) {
      EXPECT_EQ(normal(*got), normal(*want));
      continue;
    }
    // The guest's error has to be a refusal rebuilt from an answer, not a failure raised on the
    // guest's side.
    EXPECT_NE(base::As<rooms::intents::refusal>(got.error()), nullptr) << got.error().Message();
    EXPECT_EQ(normal(got.error().Message()), normal(want.error().Message()));
    // Every refusal in the list must have a kind, or the guest could not tell which store error it
    // stands for.
    EXPECT_NE(rooms::intents::KindText(want.error()), "") << want.error().Message();
    // Compares the two errors against each known kind in turn, so a guest's code that branches on
    // a store error takes the same branch as on a local project.
    for (const base::Error& k : rooms::intents::KnownKinds())
      EXPECT_EQ(base::Is(got.error(), k), base::Is(want.error(), k)) << k.Message();
  }
  // Holds in both directions: an operation added without a step fails here, and so does a step
  // whose name matches no operation.
  EXPECT_EQ(covered, listed);
}

TEST(IntentHandler, TheMemberIsTheAuthorWhateverTheArgumentsSay) {
  Stores s;
  model::Comment forged = comment(kMember, kC1, "Mine");
  forged.Author = "Mallory";
  forged.AuthorID = "ffff";
  // Only the name changes to Bob. The token is still kToken, so the id expected below remains
  // kAuthorID.
  auto added = s.send("AddComment", *rooms::intents::EncodeArgs<op::AddComment>({forged}), "Bob");
  ASSERT_EQ(added.refused, "");
  const auto entry = rooms::intents::EncodeArgs<op::AddThreadEntry>({kC1, {"Mallory", "me too", "", false, "ffff"}});
  ASSERT_EQ(s.send("AddThreadEntry", *entry, "Bob").refused, "");
  auto stored = store::GetComment(kBg, *s.hosted, kC1);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->Author, "Bob");
  EXPECT_EQ(stored->AuthorID, kAuthorID);
  ASSERT_EQ(stored->Thread.size(), 1u);
  EXPECT_EQ(stored->Thread[0].Author, "Bob");
  EXPECT_EQ(stored->Thread[0].AuthorID, kAuthorID);

  // The actor is a person of the member's name.
  auto board = s.send("AddBoard", R"(["Flows"])", "Bob");
  store::Board b;
  ASSERT_TRUE(rooms::intents::DecodeValue<op::AddBoard>(board.value, b));
  EXPECT_EQ(b.Author, (store::Actor{"person", "Bob"}));
}

TEST(IntentHandler, ATypeMoveFromATypeTheCommentNoLongerHasIsRefused) {
  Stores s;
  ASSERT_EQ(s.send("AddComment", *rooms::intents::EncodeArgs<op::AddComment>({comment(kMember, kC1, "x")})).refused, "");
  // Moves the type from empty to bug, which makes the next call's from value, still empty, out of
  // date.
  ASSERT_EQ(s.send("SetCommentTypeFrom", R"(["c_00000000000000000001","","bug"])").refused, "");
  auto stale = s.send("SetCommentTypeFrom", R"(["c_00000000000000000001","","task"])");
  EXPECT_EQ(stale.refused,
            "store: comment is not valid: comment c_00000000000000000001 is of type \"bug\", not \"\"");
  EXPECT_EQ(stale.kind, "store: comment is not valid");
  auto missing = s.send("SetCommentTypeFrom", R"(["c_00000000000000000009","","task"])");
  EXPECT_EQ(missing.kind, "store: not found");
  auto stored = store::GetComment(kBg, *s.hosted, kC1);
  ASSERT_TRUE(stored);
  // The refused move to task left the type as the first move set it.
  EXPECT_EQ(stored->Type, "bug");
  // The status move is the store's own from a given status.
  auto moved = s.send("SetCommentStatusFrom", R"(["c_00000000000000000001","sent","resolved"])");
  EXPECT_EQ(moved.kind, "store: the comment isn't in the status the move was made from");
}

TEST(IntentHandler, AnEditKeyAppliesOnceUnderTheMembersAuthorToken) {
  Stores s;
  const IntentCall call{"AddColumn", R"(["Doing"])", "k1", "Ann", kToken, s.hosted};
  // Both calls are identical down to the edit key, so the second must return the first one's value
  // and leave a single column.
  const IntentAnswer first = ApplyIntent(call);
  const IntentAnswer again = ApplyIntent(call);
  ASSERT_EQ(first.refused, "");
  EXPECT_EQ(again.value, first.value);
  auto columns = store::ListColumns(kBg, *s.hosted);
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->size(), 1u);
  // The same key with another change is refused; another member's key is its own.
  auto reused = ApplyIntent({"AddColumn", R"(["Done"])", "k1", "Ann", kToken, s.hosted});
  EXPECT_EQ(reused.refused, "That edit key was already used for a different change.");
  // The same key, k1, under another author token counts as a new edit. The store then holds two
  // columns, Ann's and Bob's, although both ask for the same name.
  auto other = ApplyIntent({"AddColumn", R"(["Doing"])", "k1", "Bob", std::string(32, '\0'), s.hosted});
  EXPECT_EQ(other.refused, "");
  columns = store::ListColumns(kBg, *s.hosted);
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->size(), 2u);
}

TEST(IntentHandler, AnIntentTheCodecCannotReadIsRefusedWithoutKind) {
  Stores s;
  const struct {
    // The first two cases fail in DecodeArgs and the third finds no operation, since the name on
    // the wire is SetCommentTypeFrom. None of these errors wraps a known store error, which leaves
    // kind empty.
    std::string op, args, refused;
  } cases[] = {
      {"AddBoard", R"([1])", "AddBoard: argument 1: want a string, got 1"},
      {"RenameBoard", R"(["b_1"])", "RenameBoard: the arguments must be 2 values, not 1"},
      {"SetCommentType", R"(["c_1","bug"])", "This room does not know the change \"SetCommentType\"."},
  };
  for (const auto& c : cases) {
    const IntentAnswer a = s.send(c.op, c.args);
    EXPECT_EQ(a.refused, c.refused);
    EXPECT_EQ(a.kind, "");
    EXPECT_EQ(a.value, "");
  }
}

}  // namespace
}  // namespace tandrel::roomtest
