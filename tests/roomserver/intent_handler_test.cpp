// The test server's intent handler against the store itself: every write
// operation sent through the codec and applied on a hosted store answers as
// the same operation on a local store, refusals as the same store errors, and
// the member, not the arguments, is the author.
#include "roomserver/intent_handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>

#include "base/format.h"
#include "base/testing/temp_dir.h"
#include "mp/intents/intents.h"
#include "mp/intents/refusal.h"
#include "mp/intents/writes.h"
#include "project/write_interface.h"
#include "store/capture/derive.h"
#include "store/collab/comments.h"
#include "store/collab/task_columns.h"
#include "store/session/changes.h"
#include "store/session/testing/fixture.h"

namespace tandrel::roomtest {
namespace {

namespace op = mp::intents::op;
using mp::intents::EncodeValue;
using store::sessiontest::kBg;

const store::Actor kAnn{"person", "Ann"};
// The member's author token, and its hex as the author of its comments.
const std::string kToken = "\x01\xab" + std::string(30, 'Z');
const std::string kAuthorID = "01ab" + [] {
  std::string z;
  for (int i = 0; i < 30; ++i) z += "5a";
  return z;
}();

// Two stores of the same captured frames: a local project and a room's
// hosted one, written only through intents.
struct Stores {
  base::testing::TempDir dir;
  std::shared_ptr<store::Store> local;
  std::shared_ptr<store::Store> hosted;
  int keys = 0;

