// The comment work tools' shared machinery; see comment_moves.h.
#include "mcpserver/comment_moves.h"

#include <filesystem>
#include <mutex>

#include "agents/lifecycle/lifecycle.h"
#include "base/format.h"
#include "filelock/filelock.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/server.h"
#include "store/actors.h"
#include "store/collab/comments.h"
#include "store/engine/errors.h"
#include "store/store.h"
#include "text/casefold.h"

namespace tandrel::mcpserver {

using namespace std::chrono_literals;

namespace {

// Guards the function in hookSlot; setBeforeMoveHook and beforeMove both take it before they touch
// the slot.
std::mutex hookMu;
// The function-local static is built on first use, so a hook can be set during start-up whatever
// the order in which other globals are built.
std::function<void(std::string_view)>& hookSlot() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

bool sameActor(const store::CommentStatusChange& m, std::string_view kind, std::string_view name) {
  return m.Actor.Kind == kind && m.Actor.Name == name;
}

}  // namespace

// Turns a missing comment into a plain message that tells the agent where to find valid ids; other
// store errors pass through unchanged.
base::Result<model::Comment> readComment(const base::Context& ctx, store::Store& st,
                                         std::string_view id) {
  auto c = store::GetComment(ctx, st, id);
  if (!c && base::Is(c.error(), store::ErrNotFound)) {
    return base::Fail(plainErrorf("no comment %s in this project; list_open_comments gives the ids", id));
  }
  return c;
}

// History is read before the comment. A move that lands between the two reads then shows in the
// comment's status but not in the history, so a position counted from this history is taken by
// that other move, which ourMove can detect.
base::Result<ForMove> readForMove(const base::Context& ctx, store::Store& st, std::string_view id) {
  ForMove out;
  out.history = TRY(store::CommentHistory(ctx, st, id));
  out.comment = TRY(readComment(ctx, st, id));
  return out;
}

// No value means the comment is neither resolved nor dismissed, and other statuses are left to the
// caller. The verb is placed after "can't", so it must be a bare form such as "claim".
std::optional<base::Error> closedRefusal(std::string_view verb, const model::Comment& c) {
  if (c.Status == model::kCommentResolved) {
    return plainErrorf("comment %s is resolved, so you can't %s it; only a person reopens a comment",
                       c.ID, verb);
  }
  if (c.Status == model::kCommentDismissed) {
    return plainErrorf("comment %s was dismissed by a person, so you can't %s it; leave it", c.ID,
                       verb);
  }
  return std::nullopt;
}

// Collects the comment's author and each person who moved it, then compares them with the agent's
// name without regard to case, so an agent called "ANA" is refused on a comment by "Ana".
std::optional<base::Error> personNameRefusal(const History& history, std::string_view name,
                                             const model::Comment& c) {
  std::vector<std::string_view> people{c.Author};
  for (const auto& m : history) {
    if (m.Actor.Kind == store::kActorPerson) people.push_back(m.Actor.Name);
  }
  for (std::string_view p : people) {
    // An empty author is skipped, otherwise it would match an empty agent name.
    if (!p.empty() && text::EqualFold(p, name)) {
      return plainErrorf(
          "this helper records your changes as %q, which is the name of a person on comment %s, "
          "so your words would read as theirs. Nothing was changed. The helper must be started "
          "with --agent and your own agent's name; ask the person to set that in your MCP "
          "configuration",
          name, c.ID);
    }
  }
  return std::nullopt;
}

// A name that fails ValidAgentName stays out of the message, and the reader sees just the kind.
std::string describeActor(std::string_view kind, std::string_view name) {
  if (ValidAgentName(name)) return base::Sprintf("%s %s", kind, name);
  return std::string(kind);
}

// Searches from the newest entry back, since a comment can enter the same status more than once
// and the latest entry explains where it is now. The pointer refers into history and is valid only
// as long as that history is alive and unchanged.
const store::CommentStatusChange* lastMoveTo(const History& history, std::string_view status) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->To == status) return &*it;
  }
  return nullptr;
}

