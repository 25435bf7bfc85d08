// The translation of framework events into a web screen's display inputs.
#include "ui/shell/capture/web_live.h"

#include "app/live/live_display.h"
#include "app/live/mirror.h"
#include "app/root/problem.h"
#include "base/error.h"
#include "base/result.h"
#include "coreproto/display.h"
#include "ui/canvas/types.h"
#include "ui/fw/clipboard.h"
#include "ui/fw/ui.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/capture/live.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tandrel::ui::shell {

namespace {

// Turns one canvas event into at most one display input and passes it on to the live model.
// webLiveInput first takes out copy, cut and paste, which go through the window's clipboard, and
// leaves the rest to browserInput and its key and button tables. Whatever is to be sent goes
// through sendWebLive, which validates it, drops it on a stopping view, and holds it back while a
// copy is in flight. That waiting state, clipboardBusy with clipboardInputs, sits on the view and
// is released by the copy's callback.
constexpr int kMods = fw::kCtrl | fw::kAlt | fw::kShift | fw::kSuper;

// One byte only, so a letter that takes several bytes in UTF-8 does not count. The cast is needed
// because std::isalpha is undefined for negative char values.
bool letter(std::string_view k) { return k.size() == 1 && std::isalpha(static_cast<unsigned char>(k[0])); }
bool digit(std::string_view k) { return k.size() == 1 && std::isdigit(static_cast<unsigned char>(k[0])); }

// F1 to F12: the number, else 0.
int functionKey(std::string_view k) {
  if (k.size() < 2 || k.size() > 3 || k[0] != 'F') return 0;
  int n = 0;
  for (char c : k.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    n = n * 10 + (c - '0');
  }
  // "F13" parses to 13 and "F0" to 0; both come back as 0, meaning not a function key.
  return n >= 1 && n <= 12 ? n : 0;
}

// The order is fixed whatever was pressed first: Shift then Ctrl still gives "Control", "Shift".
std::vector<std::string> modifiersOf(int mods) {
  std::vector<std::string> out;
  if (mods & fw::kAlt) out.emplace_back("Alt");
  if (mods & fw::kCtrl) out.emplace_back("Control");
  if (mods & fw::kSuper) out.emplace_back("Meta");
  if (mods & fw::kShift) out.emplace_back("Shift");
  return out;
}

}  // namespace

std::string_view editCommand(const fw::KeyEvent& k) {
  // Drops bits other than the four modifiers, since the comparisons below are exact and a stray
  // bit would hide the chord.
  const int mods = k.mods & kMods;
  if (k.key.size() != 1) return {};
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(k.key[0])));
  // Exactly Ctrl: Ctrl+Alt+C is no edit command and travels as an ordinary key.
  if (mods == fw::kCtrl) {
    switch (c) {
      case 'c': return "copy";
      case 'x': return "cut";
      case 'v': return "paste";
      case 'z': return "undo";
      case 'a': return "selectAll";
      default: return {};
    }
  }
  if (mods == (fw::kCtrl | fw::kShift) && c == 'z') return "redo";
  return {};
}

std::string browserKey(std::string_view key, int mods) {
  if (letter(key)) {
    const auto c = static_cast<unsigned char>(key[0]);
    return std::string(1, static_cast<char>((mods & fw::kShift) ? std::toupper(c) : std::tolower(c)));
  }
  if (digit(key)) return std::string(key);
  if (int n = functionKey(key)) return "F" + std::to_string(n);
  // Keys whose browser value equals their own name are listed too, because a name missing here
  // ends up empty, which keyInput reads as having no value.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kNamed = {{
      {"Enter", "Enter"},   {"Escape", "Escape"},     {"Backspace", "Backspace"}, {"Tab", "Tab"},
      {"Space", " "},       {" ", " "},               {"Delete", "Delete"},       {"Insert", "Insert"},
      {"Home", "Home"},     {"End", "End"},           {"PageUp", "PageUp"},       {"PageDown", "PageDown"},
      {"Left", "ArrowLeft"}, {"Right", "ArrowRight"}, {"Up", "ArrowUp"},          {"Down", "ArrowDown"},
      {"-", "-"},           {"=", "="},               {",", ","},                 {".", "."},
      {"/", "/"},           {";", ";"},               {"'", "'"},                 {"[", "["},
      {"]", "]"},           {"\\", "\\"},
  }};
  for (const auto& [name, value] : kNamed)
    if (name == key) return std::string(value);
  if (key == "`") return "`";
  return "";
}

