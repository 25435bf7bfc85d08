// Comment pins on a built map: each comment of the view goes on the map frame
// that shows its frame, else on a frame of the same screen (the same step
// first, then the same step replayed), else on a frame of the same base screen.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/map.h"

namespace tandrel::app {

// "st_12~3" gives "st_12"; any other id is itself.
std::string originalReplayStep(std::string_view step_id);

// The map frame of the comment's screen in the table (screen id to map frames
// with their store frames), and whether one was found.
std::pair<std::string, bool> sameScreen(
    const store::FrameView* comment_frame,
    const std::unordered_map<std::string, std::vector<const MapFrame*>>& by_screen,
    const store::ProjectView& view);

}  // namespace tandrel::app
