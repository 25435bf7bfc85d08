// Page actions: the key table on its own, and every action on the fixture
// pages in one Chromium per suite.
#include "browser/actions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>

#include "browser/testing/page_fixture.h"

namespace tandrel::browser {
namespace {

using Json = nlohmann::json;
using testing::deadline;
using testing::PageTest;
using namespace std::chrono_literals;

// The key table is tried without a browser, one row per spelling. Modifiers add up as bits, Alt 1,
// Control 2, Meta 4 and Shift 8, so Control+Shift+ArrowLeft gives 10. Rows with Control or Meta
// expect no typed text, whereas Shift+a types A and Alt+7 still types 7. Names are matched with
// their case, so control+a and enter are errors.
TEST(ParseKey, Table) {
  // A row with an error leaves the other fields empty or zero, and the loop never compares them.
  struct Case {
    std::string_view text;
    int64_t modifiers;
    std::string key_text, code, key;
    int64_t vk;
    std::vector<std::string> commands;
    std::string error;
  };
  // The code and the virtual key code name the physical key, so a and A both give KeyA and 65,
  // while key keeps the case it was written in. A lone plus sign is read as an empty modifier
  // before an empty key, hence its message about a modifier.
  const Case cases[] = {
      {"Control+a", 2, "", "KeyA", "a", 65, {"selectAll"}, ""},
      {"Meta+A", 4, "", "KeyA", "A", 65, {"selectAll"}, ""},
      {"Shift+a", 8, "A", "KeyA", "a", 65, {}, ""},
      {"Control+Shift+ArrowLeft", 10, "", "ArrowLeft", "ArrowLeft", 37, {}, ""},
      {"ControlOrMeta+b", 2, "", "KeyB", "b", 66, {}, ""},
      {"Alt+7", 1, "7", "Digit7", "7", 55, {}, ""},
      {"Space", 0, " ", "Space", " ", 32, {}, ""},
      {" ", 0, " ", "Space", " ", 32, {}, ""},
      {"Enter", 0, "\r", "Enter", "Enter", 13, {}, ""},
      {"Tab", 0, "", "Tab", "Tab", 9, {}, ""},
      {"control+a", 0, "", "", "", 0, {}, R"(press key: unknown modifier "control")"},
      {"F5", 0, "", "", "", 0, {}, R"(press key: unsupported key "F5")"},
      {"enter", 0, "", "", "", 0, {}, R"(press key: unsupported key "enter")"},
      {"Shift", 0, "", "", "", 0, {}, R"(press key: unsupported key "Shift")"},
      {"", 0, "", "", "", 0, {}, R"(press key: unsupported key "")"},
      {"+", 0, "", "", "", 0, {}, R"(press key: unknown modifier "")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto k = detail::parseKey(c.text);
    // An empty error marks a row that must parse. The other rows end inside this branch, because k
    // then holds no value to read.
    if (!c.error.empty()) {
      ASSERT_FALSE(k.has_value());
      EXPECT_EQ(k.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(k.has_value()) << k.error().Message();
    EXPECT_EQ(k->modifiers, c.modifiers);
    EXPECT_EQ(k->text, c.key_text);
    EXPECT_EQ(k->code, c.code);
    EXPECT_EQ(k->key, c.key);
    EXPECT_EQ(k->windows_virtual_key_code, c.vk);
    EXPECT_EQ(k->commands, c.commands);
  }
}

// Checks the parameters sent for a pointer event, again without a browser. clickCount goes with
// presses and releases but not with moves, modifiers is left out when it is 0, and buttons is
// there even at 0.
TEST(PointerEvent, Table) {
  struct Case {
    std::string_view name, kind;
    int64_t modifiers, button, buttons;
    std::string params;  // empty when an error is expected
    std::string error;
  };
  // The mask is a sum, so back and left held together are 8 + 1 = 9. A move with an empty mask is
  // sent with the button "none", although the row passes button 0, which would otherwise mean
  // left. Button 5 and mask 32 are the first values past forward, which is button 4 and bit 16.
  const Case cases[] = {
      {"left press", "down", 0, 0, 1,
       R"({"type":"mousePressed","x":5.0,"y":6.0,"button":"left","buttons":1,"clickCount":1})", ""},
      {"right press with Shift", "down", 8, 2, 2,
       R"({"type":"mousePressed","x":5.0,"y":6.0,"modifiers":8,"button":"right","buttons":2,"clickCount":1})", ""},
      {"middle drag", "move", 0, 1, 4, R"({"type":"mouseMoved","x":5.0,"y":6.0,"button":"middle","buttons":4})",
       ""},
      {"move with nothing held", "move", 0, 0, 0,
       R"({"type":"mouseMoved","x":5.0,"y":6.0,"button":"none","buttons":0})", ""},
      {"forward release", "up", 0, 4, 0,
       R"({"type":"mouseReleased","x":5.0,"y":6.0,"button":"forward","buttons":0,"clickCount":1})", ""},
      {"cancel releases", "cancel", 0, 1, 0,
       R"({"type":"mouseReleased","x":5.0,"y":6.0,"button":"middle","buttons":0,"clickCount":1})", ""},
      {"back and left held", "move", 0, 3, 9,
       R"({"type":"mouseMoved","x":5.0,"y":6.0,"button":"back","buttons":9})", ""},
      {"unknown kind", "wheel", 0, 0, 0, "", R"(pointer: unknown kind "wheel")"},
      {"button past forward", "down", 0, 5, 32, "", "pointer: unknown button 5"},
      {"negative button", "down", 0, -1, 0, "", "pointer: unknown button -1"},
      {"mask past forward", "move", 0, 0, 32, "", "pointer: unknown buttons 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The point is (5, 6) for each row, which is why the expected texts all carry those
    // coordinates.
    auto p = detail::pointerEvent(c.kind, 5, 6, c.modifiers, c.button, c.buttons);
    if (!c.error.empty()) {
      ASSERT_FALSE(p.has_value());
      EXPECT_EQ(p.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(p.has_value()) << p.error().Message();
    // Both sides are parsed first, so the order of members and the spacing do not matter, but a
    // missing or extra member does.
    EXPECT_EQ(Json::parse(*p), Json::parse(c.params));
  }
}

Selector css(std::string c) {
  Selector s;
  s.CSS = std::move(c);
  return s;
}

// Gives each test a freshly loaded actions.html, whose scripts note what happens to the page in
// window.log. Tests act on the page and then compare that log or the state of the page's elements.
class ActionsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so without this
    // check the load would go on with a page that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    Load("actions.html");
  }
  // Returns the lines logged since the last call and empties the page's log, so each check sees
  // only its own step. A log that is not an array reads as empty.
  std::vector<std::string> Log() {
    Json log = Eval("window.log");
    std::vector<std::string> out;
    if (log.is_array()) {
      for (const Json& l : log) out.push_back(l.get<std::string>());
    }
    Eval("window.log = []");
    return out;
  }
};

TEST_F(ActionsTest, ClickAndHover) {
  // The overlay covers everything: nothing is clicked until it goes.
  auto st = Click(deadline(400ms), page(), css("#covered"));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "wait for element: context deadline exceeded");
  // An empty log shows that the wait ended without a click on the overlay or on the element under
  // it.
  EXPECT_EQ(Log(), std::vector<std::string>{});
  Eval("document.getElementById('overlay').remove()");

  struct Case {
    std::string_view name;
    std::string selector;
    // Only the start is compared because a line can say more, such as the word still at the end of
    // the slider's.
    std::string want;  // the log line, by prefix
  };
  const Case cases[] = {
      {"plain", "#plain", "click plain"},
      {"sliding in: clicked once still", "#slider", "click slider"},
      {"wider than the viewport: centre of the visible part", "#wide", "click wide 640"},
      {"below the viewport: scrolled first", "#below", "click below"},
      {"display contents: measured by its contents", "#contents", "click contents-span"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ten seconds are an upper limit for a slow machine. A click that can be made returns as
    // soon as it is done.
    ASSERT_TRUE(Click(deadline(10s), page(), css(c.selector)).has_value());
    std::vector<std::string> log = Log();
    std::vector<std::string> clicks;
    // Moving the pointer to the element can log other lines, such as the "over" ones checked
    // further down, so the clicks are picked out first.
    for (const auto& l : log) {
      if (l.starts_with("click")) clicks.push_back(l);
    }
    // Exactly one click is allowed, so an action that tried again after a successful click would
    // fail here. The check also has to stop the test, since clicks[0] is read next.
    ASSERT_EQ(clicks.size(), 1u) << ::testing::PrintToString(log);
    EXPECT_TRUE(clicks[0].starts_with(c.want)) << clicks[0];
    if (c.selector == "#slider") {
      EXPECT_TRUE(clicks[0].ends_with("still")) << clicks[0];
    }
  }

  // Disabled buttons are never clicked, yet hovering over them works.
  for (std::string sel : {"#disabled", "#aria-disabled"}) {
    SCOPED_TRACE(sel);
    // The deadline is short because this wait is meant to run out, so its whole length is added to
    // the test's time.
    st = Click(deadline(300ms), page(), css(sel));
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(), "wait for element: context deadline exceeded");
  }
  ASSERT_TRUE(Hover(deadline(10s), page(), css("#aria-disabled")).has_value());
  // The log was last emptied in the loop above, so it covers both refused clicks as well as the
  // hover, and the final loop can rule out a click from any of them.
  std::vector<std::string> log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "over aria-disabled"), log.end()) << ::testing::PrintToString(log);
  for (const auto& l : log) EXPECT_FALSE(l.starts_with("click")) << l;
}

// Runs the three ways of giving a form its values, each first where it works and then on elements
// that cannot take it. The steps share one page and one log, so their order matters to the log
// checks.
TEST_F(ActionsTest, FillSelectUpload) {
  ASSERT_TRUE(Fill(deadline(10s), page(), css("#text"), "new text").has_value());
  EXPECT_EQ(Eval("document.getElementById('text').value"), "new text");
  // The field still holds "new text" from the step before, so this shows that an empty value
  // clears it.
  ASSERT_TRUE(Fill(deadline(10s), page(), css("#text"), "").has_value());
  EXPECT_EQ(Eval("document.getElementById('text').value"), "");

  ASSERT_TRUE(Fill(deadline(10s), page(), css("#date"), "2026-12-27").has_value());
  EXPECT_EQ(Eval("document.getElementById('date').value"), "2026-12-27");
  // The whole log is compared, so setting the date must fire one input event and one change event,
  // in that order, and the text fills before it must have logged nothing.
  EXPECT_EQ(Log(), (std::vector<std::string>{"input date 2026-12-27", "change date 2026-12-27"}));

  ASSERT_TRUE(Fill(deadline(10s), page(), css("#editable"), "typed over").has_value());
  EXPECT_EQ(Eval("document.getElementById('editable').textContent"), "typed over");

  // These elements are waited for, as if they might become editable, so the error is the
  // deadline's.
  for (std::string sel : {"#readonly", "#inert", "#plain-div"}) {
    SCOPED_TRACE(sel);
    auto st = Fill(deadline(300ms), page(), css(sel), "x");
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(), "wait for element: context deadline exceeded");
  }
  // A target such as this one passes the wait and fails when it is prepared, so the error names
  // that step and not the deadline. Only the start is compared, since the rest of the text comes
  // from further down.
  auto st = Fill(deadline(10s), page(), css("#plain"), "x");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Message().starts_with("prepare text field: evaluate element: ")) << st.error().Message();

