// A comment's status machine: the one table of allowed moves every actor
// follows, the rule that only a person resolves, the moves with their log
// rows and the log read back as history.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "model/collab.h"
#include "store/actors.h"
#include "store/engine/tx.h"

namespace tandrel::store {

class Store;

// One logged move; the actor is written as {"Kind": ..., "Name": ...}.
struct CommentStatusChange {
  model::CommentStatus From;
  model::CommentStatus To;
  store::Actor Actor;
  std::string At;
  bool operator==(const CommentStatusChange&) const = default;
};
TANDREL_JSON_DECLARE(CommentStatusChange);

// The statuses a comment in from may move to, in the table's order; empty for
// "resolved" (its moves follow the person rule) and for a text that is no status.
std::span<const std::string_view> commentStatusMoves(std::string_view from);

// Pure: whether actor may move a comment from one status to another.
base::Status CanMoveComment(std::string_view from, std::string_view to, const Actor& actor);

// Moves the comment from whatever status it has; a move to the status it has
// already writes nothing.
base::Status SetCommentStatus(const base::Context& ctx, Store& store, std::string_view comment_id,
                              std::string_view to, const Actor& actor);
// Moves the comment only while it is still in from; ErrStatusMoved otherwise.
base::Status SetCommentStatusFrom(const base::Context& ctx, Store& store,
                                  std::string_view comment_id, std::string_view from,
                                  std::string_view to, const Actor& actor);
// Oldest move first; none for a comment never moved or not there.
base::Result<std::vector<CommentStatusChange>> CommentHistory(const base::Context& ctx,
                                                              Store& store,
                                                              std::string_view comment_id);

// On an open write transaction: the comment's status ("%w: comment %s" over
// ErrNotFound without a row), and a move with its log row.
base::Result<std::string> commentStatus(Tx& tx, std::string_view comment_id);
base::Status moveComment(Tx& tx, std::string_view comment_id, std::string_view from,
                         std::string_view to, const Actor& actor);

}  // namespace tandrel::store
