// Boards in the snapshot and a board drawn as a map: every item at its
// stored place, notes and drafts as cards, screens in their chosen look,
// sections boxed round their members, comment pins on the screens.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/map/map.h"
#include "base/context.h"
#include "base/result.h"
#include "store/capture/project_view.h"
#include "store/collab/boards.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::app {

struct lookIndex;

// One stored board with its items, in the order they were added.
using BoardPage = store::BoardContents;

// Screen id, and every id it was merged from, to its screen; own ids win.
using screenTable = std::unordered_map<std::string, const store::ScreenView*>;
screenTable screensOf(const store::ProjectView& view);

// Every board with its items; the first store error fails the whole load.
base::Result<std::vector<BoardPage>> loadBoards(const base::Context& ctx, store::Store& st);
// Fills a board map for the view's Board; nothing when it names no board.
void buildBoard(Map& m, const std::unordered_map<std::string, std::string>& runs, const MapInput& in);
// The map frame of a screen item and the frame record it shows, or null.
std::pair<MapFrame, const store::FrameView*> boardScreen(const std::string& board, const screenTable& screens,
                                                         const lookIndex* looks, const MapInput& in,
                                                         const store::BoardItem& item);
MapCard draftCard(const screenTable& screens, const store::BoardItem& item);
MapCard noteCard(std::string_view text);
// A pin for each comment whose frame, else screen, a screen item shows.
void placeBoardPins(Map& m, const store::ProjectView& view);
// "2 screens, 1 draft, 3 notes".
std::string BoardWords(const BoardPage& page);

}  // namespace tandrel::app