std::string browserCodeForKey(std::string_view key) {
  if (letter(key)) return "Key" + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  if (digit(key)) return "Digit" + std::string(key);
  // Answered before the lookup below, which would discard it: the value of the space key is a
  // single character.
  if (key == "Space" || key == " ") return "Space";
  std::string v = browserKey(key, 0);
  // A longer value doubles as the code, as in "Left" to "ArrowLeft" or "F5" to "F5". A single
  // character such as "-" is a value but not a code, so it gives empty.
  return v.size() > 1 ? v : "";
}

std::string browserCode(int u) {
  // The ranges are runs of usages turned into names by offset: 6 is 'A' + 2, so "KeyC".
  if (u >= 4 && u <= 29) return "Key" + std::string(1, static_cast<char>('A' + (u - 4)));
  // Usages put 0 after 9, so 30 to 38 are "Digit1" to "Digit9" and 39 is in the table. The numeric
  // pad does the same with 98.
  if (u >= 30 && u <= 38) return "Digit" + std::to_string(u - 29);
  if (u >= 58 && u <= 69) return "F" + std::to_string(u - 57);
  if (u >= 89 && u <= 97) return "Numpad" + std::to_string(u - 88);
  // The second run of function keys: 104 - 91 = 13 gives "F13", and 115 gives "F24".
  if (u >= 104 && u <= 115) return "F" + std::to_string(u - 91);
  static constexpr std::array<std::pair<int, std::string_view>, 37> kUsages = {{
      {39, "Digit0"},      {40, "Enter"},       {41, "Escape"},      {42, "Backspace"},   {43, "Tab"},
      {44, "Space"},       {45, "Minus"},       {46, "Equal"},       {47, "BracketLeft"}, {48, "BracketRight"},
      {49, "Backslash"},   {51, "Semicolon"},   {52, "Quote"},       {53, "Backquote"},   {54, "Comma"},
      {55, "Period"},      {56, "Slash"},       {73, "Insert"},      {74, "Home"},        {75, "PageUp"},
      {76, "Delete"},      {77, "End"},         {78, "PageDown"},    {79, "ArrowRight"},  {80, "ArrowLeft"},
      {81, "ArrowDown"},   {82, "ArrowUp"},     {88, "NumpadEnter"}, {98, "Numpad0"},     {224, "ControlLeft"},
      {225, "ShiftLeft"},  {226, "AltLeft"},    {227, "MetaLeft"},   {228, "ControlRight"}, {229, "ShiftRight"},
      {230, "AltRight"},   {231, "MetaRight"},
  }};
  for (const auto& [usage, code] : kUsages)
    if (usage == u) return std::string(code);
  return "";
}

int domButton(int b) {
  switch (b) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;  // back
    case 5: return 4;  // forward
    // Buttons past the fifth keep counting, so 6 becomes 5.
    default: return b > 5 ? b - 1 : 0;
  }
}

// Middle and right are spelled out because their mask bits are swapped against their button
// numbers: middle is button 1 but bit 4, right is button 2 but bit 2. From the side buttons on,
// the bit is 1 shifted by the number, so back, number 3, gives 8.
int64_t domButtons(int b) {
  switch (b) {
    case 0:
    case 1: return 1;
    case 2: return 4;
    case 3: return 2;
    default: {
      const int dom = domButton(b);
      // Numbers from 31 up get no bit, which keeps the mask within 31 bits.
      return dom < 31 ? int64_t{1} << dom : 0;
    }
  }
}

