// Tooltips and toasts in the overlay layer. An element's plain tooltip
// (Node::tooltip) shows after the theme's delay while the pointer rests on
// it, below it (above when there is no room); a custom card is built only
// when it shows. Toasts are short notes at the bottom of the window that
// leave by themselves.
#pragma once

#include <deque>
#include <string>

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

// Shows the tooltip of the hovered element when its time has come. The tree
// calls it once per frame after the view; views never need to.
void BuildTooltips(Ui& ui);

// Gives n a custom tooltip: build makes the card's content when it shows
// (after the same delay as a plain one), placed by n or, when given, by
// another element built this frame. Call it in each frame n is built.
void TooltipCard(Ui& ui, Node& n, Ui::Children build, FocusHandle attach_to = {});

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