// Picks the message by who last moved the comment to working: an agent with another name, an agent
// with this name, or a person. With no such move in the history it can name nobody and gives the
// short form.
base::Error workingRefusal(std::string_view id, const History& history, std::string_view,
                           std::string_view name) {
  const auto* w = lastMoveTo(history, model::kCommentWorking);
  if (!w) return plainErrorf("comment %s is already being worked on; pick another comment", id);
  const std::string who = describeActor(w->Actor.Kind, w->Actor.Name);
  if (w->Actor.Kind == store::kActorAgent && w->Actor.Name != name) {
    return plainErrorf(
        "comment %s is already being worked on: %s claimed it at %s, and that is another "
        "session; pick another comment, or use reply_to_comment to add something",
        id, who, w->At);
  }
  // The same name doesn't prove the same session, so the wording leaves it to the agent to know
  // whether the claim was its own.
  if (w->Actor.Kind == store::kActorAgent) {
    return plainErrorf(
        "comment %s is already being worked on: %s claimed it at %s. If that was you, carry on; "
        "otherwise pick another comment",
        id, who, w->At);
  }
  return plainErrorf(
      "comment %s is already in progress: %s moved it to working at %s. If you were asked to "
      "work on it, carry on and submit_for_review when done; otherwise pick another comment",
      id, who, w->At);
}

// Both kind and name must match before the change is called "yours". Another agent's submission is
// named, and a move by a person or no recorded move gets the general message.
base::Error reviewRefusal(std::string_view id, const History& history, std::string_view kind,
                          std::string_view name) {
  const auto* r = lastMoveTo(history, model::kCommentNeedsReview);
  if (r && sameActor(*r, kind, name)) {
    return plainErrorf(
        "comment %s is waiting for the person's review of the change you submitted at %s. To "
        "change it further, edit the code and call submit_for_review again; it stays in review",
        id, r->At);
  }
  if (r && r->Actor.Kind == store::kActorAgent) {
    return plainErrorf(
        "comment %s is waiting for the person's review of the change %s submitted at %s. Leave "
        "it, or use reply_to_comment if you see a problem",
        id, describeActor(r->Actor.Kind, r->Actor.Name), r->At);
  }
  return plainErrorf(
      "comment %s is waiting for the person's review. Leave it, or use reply_to_comment if you "
      "see a problem",
      id);
}

bool statusChanged(const base::Error& err) {
  return base::Is(err, store::ErrStatusMove) || base::Is(err, store::ErrPersonOnly);
}

// From open, working is put in front and agents::Steps is asked just for the rest. Open to
// needs_review thus gives working followed by the steps from working to needs_review, and open to
// working gives that one step.
base::Result<std::vector<std::string>> agentSteps(std::string_view from, std::string_view to) {
  if (from != model::kCommentOpen) return agents::Steps(from, to, "agent");
  std::vector<std::string> steps{std::string(model::kCommentWorking)};
  if (to == model::kCommentWorking) return steps;
  for (std::string& s : TRY(agents::Steps(model::kCommentWorking, to, "agent"))) {
    steps.push_back(std::move(s));
  }
  return steps;
}

struct MoveLock::impl {
  filelock::File file;
};

// A destructor can't return the close error, so it is dropped here; a caller that needs it calls
// release first, as underMoveLock does.
MoveLock::~MoveLock() { (void)release(); }

// Can be called again without harm: impl_ is cleared even when Close fails, so a later call or the
// destructor finds nothing to close and returns Ok.
base::Status MoveLock::release() {
  if (!impl_) return base::Ok();
  auto st = impl_->file.Close();
  impl_.reset();
  return st;
}

namespace {

// Keeps the first error and joins the close error to it, so a failed close can't hide why the lock
// wasn't taken.
base::Error joinClose(base::Error err, filelock::File& file) {
  if (auto c = file.Close(); !c) return base::Join({std::move(err), c.error()});
  return err;
}

}  // namespace