  Stores() {
    auto l = store::Store::openAt(kBg, dir.Path() + "/local/project.db", dir.Path() + "/local/blobs",
                                  store::OpenMode::kNormal);
    auto h = store::Store::openAt(kBg, dir.Path() + "/hosted/project.db", dir.Path() + "/hosted/blobs",
                                  store::OpenMode::kHosted);
    EXPECT_TRUE(l && h);
    local = *l;
    hosted = *h;
    for (auto* s : {&local, &hosted}) {
      auto st = store::sessiontest::rawWrite(
          **s, {"INSERT INTO runs(id, doc, status) VALUES ('r1', '{}', 'finished')",
                "INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s1', 'r1', 1, 'sig', '{}')",
                "INSERT INTO frames(id, run_id, step_id, doc) VALUES ('f1', 'r1', 's1', '{}')"});
      EXPECT_TRUE(st) << st.error().Message();
      // Screens are derived ahead: a session edit never derives.
      st = store::Derive(kBg, **s);
      EXPECT_TRUE(st) << st.error().Message();
    }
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
  mp::intents::IntentWrites guest() {
    return mp::intents::IntentWrites(
        [this](const base::Context&, std::string_view op, std::string args) -> base::Result<mp::intents::Answer> {
          IntentAnswer a = send(std::string(op), std::move(args));
          return mp::intents::Answer{a.refused, a.kind, a.value};
        },
        [this](const base::Context& ctx, std::string_view id) { return store::GetComment(ctx, *hosted, id); });
  }
};

using Ids = std::map<std::string, std::string>;
// One call: its result as the answer's JSON (empty for none), or its error.
using Step = std::function<base::Result<std::string>(project::WriteInterface&, Ids&)>;

template <class Op, class R>
base::Result<std::string> answered(const R& r) {
  if (!r) return base::Fail(r.error());
  if constexpr (std::is_same_v<R, base::Status>) {
    return std::string();
  } else {
    return EncodeValue<Op>(*r);
  }
}

// Ids and times differ between two stores; the n-th id made stays the n-th.
std::string normal(const std::string& json) {
  static const std::regex id(R"(\b(b|bi|ep|es|sg|col)_[0-9a-f]{20}\b)");
  static const std::regex time(R"(\d{4}-\d\d-\d\dT[0-9:.]+Z)");
  std::string out;
  std::map<std::string, std::string> seen;
  auto begin = std::sregex_iterator(json.begin(), json.end(), id);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out += json.substr(last, it->position() - last);
    auto [at, fresh] = seen.emplace(it->str(), base::Sprintf("%s_#%d", (*it)[1].str(), seen.size() + 1));
    out += at->second;
    last = it->position() + it->length();
  }
  out += json.substr(last);
  return std::regex_replace(out, time, "T");
}

model::Comment comment(std::string id, std::string text) {
  model::Comment c;
  c.ID = std::move(id);
  c.FrameID = "f1";
  c.Pin = {0.5, 0.25};
  c.Text = std::move(text);
  c.Author = "Ann";
  c.AuthorID = kAuthorID;
  return c;
}

const std::string kC1 = "c_00000000000000000001";
const std::string kC2 = "c_00000000000000000002";
const std::string kGoneBoard = "b_00000000000000000000";

store::BoardItem note(std::string text, double x) {
  store::BoardItem it;
  it.Kind = "note";
  it.X = x;
  it.Text = std::move(text);
  return it;
}

// Every operation once, in an order that builds what the later ones name;
// after the empty step, calls the store refuses.
std::vector<std::pair<std::string, Step>> steps() {
  using W = project::WriteInterface;
#define STEP(Op, body) \
  {#Op, [](W& w, Ids& ids) -> base::Result<std::string> { (void)ids; return answered<op::Op>(body); }}
#define KEEP(Op, name, body)                                    \
  {#Op, [](W& w, Ids& ids) -> base::Result<std::string> {       \
     auto r = body;                                             \
     if (r) ids[name] = r->ID;                                  \
     return answered<op::Op>(r);                                \
   }}
  return {
      STEP(AddComment, w.AddComment(kBg, comment(kC1, "The button is cut off"))),
      STEP(AddComment, w.AddComment(kBg, comment(kC2, "Too slow"))),
      STEP(AddThreadEntry, w.AddThreadEntry(kBg, kC1, {"Ann", "and on phones", "", false, kAuthorID})),
      STEP(EditCommentTextFrom, w.EditCommentTextFrom(kBg, kC1, "The button is cut off", "Cut off", kAnn)),
      STEP(SetCommentType, w.SetCommentType(kBg, kC1, "bug", kAnn)),
      STEP(SetCommentStatus, w.SetCommentStatus(kBg, kC2, "resolved", kAnn)),
      KEEP(AddBoard, "board", w.AddBoard(kBg, "Flows", kAnn)),
      STEP(RenameBoard, w.RenameBoard(kBg, ids.at("board"), "Maps", kAnn)),
      {"AddBoardItems",
       [](W& w, Ids& ids) -> base::Result<std::string> {
         auto r = w.AddBoardItems(kBg, ids.at("board"), {note("one", 0), note("two", 300)}, kAnn);
         if (r) {
           ids["item1"] = (*r)[0].ID;
           ids["item2"] = (*r)[1].ID;
         }
         return answered<op::AddBoardItems>(r);
       }},
      STEP(MoveBoardItems, w.MoveBoardItems(kBg, ids.at("board"), {{ids.at("item1"), 40, 50}}, kAnn)),
      STEP(EditBoardItem, w.EditBoardItem(kBg, ids.at("board"), {ids.at("item1"), "uno", {}, {}, {}, {}, {}}, kAnn)),
      STEP(RemoveBoardItems, w.RemoveBoardItems(kBg, ids.at("board"), {ids.at("item2")}, kAnn)),
      KEEP(AddEpic, "epic", w.AddEpic(kBg, "Pay", kAnn)),
      STEP(RenameEpic, w.RenameEpic(kBg, ids.at("epic"), "Pay faster", kAnn)),
      STEP(AddEpicComments, w.AddEpicComments(kBg, ids.at("epic"), {kC1, kC2}, kAnn)),
      STEP(RemoveEpicComments, w.RemoveEpicComments(kBg, ids.at("epic"), {kC2}, kAnn)),
      STEP(EditEpic, w.EditEpic(kBg, ids.at("epic"), {{}, "two weeks", {}, {}}, kAnn)),
      KEEP(AddEpicScreen, "screen1", w.AddEpicScreen(kBg, ids.at("epic"), {"", "", 0, "new", "Cart", "", {"a list", "", "", ""}, "", ""}, kAnn)),
      KEEP(AddEpicScreen, "screen2", w.AddEpicScreen(kBg, ids.at("epic"), {"", "", 0, "new", "Pay", "", {}, "", ""}, kAnn)),
      STEP(EditEpicScreen, w.EditEpicScreen(kBg, ids.at("screen1"), {"Basket", {}}, kAnn)),
      STEP(MoveEpicScreen, w.MoveEpicScreen(kBg, ids.at("screen2"), -1, kAnn)),
      STEP(RemoveEpicScreen, w.RemoveEpicScreen(kBg, ids.at("screen1"), kAnn)),
      STEP(SetAspiration, w.SetAspiration(kBg, "A calm checkout", kAnn)),
      STEP(OrderAreas, w.OrderAreas(kBg, {"Checkout", "Search"}, kAnn)),
      STEP(SetObjective, w.SetObjective(kBg, "Checkout", "Pay in one step", kAnn)),
      STEP(RenameArea, w.RenameArea(kBg, "Search", "Find", kAnn)),
      STEP(SetBand, w.SetBand(kBg, "Checkout", "Core", kAnn)),
      STEP(RenameBand, w.RenameBand(kBg, "Core", "Heart", kAnn)),
      STEP(PlaceEpic, w.PlaceEpic(kBg, ids.at("epic"), "Checkout", "now", kAnn)),
      STEP(DeleteArea, w.DeleteArea(kBg, "Find", kAnn)),
      {"AddSignal",
       [](W& w, Ids& ids) -> base::Result<std::string> {
         store::Signal s;
         s.Source = "support";
         s.Text = "People give up at the card form";
         auto r = w.AddSignal(kBg, s, kAnn);
         if (r) ids["signal"] = r->ID;
         return answered<op::AddSignal>(r);
       }},
      STEP(FileSignal, w.FileSignal(kBg, ids.at("signal"), ids.at("epic"), kAnn)),
      STEP(IncludeSignal, w.IncludeSignal(kBg, ids.at("signal"), true, kAnn)),
      STEP(DeleteSignal, w.DeleteSignal(kBg, ids.at("signal"), kAnn)),
      KEEP(AddColumn, "col1", w.AddColumn(kBg, "Doing", kAnn)),
      KEEP(AddColumn, "col2", w.AddColumn(kBg, "Done", kAnn)),
      STEP(RenameColumn, w.RenameColumn(kBg, ids.at("col1"), "Doing now", kAnn)),
      STEP(MoveColumn, w.MoveColumn(kBg, ids.at("col2"), -1, kAnn)),
      STEP(SetCardColumn, w.SetCardColumn(kBg, {kC1}, ids.at("col1"), kAnn)),
      STEP(DeleteColumn, w.DeleteColumn(kBg, ids.at("col2"), kAnn)),
      STEP(DeleteEpic, w.DeleteEpic(kBg, ids.at("epic"), kAnn)),
      STEP(DeleteBoard, w.DeleteBoard(kBg, ids.at("board"), kAnn)),
      STEP(DeleteComments, w.DeleteComments(kBg, {kC2}, kAnn)),
      {"", nullptr},  // the rest are refused by the store, on either side
      STEP(AddComment, w.AddComment(kBg, [] { auto c = comment("", "x"); c.FrameID = "nope"; return c; }())),
      STEP(AddThreadEntry, w.AddThreadEntry(kBg, kC2, {"Ann", "late", "", false, kAuthorID})),
      STEP(EditCommentTextFrom, w.EditCommentTextFrom(kBg, kC1, "not the words", "x", kAnn)),
      STEP(SetCommentStatus, w.SetCommentStatus(kBg, kC1, "nonsense", kAnn)),
      STEP(RenameBoard, w.RenameBoard(kBg, kGoneBoard, "x", kAnn)),
      STEP(AddBoard, w.AddBoard(kBg, " ", kAnn)),
      STEP(AddEpic, w.AddEpic(kBg, "", kAnn)),
      STEP(AddColumn, w.AddColumn(kBg, std::string(41, 'x'), kAnn)),
      STEP(SetObjective, w.SetObjective(kBg, "Nowhere", "x", kAnn)),
  };
#undef STEP
#undef KEEP
}

TEST(IntentHandler, EveryOperationOnTheHostedStoreAnswersAsOnALocalOne) {
  Stores s;
  project::StoreWrites local(s.local);
  auto guest = s.guest();
  Ids localIds, hostedIds;
  std::set<std::string> covered;
  std::set<std::string> listed;
  mp::intents::ForEachOp([&](auto o) {
    std::string name(decltype(o)::kName);
    if (decltype(o)::kReadsCopy) name.resize(name.size() - std::string_view("From").size());
    listed.insert(name);
  });
  bool refusals = false;
  for (const auto& [name, step] : steps()) {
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
    EXPECT_NE(base::As<mp::intents::refusal>(got.error()), nullptr) << got.error().Message();
    EXPECT_EQ(normal(got.error().Message()), normal(want.error().Message()));
    EXPECT_NE(mp::intents::KindText(want.error()), "") << want.error().Message();
    for (const base::Error& k : mp::intents::KnownKinds())
      EXPECT_EQ(base::Is(got.error(), k), base::Is(want.error(), k)) << k.Message();
  }
  EXPECT_EQ(covered, listed);
}

TEST(IntentHandler, TheMemberIsTheAuthorWhateverTheArgumentsSay) {
  Stores s;
  model::Comment forged = comment(kC1, "Mine");
  forged.Author = "Mallory";
  forged.AuthorID = "ffff";
  auto added = s.send("AddComment", *mp::intents::EncodeArgs<op::AddComment>({forged}), "Bob");
  ASSERT_EQ(added.refused, "");
  const auto entry = mp::intents::EncodeArgs<op::AddThreadEntry>({kC1, {"Mallory", "me too", "", false, "ffff"}});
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
  ASSERT_TRUE(mp::intents::DecodeValue<op::AddBoard>(board.value, b));
  EXPECT_EQ(b.Author, (store::Actor{"person", "Bob"}));
}

TEST(IntentHandler, ATypeMoveFromATypeTheCommentNoLongerHasIsRefused) {
  Stores s;
  ASSERT_EQ(s.send("AddComment", *mp::intents::EncodeArgs<op::AddComment>({comment(kC1, "x")})).refused, "");
  ASSERT_EQ(s.send("SetCommentTypeFrom", R"(["c_00000000000000000001","","bug"])").refused, "");
  auto stale = s.send("SetCommentTypeFrom", R"(["c_00000000000000000001","","task"])");
  EXPECT_EQ(stale.refused,
            "store: comment is not valid: comment c_00000000000000000001 is of type \"bug\", not \"\"");
  EXPECT_EQ(stale.kind, "store: comment is not valid");
  auto missing = s.send("SetCommentTypeFrom", R"(["c_00000000000000000009","","task"])");
  EXPECT_EQ(missing.kind, "store: not found");
  auto stored = store::GetComment(kBg, *s.hosted, kC1);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Type, "bug");
  // The status move is the store's own from a given status.
  auto moved = s.send("SetCommentStatusFrom", R"(["c_00000000000000000001","sent","resolved"])");
  EXPECT_EQ(moved.kind, "store: the comment isn't in the status the move was made from");
}

TEST(IntentHandler, AnEditKeyAppliesOnceUnderTheMembersAuthorToken) {
  Stores s;
  const IntentCall call{"AddColumn", R"(["Doing"])", "k1", "Ann", kToken, s.hosted};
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
  auto other = ApplyIntent({"AddColumn", R"(["Doing"])", "k1", "Bob", std::string(32, '\0'), s.hosted});
  EXPECT_EQ(other.refused, "");
  columns = store::ListColumns(kBg, *s.hosted);
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->size(), 2u);
}

TEST(IntentHandler, AnIntentTheCodecCannotReadIsRefusedWithoutKind) {
  Stores s;
  const struct {
    std::string op, args, refused;
  } cases[] = {
      {"AddBoard", R"([1])", "AddBoard: argument 1: json: cannot unmarshal number into Go value of type string"},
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
