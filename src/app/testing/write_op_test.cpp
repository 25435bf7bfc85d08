// Every operation of the write interface, by its name and JSON arguments, on
// a real store: in an order that builds what the later ones name.
#include "app/testing/write_op.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/json.h"
#include "base/json_codec.h"
#include "base/testing/background.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "store/capture/derive.h"
#include "store/collab/comments.h"
#include "store/collab/epics.h"
#include "store/collab/plan.h"
#include "store/store.h"

namespace tandrel::app::testing {
namespace {

using base::testing::kBg;

// The record's id; for a list, the ids of its records in order.
std::vector<std::string> idsOf(const std::string& value) {
  // Used only on answers a case keeps ids from: an operation without a result answers empty text,
  // which is not JSON.
  auto v = base::JsonValue::parse(value);
  std::vector<std::string> out;
  auto one = [&](const base::JsonValue& r) {
    // The first spelling found wins, so a record gives at most one id. A record with neither adds
    // nothing, which the caller notices as a wrong count.
    for (const char* key : {"ID", "id"}) {
      if (r.contains(key) && r[key].is_string()) return out.push_back(r[key].get<std::string>());
    }
  };
  if (v.is_array()) {
    for (const auto& r : v) one(r);
  } else {
    one(v);
  }
  return out;
}

// Gives each test a store of its own on disk, with the write interface over it and one fixed
// actor. Ids that the store picks are learned as the test goes and put into later arguments by
// apply.
class ApplyWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto st = store::Store::OpenAt(kBg, tmp_ / "project.db", tmp_ / "blobs");
    ASSERT_TRUE(st) << st.error().Message();
    st_ = *st;
    // One run with one step and its frame "f1", which comments need.
    auto ran = base::testing::Run(
        "sqlite3 " + base::testing::ShellQuote(tmp_ / "project.db") +
        " \"INSERT INTO runs(id, doc, status) VALUES ('r1', '{}', 'finished');"
        " INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s1', 'r1', 1, 'sig', '{}');"
        " INSERT INTO frames(id, run_id, step_id, doc) VALUES ('f1', 'r1', 's1', '{}');\"");
    ASSERT_EQ(ran.Status, 0) << ran.Stdout;
    // The rows above went in through the sqlite3 program and not through the store, so what is
    // derived from them has to be worked out here, before any write names the frame.
    ASSERT_TRUE(store::Derive(kBg, *st_));
    writes_ = std::make_unique<project::StoreWrites>(st_);
  }
  // Puts the learned ids in place of their placeholders, then applies the operation. A placeholder
  // not learned yet goes through as it is written.
  base::Result<std::string> apply(std::string_view op, std::string args) {
    for (const auto& [name, id] : ids_) {
      // The search starts again from the front after each replacement, so an id must not contain
      // its own placeholder or this would not end. No placeholder may begin another either: $item1
      // would also be replaced inside $item10.
      for (size_t at; (at = args.find(name)) != std::string::npos;) args.replace(at, name.size(), id);
    }
    return ApplyWrite(kBg, *writes_, op, args, ann_);
  }

  // Declared first so that it is destroyed last: the directory goes only after the writes and the
  // store that use it.
  base::testing::TempDir tmp_;
  std::shared_ptr<store::Store> st_;
  std::unique_ptr<project::StoreWrites> writes_;
  store::Actor ann_{std::string(store::kActorPerson), "Ann"};
  std::map<std::string, std::string> ids_;  // placeholder to the id it stands for
};

