// Page actions over the DevTools protocol: element actions wait through
// withElement with a readiness script each, the rest are a command or two.
#include "browser/actions.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json_codec.h"
#include "browser/element_wait.h"
#include "browser/js/scripts.h"

namespace tandrel::browser {

namespace detail {

// What the click and hover readiness scripts answer.
struct pointerReady {
  // While this is false, pointerAction sends no mouse event and returns errNotReady; X and Y are
  // used once it is true, as the point for the mouse events.
  bool Ready = false;
  double X = 0;
  double Y = 0;
};
TANDREL_JSON_DECLARE(pointerReady);
TANDREL_JSON_DEFINE(pointerReady, (Ready, "Ready"), (X, "X"), (Y, "Y"))

// Page.captureScreenshot's reply; the image comes as base64.
struct capturedImage {
  std::vector<uint8_t> data;
};
TANDREL_JSON_DECLARE(capturedImage);
TANDREL_JSON_DEFINE(capturedImage, (data, "data"))

}  // namespace detail

namespace {

using Json = nlohmann::json;
using detail::capturedImage;
using detail::pointerReady;

// Takes the session explicitly because URL passes an empty one, while page commands go through
// onPage with the page's own. nlohmann's dump throws on strings that are not valid UTF-8, so texts
// in params must be valid.
base::Result<Json> send(const base::Context& ctx, const Page& page, std::string_view session,
                        std::string_view method, const Json& params) {
  return page.Conn().CallJson(ctx, session, method, params.dump());
}

base::Result<Json> onPage(const base::Context& ctx, const Page& page, std::string_view method, const Json& params) {
  return send(ctx, page, page.session, method, params);
}

// A page expression whose exception counts as a failure.
base::Status evaluate(const base::Context& ctx, const Page& page, std::string_view expression) {
  // A script that throws still gets a successful protocol reply, with the exception in
  // exceptionDetails. Without this check a failed screenshot script would pass for a good one. The
  // expression's value is dropped.
  Json r = TRY(onPage(ctx, page, "Runtime.evaluate", {{"expression", expression}}));
  if (auto ex = r.find("exceptionDetails"); ex != r.end()) {
    return base::Fail(base::Errorf("evaluate page: %s", ex->value("text", "")));
  }
  return base::Ok();
}

// Makes a string literal to paste into a script. Quotes, backslashes and line breaks come out
// escaped, so a value such as 5" becomes "5\"" and cannot end the literal early.
std::string jsonLiteral(std::string_view v) { return Json(v).dump(); }

// Shared by Click and Hover. The script reports readiness and a point; then a move goes there,
// followed by a press and a release if press is set. The failure text is a format whose %w takes
// the script call's error.
base::Status pointerAction(const base::Context& ctx, const Page& page, const Selector& sel, std::string_view script,
                           std::string_view failure, bool press) {
  return withElement(ctx, page, sel, [&](const ElementHandle& el) -> base::Status {
    auto ready = callElement<pointerReady>(ctx, page, el, script);
    if (!ready) return base::Fail(base::Errorf(failure, ready.error()));
    // Must come before the first mouse event, so that an element that is not ready has received no
    // input when errNotReady goes back to withElement.
    if (!ready->Ready) return base::Fail(errNotReady);
    // The pointer moves to the point before any press, so the page sees the hover first, as with a
    // real mouse.
    TRY(onPage(ctx, page, "Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", ready->X}, {"y", ready->Y}}));
    if (!press) return base::Ok();
    for (const char* type : {"mousePressed", "mouseReleased"}) {
      TRY(onPage(ctx, page, "Input.dispatchMouseEvent",
                 {{"type", type}, {"x", ready->X}, {"y", ready->Y}, {"button", "left"}, {"clickCount", 1}}));
    }
    return base::Ok();
  });
}

// The code is the DOM name of the physical key, vk the Windows virtual key code, and text what the
// key types. An empty text means that the key down carries no text.
struct keyInfo {
  std::string code;
  int64_t vk = 0;
  std::string text;
};

