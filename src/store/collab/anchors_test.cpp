// Anchors and agent-run hand-offs on a real store file: anchors only for
// comments there are, their fixed origin and the history of their current
// place, and hand-off records whose comment links follow the comments that exist.
#include "store/collab/anchors.h"

#include <gtest/gtest.h>

#include "store/actors.h"
#include "store/engine/errors.h"
#include "store/internal/raw.h"
#include "store/capture/testing/runs_fixture.h"

namespace tandrel::store {
namespace {

using storetest::CaptureStore;
using storetest::kBg;

// The quote is the same for every origin, so two origins built from equal arguments compare equal;
// the defaults test relies on that.
model::AnchorOrigin origin(std::string commit, std::string path, int64_t start, int64_t end) {
  model::AnchorOrigin o;
  o.Commit = std::move(commit);
  o.Path = std::move(path);
  o.Range = {start, end};
  o.Quote.Exact = "Text(\"Hello\")";
  return o;
}

// The commit is always "c2", while the tests' origins use "c1", so moving an anchor here also
// changes its commit. CheckedAt stays empty, which lets the tests see whether the store fills it
// in.
model::AnchorCurrent place(std::string path, int64_t start, int64_t end, std::string state,
                           std::string stage, double similarity) {
  model::AnchorCurrent c;
  c.Commit = "c2";
  c.Path = std::move(path);
  c.Range = {start, end};
  c.State = std::move(state);
  c.Stage = std::move(stage);
  c.Similarity = similarity;
  return c;
}

// Gives every test one frame, f1, with two comments on it, c1 and c2. No comment c9 is created, so
// the tests use that id for a comment that does not exist. The commit "c1" in origins is unrelated
// to the comment of the same name.
class AnchorsTest : public CaptureStore {
 protected:
  void SetUp() override {
    CaptureStore::SetUp();
    // The order matters to the reader and the rows: the step names run r1, the frame names that
    // run and step s1, and both comments name the frame.
    run("r1");
    steps({step("s1", "r1", 1, "j", "f1")});
    frames({frame("f1", "r1", "s1")});
    comment("c1", "f1");
    comment("c2", "f1");
  }
  // Uses EXPECT rather than ASSERT because a gtest ASSERT cannot return from a function with a
  // result. On failure the caller goes on with an empty anchor whose ID is blank.
  model::Anchor add(std::string comment_id, model::AnchorOrigin o) {
    model::Anchor a;
    a.CommentID = std::move(comment_id);
    a.Origin = std::move(o);
    auto got = AddAnchor(kBg, store(), a);
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(model::Anchor{});
  }
  // Counts the rows in the table itself, so the check does not depend on how GetAnchor reads the
  // history.
  int64_t history(const std::string& id) {
    return count("SELECT count(*) FROM anchor_history WHERE anchor_id = ?", {Arg(id)});
  }
};

TEST_F(AnchorsTest, BadAnchorsStoreNothing) {
  // This one good anchor gives the last case an id that is already taken, and is the single row
  // that must remain after each refusal.
  model::Anchor stored = add("c1", origin("c1", "a.kt", 1, 2));
  struct Case {
    std::string_view name;
    std::string comment_id, id;
    model::AnchorOrigin origin;
    std::string want;
  };
  // The last case has an empty want: it must fail, but its message is not pinned down.
  const Case cases[] = {
      {"no comment", "", "", origin("c1", "a.kt", 1, 2), "store: anchor is not valid: no comment"},
      {"no path", "c1", "", origin("c1", "", 1, 2),
       "store: anchor is not valid: origin needs a commit and a path"},
      {"no commit", "c1", "", origin("", "a.kt", 1, 2),
       "store: anchor is not valid: origin needs a commit and a path"},
      {"a comment there is not", "c9", "", origin("c1", "a.kt", 1, 2), "store: not found: comment c9"},
      {"an id taken", "c2", stored.ID, origin("c1", "b.kt", 1, 2), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Anchor a;
    a.ID = c.id;
    a.CommentID = c.comment_id;
    a.Origin = c.origin;
    auto got = AddAnchor(kBg, store(), a);
    ASSERT_FALSE(got);
    if (!c.want.empty()) {
      EXPECT_EQ(got.error().Message(), c.want);
    }
    // Still 1 after each case: only the anchor stored at the start, so a refused call leaves no
    // row behind.
    EXPECT_EQ(count("SELECT count(*) FROM anchors"), 1);
  }
  // The table above compares message texts; these two calls check that the errors also match their
  // sentinels through base::Is, which is what callers can branch on.
  auto missing = AddAnchor(kBg, store(), [] {
    model::Anchor a;
    a.CommentID = "c9";
    a.Origin = origin("c1", "a.kt", 1, 2);
    return a;
  }());
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));
  auto invalid = AddAnchor(kBg, store(), model::Anchor{});
  EXPECT_TRUE(base::Is(invalid.error(), ErrBadAnchor));
}

TEST_F(AnchorsTest, NewAnchorsGetTheirDefaults) {
  model::Anchor a = add("c1", origin("c1", "ui/Home.kt", 10, 14));
  // 23 is the three characters of "an_" plus 20 lowercase hex digits.
  ASSERT_EQ(a.ID.size(), 23u);
  EXPECT_TRUE(a.ID.starts_with("an_"));
  // The search starts at index 3 to skip the prefix, since "n" and "_" are not hex digits and
  // would be found at once.
  EXPECT_EQ(a.ID.find_first_not_of("0123456789abcdef", 3), std::string::npos);
  EXPECT_EQ(a.Role, "renders");
  EXPECT_EQ(a.Granularity, "lines");
  EXPECT_EQ(a.Origin, origin("c1", "ui/Home.kt", 10, 14));
  ASSERT_TRUE(a.Current.has_value());
  // With no current place given, the anchor starts out at its own origin: same commit, path and
  // lines, with full similarity.
  EXPECT_EQ(a.Current->Commit, "c1");
  EXPECT_EQ(a.Current->Path, "ui/Home.kt");
  EXPECT_EQ(a.Current->Range, (model::LineRange{10, 14}));
  EXPECT_EQ(a.Current->State, "anchored");
  EXPECT_EQ(a.Current->Stage, "origin");
  EXPECT_EQ(a.Current->Similarity, 1);
  // A timestamp with nine fractional digits and a final Z, such as 2030-01-01T00:00:00.000000000Z,
  // is 30 characters long.
  EXPECT_EQ(a.Current->CheckedAt.size(), 30u);
  EXPECT_TRUE(a.History.empty());

  // Given values and a given current place are kept; a given history is not.
  model::Anchor given;
  given.ID = "an_given";
  given.CommentID = "c2";
  given.Role = "handles";
  given.Granularity = "symbol";
  given.Origin = origin("c1", "ui/Cart.kt", 3, 3);
  given.Current = place("ui/Cart.kt", 4, 4, "moved", "exact", 0.9);
  given.History = {place("old.kt", 1, 1, "moved", "exact", 1)};
  auto got = AddAnchor(kBg, store(), given);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->ID, "an_given");
  EXPECT_EQ(got->Role, "handles");
  EXPECT_EQ(got->Current, given.Current);
  EXPECT_TRUE(got->History.empty());
}

