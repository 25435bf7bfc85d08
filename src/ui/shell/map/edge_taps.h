// Where each arrow of a scene leaves its source picture: the hotspot of the
// source frame whose outcome leads to the arrow's target, filled while the
// frames of one scene are built.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/live/play.h"
#include "ui/canvas/types.h"

namespace tandrel::ui::shell {

struct edgeTaps {
  std::map<std::string, std::string> stored;                   // map frame id to its stored frame id
  std::map<std::string, std::vector<app::Transition>> taps;    // unplayed picture frames' hotspots

  // The tap box of the edge in fractions of its source picture; all zero when none.
  canvas::Rect leaves(const std::string& from, const std::string& to, const std::string& action) const;
};

}  // namespace tandrel::ui::shell
