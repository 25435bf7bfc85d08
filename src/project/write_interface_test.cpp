// The write interface of a local project reaches the store's own operations:
// their results, their refusals and their records.
#include "project/write_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.h"
#include "store/engine/errors.h"
#include "store/session/copy.h"
#include "store/testing/planning_fixture.h"

namespace tandrel::project {
namespace {

using namespace store;
using namespace store::planningtest;

class WriteInterfaceTest : public PlanningTest {};

TEST_F(WriteInterfaceTest, TheWriteInterfaceOfALocalProjectIsTheStore) {
  StoreWrites writes(store_);
  // The calls go through the base class, as a caller that does not know the implementation would
  // make them.
  WriteInterface& w = writes;
  model::Comment comment;
  comment.FrameID = "f1";
  comment.Pin = {0.5, 0.25};
  comment.Text = "The button is cut off";
  comment.Author = "Ada";
  auto added = w.AddComment(kBg, comment);
  ASSERT_TRUE(added) << added.error().Message();
  ASSERT_TRUE(w.AddThreadEntry(kBg, added->ID, {"Ada", "more", "", false, ""}));
  ASSERT_TRUE(w.SetCommentType(kBg, added->ID, "task", kPerson));
  // The same status set by a person is among the sample arguments further down; here it is the
  // agent that is refused. The error must keep its identity on the way through the interface.
  auto refused = w.SetCommentStatus(kBg, added->ID, "resolved", kAgent);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::Is(refused.error(), ErrPersonOnly));
  // The text last read goes along with the new one. The record that comes back also shows the two
  // earlier calls: the type "task" and one thread entry.
  auto edited = w.EditCommentTextFrom(kBg, added->ID, added->Text, "better words", kPerson);
  ASSERT_TRUE(edited) << edited.error().Message();
  EXPECT_EQ(edited->Type, "task");
  EXPECT_EQ(edited->Thread.size(), 1u);
  auto deleted = w.DeleteComments(kBg, {added->ID}, kPerson);
  ASSERT_TRUE(deleted) << deleted.error().Message();
  // Only the comment counts; its thread entry does not raise the number to 2.
  EXPECT_EQ(deleted->Comments, 1);
  EXPECT_EQ(base::ToJson(*deleted).value_or(""), R"({"Comments":1,"Frames":0})");
}

// The sample arguments of the copy test: texts and lists looked up by
// "Operation.parameter", then by the parameter's name alone, as write_ops.def
// names them; one record of each other type.
struct Samples {
  // std::less<> lets find take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> text;
  std::map<std::string, std::vector<std::string>, std::less<>> lists;
  // Records are fetched by type with std::get, so each type may stand in this tuple only once.
  std::tuple<model::Comment, std::vector<BoardItem>, std::vector<BoardMove>, BoardEdit, EpicEdit,
             EpicScreen, ScreenEdit, Signal, model::ThreadEntry>
      records;

