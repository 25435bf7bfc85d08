// Review comments pinned on captured frames: adding them with their checks and
// never-reused numbers, thread entries, edits of the words and the type,
// reading and listing, and deleting them with everything that hangs on them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "model/collab.h"
#include "store/actors.h"
#include "store/collab/comment_status.h"
#include "store/engine/sqlite.h"

namespace tandrel::store {

class Store;

inline constexpr int kCommentPhotoLimit = 10;
inline constexpr int kScrollLayerLimit = 256;
inline constexpr int kScrollLayerIDLimit = 256;  // bytes

// The question of ListComments: empty fields and an empty list do not filter.
struct CommentFilter {
  std::string FrameID;
  std::string ScreenID;  // the screen the comment's frame was derived into
  std::string JourneyID;
  std::string StepID;
  std::vector<model::CommentStatus> Statuses;
};

// The answer of DeleteComments; its JSON keys are the field names.
struct Deleted {
  int64_t Comments = 0;
  int64_t Frames = 0;  // frames kept only for the deleted comments
  bool operator==(const Deleted&) const = default;
};
TANDREL_JSON_DECLARE(Deleted);

// Checks the comment, gives it an id, number and status "open", and stores it
// with its thread entries. ErrPhotoGone (bare) when a photo's blob was swept
// away; "%w: frame %s" over ErrNotFound without the frame.
base::Result<model::Comment> AddComment(const base::Context& ctx, Store& store,
                                        model::Comment comment);
base::Status AddThreadEntry(const base::Context& ctx, Store& store, std::string_view comment_id,
                            model::ThreadEntry entry);
// As AddThreadEntry, but ErrWordsHeld (bare) once the comment is resolved or dismissed.
base::Status AddThreadEntryIfOpen(const base::Context& ctx, Store& store,
                                  std::string_view comment_id, model::ThreadEntry entry);
// Only a person, and only while the comment is "open" or "failed".
base::Result<model::Comment> EditCommentText(const base::Context& ctx, Store& store,
                                             std::string_view comment_id, std::string_view text,
                                             const Actor& actor);
// As EditCommentText, but only while the words still equal earlier; else ErrWriterRace.
base::Result<model::Comment> EditCommentTextFrom(const base::Context& ctx, Store& store,
                                                 std::string_view comment_id,
                                                 std::string_view earlier, std::string_view text,
                                                 const Actor& actor);
// Marks the thread entries written under the person's name, which name no
// author id and no collaborator, as a person's (ByPerson): they were written
// in this project's own window. Returns how many were marked.
base::Result<int64_t> MarkPersonReplies(const base::Context& ctx, Store& store, std::string_view person);
// Only a person; an empty type clears it.
base::Status SetCommentType(const base::Context& ctx, Store& store, std::string_view comment_id,
                            std::string_view type, const Actor& actor);
base::Result<model::Comment> GetComment(const base::Context& ctx, Store& store,
                                        std::string_view comment_id);
// In number order.
base::Result<std::vector<model::Comment>> ListComments(const base::Context& ctx, Store& store,
                                                       const CommentFilter& filter);

// Only a person. Each deleted comment leaves its number and id in
// comments_gone; its thread, status log, anchors, hand-off and epic links and
// card placements go with it, and so do frames (and then runs) kept only for
// it. Ids that name no comment are passed over. When the deletion stood but
// the screens could not be derived again, the error carries the counts as its
// Deleted payload (base::As<Deleted>).
base::Result<Deleted> DeleteComments(const base::Context& ctx, Store& store,
                                     const std::vector<std::string>& comment_ids,
                                     const Actor& actor);

// A comment as the combined row holds it, with what the project view adds.
struct CommentRow {
  model::Comment Comment;
  int64_t Number = 0;
  std::vector<model::AnchorState> AnchorStates;  // in anchor order
};

// The comments the filter names as their combined rows (with their numbers),
// in number order.
base::Result<std::vector<CommentRow>> ListCommentRows(const base::Context& ctx, Store& store,
                                                      const CommentFilter& filter);

}  // namespace tandrel::store
