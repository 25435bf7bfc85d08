// Board panes: the one-line board prompt, the rename in a pane's header,
// the layout last chosen per board, and the plain rules behind the Board
// tools, the Board menu and new notes (where a note goes, the title words).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/map/boards.h"
#include "app/map/map.h"
#include "app/review/board_edits.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::shell {

// The board prompt's kinds.
enum promptKind : int {
  promptNewBoard = 0,
  promptArrow = 1,
  promptSection = 2,
  promptNewEpic = 3,
  promptRenameEpic = 4,
  promptRenameColumn = 5,
};

struct promptWords {
  std::string_view title, field, ok;
  bool empty = false;  // an empty line is accepted
};
const promptWords& wordsOf(promptKind kind);

// How a field's question was ended by its handler: its answer or its drop
// is carried out before the next frame is built, never inside the handler,
// whose field still holds the text.
enum class fieldEnd { none, answer, drop };

// A small card asking for one line before a board write.
struct boardPrompt {
  promptKind kind = promptNewBoard;
  std::string project;  // the root it was asked in
  std::string board;    // the board; the epic (4) or column (5); empty for 0 and 3
  std::vector<std::string> items;
  std::vector<app::ScreenShown> screens;
  std::string text;
  fieldEnd ending = fieldEnd::none;
  std::string answered;  // the text when it was answered
  std::string why;       // why the last answer was refused; empty when none was
};

struct boardRename {
  std::string board, text;
  bool focused = false;
  fieldEnd ending = fieldEnd::none;
  std::string answered;
};

struct boardState {
  std::optional<boardPrompt> prompt;
  std::optional<boardRename> rename;
  std::map<std::string, std::string> tidied;  // board id to the layout last chosen
};

// A new note's box; notes keep 24 from what is beside or above them.
inline constexpr double kNoteW = 270, kNoteH = 40, kNoteGap = 24;
// Where a new note's top-left corner goes beside the selected frames, else
// beside the last frame that is not a note, else at the fallback point.
// Frames whose rectangle is not finite are passed over.
std::pair<double, double> notePlace(const std::vector<app::MapFrame>& frames,
                                    const std::vector<std::string>& selected, double fx, double fy);

// The board pane's title words.
struct boardTitled {
  std::string title, subtitle, icon;
};
boardTitled boardTitleOf(const std::vector<app::BoardPage>* boards, std::string_view id);
// "by " and the agent's name, "by an agent" without one; empty for a person.
std::string boardWho(const store::Actor& author);

// The Board tools bar sits this far above the pane's bottom.
double boardBarOffset(double viewportW);
// "Select two items" unless exactly two are selected; "Select items" when none.
std::string arrowWhy(std::size_t selected);
std::string sectionWhy(std::size_t selected);

// "Added 1 screen to %s", "Already on %s".
std::string addedWords(int64_t added, std::string_view board);
// "Add to Board", or "Add 3 Screens to Board".
std::string addToBoardTitle(std::size_t screens);

// The Tidy menu's layouts in order: title and layout name.
struct tidyLayout {
  std::string_view title, name;
};
inline constexpr tidyLayout kTidyLayouts[] = {{"Row", "row"}, {"Grid", "grid"}, {"Flow", "flow"}};
// The small picture of a layout in a 24 × 16 box.
void drawTidy(fw::Painter& pt, std::string_view layout, double x, double y, double w, double h,
              fw::Color c);

}  // namespace tandrel::ui::shell