// The lock file sits beside the database, so processes that use the same store meet at the same
// path. Each failure after the open closes the file here; on success the file moves into the
// MoveLock, which closes it from then on.
base::Result<MoveLock> lockMoves(const base::Context& ctx, store::Store& st) {
  const std::string path =
      (std::filesystem::path(st.DBPath()).parent_path() / "comment-moves.lock").string();
  auto file = filelock::OpenLockFile(path, 0600);
  if (!file) {
    return base::Fail(
        base::Errorf("opening the comment lock beside the Tandrel store: %w", file.error()));
  }
  // A deadline becomes a plain message telling the agent to try again, a cancelled call keeps its
  // own error, and anything else is wrapped with the path.
  if (auto w = filelock::Wait(ctx, *file, 10ms); !w) {
    if (base::Is(w.error(), base::ErrDeadlineExceeded)) {
      return base::Fail(joinClose(
          plainError("another Tandrel helper has been changing comments in this project for "
                     "longer than this call could wait, most likely because another process "
                     "holds the store; nothing was changed, try again in a moment"),
          *file));
    }
    if (base::Is(w.error(), base::ErrCanceled)) return base::Fail(joinClose(w.error(), *file));
    return base::Fail(joinClose(base::Errorf("locking %s: %w", path, w.error()), *file));
  }
  MoveLock lock;
  lock.impl_ = std::make_unique<MoveLock::impl>(MoveLock::impl{std::move(*file)});
  return lock;
}

// The body doesn't run unless the lock was taken. If the body succeeds but the release fails, the
// release error is returned, so an error from here doesn't prove that nothing was changed.
base::Status underMoveLock(const base::Context& ctx, store::Store& st,
                           const std::function<base::Status()>& body) {
  MoveLock lock = TRY(lockMoves(ctx, st));
  base::Status result = body();
  base::Status released = lock.release();
  if (released) return result;
  if (result) return released;
  return base::Fail(base::Join({result.error(), released.error()}));
}

// Looks for this actor's move at the exact position where it should stand in the history. A
// shorter history, or an entry with other statuses or another actor, leaves move empty, which is a
// result and not an error.
base::Result<OurMove> ourMove(const base::Context& ctx, store::Store& st, std::string_view id,
                              size_t index, std::string_view from, std::string_view to,
                              const store::Actor& actor) {
  OurMove out;
  out.history = TRY(store::CommentHistory(ctx, st, id));
  if (index < out.history.size()) {
    const auto& m = out.history[index];
    if (m.From == from && m.To == to && sameActor(m, actor.Kind, actor.Name)) out.move = m;
  }
  return out;
}

// Makes the steps one by one and stops at the first that fails, without undoing those before it.
// On entry current must be the status last read and index the length of the history at that time:
// with three entries, index is 3 and the first move is expected at position 3.
base::Status moveAlong(Server& server, const base::Context& ctx, store::Store& st,
                       std::string_view id, std::string current, size_t index,
                       const std::vector<std::string>& steps, const store::Actor& actor,
                       const MoveWords& words) {
  auto elsewhere = [&] {
    return plainErrorf(
        "%s to comment %s, but something else moved it at the same moment, so it isn't yours to "
        "%s now; get_comment shows where it stands",
        words.done, id, words.verb);
  };
  for (const std::string& step : steps) {
    if (auto m = store::SetCommentStatusFrom(ctx, st, id, current, step, actor); !m) {
      // Tested before statusChanged because it has its own message, that something else moved the
      // comment; the other refusals say the status no longer allows the move.
      if (base::Is(m.error(), store::ErrStatusMoved)) return base::Fail(elsewhere());
      if (statusChanged(m.error())) {
        return base::Fail(plainErrorf(
            "%s to comment %s, but its status changed meanwhile and it can't %s now; "
            "get_comment shows where it stands",
            words.done, id, words.moveVerb));
      }
      return base::Fail(plainErrorf("%s to comment %s, but moving it to %s failed: %s", words.done,
                                    id, step, server.explain(m.error()).Message()));
    }
    // A successful set isn't enough: the history must also show this move at the expected
    // position, or another move came in between.
    OurMove ours = TRY(ourMove(ctx, st, id, index, current, step, actor));
    if (!ours.move) return base::Fail(elsewhere());
    // The next move should follow everything now recorded, so four entries after the first step
    // make index 4.
    index = ours.history.size();
    current = step;
  }
  return base::Ok();
}

void setBeforeMoveHook(std::function<void(std::string_view tool)> hook) {
  std::lock_guard lock(hookMu);
  hookSlot() = std::move(hook);
}

// The hook is copied under the lock and called after it is released, so a hook that itself calls
// setBeforeMoveHook doesn't deadlock on hookMu. An empty hook is skipped.
void beforeMove(std::string_view tool) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(hookMu);
    hook = hookSlot();
  }
  if (hook) hook(tool);
}

}  // namespace tandrel::mcpserver
