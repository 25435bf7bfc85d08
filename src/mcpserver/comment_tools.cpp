// The comment work tools: claim_comment, reply_to_comment, submit_for_review
// and ask_person. Each checks its arguments first; the three that move a
// comment hold the move lock from their check to their last move, and every
// move names the status it is made from.
#include "agents/textsafe/textsafe.h"
#include "mcpserver/checks.h"
#include "mcpserver/comment_moves.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"
#include "model/now.h"
#include "store/actors.h"
#include "store/collab/comments.h"
#include "store/store.h"
#include "text/unicode.h"

namespace tandrel::mcpserver {

// Carries the id alone. Who is claiming comes from the server's identity, so a caller can't name
// another agent in the arguments.
struct ClaimIn {
  std::string id;
};
TANDREL_MCP_DECLARE(ClaimIn);
TANDREL_MCP_DEFINE(ClaimIn, (id, "id", 0, "the comment's id"))

struct ClaimOut {
  std::string id;
  std::string status;
  // The status the claim was made from. It is never working or needs-review, because checkClaim
  // refuses both.
  std::string previous;
  // The text of describeActor, such as "agent builder-2", and not the bare name.
  std::string claimedBy;
  std::string next;
};
TANDREL_MCP_DECLARE(ClaimOut);
TANDREL_MCP_DEFINE(ClaimOut, (id, "id"), (status, "status"), (previous, "previous"),
                   (claimedBy, "claimedBy"), (next, "next"))

struct ReplyIn {
  std::string id;
  std::string text;
};
TANDREL_MCP_DECLARE(ReplyIn);
TANDREL_MCP_DEFINE(ReplyIn, (id, "id", 0, "the comment's id"),
                   (text, "text", 0, "the reply, in Markdown, up to 8000 characters"))

struct ReplyOut {
  std::string id;
  std::string status;
  std::string author;
  std::string at;
  // The length of the thread as read before the reply, plus one for the reply: after two earlier
  // entries it is 3.
  int64_t replies = 0;
};
TANDREL_MCP_DECLARE(ReplyOut);
TANDREL_MCP_DEFINE(ReplyOut, (id, "id"), (status, "status"), (author, "author"), (at, "at"),
                   (replies, "replies"))

struct SubmitIn {
  std::string id;
  std::string summary;
  std::vector<std::string> files;
  std::vector<std::string> evidence;
};
TANDREL_MCP_DECLARE(SubmitIn);
TANDREL_MCP_DEFINE(
    SubmitIn, (id, "id", 0, "the comment's id"),
    (summary, "summary", 0, "what you changed and why, or your answer to a question, in Markdown"),
    (files, "files", kOmit,
     "the files you changed, relative to the repository root, as git status prints them"),
    (evidence, "evidence", kOmit,
     "commands you ran and what they showed, or paths to logs and captures"))

struct SubmitOut {
  std::string id;
  std::string status;
  // Equal to status when a comment already in review is submitted again.
  std::string previous;
  std::vector<std::string> files;
  // Only the number of evidence entries. The files, by contrast, are returned in full.
  int64_t evidence = 0;
  std::string next;
};
TANDREL_MCP_DECLARE(SubmitOut);
TANDREL_MCP_DEFINE(SubmitOut, (id, "id"), (status, "status"), (previous, "previous"),
                   (files, "files", kArray), (evidence, "evidence"), (next, "next"))

struct AskIn {
  std::string id;
  std::string question;
};
TANDREL_MCP_DECLARE(AskIn);
TANDREL_MCP_DEFINE(AskIn, (id, "id", 0, "the comment's id"),
                   (question, "question", 0,
                    "what only the person can answer, in Markdown, up to 4000 characters"))

struct AskOut {
  std::string id;
  std::string status;
  std::string previous;
  std::string next;
};
TANDREL_MCP_DECLARE(AskOut);
TANDREL_MCP_DEFINE(AskOut, (id, "id"), (status, "status"), (previous, "previous"),
                   (next, "next"))

namespace {

// Status moves are recorded under actorName, while thread entries are signed with name. Ownership
// checks against the history must therefore compare actorName.
store::Actor actorOf(const Identity& me) { return {me.kind, me.actorName}; }

// Stamps the entry with the time it is built, so a reply can return the same author and time it
// stored.
model::ThreadEntry entryOf(const Identity& me, std::string text) {
  model::ThreadEntry e;
  e.Author = me.name;
  e.Text = std::move(text);
  e.At = model::Now();
  return e;
}

// The refusals every tool that touches a comment starts with.
base::Status mayTouch(const ForMove& fm, const Identity& me, std::string_view verb) {
  // Takes the name that thread entries are signed with, not actorName. It runs before the closed
  // check, so a comment that fails both gets the refusal about the name.
  if (auto r = personNameRefusal(fm.history, me.name, fm.comment)) return base::Fail(*r);
  if (auto r = closedRefusal(verb, fm.comment)) return base::Fail(*r);
  return base::Ok();
}

// The last move to working, when an agent of another name made it and the comment is still working.
const store::CommentStatusChange* heldByOther(const ForMove& fm, const Identity& me) {
  // The history keeps old claims. Without this test an agent whose claim ended long ago would
  // still seem to hold a comment that has since gone back to open.
  if (fm.comment.Status != model::kCommentWorking) return nullptr;
  const auto* w = lastMoveTo(fm.history, model::kCommentWorking);
  // A move to working made by a person holds nothing against an agent, and neither does the
  // caller's own claim.
  if (w && w->Actor.Kind == store::kActorAgent && w->Actor.Name != me.actorName) return w;
  return nullptr;
}

// Turns a missing path into a sentence for the agent, dropping the error of agentSteps. The
// caller's words complete it, as in "comment c_1 is … and can't be claimed from there".
base::Result<std::vector<std::string>> pathTo(const ForMove& fm, std::string_view to,
                                              std::string_view cannot) {
  auto steps = agentSteps(fm.comment.Status, to);
  if (!steps) {
    return base::Fail(plainErrorf("comment %s is %s and %s from there", fm.comment.ID,
                                  fm.comment.Status, cannot));
  }
  return steps;
}

// Gives the comment with the history that claim later counts from. The special refusals come
// before the general path check because they can name who holds or submitted the comment.
base::Result<ForMove> checkClaim(const base::Context& ctx, store::Store& st, std::string_view id,
                                 const Identity& me) {
  ForMove fm = TRY(readForMove(ctx, st, id));
  TRY_STATUS(mayTouch(fm, me, "claim"));
  // A working comment can't be claimed again, even by the agent that holds it. workingRefusal gets
  // the caller's kind and name to choose its words.
  if (fm.comment.Status == model::kCommentWorking) {
    return base::Fail(workingRefusal(id, fm.history, me.kind, me.actorName));
  }
  if (fm.comment.Status == model::kCommentNeedsReview) {
    return base::Fail(reviewRefusal(id, fm.history, me.kind, me.actorName));
  }
  // Only whether a path exists matters here. The steps are dropped, because claim makes the single
  // move to working itself.
  TRY_STATUS(pathTo(fm, model::kCommentWorking, "can't be claimed"));
  return fm;
}

// Makes the move, then reads the history back to see whether the move recorded next is its own. A
// matching from-status isn't enough: a comment that went from open to dismissed and back to open
// still matches, though the checks were made before that. out is filled only once the move is
// proved ours.
base::Status claim(const base::Context& ctx, store::Store& st, const ForMove& fm,
                   const Identity& me, ClaimOut& out) {
  const std::string& id = fm.comment.ID;
  const std::string& from = fm.comment.Status;
  const store::Actor actor = actorOf(me);
  // ErrStatusMoved is let through on purpose. The history read below shows who moved the comment
  // first, so the refusal can name them.
  if (auto m = store::SetCommentStatusFrom(ctx, st, id, from, model::kCommentWorking, actor);
      !m && !base::Is(m.error(), store::ErrStatusMoved)) {
    if (statusChanged(m.error())) {
      return base::Fail(plainErrorf(
          "comment %s changed while you claimed it and can't be claimed now; get_comment shows "
          "where it stands",
          id));
    }
    return m;
  }
  // The place our move must take in the history. With three changes read at the check, ours has to
  // be at index 3; anything else there means someone came between.
  const size_t index = fm.history.size();
  OurMove ours = TRY(ourMove(ctx, st, id, index, from, model::kCommentWorking, actor));
  if (!ours.move) {
    // The size test comes first because the history may have nothing at that index when no move
    // was recorded.
    if (index < ours.history.size() && ours.history[index].To != model::kCommentWorking) {
      const auto& m = ours.history[index];
      return base::Fail(plainErrorf(
          "comment %s changed while you claimed it: %s moved it to %s first, so the claim was "
          "made on checks that no longer hold. Don't work on it; get_comment shows where it "
          "stands",
          id, describeActor(m.Actor.Kind, m.Actor.Name), m.To));
    }
    // Uses the history just read, not the one from the check, so that a claim made in between is
    // known to the refusal.
    return base::Fail(workingRefusal(id, ours.history, me.kind, me.actorName));
  }
  out.id = id;
  out.status = model::kCommentWorking;
  out.previous = from;
  out.claimedBy = describeActor(me.kind, me.actorName);
  out.next = "Make the change, then call submit_for_review with a summary and the changed files.";
  return base::Ok();
}

// The id is checked before the store is called. Check and move then run under one hold of the
// lock, so two server processes can't both pass the check for the same comment.
base::Status claimComment(Server& s, const base::Context& ctx, const ClaimIn& in, ClaimOut& out) {
  TRY_STATUS(checkID("id", in.id));
  const Identity me = s.identity();
  return s.call(ctx, "claim_comment", [&](const base::Context& cctx, store::Store& st) {
    return underMoveLock(cctx, st, [&]() -> base::Status {
      ForMove fm = TRY(checkClaim(cctx, st, in.id, me));
      // The point where a test can change the comment after the check has passed, to exercise the
      // refusals in claim.
      beforeMove("claim_comment");
      return claim(cctx, st, fm, me, out);
    });
  });
}

// Takes no move lock because it changes no status. AddThreadEntryIfOpen guards against the comment
// closing between the read and the write.
base::Status replyToComment(Server& s, const base::Context& ctx, const ReplyIn& in,
                            ReplyOut& out) {
  TRY_STATUS(checkID("id", in.id));
  std::string text = TRY(checkText("text", in.text, 8000));
  const Identity me = s.identity();
  return s.call(ctx, "reply_to_comment", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    ForMove fm = TRY(readForMove(cctx, st, in.id));
    TRY_STATUS(mayTouch(fm, me, "reply to"));
    model::ThreadEntry e = entryOf(me, std::move(text));
    if (auto added = store::AddThreadEntryIfOpen(cctx, st, in.id, e); !added) {
      // The comment may have closed since it was read. Reading it again gives the same closed
      // refusal as the first check would; if it isn't closed, the store's own error is returned.
      if (!base::Is(added.error(), store::ErrWordsHeld)) return added;
      model::Comment now = TRY(readComment(cctx, st, in.id));
      if (auto r = closedRefusal("reply to", now)) return base::Fail(*r);
      return added;
    }
    out.id = in.id;
    // The status as read before the reply was added; a reply doesn't move the comment.
    out.status = fm.comment.Status;
    out.author = e.Author;
    out.at = e.At;
    out.replies = static_cast<int64_t>(fm.comment.Thread.size()) + 1;
    return base::Ok();
  });
}

struct Submission {
  std::string summary;
  std::vector<std::string> files;
  std::vector<std::string> evidence;
};

// Checks all the arguments before the store is called, so a bad file path can't leave a summary
// behind in the thread.
base::Result<Submission> checkSubmission(const SubmitIn& in) {
  Submission s;
  s.summary = TRY(checkText("summary", in.summary, 6000));
  s.files = TRY(checkFiles(in.files));
  s.evidence = TRY(checkEvidence(in.evidence));
  return s;
}

// What the submission goes on with after its check. Empty steps mean that the comment is in review
// already and needs no move.
struct Checked {
  ForMove fm;
  std::vector<std::string> steps;
};

// An agent may submit without claiming first: from open, the steps lead through working to review.
// Only another agent's claim, or another agent's submission still waiting, stops it.
base::Result<Checked> checkSubmit(const base::Context& ctx, store::Store& st, std::string_view id,
                                  const Identity& me) {
  Checked c;
  c.fm = TRY(readForMove(ctx, st, id));
  TRY_STATUS(mayTouch(c.fm, me, "submit"));
  if (const auto* w = heldByOther(c.fm, me)) {
    return base::Fail(plainErrorf(
        "comment %s is held by another agent: %s claimed it at %s. Only that agent can submit "
        "it; if you have something to add, use reply_to_comment",
        id, describeActor(w->Actor.Kind, w->Actor.Name), w->At));
  }
  if (c.fm.comment.Status == model::kCommentNeedsReview) {
    const auto* r = lastMoveTo(c.fm.history, model::kCommentNeedsReview);
    // Lets the same agent add to its own submission. A comment that a person moved to review is
    // open to any agent in the same way.
    if (r && r->Actor.Kind == store::kActorAgent && r->Actor.Name != me.actorName) {
      return base::Fail(plainErrorf(
          "comment %s was already submitted for review by %s at %s and is waiting for the "
          "person; use reply_to_comment to add to it",
          id, describeActor(r->Actor.Kind, r->Actor.Name), r->At));
    }
    return c;  // submitting again only adds to the thread
  }
  c.steps = TRY(pathTo(c.fm, model::kCommentNeedsReview, "can't go to review"));
  return c;
}

}  // namespace