// Looks in the named keys first, then takes a single ASCII letter or digit. Names are
// case-sensitive, and anything else, such as "F1" or ".", gives nullopt.
std::optional<keyInfo> keyCode(std::string_view name) {
  static const std::pair<std::string_view, keyInfo> kNamed[] = {
      {" ", {"Space", 32, " "}},          {"Space", {"Space", 32, " "}},
      {"Enter", {"Enter", 13, "\r"}},     {"Tab", {"Tab", 9, ""}},
      {"Backspace", {"Backspace", 8, ""}}, {"Delete", {"Delete", 46, ""}},
      {"Escape", {"Escape", 27, ""}},     {"Home", {"Home", 36, ""}},
      {"End", {"End", 35, ""}},           {"PageUp", {"PageUp", 33, ""}},
      {"PageDown", {"PageDown", 34, ""}}, {"ArrowUp", {"ArrowUp", 38, ""}},
      {"ArrowDown", {"ArrowDown", 40, ""}}, {"ArrowLeft", {"ArrowLeft", 37, ""}},
      {"ArrowRight", {"ArrowRight", 39, ""}},
  };
  for (const auto& [n, info] : kNamed) {
    if (n == name) return info;
  }
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') {
      // Codes and virtual key codes of letters are built from the capital: "a" gives KeyA, 65 and
      // the text "a", and "A" differs from it just in the text.
      char up = static_cast<char>(c - 'a' + 'A');
      return keyInfo{std::string("Key") + up, up, std::string(1, c)};
    }
    if (c >= 'A' && c <= 'Z') return keyInfo{std::string("Key") + c, c, std::string(1, c)};
    if (c >= '0' && c <= '9') return keyInfo{std::string("Digit") + c, c, std::string(1, c)};
  }
  return std::nullopt;
}

// The bits are those of the protocol's modifiers field. No modifier has the value 0, so parseKey
// can read 0 as an unknown name. ControlOrMeta means Control here, on every platform.
int64_t modifierBit(std::string_view name) {
  if (name == "Alt") return 1;
  if (name == "Control" || name == "ControlOrMeta") return 2;
  if (name == "Meta") return 4;
  if (name == "Shift") return 8;
  return 0;
}

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

namespace detail {

// Splits at each plus sign; the last part is the key and those before it are modifiers.
// "Control+Shift+a" gives modifiers 2 | 8 = 10, code KeyA, key code 65 and no text. A modifier
// alone, such as "Shift", fails as an unsupported key, and an empty part before a plus fails as an
// unknown modifier.
base::Result<KeyPress> parseKey(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    // Runs for the last part too, so parts holds at least one entry, even for an empty text, and
    // parts.back() below is valid.
    parts.push_back(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  KeyPress k;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int64_t bit = modifierBit(parts[i]);
    if (bit == 0) return base::Fail(base::Errorf("press key: unknown modifier %q", parts[i]));
    k.modifiers |= bit;
  }
  std::string_view name = parts.back();
  auto info = keyCode(name);
  if (!info) return base::Fail(base::Errorf("press key: unsupported key %q", name));
  // With Control or Meta held (bits 2 and 4) the key is a shortcut and must not type its letter,
  // so the text is cleared, even if Shift is held as well. Alt alone leaves the text as it is.
  bool command = (k.modifiers & (2 | 4)) != 0;
  if (command) {
    k.text.clear();
  } else if (k.modifiers & 8) {
    k.text = upper(info->text);
  } else {
    k.text = info->text;
  }
  // The protocol's commands field names editing commands to run with the key event, so the
  // selection does not hang on the browser handling the shortcut itself.
  if (command && (name == "a" || name == "A")) k.commands = {"selectAll"};
  // The DOM's key value for the space bar is a single space; "Space" is its code.
  k.key = name == "Space" ? " " : std::string(name);
  k.code = info->code;
  k.windows_virtual_key_code = info->vk;
  return k;
}

}  // namespace detail

base::Status Click(const base::Context& ctx, const Page& page, const Selector& sel) {
  return pointerAction(ctx, page, sel, js::kClickScript, "prepare click: %w", true);
}

