/*
 * Checks how PlainError turns an error into words a person can read. The first two tests run
 * tables of error texts against the expected sentence: one for cleaning lines in general, one for
 * refusals and length limits. The last test wraps a Problem in further context and expects its own
 * words back, with the record still reachable through the chain. The tests share no state.
 */
#include "app/root/problem.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace tandrel::app {
namespace {

TEST(PlainError, CleansEachLineToASentence) {
  struct Case {
    std::string_view text, want;
  };
  // Known prefixes come off repeatedly and only on an exact match: "Store: x" and "stores: x" stay
  // whole. The last part survives even when it is itself a prefix, so "gitx: git" gives "Git".
  const Case cases[] = {
      {"store: open x.db: database is locked", "Open x.db: database is locked"},
      {"app: git: exit status 128", "Exit status 128"},
      {"store", "Store"},
      {"Store: x", "Store: x"},
      {"stores: x", "Stores: x"},
      {"gitx: git: not found", "Not found"},
      {"gitx: git", "Git"},
      {"  \n\t ", "Something went wrong"},
      {"app: a\nstore: b: c", "A\nb: c"},
      {"coreproc: agents: élan", "Élan"},
      {"\xff bad start", "\xff bad start"},
      {"app: ", ""},  // the trimmed rest is empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An empty want stands for the fallback sentence, so such a row still expects words.
    std::string want = c.want.empty() ? "Something went wrong" : std::string(c.want);
    EXPECT_EQ(PlainError(base::Error(std::string(c.text))), want);
  }
  EXPECT_EQ(PlainError(base::Status{}), "");
}

// A record the store refuses reads as the reason, and a text too long as
// the limit a person keeps to.
TEST(PlainError, SaysARefusalsReasonAndATextsLimit) {
  struct Case {
    std::string_view text, want;
  };
  // The limit sentence needs a number: "over 120 characters" is rewritten, while "over many
  // characters" only loses its prefix and gains a capital.
  const Case cases[] = {
      {"store: board is not valid: the board name is over 120 characters or not text",
       "A board's name has at most 120 characters."},
      {"store: epic is not valid: the epic name is over 120 characters or not text",
       "An epic's name has at most 120 characters."},
      {"store: plan is not valid: the epic's reason is over 600 characters or not text",
       "An epic's reason has at most 600 characters."},
      {"store: plan is not valid: the appetite is over 40 characters or not text",
       "The appetite has at most 40 characters."},
      {"app: rename: store: board is not valid: the board name is over 120 characters or not text",
       "A board's name has at most 120 characters."},
      {"store: board is not valid: the board name is empty", "The board name is empty"},
      {"store: plan is not valid: there is an area named \"Goals\" already",
       "There is an area named \"Goals\" already"},
      {"store: board is not valid: the name is over many characters or not text",
       "The name is over many characters or not text"},
      // Nothing after the refusal: the line as it is.
      {"store: board is not valid: ", "Board is not valid:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PlainError(base::Error(std::string(c.text))), c.want);
  }
}

TEST(PlainError, FindsAProblemThroughWrapping) {
  Problem p{"shop has no commits yet. Commit once, then open it.", "", "git: not found"};
  base::Error wrapped = base::Errorf("app: open %s: %w", "/r/shop", p.Err());
  EXPECT_EQ(wrapped.Message(), "app: open /r/shop: shop has no commits yet. Commit once, then open it.");
  // The words come back untouched; ordinary cleaning would have capitalised "shop".
  EXPECT_EQ(PlainError(wrapped), p.Words);
  const Problem* found = base::As<Problem>(wrapped);
  // Stops the test here on null, before the next check dereferences the pointer.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Detail, "git: not found");
  // Empty words: the error's own text is cleaned as any other.
  EXPECT_EQ(PlainError(base::Errorf("app: x: %w", Problem{}.Err())), "X:");
}

}  // namespace
}  // namespace tandrel::app
