// Web screens' input as browser-style display inputs: the translation as
// tables, and the sending side (checks, copy and cut through the page, the
// inputs held while a copy is in flight) over a live view of a web screen.
#include "ui/shell/capture/web_live.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/live/mirror.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/capture/live.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/live_device.h"
#include "ui/shell/testing/shop.h"

namespace tandrel::ui::shell {
namespace {

using coreproto::DisplayInput;
using testing::ShellHarness;
using testing::ShellTest;

// Makes a key event as the canvas hands it on. The usage number names the physical key and mods
// holds the fw modifier bits; without further arguments it is a first press, neither a release nor
// a repeat.
canvas::LiveEvent keyEvent(std::string key, int usage, int mods, bool down = true, bool repeat = false) {
  canvas::LiveEvent e;
  e.kind = canvas::LiveEvent::Key;
  e.key.key = std::move(key);
  e.key.physical = usage;
  e.key.mods = mods;
  e.key.down = down;
  e.key.repeat = repeat;
  return e;
}

// The cancelled flag is separate from the kind, since an Up marked cancelled and an event of kind
// Cancel must both come out as "cancel".
canvas::LiveEvent pointerEvent(fw::PointerEvent::Kind kind, int button, bool cancelled = false) {
  canvas::LiveEvent e;
  e.kind = canvas::LiveEvent::Pointer;
  e.pointer.kind = kind;
  e.pointer.button = button;
  e.cancelled = cancelled;
  return e;
}

// The rows sit on the ends of each run and in the holes between them: letters run from 4 to 29,
// and digits from 30, with zero after nine at 39. A usage without a code gives an empty string,
// zero and negative numbers included.
TEST(WebLiveCodes, UsagesGiveTheBrowsersCodes) {
  const std::pair<int, std::string_view> cases[] = {
      {4, "KeyA"},          {29, "KeyZ"},         {30, "Digit1"},       {38, "Digit9"},      {39, "Digit0"},
      {40, "Enter"},        {41, "Escape"},       {42, "Backspace"},    {43, "Tab"},         {44, "Space"},
      {45, "Minus"},        {49, "Backslash"},    {50, ""},             {53, "Backquote"},   {56, "Slash"},
      {57, ""},             {58, "F1"},           {69, "F12"},          {73, "Insert"},      {76, "Delete"},
      {79, "ArrowRight"},   {82, "ArrowUp"},      {83, ""},             {87, ""},            {88, "NumpadEnter"},
      {89, "Numpad1"},      {97, "Numpad9"},      {98, "Numpad0"},      {104, "F13"},        {115, "F24"},
      {116, ""},            {224, "ControlLeft"}, {225, "ShiftLeft"},   {227, "MetaLeft"},   {229, "ShiftRight"},
      {231, "MetaRight"},   {232, ""},            {0, ""},              {-1, ""},
  };
  for (const auto& [usage, code] : cases) EXPECT_EQ(browserCode(usage), code) << usage;
}

TEST(WebLiveKeys, KeysGiveValuesCodesAndModifiersInOrder) {
  // One event and the input expected from it. With present false nothing is to be sent and the
  // other fields go unread; for a command, key holds the command's name.
  struct Case {
    canvas::LiveEvent e;
    bool present;
    std::string kind, key, code;
    std::vector<std::string> mods;
    bool repeat = false;
  };
  // A letter's case follows Shift, so "A" with no modifiers becomes "a". Modifiers come out in
  // alphabetical order whatever order the bits were joined in. An edit command exists only on the
  // press: Ctrl+A going down is selectAll, its release gives no input, and Ctrl+B stays an
  // ordinary key.
  const Case cases[] = {
      {keyEvent("A", 4, fw::kShift), true, "keyDown", "A", "KeyA", {"Shift"}},
      {keyEvent("A", 4, 0), true, "keyDown", "a", "KeyA", {}},
      {keyEvent("1", 30, fw::kShift), true, "keyDown", "1", "Digit1", {"Shift"}},
      {keyEvent("Left Shift", 225, fw::kShift), true, "keyDown", "Shift", "ShiftLeft", {"Shift"}},
      {keyEvent("Right Shift", 229, fw::kShift, false), true, "keyUp", "Shift", "ShiftRight", {"Shift"}},
      {keyEvent("Left Alt", 226, fw::kAlt), true, "keyDown", "Alt", "AltLeft", {"Alt"}},
      {keyEvent("CapsLock", 57, 0), false, "", "", "", {}},
      {keyEvent("X", 27, fw::kAlt | fw::kShift), true, "keyDown", "X", "KeyX", {"Alt", "Shift"}},
      {keyEvent("X", 27, fw::kShift | fw::kSuper | fw::kCtrl | fw::kAlt), true, "keyDown", "X", "KeyX",
       {"Alt", "Control", "Meta", "Shift"}},
      {keyEvent("Enter", 40, 0), true, "keyDown", "Enter", "Enter", {}},
      {keyEvent("Left", 80, 0, true, true), true, "keyDown", "ArrowLeft", "ArrowLeft", {}, true},
      {keyEvent("PageDown", 78, 0, false), true, "keyUp", "PageDown", "PageDown", {}},
      {keyEvent("Space", 44, 0), true, "keyDown", " ", "Space", {}},
      {keyEvent("'", 52, 0), true, "keyDown", "'", "Quote", {}},
      // Without a usage the code comes from the key itself.
      {keyEvent("F5", 0, 0), true, "keyDown", "F5", "F5", {}},
      {keyEvent("q", 0, 0), true, "keyDown", "q", "KeyQ", {}},
      {keyEvent("7", 0, 0), true, "keyDown", "7", "Digit7", {}},
      {keyEvent("-", 0, 0), true, "keyDown", "-", "", {}},
      {keyEvent("F13", 104, 0), true, "keyDown", "", "F13", {}},
      // Edit commands the page does itself.
      {keyEvent("Z", 29, fw::kCtrl), true, "command", "undo", "", {"Control"}},
      {keyEvent("Z", 29, fw::kCtrl | fw::kShift), true, "command", "redo", "", {"Control", "Shift"}},
      {keyEvent("A", 4, fw::kCtrl), true, "command", "selectAll", "", {"Control"}},
      {keyEvent("A", 4, fw::kCtrl, false), false, "", "", "", {}},
      {keyEvent("B", 5, fw::kCtrl), true, "keyDown", "b", "KeyB", {"Control"}},
  };
  for (const Case& c : cases) {
    // The two coordinates differ so that swapped axes would show up.
    auto [in, ok] = browserInput(0.25, 0.75, c.e, 0);
    SCOPED_TRACE(c.e.key.key + " " + std::to_string(c.e.key.mods));
    ASSERT_EQ(ok, c.present);
    if (!ok) continue;
    EXPECT_EQ(in.Kind, c.kind);
    EXPECT_EQ(in.Key, c.key);
    EXPECT_EQ(in.Code, c.code);
    EXPECT_EQ(in.Modifiers, c.mods);
    EXPECT_EQ(in.Repeat, c.repeat);
    EXPECT_EQ(in.X, 0.25);
    EXPECT_EQ(in.Y, 0.75);
    // Each translated input must also pass the checks made before sending, even F13, which has a
    // code but an empty key value.
    EXPECT_TRUE(in.Validate()) << in.Kind;
  }
}

// The framework numbers buttons 1 left, 2 middle, 3 right; a browser's
// button is 0 left, 1 middle, 2 right and its buttons mask 1 left, 2 right,
// 4 middle.
TEST(WebLivePointer, ButtonsMapToTheBrowsersNumbersAndMasks) {
  // held is the framework's number of the button that is down during a move, with 0 for none.
  struct Case {
    canvas::LiveEvent e;
    int held;
    std::string kind;
    int64_t button, buttons;
  };
  // A move reports the held button and not the event's own: button 1 with held 2 gives button 1
  // and mask 4, and with held 0 both are 0. A press with button 0 counts as the left button. A
  // release of button 3 names button 2 with an empty mask, as nothing is held any more.
  const Case cases[] = {
      {pointerEvent(fw::PointerEvent::Down, 1), 0, "down", 0, 1},
      {pointerEvent(fw::PointerEvent::Down, 3), 0, "down", 2, 2},
      {pointerEvent(fw::PointerEvent::Down, 2), 0, "down", 1, 4},
      {pointerEvent(fw::PointerEvent::Down, 4), 0, "down", 3, 8},
      {pointerEvent(fw::PointerEvent::Down, 5), 0, "down", 4, 16},
      {pointerEvent(fw::PointerEvent::Down, 0), 0, "down", 0, 1},
      {pointerEvent(fw::PointerEvent::Move, 1), 0, "move", 0, 0},
      {pointerEvent(fw::PointerEvent::Move, 1), 2, "move", 1, 4},
      {pointerEvent(fw::PointerEvent::Move, 1), 3, "move", 2, 2},
      {pointerEvent(fw::PointerEvent::Up, 3), 0, "up", 2, 0},
      {pointerEvent(fw::PointerEvent::Up, 1, true), 0, "cancel", 0, 0},
      {pointerEvent(fw::PointerEvent::Cancel, 1), 0, "cancel", 0, 0},
  };
  for (const Case& c : cases) {
    auto [in, ok] = browserInput(0.5, 0.5, c.e, c.held);
    SCOPED_TRACE(c.kind + " " + std::to_string(c.e.pointer.button) + " held " + std::to_string(c.held));
    ASSERT_TRUE(ok);
    EXPECT_EQ(in.Kind, c.kind);
    EXPECT_EQ(in.Button, c.button);
    EXPECT_EQ(in.Buttons, c.buttons);
    EXPECT_TRUE(in.Validate());
  }
}

TEST(WebLiveOther, TextCompositionAndWheel) {
  canvas::LiveEvent text;
  text.kind = canvas::LiveEvent::Text;
  text.text = "héllo";
  auto [t, tok] = browserInput(0, 0, text, 0);
  ASSERT_TRUE(tok);
  EXPECT_EQ(t.Kind, "text");
  EXPECT_EQ(t.Text, "héllo");
  // Empty text makes no input at all, so the flag must be false.
  text.text.clear();
  EXPECT_FALSE(browserInput(0, 0, text, 0).second);

  canvas::LiveEvent comp;
  comp.kind = canvas::LiveEvent::Compose;
  comp.text = "にほ";
  // The cursor comes through unchanged as Caret: 2 here, on a text of two characters that takes
  // six bytes in UTF-8.
  comp.cursor = 2;
  auto [c, cok] = browserInput(0, 0, comp, 0);
  ASSERT_TRUE(cok);
  EXPECT_EQ(c.Kind, "compose");
  EXPECT_EQ(c.Caret, 2);
  EXPECT_TRUE(c.Validate());

  canvas::LiveEvent wheel;
  wheel.kind = canvas::LiveEvent::Wheel;
  wheel.wheel.dx = 3;
  wheel.wheel.dy = -40;
  wheel.wheel.mods = fw::kShift;
  // The translation leaves wheel deltas as they are, sign included. Scaling them to the display
  // happens on the sending side, which has the live view to measure by.
  auto [w, wok] = browserInput(0.1, 0.2, wheel, 0);
  ASSERT_TRUE(wok);
  EXPECT_EQ(w.Kind, "wheel");
  EXPECT_EQ(w.DX, 3);
  EXPECT_EQ(w.DY, -40);
  EXPECT_EQ(w.Modifiers, std::vector<std::string>{"Shift"});
}

// A live view of the shop's web screen with a stand-in device.
class WebLiveTest : public ShellTest {
 protected:
  // The order matters: the project must be open and its map ready before a view can go live on it,
  // and the device is installed before the view is made. A failed ASSERT here keeps the test body
  // from running, so the tests can use p_ and view_ without checking them.
  void SetUp() override {
    ShellTest::SetUp();
    h_ = std::make_unique<ShellHarness>(tmp_);
    ASSERT_TRUE(h_->Open(testing::LandShop(tmp_, {"web1"})));
    p_ = testing::WaitForMap(*h_);
    ASSERT_TRUE(p_);
    dev_.install(h_->ws());
    view_ = dev_.liveOn(*h_, *p_, "web");
    ASSERT_TRUE(view_);
  }
  workspace& ws() { return h_->ws(); }
  // Sends an event to the live view at the middle of its picture. True means the event was used
  // up, not that the device got something: a refused paste and CapsLock both return true.
  bool input(const canvas::LiveEvent& e) {
    return ws().captureChrome().inputTo(ws().captureChrome().live.get(), e, 0.5, 0.5);
  }
  // The project's current error message. It stays until something replaces or clears it, so a test
  // that expects a new message clears the old one first.
  std::string err() { return app::Mirror(*p_).Err; }
  // Members are destroyed in reverse order, so the view, the device and the project reference are
  // let go before the harness.
  std::unique_ptr<ShellHarness> h_;
  std::shared_ptr<app::Project> p_;
  testing::liveDevice dev_;
  std::shared_ptr<liveView> view_;
};

TEST_F(WebLiveTest, CopyAsksThePageOnceAndHoldsInputUntilItsAnswer) {
  EXPECT_TRUE(input(keyEvent("C", 6, fw::kCtrl)));
  // A second Ctrl+C while the first waits for its answer is used up but does not ask the page
  // again.
  EXPECT_TRUE(input(keyEvent("C", 6, fw::kCtrl)));
  ASSERT_EQ(dev_.copies.size(), 1u);
  EXPECT_FALSE(dev_.copies[0].cut);
  // Moves made meanwhile collapse into the last held one.
  input(pointerEvent(fw::PointerEvent::Move, 1));
  // input() has a fixed point, so moves to other points call inputTo directly. This one replaces
  // the move held at 0.5.
  ws().captureChrome().inputTo(ws().captureChrome().live.get(),
                               pointerEvent(fw::PointerEvent::Move, 1), 0.6, 0.6);
  canvas::LiveEvent typed;
  typed.kind = canvas::LiveEvent::Text;
  typed.text = "x";
  input(typed);
  // The text in between keeps this move from merging with the one at 0.6. Merging across it would
  // change the order of move and typing, so three inputs are held: move, text, move.
  ws().captureChrome().inputTo(ws().captureChrome().live.get(),
                               pointerEvent(fw::PointerEvent::Move, 1), 0.7, 0.7);
  EXPECT_TRUE(dev_.sent.empty());
  ASSERT_EQ(view_->clipboardInputs.size(), 3u);
  EXPECT_EQ(view_->clipboardInputs[0].X, 0.6);

  // Calling done plays the page's answer. It ends the busy state and sends the held inputs in the
  // order they were made.
  dev_.copies[0].done("copied words", base::Ok());
  EXPECT_FALSE(view_->clipboardBusy);
  EXPECT_TRUE(view_->clipboardInputs.empty());
  EXPECT_EQ(dev_.kinds(), (std::vector<std::string>{"move", "text", "move"}));
  // The harness's host has no clipboard hook: the framework's clipboard gets it.
  EXPECT_EQ(h_->ui().clipboard().Text(), "copied words");

  // A failed cut still lets the held inputs go, and says why.
  input(keyEvent("X", 27, fw::kCtrl));
  ASSERT_EQ(dev_.copies.size(), 2u);
  EXPECT_TRUE(dev_.copies[1].cut);
  input(typed);
  dev_.copies[1].done("", base::Fail(base::Error("Live is still starting.")));
  EXPECT_EQ(err(), "Live is still starting.");
  EXPECT_EQ(dev_.kinds().back(), "text");
  // Three inputs from the first copy and the one text held during the cut.
  EXPECT_EQ(dev_.sent.size(), 4u);
}

TEST_F(WebLiveTest, TooMuchInputWhileCopyingStopsLive) {
  input(keyEvent("C", 6, fw::kCtrl));
  canvas::LiveEvent typed;
  typed.kind = canvas::LiveEvent::Text;
  typed.text = "y";
  // Text inputs do not merge as moves do, so each takes a place of its own. Exactly kHeldInputs of
  // them fit; the next one stops live instead of being dropped silently.
  for (size_t i = 0; i < kHeldInputs; ++i) input(typed);
  EXPECT_EQ(view_->clipboardInputs.size(), kHeldInputs);
  EXPECT_FALSE(view_->stopping);
  input(typed);
  EXPECT_EQ(err(), kTooMuchWhileCopying);
  EXPECT_TRUE(view_->stopping);
  EXPECT_EQ(dev_.closed, 1);
  // The late answer finds the view stopped: nothing goes to the device.
  dev_.copies[0].done("late", base::Ok());
  EXPECT_TRUE(dev_.sent.empty());
}

TEST_F(WebLiveTest, PasteAndBadInputAreCheckedBeforeSending) {
  fw::testing::FakeClipboard& clip = h_->ui().clipboard();
  // A paste travels as one text input read from the framework's clipboard. One that is too long is
  // refused whole, with nothing sent, yet the shortcut still counts as used.
  clip.SetText(std::string(20000, 'p'));
  EXPECT_TRUE(input(keyEvent("V", 25, fw::kCtrl)));
  EXPECT_TRUE(dev_.sent.empty());
  EXPECT_EQ(err(), kTextTooLong);

  clip.SetText("small part");
  // With keepText set on the view, the pasted text goes out marked Safe.
  view_->keepText = true;
  input(keyEvent("V", 25, fw::kCtrl));
  ASSERT_EQ(dev_.sent.size(), 1u);
  EXPECT_EQ(dev_.sent[0].Kind, "text");
  EXPECT_EQ(dev_.sent[0].Text, "small part");
  EXPECT_TRUE(dev_.sent[0].Safe);

  struct Bad {
    canvas::LiveEvent e;
    std::string words;
  };
  canvas::LiveEvent comp;
  comp.kind = canvas::LiveEvent::Compose;
  comp.text = std::string(10 * 1024, 'c');
  // The cursor lies one past the end of a text of 10,240 bytes.
  comp.cursor = 10 * 1024 + 1;
  // Cleared so that the message checked next cannot be one left from the paste above.
  app::Mirror(*p_).Err.clear();
  EXPECT_TRUE(input(comp));
  EXPECT_EQ(err(), "invalid display composition");
  // Whatever reaches the sending side passes the display's checks first.
  const std::pair<DisplayInput, std::string> bad[] = {
      {DisplayInput{.Kind = "keyDown", .Key = std::string(65, 'k')}, "invalid display key"},
      {DisplayInput{.Kind = "keyDown", .Code = std::string(65, 'c')}, "invalid display key"},
      {DisplayInput{.Kind = "down", .X = std::nan("")}, "display point is not finite"},
      {DisplayInput{.Kind = "down", .Buttons = 32}, "invalid display button"},
      {DisplayInput{.Kind = "wheel", .DY = 2e6}, "invalid display scroll"},
      {DisplayInput{.Kind = "up", .Modifiers = {"Shift", "Shift"}}, "duplicate display modifier \"Shift\""},
      {DisplayInput{.Kind = "up", .Modifiers = {"Hyper"}}, "unknown display modifier \"Hyper\""},
      {DisplayInput{.Kind = "command", .Key = "paste"}, "unknown display command \"paste\""},
  };
  // These inputs go straight to sendWebLive, past the translation, so its checks are tested by
  // themselves. Buttons 32 is the first bit beyond the five known buttons, whose masks add up to 1
  // + 2 + 4 + 8 + 16 = 31.
  for (const auto& [in, words] : bad) {
    app::Mirror(*p_).Err.clear();
    ws().captureChrome().sendWebLive(*view_, in);
    EXPECT_EQ(err(), words) << in.Kind;
  }
  // Still only the short paste: none of the refused inputs reached the device.
  EXPECT_EQ(dev_.sent.size(), 1u);
  // A key with neither value nor code is used and sends nothing.
  EXPECT_TRUE(input(keyEvent("CapsLock", 57, 0)));
  EXPECT_EQ(dev_.sent.size(), 1u);
}

TEST_F(WebLiveTest, WheelDeltasBecomeDisplayPixelsAndEscapeShortcutsPass) {
  // A display twice as wide as its picture is drawn.
  auto [w, h] = ws().captureChrome().pictureSize(*view_);
  ASSERT_GT(w, 0);
  canvas::LiveEvent wheel;
  wheel.kind = canvas::LiveEvent::Wheel;
  wheel.wheel.dy = 10;
  input(wheel);
  ASSERT_EQ(dev_.sent.size(), 1u);
  // Deltas arrive in drawn units and are scaled by image height over drawn height. A picture drawn
  // at half its height would turn 10 into 20.
  EXPECT_NEAR(dev_.sent[0].DY, 10 * double(view_->shown->Image.Height) / h, 1e-9);

  // False leaves the shortcut to the shell, so Escape with Ctrl never reaches the page. Plain
  // Escape belongs to the page and must not stop live.
  EXPECT_FALSE(input(keyEvent("Escape", 41, fw::kCtrl)));
  EXPECT_FALSE(input(keyEvent("Escape", 41, fw::kCtrl | fw::kShift)));
  EXPECT_TRUE(input(keyEvent("Escape", 41, 0)));
  EXPECT_EQ(dev_.sent.back().Key, "Escape");
  EXPECT_FALSE(view_->stopping);
}

}  // namespace
}  // namespace tandrel::ui::shell
