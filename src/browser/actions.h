// The actions a recorded step performs on the page: pointer, text, options,
// files, keys, wheel, navigation, history, the address, and screenshots of a
// page made still for them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "browser/launch.h"
#include "browser/selector.h"

namespace tandrel::browser {

base::Status Click(const base::Context& ctx, const Page& page, const Selector& sel);
base::Status Hover(const base::Context& ctx, const Page& page, const Selector& sel);
// Replaces the field's text by typing value (a date-like input gets it set directly).
base::Status Fill(const base::Context& ctx, const Page& page, const Selector& sel, std::string_view value);
// Chooses the option of a select whose value is value, waiting for it to exist.
base::Status Select(const base::Context& ctx, const Page& page, const Selector& sel, std::string_view value);
base::Status Upload(const base::Context& ctx, const Page& page, const Selector& sel,
                    const std::vector<std::string>& paths);
// Presses a key with modifiers, such as "Shift+Tab" or "Control+a".
base::Status Key(const base::Context& ctx, const Page& page, std::string_view text);
base::Status Wheel(const base::Context& ctx, const Page& page, double dx, double dy);
base::Status WheelAt(const base::Context& ctx, const Page& page, double x, double y, int64_t modifiers,
                     int64_t buttons, double dx, double dy);
// One pointer event of a live display at (x, y) in viewport pixels: kind
// "down", "up", "cancel" (a press given up, released where it is) or "move";
// button in the DOM's numbering (0 left, 1 middle, 2 right, 3 back, 4
// forward) and buttons the DOM mask of what is held once the event is done
// (left 1, right 2, middle 4, back 8, forward 16), so a move during a drag
// reaches the page with its buttons held.
base::Status PointerAt(const base::Context& ctx, const Page& page, std::string_view kind, double x, double y,
                       int64_t modifiers, int64_t button, int64_t buttons);
// The HTTP status of the main document; 0 when the navigation stayed in the document.
base::Result<int64_t> Navigate(const base::Context& ctx, const Page& page, std::string_view url);
base::Status Back(const base::Context& ctx, const Page& page);
base::Result<std::string> URL(const base::Context& ctx, const Page& page);

using RestoreFunc = std::function<base::Status()>;
// Makes the page still; the returned operation undoes it.
base::Result<RestoreFunc> PrepareScreenshot(const base::Context& ctx, const Page& page);
// A PNG of the viewport of the page made still. After a successful capture
// a failed restore is the error, and the image is in `image` all the same.
base::Result<std::vector<uint8_t>> Screenshot(const base::Context& ctx, const Page& page,
                                              std::vector<uint8_t>* image = nullptr);

namespace detail {

// One key press as Key sends it, for the key table's tests.
struct KeyPress {
  int64_t modifiers = 0;
  std::string text;
  std::string code;
  std::string key;
  int64_t windows_virtual_key_code = 0;
  std::vector<std::string> commands;
};
base::Result<KeyPress> parseKey(std::string_view text);
// The Input.dispatchMouseEvent parameters PointerAt sends, as JSON text.
base::Result<std::string> pointerEvent(std::string_view kind, double x, double y, int64_t modifiers,
                                       int64_t button, int64_t buttons);

}  // namespace detail
}  // namespace tandrel::browser
