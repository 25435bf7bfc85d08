// Input on a live web screen as browser-style display inputs: key values and
// codes, text, composition, edit commands, pointer events with a buttons mask
// and wheel deltas. The translation is pure; sending and the held inputs of
// a copy in flight live with the live view (web_live.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "coreproto/display.h"
#include "ui/canvas/types.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::shell {

// At most this many inputs wait while the page's clipboard is asked for.
inline constexpr size_t kHeldInputs = 64;
// The longest text a display takes at once, in bytes.
inline constexpr size_t kMaxLiveText = 16384;
inline constexpr std::string_view kTextTooLong = "This text is too long. Paste a smaller part.";
inline constexpr std::string_view kTooMuchWhileCopying = "Too much input arrived while copying. Live has stopped.";

// The edit command a key chord stands for: the host turns its Edit menu into
// these chords for the focused element ("copy", "cut", "paste", "undo",
// "redo", "selectAll"); empty for any other key. Delete stays a key.
std::string_view editCommand(const fw::KeyEvent& k);

// The browser's key value of a logical key with these modifiers; empty for a
// key that has none.
std::string browserKey(std::string_view key, int mods);
// The browser's key code from the key's identity: for keys without a usage.
std::string browserCodeForKey(std::string_view key);
// The browser's key code of a USB HID keyboard usage (SDL's scancodes are
// those usages); empty for usages without one (Caps Lock among them).
std::string browserCode(int usage);
// The DOM `button` of a framework button (1 left, 2 middle, 3 right, then
// the side buttons): left 0, middle 1, right 2, back 3, forward 4; 0 when
// the event names none.
int domButton(int framework_button);

// The DOM `buttons` mask of a framework button: left 1, right 2, middle 4,
// back 8, forward 16; 0 for none.
int64_t domButtons(int framework_button);

// Fills a key input from a key event; false when the key has neither value
// nor code.
bool keyInput(coreproto::DisplayInput& in, const fw::KeyEvent& k);
// One framework event at (x, y), fractions of the picture, as a display
// input; held is the framework button pressed on the picture, 0 when none
// (the framework's moves do not carry it). False: nothing to send.
std::pair<coreproto::DisplayInput, bool> browserInput(double x, double y, const canvas::LiveEvent& e, int held);

}  // namespace tandrel::ui::shell
