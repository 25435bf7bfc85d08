// The local project's write interface: each operation forwards to the store's own.
#include "store/write_interface.h"

#include "store/comment_status.h"

namespace tandrel::store {

// The store:: qualifier is needed in every body here. Inside a member function an unqualified
// AddBoard finds the member first and hides the namespace function, so a call that passes *store_
// would not compile. This layer takes no lock, checks no argument and rewrites no error: what the
// store's function returns reaches the caller as it is.
base::Result<Board> StoreWrites::AddBoard(const base::Context& ctx, std::string_view name,
                                          const Actor& actor) {
  return store::AddBoard(ctx, *store_, name, actor);
}

// The items go down as one batch in one store call, so how a bad item affects its neighbours is
// settled there. A loop over single items at this point would turn one store operation into
// several.
base::Result<std::vector<BoardItem>> StoreWrites::AddBoardItems(const base::Context& ctx,
                                                                std::string_view board_id,
                                                                const std::vector<BoardItem>& items,
                                                                const Actor& actor) {
  return store::AddBoardItems(ctx, *store_, board_id, items, actor);
}

base::Result<Column> StoreWrites::AddColumn(const base::Context& ctx, std::string_view name,
                                            const Actor& actor) {
  return store::AddColumn(ctx, *store_, name, actor);
}

// There is no actor to forward, so the comment is handed over untouched and whatever author it
// carries is what the store sees. The caller must have filled that in before the call.
base::Result<model::Comment> StoreWrites::AddComment(const base::Context& ctx,
                                                     const model::Comment& comment) {
  return store::AddComment(ctx, *store_, comment);
}

base::Result<Epic> StoreWrites::AddEpic(const base::Context& ctx, std::string_view name,
                                        const Actor& actor) {
  return store::AddEpic(ctx, *store_, name, actor);
}

base::Status StoreWrites::AddEpicComments(const base::Context& ctx, std::string_view epic_id,
                                          const std::vector<std::string>& comment_ids,
                                          const Actor& actor) {
  return store::AddEpicComments(ctx, *store_, epic_id, comment_ids, actor);
}

// The screen is taken by const reference, so the caller's copy stays as it was; what the store
// settled on is found only in the returned EpicScreen.
base::Result<EpicScreen> StoreWrites::AddEpicScreen(const base::Context& ctx,
                                                    std::string_view epic_id,
                                                    const EpicScreen& screen, const Actor& actor) {
  return store::AddEpicScreen(ctx, *store_, epic_id, screen, actor);
}

base::Result<Signal> StoreWrites::AddSignal(const base::Context& ctx, const Signal& signal,
                                            const Actor& actor) {
  return store::AddSignal(ctx, *store_, signal, actor);
}

// As with AddComment, the entry is the only place an author can come from. A failure shows in the
// returned status alone, since no record comes back.
base::Status StoreWrites::AddThreadEntry(const base::Context& ctx, std::string_view comment_id,
                                         const model::ThreadEntry& entry) {
  return store::AddThreadEntry(ctx, *store_, comment_id, entry);
}

base::Status StoreWrites::DeleteArea(const base::Context& ctx, std::string_view name,
                                     const Actor& actor) {
  return store::DeleteArea(ctx, *store_, name, actor);
}

base::Status StoreWrites::DeleteBoard(const base::Context& ctx, std::string_view board_id,
                                      const Actor& actor) {
  return store::DeleteBoard(ctx, *store_, board_id, actor);
}

// DeleteBoard, DeleteColumn, DeleteEpic and DeleteSignal take the same parameter types. A body
// that called a sibling's function would still compile and would hand one kind of id to another
// kind's delete, so check the function name when copying these.
base::Status StoreWrites::DeleteColumn(const base::Context& ctx, std::string_view column_id,
                                       const Actor& actor) {
  return store::DeleteColumn(ctx, *store_, column_id, actor);
}

// The whole id list goes down in one call, and the Deleted value comes back unread; an empty list
// is not short-cut here and reaches the store too.
base::Result<Deleted> StoreWrites::DeleteComments(const base::Context& ctx,
                                                  const std::vector<std::string>& comment_ids,
                                                  const Actor& actor) {
  return store::DeleteComments(ctx, *store_, comment_ids, actor);
}

base::Status StoreWrites::DeleteEpic(const base::Context& ctx, std::string_view epic_id,
                                     const Actor& actor) {
  return store::DeleteEpic(ctx, *store_, epic_id, actor);
}

base::Status StoreWrites::DeleteSignal(const base::Context& ctx, std::string_view signal_id,
                                       const Actor& actor) {
  return store::DeleteSignal(ctx, *store_, signal_id, actor);
}

base::Status StoreWrites::EditBoardItem(const base::Context& ctx, std::string_view board_id,
                                        const BoardEdit& edit, const Actor& actor) {
  return store::EditBoardItem(ctx, *store_, board_id, edit, actor);
}

// Three string_views stand side by side, so the compiler cannot catch a swap. The order is comment
// id, then the earlier text, then the new one, and it has to match in the interface, in this
// signature and in the forwarded call.
base::Result<model::Comment> StoreWrites::EditCommentTextFrom(const base::Context& ctx,
                                                              std::string_view comment_id,
                                                              std::string_view earlier,
                                                              std::string_view text,
                                                              const Actor& actor) {
  return store::EditCommentTextFrom(ctx, *store_, comment_id, earlier, text, actor);
}

base::Status StoreWrites::EditEpic(const base::Context& ctx, std::string_view epic_id,
                                   const EpicEdit& edit, const Actor& actor) {
  return store::EditEpic(ctx, *store_, epic_id, edit, actor);
}

base::Status StoreWrites::EditEpicScreen(const base::Context& ctx, std::string_view screen_id,
                                         const ScreenEdit& edit, const Actor& actor) {
  return store::EditEpicScreen(ctx, *store_, screen_id, edit, actor);
}

// The signal id comes before the epic id, and both are string_views. An empty epic id is a valid
// request, so it must be passed on and not rejected: FileSignal(ctx, "s1", "", actor) reaches the
// store with the empty string intact.
base::Status StoreWrites::FileSignal(const base::Context& ctx, std::string_view signal_id,
                                     std::string_view epic_id, const Actor& actor) {
  return store::FileSignal(ctx, *store_, signal_id, epic_id, actor);
}

// One operation serves both directions, so false is forwarded just as true is and must not be
// treated as nothing to do.
base::Status StoreWrites::IncludeSignal(const base::Context& ctx, std::string_view signal_id,
                                        bool included, const Actor& actor) {
  return store::IncludeSignal(ctx, *store_, signal_id, included, actor);
}

base::Status StoreWrites::MoveBoardItems(const base::Context& ctx, std::string_view board_id,
                                         const std::vector<BoardMove>& moves, const Actor& actor) {
  return store::MoveBoardItems(ctx, *store_, board_id, moves, actor);
}

// The direction is passed on without clamping or a sign check, so 0 or a large value reaches the
// store as given.
base::Status StoreWrites::MoveColumn(const base::Context& ctx, std::string_view column_id,
                                     int64_t direction, const Actor& actor) {
  return store::MoveColumn(ctx, *store_, column_id, direction, actor);
}

base::Status StoreWrites::MoveEpicScreen(const base::Context& ctx, std::string_view screen_id,
                                         int64_t step, const Actor& actor) {
  return store::MoveEpicScreen(ctx, *store_, screen_id, step, actor);
}

// The names are handed over in the order they came, neither sorted nor stripped of duplicates,
// because their order is what the caller is asking for.
base::Status StoreWrites::OrderAreas(const base::Context& ctx,
                                     const std::vector<std::string>& names, const Actor& actor) {
  return store::OrderAreas(ctx, *store_, names, actor);
}

// The id, area and horizon are all string_views, so only their position tells them apart: epic
// first, then area, then horizon.
base::Status StoreWrites::PlaceEpic(const base::Context& ctx, std::string_view epic_id,
                                    std::string_view area, std::string_view horizon,
                                    const Actor& actor) {
  return store::PlaceEpic(ctx, *store_, epic_id, area, horizon, actor);
}

// The strings returned are the store's own result and not an echo of item_ids, so callers should
// read them rather than assume the two lists are equal.
base::Result<std::vector<std::string>> StoreWrites::RemoveBoardItems(
    const base::Context& ctx, std::string_view board_id, const std::vector<std::string>& item_ids,
    const Actor& actor) {
  return store::RemoveBoardItems(ctx, *store_, board_id, item_ids, actor);
}

base::Status StoreWrites::RemoveEpicComments(const base::Context& ctx, std::string_view epic_id,
                                             const std::vector<std::string>& comment_ids,
                                             const Actor& actor) {
  return store::RemoveEpicComments(ctx, *store_, epic_id, comment_ids, actor);
}

base::Status StoreWrites::RemoveEpicScreen(const base::Context& ctx, std::string_view screen_id,
                                           const Actor& actor) {
  return store::RemoveEpicScreen(ctx, *store_, screen_id, actor);
}

// The old name comes before the new one. Swapped, the call would still compile and would ask for
// the reverse rename: "Old" to "New" would become "New" to "Old".
base::Status StoreWrites::RenameArea(const base::Context& ctx, std::string_view old_name,
                                     std::string_view new_name, const Actor& actor) {
  return store::RenameArea(ctx, *store_, old_name, new_name, actor);
}

// This has the same parameter types as RenameArea, so calling the wrong one of the two would not
// be caught by the compiler.
base::Status StoreWrites::RenameBand(const base::Context& ctx, std::string_view old_band,
                                     std::string_view new_band, const Actor& actor) {
  return store::RenameBand(ctx, *store_, old_band, new_band, actor);
}

base::Status StoreWrites::RenameBoard(const base::Context& ctx, std::string_view board_id,
                                      std::string_view name, const Actor& actor) {
  return store::RenameBoard(ctx, *store_, board_id, name, actor);
}

base::Status StoreWrites::RenameColumn(const base::Context& ctx, std::string_view column_id,
                                       std::string_view name, const Actor& actor) {
  return store::RenameColumn(ctx, *store_, column_id, name, actor);
}

base::Status StoreWrites::RenameEpic(const base::Context& ctx, std::string_view epic_id,
                                     std::string_view name, const Actor& actor) {
  return store::RenameEpic(ctx, *store_, epic_id, name, actor);
}

base::Status StoreWrites::SetAspiration(const base::Context& ctx, std::string_view text,
                                        const Actor& actor) {
  return store::SetAspiration(ctx, *store_, text, actor);
}

base::Status StoreWrites::SetBand(const base::Context& ctx, std::string_view area,
                                  std::string_view band, const Actor& actor) {
  return store::SetBand(ctx, *store_, area, band, actor);
}

// All the cards go to the same column in one store call. An empty column_id has a meaning of its
// own and is passed through, so a guard against empty ids must not be added here.
base::Status StoreWrites::SetCardColumn(const base::Context& ctx,
                                        const std::vector<std::string>& card_ids,
                                        std::string_view column_id, const Actor& actor) {
  return store::SetCardColumn(ctx, *store_, card_ids, column_id, actor);
}

// The status is free text at this level and is not compared with a list of known values here; an
// unknown one comes back as whatever status the store gives it.
base::Status StoreWrites::SetCommentStatus(const base::Context& ctx, std::string_view comment_id,
                                           std::string_view status, const Actor& actor) {
  return store::SetCommentStatus(ctx, *store_, comment_id, status, actor);
}

// The signature matches that of SetCommentStatus type for type, so only the function name keeps a
// comment's type from being written as its status.
base::Status StoreWrites::SetCommentType(const base::Context& ctx, std::string_view comment_id,
                                         std::string_view type, const Actor& actor) {
  return store::SetCommentType(ctx, *store_, comment_id, type, actor);
}

// SetBand takes the same types in the same places; the area comes first in both, followed by the
// value to set for it.
base::Status StoreWrites::SetObjective(const base::Context& ctx, std::string_view area,
                                       std::string_view objective, const Actor& actor) {
  return store::SetObjective(ctx, *store_, area, objective, actor);
}

}  // namespace tandrel::store
