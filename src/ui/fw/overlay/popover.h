// Popovers and the modal dialog, built into the window's overlay layer
// (Ui::Overlay). Open this header first for the overlays; menus are in
// menu.h, tooltips and toasts in tooltip.h, the select in select.h and the
// in-window menu bar in menubar.h.
//
// A popover is bound to an open flag that the caller owns and the framework
// clears when it is dismissed, by a press outside it or by its dismiss key
// (Escape); the two are reported apart. The flag is cleared (and on_dismiss
// called) by the build after the dismissal, never by an event's handler, so
// it only has to live through the builds that pass it. It is attached to an anchor element
// by a pair of attachment points, flips to the other side when there is no
// room, stays the theme's edge margin (12 pt) inside the window, and is
// clamped there and scrolled when it is larger. Call it every frame, after
// the anchor was built: a closed popover keeps being built for its leave
// transition.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

// A point of a rectangle: its corners, the middles of its edges, its centre.
enum class Attach : uint8_t { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

enum class DismissReason : uint8_t { OutsidePress, DismissKey };
const char* DismissReasonName(DismissReason r);

struct PopoverOptions {
  bool* open = nullptr;  // cleared on a dismissal; without one only on_dismiss hears of it
  FocusHandle anchor;    // the element attached to; it must be built this frame, before the call
  std::optional<Point> at;  // instead of an anchor: a point (a context menu at the pointer)
  // With `at`: the element it is opened from (a field's suggestions), so
  // that the popovers holding that element take a press in this one as
  // inside them; a press on the element itself still closes this one.
  FocusHandle from;
  Attach anchor_point = Attach::BottomLeft;
  Attach popover_point = Attach::TopLeft;
  Point offset{0, 4};    // from the anchor's point to the popover's; mirrored when flipped
  bool flip = true;
  bool take_focus = true;  // focus the panel on opening (unless an element inside asks for it)
  bool keep_focus_on_press = false;  // a press inside leaves the focus where it is (a submenu's menu keeps the keys)
  std::function<void(DismissReason)> on_dismiss;
  std::function<void()> on_shortcut;  // Ctrl+Enter while the focus is inside
  std::function<bool(const KeyEvent&)> on_key;  // keys inside it, before its own; true consumes
  std::optional<Style> panel;         // the panel's look; the theme's when unset
};

// Where a popover of a size goes: the pure rule Popover uses.
struct Placement {
  Rect rect;  // clamped to the window less the margins
  bool flipped_x = false, flipped_y = false;
};
Placement PlacePopover(Rect anchor, Size size, Size window, float margin, Attach anchor_point,
                       Attach popover_point, Point offset, bool flip);

// Builds the popover for this frame when its flag is set (or while it
// leaves). Returns whether it is showing.
bool Popover(Ui& ui, Key key, const PopoverOptions& options, const Ui::Children& content);

struct ModalOptions {
  bool* open = nullptr;  // cleared by Escape or a press on the scrim
  std::function<void(DismissReason)> on_dismiss;
  bool dismiss_on_scrim = true;
  std::string label;  // the panel's accessibility name
  std::optional<Style> scrim;  // the backdrop: centres the panel unless told otherwise
  std::optional<Style> panel;
};

// A modal dialog over a scrim that covers the window: while open it takes
// every pointer, wheel and key event (keys that its content does not use go
// nowhere else), and opening it ends a press held elsewhere. A button in it
// that takes the focus when it opens (auto_focus) is its default: whenever
// nothing inside holds the focus, the default takes it, so Return acts on it.
bool Modal(Ui& ui, Key key, const ModalOptions& options, const Ui::Children& content);

namespace overlay_detail {
// The root element of the frame being built (per-window storage hangs there).
const Node& RootOf(Ui& ui);
// Whether the popover of that key was shown and has not finished leaving.
bool PopoverAlive(Ui& ui, const Key& key);
// Whether any popover (a menu among them) is built this frame so far.
bool AnyPopoverBuilt(Ui& ui);
// Whether a modal built this frame covers n (n lies outside the last one).
bool UnderModal(Ui& ui, const Node& n);
// Whether the focused element lies in a popover opened from inside n
// (its anchor within n, or within a popover opened from inside n).
bool FocusInPopoverWithin(Ui& ui, const Node& n);
// Scrolls the popover of that key (from the next frame) so that a rectangle
// of its content, as last laid out, is in view.
void ScrollIntoView(Ui& ui, const Key& key, Rect r);
}  // namespace overlay_detail

}  // namespace tandrel::ui::fw
