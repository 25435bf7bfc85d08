// Comments on a real store file: the status machine with its log, the checks
// of a new comment, threads, edits, listing, numbering across deletions, the
// deletion of everything attached, and the triggers meeting the same raw
// writes from Debian's sqlite3 shell.
#include "store/collab/comments.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/testing/background.h"
#include "model/now.h"
#include "store/actors.h"
#include "store/collab/comment_status.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using storetest::TempDir;

using base::testing::kBg;
// The kind decides what an actor may do: "person" may resolve, reopen a resolved comment, edit
// words, set the type and delete, while "agent" and "system" are refused the same person-only
// moves. The names matter too, since "Ada" is later looked for in the status columns and in
// comments_gone.
const Actor kPerson{"person", "Ada"};
const Actor kAgent{"agent", "claude"};
const Actor kSystem{"system", "Tandrel"};

// Gives each test a store holding one finished run, one step in journey j_1 and one frame, the
// least a comment can hang on. The add helpers write rows by raw SQL, so a test can build states
// that no comment call would make.
class CommentsTest : public storetest::StoreTest {
 protected:
  // The base set-up goes first because exec reaches through store_. After it the rows go in parent
  // before child: run, then step, then frame.
  void SetUp() override {
    StoreTest::SetUp();
    addRun("run_1");
    addStep("st_1", "run_1", "j_1");
    addFrame("fr_1", "run_1", "st_1");
  }
  std::string db() const { return dbPath(); }

  // Returns void because ASSERT_TRUE leaves its function with a plain return. A failed write
  // therefore ends this helper and marks the test failed, but the test body itself runs on.
  void exec(std::vector<Statement> stmts) {
    auto r = dbOf(*store_).write(kBg, std::move(stmts));
    ASSERT_TRUE(r) << r.error().Message();
  }
  void addRun(const std::string& id) {
    exec({{"INSERT INTO runs (id, doc, status) VALUES (?, '{}', 'finished')", {Arg(id)}}});
  }
  // seq is the number of steps already stored, over all runs: st_1 gets 0 in the set-up and the
  // next step gets 1. An empty journey is stored as NULL, not as an empty string.
  void addStep(const std::string& id, const std::string& run, const std::string& journey,
               const std::string& doc = "{}") {
    exec(
        {{"INSERT INTO steps (id, run_id, seq, journey_id, signature, doc) "
          "VALUES (?, ?, (SELECT count(*) FROM steps), nullif(?, ''), 'sig', ?)",
          {Arg(id), Arg(run), Arg(journey), Arg(doc)}}});
  }
  void addFrame(const std::string& id, const std::string& run, const std::string& step) {
    exec({{"INSERT INTO frames (id, run_id, step_id, doc) VALUES (?, ?, ?, '{}')",
           {Arg(id), Arg(run), Arg(step)}}});
  }
  // Hand-written frame_screen rows stand only while derivation counts itself
  // up to date with every frame so far.
  void markDerived() {
    // The mark is the highest frame number at this moment, or 0 with no frames, so call this after
    // the last addFrame; a later frame would lie above the mark. Rules version and dirty flag are
    // set in the same statement, so derivation has no other reason to count itself behind.
    exec({{"UPDATE derive_state SET high_water = (SELECT coalesce(max(no), 0) FROM frames),"
           " derived_rules = rules_version, edges_dirty = 0",
           {}}});
  }
  // Gives an empty string both when the query fails and when the frame has no row, so a caller
  // can't tell these two apart.
  std::string screenOf(const std::string& frame) {
    auto rows = dbOf(*store_).query(kBg, "SELECT screen_id FROM frame_screen WHERE frame_id = ?", {Arg(frame)});
    if (!rows || rows->Values.empty()) return "";
    return std::get<std::string>(rows->Values[0][0]);
  }
  // Steps go only while their run is being dropped.
  void dropStep(const std::string& id) {
    // The order matters: the run's id is read from the step, so the dropping row must be written
    // while the step still exists. The last statement empties the table again, which the deletion
    // test counts on when it expects no rows in dropping.
    exec({{"INSERT INTO dropping (run_id) SELECT run_id FROM steps WHERE id = ?", {Arg(id)}},
          {"DELETE FROM steps WHERE id = ?", {Arg(id)}},
          {"DELETE FROM dropping", {}}});
  }

  // Also reads single integers such as a comment's number or the rules version. On failure it
  // records the error and gives -1, which equals none of the counts expected here, so the caller's
  // check fails as well.
  int64_t count(const std::string& sql, std::vector<Arg> args = {}) {
    auto n = dbOf(*store_).queryInt(kBg, sql, std::move(args));
    EXPECT_TRUE(n) << n.error().Message();
    return n.value_or(-1);
  }
  // Status moves and deletions must leave this table empty once they return; a row left behind
  // would still name an actor after the write it belonged to.
  int64_t epicActorRows() { return count("SELECT count(*) FROM epic_actor"); }

  // A comment that passes the checks with as little as possible: the pin is a fraction of the
  // picture on each axis, within 0 to 1. ID, status, step and journey stay empty, so AddComment
  // has to fill them.
  model::Comment comment(const std::string& frame = "fr_1") {
    model::Comment c;
    c.FrameID = frame;
    c.Pin = {0.5, 0.25};
    c.Text = "The button is cut off";
    c.Author = "Ada";
    return c;
  }
  // On failure the test is marked failed and goes on with a default comment, whose ID is empty.
  model::Comment add(model::Comment c) {
    auto added = AddComment(kBg, *store_, std::move(c));
    EXPECT_TRUE(added) << added.error().Message();
    return added.value_or(model::Comment{});
  }

  // Reads the column itself and not through GetComment, so a check on a move doesn't lean on the
  // reading code. A missing comment gives an empty string.
  std::string status(const std::string& id) {
    auto rows = dbOf(*store_).query(kBg, "SELECT status FROM comments WHERE id = ?", {Arg(id)});
    EXPECT_TRUE(rows) << rows.error().Message();
    return rows && !rows->Values.empty() ? str(rows->Values[0][0]) : "";
  }

  // The sqlite3 shell's output and errors for sql run on the store's file.
  std::string shell(const std::string& sql) { return storetest::Shell(db(), sql).Stdout; }
};

