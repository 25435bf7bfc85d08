// The project's write interface: the forty operations by which comments,
// threads, boards, columns, epics, planned screens, signals and the plan
// change. A local project serves it with its store (StoreWrites); a joined
// room with the guest side of the shared session. Callers cannot tell which.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "model/collab.h"
#include "store/actors.h"
#include "store/boards.h"
#include "store/comments.h"
#include "store/epics.h"
#include "store/plan.h"
#include "store/task_columns.h"

namespace tandrel::store {

// In the order of the interface's method table. Every implementation is safe
// to call from worker threads. AddComment and AddThreadEntry take no actor:
// the comment and the entry carry their authors.
class WriteInterface {
 public:
  // Lets an implementation be destroyed through a pointer to this class. Without it, deleting a
  // StoreWrites that way would be undefined behaviour, and its share of the store might never be
  // released.
  virtual ~WriteInterface() = default;

  // Hands back the board and not a bare status: the caller supplies only a name, while the later
  // board operations ask for a board id. Like the rest it is pure virtual, so an operation added
  // to this class must be overridden in every implementation before that one can be created again.
  virtual base::Result<Board> AddBoard(const base::Context& ctx, std::string_view name,
                                       const Actor& actor) = 0;
  // The items passed in are const, so anything an implementation fills in or changes is visible
  // only in the returned vector. Callers should go on with that one and not with their own list.
  virtual base::Result<std::vector<BoardItem>> AddBoardItems(const base::Context& ctx,
                                                             std::string_view board_id,
                                                             const std::vector<BoardItem>& items,
                                                             const Actor& actor) = 0;
  // Columns are addressed by id in the delete, move and rename operations, so the returned Column
  // matters to a caller who has only a name.
  virtual base::Result<Column> AddColumn(const base::Context& ctx, std::string_view name,
                                         const Actor& actor) = 0;
  // Returns the comment as the implementation holds it; the argument is const and is not updated
  // to match.
  virtual base::Result<model::Comment> AddComment(const base::Context& ctx,
                                                  const model::Comment& comment) = 0;
  virtual base::Result<Epic> AddEpic(const base::Context& ctx, std::string_view name,
                                     const Actor& actor) = 0;
  // The comments are named by id and must be given as a list even when there is only one.
  // RemoveEpicComments takes the same arguments for the opposite change.
  virtual base::Status AddEpicComments(const base::Context& ctx, std::string_view epic_id,
                                       const std::vector<std::string>& comment_ids,
                                       const Actor& actor) = 0;
  // The epic id is needed only here. Later edits, moves and removals of a planned screen take the
  // screen id alone, so a caller must keep the returned EpicScreen or look the screen up again.
  virtual base::Result<EpicScreen> AddEpicScreen(const base::Context& ctx, std::string_view epic_id,
                                                 const EpicScreen& screen, const Actor& actor) = 0;
  // Takes a whole Signal and returns one. The epic a signal belongs to is changed later through
  // FileSignal, which needs the signal's id.
  virtual base::Result<Signal> AddSignal(const base::Context& ctx, const Signal& signal,
                                         const Actor& actor) = 0;
  virtual base::Status AddThreadEntry(const base::Context& ctx, std::string_view comment_id,
                                      const model::ThreadEntry& entry) = 0;
  // Areas are addressed by name throughout this interface, unlike boards, columns and epics, which
  // have ids. A name held by a caller therefore goes stale once RenameArea has succeeded.
  virtual base::Status DeleteArea(const base::Context& ctx, std::string_view name,
                                  const Actor& actor) = 0;
  virtual base::Status DeleteBoard(const base::Context& ctx, std::string_view board_id,
                                   const Actor& actor) = 0;
  virtual base::Status DeleteColumn(const base::Context& ctx, std::string_view column_id,
                                    const Actor& actor) = 0;
  // The only delete that returns more than a status: Deleted tells the caller about the outcome
  // for the list of ids as a whole.
  virtual base::Result<Deleted> DeleteComments(const base::Context& ctx,
                                               const std::vector<std::string>& comment_ids,
                                               const Actor& actor) = 0;
  virtual base::Status DeleteEpic(const base::Context& ctx, std::string_view epic_id,
                                  const Actor& actor) = 0;
  virtual base::Status DeleteSignal(const base::Context& ctx, std::string_view signal_id,
                                    const Actor& actor) = 0;
  // No item id is passed separately, so the BoardEdit has to say which item of the board is meant
  // as well as what changes.
  virtual base::Status EditBoardItem(const base::Context& ctx, std::string_view board_id,
                                     const BoardEdit& edit, const Actor& actor) = 0;
  // Takes two texts, the one the edit started from and then the new one. Both are needed: a caller
  // must keep the text it began with while the user types. The whole comment comes back, so no
  // second read is needed to show it.
  virtual base::Result<model::Comment> EditCommentTextFrom(const base::Context& ctx,
                                                           std::string_view comment_id,
                                                           std::string_view earlier,
                                                           std::string_view text,
                                                           const Actor& actor) = 0;
  // The changes travel in an EpicEdit, while the name and the place in the plan have operations of
  // their own in RenameEpic and PlaceEpic.
  virtual base::Status EditEpic(const base::Context& ctx, std::string_view epic_id,
                                const EpicEdit& edit, const Actor& actor) = 0;
  virtual base::Status EditEpicScreen(const base::Context& ctx, std::string_view screen_id,
                                      const ScreenEdit& edit, const Actor& actor) = 0;
  // An empty epic id sends the signal back to the Inbox.
  virtual base::Status FileSignal(const base::Context& ctx, std::string_view signal_id,
                                  std::string_view epic_id, const Actor& actor) = 0;
  // The flag gives the wanted state and does not toggle: sending true twice asks for the same
  // thing twice.
  virtual base::Status IncludeSignal(const base::Context& ctx, std::string_view signal_id,
                                     bool included, const Actor& actor) = 0;
  // Several moves on one board go in one call under one actor. Moves on two boards need two calls,
  // since the board id is given once for the list.
  virtual base::Status MoveBoardItems(const base::Context& ctx, std::string_view board_id,
                                      const std::vector<BoardMove>& moves, const Actor& actor) = 0;
  // Signed, so that one operation covers both ways. The interface sets no range for it, and
  // callers learn of a refused value from the status.
  virtual base::Status MoveColumn(const base::Context& ctx, std::string_view column_id,
                                  int64_t direction, const Actor& actor) = 0;
  // Takes no epic id, so the screen id must be enough to find the list the screen moves in.
  virtual base::Status MoveEpicScreen(const base::Context& ctx, std::string_view screen_id,
                                      int64_t step, const Actor& actor) = 0;
  // Names the areas in the wanted order, first to last, in place of moving one area at a time as
  // MoveColumn does for columns.
  virtual base::Status OrderAreas(const base::Context& ctx, const std::vector<std::string>& names,
                                  const Actor& actor) = 0;
  // Area and horizon are set together, so a caller changing one of them has to pass the present
  // value of the other as well.
  virtual base::Status PlaceEpic(const base::Context& ctx, std::string_view epic_id,
                                 std::string_view area, std::string_view horizon,
                                 const Actor& actor) = 0;
  // Unlike RemoveEpicComments this returns strings and not just a status, so a caller can see the
  // outcome beyond plain success.
  virtual base::Result<std::vector<std::string>> RemoveBoardItems(
      const base::Context& ctx, std::string_view board_id, const std::vector<std::string>& item_ids,
      const Actor& actor) = 0;
  virtual base::Status RemoveEpicComments(const base::Context& ctx, std::string_view epic_id,
                                          const std::vector<std::string>& comment_ids,
                                          const Actor& actor) = 0;
  virtual base::Status RemoveEpicScreen(const base::Context& ctx, std::string_view screen_id,
                                        const Actor& actor) = 0;
  virtual base::Status RenameArea(const base::Context& ctx, std::string_view old_name,
                                  std::string_view new_name, const Actor& actor) = 0;
  // Takes no area, so the rename is asked for by band name alone; to give a single area another
  // band, use SetBand.
  virtual base::Status RenameBand(const base::Context& ctx, std::string_view old_band,
                                  std::string_view new_band, const Actor& actor) = 0;
  virtual base::Status RenameBoard(const base::Context& ctx, std::string_view board_id,
                                   std::string_view name, const Actor& actor) = 0;
  virtual base::Status RenameColumn(const base::Context& ctx, std::string_view column_id,
                                    std::string_view name, const Actor& actor) = 0;
  virtual base::Status RenameEpic(const base::Context& ctx, std::string_view epic_id,
                                  std::string_view name, const Actor& actor) = 0;
  // Has no id or area beside the text, because the aspiration belongs to the plan as a whole;
  // SetObjective is the counterpart for one area.
  virtual base::Status SetAspiration(const base::Context& ctx, std::string_view text,
                                     const Actor& actor) = 0;
  virtual base::Status SetBand(const base::Context& ctx, std::string_view area,
                               std::string_view band, const Actor& actor) = 0;
  // An empty column id takes the cards out of every own column.
  virtual base::Status SetCardColumn(const base::Context& ctx,
                                     const std::vector<std::string>& card_ids,
                                     std::string_view column_id, const Actor& actor) = 0;
  // The status is passed as text and not as an enum, so a misspelt value compiles and can be
  // noticed only through the returned status.
  virtual base::Status SetCommentStatus(const base::Context& ctx, std::string_view comment_id,
                                        std::string_view status, const Actor& actor) = 0;
  virtual base::Status SetCommentType(const base::Context& ctx, std::string_view comment_id,
                                      std::string_view type, const Actor& actor) = 0;
  virtual base::Status SetObjective(const base::Context& ctx, std::string_view area,
                                    std::string_view objective, const Actor& actor) = 0;
};

// The write interface of a local project: each operation is the store's
// operation of the same name.
class StoreWrites final : public WriteInterface {
 public:
  // The store must not be null: no check is made here or later, and each operation dereferences
  // it. Taking the pointer by value and moving it in lets a caller give up its own share without
  // an extra reference count change; explicit keeps a bare store pointer from turning into a write
  // interface unnoticed.
  explicit StoreWrites(std::shared_ptr<Store> store) : store_(std::move(store)) {}