// Declared in the header, so it stands outside the unnamed namespace. Empty lists leave their
// headings out, and newlines at the end are cut, including those of a summary that stands alone.
std::string submissionText(std::string_view summary, const std::vector<std::string>& files,
                           const std::vector<std::string>& evidence) {
  std::string s = "**Submitted for review**\n\n" + std::string(summary);
  if (!files.empty()) {
    s += "\n\nChanged files:\n";
    // Paths are set as inline code so that characters such as underscores and asterisks aren't
    // read as Markdown.
    for (const std::string& f : files) s += "- " + agents::textsafe::InlineCode(f) + "\n";
  }
  if (!evidence.empty()) {
    s += "\n\nEvidence:\n";
    for (const std::string& e : evidence) {
      // One line of evidence becomes a list item: "make test: ok" gives "- make test: ok". Text
      // with line breaks would run out of its item, so it gets a fenced block.
      if (e.find('\n') == std::string::npos) {
        s += "- " + e + "\n";
      } else {
        s += "\n" + agents::textsafe::Fence(e) + "\n";
      }
    }
  }
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

namespace {

base::Status submitForReview(Server& s, const base::Context& ctx, const SubmitIn& in,
                             SubmitOut& out) {
  TRY_STATUS(checkID("id", in.id));
  Submission sub = TRY(checkSubmission(in));
  const Identity me = s.identity();
  return s.call(ctx, "submit_for_review", [&](const base::Context& cctx, store::Store& st) {
    return underMoveLock(cctx, st, [&]() -> base::Status {
      Checked c = TRY(checkSubmit(cctx, st, in.id, me));
      beforeMove("submit_for_review");
      // The summary goes in before the first move, so whoever sees the comment in review finds it
      // there. If a later move fails the entry stays, which is why the words given to moveAlong
      // say that it was added.
      TRY_STATUS(store::AddThreadEntry(
          cctx, st, in.id, entryOf(me, submissionText(sub.summary, sub.files, sub.evidence))));
      // Status and history length are those of the check, not read anew. moveAlong needs them to
      // tell its own moves from any made since.
      TRY_STATUS(moveAlong(s, cctx, st, in.id, c.fm.comment.Status, c.fm.history.size(), c.steps,
                           actorOf(me), {"your summary was added", "hand in", "go to review"}));
      out.id = in.id;
      out.status = model::kCommentNeedsReview;
      out.previous = c.fm.comment.Status;
      out.files = sub.files;
      out.evidence = static_cast<int64_t>(sub.evidence.size());
      out.next = "A person checks the change and resolves the comment in Tandrel.";
      return base::Ok();
    });
  });
}

// Follows the same order as submitForReview: check, thread entry, moves, all under the lock. The
// question is therefore in the thread before the comment shows as blocked.
base::Status askPerson(Server& s, const base::Context& ctx, const AskIn& in, AskOut& out) {
  TRY_STATUS(checkID("id", in.id));
  std::string question = TRY(checkText("question", in.question, 4000));
  const Identity me = s.identity();
  return s.call(ctx, "ask_person", [&](const base::Context& cctx, store::Store& st) {
    return underMoveLock(cctx, st, [&]() -> base::Status {
      ForMove fm = TRY(readForMove(cctx, st, in.id));
      TRY_STATUS(mayTouch(fm, me, "ask about"));
      if (const auto* w = heldByOther(fm, me)) {
        return base::Fail(plainErrorf(
            "comment %s is held by another agent: %s claimed it at %s. Only that agent can ask "
            "about it; use reply_to_comment to add to it",
            in.id, describeActor(w->Actor.Kind, w->Actor.Name), w->At));
      }
      std::vector<std::string> steps;
      // A comment already blocked takes a further question with no move, so steps stays empty and
      // only the thread grows.
      if (fm.comment.Status != model::kCommentBlocked) {
        steps = TRY(pathTo(fm, model::kCommentBlocked,
                           "can't be blocked on a question; use reply_to_comment to add it to "
                           "the thread"));
      }
      beforeMove("ask_person");
      TRY_STATUS(store::AddThreadEntry(cctx, st, in.id, entryOf(me, "**Question**\n\n" + question)));
      TRY_STATUS(moveAlong(s, cctx, st, in.id, fm.comment.Status, fm.history.size(), steps,
                           actorOf(me), {"your question was added", "ask on", "be blocked"}));
      out.id = in.id;
      // True on both paths: either the comment was blocked before, or moveAlong has succeeded in
      // taking it there.
      out.status = model::kCommentBlocked;
      out.previous = fm.comment.Status;
      out.next =
          "Stop work on this comment until the person has replied in its thread, then call "
          "claim_comment: it takes a blocked comment back to working.";
      return base::Ok();
    });
  });
}

}  // namespace

// Unlike the handlers, these binding functions have external linkage, so other sources can call
// them. The two types given to bindTool must match the handler's in and out parameters.
Tool claimCommentTool(Server& server, const ToolRow& row) {
  return bindTool<ClaimIn, ClaimOut>(server, row, claimComment);
}
Tool replyToCommentTool(Server& server, const ToolRow& row) {
  return bindTool<ReplyIn, ReplyOut>(server, row, replyToComment);
}
Tool submitForReviewTool(Server& server, const ToolRow& row) {
  return bindTool<SubmitIn, SubmitOut>(server, row, submitForReview);
}
Tool askPersonTool(Server& server, const ToolRow& row) {
  return bindTool<AskIn, AskOut>(server, row, askPerson);
}

}  // namespace tandrel::mcpserver
