// The comment work tools over a real store: claims, replies, submissions and
// questions with their refusals, the person-name rule, another writer moving
// the comment between the check and the move, the move lock's deadline, and
// two agents claiming the same comments at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/json_codec.h"
#include "base/testing/temp_dir.h"
#include "filelock/filelock.h"
#include "mcpserver/comment_moves.h"
#include "mcpserver/server.h"
#include "mcpserver/testing/tool_fixture.h"
#include "store/actors.h"
#include "store/collab/anchors.h"
#include "store/collab/comments.h"
#include "store/store.h"
#include "store/testing/raw_access.h"
#include "text/casefold.h"

namespace tandrel::mcpserver {
namespace {

using namespace std::chrono_literals;
using testing::kBg;

using testing::kPerson;

// The helpers below go straight to the store in st_, not through a tool, so a test can set up a
// status or read back the result without leaning on the tools it checks.
class CommentToolsTest : public testing::ToolTest {
 protected:
  // Uses EXPECT because ASSERT macros can only return from a void function. If the store refuses
  // the comment, the failure is recorded and the test carries on with an empty id.
  std::string add(std::string author = "Ada") {
    model::Comment c;
    c.FrameID = "f1";
    c.Pin = {0.5, 0.5};
    c.Text = "The button is cut off";
    c.Author = std::move(author);
    auto added = store::AddComment(kBg, *st_, std::move(c));
    EXPECT_TRUE(added) << added.error().Message();
    return added ? added->ID : "";
  }
  // The caller names the status the comment is expected to be in as well as the new one. The
  // ASSERT leaves only this helper, so the calling test keeps running after a failed move.
  void move(const std::string& id, std::string_view from, std::string_view to,
            const store::Actor& actor = kPerson) {
    auto m = store::SetCommentStatusFrom(kBg, *st_, id, from, to, actor);
    ASSERT_TRUE(m) << m.error().Message();
  }

  // "from>to actor-kind:name" per move, oldest first.
  std::vector<std::string> moves(const std::string& id) {
    // An unreadable history records a failure and then counts as empty, so a test that expects no
    // moves still fails through the EXPECT.
    auto h = store::CommentHistory(kBg, *st_, id);
    EXPECT_TRUE(h) << h.error().Message();
    std::vector<std::string> out;
    for (const auto& m : h.value_or(History{})) {
      out.push_back(m.From + ">" + m.To + " " + m.Actor.Kind + ":" + m.Actor.Name);
    }
    return out;
  }
  model::Comment comment(const std::string& id) {
    auto c = store::GetComment(kBg, *st_, id);
    EXPECT_TRUE(c) << c.error().Message();
    return c.value_or(model::Comment{});
  }
  // The index counts moves from 0, oldest first. A missing move gives an empty string, so an
  // expected message built from it lacks its time and the comparison fails instead of reading past
  // the end.
  std::string at(const std::string& id, size_t i) {
    auto h = store::CommentHistory(kBg, *st_, id);
    return h && i < h->size() ? (*h)[i].At : "";
  }

};

TEST_F(CommentToolsTest, ClaimMovesOnceAndRefusesWhatIsNotFree) {
  // The name passed to server is the one the tools record: it shows up as "agent:acc-1" in the
  // history. Two servers with different names stand for two sessions on one store.
  Server& me = server("acc-1");
  Server& other = server("acc-2");
  const std::string c = add();
  base::JsonValue got = ok(me, "claim_comment", idArgs(c));
  // The expected text is parsed and dumped again so that spacing can't cause a mismatch, while an
  // extra, missing or changed key still fails the test.
  EXPECT_EQ(got.dump(),
            base::JsonValue::parse(R"({"id":")" + c + R"(","status":"working","previous":"open",)"
                                   R"("claimedBy":"agent acc-1","next":"Make the change, then call )"
                                   R"(submit_for_review with a summary and the changed files."})")
                .dump());
  EXPECT_EQ(moves(c), std::vector<std::string>{"open>working agent:acc-1"});