  // From here on, override makes the compiler reject a signature that has drifted from the
  // interface. Without it a changed parameter would declare a new, unrelated method.
  base::Result<Board> AddBoard(const base::Context& ctx, std::string_view name,
                               const Actor& actor) override;
  base::Result<std::vector<BoardItem>> AddBoardItems(const base::Context& ctx,
                                                     std::string_view board_id,
                                                     const std::vector<BoardItem>& items,
                                                     const Actor& actor) override;
  base::Result<Column> AddColumn(const base::Context& ctx, std::string_view name,
                                 const Actor& actor) override;
  base::Result<model::Comment> AddComment(const base::Context& ctx,
                                          const model::Comment& comment) override;
  base::Result<Epic> AddEpic(const base::Context& ctx, std::string_view name,
                             const Actor& actor) override;
  base::Status AddEpicComments(const base::Context& ctx, std::string_view epic_id,
                               const std::vector<std::string>& comment_ids,
                               const Actor& actor) override;
  base::Result<EpicScreen> AddEpicScreen(const base::Context& ctx, std::string_view epic_id,
                                         const EpicScreen& screen, const Actor& actor) override;
  base::Result<Signal> AddSignal(const base::Context& ctx, const Signal& signal,
                                 const Actor& actor) override;
  base::Status AddThreadEntry(const base::Context& ctx, std::string_view comment_id,
                              const model::ThreadEntry& entry) override;
  base::Status DeleteArea(const base::Context& ctx, std::string_view name,
                          const Actor& actor) override;
  base::Status DeleteBoard(const base::Context& ctx, std::string_view board_id,
                           const Actor& actor) override;
  base::Status DeleteColumn(const base::Context& ctx, std::string_view column_id,
                            const Actor& actor) override;
  base::Result<Deleted> DeleteComments(const base::Context& ctx,
                                       const std::vector<std::string>& comment_ids,
                                       const Actor& actor) override;
  base::Status DeleteEpic(const base::Context& ctx, std::string_view epic_id,
                          const Actor& actor) override;
  base::Status DeleteSignal(const base::Context& ctx, std::string_view signal_id,
                            const Actor& actor) override;
  base::Status EditBoardItem(const base::Context& ctx, std::string_view board_id,
                             const BoardEdit& edit, const Actor& actor) override;
  // The string_views are only borrowed. The caller's buffers must stay alive until the call
  // returns, which matters when a text is a temporary or is being edited on another thread.
  base::Result<model::Comment> EditCommentTextFrom(const base::Context& ctx,
                                                   std::string_view comment_id,
                                                   std::string_view earlier, std::string_view text,
                                                   const Actor& actor) override;
  base::Status EditEpic(const base::Context& ctx, std::string_view epic_id, const EpicEdit& edit,
                        const Actor& actor) override;
  base::Status EditEpicScreen(const base::Context& ctx, std::string_view screen_id,
                              const ScreenEdit& edit, const Actor& actor) override;
  base::Status FileSignal(const base::Context& ctx, std::string_view signal_id,
                          std::string_view epic_id, const Actor& actor) override;
  base::Status IncludeSignal(const base::Context& ctx, std::string_view signal_id, bool included,
                             const Actor& actor) override;
  base::Status MoveBoardItems(const base::Context& ctx, std::string_view board_id,
                              const std::vector<BoardMove>& moves, const Actor& actor) override;
  base::Status MoveColumn(const base::Context& ctx, std::string_view column_id, int64_t direction,
                          const Actor& actor) override;
  base::Status MoveEpicScreen(const base::Context& ctx, std::string_view screen_id, int64_t step,
                              const Actor& actor) override;
  base::Status OrderAreas(const base::Context& ctx, const std::vector<std::string>& names,
                          const Actor& actor) override;
  base::Status PlaceEpic(const base::Context& ctx, std::string_view epic_id, std::string_view area,
                         std::string_view horizon, const Actor& actor) override;
  base::Result<std::vector<std::string>> RemoveBoardItems(const base::Context& ctx,
                                                          std::string_view board_id,
                                                          const std::vector<std::string>& item_ids,
                                                          const Actor& actor) override;
  base::Status RemoveEpicComments(const base::Context& ctx, std::string_view epic_id,
                                  const std::vector<std::string>& comment_ids,
                                  const Actor& actor) override;
  base::Status RemoveEpicScreen(const base::Context& ctx, std::string_view screen_id,
                                const Actor& actor) override;
  base::Status RenameArea(const base::Context& ctx, std::string_view old_name,
                          std::string_view new_name, const Actor& actor) override;
  base::Status RenameBand(const base::Context& ctx, std::string_view old_band,
                          std::string_view new_band, const Actor& actor) override;
  base::Status RenameBoard(const base::Context& ctx, std::string_view board_id,
                           std::string_view name, const Actor& actor) override;
  base::Status RenameColumn(const base::Context& ctx, std::string_view column_id,
                            std::string_view name, const Actor& actor) override;
  base::Status RenameEpic(const base::Context& ctx, std::string_view epic_id, std::string_view name,
                          const Actor& actor) override;
  base::Status SetAspiration(const base::Context& ctx, std::string_view text,
                             const Actor& actor) override;
  base::Status SetBand(const base::Context& ctx, std::string_view area, std::string_view band,
                       const Actor& actor) override;
  base::Status SetCardColumn(const base::Context& ctx, const std::vector<std::string>& card_ids,
                             std::string_view column_id, const Actor& actor) override;
  base::Status SetCommentStatus(const base::Context& ctx, std::string_view comment_id,
                                std::string_view status, const Actor& actor) override;
  base::Status SetCommentType(const base::Context& ctx, std::string_view comment_id,
                              std::string_view type, const Actor& actor) override;
  base::Status SetObjective(const base::Context& ctx, std::string_view area,
                            std::string_view objective, const Actor& actor) override;

 private:
  // A shared owner, so the store object lives at least as long as this one. Sharing does not keep
  // it open: another owner may still call Close on the same store.
  std::shared_ptr<Store> store_;
};

}  // namespace tandrel::store
