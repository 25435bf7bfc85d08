// The intent codec: the JSON each operation sends, read back as sent, the
// results answered and read back, what it refuses to read, and refusals that
// stand for the store's own errors.
#include "rooms/intents/intents.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "base/format.h"
#include "rooms/intents/refusal.h"
#include "store/engine/errors.h"

namespace tandrel::rooms::intents {
namespace {

// ArgsOf drops this actor from the arguments, so it appears in no golden text below, but results
// such as a board do carry it.
const store::Actor kAnn{"person", "Ann"};

// Each operation has its own Args tuple type. The two functions hide that type, so rows for all
// operations fit in one vector.
struct ArgsRow {
  std::string op;
  std::function<base::Result<std::string>()> encode;
  std::function<bool(std::string_view)> readsBack;  // decodes to the values sent
  std::string golden;
};

// Both closures hold their own copy of args, so a row stays valid after the temporaries it was
// built from are gone. The name is the one the intent is sent under, which is SetCommentStatusFrom
// for op::SetCommentStatus.
template <class Op>
ArgsRow row(typename Op::Args args, std::string golden) {
  return {std::string(Op::kName), [args] { return EncodeArgs<Op>(args); },
          [args](std::string_view text) {
            auto back = DecodeArgs<Op>(text);
            EXPECT_TRUE(back) << back.error().Message();
            // The check on back comes first because a failed result has no value to compare; the
            // expectation above has already reported the codec's message.
            return back && *back == args;
          },
          std::move(golden)};
}

// Fields left unset here show two behaviours in the golden text: id, intent and status are written
// as empty strings, while Box, Scroll and CreatedAt are left out altogether. The thread entry's
// empty third field is left out too.
model::Comment sampleComment() {
  model::Comment c;
  c.FrameID = "f1";
  c.Pin = {0.5, 0.25};
  c.Text = "The button is cut off";
  c.Type = "bug";
  c.Author = "Ann";
  c.AuthorID = "a1";
  c.Thread = {{"Bo", "agreed", "", true, "b2"}};
  return c;
}

// Ten is written as 10 and -2.5 keeps its sign and fraction. Members stays empty, so the golden
// text has null for it, and reading that null must give an empty list again.
store::BoardItem sampleNote() {
  store::BoardItem it;
  it.Kind = "note";
  it.X = 10;
  it.Y = -2.5;
  it.Text = "look here";
  return it;
}

// Only one field of Spec is set, and the golden text holds just {"change":"a pay button"} for it,
// whereas the screen's own empty fields are written out.
store::EpicScreen sampleScreen() {
  store::EpicScreen s;
  s.Kind = "new";
  s.Name = "Checkout";
  s.Spec.Change = "a pay button";
  return s;
}

store::Signal sampleSignal() {
  store::Signal s;
  s.Source = "support";
  s.Text = "people get lost";
  return s;
}

// One row per operation, in which the golden text fixes the wire format. Texts are passed as
// std::string_view because sentValue chooses by exact type and turns a view into an owned string.
// SetCommentStatus and SetCommentType list their three texts directly, since ArgsOf refuses
// operations that read the copy.
std::vector<ArgsRow> argsTable() {
  using namespace op;
  // An edit with a single field set: the others must go as null, so that the reader can tell a
  // field left alone from one set to an empty text.
  store::EpicEdit appetite;
  appetite.Appetite = "two weeks";
  // ID is written as plain text, while the unset fields beside it become null; Shipped shows that
  // a flag that is set goes as true and not as null.
  store::BoardEdit edit;
  edit.ID = "bi_1";
  edit.Title = "Start";
  edit.Shipped = true;
  // Name is absent and goes as null, while Spec is present with one filled text and goes as
  // {"on":"a list"}. Reading back must restore the three omitted texts as empty for the comparison
  // to hold.
  store::ScreenEdit screenEdit;
  screenEdit.Spec = store::ScreenSpec{"", "a list", "", ""};
  return {
      row<AddBoard>(ArgsOf<AddBoard>(std::string_view("Flows"), kAnn), R"(["Flows"])"),
      row<AddBoardItems>(ArgsOf<AddBoardItems>(std::string_view("b_1"),
                                               std::vector<store::BoardItem>{sampleNote()}, kAnn),
                         R"(["b_1",[{"ID":"","BoardID":"","Kind":"note","Author":{"Kind":"","Name":""},"CreatedAt":"","UpdatedAt":"","X":10,"Y":-2.5,"W":0,"H":0,"Frame":"","Screen":"","Title":"","Text":"look here","Role":"","Shipped":false,"From":"","To":"","Label":"","Members":null}]])"),
      row<AddColumn>(ArgsOf<AddColumn>(std::string_view("Doing"), kAnn), R"(["Doing"])"),
      row<AddComment>(ArgsOf<AddComment>(sampleComment()), R"([{"id":"","frameId":"f1","pin":{"x":0.5,"y":0.25},"text":"The button is cut off","intent":"","type":"bug","author":"Ann","authorId":"a1","thread":[{"author":"Bo","text":"agreed","byCollaborator":true,"authorId":"b2"}],"status":""}])"),
      row<AddEpic>(ArgsOf<AddEpic>(std::string_view("Pay"), kAnn), R"(["Pay"])"),
      row<AddEpicComments>(
          ArgsOf<AddEpicComments>(std::string_view("ep_1"), std::vector<std::string>{"c1", "c2"}, kAnn),
          R"(["ep_1",["c1","c2"]])"),
      row<AddEpicScreen>(ArgsOf<AddEpicScreen>(std::string_view("ep_1"), sampleScreen(), kAnn),
                         R"(["ep_1",{"ID":"","EpicID":"","Position":0,"Kind":"new","Name":"Checkout","Screen":"","Spec":{"change":"a pay button"},"CreatedAt":"","UpdatedAt":""}])"),
      row<AddSignal>(ArgsOf<AddSignal>(sampleSignal(), kAnn), R"([{"Number":0,"ID":"","Author":{"Kind":"","Name":""},"Source":"support","Ref":"","Text":"people get lost","Screen":"","EpicID":"","Included":false,"CreatedAt":"","UpdatedAt":""}])"),
      row<AddThreadEntry>(
          ArgsOf<AddThreadEntry>(std::string_view("c1"), model::ThreadEntry{"Ann", "done", "", false, ""}),
          R"(["c1",{"author":"Ann","text":"done"}])"),
      row<DeleteArea>(ArgsOf<DeleteArea>(std::string_view("Pay"), kAnn), R"(["Pay"])"),
      row<DeleteBoard>(ArgsOf<DeleteBoard>(std::string_view("b_1"), kAnn), R"(["b_1"])"),
      row<DeleteColumn>(ArgsOf<DeleteColumn>(std::string_view("col_1"), kAnn), R"(["col_1"])"),
      // An absent list goes as null.
      row<DeleteComments>(ArgsOf<DeleteComments>(std::vector<std::string>{}, kAnn), R"([null])"),
      row<DeleteEpic>(ArgsOf<DeleteEpic>(std::string_view("ep_1"), kAnn), R"(["ep_1"])"),
      row<DeleteSignal>(ArgsOf<DeleteSignal>(std::string_view("sg_1"), kAnn), R"(["sg_1"])"),
      row<EditBoardItem>(ArgsOf<EditBoardItem>(std::string_view("b_1"), edit, kAnn),
                         R"(["b_1",{"ID":"bi_1","Text":null,"Title":"Start","Role":null,"Screen":null,"Shipped":true,"Label":null}])"),
      row<EditCommentTextFrom>(ArgsOf<EditCommentTextFrom>(std::string_view("c1"), std::string_view("old"),
                                                           std::string_view("new"), kAnn),
                               R"(["c1","old","new"])"),
      row<EditEpic>(ArgsOf<EditEpic>(std::string_view("ep_1"), appetite, kAnn),
                    R"(["ep_1",{"Why":null,"Appetite":"two weeks","NotDoing":null,"Journey":null}])"),
      row<EditEpicScreen>(ArgsOf<EditEpicScreen>(std::string_view("es_1"), screenEdit, kAnn),
                          R"(["es_1",{"Name":null,"Spec":{"on":"a list"}}])"),
      row<FileSignal>(ArgsOf<FileSignal>(std::string_view("sg_1"), std::string_view(""), kAnn),
                      R"(["sg_1",""])"),
      row<IncludeSignal>(ArgsOf<IncludeSignal>(std::string_view("sg_1"), true, kAnn),
                         R"(["sg_1",true])"),
      row<MoveBoardItems>(ArgsOf<MoveBoardItems>(std::string_view("b_1"),
                                                 std::vector<store::BoardMove>{{"bi_1", 1.5, -3}}, kAnn),
                          R"(["b_1",[{"ID":"bi_1","X":1.5,"Y":-3}]])"),
      row<MoveColumn>(ArgsOf<MoveColumn>(std::string_view("col_1"), int64_t{-1}, kAnn),
                      R"(["col_1",-1])"),
      row<MoveEpicScreen>(ArgsOf<MoveEpicScreen>(std::string_view("es_1"), int64_t{2}, kAnn),
                          R"(["es_1",2])"),
      row<OrderAreas>(ArgsOf<OrderAreas>(std::vector<std::string>{"Pay", "Find"}, kAnn),
                      R"([["Pay","Find"]])"),
      row<PlaceEpic>(ArgsOf<PlaceEpic>(std::string_view("ep_1"), std::string_view("Pay"),
                                       std::string_view("now"), kAnn),
                     R"(["ep_1","Pay","now"])"),
      row<RemoveBoardItems>(
          ArgsOf<RemoveBoardItems>(std::string_view("b_1"), std::vector<std::string>{"bi_1"}, kAnn),
          R"(["b_1",["bi_1"]])"),
      row<RemoveEpicComments>(
          ArgsOf<RemoveEpicComments>(std::string_view("ep_1"), std::vector<std::string>{"c1"}, kAnn),
          R"(["ep_1",["c1"]])"),
      row<RemoveEpicScreen>(ArgsOf<RemoveEpicScreen>(std::string_view("es_1"), kAnn), R"(["es_1"])"),
      row<RenameArea>(ArgsOf<RenameArea>(std::string_view("Pay"), std::string_view("Buy"), kAnn),
                      R"(["Pay","Buy"])"),
      row<RenameBand>(ArgsOf<RenameBand>(std::string_view("core"), std::string_view("edge"), kAnn),
                      R"(["core","edge"])"),
      row<RenameBoard>(ArgsOf<RenameBoard>(std::string_view("b_1"), std::string_view("Maps"), kAnn),
                       R"(["b_1","Maps"])"),
      row<RenameColumn>(ArgsOf<RenameColumn>(std::string_view("col_1"), std::string_view("Done"), kAnn),
                        R"(["col_1","Done"])"),
      row<RenameEpic>(ArgsOf<RenameEpic>(std::string_view("ep_1"), std::string_view("Buy"), kAnn),
                      R"(["ep_1","Buy"])"),
      row<SetAspiration>(ArgsOf<SetAspiration>(std::string_view("Calm \"checkout\""), kAnn),
                         R"(["Calm \"checkout\""])"),
      row<SetBand>(ArgsOf<SetBand>(std::string_view("Pay"), std::string_view("core"), kAnn),
                   R"(["Pay","core"])"),
      row<SetCardColumn>(ArgsOf<SetCardColumn>(std::vector<std::string>{"c1"}, std::string_view(""), kAnn),
                         R"([["c1"],""])"),
      row<SetCommentStatus>({"c1", "open", "resolved"}, R"(["c1","open","resolved"])"),
      row<SetCommentType>({"c1", "", "task"}, R"(["c1","","task"])"),
      row<SetObjective>(ArgsOf<SetObjective>(std::string_view("Pay"), std::string_view("fast"), kAnn),
                        R"(["Pay","fast"])"),
  };
}

// The golden comparison and the reading back are both needed: if encoder and decoder changed a key
// together, the values would still read back, and only the fixed text would show that the wire
// format had moved.
TEST(IntentArgs, EveryOperationSendsItsArgumentsAsOneArrayAndReadsThemBack) {
  std::set<std::string> listed;
  ForEachOp([&](auto o) { listed.insert(std::string(decltype(o)::kName)); });
  std::set<std::string> tabled;
  for (const auto& r : argsTable()) {
    SCOPED_TRACE(r.op);
    tabled.insert(r.op);
    auto sent = r.encode();
    ASSERT_TRUE(sent) << sent.error().Message();
    EXPECT_EQ(*sent, r.golden);
    EXPECT_TRUE(r.readsBack(*sent));
    // The name a server reads finds the operation it was sent under.
    EXPECT_TRUE(VisitOp(r.op, [](auto) {}));
  }
  // Comparing the sets catches an operation added to the list without a row here. A second row for
  // the same operation would not show, as a set keeps one name.
  EXPECT_EQ(tabled, listed);
}

TEST(IntentArgs, TheTwoMovesOfACommentGoUnderTheirFromNames) {
  EXPECT_EQ(op::SetCommentStatus::kName, "SetCommentStatusFrom");
  EXPECT_EQ(op::SetCommentType::kName, "SetCommentTypeFrom");
  // VisitOp compares with kName, so the interface's plain method name finds nothing for an
  // operation that is sent under its From name.
  EXPECT_FALSE(VisitOp("SetCommentStatus", [](auto) {}));
  EXPECT_FALSE(VisitOp("Nothing", [](auto) {}));
}

TEST(IntentArgs, AValueJsonCannotHoldFailsTheEncoding) {
  // The braces build the Args tuple directly. The NaN sits inside a record in a list, so the
  // failure has to travel from there up to the writer's Finish.
  auto sent = EncodeArgs<op::MoveBoardItems>(
      {"b_1", std::vector<store::BoardMove>{{"bi_1", std::nan(""), 0}}});
  EXPECT_FALSE(sent);
}

TEST(IntentArgs, ArgumentsThatDoNotFitTheOperationAreRefused) {
  struct Case {
    std::function<base::Status()> decode;
    std::string message;
  };
  // The operation object is passed only for its type. The decoded value is dropped and just the
  // status kept, which gives every case the same function type whatever its Args are.
  auto decode = [](auto o, std::string text) {
    return [text] {
      auto r = DecodeArgs<decltype(o)>(text);
      return r ? base::Ok() : base::Fail(r.error());
    };
  };
  // The cases go through DecodeArgs's checks: parsing, the array, the count from both sides, then
  // the single values. In the MoveBoardItems case, "argument 2" counts from 1 while "[0].X" is a
  // path inside that argument and counts from 0. The last case shows that the copy's value counts
  // as an argument, making three.
  const Case cases[] = {
      {decode(op::AddBoard{}, "[\"x\""), "AddBoard: the arguments: unexpected end of JSON input"},
      {decode(op::AddBoard{}, R"({"name":"x"})"), "AddBoard: the arguments must be a JSON array, not an object"},
      {decode(op::RenameBoard{}, R"(["b_1"])"), "RenameBoard: the arguments must be 2 values, not 1"},
      {decode(op::RenameBoard{}, R"(["b_1","x","y"])"), "RenameBoard: the arguments must be 2 values, not 3"},
      {decode(op::AddBoard{}, R"([1])"), "AddBoard: argument 1: want a string, got 1"},
      {decode(op::IncludeSignal{}, R"(["sg_1","yes"])"), "IncludeSignal: argument 2: want true or false, got a string"},
      {decode(op::MoveColumn{}, R"(["col_1",1.5])"), "MoveColumn: argument 2: want a whole number, got 1.5"},
      {decode(op::MoveBoardItems{}, R"(["b_1",[{"ID":"bi_1","X":"1"}]])"), "MoveBoardItems: argument 2: [0].X: want a number, got a string"},
      {decode(op::AddComment{}, R"([["not","a","comment"]])"), "AddComment: argument 1: want an object, got a list"},
      {decode(op::SetCommentStatus{}, R"(["c1","open"])"), "SetCommentStatusFrom: the arguments must be 3 values, not 2"},
  };
  for (const auto& c : cases) {
    base::Status st = c.decode();
    // This must stop the test on success, since the next line reads the error.
    ASSERT_FALSE(st) << c.message;
    EXPECT_EQ(st.error().Message(), c.message);
  }
}

// The general template has no body, so an operation with a new result type needs its own sample
// here before the test links. Each specialization is matched by its return type.
template <class T>
T sampleValue();
template <>
NoValue sampleValue() { return {}; }
// Fills what sampleComment leaves out, so that the optional box, the scroll positions and the
// creation time are also carried through the round trip.
template <>
model::Comment sampleValue() {
  model::Comment c = sampleComment();
  c.ID = "c_1";
  c.Status = "open";
  c.CreatedAt = "2026-01-02T03:04:05.000000006Z";
  c.Box = model::Rect{1, 2, 3, 4};
  c.Scroll = {{"main", {0, 120}}};
  return c;
}
template <>
store::Board sampleValue() { return {"b_1", "Flows", kAnn, "t1", "t2", 3}; }
// The note has no members and the section has one, so both the null and the filled form of the
// list are read back.
template <>
std::vector<store::BoardItem> sampleValue() {
  store::BoardItem section;
  section.ID = "bi_2";
  section.Kind = "section";
  section.Members = {"bi_1"};
  section.Author = kAnn;
  return {sampleNote(), section};
}
template <>
std::vector<std::string> sampleValue() { return {"bi_1", "bi_2"}; }
// The two numbers differ, so a reader that mixed them up would give an unequal column.
template <>
store::Column sampleValue() { return {4, "col_1", "Doing", 2, "t1", "t2"}; }
template <>
store::Deleted sampleValue() { return {2, 1}; }
template <>
store::Epic sampleValue() {
  store::Epic e;
  e.Number = 7;
  e.ID = "ep_1";
  e.Name = "Pay";
  e.Horizon = "now";
  e.Screens = {sampleScreen()};
  e.Author = kAnn;
  e.CommentIDs = {"c1"};
  return e;
}
template <>
store::EpicScreen sampleValue() { return sampleScreen(); }
// Included is set to true because the value read into starts blank: a flag lost on the way would
// otherwise still compare equal.
template <>
store::Signal sampleValue() {
  store::Signal s = sampleSignal();
  s.Included = true;
  s.Author = kAnn;
  return s;
}

TEST(IntentValues, EveryResultReadsBackAsAnswered) {
  ForEachOp([](auto o) {
    using Op = decltype(o);
    SCOPED_TRACE(std::string(Op::kName));
    const typename Op::Value sent = sampleValue<typename Op::Value>();
    auto value = EncodeValue<Op>(sent);
    // A failed ASSERT returns from the lambda only, so ForEachOp goes on and the remaining
    // operations are still tested.
    ASSERT_TRUE(value) << value.error().Message();
    if constexpr (std::is_same_v<typename Op::Value, NoValue>) {
      EXPECT_EQ(*value, "");
    }
    typename Op::Value back{};
    ASSERT_TRUE(DecodeValue<Op>(*value, back));
    EXPECT_EQ(back, sent);
  });
}

// Unlike DecodeArgs, DecodeValue passes the JSON error on without the operation's name, so the
// expected messages start with the parser's words or the field.
TEST(IntentValues, AnEmptyValueLeavesTheResultEmptyAndABadOneFails) {
  store::Board board;
  EXPECT_TRUE(DecodeValue<op::AddBoard>("", board));
  EXPECT_EQ(board, store::Board{});

  store::Epic epic;
  auto bad = DecodeValue<op::AddEpic>("{\"Number\":", epic);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "unexpected end of JSON input");
  bad = DecodeValue<op::AddEpic>(R"({"Name":7})", epic);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "Name: want a string, got 7");
  // An operation without a result takes any value.
  NoValue none;
  EXPECT_TRUE(DecodeValue<op::RenameEpic>("not json", none));
}