bool keyInput(coreproto::DisplayInput& in, const fw::KeyEvent& k) {
  in.Kind = k.down ? "keyDown" : "keyUp";
  in.Key = browserKey(k.key, k.mods);
  // The physical key decides the code; the logical key is asked only when its usage has none.
  in.Code = browserCode(k.physical);
  if (in.Code.empty()) in.Code = browserCodeForKey(k.key);
  // browserKey knows no modifier keys, so their value is taken from the code: usage 225 gives
  // "ShiftLeft" and from that "Shift".
  if (in.Key.empty()) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kModifierKeys = {{
        {"AltLeft", "Alt"},
        {"AltRight", "Alt"},
        {"MetaLeft", "Meta"},
        {"MetaRight", "Meta"},
        {"ShiftLeft", "Shift"},
        {"ShiftRight", "Shift"},
        {"ControlLeft", "Control"},
        {"ControlRight", "Control"},
    }};
    for (const auto& [code, key] : kModifierKeys)
      if (code == in.Code) in.Key = key;
  }
  if (in.Key.empty() && in.Code.empty()) return false;
  in.Repeat = k.repeat;
  return true;
}

std::pair<coreproto::DisplayInput, bool> browserInput(double x, double y, const canvas::LiveEvent& e, int held) {
  coreproto::DisplayInput in;
  in.X = x;
  in.Y = y;
  switch (e.kind) {
    case canvas::LiveEvent::Key:
      in.Modifiers = modifiersOf(e.key.mods);
      if (std::string_view c = editCommand(e.key); !c.empty()) {
        // A command goes out once, on the press; the release of its chord is swallowed. Copy, cut
        // and paste are not sent as commands from here, since webLiveInput handles their press.
        if (!e.key.down || (c != "undo" && c != "redo" && c != "selectAll")) return {in, false};
        in.Kind = "command";
        in.Key = std::string(c);
        return {in, true};
      }
      return {in, keyInput(in, e.key)};
    case canvas::LiveEvent::Text:
      if (e.text.empty()) return {in, false};
      in.Kind = "text";
      in.Text = e.text;
      return {in, true};
    case canvas::LiveEvent::Compose:
      // Unlike plain text, an empty composition is sent, because emptying it is itself a change.
      in.Kind = "compose";
      in.Text = e.text;
      in.Caret = e.cursor;
      return {in, true};
    case canvas::LiveEvent::Pointer: {
      in.Modifiers = modifiersOf(e.pointer.mods);
      const int dom = domButton(e.pointer.button);
      switch (e.pointer.kind) {
        case fw::PointerEvent::Down:
          in.Kind = "down";
          in.Button = dom;
          in.Buttons = domButtons(e.pointer.button);
          return {in, true};
        case fw::PointerEvent::Up:
        case fw::PointerEvent::Cancel:
          // A release flagged as cancelled becomes "cancel" as well, so the page does not take it
          // for a completed click.
          in.Kind = e.cancelled || e.pointer.kind == fw::PointerEvent::Cancel ? "cancel" : "up";
          in.Button = dom;
          return {in, true};
        case fw::PointerEvent::Move:
          in.Kind = "move";
          // Taken from held and not from the event. Dragging with the right button, 3, gives
          // Button 2 and Buttons 2; a plain hover gives 0 and 0.
          in.Button = held > 0 ? domButton(held) : 0;
          in.Buttons = held > 0 ? domButtons(held) : 0;
          return {in, true};
      }
      return {in, false};
    }
    case canvas::LiveEvent::Wheel:
      in.Modifiers = modifiersOf(e.wheel.mods);
      in.Kind = "wheel";
      in.DX = e.wheel.dx;
      in.DY = e.wheel.dy;
      return {in, true};
  }
  return {in, false};
}