  // The store stamps the time of a move, so the test reads it back. The claim is the comment's
  // first move and therefore has index 0.
  const std::string when = at(c, 0);
  // A second claim by the holder is refused too, not quietly accepted. The text covers both cases
  // the tool can't tell apart by name: the same session asking again, or another one running as
  // acc-1.
  EXPECT_EQ(refused(me, "claim_comment", idArgs(c)),
            "comment " + c + " is already being worked on: agent acc-1 claimed it at " + when +
                ". If that was you, carry on; otherwise pick another comment");
  EXPECT_EQ(refused(other, "claim_comment", idArgs(c)),
            "comment " + c + " is already being worked on: agent acc-1 claimed it at " + when +
                ", and that is another session; pick another comment, or use reply_to_comment to "
                "add something");

  // Here a person made the move to working, so no agent holds the comment. The refusal has to tell
  // the agent that it may carry on if it was asked to.
  const std::string byPerson = add();
  move(byPerson, "open", "working");
  EXPECT_EQ(refused(me, "claim_comment", idArgs(byPerson)),
            "comment " + byPerson + " is already in progress: person Ann moved it to working at " +
                at(byPerson, 0) +
                ". If you were asked to work on it, carry on and submit_for_review when done; "
                "otherwise pick another comment");

  // This submission is move 1, right after the claim. The two checks below read its time with
  // at(c, 1), which would be wrong if either refused claim had written a move of its own.
  ok(me, "submit_for_review", with(idArgs(c), "summary", "Fixed the clipping"));
  EXPECT_EQ(refused(me, "claim_comment", idArgs(c)),
            "comment " + c + " is waiting for the person's review of the change you submitted at " +
                at(c, 1) +
                ". To change it further, edit the code and call submit_for_review again; it "
                "stays in review");
  EXPECT_EQ(refused(other, "claim_comment", idArgs(c)),
            "comment " + c + " is waiting for the person's review of the change agent acc-1 "
                             "submitted at " +
                at(c, 1) + ". Leave it, or use reply_to_comment if you see a problem");

  // Resolved and dismissed comments are both closed to agents but get different advice: the first
  // says who can reopen it, the second says to leave it alone.
  const std::string closed = add();
  move(closed, "open", "resolved");
  EXPECT_EQ(refused(me, "claim_comment", idArgs(closed)),
            "comment " + closed +
                " is resolved, so you can't claim it; only a person reopens a comment");
  const std::string gone = add();
  move(gone, "open", "dismissed");
  EXPECT_EQ(refused(me, "claim_comment", idArgs(gone)),
            "comment " + gone + " was dismissed by a person, so you can't claim it; leave it");

  // The id "c-none" is well formed, so it gets past the id check and is refused only because the
  // project has no such comment.
  EXPECT_EQ(refused(me, "claim_comment", idArgs("c-none")),
            "no comment c-none in this project; list_open_comments gives the ids");
}

TEST_F(CommentToolsTest, BlockedAndFailedCommentsAreClaimedBack) {
  Server& me = server();
  for (std::string_view status : {"blocked", "failed"}) {
    const std::string c = add();
    // Both moves are made by the system actor, so no agent holds the comment when it is claimed.
    // The claim is then the third move, which back() reads below.
    move(c, "open", "sent", {"system", "Tandrel"});
    move(c, "sent", status, {"system", "Tandrel"});
    EXPECT_EQ(ok(me, "claim_comment", idArgs(c))["previous"].get<std::string>(), status);
    EXPECT_EQ(moves(c).back(), std::string(status) + ">working agent:acc-1");
  }
}