// A refusal carries two things: the words to show, which become the message, and the kind's text,
// which decides the store error that base::Is finds through Unwrap.
TEST(Refusal, AKnownKindUnwrapsToTheStoreErrorAndTheWordsAreTheMessage) {
  const base::Error person = Refused("Only a person may do this.", "store: only a person may do this");
  EXPECT_EQ(person.Message(), "Only a person may do this.");
  EXPECT_TRUE(base::Is(person, store::ErrPersonOnly));
  EXPECT_FALSE(base::Is(person, store::ErrNotFound));
  const refusal* r = base::As<refusal>(person);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Error(), "Only a person may do this.");
  ASSERT_TRUE(r->Unwrap());
  EXPECT_TRUE(r->Unwrap()->SameAs(store::ErrPersonOnly));

  // Wrapped again, it still tells as that error.
  EXPECT_TRUE(base::Is(base::Errorf("AddColumn: %w", person), store::ErrPersonOnly));

  // An unlisted kind still gives an error with its words, but there is nothing to unwrap, so it
  // must match none of the known kinds.
  const base::Error unknown = Refused("No.", "store: something else");
  EXPECT_EQ(unknown.Message(), "No.");
  EXPECT_FALSE(base::As<refusal>(unknown)->Unwrap());
  for (const base::Error& k : KnownKinds()) EXPECT_FALSE(base::Is(unknown, k)) << k.Message();
}

TEST(Refusal, EachKnownKindIsFoundByItsTextAndNamedFromAnErrorWrappingIt) {
  // The count and the two ends pin the list, so adding or removing a kind means changing this test
  // as well.
  ASSERT_EQ(KnownKinds().size(), 14u);
  EXPECT_EQ(KnownKinds().front().Message(), "store: not found");
  EXPECT_EQ(KnownKinds().back().Message(), "store: closed");
  for (const base::Error& k : KnownKinds()) {
    auto found = KindOf(k.Message());
    ASSERT_TRUE(found) << k.Message();
    EXPECT_TRUE(found->SameAs(k));
    // The kind is wrapped with text on both sides, so KindText has to find it by unwrapping and
    // return its bare text, not the whole message.
    EXPECT_EQ(KindText(base::Errorf("RenameBoard: %w: board b_1", k)), k.Message());
  }
  // An error that wraps no known kind gives an empty text.
  EXPECT_EQ(KindText(base::Errorf("disk full")), "");
  // The first of the list wins when an error wraps two.
  EXPECT_EQ(KindText(base::Errorf("%w: %w", store::ErrBadBoard, store::ErrNotFound)),
            "store: not found");
}

}  // namespace
}  // namespace tandrel::rooms::intents
