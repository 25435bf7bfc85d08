// Tooltips and toasts in the overlay layer. An element's plain tooltip
// (Node::tooltip) shows after the theme's delay while the pointer rests on
// it, below it (above when there is no room); a custom card is built only
// when it shows, where its placement puts it. Toasts are short notes at the bottom of the window that
// leave by themselves.
#pragma once

#include <deque>
#include <string>

#include "ui/fw/overlay/popover.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

// Shows the tooltip of the hovered element when its time has come. The tree
// calls it once per frame after the view; views never need to.
void BuildTooltips(Ui& ui);

// Where a tooltip's card goes against the element it is placed by: the
// element's point and the card's point meet, the card moved on by offset.
// On each axis, a card that would stick out of the window takes the side
// mirrored across the element (offset mirrored too) when that sticks out
// less, then stays the theme's edge margin inside the window (PlacePopover's
// rule). Start and end are left and right: the framework lays out left to
// right. The default is a plain tooltip's place: below, centred, 6 away.
struct TipPlacement {
  Attach anchor_point = Attach::Bottom;
  Attach card_point = Attach::Top;
  Point offset{0, 6};
};

// Gives n a custom tooltip: build makes the card's content when it shows
// (after the same delay as a plain one), placed by n or, when given, by
// another element built this frame. Call it in each frame n is built.
void TooltipCard(Ui& ui, Node& n, Ui::Children build, FocusHandle attach_to = {}, TipPlacement at = {});

// A window's toasts: Show from the UI thread (a posted closure), View every
// frame. A toast stays for its duration from the frame it first shows.
class Toasts {
 public:
  void Show(std::string text, double duration_ms = 0);  // 0: the theme's
  void View(Ui& ui);
  size_t size() const { return items_.size(); }

 private:
  struct Item {
    uint64_t id = 0;
    std::string text;
    double duration = 0, since = -1;
  };
  std::deque<Item> items_;
  uint64_t next_ = 1;
};

}  // namespace tandrel::ui::fw
