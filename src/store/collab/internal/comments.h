// What the comment operations share with the rest of the store: the checks of
// a new comment, its thread rows and reads, and the combined rows the project
// view reads too. Not for use outside src/store.
#pragma once

#include "store/collab/comments.h"

namespace tandrel::store {

base::Status checkScroll(const std::map<std::string, model::Point>& scroll);
base::Status checkPhotos(const std::vector<model::Photo>& photos);
base::Status checkType(std::string_view type);
// The condition that every photo's blob is stored, the ids bound as one JSON array.
base::Result<std::pair<std::string, std::vector<Arg>>> photosStored(
    const std::vector<model::Photo>& photos);
// The insert of one entry ("at" now when empty); adds nothing without the comment.
base::Result<Statement> threadStatement(std::string_view comment_id, model::ThreadEntry entry);
// "comment %s: %w" on any failure, a missing comment included.
base::Result<model::Comment> readComment(const base::Context& ctx, Store& store,
                                         std::string_view comment_id);
// The combined rows of the comments the filter names, in number order.
base::Result<std::vector<CommentRow>> commentRows(const base::Context& ctx, Store& store,
                                                  const CommentFilter& filter);

namespace detail {
// The select that builds every comment's combined row as one JSON object;
// commentRows appends its conditions and the order.
std::string_view combinedRowsSQL();
}  // namespace detail

}  // namespace tandrel::store
