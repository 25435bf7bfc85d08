// An epic's plan turned into work: a task comment on the picture of every
// changed screen that has none yet, filed in the epic; which of its cards can
// be handed over; and a board laying out its planned path as a flow.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "plan/table.h"
#include "store/collab/boards.h"

namespace tandrel::app {

struct Snapshot;

inline constexpr std::string_view kEpicGone = "That epic isn't in the project anymore.";
inline constexpr std::string_view kNoPlannedScreens = "This epic has no planned screens yet.";

// The text of a planned screen's task comment: its change (or a sentence
// naming the screen and the epic), then what is on it, the way to it and
// its states when its description has them.
std::string plannedWords(std::string_view epic_name, const plan::Screen& screen);
// The first frame of the screens with this identity key that has a stored
// picture, in view order; none without a view or with an empty key.
std::optional<std::string> pictureFrame(const Snapshot& snap, std::string_view key);
// One board item for a planned screen: its captured screen where it has a
// picture not yet among made, else a 240 x 200 draft.
base::Result<store::BoardItem> pathItem(const Snapshot& snap, const std::vector<store::BoardItem>& made,
                                        const plan::Screen& screen);
// The items of the path in path order, each new item followed by the arrow
// that leads to it, placed as a flow; a screen shown again reuses its item.
base::Result<std::vector<store::BoardItem>> pathItems(const Snapshot& snap, const std::vector<plan::Screen>& screens);

}  // namespace tandrel::app