// Walks one comment from open to resolved and then compares the log, the comment's own status
// columns and the JSON form of a log row with the same moves.
TEST_F(CommentsTest, MovesThroughItsStatusesWithEveryMoveLogged) {
  model::Comment c = add(comment());
  ASSERT_EQ(c.Status, "open");

  struct Move {
    std::string_view to;
    Actor actor;
  };
  // The order is part of the test: each move starts from the status the one before it left. The
  // last needs a person, because an agent or the system may not resolve.
  const Move moves[] = {
      {"sent", kSystem},
      {"working", kAgent},
      {"needs_review", kAgent},
      {"resolved", kPerson},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.to);
    auto moved = SetCommentStatus(kBg, *store_, c.ID, m.to, m.actor);
    ASSERT_TRUE(moved) << moved.error().Message();
    EXPECT_EQ(status(c.ID), m.to);
    EXPECT_EQ(epicActorRows(), 0);
  }

  auto history = CommentHistory(kBg, *store_, c.ID);
  ASSERT_TRUE(history) << history.error().Message();
  // Four moves give four rows, so adding the comment wrote none; its starting status shows only as
  // the From of the first row.
  ASSERT_EQ(history->size(), 4u);
  // Carries the status from row to row: open to sent, sent to working and so on. A row missing or
  // out of order breaks the chain at that point.
  std::string from = "open";
  for (size_t i = 0; i < history->size(); ++i) {
    const CommentStatusChange& h = (*history)[i];
    EXPECT_EQ(h.From, from);
    EXPECT_EQ(h.To, moves[i].to);
    EXPECT_EQ(h.Actor, moves[i].actor);
    // Only the width is checked, as the time itself differs from run to run.
    EXPECT_EQ(h.At.size(), 30u) << h.At;
    from = h.To;
  }
  // The comment's status columns are its newest log row.
  auto last = dbOf(*store_).query(
      kBg, "SELECT status_actor_kind, status_actor, status_at FROM comments WHERE id = ?",
      {Arg(c.ID)});
  ASSERT_TRUE(last);
  EXPECT_EQ(str(last->Values[0][0]), "person");
  EXPECT_EQ(str(last->Values[0][1]), "Ada");
  // The same text, not merely a close time: the column and the log row have to come from one
  // stamp. back() is the newest row because the history is read oldest first.
  EXPECT_EQ(str(last->Values[0][2]), history->back().At);

  auto json = base::ToJson(history->back());
  ASSERT_TRUE(json);
  // Compares the whole text, which fixes the key order and the mixed case: the outer keys are
  // lower case, while the actor's keys are its field names. The comment's id does not appear.
  EXPECT_EQ(*json, base::Sprintf(R"({"from":"needs_review","to":"resolved",)"
                                 R"("actor":{"Kind":"person","Name":"Ada"},"at":"%s"})",
                                 history->back().At));
}

// Asks the rule itself, without a store, which is why this is a plain TEST. Two checks meet here:
// whether the table lists the move, and whether the actor may make it.
TEST(CanMoveComment, FollowsTheTableAndThePersonRule) {
  struct Case {
    std::string_view from, to;
    Actor actor;
    const base::Error* want;  // null: allowed
    std::string_view message;
  };
  // Resolved stands outside the table. A person may go there even from "bogus", since the starting
  // status isn't looked up for that target, while open to "bogus" fails because the table lists no
  // such target. From resolved only open is reachable: working is refused to a person as a bad
  // move, and open is refused to an agent as person-only. Leaving dismissed for open is not held
  // to a person.
  const Case cases[] = {
      {"open", "sent", kAgent, nullptr, ""},
      {"open", "needs_review", kPerson, &ErrStatusMove,
       "store: comment status cannot move that way: open to needs_review"},
      {"working", "resolved", kPerson, nullptr, ""},
      {"dismissed", "resolved", kPerson, nullptr, ""},
      {"working", "resolved", kAgent, &ErrPersonOnly,
       "store: only a person may do this: agent moving a comment from working to resolved"},
      {"needs_review", "resolved", kSystem, &ErrPersonOnly,
       "store: only a person may do this: system moving a comment from needs_review to resolved"},
      {"resolved", "open", kPerson, nullptr, ""},
      {"resolved", "working", kPerson, &ErrStatusMove,
       "store: comment status cannot move that way: resolved to working"},
      {"resolved", "open", kAgent, &ErrPersonOnly,
       "store: only a person may do this: agent moving a comment from resolved to open"},
      {"bogus", "open", kPerson, &ErrStatusMove,
       "store: comment status cannot move that way: bogus to open"},
      {"bogus", "resolved", kPerson, nullptr, ""},
      {"open", "bogus", kPerson, &ErrStatusMove,
       "store: comment status cannot move that way: open to bogus"},
      {"dismissed", "open", kAgent, nullptr, ""},
      {"dismissed", "working", kAgent, &ErrStatusMove,
       "store: comment status cannot move that way: dismissed to working"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + std::string(c.to) + " by " + c.actor.Kind);
    auto st = CanMoveComment(c.from, c.to, c.actor);
    if (!c.want) {
      EXPECT_TRUE(st) << st.error().Message();
      // An allowed move carries no error, so the checks below would have nothing to read.
      continue;
    }
    ASSERT_FALSE(st);
    // The kind is matched first, then the exact words: the errors come wrapped, with the two
    // statuses or the actor's kind added after the general message.
    EXPECT_TRUE(base::Is(st.error(), *c.want));
    EXPECT_EQ(st.error().Message(), c.message);
  }
}

// Guards the table against rows that other code decides. A move to the status a comment already
// has is no move, and resolved belongs to the person rule; a row for either would give the same
// question two answers.
TEST(CanMoveComment, NoStatusListsItselfOrResolved) {
  for (std::string_view from :
       {"open", "sent", "working", "blocked", "needs_review", "failed", "dismissed", "resolved"}) {
    for (std::string_view to : commentStatusMoves(from)) {
      EXPECT_NE(to, from);
      EXPECT_NE(to, "resolved");
    }
  }
  // Empty although a person may reopen a resolved comment: that way back is granted beside the
  // table, not by it.
  EXPECT_TRUE(commentStatusMoves("resolved").empty());
}

