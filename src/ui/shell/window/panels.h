// The side panels' widths: the sidebar and the fixed side column (inspector
// or ticket), their limits, one frame of a divider drag, and their storage
// in window.json.
#pragma once

#include <cstddef>
#include <string>

#include "app/root/window.h"

namespace tandrel::ui::shell {

inline constexpr float kSidebarDefault = 252, kSidebarLeast = 244, kSidebarMost = 480;
inline constexpr float kTilesMargin = 8;

// One frame of a divider's report.
struct dragReport {
  bool moved = false, started = false, ended = false, cancelled = false, doubleClicked = false;
};

struct panels {
  app::WindowSettings* kept = nullptr;  // saved whole on every change
  float sidebar = 0, inspector = 0, ticket = 0;  // 0: the default
  float sideFrom = 0, inspFrom = 0, ticketFrom = 0;

  // The sidebar width beside panes of least width `least` in a body this wide.
  float sidebarBeside(float body, float least) const;
  // Applies one frame of a drag to `target`; true when the widths were saved.
  bool take(float& target, float& from, const dragReport& r, float proposed, float current,
            float least, float largest);
  void save();
};

// The widths read back from the window settings (0 for anything unusable).
panels loadPanels(app::WindowSettings& ws);

// Where the sidebar's top bar (and the top-left pane's header) starts its
// content: 12 past the larger of 8 and the title bar's left inset (0 on
// Linux, where the window manager draws the title bar).
inline float barStart(float inset = 0) { return 12 + (inset > 8 ? inset : 8); }
// Whether the plan button fits among the window buttons in that width (five
// buttons with a live pill, else four, 28 wide and 2 apart).
inline bool planFits(float width, bool livePill, float inset = 0) {
  float n = livePill ? 5 : 4;
  return width >= 28 * n + 2 * n + 8 + barStart(inset);
}

}  // namespace tandrel::ui::shell