TEST_F(AnchorsTest, OnlyPlacesThatMatterLeaveHistory) {
  model::Anchor a = add("c1", origin("c1", "a.kt", 10, 14));
  // Raw SQL makes an anchor with no current place, a state AddAnchor does not leave since it fills
  // in a default. The SELECT yields one row only because a single anchor exists here; with two,
  // the id 'an_bare' would be inserted twice.
  exec("INSERT INTO anchors(id, comment_id, role, granularity, origin) "
       "SELECT 'an_bare', 'c2', 'renders', 'lines', origin FROM anchors");
  auto none = UpdateAnchors(kBg, store(), {});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);

  struct Case {
    std::string_view name;
    std::string id;
    model::AnchorCurrent to;
    int64_t history;  // the anchor's history rows afterwards
  };
  // The cases depend on their order: each starts from the place the case before it left, and the
  // expected counts add up. The anchor begins at a.kt 10-14 with similarity 1. The first case
  // changes only commit and similarity, so the count stays 0; then the end line goes from 14 to 15
  // and the former place is kept, giving 1. The bare anchor has no former place to keep, so its
  // count is 0.
  const Case cases[] = {
      {"similarity and commit only", a.ID, place("a.kt", 10, 14, "anchored", "origin", 0.5), 0},
      {"the end line moves", a.ID, place("a.kt", 10, 15, "anchored", "origin", 0.5), 1},
      {"the state changes", a.ID, place("a.kt", 10, 15, "changed", "origin", 0.5), 2},
      {"the stage changes", a.ID, place("a.kt", 10, 15, "changed", "fuzzy", 0.5), 3},
      {"the path changes", a.ID, place("b.kt", 10, 15, "changed", "fuzzy", 0.5), 4},
      {"the same place again", a.ID, place("b.kt", 10, 15, "changed", "fuzzy", 0.7), 4},
      {"an anchor without a current place", "an_bare", place("a.kt", 1, 2, "moved", "", 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second update names an anchor that does not exist. It is left out of the count and does
    // not fail the batch, so the result is 1 and not 2.
    auto n = UpdateAnchors(kBg, store(), {{c.id, c.to}, {"an_nobody", c.to}});
    ASSERT_TRUE(n) << n.error().Message();
    EXPECT_EQ(*n, 1);
    EXPECT_EQ(history(c.id), c.history);
    auto got = GetAnchor(kBg, store(), c.id);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_TRUE(got->Current);
    // Checked in every case, because the current place is replaced even when no history row is
    // written.
    EXPECT_EQ(got->Current->Range, c.to.Range);
    EXPECT_EQ(got->Current->Similarity, c.to.Similarity);
    EXPECT_FALSE(got->Current->CheckedAt.empty());
  }

  // The history holds the former places oldest first; the origin never moved.
  auto got = GetAnchor(kBg, store(), a.ID);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->History.size(), 4u);
  // The oldest entry has similarity 0.5, not the original 1: the first case overwrote the starting
  // place without keeping it, so the place saved when the end line moved was already the
  // overwritten one.
  EXPECT_EQ(got->History[0].Range, (model::LineRange{10, 14}));
  EXPECT_EQ(got->History[0].Similarity, 0.5);
  EXPECT_EQ(got->History[3].Path, "a.kt");
  EXPECT_EQ(got->Origin, a.Origin);
  // Plain SQL bypasses the anchor functions, so the refusal of a changed origin must come from
  // beneath them. The delete that follows is refused as well.
  auto moved = dbOf(store()).write(kBg, {{"UPDATE anchors SET origin = '{}' WHERE id = ?", {Arg(a.ID)}}});
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().Message().find("an anchor's origin is immutable"), std::string::npos);
  auto gone = dbOf(store()).write(kBg, {{"DELETE FROM anchors WHERE id = ?", {Arg(a.ID)}}});
  ASSERT_FALSE(gone);
}

