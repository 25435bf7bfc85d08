// The actor and text checks, the error values' identities, and the
// acting-actor write on a real store file.
#include "store/actors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "base/testing/background.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using base::testing::kBg;

// Each row runs checkText under the same error value and field name, so the expected messages
// differ only in the limit or in the reason for the refusal.
TEST(CheckText, CountsCharactersAndRefusesWhatIsNotText) {
  struct Case {
    std::string_view name;
    std::string text;
    int limit;
    bool required;
    std::string message;  // empty: passes
  };
  // The accented row is 4 characters in 6 bytes and the four-byte row is 2 characters in 8 bytes,
  // so a count of bytes would fail both. The malformed rows have a limit of 40, far above their
  // length, so only the encoding can be what refuses them.
  const Case cases[] = {
      {"at the limit", "abcd", 4, true, ""},
      {"one over", "abcde", 4, true,
       "store: column is not valid: the column name is over 4 characters or not text"},
      {"accented letters count once", "\u00e9t\u00e9s", 4, true, ""},
      {"four-byte characters count once", "\U0001F600\U0001F600", 2, true, ""},
      {"invalid byte even when short", "a\xff", 40, true,
       "store: column is not valid: the column name is over 40 characters or not text"},
      {"overlong encoding", "\xc0\xaf", 40, false,
       "store: column is not valid: the column name is over 40 characters or not text"},
      {"surrogate", "\xed\xa0\x80", 40, false,
       "store: column is not valid: the column name is over 40 characters or not text"},
      {"cut-off character", "ab\xe2\x82", 40, false,
       "store: column is not valid: the column name is over 40 characters or not text"},
      {"blank refused", " \t\n", 40, true, "store: column is not valid: the column name is empty"},
      {"Unicode white space is blank", "\u00a0\u3000\u2003", 40, true,
       "store: column is not valid: the column name is empty"},
      {"empty refused", "", 40, true, "store: column is not valid: the column name is empty"},
      {"blank allowed", " \t", 40, false, ""},
      {"space around counts", "  ab  ", 6, true, ""},
      {"space around is not trimmed for the limit", "  ab  ", 5, true,
       "store: column is not valid: the column name is over 5 characters or not text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = checkText(ErrBadColumn, "column name", c.text, c.limit, c.required);
    if (c.message.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
      // A status that passed holds no error, so the checks below are for refusals only.
      continue;
    }
    ASSERT_FALSE(st);
    // The identity and the text are checked apart, since callers test the one and guests recognise
    // the other.
    EXPECT_TRUE(base::Is(st.error(), ErrBadColumn));
    EXPECT_EQ(st.error().Message(), c.message);
  }
}

TEST(ActorChecks, KnowExactlyThreeKinds) {
  struct Case {
    std::string kind;
    bool author;
    bool person;
  };
  // "Person" shows that case matters, "" and "app" that other texts are no author. Agent and
  // system may write but are not persons.
  const Case cases[] = {
      {"person", true, true},   {"agent", true, false}, {"system", true, false},
      {"Person", false, false}, {"", false, false},     {"app", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto actor = checkActor(ErrBadBoard, c.kind, "");
    EXPECT_EQ(actor.has_value(), c.author);
    // error() may be read only when the check failed, so the message is compared inside the
    // condition.
    if (!c.author) {
      EXPECT_EQ(actor.error().Message(), "store: board is not valid: no author");
    }
    // The name "x" must not turn up in the message. For the empty kind the expected text has two
    // spaces in a row, one from each side of the missing word.
    auto person = requirePerson(c.kind, "x", "changing a column");
    EXPECT_EQ(person.has_value(), c.person);
    if (!c.person) {
      EXPECT_TRUE(base::Is(person.error(), ErrPersonOnly));
      EXPECT_EQ(person.error().Message(),
                "store: only a person may do this: " + c.kind + " changing a column");
    }
  }
  // The overload that takes an Actor must give the same form of message, again without the name.
  EXPECT_EQ(requirePerson(Actor{"system", "Tandrel"}, "deleting a comment").error().Message(),
            "store: only a person may do this: system deleting a comment");
}

TEST(ErrorValues, AreToldApartByIdentityThroughWrapping) {
  const std::vector<base::Error> values = {
      ErrNotFound,   ErrPersonOnly, ErrStatusMove, ErrStatusMoved, ErrWordsHeld,
      ErrBadComment, ErrBadAnchor,  ErrBadBoard,   ErrBadColumn,   ErrBadEpic,
      ErrBadPlan,    ErrPhotoGone,  ErrWriterRace, ErrClosed,
  };
  // Each of the 14 values is wrapped once and compared with all 14, which makes 196 comparisons of
  // which only the 14 with itself may match.
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].Message());
    base::Error wrapped = base::Errorf("%w: column %s", values[i], "col_1");
    EXPECT_EQ(wrapped.Message(), values[i].Message() + ": column col_1");
    // Going through the other values as well catches two sentinels that would be taken for each
    // other, such as ErrStatusMove and ErrStatusMoved.
    for (size_t j = 0; j < values.size(); ++j) {
      EXPECT_EQ(base::Is(wrapped, values[j]), i == j) << values[j].Message();
    }
  }
}