// All cases but the two with "c_missing" use the same comment, so each relies on the one before
// having left it open and without a log row.
TEST_F(CommentsTest, RefusedMovesWriteNothing) {
  model::Comment c = add(comment());
  struct Case {
    std::string_view name;
    // Held as a function so that the call happens inside the loop, where its result and the state
    // after it can be checked case by case.
    std::function<base::Status()> move;
    const base::Error& want;
    std::string message;
  };
  // Two cases fix an order of checks. With guard and target both "working" on an open comment, the
  // answer is a lost race, so equal statuses don't pass as no move before the real status is
  // compared. An agent's guarded move to resolved on "c_missing" gives the person-only error and
  // not "not found", so the rule is applied to the given statuses before the comment is looked up.
  const Case cases[] = {
      {"not in the table",
       [&] { return SetCommentStatus(kBg, *store_, c.ID, "needs_review", kPerson); }, ErrStatusMove,
       "store: comment status cannot move that way: open to needs_review"},
      {"agent resolves", [&] { return SetCommentStatus(kBg, *store_, c.ID, "resolved", kAgent); },
       ErrPersonOnly,
       "store: only a person may do this: agent moving a comment from open to resolved"},
      {"guarded move lost the race",
       [&] { return SetCommentStatusFrom(kBg, *store_, c.ID, "sent", "working", kAgent); },
       ErrStatusMoved,
       "store: the comment isn't in the status the move was made from: comment " + c.ID +
           " is open, not sent"},
      {"guard equal to target, other status",
       [&] { return SetCommentStatusFrom(kBg, *store_, c.ID, "working", "working", kAgent); },
       ErrStatusMoved,
       "store: the comment isn't in the status the move was made from: comment " + c.ID +
           " is open, not working"},
      {"guarded move refused before the store",
       [&] { return SetCommentStatusFrom(kBg, *store_, "c_missing", "open", "resolved", kAgent); },
       ErrPersonOnly,
       "store: only a person may do this: agent moving a comment from open to resolved"},
      {"missing comment",
       [&] { return SetCommentStatus(kBg, *store_, "c_missing", "sent", kAgent); }, ErrNotFound,
       "store: not found: comment c_missing"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto st = k.move();
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), k.want));
    EXPECT_EQ(st.error().Message(), k.message);
    // Column and log are both checked, because a refusal after half the write would show in just
    // one of them.
    EXPECT_EQ(status(c.ID), "open");
    EXPECT_EQ(count("SELECT count(*) FROM comment_status_log"), 0);
  }
}