TEST_F(AnchorsTest, UpdateAnchorCurrentOfNoAnchor) {
  // Unlike UpdateAnchors, which just leaves an unknown id out of its count, the single update
  // reports it as ErrNotFound.
  auto st = UpdateAnchorCurrent(kBg, store(), "an_none", place("a.kt", 1, 1, "moved", "", 1));
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrNotFound));
  EXPECT_EQ(st.error().Message(), "store: not found: anchor an_none");
  EXPECT_EQ(count("SELECT count(*) FROM anchor_history"), 0);

  model::Anchor a = add("c1", origin("c1", "a.kt", 1, 1));
  model::AnchorCurrent to = place("a.kt", 2, 2, "moved", "exact", 1);
  // A CheckedAt that is given is kept as it stands; only an empty one is filled in.
  to.CheckedAt = "2030-01-01T00:00:00.000000000Z";
  ASSERT_TRUE(UpdateAnchorCurrent(kBg, store(), a.ID, to));
  EXPECT_EQ(GetAnchor(kBg, store(), a.ID)->Current, to);
  EXPECT_EQ(GetAnchor(kBg, store(), "an_none").error().Message(), "anchor an_none: store: not found");
}

TEST_F(AnchorsTest, ListAnchorsByCommentInInsertionOrder) {
  // The anchors of c2 and c1 are interleaved, so the test covers both the filter by comment and
  // the insertion order across comments.
  model::Anchor a1 = add("c1", origin("c1", "a.kt", 1, 1));
  model::Anchor b1 = add("c2", origin("c1", "b.kt", 1, 1));
  model::Anchor a2 = add("c1", origin("c1", "c.kt", 1, 1));
  auto ids = [&](std::string_view comment_id) {
    auto got = ListAnchors(kBg, store(), comment_id);
    EXPECT_TRUE(got) << got.error().Message();
    std::vector<std::string> out;
    for (const auto& a : got.value_or(std::vector<model::Anchor>{})) out.push_back(a.ID);
    return out;
  };
  EXPECT_EQ(ids("c1"), (std::vector<std::string>{a1.ID, a2.ID}));
  EXPECT_EQ(ids(""), (std::vector<std::string>{a1.ID, b1.ID, a2.ID}));
  // An unknown comment gives an empty list and not an error; the lambda itself expects the call to
  // succeed.
  EXPECT_TRUE(ids("c9").empty());
}