  template <class M>
  const typename M::mapped_type& find(const M& m, std::string_view op,
                                      std::string_view param) const {
    // The operation's own entry goes first. For column_id, SetCardColumn gets the second column
    // from "SetCardColumn.column_id", while other operations fall back to "column_id" and get the
    // first.
    if (auto it = m.find(std::string(op) + "." + std::string(param)); it != m.end())
      return it->second;
    if (auto it = m.find(param); it != m.end()) return it->second;
    // A missing sample fails the test but does not stop it: the caller gets a reference to an
    // empty static value, and the remaining operations are still tried.
    ADD_FAILURE() << "no sample for " << op << "'s " << param;
    static const typename M::mapped_type none{};
    return none;
  }
};

// A parameter of a type without a sample does not compile.
template <class T>
T sample(const Samples& s, std::string_view op, std::string_view param) {
  if constexpr (std::is_same_v<T, std::string_view>) {
    // The view points into the map's string, so the Samples must outlive the call that uses it.
    return s.find(s.text, op, param);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return s.find(s.lists, op, param);
  } else if constexpr (std::is_same_v<T, Actor>) {
    return kPerson;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return 1;
  } else if constexpr (std::is_same_v<T, bool>) {
    return true;
  } else {
    return std::get<T>(s.records);
  }
}

// "(board_id, items, actor)" as its names.
std::vector<std::string> namesOf(std::string_view list) {
  // Starts with one empty name, and each comma adds another, so two commas give three names. An
  // empty list "()" gives one empty name, not none.
  std::vector<std::string> out(1);
  for (char c : list) {
    if (c == ',')
      out.emplace_back();
    else if (c != '(' && c != ')' && c != ' ')
      out.back() += c;
  }
  return out;
}

// Calls f with a sample for each of its parameters, named as in args.
template <class F, class R, class... A>
base::Status callWith(const F& f, R (F::*)(A...) const, const Samples& s, std::string_view op,
                      std::string_view args) {
  // The unnamed member pointer is there only so that the compiler can deduce the parameter types A
  // from the lambda's call operator.
  const std::vector<std::string> names = namesOf(args);
  // The names are indexed by parameter position below, so a differing count has to end here.
  if (names.size() != sizeof...(A))
    return base::Fail(base::Errorf("%s: its names and parameters differ", op));
  return [&]<size_t... I>(std::index_sequence<I...>) {
    // Parameters may be references, so the samples are held as plain values in a tuple that lives
    // until f has returned. The I-th type is paired with the I-th name.
    std::tuple<std::decay_t<A>...> held{sample<std::decay_t<A>>(s, op, names[I])...};
    return status(f(std::get<I>(held)...));
  }
  (std::index_sequence_for<A...>{});
}

// Hides the differing signatures behind one call type, so that all the operations fit in one
// vector.
struct Operation {
  std::string name;
  std::function<base::Status(WriteInterface&, const Samples&)> call;
};

// Every operation of the interface, made from its one list.
const std::vector<Operation>& everyOperation() {
  // Built once, at the first call. Each entry of write_ops.def becomes one element, and the text
  // of its args supplies the names for the sample lookup. An operation added to the list is
  // therefore tested without a change here, as long as its parameters have samples.
  static const std::vector<Operation> ops = {
#define TANDREL_WRITE_OP(op, result, params, args)                      \
  {#op, [](WriteInterface& w, const Samples& s) {                       \
     auto call = [&w](TANDREL_WRITE_OP_LIST params) {                   \
       return w.op(kBg, TANDREL_WRITE_OP_LIST args);                    \
     };                                                                 \
     return callWith(call, &decltype(call)::operator(), s, #op, #args); \
   }},
#include "project/write_ops.def"
#undef TANDREL_WRITE_OP
  };
  return ops;
}

template <class T>
T must(base::Result<T> r) {
  // Records a failure without stopping and returns an empty value, because ASSERT cannot be used
  // in a function that returns one. The test looks at HasFailure once its rows are made.
  EXPECT_TRUE(r) << r.error().Message();
  return r ? std::move(*r) : T{};
}
void must(const base::Status& st) { EXPECT_TRUE(st) << st.error().Message(); }

// A guest's copy refuses each operation before it writes anything, also one
// whose arguments name rows that are there and would change them.
TEST_F(WriteInterfaceTest, ACopyRefusesEveryOperation) {
  StoreWrites local(store_);
  auto comment = [&](std::string frame, std::string text) {
    model::Comment c;
    c.FrameID = std::move(frame);
    c.Pin = {0.5, 0.5};
    c.Text = std::move(text);
    c.Author = "Ann";
    return must(local.AddComment(kBg, c));
  };
  const model::Comment c1 = comment("f1", "first"), c2 = comment("f2", "second");
  const Board board = must(local.AddBoard(kBg, "Board", kPerson));
  BoardItem note;
  note.Kind = std::string(kItemNote);
  note.Text = "n";
  const auto items = must(local.AddBoardItems(kBg, board.ID, {note, note}, kPerson));
  ASSERT_EQ(items.size(), 2u);
  const Column col1 = must(local.AddColumn(kBg, "Todo", kPerson));
  const Column col2 = must(local.AddColumn(kBg, "Doing", kPerson));
  // The card starts in the first column and the sample for SetCardColumn names the second, so the
  // refused call would be a real move.
  must(local.SetCardColumn(kBg, {c1.ID}, col1.ID, kPerson));
  const Epic epic = must(local.AddEpic(kBg, "Epic", kPerson));
  EpicScreen screen;
  screen.Kind = std::string(kScreenNew);
  screen.Name = "Pay";
  const EpicScreen es1 = must(local.AddEpicScreen(kBg, epic.ID, screen, kPerson));
  screen.Name = "Done";
  must(local.AddEpicScreen(kBg, epic.ID, screen, kPerson));
  // Only the first comment joins the epic. That leaves the second for AddEpicComments to add and
  // the first for RemoveEpicComments to take out.
  must(local.AddEpicComments(kBg, epic.ID, {c1.ID}, kPerson));
  must(local.OrderAreas(kBg, {"Checkout", "Search"}, kPerson));
  must(local.SetBand(kBg, "Checkout", "Core", kPerson));
  Signal signal;
  signal.Text = "slow";
  const Signal sg = must(local.AddSignal(kBg, signal, kPerson));
  // The samples below use the ids of these rows, so the test ends here if making one of them
  // failed.
  ASSERT_FALSE(HasFailure());
  // The store is closed explicitly before the same file is opened as a copy. Resetting store_
  // alone would not do it, since local still shares the pointer.
  ASSERT_TRUE(store_->Close());
  store_.reset();

  auto copy = OpenCopy(kBg, dbPath(), blobDir(),
                       [](const base::Context&, std::string_view,
                          const std::function<base::Status(std::span<const uint8_t>)>&) {
                         return base::Fail(base::Errorf("no room"));
                       });
  ASSERT_TRUE(copy) << copy.error().Message();
  store_ = *copy;
  StoreWrites writes(store_);

  Samples s;
  // The values fit the rows made above, so that the calls would have an effect. For example,
  // "earlier" is the first comment's present text, and the area "Checkout" with its band "Core"
  // exists to be renamed.
  s.text = {
      {"name", "Other"},        {"board_id", board.ID},   {"comment_id", c1.ID},
      {"epic_id", epic.ID},     {"column_id", col1.ID},   {"SetCardColumn.column_id", col2.ID},
      {"screen_id", es1.ID},    {"signal_id", sg.ID},     {"area", "Checkout"},
      {"old_name", "Checkout"}, {"new_name", "Billing"},  {"old_band", "Core"},
      {"new_band", "Base"},     {"band", "Base"},         {"horizon", "now"},
      {"earlier", c1.Text},     {"text", "new words"},    {"status", "resolved"},
      {"type", "task"},         {"objective", "Pay fast"}};
  s.lists = {{"comment_ids", {c2.ID}},
             {"RemoveEpicComments.comment_ids", {c1.ID}},
             {"DeleteComments.comment_ids", {c1.ID}},
             {"item_ids", {items[0].ID}},
             {"names", {"Search", "Checkout"}},
             {"card_ids", {c2.ID}}};
  // The names are bound by reference in the order of the tuple's types, so the assignments below
  // fill s.records itself.
  auto& [newComment, newItems, moves, boardEdit, epicEdit, newScreen, screenEdit, newSignal,
         entry] = s.records;
  newComment = c1;
  // A comment to be added must not carry the id of the one it was copied from.
  newComment.ID.clear();
  newComment.Text = "third";
  newItems = {note};
  moves = {{items[0].ID, 10, 20}};
  boardEdit.ID = items[0].ID;
  boardEdit.Text = "edited";
  epicEdit.Why = "because";
  newScreen = screen;
  newScreen.Name = "Receipt";
  screenEdit.Name = "Paid";
  newSignal.Text = "more";
  entry = {"Ann", "reply", "", false, ""};

  // The write-ahead log is summed as well, because a change can sit there before it reaches the
  // main file. The log may be absent, so sha256sum's complaint about that is dropped.
  const std::string sum = "sha256sum " + dbPath() + " " + dbPath() + "-wal 2>/dev/null";
  // Taken after the copy was opened, so anything the opening itself wrote is not counted as a
  // change.
  const std::string before = base::testing::Run(sum).Stdout;
  for (const auto& op : everyOperation()) {
    SCOPED_TRACE(op.name);
    // The refusal has to be ErrHostedCopy; an error about the arguments, or a mismatch found by
    // callWith, does not pass.
    EXPECT_TRUE(Refused(op.call(writes, s), ErrHostedCopy));
  }
  // Compared once after the whole loop, so a difference shows that something was written but not
  // by which operation.
  EXPECT_EQ(base::testing::Run(sum).Stdout, before);
}

}  // namespace
}  // namespace tandrel::project