// An agent may not move a comment to resolved, yet here its call succeeds: the comment is resolved
// already, so nothing moves, the person rule isn't applied and the log stays at one row.
TEST_F(CommentsTest, AMoveToTheStatusItHasIsNoMove) {
  model::Comment c = add(comment());
  ASSERT_TRUE(SetCommentStatus(kBg, *store_, c.ID, "resolved", kPerson));
  ASSERT_EQ(count("SELECT count(*) FROM comment_status_log"), 1);
  struct Case {
    std::string_view name;
    std::function<base::Status()> move;
  };
  const Case cases[] = {
      {"to the status it has",
       [&] { return SetCommentStatus(kBg, *store_, c.ID, "resolved", kAgent); }},
      {"guarded, from equal to target",
       [&] { return SetCommentStatusFrom(kBg, *store_, c.ID, "resolved", "resolved", kAgent); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto st = k.move();
    EXPECT_TRUE(st) << st.error().Message();
    EXPECT_EQ(count("SELECT count(*) FROM comment_status_log"), 1);
  }
  // The counterpart: guard and real status agree and the target differs, so this is a true move
  // and needs the person.
  auto back = SetCommentStatusFrom(kBg, *store_, c.ID, "resolved", "open", kPerson);
  EXPECT_TRUE(back) << back.error().Message();
  EXPECT_EQ(status(c.ID), "open");
}

TEST_F(CommentsTest, NewCommentChecksRefuseAndWriteNothing) {
  // Starts from a comment that would pass and changes one thing, so the message can only come from
  // that change.
  auto with = [&](auto change) {
    model::Comment c = comment();
    change(c);
    return c;
  };
  // Comparisons with NaN are false, so a test such as "below 0 or above 1" would let it through.
  // It therefore needs cases of its own beside the pin that is merely too large.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::map<std::string, model::Point> many_layers;
  // One more than kScrollLayerLimit. The ids are short and distinct, so the number of layers is
  // the only thing wrong.
  for (int i = 0; i < 257; ++i) many_layers["layer" + std::to_string(i)] = {};
  struct Case {
    std::string_view name;
    model::Comment c;
    std::string message;
  };
  const Case cases[] = {
      {"no frame", with([](model::Comment& c) { c.FrameID.clear(); }),
       "store: comment is not valid: no frame"},
      {"pin off the picture", with([](model::Comment& c) {
         // Just past the edge; a pin at exactly 1 passes in EdgesOfTheChecksPass.
         c.Pin = {1.0001, 0.5};
       }),
       "store: comment is not valid: pin (1.0001, 0.5) is outside the picture shown"},
      {"pin not a number", with([&](model::Comment& c) {
         c.Pin = {nan, 0.5};
       }),
       "store: comment is not valid: pin (NaN, 0.5) is outside the picture shown"},
      {"area not finite", with([&](model::Comment& c) {
         // Three of the four values are fine, so each value of a box has to be looked at.
         c.Areas = {{0, 0, inf, 1}};
       }),
       "store: comment is not valid: an area is not a finite box"},
      {"too many scroll layers", with([&](model::Comment& c) { c.Scroll = many_layers; }),
       "store: comment is not valid: a scroll of 257 layers, over the 256 a scene may have"},
      {"scroll layer id too long",
       with([](model::Comment& c) { c.Scroll[std::string(257, 'x')] = {}; }),
       "store: comment is not valid: a scroll names a layer by an id that is empty or over 256 "
       "bytes"},
      {"scroll layer id empty", with([](model::Comment& c) { c.Scroll[""] = {}; }),
       "store: comment is not valid: a scroll names a layer by an id that is empty or over 256 "
       "bytes"},
      {"scroll not finite", with([&](model::Comment& c) {
         // Only the second coordinate is bad, which a check of the first alone would miss.
         c.Scroll["main"] = {0, nan};
       }),
       "store: comment is not valid: the scroll of a layer is not a finite number"},
      {"eleven photos", with([](model::Comment& c) {
         // One over kCommentPhotoLimit. No blob "h" was stored, yet the answer is about the
         // number, so the limits are checked before the photos are looked up.
         c.Photos.assign(11, {"h", "image/png", 1, 1, ""});
       }),
       "store: comment is not valid: 11 photos, over the 10 a comment holds"},
      {"photo of another type", with([](model::Comment& c) {
         // As above, the type is refused before anyone asks whether the blob exists.
         c.Photos = {{"h", "image/bmp", 1, 1, ""}};
       }),
       "store: comment is not valid: a photo of type \"image/bmp\", which is none of image/png, "
       "image/jpeg, image/gif, image/webp"},
      {"starts sent", with([](model::Comment& c) { c.Status = "sent"; }),
       "store: comment is not valid: a new comment starts open, not sent"},
      {"type in capitals", with([](model::Comment& c) { c.Type = "Bug"; }),
       "store: comment is not valid: \"Bug\" is no type of comment"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto added = AddComment(kBg, *store_, k.c);
    ASSERT_FALSE(added);
    EXPECT_TRUE(base::Is(added.error(), ErrBadComment));
    EXPECT_EQ(added.error().Message(), k.message);
  }
  // Counted once after the loop: a row written by any of the refused calls would still be there.
  EXPECT_EQ(count("SELECT count(*) FROM comments"), 0);
}

// The accepting side of the limits: the largest values that still pass, all in one comment.
TEST_F(CommentsTest, EdgesOfTheChecksPass) {
  std::map<std::string, model::Point> layers;
  // 255 short ids here and the one below make exactly 256 layers, and that last id is exactly 256
  // bytes long, so both limits are met at once.
  for (int i = 0; i < 255; ++i) layers["layer" + std::to_string(i)] = {1, 2};
  layers[std::string(256, 'x')] = {0, 0};
  model::Comment c = comment();
  // The far corner belongs to the picture: the range includes 1.
  c.Pin = {1, 1};
  c.Scroll = layers;
  c.Type = "bug";
  // Naming the starting status is allowed as long as it is "open"; "sent" is refused in the test
  // above.
  c.Status = "open";
  auto added = AddComment(kBg, *store_, c);
  ASSERT_TRUE(added) << added.error().Message();
  EXPECT_EQ(added->Scroll.size(), 256u);
}

// Separates what a caller may give from what the store decides. The given screen is overruled and
// empty fields are filled, while a time given with a thread entry is kept.
TEST_F(CommentsTest, AddFillsInWhatTheStoreOwns) {
  model::Comment c = comment();
  c.Element = model::CommentElement{"button", "Save", "/0/1", "", false};
  c.ScreenID = "sc_given";
  // One entry without a time and one with, to show that only the missing one is stamped.
  c.Thread = {{"Ada", "first", "", false, ""},
              {"claude", "second", "2024-01-01T00:00:00Z", false, ""}};
  model::Comment got = add(c);

  EXPECT_TRUE(got.ID.starts_with("c_")) << got.ID;
  // The prefix "c_" and 20 characters after it.
  EXPECT_EQ(got.ID.size(), 22u);
  EXPECT_EQ(got.Intent, "fix");
  EXPECT_EQ(got.Status, "open");
  EXPECT_EQ(got.StepID, "st_1");
  EXPECT_EQ(got.JourneyID, "j_1");
  // The screen is the one derived for the frame, never the one given.
  EXPECT_NE(got.ScreenID, "sc_given");
  EXPECT_EQ(got.ScreenID, screenOf("fr_1"));
  EXPECT_EQ(got.CreatedAt.size(), 30u);
  ASSERT_TRUE(got.Element);
  // The mark is set by the store, although the caller didn't ask for it.
  EXPECT_TRUE(got.Element->Untrusted);
  ASSERT_EQ(got.Thread.size(), 2u);
  EXPECT_EQ(got.Thread[0].Text, "first");
  // A stamp from the store is 30 characters wide; the caller's own time in the next entry has 20
  // and comes back unchanged.
  EXPECT_EQ(got.Thread[0].At.size(), 30u);
  EXPECT_EQ(got.Thread[1].At, "2024-01-01T00:00:00Z");

  // The document holds neither the thread nor the screen.
  auto doc = dbOf(*store_).query(kBg,
                           "SELECT doc ->> '$.thread', doc ->> '$.screenId', no, "
                           "status_actor_kind, status_actor FROM comments");
  ASSERT_TRUE(doc);
  // Reading an absent key with ->> gives NULL, which Value() stands for. The thread is kept as
  // rows in comment_thread and the screen is found through the frame, so a copy in the document
  // could fall out of step with either.
  EXPECT_EQ(doc->Values[0][0], Value());
  EXPECT_EQ(doc->Values[0][1], Value());
  EXPECT_EQ(num(doc->Values[0][2]), 1);
  // A new comment has no log row yet, so its status columns take the author as the one who opened
  // it, with the kind "person".
  EXPECT_EQ(str(doc->Values[0][3]), "person");
  EXPECT_EQ(str(doc->Values[0][4]), "Ada");
  EXPECT_EQ(count("SELECT count(*) FROM comment_thread"), 2);
}

// Step and journey are filled separately: giving one does not stop the other from being taken from
// the frame's step.
TEST_F(CommentsTest, StepAndJourneyComeFromTheFramesStep) {
  // st_r is kept in run_2 for the path of st_main, which replays it.
  addRun("run_2");
  // st_r has a journey of its own, j_other, so that the last case can show the replaying step's
  // journey winning over it.
  addStep("st_r", "run_2", "j_other");
  addStep("st_main", "run_2", "j_main", R"({"replayPath":["st_r"]})");
  exec({{"INSERT INTO replay_sources (step_id) VALUES ('st_r')", {}}});
  addFrame("fr_r", "run_2", "st_r");

  struct Case {
    std::string_view name;
    std::string frame, step, journey;
    std::string want_step, want_journey;
  };
  // In the second case the given step is st_r, but the journey still follows fr_1 to st_1 and so
  // to j_1, not to j_other or j_main. In the last, the step stays st_r while the journey comes
  // from st_main, whose replayPath names st_r.
  const Case cases[] = {
      {"from the frame", "fr_1", "", "", "st_1", "j_1"},
      {"given step, journey still from the frame's step", "fr_1", "st_r", "", "st_r", "j_1"},
      {"given journey", "fr_1", "", "j_given", "st_1", "j_given"},
      {"replayed step belongs to the replaying journey", "fr_r", "", "", "st_r", "j_main"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    model::Comment c = comment(k.frame);
    c.StepID = k.step;
    c.JourneyID = k.journey;
    model::Comment got = add(c);
    EXPECT_EQ(got.StepID, k.want_step);
    EXPECT_EQ(got.JourneyID, k.want_journey);
  }
}

// These refusals need the store's rows to be decided, unlike the checks of the comment by itself.
// One comment exists beforehand, so the count must stay at 1 rather than 0.
TEST_F(CommentsTest, AddRefusesWhatTheStoreCannotTake) {
  model::Comment existing = add(comment());
  // Makes "h_kept" a known blob, so in the first case "h_gone" alone is missing: one lost photo
  // refuses the whole comment.
  exec({{"INSERT INTO blobs (hash, size, created_at) VALUES ('h_kept', 1, 'now')", {}}});
  auto photo = [](std::string blob) {
    return model::Photo{std::move(blob), "image/png", 1, 1, ""};
  };
  auto with = [&](auto change) {
    model::Comment c = comment();
    change(c);
    return c;
  };
  struct Case {
    std::string_view name;
    model::Comment c;
    const base::Error* want;  // null: only the message
    std::string message;
  };
  // The first case also brings a thread entry, so that a refusal which left thread rows behind
  // would show. The last has no store error to match: it is a trigger that stops it, with SQLite's
  // code for a constraint raised by a trigger, so only the message is compared.
  const Case cases[] = {
      {"photo swept away", with([&](model::Comment& c) {
         c.Photos = {photo("h_kept"), photo("h_gone")};
         c.Thread = {{"Ada", "kept?", "", false, ""}};
       }),
       &ErrPhotoGone,
       "A photo of the comment was cleared away before it was saved. Attach it again."},
      {"no such frame", with([](model::Comment& c) { c.FrameID = "fr_missing"; }), &ErrNotFound,
       "store: not found: frame fr_missing"},
      {"id of another comment", with([&](model::Comment& c) { c.ID = existing.ID; }), nullptr,
       "sqlite: statement 1: sqlite: a comment is never replaced (code 1811)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto added = AddComment(kBg, *store_, k.c);
    ASSERT_FALSE(added);
    if (k.want) {
      EXPECT_TRUE(base::Is(added.error(), *k.want));
    }
    EXPECT_EQ(added.error().Message(), k.message);
    EXPECT_EQ(count("SELECT count(*) FROM comments"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM comment_thread"), 0);
  }
  // The photo from the refused case passes on its own, which shows that the missing one was the
  // cause.
  model::Comment kept = comment();
  kept.Photos = {photo("h_kept")};
  EXPECT_EQ(add(kept).Photos.size(), 1u);
}

// Numbers 1 to 3 are given and all three comments deleted. The table is then empty, so counting
// from its rows alone would start at 1 again; the next number must be 4, and the rows in
// comments_gone are what remembers the old ones.
TEST_F(CommentsTest, NumbersAreNeverGivenAgain) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(add(comment()).ID);
  auto deleted = DeleteComments(kBg, *store_, ids, kPerson);
  ASSERT_TRUE(deleted) << deleted.error().Message();
  EXPECT_EQ(deleted->Comments, 3);
  EXPECT_EQ(count("SELECT count(*) FROM comments_gone"), 3);
  EXPECT_EQ(epicActorRows(), 0);

  model::Comment next = add(comment());
  EXPECT_EQ(count("SELECT no FROM comments WHERE id = ?", {Arg(next.ID)}), 4);

  // The id is held as firmly as the number: giving a deleted comment's id is stopped by a trigger,
  // and nothing is added.
  model::Comment again = comment();
  again.ID = ids[0];
  auto refused = AddComment(kBg, *store_, again);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "sqlite: statement 1: sqlite: a deleted comment's number and id are never another's "
            "(code 1811)");
  EXPECT_EQ(count("SELECT count(*) FROM comments"), 1);
}

// A closed comment still takes an entry through AddThreadEntry; only AddThreadEntryIfOpen minds
// the status. The comment is dismissed first and reopened halfway so that both answers are seen.
TEST_F(CommentsTest, ThreadEntries) {
  model::Comment c = add(comment());
  ASSERT_TRUE(SetCommentStatus(kBg, *store_, c.ID, "dismissed", kPerson));
  const model::ThreadEntry reply{"claude", "done", "", false, ""};

  auto held = AddThreadEntryIfOpen(kBg, *store_, c.ID, reply);
  ASSERT_FALSE(held);
  // SameAs and not Is, because this refusal comes bare, with no comment id or other words around
  // it.
  EXPECT_TRUE(held.error().SameAs(ErrWordsHeld));
  auto missing = AddThreadEntry(kBg, *store_, "c_missing", reply);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));
  EXPECT_EQ(missing.error().Message(), "store: not found: comment c_missing");
  // Neither the held nor the missing comment's call may leave an entry behind.
  EXPECT_EQ(count("SELECT count(*) FROM comment_thread"), 0);

  auto added = AddThreadEntry(kBg, *store_, c.ID, reply);
  ASSERT_TRUE(added) << added.error().Message();
  ASSERT_TRUE(SetCommentStatus(kBg, *store_, c.ID, "open", kPerson));
  auto open = AddThreadEntryIfOpen(kBg, *store_, c.ID, {"Ada", "thanks", "", false, ""});
  ASSERT_TRUE(open) << open.error().Message();

  auto got = GetComment(kBg, *store_, c.ID);
  ASSERT_TRUE(got) << got.error().Message();
  // Entries come back in the order they were added, whichever of the two calls added them.
  ASSERT_EQ(got->Thread.size(), 2u);
  EXPECT_EQ(got->Thread[0].Text, "done");
  EXPECT_EQ(got->Thread[1].Text, "thanks");
}

// Only the entries written under the person's name that name nobody else
// (no author id, no collaborator mark) and are not marked yet take the
// person's mark; running it again marks nothing.
TEST_F(CommentsTest, MarkingThePersonsRepliesTakesOnlyUnmarkedOnesUnderTheName) {
  struct Case {
    const char* name;
    model::ThreadEntry entry;
    bool marked;
  };
  // Four entries share the name "root", and each but the first has one thing that keeps it out: a
  // collaborator mark, an author id, or the person's mark already set. The last is expected to be
  // marked in the end but is not counted, so the call reports 1 while two entries carry the mark.
  const Case cases[] = {
      {"the person's old reply", {"root", "note", "", false, ""}, true},
      {"an agent's reply", {"claude-code", "looking", "", false, ""}, false},
      {"a collaborator's under the same name", {"root", "seen", "", true, ""}, false},
      {"one with an author id", {"root", "mine", "", false, "a1"}, false},
      {"one marked already", {"root", "again", "", false, "", true}, true},
  };
  model::Comment c = add(comment());
  for (const Case& k : cases) ASSERT_TRUE(AddThreadEntry(kBg, *store_, c.ID, k.entry));
  auto marked = MarkPersonReplies(kBg, *store_, "root");
  ASSERT_TRUE(marked) << marked.error().Message();
  EXPECT_EQ(*marked, 1);
  // An empty name is no error; it marks nothing.
  auto none = MarkPersonReplies(kBg, *store_, "");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
  auto got = GetComment(kBg, *store_, c.ID);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->Thread.size(), std::size(cases));
  // Relies on the thread keeping the order of adding, so entry i belongs to case i. Text and
  // collaborator mark are compared too, to show that marking changed nothing else in the entry.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(got->Thread[i].ByPerson, cases[i].marked);
    EXPECT_EQ(got->Thread[i].Text, cases[i].entry.Text);
    EXPECT_EQ(got->Thread[i].ByCollaborator, cases[i].entry.ByCollaborator);
  }
  EXPECT_EQ(*MarkPersonReplies(kBg, *store_, "root"), 0);
}

// Three comments cover the status rule: open and failed may be edited, working may not. Failed is
// reached by way of working, as a real comment would get there.
TEST_F(CommentsTest, EditingTheWords) {
  model::Comment open = add(comment());
  model::Comment working = add(comment());
  ASSERT_TRUE(SetCommentStatus(kBg, *store_, working.ID, "working", kAgent));
  model::Comment failed = add(comment());
  ASSERT_TRUE(SetCommentStatus(kBg, *store_, failed.ID, "working", kAgent));
  ASSERT_TRUE(SetCommentStatus(kBg, *store_, failed.ID, "failed", kAgent));

  struct Case {
    std::string_view name;
    std::string id;
    // Absent means a call of EditCommentText; present means EditCommentTextFrom with these words
    // as the guard.
    std::optional<std::string> earlier;
    std::string text;
    Actor actor;
    const base::Error* want;
    std::string message;
  };
  // The order counts: the refused edits of the open comment must leave its words alone, or the
  // last case would no longer find "The button is cut off". Blank is judged with wide spaces
  // included, here U+3000, but accepted words are not trimmed: " new words " comes back with both
  // spaces. The characters < and & also come back as given.
  const Case cases[] = {
      {"an agent", open.ID, std::nullopt, "x", kAgent, &ErrPersonOnly,
       "store: only a person may do this: agent editing a comment's words"},
      {"blank words", open.ID, std::nullopt, " \t\u3000", kPerson, &ErrBadComment,
       "store: comment is not valid: a comment's words can't be made empty"},
      {"an agent has them", working.ID, std::nullopt, "x", kPerson, &ErrWordsHeld,
       "store: the comment's words are held: an agent has them, a change waits for review, or "
       "it is closed: comment " +
           working.ID + " is working"},
      {"changed meanwhile", open.ID, "other words", "x", kPerson, &ErrWriterRace,
       "store: another writer kept changing the same data: this comment's words changed while "
       "you were editing them"},
      {"missing comment", "c_missing", std::nullopt, "x", kPerson, &ErrNotFound,
       "store: not found: comment c_missing"},
      {"failed comment", failed.ID, std::nullopt, " new words ", kPerson, nullptr, ""},
      {"still the earlier words", open.ID, "The button is cut off", "<fixed> & done", kPerson,
       nullptr, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto edited = k.earlier ? EditCommentTextFrom(kBg, *store_, k.id, *k.earlier, k.text, k.actor)
                            : EditCommentText(kBg, *store_, k.id, k.text, k.actor);
    if (!k.want) {
      ASSERT_TRUE(edited) << edited.error().Message();
      EXPECT_EQ(edited->Text, k.text);
      EXPECT_EQ(edited->EditedAt.size(), 30u);
      continue;
    }
    ASSERT_FALSE(edited);
    EXPECT_TRUE(base::Is(edited.error(), *k.want));
    EXPECT_EQ(edited.error().Message(), k.message);
  }
  // The two edits that went through, on the failed and the open comment; a refused edit must not
  // leave a time of editing.
  EXPECT_EQ(count("SELECT count(*) FROM comments WHERE doc ->> '$.editedAt' IS NOT NULL"), 2);
}

// A document without the "text" key reads as NULL, and in SQL NULL never equals an empty string.
// The guard must treat the two as the same, or words that are absent could never be edited this
// way.
TEST_F(CommentsTest, EditFromMatchesAbsentWordsAsEmpty) {
  model::Comment c = add(comment());
  exec({{"UPDATE comments SET doc = json_remove(doc, '$.text')", {}}});
  auto edited = EditCommentTextFrom(kBg, *store_, c.ID, "", "now words", kPerson);
  ASSERT_TRUE(edited) << edited.error().Message();
  EXPECT_EQ(edited->Text, "now words");
}

TEST_F(CommentsTest, SettingTheType) {
  model::Comment c = add(comment());
  struct Case {
    std::string_view name;
    std::string id, type;
    Actor actor;
    const base::Error* want;
    std::string message;
    std::optional<std::string> stored;  // the document's "type" after the call
  };
  // The cases run in order on one comment. "bug" from the first has to outlast the three refusals
  // after it, and the last shows that an empty type removes the key instead of storing an empty
  // string.
  const Case cases[] = {
      {"set", c.ID, "bug", kPerson, nullptr, "", "bug"},
      {"capital", c.ID, "Bug", kPerson, &ErrBadComment,
       "store: comment is not valid: \"Bug\" is no type of comment", "bug"},
      {"an agent", c.ID, "task", kAgent, &ErrPersonOnly,
       "store: only a person may do this: agent setting a comment's type", "bug"},
      {"missing", "c_missing", "task", kPerson, &ErrNotFound, "store: not found: comment c_missing",
       "bug"},
      {"cleared", c.ID, "", kPerson, nullptr, "", std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto st = SetCommentType(kBg, *store_, k.id, k.type, k.actor);
    if (k.want) {
      ASSERT_FALSE(st);
      EXPECT_TRUE(base::Is(st.error(), *k.want));
      EXPECT_EQ(st.error().Message(), k.message);
    } else {
      EXPECT_TRUE(st) << st.error().Message();
    }
    // Reads the real comment even in the case of the missing id, so a write that strayed to
    // another row would be seen.
    auto rows =
        dbOf(*store_).query(kBg, "SELECT doc ->> '$.type' FROM comments WHERE id = ?", {Arg(c.ID)});
    ASSERT_TRUE(rows);
    if (k.stored) {
      EXPECT_EQ(str(rows->Values[0][0]), *k.stored);
    } else {
      EXPECT_EQ(rows->Values[0][0], Value());
    }
  }
}

TEST_F(CommentsTest, ReadingAMissingComment) {
  auto got = GetComment(kBg, *store_, "c_missing");
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), ErrNotFound));
  // The words stand in another order than in the writing calls, which say "store: not found:
  // comment c_missing"; the error beneath is the same ErrNotFound.
  EXPECT_EQ(got.error().Message(), "comment c_missing: store: not found");
}

