// Pane divider grips that report drags, release, cancel and double-click
// reset and show an accent handle after a short hover, and the inline field
// look for values edited in place. The caller keeps one `Divider` per grip.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "ui/fw/ui.h"

namespace tandrel::ui::theme {

struct Divider {
  std::optional<double> hoverAt;  // frame ms the pointer began resting; none when off the grip
  bool held = false;              // a drag ran in the last frame
  float from = 0;                 // the position when the drag began
  float moved = 0;                // pointer travel along the axis, summed over the drag
  bool reset = false;             // double-clicked during this press: moves nothing until release
  bool double_pending = false;    // a second press came since the last frame (seen by the grip's watcher)
  bool Held() const { return held; }
};

struct GripMove {
  bool Moved = false;
  float To = 0;
  bool Began = false, Ended = false, Canceled = false, Reset = false;
};

// How long the pointer rests on a grip before its handle shows.
inline constexpr double kGripHoverMs = 250;

// An absolutely placed vertical strip at x of its parent.
std::pair<fw::Node*, GripMove> Grip(Divider& d, fw::Ui& ui, std::string_view label, float x);
// A strip in the flow: vertical in a row (across), horizontal in a column.
std::pair<fw::Node*, GripMove> SplitGrip(Divider& d, fw::Ui& ui, bool across, std::string_view label, float x);

// The look of a value edited in place; the accent ring only with ring set,
// where the keys go (a field always shown rings only while it has them).
fw::Node& FieldFace(fw::Ui& ui, fw::Node& n, bool editing, bool ring = true);
// The text shown while not editing; "Add" in the faint ink when empty.
fw::Node& FieldWords(fw::Ui& ui, std::string_view text, float size, fw::Color ink);

}  // namespace tandrel::ui::theme