// A nullopt for comments means the ids are absent, which the tests keep apart from an empty list.
model::Handoff handoff(std::string id, std::string state,
                       std::optional<std::vector<std::string>> comments) {
  model::Handoff h;
  h.ID = std::move(id);
  h.State = std::move(state);
  h.CommentIDs = std::move(comments);
  h.BaseCommit = "abc";
  return h;
}

TEST_F(AnchorsTest, AgentRunsLinkOnlyCommentsThereAre) {
  // Both the id and the state need the "run_" prefix. This record fails on its state and the next
  // one on its id, and neither is stored.
  auto bad = PutAgentRun(kBg, store(), handoff("run_1", "sent", std::nullopt));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "store: \"run_1\" in state \"sent\" is not an agent run's record");
  EXPECT_FALSE(PutAgentRun(kBg, store(), handoff("h_1", "run_working", std::nullopt)));
  EXPECT_EQ(count("SELECT count(*) FROM handoffs"), 0);

  // Comment c9 does not exist, so only c1 gets a link row, while the document keeps both ids.
  ASSERT_TRUE(PutAgentRun(kBg, store(), handoff("run_1", "run_working", std::vector<std::string>{"c1", "c9"})));
  EXPECT_EQ(text("SELECT group_concat(comment_id) FROM handoff_comments WHERE handoff_id = 'run_1'"),
            "c1");
  EXPECT_EQ(text("SELECT doc ->> '$.commentIds' FROM handoffs WHERE id = 'run_1'"), R"(["c1","c9"])");
  EXPECT_EQ(text("SELECT doc ->> '$.createdAt' FROM handoffs WHERE id = 'run_1'").size(), 30u);

  // Replaced whole, links too; absent comment ids are still an array.
  ASSERT_TRUE(PutAgentRun(kBg, store(), handoff("run_1", "run_done", std::nullopt)));
  // The link to c1 from the first put is gone, so links are replaced and not added to.
  EXPECT_EQ(count("SELECT count(*) FROM handoff_comments"), 0);
  EXPECT_EQ(text("SELECT state FROM handoffs WHERE id = 'run_1'"), "run_done");
  EXPECT_EQ(text("SELECT doc ->> '$.commentIds' FROM handoffs WHERE id = 'run_1'"), "[]");

  ASSERT_TRUE(PutAgentRun(kBg, store(), handoff("run_2", "run_sent", std::vector<std::string>{"c2"})));
  // An ordinary hand-off without the prefix, which ListAgentRuns must leave out: two records come
  // back, not three.
  exec("INSERT INTO handoffs(id, state, doc) VALUES ('h_1', 'sent', '{\"id\":\"h_1\"}')");
  auto runs = ListAgentRuns(kBg, store());
  ASSERT_TRUE(runs) << runs.error().Message();
  ASSERT_EQ(runs->size(), 2u);
  EXPECT_EQ((*runs)[0].ID, "run_1");
  EXPECT_EQ((*runs)[0].CommentIDs, std::vector<std::string>{});
  EXPECT_EQ((*runs)[1].CommentIDs, std::vector<std::string>{"c2"});
}

TEST_F(AnchorsTest, AgentRunsCiteCaptureRuns) {
  model::Handoff h = handoff("run_1", "run_done", std::nullopt);
  // Only the first two cite a run. A bare "run:" or "verify-run:" has no id after it, and
  // "prerun:cap_3" contains "run:" but does not start with it.
  h.Evidence = {"run:cap_1", "verify-run:cap_2", "run:", "verify-run:", "log:x", "prerun:cap_3"};
  ASSERT_TRUE(PutAgentRun(kBg, store(), h));
  // AgentRuns reads the evidence of ordinary hand-offs too, so cap_4 counts. cap_1 is cited by
  // both records and appears once in the set.
  exec("INSERT INTO handoffs(id, state, doc) VALUES ('h_1', 'sent', "
       "'{\"id\":\"h_1\",\"evidence\":[\"run:cap_1\",\"run:cap_4\"]}')");
  auto got = AgentRuns(kBg, store());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (std::unordered_set<std::string>{"cap_1", "cap_2", "cap_4"}));
}

}  // namespace
}  // namespace tandrel::store