// Three comments on two frames, ending as open, failed and dismissed, so that each filter picks a
// different part of the list.
TEST_F(CommentsTest, ListingFilters) {
  addStep("st_2", "run_1", "j_2");
  addFrame("fr_2", "run_1", "st_2");
  exec({{"INSERT INTO frame_screen (frame_id, screen_id) VALUES ('fr_2', 'sc_2')", {}}});
  // Called once both frames exist, so the hand-written row for fr_2 counts as current when the
  // comments are added and listed.
  markDerived();
  model::Comment a = add(comment("fr_1"));
  model::Comment b = add(comment("fr_2"));
  model::Comment d = add(comment("fr_2"));
  ASSERT_TRUE(SetCommentStatus(kBg, *store_, b.ID, "working", kAgent));
  ASSERT_TRUE(SetCommentStatus(kBg, *store_, b.ID, "failed", kAgent));
  ASSERT_TRUE(SetCommentStatus(kBg, *store_, d.ID, "dismissed", kPerson));

  struct Case {
    std::string_view name;
    std::string frame, screen, journey, step;
    std::vector<std::string> statuses;
    std::vector<std::string> want;
  };
  // Statuses widen each other, while different fields narrow: st_2 alone would give b and d, and
  // "dismissed" leaves just d. A filter that matches nothing gives an empty list, not an error.
  const Case cases[] = {
      {"all", "", "", "", "", {}, {a.ID, b.ID, d.ID}},
      {"statuses", "", "", "", "", {"open", "failed"}, {a.ID, b.ID}},
      {"frame", "fr_1", "", "", "", {}, {a.ID}},
      {"screen", "", "sc_2", "", "", {}, {b.ID, d.ID}},
      {"journey", "", "", "j_2", "", {}, {b.ID, d.ID}},
      {"step and status", "", "", "", "st_2", {"dismissed"}, {d.ID}},
      {"none", "", "sc_none", "", "", {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Filled by position, and the first four fields are all strings, so a change of order in
    // CommentFilter would still compile and mix up the filters.
    auto listed = ListComments(kBg, *store_, {k.frame, k.screen, k.journey, k.step, k.statuses});
    ASSERT_TRUE(listed) << listed.error().Message();
    std::vector<std::string> ids;
    for (const auto& c : *listed) ids.push_back(c.ID);
    // Compares the whole list, which checks the number order along with the choice.
    EXPECT_EQ(ids, k.want);
  }
  auto listed = ListComments(kBg, *store_, {"fr_2", "", "", "", {}});
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0].ScreenID, "sc_2");
  EXPECT_EQ((*listed)[0].Status, "failed");
}