TEST_F(CommentToolsTest, SubmitWritesTheEntryThenMovesThroughWorking) {
  Server& me = server();
  const std::string c = add();
  // No claim comes first: submitting an open comment is allowed, and the tool itself has to make
  // the move to working on the way.
  base::JsonValue args = with(idArgs(c), "summary", "Gave the button room");
  // The second path equals the first once its spaces are trimmed, so three entries come back as
  // two. The third has a backtick, which matters for how it is quoted in the thread.
  args["files"] = base::JsonValue::array({"src/a.cpp", " src/a.cpp ", "src/b`c.cpp"});
  // One entry has a single line and the other has two, because they are written differently: the
  // first becomes a list item, the second a fenced block that keeps its line break.
  args["evidence"] = base::JsonValue::array({"ctest: 12 passed", "$ make\nok"});
  base::JsonValue got = ok(me, "submit_for_review", args);
  EXPECT_EQ(got["previous"].get<std::string>(), "open");
  EXPECT_EQ(got["status"].get<std::string>(), "needs_review");
  EXPECT_EQ(got["files"].dump(), R"(["src/a.cpp","src/b`c.cpp"])");
  EXPECT_EQ(got["evidence"].get<int64_t>(), 2);
  // One call writes two moves. The history never shows open going straight to needs_review.
  EXPECT_EQ(moves(c), (std::vector<std::string>{"open>working agent:acc-1",
                                                "working>needs_review agent:acc-1"}));
  model::Comment stored = comment(c);
  ASSERT_EQ(stored.Thread.size(), 1u);
  EXPECT_EQ(stored.Thread[0].Author, "acc-1");
  // A path is shown as a Markdown code span. The one with a backtick gets double backticks around
  // it, since a single pair would end at the backtick inside the name.
  EXPECT_EQ(stored.Thread[0].Text,
            "**Submitted for review**\n\nGave the button room\n\nChanged files:\n- `src/a.cpp`\n- "
            "``src/b`c.cpp``\n\n\nEvidence:\n- ctest: 12 passed\n\n```\n$ make\nok\n```");

  // Again: only the thread grows.
  got = ok(me, "submit_for_review", with(idArgs(c), "summary", "Also the label"));
  // The previous status is now needs_review itself, so there is nothing to move: the history stays
  // at two moves while the thread goes from one entry to two.
  EXPECT_EQ(got["previous"].get<std::string>(), "needs_review");
  EXPECT_EQ(moves(c).size(), 2u);
  EXPECT_EQ(comment(c).Thread.size(), 2u);

  // The refusal still gives the time of move 1, because the second submission above added words
  // but no move.
  Server& other = server("acc-2");
  EXPECT_EQ(refused(other, "submit_for_review", with(idArgs(c), "summary", "mine")),
            "comment " + c + " was already submitted for review by agent acc-1 at " + at(c, 1) +
                " and is waiting for the person; use reply_to_comment to add to it");
  const std::string held = add();
  ok(other, "claim_comment", idArgs(held));
  EXPECT_EQ(refused(me, "submit_for_review", with(idArgs(held), "summary", "mine")),
            "comment " + held + " is held by another agent: agent acc-2 claimed it at " +
                at(held, 0) +
                ". Only that agent can submit it; if you have something to add, use "
                "reply_to_comment");

  // A question leaves the comment blocked, and a submission from there goes back through working
  // first. That makes four moves: two for the question and two for the submission.
  const std::string blocked = add();
  ok(me, "ask_person", with(idArgs(blocked), "question", "Which size?"));
  ok(me, "submit_for_review", with(idArgs(blocked), "summary", "Done"));
  EXPECT_EQ(moves(blocked), (std::vector<std::string>{
                                "open>working agent:acc-1", "working>blocked agent:acc-1",
                                "blocked>working agent:acc-1", "working>needs_review agent:acc-1"}));
}

TEST_F(CommentToolsTest, AskBlocksTheCommentWithTheQuestionFirst) {
  Server& me = server();
  const std::string c = add();
  // A line break sent as \r\n is stored as \n. A \r without a following \n is not turned into a
  // break but refused, as the table of bad arguments shows.
  base::JsonValue got = ok(me, "ask_person", with(idArgs(c), "question", "Which width?\r\nOr both?"));
  EXPECT_EQ(got["previous"].get<std::string>(), "open");
  EXPECT_EQ(got["status"].get<std::string>(), "blocked");
  EXPECT_EQ(moves(c), (std::vector<std::string>{"open>working agent:acc-1",
                                                "working>blocked agent:acc-1"}));
  EXPECT_EQ(comment(c).Thread.at(0).Text, "**Question**\n\nWhich width?\nOr both?");

  // Asking again while blocked only adds to the thread, just as a repeated submission does: still
  // two moves, now two entries.
  got = ok(me, "ask_person", with(idArgs(c), "question", "Still there?"));
  EXPECT_EQ(got["previous"].get<std::string>(), "blocked");
  EXPECT_EQ(moves(c).size(), 2u);
  EXPECT_EQ(comment(c).Thread.size(), 2u);

  // This is the third move, so the comment is held by acc-1 again and at(c, 2) below gives the
  // time of this claim, not of the first one.
  ok(me, "claim_comment", idArgs(c));
  EXPECT_EQ(moves(c).back(), "blocked>working agent:acc-1");

  // The one entry found after the refusal is the submission. A second entry would mean the
  // question was written before the status was checked.
  const std::string review = add();
  ok(me, "submit_for_review", with(idArgs(review), "summary", "Done"));
  EXPECT_EQ(refused(me, "ask_person", with(idArgs(review), "question", "Hm?")),
            "comment " + review +
                " is needs_review and can't be blocked on a question; use reply_to_comment to "
                "add it to the thread from there");
  EXPECT_EQ(comment(review).Thread.size(), 1u);

  Server& other = server("acc-2");
  EXPECT_EQ(refused(other, "ask_person", with(idArgs(c), "question", "Hm?")),
            "comment " + c + " is held by another agent: agent acc-1 claimed it at " + at(c, 2) +
                ". Only that agent can ask about it; use reply_to_comment to add to it");

  // No one has written to this thread, so an empty thread afterwards shows that the refused
  // question left nothing behind.
  const std::string closed = add();
  move(closed, "open", "dismissed");
  EXPECT_EQ(refused(me, "ask_person", with(idArgs(closed), "question", "Hm?")),
            "comment " + closed + " was dismissed by a person, so you can't ask about it; leave it");
  EXPECT_TRUE(comment(closed).Thread.empty());
}

TEST_F(CommentToolsTest, ReplyAddsToTheThreadWithoutMoving) {
  Server& me = server();
  const std::string c = add();
  base::JsonValue got = ok(me, "reply_to_comment", with(idArgs(c), "text", "Looking at it"));
  EXPECT_EQ(got["status"].get<std::string>(), "open");
  EXPECT_EQ(got["author"].get<std::string>(), "acc-1");
  EXPECT_EQ(got["replies"].get<int64_t>(), 1);
  // The time in the reply must be the one stored with the thread entry, so an agent can match the
  // two.
  EXPECT_EQ(got["at"].get<std::string>(), comment(c).Thread.at(0).At);
  EXPECT_EQ(ok(me, "reply_to_comment", with(idArgs(c), "text", "More"))["replies"].get<int64_t>(), 2);
  EXPECT_TRUE(moves(c).empty());

  // Two replies went in before the comment was closed. The count of 2 at the end shows that the
  // late one was not stored.
  move(c, "open", "resolved");
  EXPECT_EQ(refused(me, "reply_to_comment", with(idArgs(c), "text", "late")),
            "comment " + c + " is resolved, so you can't reply to it; only a person reopens a comment");
  EXPECT_EQ(comment(c).Thread.size(), 2u);
}

TEST_F(CommentToolsTest, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
  Server& me = server();
  const std::string c = add();
  struct row {
    const char* tool;
    base::JsonValue args;
    std::string error;
  };
  // Made only of letters, so it can be refused for its length alone and not for a character in it.
  const std::string longID(201, 'a');
  // The texts that are too long are one character past their limit, such as 8001 against 8000, so
  // a limit that moved by one is noticed. The rows for files and evidence carry a valid summary,
  // which must not be stored before the other arguments have been checked.
  const row rows[] = {
      {"claim_comment", idArgs(".."), "id is not a Tandrel id; pass it exactly as a tool returned it"},
      {"claim_comment", idArgs("a b"), "id is not a Tandrel id; pass it exactly as a tool returned it"},
      {"claim_comment", idArgs(longID), "id is not a Tandrel id; pass it exactly as a tool returned it"},
      {"claim_comment", base::JsonValue::object(), "id is required"},
      {"reply_to_comment", with(idArgs(c), "text", std::string(8001, 'x')),
       "text has 8001 characters; the limit is 8000"},
      {"reply_to_comment", with(idArgs(c), "text", "a\x01"),
       "text holds the control character U+0001; send plain text"},
      {"reply_to_comment", with(idArgs(c), "text", "a\rb"),
       "text holds the control character U+000D; send plain text"},
      {"reply_to_comment", with(idArgs(c), "text", "  "), "text is empty"},
      {"ask_person", with(idArgs(c), "question", std::string(4001, 'x')),
       "question has 4001 characters; the limit is 4000"},
      {"submit_for_review", with(idArgs(c), "summary", std::string(6001, 'x')),
       "summary has 6001 characters; the limit is 6000"},
      {"submit_for_review",
       with(with(idArgs(c), "summary", "s"), "files", base::JsonValue::array({"/abs"})),
       "file path \"/abs\" must be relative to the repository root, with / between folders"},
      {"submit_for_review",
       with(with(idArgs(c), "summary", "s"), "files", base::JsonValue::array({"a/../b"})),
       "file path \"a/../b\" must stay inside the repository: no empty, . or .. parts"},
      {"submit_for_review",
       with(with(idArgs(c), "summary", "s"), "evidence",
            base::JsonValue::array({std::string(2001, 'e')})),
       "evidence[0] has 2001 characters; the limit is 2000"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.tool);
    EXPECT_EQ(refused(me, r.tool, r.args), r.error);
  }
  // All rows that name a real comment use this one, so a single look at the end shows whether any
  // refused call wrote to it.
  EXPECT_TRUE(moves(c).empty());
  EXPECT_TRUE(comment(c).Thread.empty());
}

TEST_F(CommentToolsTest, AnAgentNamedAsAPersonChangesNothing) {
  // U+212A KELVIN SIGN folds to k, U+017F LONG S to s.
  struct row {
    std::string person;
    std::string agent;
  };
  // The first pair differs only in case. The other two need Unicode folding: lowering ASCII
  // letters alone would leave the Kelvin sign and the long s unequal to k and s, and the agent
  // would pass.
  const row rows[] = {{"Ada", "ada"}, {"\u212Aim", "kim"}, {"Ro\u017Fa", "ROSA"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.agent);
    Server& s = server(r.agent);
    const std::string c = add(r.person);
    // The agent's name is quoted as it was given, not in its folded form, and the same text is
    // expected from all four tools that write to a comment.
    const std::string want =
        "this helper records your changes as \"" + r.agent +
        "\", which is the name of a person on comment " + c +
        ", so your words would read as theirs. Nothing was changed. The helper must be started "
        "with --agent and your own agent's name; ask the person to set that in your MCP "
        "configuration";
    EXPECT_EQ(refused(s, "claim_comment", idArgs(c)), want);
    EXPECT_EQ(refused(s, "reply_to_comment", with(idArgs(c), "text", "hi")), want);
    EXPECT_EQ(refused(s, "submit_for_review", with(idArgs(c), "summary", "hi")), want);
    EXPECT_EQ(refused(s, "ask_person", with(idArgs(c), "question", "hi")), want);
    EXPECT_TRUE(moves(c).empty());
    EXPECT_TRUE(comment(c).Thread.empty());
  }
  // A person who moved the comment counts too.
  Server& ann = server("ANN");
  const std::string c = add();
  // The comment's author is Ada, so the only link to Ann is this move by kPerson. The check
  // therefore has to look through the history as well as the author.
  move(c, "open", "sent");
  EXPECT_NE(refused(ann, "claim_comment", idArgs(c)).find("which is the name of a person"),
            std::string::npos);
  EXPECT_TRUE(text::EqualFold("\u212A", "k"));
  // A name that is only the beginning of another is not equal to it, so "ki" would not be taken
  // for "kim".
  EXPECT_FALSE(text::EqualFold("kim", "ki"));
}

TEST_F(CommentToolsTest, AMoveBetweenCheckAndMoveIsNeverLost) {
  Server& me = server();
  const std::string c = add();
  // The hook runs after the tool has checked the comment and before it makes its own move. By then
  // the comment is sent, so a move that starts from open no longer fits and must fail.
  setBeforeMoveHook([&](std::string_view) { move(c, "open", "sent", {"system", "Tandrel"}); });
  EXPECT_EQ(refused(me, "claim_comment", idArgs(c)),
            "comment " + c +
                " changed while you claimed it: system Tandrel moved it to sent first, so the "
                "claim was made on checks that no longer hold. Don't work on it; get_comment "
                "shows where it stands");
  // Only the hook's move is there. A second one would mean the claim was written over a status the
  // tool had not checked.
  EXPECT_EQ(moves(c), std::vector<std::string>{"open>sent system:Tandrel"});

  const std::string s = add();
  // A submission writes its summary before it moves the comment. When the move then fails the
  // summary stays, so the message has to say so, and the thread has one entry without the comment
  // being in review.
  setBeforeMoveHook([&](std::string_view) { move(s, "open", "sent", {"system", "Tandrel"}); });
  EXPECT_EQ(refused(me, "submit_for_review", with(idArgs(s), "summary", "done")),
            "your summary was added to comment " + s +
                ", but something else moved it at the same moment, so it isn't yours to hand in "
                "now; get_comment shows where it stands");
  EXPECT_EQ(moves(s), std::vector<std::string>{"open>sent system:Tandrel"});
  EXPECT_EQ(comment(s).Thread.size(), 1u);

  const std::string q = add();
  // The same order holds for a question, this time with a person closing the comment in between.
  setBeforeMoveHook([&](std::string_view) { move(q, "open", "resolved"); });
  EXPECT_EQ(refused(me, "ask_person", with(idArgs(q), "question", "why?")),
            "your question was added to comment " + q +
                ", but something else moved it at the same moment, so it isn't yours to ask on "
                "now; get_comment shows where it stands");
  EXPECT_EQ(comment(q).Thread.size(), 1u);
}

TEST_F(CommentToolsTest, ALockHeldPastTheDeadlineChangesNothing) {
  // A deadline of 150ms keeps the test short, since three calls below each wait for it to pass.
  Server& me = server("acc-1", 150ms);
  const std::string c = add();
  // Takes the lock file that the tools use for this project, standing in for another helper that
  // is busy with a move.
  auto held = filelock::OpenLockFile(tmp_ / "comment-moves.lock");
  ASSERT_TRUE(held) << held.error().Message();
  ASSERT_TRUE(filelock::TryLock(*held));
  const std::string want =
      "another Tandrel helper has been changing comments in this project for longer than this "
      "call could wait, most likely because another process holds the store; nothing was "
      "changed, try again in a moment";
  EXPECT_EQ(refused(me, "claim_comment", idArgs(c)), want);
  EXPECT_EQ(refused(me, "submit_for_review", with(idArgs(c), "summary", "s")), want);
  EXPECT_EQ(refused(me, "ask_person", with(idArgs(c), "question", "q")), want);
  // Submitting and asking write to the thread before they move the comment, so an empty thread
  // shows that the lock is taken ahead of that first write.
  EXPECT_TRUE(moves(c).empty());
  EXPECT_TRUE(comment(c).Thread.empty());
  ASSERT_TRUE(held->Close());
  // Once the lock is let go a claim goes through; it is made with the usual
  // deadline, since 150ms is too short for the store itself on a loaded machine.
  ok(server("acc-1"), "claim_comment", idArgs(c));
}

TEST_F(CommentToolsTest, TwoAgentsClaimingAtOnceGetOneClaimEach) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(add());
  Server& a = server("acc-1");
  Server& b = server("acc-2");
  std::atomic<int> won[2] = {0, 0};
  std::atomic<int> otherSession = 0;
  // Both threads go through the ids in the same order so that they meet on the same comments. It
  // calls callTool directly because either outcome is right for one thread; any other refusal is a
  // failure.
  auto run = [&](Server& s, int who) {
    for (const std::string& id : ids) {
      auto r = s.callTool(kBg, "claim_comment", idArgs(id));
      if (!r->isError) {
        ++won[who];
      } else if (r->text.find("and that is another session") != std::string::npos) {
        ++otherSession;
      } else {
        ADD_FAILURE() << r->text;
      }
    }
  };
  // std::thread copies its arguments, so std::ref is needed to pass the servers themselves.
  std::thread ta(run, std::ref(a), 0);
  std::thread tb(run, std::ref(b), 1);
  ta.join();
  tb.join();
  // Forty calls are made on twenty comments: twenty must win and twenty must be told of the other
  // session. How the wins are split between the agents depends on timing and is not checked.
  EXPECT_EQ(won[0] + won[1], 20);
  EXPECT_EQ(otherSession.load(), 20);
  for (const std::string& id : ids) EXPECT_EQ(moves(id).size(), 1u) << id;
}