  ASSERT_TRUE(Select(deadline(10s), page(), css("#choice"), "b").has_value());
  EXPECT_EQ(Log(), (std::vector<std::string>{"input choice b", "change choice b"}));
  // An option that comes late is waited for.
  Eval("setTimeout(() => document.getElementById('choice').add(new Option('Late', 'late')), 200)");
  // The option appears about 200 ms after the script ran, so the call has to keep looking and
  // cannot fail on its first try.
  ASSERT_TRUE(Select(deadline(10s), page(), css("#choice"), "late").has_value());
  EXPECT_EQ(Eval("document.getElementById('choice').value"), "late");
  st = Select(deadline(300ms), page(), css("#choice-disabled"), "b");
  ASSERT_FALSE(st.has_value());
  // The value is read again because an error alone would not show that the choice was left
  // untouched.
  EXPECT_EQ(Eval("document.getElementById('choice-disabled').value"), "a");
  st = Select(deadline(10s), page(), css("#plain"), "b");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Message().starts_with("evaluate element: ")) << st.error().Message();

  base::testing::TempDir dir;
  std::string a = dir.Write("a.txt", "aaa"), b = dir.Write("b.txt", "bb");
  ASSERT_TRUE(Upload(deadline(10s), page(), css("#file"), {a, b}).has_value());
  // The names show that the order of the paths is kept, and the sizes, 3 for "aaa" and 2 for "bb",
  // that the browser found the files themselves.
  EXPECT_EQ(Eval("Array.from(document.getElementById('file').files, f => f.name + ':' + f.size).join(',')"),
            "a.txt:3,b.txt:2");
  EXPECT_FALSE(Upload(deadline(10s), page(), css("#plain"), {a}).has_value());
}