base::Status Hover(const base::Context& ctx, const Page& page, const Selector& sel) {
  return pointerAction(ctx, page, sel, js::kHoverScript, "prepare hover: %w", false);
}

// Runs the focus script, then the date script, and types just if the latter answers false. The
// order matters: Input.insertText and the Backspace key name no element and act on whatever has
// the focus.
base::Status Fill(const base::Context& ctx, const Page& page, const Selector& sel, std::string_view value) {
  // Declares the value as a constant ahead of the script body, which can then use it by the name
  // value.
  std::string date_script = "const value = " + jsonLiteral(value) + ";\n" + std::string(js::kFillDateScript);
  return withElement(ctx, page, sel, [&](const ElementHandle& el) -> base::Status {
    auto ready = callElement<bool>(ctx, page, el, js::kFillFocusScript);
    if (!ready) return base::Fail(base::Errorf("prepare text field: %w", ready.error()));
    if (!*ready) return base::Fail(errNotReady);
    bool set = TRY(callElement<bool>(ctx, page, el, date_script));
    // True means that the script has set the value itself, so typing it as well would enter it
    // twice.
    if (set) return base::Ok();
    // Inserting an empty string would remove nothing, so an empty value is sent as a Backspace key
    // press instead.
    if (value.empty()) return Key(ctx, page, "Backspace");
    TRY(onPage(ctx, page, "Input.insertText", {{"text", value}}));
    return base::Ok();
  });
}

// The script both tries the choice and reports on it: false becomes errNotReady, while an error
// from the call itself is returned unchanged.
base::Status Select(const base::Context& ctx, const Page& page, const Selector& sel, std::string_view value) {
  std::string script = "const value = " + jsonLiteral(value) + ";\n" + std::string(js::kSelectScript);
  return withElement(ctx, page, sel, [&](const ElementHandle& el) -> base::Status {
    bool done = TRY(callElement<bool>(ctx, page, el, script));
    if (!done) return base::Fail(errNotReady);
    return base::Ok();
  });
}

// Runs no readiness script: the paths are set as soon as withElement hands over an element,
// identified by its object id. The browser opens the files itself, so the paths must be valid
// where it runs.
base::Status Upload(const base::Context& ctx, const Page& page, const Selector& sel,
                    const std::vector<std::string>& paths) {
  return withElement(ctx, page, sel, [&](const ElementHandle& el) -> base::Status {
    TRY(onPage(ctx, page, "DOM.setFileInputFiles", {{"files", paths}, {"objectId", el.object_id}}));
    return base::Ok();
  });
}

// Sends a key down and then a key up. Modifiers travel as bits on these two events and get no key
// events of their own. Empty or zero fields are left out of the message.
base::Status Key(const base::Context& ctx, const Page& page, std::string_view text) {
  detail::KeyPress k = TRY(detail::parseKey(text));
  Json down = {{"type", "keyDown"}};
  if (k.modifiers != 0) down["modifiers"] = k.modifiers;
  if (!k.text.empty()) down["text"] = k.text;
  if (!k.code.empty()) down["code"] = k.code;
  if (!k.key.empty()) down["key"] = k.key;
  if (k.windows_virtual_key_code != 0) down["windowsVirtualKeyCode"] = k.windows_virtual_key_code;
  if (!k.commands.empty()) down["commands"] = k.commands;
  if (auto r = onPage(ctx, page, "Input.dispatchKeyEvent", down); !r) {
    return base::Fail(base::Errorf("press key: %w", r.error()));
  }
  // The release copies the press so that key, code and modifiers match, then loses text and
  // commands, which belong to the press alone.
  Json up = down;
  up["type"] = "keyUp";
  up.erase("text");
  up.erase("commands");
  TRY(onPage(ctx, page, "Input.dispatchKeyEvent", up));
  return base::Ok();
}

// Scrolls with the pointer at (1, 1), just inside the top left corner of the viewport, so what
// scrolls is whatever lies under that point.
base::Status Wheel(const base::Context& ctx, const Page& page, double dx, double dy) {
  return WheelAt(ctx, page, 1, 1, 0, 0, dx, dy);
}