TEST_F(CommentToolsTest, ListOpenCommentsGivesOneLineEach) {
  Server& me = server();
  std::vector<std::string> ids;
  // With one comment resolved and one dismissed, 73 of the 75 are left. The default page shows 50
  // of them, so more is 23.
  for (int i = 0; i < 75; ++i) ids.push_back(add());
  move(ids[1], "open", "resolved");
  move(ids[2], "open", "dismissed");
  move(ids[3], "open", "sent");
  // A blocked comment still counts as open for the list. It comes second there because the two
  // comments between it and the first one are closed.
  move(ids[3], "sent", "blocked");

  base::JsonValue got = ok(me, "list_open_comments", base::JsonValue::object());
  EXPECT_EQ(got["statuses"].dump(),
            R"(["open","sent","working","blocked","needs_review","failed"])");
  EXPECT_EQ(got["count"].get<int64_t>(), 73);
  EXPECT_EQ(got["comments"].size(), 50u);
  EXPECT_EQ(got["more"].get<int64_t>(), 23);
  EXPECT_EQ(got["comments"][0]["id"].get<std::string>(), ids[0]);
  EXPECT_EQ(got["comments"][1]["id"].get<std::string>(), ids[3]);
  EXPECT_EQ(got["project"]["dbPath"].get<std::string>(), tmp_ / "project.db");

  base::JsonValue args = base::JsonValue::object();
  // A repeated status is used once, and a closed status can be asked for by name. The two matches
  // are ids[3], which is blocked, and ids[1], which is resolved.
  args["status"] = base::JsonValue::array({"blocked", "blocked", "resolved"});
  got = ok(me, "list_open_comments", args);
  EXPECT_EQ(got["statuses"].dump(), R"(["blocked","resolved"])");
  EXPECT_EQ(got["count"].get<int64_t>(), 2);

  args["status"] = base::JsonValue::array({"closed"});
  EXPECT_EQ(refused(me, "list_open_comments", args),
            "status \"closed\" is not a comment status; use one of open, sent, working, blocked, "
            "needs_review, resolved, dismissed, failed");
  EXPECT_EQ(refused(me, "list_open_comments", with(base::JsonValue::object(), "limit", 201)),
            "limit must be 1 to 200");
  EXPECT_EQ(refused(me, "list_open_comments", with(base::JsonValue::object(), "frame_id", "a/../b")),
            "frame_id is not a Tandrel id; pass it exactly as a tool returned it");
}

