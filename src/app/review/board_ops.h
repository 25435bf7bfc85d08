// Edits to a project's boards: new, renamed and deleted boards, their items, notes, links and
// groups.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/review/board_edits.h"
#include "app/root/project.h"
#include "app/root/topic.h"
#include "base/result.h"
#include "model/geometry.h"
#include "store/collab/boards.h"

namespace tandrel::app {

// Turns edits of a project's boards, asked for on the UI thread, into write steps run on a worker
// as the person, and reports the outcome through a callback. Callers name boards and items by id,
// and get back a status, in some edits with a new id or a count. The object keeps no board data of
// its own: it holds a reference to the project, which must outlive it.
class BoardEdits final : public Topic {
 public:
  explicit BoardEdits(Project& p) : p_(p) {}

  // Board edits (board_edits.cpp). UI thread; every callback runs on the UI
  // thread and may be empty. boardDo runs every board, plan, epic and column
  // edit.
  void boardDo(EditStep step, std::function<void(base::Status)> done);
  void showItemsAs(const std::string& board, const std::vector<store::BoardItem>& items,
                   const std::vector<ScreenShown>& shown);
  void NewBoard(std::string_view name, const std::vector<ScreenShown>& shown,
                std::function<void(std::string, base::Status)> done);
  void RenameBoard(std::string_view board, std::string_view name, std::function<void(base::Status)> done);
  // The number counts boards this call deleted, not ids given: three ids with one board already
  // gone give 2.
  void DeleteBoards(const std::vector<std::string>& ids, std::function<void(int64_t, base::Status)> done);
  void AddToBoard(std::string_view board, const std::vector<ScreenShown>& shown,
                  std::function<void(int64_t, base::Status)> done);
  void AddNote(std::string_view board, std::string_view text, std::optional<model::Point> at,
               std::function<void(std::string, base::Status)> done);
  void EditNote(std::string_view board, std::string_view item, std::string_view text,
                std::function<void(base::Status)> done);
  // Takes no callback, so a refusal is reported in the project's Err.
  void MoveBoardItem(std::string_view board, std::string_view item, double x, double y);
  void ConnectItems(std::string_view board, std::string_view from, std::string_view to, std::string_view label,
                    std::function<void(base::Status)> done);
  void GroupItems(std::string_view board, const std::vector<std::string>& members, std::string_view title,
                  std::function<void(base::Status)> done);
  void RemoveFromBoard(std::string_view board, const std::vector<std::string>& ids,
                       std::function<void(base::Status)> done);
  void TidyBoard(std::string_view board, const std::vector<std::string>& ids, std::string_view layout,
                 std::function<void(base::Status)> done);

 private:
  Project& p_;
};

// Defined after the class because the downcast from the stored topic needs the complete type. It
// is unchecked, so boardEdits_ must hold a BoardEdits.
inline BoardEdits& Project::boardEdits() const { return static_cast<BoardEdits&>(*boardEdits_); }

}  // namespace tandrel::app