// Runs the table top to bottom against one store, so a row can name only what earlier rows made
// and have not deleted. A failed row ends the test, since later ones would fail for want of its
// result.
TEST_F(ApplyWriteTest, ReachesEveryOperationOfTheInterface) {
  struct Case {
    std::string op, args;
    std::vector<std::string> keep;  // placeholders for the ids the answer holds
  };
  // The sender picks a comment's id, so these are written straight into the arguments and need no
  // placeholder.
  const std::string c1 = "c_00000000000000000001", c2 = "c_00000000000000000002";
  // Names follow the earlier rows as well as ids: RenameArea turns Search into Find, so DeleteArea
  // asks for Find. EditCommentTextFrom keeps its ending and takes the seen text too, while
  // SetCommentStatus takes only the new value. The deletions of what other rows use come last.
  const Case cases[] = {
      {"AddComment", R"([{"id":")" + c1 + R"(","frameId":"f1","pin":{"x":0.5,"y":0.25},"text":"Cut off","author":"Ann"}])", {}},
      {"AddComment", R"([{"id":")" + c2 + R"(","frameId":"f1","pin":{"x":0.5,"y":0.5},"text":"Too slow","author":"Ann"}])", {}},
      {"AddThreadEntry", R"([")" + c1 + R"(",{"author":"Ann","text":"and on phones"}])", {}},
      {"EditCommentTextFrom", R"([")" + c1 + R"(","Cut off","The button is cut off"])", {}},
      {"SetCommentType", R"([")" + c1 + R"(","bug"])", {}},
      {"SetCommentStatus", R"([")" + c2 + R"(","resolved"])", {}},
      {"AddBoard", R"(["Flows"])", {"$board"}},
      {"RenameBoard", R"(["$board","Maps"])", {}},
      {"AddBoardItems", R"(["$board",[{"Kind":"note","Text":"one"},{"Kind":"note","Text":"two","X":300}]])",
       {"$item1", "$item2"}},
      {"MoveBoardItems", R"(["$board",[{"ID":"$item1","X":40,"Y":50}]])", {}},
      {"EditBoardItem", R"(["$board",{"ID":"$item1","Text":"uno"}])", {}},
      {"RemoveBoardItems", R"(["$board",["$item2"]])", {}},
      {"AddEpic", R"(["Pay"])", {"$epic"}},
      {"RenameEpic", R"(["$epic","Pay faster"])", {}},
      {"AddEpicComments", R"(["$epic",[")" + c1 + R"(",")" + c2 + R"("]])", {}},
      {"RemoveEpicComments", R"(["$epic",[")" + c2 + R"("]])", {}},
      {"EditEpic", R"(["$epic",{"Appetite":"two weeks"}])", {}},
      {"AddEpicScreen", R"(["$epic",{"Kind":"new","Name":"Cart","Spec":{"change":"a list"}}])", {"$screen1"}},
      {"AddEpicScreen", R"(["$epic",{"Kind":"new","Name":"Pay","Spec":{}}])", {"$screen2"}},
      {"EditEpicScreen", R"(["$screen1",{"Name":"Basket"}])", {}},
      {"MoveEpicScreen", R"(["$screen2",-1])", {}},
      {"RemoveEpicScreen", R"(["$screen1"])", {}},
      {"SetAspiration", R"(["A calm checkout"])", {}},
      {"OrderAreas", R"([["Checkout","Search"]])", {}},
      {"SetObjective", R"(["Checkout","Pay in one step"])", {}},
      {"RenameArea", R"(["Search","Find"])", {}},
      {"SetBand", R"(["Checkout","Core"])", {}},
      {"RenameBand", R"(["Core","Heart"])", {}},
      {"PlaceEpic", R"(["$epic","Checkout","now"])", {}},
      {"DeleteArea", R"(["Find"])", {}},
      {"AddSignal", R"([{"Source":"support","Text":"People give up at the card form"}])", {"$signal"}},
      {"FileSignal", R"(["$signal","$epic"])", {}},
      {"IncludeSignal", R"(["$signal",true])", {}},
      {"DeleteSignal", R"(["$signal"])", {}},
      {"AddColumn", R"(["Doing"])", {"$col1"}},
      {"AddColumn", R"(["Done"])", {"$col2"}},
      {"RenameColumn", R"(["$col1","Doing now"])", {}},
      {"MoveColumn", R"(["$col2",-1])", {}},
      {"SetCardColumn", R"([[")" + c1 + R"("],"$col1"])", {}},
      {"DeleteColumn", R"(["$col2"])", {}},
      {"DeleteEpic", R"(["$epic"])", {}},
      {"DeleteBoard", R"(["$board"])", {}},
      {"DeleteComments", R"([[")" + c2 + R"("]])", {}},
  };
  std::set<std::string> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " " + c.args);
    // A set, so the two AddComment rows count as one operation.
    covered.insert(c.op);
    auto got = apply(c.op, c.args);
    ASSERT_TRUE(got) << got.error().Message();
    if (c.keep.empty()) continue;
    std::vector<std::string> ids = idsOf(*got);
    // Ids are matched to placeholders by position, so the counts must agree first. AddBoardItems
    // answers two records, and the first becomes $item1 and the second $item2.
    ASSERT_EQ(ids.size(), c.keep.size()) << *got;
    for (size_t i = 0; i < ids.size(); ++i) ids_[c.keep[i]] = ids[i];
  }
  auto listed = WriteOps();
  // Adding an operation to the list without a row here fails the test, which keeps the table
  // complete.
  EXPECT_EQ(covered, std::set<std::string>(listed.begin(), listed.end()));
  // What the table left: the first comment, a bug, in the first column.
  auto comment = store::GetComment(kBg, *st_, c1);
  ASSERT_TRUE(comment) << comment.error().Message();
  EXPECT_EQ(comment->Type, "bug");
  EXPECT_EQ(comment->Text, "The button is cut off");
  // The second comment was deleted by the last row, so reading it must fail.
  EXPECT_FALSE(store::GetComment(kBg, *st_, c2));
  auto plan = store::ReadPlan(kBg, *st_);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->Aspiration, "A calm checkout");
}

// Covers each way a call is refused before it reaches the store: a name not on the list, JSON of
// the wrong shape, too many or too few values, and text that is not JSON.
TEST_F(ApplyWriteTest, AnUnknownNameOrArgumentsThatDoNotFitWriteNothing) {
  struct Case {
    std::string op, args, err;
  };
  // SetCommentStatusFrom is the intent's name, not the interface's, so it counts as unknown even
  // with three fitting texts.
  const Case cases[] = {
      {"Nothing", "[]", R"(unknown write operation "Nothing")"},
      {"SetCommentStatusFrom", R"(["c","open","resolved"])", R"(unknown write operation "SetCommentStatusFrom")"},
      {"AddEpic", R"({"name":"Pay"})", "AddEpic: the arguments must be a JSON array, not an object"},
      {"AddEpic", R"(["Pay","Later"])", "AddEpic: the arguments must be 1 values, not 2"},
      {"AddEpic", "", "AddEpic: the arguments: "},
      {"SetCommentStatus", R"(["c_1"])", "SetCommentStatus: the arguments must be a JSON array of two texts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " " + c.args);
    auto got = apply(c.op, c.args);
    ASSERT_FALSE(got);
    // Only the start is compared, because the empty arguments end in the JSON parser's own
    // wording.
    EXPECT_TRUE(got.error().Message().starts_with(c.err)) << got.error().Message();
  }
  // Three of the rows ask for an epic, so an empty list shows that none of them got as far as
  // writing.
  auto epics = store::ListEpics(kBg, *st_);
  ASSERT_TRUE(epics);
  EXPECT_TRUE(epics->empty());
}

}  // namespace
}  // namespace tandrel::app::testing