TEST_F(CommentToolsTest, ACommentRowSaysItsWordsOnOneLine) {
  Server& me = server();
  model::Comment c;
  c.FrameID = "f1";
  c.Pin = {0.5, 0.5};
  // The text has a blank line and runs to at least 300 characters, so the row must both join the
  // lines with single spaces and cut the end, marking the cut with an ellipsis.
  std::string words = "First line\n\n";
  while (words.size() < 300) words += "word ";
  c.Text = words;
  c.Author = "Ada";
  c.Type = "bug";
  c.Areas = {{0.1, 0.1, 0.2, 0.2}};
  c.Scroll["list"] = {0, 120};
  c.Element = model::CommentElement{"button", "Say \"hi\"", "", "", false};
  auto added = store::AddComment(kBg, *st_, c);
  ASSERT_TRUE(added) << added.error().Message();
  model::Anchor a;
  a.CommentID = added->ID;
  a.Origin.Path = "src/a.ts";
  a.Origin.Range = {3, 4};
  a.Origin.Commit = std::string(40, 'c');
  // Three anchors point at two paths, so the row must name src/a.ts only once.
  for (const char* path : {"src/a.ts", "src/b.ts", "src/a.ts"}) {
    a.Origin.Path = path;
    auto anchored = store::AddAnchor(kBg, *st_, a);
    ASSERT_TRUE(anchored) << anchored.error().Message();
  }

  base::JsonValue row = ok(me, "list_open_comments", base::JsonValue::object())["comments"][0];
  const std::string text = row["text"].get<std::string>();
  EXPECT_TRUE(text.starts_with("First line word word"));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_TRUE(text.ends_with("…"));
  EXPECT_EQ(row["type"].get<std::string>(), "bug");
  EXPECT_TRUE(row["scrolled"].get<bool>());
  EXPECT_EQ(row["areas"].size(), 1u);
  EXPECT_EQ(row["files"].dump(), R"(["src/a.ts","src/b.ts"])");
  // The element's words come from the app, so they sit under fromApp, and the quotes inside them
  // are escaped to keep the end of the name clear.
  EXPECT_EQ(row["fromApp"]["element"].get<std::string>(), "button \"Say \\\"hi\\\"\"");
  EXPECT_EQ(strconvQuote(""), "");
  // Printable letters such as é stay as they are, while a control character and a zero-width
  // space, which could not be seen in the row, are written as escapes.
  EXPECT_EQ(strconvQuote("a\x01\u00e9\u200b"), "\"a\\x01\u00e9\\u200b\"");
}

}  // namespace
}  // namespace tandrel::mcpserver
