// Comment pins on a built map: each comment of the view goes on the map frame
// that shows its frame, else on a frame of the same screen (the same step
// first, then the same step replayed), else on a frame of the same base screen.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/map/map.h"

namespace tandrel::app {

// "st_12~3" gives "st_12"; any other id is itself.
std::string originalReplayStep(std::string_view step_id);

// A map frame with its store frame.
using ShownFrame = std::pair<const MapFrame*, const store::FrameView*>;

// The map frame for the comment among the frames of its screen (in map
// order), and whether one was found.
std::pair<std::string, bool> sameScreen(const store::FrameView* comment_frame, std::span<const ShownFrame> on_screen);

// Comment c as the pin standing on the map frame frame.
MapPin CommentPin(const store::CommentView& c, std::string frame);

// Map::placePins, given each map frame's store frame (null for none) as
// filling the map found them, so none is looked up again; an empty stored
// looks them up.
void placePins(Map& m, const store::ProjectView& view, const std::map<std::string, std::string>& merged,
               std::span<const store::FrameView* const> stored);

}  // namespace tandrel::app
