// The person's own task columns on a real store file: positions that are
// never renumbered, name checks, moves, card placements, and the person-only
// rule that only the code holds.
#include "store/collab/task_columns.h"

#include <gtest/gtest.h>

#include "store/testing/planning_fixture.h"

namespace tandrel::store {
namespace {

using namespace planningtest;

// Runs the column functions against the fixture's store and reads the result back through
// ListColumns and CardColumns, so the tests see what was stored and not just what a call answered.
// The helpers add columns as a person and give back ids, positions, names or placements. Tests of
// refusals take a snapshot before the call and compare it afterwards, to show that nothing was
// written.
class TaskColumnsTest : public PlanningTest {
 protected:
  std::string add(std::string_view name) {
    auto c = AddColumn(kBg, store(), name, kPerson);
    EXPECT_TRUE(c) << c.error().Message();
    return c ? c->ID : "";
  }
  std::vector<int64_t> positions() {
    std::vector<int64_t> out;
    auto cols = ListColumns(kBg, store());
    EXPECT_TRUE(cols) << cols.error().Message();
    if (cols) {
      for (const Column& c : *cols) out.push_back(c.Position);
    }
    return out;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    auto cols = ListColumns(kBg, store());
    if (cols) {
      for (const Column& c : *cols) out.push_back(c.Name);
    }
    return out;
  }
  std::map<std::string, std::string> cards() {
    auto m = CardColumns(kBg, store());
    EXPECT_TRUE(m) << m.error().Message();
    return m ? *m : std::map<std::string, std::string>{};
  }
};

TEST_F(TaskColumnsTest, NewColumnsGoRightOfTheHighestPosition) {
  struct Case {
    std::string_view name;
    // An index into ids, from 0: 2 is column C and 1 is column B.
    int deleted;  // which of three columns is deleted before the fourth is added
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {"the last deleted", 2, {1, 2, 3}},
      {"the middle deleted", 1, {1, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use one store, so the table is emptied for the positions to start at 1 again.
    exec("DELETE FROM task_columns");
    EXPECT_EQ(positions(), std::vector<int64_t>{});
    std::vector<std::string> ids = {add("A"), add("B"), add("C")};
    EXPECT_EQ(positions(), (std::vector<int64_t>{1, 2, 3}));
    // Without C the highest position is 2, so D gets 3 again. Without B it is still 3, so D gets 4
    // and the gap at 2 stays.
    ASSERT_TRUE(DeleteColumn(kBg, store(), ids[c.deleted], kPerson));
    auto d = AddColumn(kBg, store(), "D", kPerson);
    ASSERT_TRUE(d) << d.error().Message();
    EXPECT_EQ(d->Number, 0);
    EXPECT_EQ(d->Position, 0);
    // "col_" is 4 characters and the digits are 20, which makes 24.
    EXPECT_TRUE(d->ID.starts_with("col_") && d->ID.size() == 24) << d->ID;
    EXPECT_EQ(d->CreatedAt, d->UpdatedAt);
    EXPECT_EQ(positions(), c.want);
  }
}

TEST_F(TaskColumnsTest, NamesAreTrimmedAndChecked) {
  struct Case {
    std::string_view name;
    std::string given;
    std::string stored;   // empty when refused
    std::string message;  // of the refusal
  };
  const std::string over = "store: column is not valid: the column name is over 40 characters or not text";
  // Length and encoding share one message, so the two middle refusals expect the same text. The
  // no-break space in the second case shows that trimming goes beyond ASCII blanks.
  const Case cases[] = {
      {"40 characters of two bytes", chars(40), chars(40), ""},
      {"blanks around", " \tDoing \u00a0", "Doing", ""},
      {"41 characters", chars(41), "", over},
      {"invalid UTF-8", "Do\xffing", "", over},
      {"spaces only", " \t ", "", "store: column is not valid: the column name is empty"},
  };
  std::string id = add("First");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken once for both calls: neither a refused add nor a refused rename may change the store.
    std::string before = snapshot();
    auto added = AddColumn(kBg, store(), c.given, kPerson);
    auto renamed = RenameColumn(kBg, store(), id, c.given, kPerson);
    if (c.stored.empty()) {
      EXPECT_TRUE(Refused(status(added), ErrBadColumn, c.message));
      EXPECT_TRUE(Refused(renamed, ErrBadColumn, c.message));
      EXPECT_EQ(snapshot(), before);
      continue;
    }
    ASSERT_TRUE(added) << added.error().Message();
    EXPECT_EQ(added->Name, c.stored);
    EXPECT_TRUE(renamed) << renamed.error().Message();
    // The renamed column was added first and has the lowest position, so it is at the front; the
    // one just added is at the back.
    EXPECT_EQ(names().front(), c.stored);
    EXPECT_EQ(names().back(), c.stored);
  }
}

TEST_F(TaskColumnsTest, MovesSwapWithTheNeighbourAndStopAtTheEnds) {
  std::vector<std::string> ids = {add("A"), add("B"), add("C")};
  struct Case {
    std::string_view name;
    int column;
    int64_t direction;
    std::vector<std::string> want;
  };
  // The cases build on each other, and column names a fixed id, not a place. After the third case
  // the order is B, A, C, so the fourth moves A from second place back to first; -5 still moves it
  // one step.
  const Case cases[] = {
      {"first moved left", 0, -1, {"A", "B", "C"}},
      {"last moved right", 2, 1, {"A", "B", "C"}},
      {"first moved right", 0, 1, {"B", "A", "C"}},
      {"and back left", 0, -5, {"A", "B", "C"}},
      {"a zero direction moves right", 1, 0, {"A", "C", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MoveColumn(kBg, store(), ids[c.column], c.direction, kPerson));
    EXPECT_EQ(names(), c.want);
  }
  // Swaps only exchange positions, so after all the moves the set is still 1, 2, 3.
  EXPECT_EQ(positions(), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_TRUE(Refused(MoveColumn(kBg, store(), "col_missing", 1, kPerson), ErrNotFound,
                      "store: not found: column col_missing"));
}

TEST_F(TaskColumnsTest, CardsSitInOneOwnColumnAtMost) {
  addComments({"c1", "c2", "c3"});
  std::string doing = add("Doing"), done = add("Done");
  using Cards = std::map<std::string, std::string>;

  // c1 is given twice and must be placed once, at its first place in the list.
  ASSERT_TRUE(SetCardColumn(kBg, store(), {"c1", "c2", "c1"}, doing, kPerson));
  EXPECT_EQ(cards(), (Cards{{"c1", doing}, {"c2", doing}}));
  // Ordering by no shows the order the rows were inserted in, which the map from cards() cannot
  // show.
  EXPECT_EQ(value("SELECT group_concat(card_id) FROM (SELECT card_id FROM task_column_cards ORDER BY no)"),
            "c1,c2");

  // c2 leaves the first column for the second, while c1, not in the list, stays where it was.
  ASSERT_TRUE(SetCardColumn(kBg, store(), {"c2", "c3"}, done, kPerson));
  EXPECT_EQ(cards(), (Cards{{"c1", doing}, {"c2", done}, {"c3", done}}));

  ASSERT_TRUE(SetCardColumn(kBg, store(), {"c3"}, "", kPerson));
  EXPECT_EQ(cards(), (Cards{{"c1", doing}, {"c2", done}}));
  // An empty list is a success that writes nothing, whatever the column.
  ASSERT_TRUE(SetCardColumn(kBg, store(), {}, doing, kPerson));

  std::string before = snapshot();
  // c3 alone would be accepted; the blank id beside it must refuse both.
  EXPECT_TRUE(Refused(SetCardColumn(kBg, store(), {"c3", "  "}, doing, kPerson), ErrBadColumn,
                      "store: column is not valid: a card with no id"));
  // Both cards have a placement at this point, so the unchanged snapshot proves that the DELETE
  // was undone along with the failed INSERT.
  EXPECT_TRUE(Refused(SetCardColumn(kBg, store(), {"c1", "c2"}, "col_missing", kPerson),
                      ErrNotFound, "store: not found: column col_missing"));
  EXPECT_EQ(snapshot(), before);

  // A deleted comment leaves its column; a deleted column takes its cards.
  exec("INSERT INTO comments_gone(no, id, actor_kind, actor, at) "
       "SELECT no, id, 'person', 'Ann', 't' FROM comments WHERE id = 'c2'");
  // The comment goes after its row in comments_gone is written, as that row is copied from it.
  // This is plain SQL, so it is the database that removes the placement, not the column code.
  exec("DELETE FROM comments WHERE id = 'c2'");
  EXPECT_EQ(cards(), (Cards{{"c1", doing}}));
  ASSERT_TRUE(DeleteColumn(kBg, store(), doing, kPerson));
  EXPECT_EQ(cards(), Cards{});
  EXPECT_EQ(count("comments", "id = 'c1'"), 1);
  EXPECT_TRUE(Refused(DeleteColumn(kBg, store(), doing, kPerson), ErrNotFound,
                      "store: not found: column " + doing));
}

TEST_F(TaskColumnsTest, OnlyAPersonChangesColumns) {
  addComments({"c1"});
  std::string id = add("Doing");
  // The last actor differs from a person only in the capital letter of its kind: the kind is
  // matched exactly.
  for (const Actor& actor : {kAgent, kSystem, kNoAuthor, Actor{"Person", "Ann"}}) {
    SCOPED_TRACE(actor.Kind);
    struct Case {
      std::string_view name;
      std::function<base::Status()> call;
    };
    // The arguments are otherwise valid, so the actor is the one reason for a refusal. The lambdas
    // hold actor and id by reference and run within the same pass of the loop.
    const Case cases[] = {
        {"add", [&] { return status(AddColumn(kBg, store(), "New", actor)); }},
        {"rename", [&] { return RenameColumn(kBg, store(), id, "New", actor); }},
        {"delete", [&] { return DeleteColumn(kBg, store(), id, actor); }},
        {"move", [&] { return MoveColumn(kBg, store(), id, 1, actor); }},
        {"place cards", [&] { return SetCardColumn(kBg, store(), {"c1"}, id, actor); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::string before = snapshot();
      EXPECT_TRUE(Refused(c.call(), ErrPersonOnly,
                          "store: only a person may do this: " + actor.Kind + " changing a column"));
      EXPECT_EQ(snapshot(), before);
    }
  }
}

}  // namespace
}  // namespace tandrel::store
