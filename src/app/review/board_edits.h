// Board edits through the project's write interface, and their runner
// boardDo, which the plan, epic and column edits share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/root/project_settings.h"
#include "base/context.h"
#include "base/result.h"
#include "store/actors.h"
#include "store/collab/boards.h"

namespace tandrel::app {

struct Snapshot;

// A screen as the person saw it on the map: the frame and its look.
struct ScreenShown {
  std::string Frame;
  app::Look Look;
};

// One write step of an edit, run on a worker as the person.
using EditStep = std::function<base::Status(const base::Context& ctx, const store::Actor& actor)>;

inline constexpr std::string_view kNotLoaded = "the project has not loaded yet";
inline constexpr std::string_view kScreenLeft = "that screen is not in the project any more";
inline constexpr std::string_view kBoardGone = "that board is gone";

// New screen items for the screens not yet on the board, each at the next
// free place and screen-sized, ids made here so arrows can name them.
base::Result<std::vector<store::BoardItem>> screenItems(const std::vector<store::BoardItem>& existing,
                                                        const std::vector<ScreenShown>& shown,
                                                        const Snapshot& snap);
// "bi_" and 20 lower-case hex digits.
std::string newBoardItemID();

}  // namespace tandrel::app
