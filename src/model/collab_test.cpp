/*
 * Pins the JSON form of the collaboration records and the rule that matches a thread entry to a
 * comment's author. The golden test decodes and re-encodes fixture lines for a table of record
 * types, while the other tests build records in code and compare the result directly.
 */
#include "model/collab.h"

#include <gtest/gtest.h>

#include "model/testing/golden.h"

namespace tandrel::model {
namespace {

using modeltest::ExpectRoundTrip;
using modeltest::GoldenCase;
using modeltest::TestdataPath;

TEST(CollabRecords, GoldenJsonRoundTripsByteForByte) {
  // The name is both the trace label and the fixture's file name, so "Pin" reads model/Pin.jsonl.
  // A new row needs a fixture with at least one non-empty line, or ExpectRoundTrip fails.
  const GoldenCase cases[] = {
      {"Pin", ExpectRoundTrip<Pin>},
      {"Photo", ExpectRoundTrip<Photo>},
      {"CommentElement", ExpectRoundTrip<CommentElement>},
      {"ThreadEntry", ExpectRoundTrip<ThreadEntry>},
      {"Comment", ExpectRoundTrip<Comment>},
      {"LineRange", ExpectRoundTrip<LineRange>},
      {"SymbolPath", ExpectRoundTrip<SymbolPath>},
      {"Quote", ExpectRoundTrip<Quote>},
      {"AnchorOrigin", ExpectRoundTrip<AnchorOrigin>},
      {"AnchorCurrent", ExpectRoundTrip<AnchorCurrent>},
      {"Anchor", ExpectRoundTrip<Anchor>},
      {"Handoff", ExpectRoundTrip<Handoff>},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(TestdataPath("model/" + std::string(c.name) + ".jsonl"));
  }
}

TEST(Handoff, CommentIdsAreNullWhenAbsentAndAnArrayWhenGiven) {
  Handoff none;
  Handoff empty;
  // An engaged but empty list must write as [], distinct from the null of a list that was never
  // set.
  empty.CommentIDs.emplace();
  EXPECT_EQ(base::ToJson(none).value(),
            R"({"id":"","commentIds":null,"baseCommit":"","state":""})");
  EXPECT_EQ(base::ToJson(empty).value(), R"({"id":"","commentIds":[],"baseCommit":"","state":""})");
}

ThreadEntry entry(std::string author, std::string author_id, bool by_collaborator = false) {
  ThreadEntry e;
  e.Author = std::move(author);
  e.AuthorID = std::move(author_id);
  e.ByCollaborator = by_collaborator;
  return e;
}

// With an author id on the comment the ids alone decide, so a renamed author still matches.
// Without one, the names must be equal and non-empty, and the entry must carry neither an id nor
// the collaborator mark.
TEST(Comment, AuthoredReply) {
  struct Case {
    std::string_view name;
    std::string author, author_id;
    ThreadEntry entry;
    bool want;
  };
  // These initializers stand outside Case's scope, so entry(...) calls the helper above and not
  // the member of that name.
  const Case cases[] = {
      {"same name, other id", "Ana", "u1", entry("Ana", "u2"), false},
      {"same id, other name", "Ana", "u1", entry("Anna", "u1"), true},
      {"ids compare as bytes", "Ana", "u1", entry("Ana", "U1"), false},
      {"no id, no author name", "", "", entry("", ""), false},
      {"no id, same name", "Ana", "", entry("Ana", ""), true},
      {"no id, other name", "Ana", "", entry("ana", ""), false},
      {"no id, collaborator", "Ana", "", entry("Ana", "", true), false},
      {"no id, entry has an id", "Ana", "", entry("Ana", "u1"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Comment comment;
    comment.Author = c.author;
    comment.AuthorID = c.author_id;
    EXPECT_EQ(comment.AuthoredReply(c.entry), c.want);
  }
}

}  // namespace
}  // namespace tandrel::model
