// What the sidebar's Screens tab lists and what its marks count: the captured
// screens by route (platforms, overlays, the way that reaches each, a picture
// and counts), the declared routes no capture reached with why, the map
// frames the Screens filter finds, and one row per stored comment. All pure
// functions of the stored project view, rebuilt once per project version.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "model/collab.h"
#include "store/capture/project_view.h"
#include "ui/sidebar/data.h"

namespace tandrel::ui::shell {

// The pieces of the name of the first journey whose walk took a step, and
// the step's place in that walk, from 1.
struct stepWay {
  std::vector<std::string> way;
  int step = 0;
};

// Android, then iOS presentation, then iOS, then the rest in their order.
std::vector<std::string> platformOrder(std::vector<std::string> platforms);
// Every walked step's way, the first journey to reach a step winning.
std::map<std::string, stepWay> stepWays(const store::ProjectView& view);
// The words of the overlays a screen key names after its first "+"
// ("Cart dialog + Menu"); empty without any.
std::string overlayWords(std::string_view key);

// The captured screens grouped by route, in first-seen order. A screen of a
// declared route that no capture reached is left out, unless it is live.
std::vector<sidebar::ScreenRoute> screenRoutes(const store::ProjectView& view);
// The declared routes no capture reached, each once, in declaration order.
std::vector<sidebar::Route> unreachedRoutes(const store::ProjectView& view);
// The number of distinct declared routes, reached or not.
int declaredRoutes(const store::ProjectView& view);

// The map frames (no cards) whose stored frame's screen has one of the keys.
std::set<std::string> screensFound(const store::ProjectView& view, const std::set<std::string>& keys,
                                   const app::Map& m);

// (key, its route without a leading "live:"); both empty for an empty key.
std::pair<std::string, std::string> variantOf(std::string_view key);
// The latest of a comment's creation, edit and thread times that parses;
// the zero time when none does.
sidebar::Time lastMoved(const model::Comment& c);
// The section a comment's journey (else its run's journey) is in.
std::string commentFlow(const app::MapIndex* idx, std::string_view journey, std::string_view run);
// The journey ids from the comment's journey up through its parents.
std::vector<std::string> commentWay(const app::MapIndex* idx, std::string_view journey, std::string_view run);
// Whether the comment's task file says "done".
using commentTaskDone = std::function<bool(const std::string& comment_id)>;
// One row per stored comment, in stored order; an open comment whose task is
// done reads "needs_review".
std::vector<sidebar::Comment> commentRows(const store::ProjectView& view, const app::MapIndex* idx,
                                          const commentTaskDone& done);

}  // namespace tandrel::ui::shell
