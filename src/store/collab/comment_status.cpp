// The status move table, the two moves and the status log.
#include "store/collab/comment_status.h"

#include <array>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/now.h"
#include "store/engine/docs.h"
#include "store/internal/raw.h"
#include "store/internal/rows.h"
#include "store/store.h"

namespace tandrel::store {

TANDREL_JSON_DEFINE(CommentStatusChange, (From, "from"), (To, "to"), (Actor, "actor"), (At, "at"))

namespace {

// Both members only borrow. The lists they point to are constants that live as long as the
// program, so commentStatusMoves can hand out a span without copying.
struct Moves {
  std::string_view from;
  std::span<const std::string_view> to;
};

// An open comment can't go straight to needs_review, blocked or failed; it has to pass through
// sent or working first. No list in this table holds its own status, so a move to the same status
// is refused unless the caller handles it before asking.
constexpr std::array<std::string_view, 3> kFromOpen = {"sent", "working", "dismissed"};
constexpr std::array<std::string_view, 6> kFromSent = {"working", "needs_review", "blocked",
                                                       "failed",  "open",         "dismissed"};
constexpr std::array<std::string_view, 5> kFromWorking = {"needs_review", "blocked", "failed",
                                                          "open", "dismissed"};
// A blocked comment reaches needs_review only by way of sent or working.
constexpr std::array<std::string_view, 5> kFromBlocked = {"sent", "working", "failed", "open",
                                                          "dismissed"};
constexpr std::array<std::string_view, 5> kFromNeedsReview = {"working", "blocked", "failed",
                                                              "open", "dismissed"};
constexpr std::array<std::string_view, 4> kFromFailed = {"sent", "working", "open", "dismissed"};
// Within the table, reopening is the one way out of dismissed.
constexpr std::array<std::string_view, 1> kFromDismissed = {"open"};

// "resolved" has no row: moves into and out of it follow the person rule.
constexpr std::array<Moves, 7> kCommentStatusMoves = {{
    {"open", kFromOpen},
    {"sent", kFromSent},
    {"working", kFromWorking},
    {"blocked", kFromBlocked},
    {"needs_review", kFromNeedsReview},
    {"failed", kFromFailed},
    {"dismissed", kFromDismissed},
}};

bool listed(std::span<const std::string_view> list, std::string_view status) {
  for (std::string_view s : list) {
    if (s == status) return true;
  }
  return false;
}

}  // namespace

// A text that is no status gets an empty span, so CanMoveComment refuses every table move out of
// it.
std::span<const std::string_view> commentStatusMoves(std::string_view from) {
  for (const Moves& m : kCommentStatusMoves) {
    if (m.from == from) return m.to;
  }
  return {};
}

// The actor counts only when one end is resolved. For example, open to sent passes for anyone and
// open to failed gives ErrStatusMove, while blocked to resolved passes for a person and gives
// ErrPersonOnly for any other kind of actor.
base::Status CanMoveComment(std::string_view from, std::string_view to, const Actor& actor) {
  const std::string_view resolved = model::kCommentResolved;
  if (from != resolved && to != resolved) {
    if (listed(commentStatusMoves(from), to)) return base::Ok();
    return base::Fail(base::Errorf("%w: %s to %s", ErrStatusMove, from, to));
  }
  if (actor.Kind == kActorPerson) {
    // One end is resolved here, so a target of open means reopening a resolved comment. A person
    // moving from resolved to sent falls through to ErrStatusMove and has to reopen first.
    if (to == resolved || to == model::kCommentOpen) return base::Ok();
    return base::Fail(base::Errorf("%w: %s to %s", ErrStatusMove, from, to));
  }
  return base::Fail(
      base::Errorf("%w: %s moving a comment from %s to %s", ErrPersonOnly, actor.Kind, from, to));
}

base::Result<std::string> commentStatus(Tx& tx, std::string_view comment_id) {
  Rows rows = TRY(tx.Query("SELECT status FROM comments WHERE id = ?", {Arg(comment_id)}));
  if (rows.Values.empty() || rows.Values[0].empty()) {
    return base::Fail(base::Errorf("%w: comment %s", ErrNotFound, comment_id));
  }
  return str(rows.Values[0][0]);
}

// Checks neither the move nor that the comment exists; both callers do so first, in the same
// transaction.
base::Status moveComment(Tx& tx, std::string_view comment_id, std::string_view from,
                         std::string_view to, const Actor& actor) {
  // Taken once, so the log row and the comment carry the same time.
  const std::string at = model::Now();
  // The log row first: the update's trigger looks for it.
  TRY(tx.Exec(
      {"INSERT INTO comment_status_log "
       "(comment_id, from_status, to_status, actor_kind, actor, at) "
       "VALUES (?, ?, ?, ?, ?, ?)",
       {Arg(comment_id), Arg(from), Arg(to), Arg(actor.Kind), actorName(actor.Name), Arg(at)}}));
  TRY(
      tx.Exec({"UPDATE comments SET status = ?, status_actor_kind = ?, status_actor = ?, "
               "status_at = ? WHERE id = ?",
               {Arg(to), Arg(actor.Kind), actorName(actor.Name), Arg(at), Arg(comment_id)}}));
  return base::Ok();
}

base::Status SetCommentStatus(const base::Context& ctx, Store& store, std::string_view comment_id,
                              std::string_view to, const Actor& actor) {
  return dbOf(store).writeTx(ctx, [&](Tx& tx) -> base::Status {
    std::string current = TRY(commentStatus(tx, comment_id));
    // Has to come before the check, because the table lists no move from a status to itself. It
    // also lets any actor ask for resolved on a comment that is resolved already, without an error
    // or a log row.
    if (current == to) return base::Ok();
    TRY_STATUS(CanMoveComment(current, to, actor));
    return moveComment(tx, comment_id, current, to, actor);
  });
}

base::Status SetCommentStatusFrom(const base::Context& ctx, Store& store,
                                  std::string_view comment_id, std::string_view from,
                                  std::string_view to, const Actor& actor) {
  // Both ends are known up front, so a forbidden move fails before a transaction is opened and
  // before the comment is looked up.
  if (from != to) TRY_STATUS(CanMoveComment(from, to, actor));
  return dbOf(store).writeTx(ctx, [&](Tx& tx) -> base::Status {
    std::string current = TRY(commentStatus(tx, comment_id));
    // For a move from sent to working on a comment that is blocked by now, this stops with
    // ErrStatusMoved and nothing is written.
    if (current != from) {
      return base::Fail(
          base::Errorf("%w: comment %s is %s, not %s", ErrStatusMoved, comment_id, current, from));
    }
    // Equal ends write nothing, but by now the call has confirmed that the comment exists and
    // still has that status.
    if (from == to) return base::Ok();
    return moveComment(tx, comment_id, from, to, actor);
  });
}

base::Result<std::vector<CommentStatusChange>> CommentHistory(const base::Context& ctx,
                                                              Store& store,
                                                              std::string_view comment_id) {
  enum class change { kFrom, kTo, kActorKind, kActor, kAt };
  // The same keys name the columns in the select and pick the values out of each row, so the two
  // can't drift apart when a column is added.
  static const RowShape<change> shape{
      {change::kFrom, "from_status"},
      {change::kTo, "to_status"},
      {change::kActorKind, "actor_kind"},
      {change::kActor, "actor"},
      {change::kAt, "at"},
  };
  Rows rows = TRY(dbOf(store).query(
      ctx, "SELECT " + shape.Select() + " FROM comment_status_log WHERE comment_id = ? ORDER BY no",
      {Arg(comment_id)}));
  std::vector<CommentStatusChange> history;
  history.reserve(rows.Values.size());
  for (const auto& values : rows.Values) {
    const Row<change> r(values);
    // Filled by position: from, to, the actor's kind and name, then the time. All are texts, so
    // two of them swapped would still compile.
    history.push_back({r.Text(change::kFrom),
                       r.Text(change::kTo),
                       {r.Text(change::kActorKind), r.Text(change::kActor)},
                       r.Text(change::kAt)});
  }
  return history;
}

}  // namespace tandrel::store