TEST_F(ActionsTest, KeysReachThePage) {
  // Key events go to the focused element, so the field must have the focus before the first press.
  Eval("document.getElementById('keys').focus()");
  struct Case {
    std::string text;
    Json want;
  };
  const Case cases[] = {
      // The key goes as given; only the text it types is upper case.
      {"Shift+a", {{"key", "a"}, {"code", "KeyA"}, {"keyCode", 65}, {"shift", true}}},
      {"Control+a", {{"key", "a"}, {"code", "KeyA"}, {"keyCode", 65}, {"ctrl", true}}},
      {"Space", {{"key", " "}, {"code", "Space"}, {"keyCode", 32}}},
      {"Enter", {{"key", "Enter"}, {"code", "Enter"}, {"keyCode", 13}}},
      {"Alt+ArrowLeft", {{"key", "ArrowLeft"}, {"code", "ArrowLeft"}, {"keyCode", 37}, {"alt", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(Key(deadline(10s), page(), c.text).has_value());
    std::vector<std::string> log = Log();
    // One press must log exactly one entry, so a key that was sent twice shows up here.
    ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
    Json got = Json::parse(log[0]);
    // Each modifier starts as false and the row overrides what it names. For Shift+a this leaves
    // shift true and the other three false, so a modifier that was not asked for fails the
    // comparison.
    Json want = {{"ctrl", false}, {"shift", false}, {"alt", false}, {"meta", false}};
    want.update(c.want);
    EXPECT_EQ(got, want);
  }
  // Typing and then Control+a selects the whole field.
  Eval("document.getElementById('keys').value = 'abc'");
  ASSERT_TRUE(Key(deadline(10s), page(), "Control+a").has_value());
  // The text has three characters, so a full selection runs from 0 to 3. The events checked above
  // would not show this, since they only tell that the key arrived.
  EXPECT_EQ(Eval("(e => [e.selectionStart, e.selectionEnd])(document.getElementById('keys'))"), Json({0, 3}));
  auto bad = Key(deadline(10s), page(), "F5");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), R"(press key: unsupported key "F5")");
}

TEST_F(ActionsTest, NavigationHistoryAndAddress) {
  // Chromium reports responses, with their HTTP status, only after the Network domain has been
  // enabled for the session.
  ASSERT_TRUE(page().Conn().CallRaw(deadline(10s), page().session, "Network.enable", "").has_value());
  auto status = Navigate(deadline(20s), page(), URLOf("history-a.html"));
  ASSERT_TRUE(status.has_value()) << status.error().Message();
  EXPECT_EQ(*status, 200);
  // Navigate returns at the response: the fragment step below must come after
  // this document has committed and loaded, or it is a navigation of its own.
  const std::string loaded_a =
      "document.readyState === 'complete' && location.href === '" + URLOf("history-a.html") + "'";
  // Polls for about five seconds, 250 rounds of 20 ms. Comparing with Json(true) treats other
  // results as not loaded yet.
  for (int i = 0; i < 250 && Eval(loaded_a) != Json(true); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(Eval(loaded_a), Json(true));
  status = Navigate(deadline(20s), page(), URLOf("history-a.html#part"));
  ASSERT_TRUE(status.has_value());
  // The fragment changes only the address, so there is no new document and no response to take a
  // status from.
  EXPECT_EQ(*status, 0);
  status = Navigate(deadline(20s), page(), URLOf("status/404"));
  // An HTTP error status is still an answer, so it comes back as a value and not as a failure.
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 404);

  // Navigate returns at the document's response; the page commits a moment later.
  auto waitURL = [&](const std::function<bool(const std::string&)>& done) {
    std::string url;
    for (int i = 0; i < 250 && !done(url = URL(deadline(10s), page()).value_or("")); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    return url;
  };
  ASSERT_TRUE(Navigate(deadline(20s), page(), URLOf("history-b.html")).has_value());
  // The step back counts from the current history entry, so history-b.html must have committed
  // first. The result is dropped because the address is read again below, where an error would be
  // shown.
  waitURL([&](const std::string& u) { return u == URLOf("history-b.html"); });
  auto url = URL(deadline(10s), page());
  ASSERT_TRUE(url.has_value()) << url.error().Message();
  EXPECT_EQ(*url, URLOf("history-b.html"));
  auto back = Back(deadline(10s), page());
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  // One entry back: the 404 page visited before.
  EXPECT_EQ(waitURL([&](const std::string& u) { return u == URLOf("status/404"); }), URLOf("status/404"));

  // The wheel scrolls; a zero horizontal delta is still sent.
  Load("actions.html");
  // Recording is on only around the wheel, and other commands that fall in between are skipped by
  // their method name.
  page().Conn().RecordCommands(true);
  ASSERT_TRUE(Wheel(deadline(10s), page(), 0, 600).has_value());
  bool sent = false;
  for (const cdp::SentCommand& c : page().Conn().Recorded()) {
    if (c.method != "Input.dispatchMouseEvent") continue;
    EXPECT_EQ(Json::parse(c.params),
              Json::parse(R"({"type":"mouseWheel","x":1.0,"y":1.0,"button":"none","deltaX":0.0,"deltaY":600.0})"));
    // Without this flag the loop would pass with nothing checked if no mouse event had been sent
    // at all.
    sent = true;
  }
  page().Conn().RecordCommands(false);
  EXPECT_TRUE(sent);
  // The page may scroll after the command has returned, so the position is polled for about two
  // seconds.
  for (int i = 0; i < 100 && Eval("scrollY") == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_GT(Eval("scrollY").get<double>(), 0);

  // A port nothing listens on.
  int closed_port = 0;
  {
    // The server takes a free port and gives it up at the end of this block, which leaves a number
    // that was valid a moment ago and now refuses connections.
    testing::TcpServer gone([](int) {});
    closed_port = gone.Port();
  }
  status = Navigate(deadline(20s), page(), "http://127.0.0.1:" + std::to_string(closed_port) + "/");
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Message(), "navigate: net::ERR_CONNECTION_REFUSED");
}

// A drag with each button held reaches the page with that button in
// `buttons` on every move, and nothing held once it is let go. A second
// button pressed during a drag is a move that adds it to the mask.
TEST_F(ActionsTest, PointerDragsCarryTheHeldButtonsToThePage) {
  Load("buttons.html");
  struct Step {
    std::string_view kind;
    int64_t button, buttons;
    std::string logged;  // "<type> <button> <buttons>" as the page saw it
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  // Builds a whole drag: a move to the spot, the press, two moves with the button held, the
  // release and a last free move. For the right button, drag(2, 2), the press is logged as
  // "pointerdown 2 2" and the held moves as "pointermove -1 2", where -1 is the DOM's value for no
  // button having changed.
  auto drag = [](int64_t button, int64_t buttons) {
    const std::string b = std::to_string(button), m = std::to_string(buttons);
    return std::vector<Step>{{"move", 0, 0, "pointermove -1 0"},
                             {"down", button, buttons, "pointerdown " + b + " " + m},
                             {"move", button, buttons, "pointermove -1 " + m},
                             {"move", button, buttons, "pointermove -1 " + m},
                             {"up", button, 0, "pointerup " + b + " 0"},
                             {"move", 0, 0, "pointermove -1 0"}};
  };
  // In the last case the mask goes 1, 3, 1, 0. The DOM fires pointerdown only for the first button
  // pressed and pointerup only for the last one let go, so the right button's press and release in
  // between arrive as moves that name button 2.
  const Case cases[] = {
      {"left", drag(0, 1)},
      {"right", drag(2, 2)},
      {"middle", drag(1, 4)},
      {"right added to left",
       {{"move", 0, 0, "pointermove -1 0"},
        {"down", 0, 1, "pointerdown 0 1"},
        {"down", 2, 3, "pointermove 2 3"},
        {"move", 2, 3, "pointermove -1 3"},
        {"up", 2, 1, "pointermove 2 1"},
        {"move", 0, 1, "pointermove -1 1"},
        {"up", 0, 0, "pointerup 0 0"}}},
  };
  // Declared outside the loop so that the position keeps growing over all cases. A move to where
  // the pointer already is might not reach the page as an event.
  double at = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> want, seen;
    for (const Step& s : c.steps) {
      // A new place for every move; a press or release where the pointer is.
      if (s.kind == "move") at += 10;
      auto st = PointerAt(deadline(10s), page(), s.kind, at, at, 0, s.button, s.buttons);
      ASSERT_TRUE(st.has_value()) << st.error().Message();
      want.push_back(s.logged);
      // Moves reach the page with its next frame, after the command's reply.
      for (int i = 0; i < 500 && seen.size() < want.size(); ++i) {
        // Each step waits for its own line before the next is sent. Two moves sent within one
        // frame could be merged into one event, and the sequence would come up short.
        for (std::string& l : Log()) seen.push_back(std::move(l));
        if (seen.size() < want.size()) std::this_thread::sleep_for(20ms);
      }
    }
    // Comparing the sequences whole also catches events that are extra or out of order.
    EXPECT_EQ(seen, want);
  }
}

TEST_F(ActionsTest, NavigationToASilentDocumentEndsWithTheContext) {
  ASSERT_TRUE(page().Conn().CallRaw(deadline(10s), page().session, "Network.enable", "").has_value());
  // Keeps every connection open without ever answering.
  std::mutex mu;
  // The handler adds to this list under mu, and the test takes the same lock before it closes the
  // descriptors.
  std::vector<int> held;
  {
    testing::TcpServer silent([&](int fd) {
      std::lock_guard lock(mu);
      // The duplicate keeps the connection open even when the server closes its own descriptor, so
      // the browser sees silence and not a closed connection.
      held.push_back(::dup(fd));
    });
    // Kept in a variable so that the test can ask below whether it was this context that ended the
    // wait.
    auto ctx = deadline(2s);
    auto status = Navigate(ctx, page(), "http://" + silent.Address() + "/");
    ASSERT_FALSE(status.has_value());
    EXPECT_TRUE(base::Is(status.error(), base::ErrDeadlineExceeded)) << status.error().Message();
    // The browser may hold its reply to Page.navigate until the document answers.
    EXPECT_TRUE(status.error().Message() == "navigate: context deadline exceeded" ||
                status.error().Message() == "wait for navigation: context deadline exceeded")
        << status.error().Message();
    EXPECT_TRUE(ctx.Ended());
  }
  {
    std::lock_guard lock(mu);
    // The duplicates belong to the test, so nothing else closes them.
    for (int fd : held) ::close(fd);
  }
  // The abandoned load holds nothing: the same page goes on navigating.
  auto status = Navigate(deadline(20s), page(), URLOf("history-a.html"));
  ASSERT_TRUE(status.has_value()) << status.error().Message();
  EXPECT_EQ(*status, 200);
}

// Checks both halves of a screenshot: the page is held still while it is taken, and afterwards it
// goes on as if nothing had happened.
TEST_F(ActionsTest, ScreenshotOfAStillPage) {
  Eval("document.getElementById('overlay').remove()");
  // Moves the animation to 2000 ms, a known place well away from its start, so that the checks
  // after the capture can tell a resumed animation from a restarted one.
  Json before = Eval("(() => { const g = document.getElementById('grow').getAnimations()[0];"
                     " g.currentTime = 2000; return g.currentTime; })()");
  ASSERT_EQ(before, 2000);
  auto png = Screenshot(deadline(20s), page());
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  // Reading the first four bytes below needs a longer vector, and a PNG signature alone already
  // takes eight.
  ASSERT_GT(png->size(), 8u);
  EXPECT_EQ(std::string(png->begin(), png->begin() + 4), "\x89PNG");
  // Neither the style element nor the window property used for the capture may stay behind in the
  // page.
  EXPECT_EQ(Eval("document.getElementById('__tandrel_capture_style') === null"), true);
  EXPECT_EQ(Eval("'__tandrel_capture_animations' in window"), false);
  Json after = Eval("(() => { const g = document.getElementById('grow').getAnimations()[0];"
                    " return [g.playState, g.currentTime]; })()");
  EXPECT_EQ(after[0], "running");
  // The animation runs on after the restore, so only a range can be checked.
  EXPECT_GE(after[1].get<double>(), 2000);
  EXPECT_LT(after[1].get<double>(), 9000);
  EXPECT_EQ(Eval("document.getElementById('spin').getAnimations()[0].playState"), "running");

  // While prepared, the finite animation sits at its end and the style is there.
  auto restore = PrepareScreenshot(deadline(10s), page());
  ASSERT_TRUE(restore.has_value());
  // getAnimations leaves out an animation that has finished and no longer has an effect, so an
  // empty list means this one was moved to its end.
  EXPECT_EQ(Eval("document.getElementById('grow').getAnimations().length"), 0);
  EXPECT_EQ(Eval("!!document.getElementById('__tandrel_capture_style')"), true);
  // The page stays still until the returned operation is called, and only then is the animation
  // listed again and running.
  ASSERT_TRUE((*restore)().has_value());
  EXPECT_EQ(Eval("document.getElementById('grow').getAnimations()[0].playState"), "running");
}

}  // namespace
}  // namespace tandrel::browser
