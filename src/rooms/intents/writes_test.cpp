// The write interface over intents: what each call hands the sender and how
// the answer becomes its result, its refusal or its error.
#include "rooms/intents/writes.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/format.h"
#include "base/testing/background.h"
#include "rooms/intents/refusal.h"
#include "store/engine/errors.h"

namespace tandrel::rooms::intents {
namespace {

using base::testing::kBg;
const store::Actor kAuthor{"person", "Ann"};

// A sender that keeps what it was handed and gives the scripted answer.
struct Script {
  // Operation name and encoded arguments, in the order the calls were made.
  std::vector<std::pair<std::string, std::string>> sent;
  // By default neither a refusal nor a value, which is enough for operations without a result.
  base::Result<Answer> answer = Answer{};
  model::Comment copy;  // the one comment the copy holds

  // Both lambdas hold this, so the Script must outlive the object returned. They read answer and
  // copy at call time, so a test may change either between calls.
  IntentWrites writes() {
    return IntentWrites(
        [this](const base::Context&, std::string_view op, std::string args) {
          // Recorded before the answer is given, so a refused call shows up in sent too.
          sent.emplace_back(op, std::move(args));
          return answer;
        },
        [this](const base::Context&, std::string_view id) -> base::Result<model::Comment> {
          // A Script whose copy was never filled in has an empty ID and finds no comment such as
          // "c_1".
          if (copy.ID != id)
            return base::Fail(base::Errorf("%w: comment %s", store::ErrNotFound, id));
          return copy;
        });
  }
};

TEST(IntentWrites, ARefusalIsTheServersWordsAndUnwrapsToItsKind) {
  Script s;
  s.answer = Answer{"Only a person may add a column.", "store: only a person may do this", ""};
  auto column = s.writes().AddColumn(kBg, "Doing", kAuthor);
  ASSERT_FALSE(column);
  EXPECT_EQ(column.error().Message(), "Only a person may add a column.");
  EXPECT_TRUE(base::Is(column.error(), store::ErrPersonOnly));
  ASSERT_EQ(s.sent.size(), 1u);
  // The arguments hold the column name and not kAuthor: the actor stays behind.
  EXPECT_EQ(s.sent[0], (std::pair<std::string, std::string>{"AddColumn", R"(["Doing"])"}));

  // A kind text that matches no listed kind still refuses with the server's words, but the error
  // wraps nothing from the list.
  s.answer = Answer{"No.", "store: no such kind", ""};
  auto renamed = s.writes().RenameColumn(kBg, "col_1", "Done", kAuthor);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().Message(), "No.");
  for (const base::Error& k : KnownKinds()) EXPECT_FALSE(base::Is(renamed.error(), k));
}

TEST(IntentWrites, TheAnswersValueIsTheResult) {
  Script s;
  s.answer = Answer{"", "", R"({"ID":"b_1","Name":"Flows","Author":{"Kind":"person","Name":"Ann"},"Items":2})"};
  auto board = s.writes().AddBoard(kBg, "Flows", kAuthor);
  ASSERT_TRUE(board) << board.error().Message();
  EXPECT_EQ(*board, (store::Board{"b_1", "Flows", kAuthor, "", "", 2}));

  // An answer without a value succeeds and leaves the result as it was default-built.
  s.answer = Answer{};
  board = s.writes().AddBoard(kBg, "Flows", kAuthor);
  ASSERT_TRUE(board) << board.error().Message();
  EXPECT_EQ(*board, store::Board{});

  // A value that cannot be read is an error naming the operation and the field, and it does not
  // pass for a refusal.
  s.answer = Answer{"", "", R"({"Number":"one"})"};
  auto epic = s.writes().AddEpic(kBg, "Pay", kAuthor);
  ASSERT_FALSE(epic);
  EXPECT_EQ(epic.error().Message(),
            "AddEpic: the server's answer: Number: want a whole number, got a string");
  // A value for an operation without a result is not read.
  s.answer = Answer{"", "", "not json"};
  EXPECT_TRUE(s.writes().RenameEpic(kBg, "ep_1", "Buy", kAuthor));
}

TEST(IntentWrites, TheSendersErrorIsTheCallsError) {
  // A sentinel made here, so SameAs below shows that the very same error comes back, with no
  // operation name put in front.
  const base::Error saved =
      base::Sentinel("Your edit was saved. Tandrel will send it when the room is available.");
  Script s;
  s.answer = base::Fail(saved);
  auto st = s.writes().DeleteEpic(kBg, "ep_1", kAuthor);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().SameAs(saved));
}

TEST(IntentWrites, TheMovesOfACommentSendWhatTheCopyHolds) {
  Script s;
  // The Script does not apply writes to its copy, so both calls below read these same values.
  s.copy.ID = "c_1";
  s.copy.Status = "open";
  s.copy.Type = "bug";
  // The old value travels in the middle: for "c_1" the copy's "open" goes between the id and
  // "resolved". The name sent also differs from the method's, with "From" at its end.
  ASSERT_TRUE(s.writes().SetCommentStatus(kBg, "c_1", "resolved", kAuthor));
  ASSERT_TRUE(s.writes().SetCommentType(kBg, "c_1", "task", kAuthor));
  EXPECT_EQ(s.sent, (std::vector<std::pair<std::string, std::string>>{
                        {"SetCommentStatusFrom", R"(["c_1","open","resolved"])"},
                        {"SetCommentTypeFrom", R"(["c_1","bug","task"])"}}));

  // Missing from the copy: the reader's error, and nothing is sent.
  s.sent.clear();
  // The copy holds "c_1", so reading "c_2" fails before the sender is reached.
  auto st = s.writes().SetCommentStatus(kBg, "c_2", "resolved", kAuthor);
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), store::ErrNotFound));
  EXPECT_EQ(st.error().Message(), "store: not found: comment c_2");
  EXPECT_TRUE(s.sent.empty());
}

}  // namespace
}  // namespace tandrel::rooms::intents
