// The palette's two modes as the shell fills them: every command of the
// menu table, and the places of the open project (journeys, screens,
// comments) with the memo that keeps the places from being rebuilt on every
// frame. A chosen item runs at the start of the next frame. UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/root/clock.h"
#include "ui/palette/rank.h"
#include "ui/shell/window/menus.h"

namespace tandrel::app {
class Project;
struct Snapshot;
}  // namespace tandrel::app

namespace tandrel::ui::theme {
struct Tokens;
}

namespace tandrel::ui::shell {

// The go-to items of one project and what they were built from.
struct placesMemo {
  const app::Project* p = nullptr;
  int64_t version = 0, tasks = 0;
  const theme::Tokens* k = nullptr;
  std::shared_ptr<const std::vector<palette::Item>> items;
};

// Where a screen was first reached.
struct screenPlace {
  std::string screen, journey, name;
  int step = 0;  // 1-based; 0 when no walk reached it
  std::string words() const;
};

// A go-to that waits for its screen to be laid out on the map.
struct goingTo {
  const app::Project* project = nullptr;
  std::string screen;
  app::WallTime until{};
};

inline constexpr auto kGoingFor = std::chrono::seconds(3);

std::vector<palette::Item> paletteItems(const std::vector<Command>& rows);
// Screen id to where it was first reached, over the stored view.
std::map<std::string, screenPlace> screensWhere(const app::Snapshot& snap);
// The first non-blank line, trimmed.
std::string firstLine(std::string_view text);
// On one line (white space runs made one space, ends trimmed), at most n
// characters with "…" at a cut.
std::string clipRaw(std::string_view text, int n);

}  // namespace tandrel::ui::shell