// Hangs one row of each dependent kind on a comment, deletes it, and looks at what goes and what
// must stay.
TEST_F(CommentsTest, DeletingTakesWhatHangsOnTheComment) {
  // fr_kept stays only for its comment once its step is dropped.
  addRun("run_2");
  addStep("st_gone", "run_2", "j_1");
  addFrame("fr_kept", "run_2", "st_gone");
  model::Comment kept = add(comment("fr_kept"));
  // Dropped only after the comment was added, since adding reads step and journey from the frame's
  // step. From here on the comment is all that keeps fr_kept and run_2.
  dropStep("st_gone");
  model::Comment other = add(comment());

  // Raw rows stand in for a reply, a card on a board and an anchor with its history, so the test
  // needs none of the calls that normally make them.
  exec({{"INSERT INTO comment_thread (comment_id, doc) VALUES (?, '{}')", {Arg(kept.ID)}},
        {"INSERT INTO task_columns (id, name, position, created_at, updated_at) "
         "VALUES ('col_1', 'Doing', 1, 'now', 'now')",
         {}},
        {"INSERT INTO task_column_cards (column_id, card_id) VALUES ('col_1', ?)", {Arg(kept.ID)}},
        {"INSERT INTO anchors (id, comment_id, role, granularity, origin, current) "
         "VALUES ('an_1', ?, 'renders', 'lines', '{}', '{\"state\":\"stale\"}')",
         {Arg(kept.ID)}},
        {"INSERT INTO anchor_history (anchor_id, doc) VALUES ('an_1', '{}')", {}}});
  // Gives the comment a log row, so the count of 0 in comment_status_log after the deletion means
  // something.
  ASSERT_TRUE(SetCommentStatus(kBg, *store_, kept.ID, "sent", kSystem));
  // An agent's epic holds the comment; the person's deletion still takes the link.
  auto epic = asActor(
      kBg, *store_, kAgent,
      {{"INSERT INTO epics (id, name, author_kind, author, created_at, updated_at) "
        "VALUES ('ep_1', 'Fixes', 'agent', 'claude', 'now', 'now')",
        {}},
       {"INSERT INTO epic_comments (epic_id, comment_id) VALUES ('ep_1', ?)", {Arg(kept.ID)}}});
  ASSERT_TRUE(epic) << epic.error().Message();
  // Read before the deletion, because only the change matters: removing a frame must raise the
  // version by one.
  const int64_t rules = count("SELECT rules_version FROM derive_state");

  auto refused = DeleteComments(kBg, *store_, {kept.ID}, kAgent);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::Is(refused.error(), ErrPersonOnly));
  EXPECT_EQ(refused.error().Message(),
            "store: only a person may do this: agent deleting a comment");
  // Only unknown ids still make a success, with both counts at zero, and the two comments stay.
  auto none = DeleteComments(kBg, *store_, {"c_missing"}, kPerson);
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_EQ(*none, (Deleted{0, 0}));
  EXPECT_EQ(count("SELECT count(*) FROM comments"), 2);

  auto deleted = DeleteComments(kBg, *store_, {kept.ID, "c_missing"}, kPerson);
  ASSERT_TRUE(deleted) << deleted.error().Message();
  EXPECT_EQ(*deleted, (Deleted{1, 1}));
  // Beside what goes, the list names what must stay: the other comment, its frame fr_1 and the
  // epic, which loses the link but not itself. run_2 goes because its only frame went. The working
  // tables dropping and epic_actor must be empty again at the end.
  const std::pair<std::string_view, int64_t> left[] = {
      {"SELECT count(*) FROM comments", 1},
      {"SELECT count(*) FROM comment_thread", 0},
      {"SELECT count(*) FROM comment_status_log", 0},
      {"SELECT count(*) FROM anchors", 0},
      {"SELECT count(*) FROM anchor_history", 0},
      {"SELECT count(*) FROM epic_comments", 0},
      {"SELECT count(*) FROM epics", 1},
      {"SELECT count(*) FROM task_column_cards", 0},
      {"SELECT count(*) FROM frames WHERE id = 'fr_kept'", 0},
      {"SELECT count(*) FROM runs WHERE id = 'run_2'", 0},
      {"SELECT count(*) FROM frames WHERE id = 'fr_1'", 1},
      {"SELECT count(*) FROM dropping", 0},
      {"SELECT count(*) FROM epic_actor", 0},
      {"SELECT rules_version FROM derive_state", rules + 1},
      {"SELECT count(*) FROM comments_gone WHERE actor_kind = 'person' AND actor = 'Ada'", 1},
  };
  for (const auto& [sql, want] : left) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(count(std::string(sql)), want);
  }
  EXPECT_TRUE(GetComment(kBg, *store_, other.ID));

  // Deleting a comment whose frame stays leaves the frames and the rules alone.
  auto again = DeleteComments(kBg, *store_, {other.ID}, kPerson);
  ASSERT_TRUE(again) << again.error().Message();
  // fr_1 still has its step, so it isn't kept only for the comment: one comment and no frame, and
  // the rules version stays where the first deletion left it.
  EXPECT_EQ(*again, (Deleted{1, 0}));
  EXPECT_EQ(count("SELECT rules_version FROM derive_state"), rules + 1);
}