base::Status WheelAt(const base::Context& ctx, const Page& page, double x, double y, int64_t modifiers,
                     int64_t buttons, double dx, double dy) {
  Json ev = {{"type", "mouseWheel"}, {"x", x}, {"y", y}};
  if (modifiers != 0) ev["modifiers"] = modifiers;
  // A wheel event names no button of its own; buttons held during the scroll go into the mask
  // below, when there are any.
  ev["button"] = "none";
  if (buttons != 0) ev["buttons"] = buttons;
  ev["deltaX"] = dx;
  ev["deltaY"] = dy;
  TRY(onPage(ctx, page, "Input.dispatchMouseEvent", ev));
  return base::Ok();
}

// Checks its input and builds the event's parameters as JSON text without sending anything. A move
// with button 0 and buttons 1, a left drag, names "left"; the same move with buttons 0 names
// "none".
base::Result<std::string> detail::pointerEvent(std::string_view kind, double x, double y, int64_t modifiers,
                                               int64_t button, int64_t buttons) {
  // The protocol names the buttons; its mask has the DOM's bits.
  static constexpr std::string_view kButtons[] = {"left", "middle", "right", "back", "forward"};
  std::string_view type;
  if (kind == "down") {
    // The protocol has no cancel event, so "cancel" is sent as a release and the button does not
    // stay down.
    type = "mousePressed";
  } else if (kind == "up" || kind == "cancel") {
    type = "mouseReleased";
  } else if (kind == "move") {
    type = "mouseMoved";
  } else {
    return base::Fail(base::Errorf("pointer: unknown kind %q", kind));
  }
  // Button is an index into kButtons, so this check also guards the lookup below. It holds for
  // moves too: -1 is refused even where "none" would be sent.
  if (button < 0 || button >= static_cast<int64_t>(std::size(kButtons))) {
    return base::Fail(base::Errorf("pointer: unknown button %d", button));
  }
  // Five buttons give five bits, 1 + 2 + 4 + 8 + 16 = 31, the largest valid mask.
  if (buttons < 0 || buttons > 31) return base::Fail(base::Errorf("pointer: unknown buttons %d", buttons));
  Json ev = {{"type", type}, {"x", x}, {"y", y}};
  if (modifiers != 0) ev["modifiers"] = modifiers;
  // A move names a button only while one is held: the protocol adds the
  // named button to the held ones.
  ev["button"] = type == "mouseMoved" && buttons == 0 ? "none" : kButtons[button];
  ev["buttons"] = buttons;
  if (type != "mouseMoved") ev["clickCount"] = 1;
  return ev.dump();
}

base::Status PointerAt(const base::Context& ctx, const Page& page, std::string_view kind, double x, double y,
                       int64_t modifiers, int64_t button, int64_t buttons) {
  std::string params = TRY(detail::pointerEvent(kind, x, y, modifiers, button, buttons));
  TRY(page.Conn().CallJson(ctx, page.session, "Input.dispatchMouseEvent", params));
  return base::Ok();
}

// Starts the navigation and returns the HTTP status of the new document's response, or 0 when no
// new document is loaded or the response carries no status. It waits for that response, not for
// the page to finish loading.
base::Result<int64_t> Navigate(const base::Context& parent, const Page& page, std::string_view url) {
  auto [ctx, cancel] = base::WithCancel(parent);
  struct Cancel {
    base::CancelFunc f;
    // Runs on each way out of the function, so the derived context is cancelled after errors as
    // well.
    ~Cancel() { f(); }
  } cancel_on_return{cancel};
  // Opened before the navigation, so an early response is still seen.
  auto responses = page.Conn().Subscribe(page.session, "Network.responseReceived");
  auto reply = onPage(parent, page, "Page.navigate", {{"url", url}});
  if (!reply) return base::Fail(base::Errorf("navigate: %w", reply.error()));
  // A navigation that fails, for instance on an unknown host, still gets a successful reply, with
  // the reason in errorText.
  if (std::string err = reply->value("errorText", ""); !err.empty()) {
    return base::Fail(base::Errorf("navigate: %s", err));
  }
  std::string loader = reply->value("loaderId", "");
  // The protocol omits loaderId when the navigation stays in the same document, such as a jump to
  // an anchor. No document response would follow, so waiting would not end by itself.
  if (loader.empty()) return int64_t{0};
  for (;;) {
    auto ev = responses->Next(ctx);
    if (!ev) return base::Fail(base::Errorf("wait for navigation: %w", ev.error()));
    if (!*ev) return base::Fail(base::Error("wait for navigation: browser closed"));
    // With exceptions switched off, malformed text gives a discarded value, which the next line
    // skips.
    Json e = Json::parse(**ev, nullptr, false);
    // Frames inside the page load documents too, and an older navigation may still be reporting;
    // the loader id singles out the response of this one.
    if (e.is_discarded() || e.value("type", "") != "Document" || e.value("loaderId", "") != loader) continue;
    const Json& response = e.contains("response") ? e["response"] : Json::object();
    return response.value("status", int64_t{0});
  }
}