TEST(Actor, WritesItsFieldNames) {
  // A failed encoding becomes "" and so fails the comparison.
  EXPECT_EQ(base::ToJson(Actor{"agent", "claude"}).value_or(""),
            R"({"Kind":"agent","Name":"claude"})");
}

TEST(AsActor, RecordsTheActorOnlyWhileItsStatementsRun) {
  storetest::TempDir dir;
  auto opened = Store::OpenAt(kBg, dir / "project.db", dir / "blobs");
  ASSERT_TRUE(opened) << opened.error().Message();
  // The reference points into what opened holds, so opened has to outlive its uses.
  Store& store = **opened;

  struct Case {
    std::string_view name;
    Actor actor;
    std::string seen;  // what the statements saw in epic_actor
  };
  const Case cases[] = {
      {"named", {"agent", "claude"}, "agent|claude"},
      {"no name is NULL", {"person", ""}, "person|NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The statement copies the row of epic_actor into settings, where it can still be read after
    // the write has emptied the table. The coalesce is needed because joining NULL with || would
    // make the whole value NULL. OR REPLACE lets the second case overwrite the first.
    auto results = asActor(
        kBg, store, c.actor,
        {{"INSERT OR REPLACE INTO settings (key, value) SELECT 'seen', actor_kind || '|' || "
          "coalesce(actor, 'NULL') FROM epic_actor",
          {}}});
    ASSERT_TRUE(results) << results.error().Message();
    // Three statements ran, but only the result of the given one comes back.
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ((*results)[0].Changes, 1);
    auto seen = dbOf(store).query(kBg, "SELECT value FROM settings WHERE key = 'seen'");
    ASSERT_TRUE(seen);
    EXPECT_EQ(str(seen->Values[0][0]), c.seen);
    // The -1 keeps a failed query from passing as an empty table.
    EXPECT_EQ(dbOf(store).queryInt(kBg, "SELECT count(*) FROM epic_actor").value_or(-1), 0);
  }

  // A broken reference names the gone comment or epic.
  auto broken =
      asActor(kBg, store, {"person", "Ada"},
              {{"INSERT INTO epic_comments (epic_id, comment_id) VALUES ('ep_x', 'c_x')", {}}});
  // Neither ep_x nor c_x exists in this new store, so the insert breaks a foreign key.
  ASSERT_FALSE(broken);
  EXPECT_TRUE(base::Is(broken.error(), ErrNotFound));
  EXPECT_EQ(broken.error().Message(),
            "store: not found: a comment or an epic the call names is gone");
  // A failed write must not leave its actor behind either, or the row would still stand there for
  // the next write.
  EXPECT_EQ(dbOf(store).queryInt(kBg, "SELECT count(*) FROM epic_actor").value_or(-1), 0);
  EXPECT_TRUE(store.Close());
}

}  // namespace
}  // namespace tandrel::store
