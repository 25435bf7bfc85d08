// Small state holders panes keep outside the element tree: `ClickGuard`
// (a double click fires a button once), `FocusHandoff` (focus left with a
// field that vanished), `Measured` (the room an element really got), and the
// logo `Mark`. UI thread only.
#pragma once

#include <map>
#include <string>

#include "ui/fw/painter.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::theme {

class ClickGuard {
 public:
  // Once per frame, before the guarded buttons are built.
  void begin(const fw::Ui& ui);
  // Observes every input event through the element (not consumed).
  fw::Node& Watch(fw::Ui& ui, fw::Node& element);
  void note(const fw::PointerEvent& e);
  void note(const fw::KeyEvent& e);
  // The element was clicked this frame, and this is not the second click of
  // a double click (1.5 s at most after the first press).
  bool Clicked(const fw::Ui& ui, const fw::Node& element) const;

  int presses = 0;
  double at = 0;  // ms on the frame clock
  bool first = false, released = false, fresh = false;

 private:
  double now_ = 0;  // the frame time of the last build, when input arrives
  bool keyed_ = false;  // a key went down since the last primary press
};

class FocusHandoff {
 public:
  void Begin(const fw::Ui& ui, const fw::Node& group);
  fw::Node& Note(const std::string& key, fw::Node& element);
  // Focus was in a field of the group and that field is gone.
  bool Gone(const fw::Ui& ui) const;
  void Hand(fw::Ui& ui, const std::string& key);

  bool inside = false;
  std::map<std::string, bool> had, noted;
  std::map<std::string, fw::FocusHandle> handles;
};

struct Measured {
  float width = 0, height = 0;  // as laid out and painted last
  // The element's width from the last frame (0 on its first); asks for one
  // more frame when it changed.
  float Follow(fw::Ui& ui, fw::Node& element);
  fw::Size FollowSize(fw::Ui& ui, fw::Node& element);
  float Width() const { return width; }
  float Height() const { return height; }
};

// The paw path for a box at (x, y) of width w (the 560-unit design scaled by w/560).
fw::Path PawPath(float x, float y, float w);
const fw::Gradient& MarkGradient();
// The logo, size × size, not shrinking, hidden from accessibility.
fw::Node& Mark(fw::Ui& ui, fw::Key key, float size);

}  // namespace tandrel::ui::theme