// Goes one entry back without waiting for the load. On the first entry, or with an empty history,
// it succeeds and does nothing.
base::Status Back(const base::Context& ctx, const Page& page) {
  auto history = onPage(ctx, page, "Page.getNavigationHistory", Json::object());
  if (!history) return base::Fail(base::Errorf("read browser history: %w", history.error()));
  int64_t current = history->value("currentIndex", int64_t{0});
  const Json entries = history->value("entries", Json::array());
  // Also guards the subscript below. With currentIndex 2 the target is entries[1], and the command
  // takes that entry's id, not its position.
  if (current < 1 || current >= static_cast<int64_t>(entries.size())) return base::Ok();
  int64_t id = entries[static_cast<size_t>(current - 1)].value("id", int64_t{0});
  TRY(onPage(ctx, page, "Page.navigateToHistoryEntry", {{"entryId", id}}));
  return base::Ok();
}

// Asks about the page by its target id, with an empty session in place of the page's own. A reply
// without targetInfo gives an empty string, not an error.
base::Result<std::string> URL(const base::Context& ctx, const Page& page) {
  auto info = send(ctx, page, "", "Target.getTargetInfo", {{"targetId", page.target_id}});
  if (!info) return base::Fail(base::Errorf("read browser URL: %w", info.error()));
  return info->contains("targetInfo") ? (*info)["targetInfo"].value("url", "") : std::string();
}

// On success the page stays changed until the caller runs the returned function. If the script
// fails, there is no function to run.
base::Result<RestoreFunc> PrepareScreenshot(const base::Context& ctx, const Page& page) {
  if (auto st = evaluate(ctx, page, js::kPrepareScreenshotScript); !st) {
    return base::Fail(base::Errorf("prepare screenshot: %w", st.error()));
  }
  // Captures the context and page by copy, since the function is called after this one has
  // returned.
  RestoreFunc restore = [ctx, page]() -> base::Status {
    if (auto st = evaluate(ctx, page, js::kRestoreScreenshotScript); !st) {
      return base::Fail(base::Errorf("restore page after screenshot: %w", st.error()));
    }
    return base::Ok();
  };
  return restore;
}

base::Result<std::vector<uint8_t>> Screenshot(const base::Context& ctx, const Page& page,
                                              std::vector<uint8_t>* image) {
  RestoreFunc restore = TRY(PrepareScreenshot(ctx, page));
  auto shot = page.Conn().CallRaw(ctx, page.session, "Page.captureScreenshot", R"({"format":"png"})");
  // Runs before the capture is checked, so the page is restored after a failed capture too. If
  // both fail, the capture's error is the one returned.
  base::Status restored = restore();
  if (!shot) return base::Fail(base::Errorf("capture screenshot: %w", shot.error()));
  capturedImage img;
  TRY_STATUS(base::FromJson(*shot, img));
  // A failed restore makes the whole call fail, but the picture is still good, so it is handed
  // over through image if the caller gave one. On success image is left untouched and the bytes
  // are the return value.
  if (!restored) {
    if (image) *image = std::move(img.data);
    return base::Fail(restored.error());
  }
  return std::move(img.data);
}

}  // namespace tandrel::browser
