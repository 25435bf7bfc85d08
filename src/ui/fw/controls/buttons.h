// The framework's small controls: the bare button (no look of its own), a
// spinner, an on/off switch (30 x 20), a segmented control whose options may
// be disabled, and a collapsible head with an animated open progress whose
// panel the caller places (later in the same column if it likes).
// Immediate-mode builders: call them in every frame they show. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

struct ButtonOptions {
  std::string label;    // the access label
  std::string tooltip;  // also the access description
  bool disabled = false;
  std::string disabled_reason;
  bool undimmed = false;    // a disabled button is drawn at half opacity unless this is set
  bool keep_focus = false;  // a press leaves the focus where it was
  std::function<void()> on_click;
};

// What a button reports in the frame that built it (since the last frame).
struct ButtonState {
  Node& node;
  bool clicked = false, hovered = false, pressed = false, focused = false;
};

// A focusable, clickable element with no look; children are its face.
// Space or Enter clicks it while it has focus.
ButtonState BareButton(Ui& ui, Key key, const Style& style, const ButtonOptions& options,
                       const Ui::Children& children = {});

// A turning arc, `size` points across, in the look's muted colour unless given.
Node& Spinner(Ui& ui, Key key, float size = 16, std::optional<Color> color = std::nullopt);

struct SwitchOptions {
  std::string label;
  bool disabled = false;
  std::string disabled_reason;
  std::function<void(bool)> on_change;
};
// A 30 x 20 on/off switch showing on; its knob slides over 150 ms. The
// build that sees a click (or Space, Enter) flips on and calls on_change.
// The controls here write their caller's value only in a build, never from
// a handler: a handler runs between frames, after the build's locals.
ButtonState Switch(Ui& ui, Key key, bool& on, const SwitchOptions& options = {});

struct Segment {
  std::string label;
  bool disabled = false;
  std::string disabled_reason;
};
struct SegmentedOptions {
  std::string label;
  std::function<void(int)> on_change;
};
// One choice among segments, showing selected (an index; out of range
// shows none chosen), which the build that sees a click or key sets (then
// on_change). A disabled segment takes no click; Left and Right move among
// the enabled ones. Each segment's key is "<key>-<index>".
Node& Segmented(Ui& ui, Key key, int& selected, const std::vector<Segment>& segments,
                const SegmentedOptions& options = {});
// Segmented's keys on a row of segments drawn in a look of its own: with the
// focus inside the row, Left and Right choose the next enabled segment that
// way (enabled[i] for segment i), stopping at the ends. Returns the segment
// a key chose since the last build, -1 for none.
int SegmentKeys(Ui& ui, Node& row, int chosen, std::vector<bool> enabled);

struct Collapsible {
  ButtonState head;
  bool open = false;
  float progress = 0;  // 0 closed .. 1 open, animated over 200 ms
};
// A head that opens and closes open in the build that sees a click (or
// Space, Enter).
Collapsible CollapsibleHead(Ui& ui, Key key, bool& open, const Style& style, const std::string& label,
                            const Ui::Children& children = {});
// The panel of a collapsible: its children clipped to `progress` of their
// height (their height from the last frame); nothing is built when closed.
Node* CollapsiblePanel(Ui& ui, Key key, float progress, const Style& style, const Ui::Children& children);

}  // namespace tandrel::ui::fw