// The events on a live web screen: copy and cut asked of the page, paste
// from the window's clipboard, everything else translated.
bool CaptureChrome::webLiveInput(liveView& v, double x, double y, const canvas::LiveEvent& e) {
  // Only a press counts as a command here. The release falls through to browserInput, which
  // reports nothing to send; the event still counts as handled, as this method returns true on
  // every path.
  const std::string_view cmd = e.kind == canvas::LiveEvent::Key && e.key.down ? editCommand(e.key) : "";
  // 1.
  if (cmd == "copy" || cmd == "cut") {
    auto p = v.project.lock();
    // A second copy during one in flight is dropped and not queued.
    if (v.clipboardBusy || !p) return true;
    v.clipboardBusy = true;
    // Finds the shared owner of v by address, so the callback can tell whether the view still
    // exists without keeping it alive.
    std::weak_ptr<liveView> weak = live.get() == &v      ? live
                                   : preview.get() == &v ? preview
                                                         : nullptr;
    liveModel.copy(*p, cmd == "cut", [this, weak](std::string text, base::Status st) {
      std::shared_ptr<liveView> sv = weak.lock();
      if (!sv) return;
      sv->clipboardBusy = false;
      // Busy is cleared and the list emptied before the replay at the end; were the view still
      // busy, sendWebLive would put each input straight back into the list.
      std::vector<coreproto::DisplayInput> held = std::exchange(sv->clipboardInputs, {});
      // The view was replaced while the page answered, so neither its text nor its held inputs are
      // used.
      if (live != sv && preview != sv) return;
      if (!st) {
        if (auto p = sv->project.lock()) app::Mirror(*p).Err = app::PlainError(st);
      } else if (!text.empty()) {
        ws.a.writeClipboard(text);
      }
      // Replayed in order of arrival, and also after a failed copy, so typing done meanwhile is
      // not lost.
      for (coreproto::DisplayInput& in : held) sendWebLive(*sv, std::move(in));
    });
    return true;
  }
  // 2.
  if (cmd == "paste") {
    // The page gets the clipboard's content as typed text, not a paste chord. With an empty
    // clipboard nothing is sent.
    std::string text = liveClipboard ? liveClipboard->Text() : std::string();
    if (!text.empty()) {
      coreproto::DisplayInput in;
      in.Kind = "text";
      in.Text = std::move(text);
      in.Safe = v.keepText;
      sendWebLive(v, std::move(in));
    }
    return true;
  }
  // 3.
  auto [in, ok] = browserInput(x, y, e, v.held);
  if (!ok) return true;
  in.Safe = v.keepText;
  // Rescales the wheel from the size of the picture as shown to that of the image: an image 1600
  // wide shown at 800 doubles DX, so 30 becomes 60. The size test keeps a picture without extent
  // from dividing by zero.
  if (in.Kind == "wheel" && v.shown) {
    if (auto [w, h] = pictureSize(v); w > 0 && h > 0) {
      in.DX *= static_cast<double>(v.shown->Image.Width) / w;
      in.DY *= static_cast<double>(v.shown->Image.Height) / h;
    }
  }
  sendWebLive(v, std::move(in));
  return true;
}

void CaptureChrome::sendWebLive(liveView& v, coreproto::DisplayInput in) {
  auto p = v.project.lock();
  if (!p) return;
  // 1.
  if (auto st = in.Validate(); !st) {
    app::Mirror(*p).Err = in.Kind == "text" && in.Text.size() > kMaxLiveText ? std::string(kTextTooLong)
                                                                             : st.error().Message();
    return;
  }
  // A stopping view sends nothing more.
  if (v.stopping) return;
  // 2.
  if (v.clipboardBusy) {
    std::vector<coreproto::DisplayInput>& held = v.clipboardInputs;
    // Successive moves collapse into the latest: down, move, move, up waits as three inputs. Only
    // the last entry is ever replaced, so moves keep their place between presses. This comes
    // before the limit, so a move following a move still fits in a full list.
    if (in.Kind == "move" && !held.empty() && held.back().Kind == "move") {
      held.back() = std::move(in);
    } else if (held.size() >= kHeldInputs) {
      app::Mirror(*p).Err = std::string(kTooMuchWhileCopying);
      // One input more than the list holds ends the live view, since dropping inputs silently
      // could leave a press without its release.
      stopLive(false);
    } else {
      held.push_back(std::move(in));
    }
    return;
  }
  // 3.
  liveModel.send(*p, std::move(in));
}

}  // namespace tandrel::ui::shell