// The triggers hold the same rules against another program on the file.
TEST_F(CommentsTest, RawWritesFromTheShellMeetTheTriggers) {
  model::Comment c = add(comment());
  // Leaves exactly one log row, which the checks after each case expect to find unharmed.
  ASSERT_TRUE(SetCommentStatus(kBg, *store_, c.ID, "sent", kSystem));
  const std::string id = c.ID;
  struct Case {
    std::string_view name;
    std::string sql;
    std::string message;
  };
  // Each statement breaks one rule and meets the others as far as it can. The agent's move to
  // resolved brings its log row, so that the missing person is the reason; the move to working is
  // one an agent may make, but nothing in the log matches it.
  const Case cases[] = {
      {"an agent resolves, with its log row",
       "BEGIN; INSERT INTO comment_status_log (comment_id, from_status, to_status, actor_kind, "
       "actor, at) VALUES ('" +
           id +
           "', 'sent', 'resolved', 'agent', 'claude', 'T'); "
           "UPDATE comments SET status = 'resolved', status_actor_kind = 'agent', status_at = 'T' "
           "WHERE id = '" +
           id + "'; COMMIT;",
       "only a person moves a comment to or from resolved"},
      {"a move without its log row",
       "UPDATE comments SET status = 'working', status_actor_kind = 'agent', status_at = 'T2' "
       "WHERE id = '" +
           id + "';",
       "a comment's status moves only with a log row saying who moved it"},
      {"a delete without its gone row", "DELETE FROM comments WHERE id = '" + id + "';",
       "a comment is deleted only with a row saying who deleted it"},
      {"an agent's gone row",
       "INSERT INTO comments_gone (no, id, actor_kind, actor, at) SELECT no, id, 'agent', "
       "'claude', 'T' FROM comments WHERE id = '" +
           id + "';",
       "only a person deletes a comment"},
      {"a history row removed", "DELETE FROM comment_status_log;",
       "a comment's history is append-only"},
      {"a new comment not open",
       "INSERT INTO comments (id, frame_id, status, status_actor_kind, status_at, doc) "
       "VALUES ('c_raw', 'fr_1', 'sent', 'person', 'T', '{}');",
       "a new comment starts open"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string out = shell(k.sql);
    // Searched for and not compared whole, since the shell puts words of its own around the
    // trigger's message.
    EXPECT_NE(out.find(k.message), std::string::npos) << out;
    // All four must be as before, so that each case starts from the same comment and a change made
    // despite the message would be seen.
    EXPECT_EQ(status(id), "sent");
    EXPECT_EQ(count("SELECT count(*) FROM comments"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM comment_status_log"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM comments_gone"), 0);
  }
}

}  // namespace
}  // namespace tandrel::store
