/*
 * Drives the text input from outside: a harness builds a small page around it and sends keys,
 * typed text, compositions, clipboard contents and pointer events, and the checks read back the
 * bound string and the answers of the input's handle. Many tests share a page object that owns the
 * string and the options; each build copies the options, builds the input and stores what the
 * handle answered. Those answers rest on the last layout, so a test that changes a probe or a
 * style runs another frame before it reads them. Selections and carets count code points.
 * Rectangles and probe points are relative to the input, so they are offset by its bounds before
 * they serve as pointer positions.
 */
#include "ui/fw/controls/text_input.h"

#include <gtest/gtest.h>

#include "ui/fw/controls/buttons.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/fw/text.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;

// A page with one input; each frame keeps what the input answered.
struct TypingPage {
  // Bound to the input by address and edited in place, so the page must stay where it is and
  // outlive the harness that runs its view.
  std::string text;
  TextInputOptions options;
  // Overwritten by every build. A test that needs a rectangle from one frame after running another
  // copies it out first.
  struct Answers {
    TextRange selection;
    int anchor = 0, caret = 0;
    bool focused = false, composing = false;
    std::optional<Rect> caret_rect, bounds;
    std::optional<int> index_at_probe;
    std::optional<Rect> char_bounds;
    std::string drawn;  // what the element says it draws where that is not its text
  } seen;
  // Relative to the input, like the rectangles in the answers. A new value counts only from the
  // next build, which is when the handle is asked about it.
  Point probe;
  // A code-point index, also read only during a build: set it, run a frame, then read the
  // character's bounds.
  int char_of_interest = 0;
  int key_hooks = 0, text_hooks = 0, submits = 0, focus_left = 0;

  // The view captures the page itself, so a test may change the text, the options or the probe
  // between frames and the next build picks them up.
  Tree::View View() {
    return [this](Ui& ui) {
      Style col;
      col.padding = Edges(10);
      col.align_items = Align::Start;
      ui.Column("page", col, [&] {
        // A copy for each build. The width and the automatic focus are set on the copy, so
        // whatever a test puts in those two options has no effect.
        TextInputOptions o = options;
        o.style.width = 300;
        o.auto_focus = true;
        TextInputHandle h = TextInput(ui, "input", &text, o);
        // The values follow the order in which Answers declares its members; adding or moving a
        // member there means changing this list too. The drawn text is not in the list, so the
        // assignment empties it and the next line fills it in.
        seen = {h.Selection(), h.Anchor(), h.Caret(), h.Focused(), h.Composing(), h.CaretRect(), h.Bounds(),
                h.IndexAt(probe), h.CharBounds(char_of_interest)};
        seen.drawn = h.node().text;
        // Gives the focus a second place to go, for the tests that take it away from the input.
        ui.Box("other", Style{}).Focusable();
      });
    };
  }
};

TEST(TextInput, ACompositionRunsNoHookUntilItCommits) {
  TypingPage page;
  page.options.multi_line = true;
  page.options.on_key = [&](const KeyEvent&, TextEdit&) {
    // Only counts: returning false leaves the key to the input, so the hook's presence does not
    // change the editing under test.
    ++page.key_hooks;
    return false;
  };
  page.options.on_text = [&](std::string_view, TextEdit&) {
    ++page.text_hooks;
    return false;
  };
  Harness h(page.View());
  h.Step();
  ASSERT_TRUE(page.seen.focused);

  h.Compose("n", 1);
  h.Compose("に", 1);
  EXPECT_TRUE(page.seen.composing);
  // The key is reported as taken although the text is empty and no hook ran: during a composition
  // the input claims it without applying it to the buffer.
  ASSERT_TRUE(h.Key("Backspace"));  // the input method's own, never the buffer's
  ASSERT_TRUE(h.Key("Left"));
  // The text is still empty after this: a composition is shown, but the bound string gets nothing
  // until the commit.
  h.Compose("にほ", 2);
  EXPECT_EQ(page.text, "");
  EXPECT_EQ(page.key_hooks, 0);
  EXPECT_EQ(page.text_hooks, 0);

  // Typed text arriving while a composition is open is its commit. It goes in without the
  // typed-text hook, so the counter is still 0 below.
  h.Type("日本");  // the commit
  h.Compose("", 0);
  EXPECT_EQ(page.text, "日本");
  EXPECT_FALSE(page.seen.composing);
  EXPECT_EQ(page.seen.caret, 2);
  EXPECT_EQ(page.key_hooks, 0);
  EXPECT_EQ(page.text_hooks, 0);

  // Once committed, hooks run again.
  h.Type("!");
  // Type("!") has raised the text counter to 1, and this Left raises the key counter to 1. The
  // commit before them added to neither.
  ASSERT_TRUE(h.Key("Left"));
  EXPECT_EQ(page.text_hooks, 1);
  EXPECT_EQ(page.key_hooks, 1);
  EXPECT_EQ(page.text, "日本!");
}

TEST(TextInput, TypedTextHookPairsBrackets) {
  TypingPage page;
  page.options.on_text = [](std::string_view typed, TextEdit& e) {
    // Declining everything but a lone "(" leaves other text, such as the "f" and the "x" below, to
    // the plain insertion.
    if (typed != "(") return false;
    const TextRange s = e.Selection();
    // Replaces the selection rather than inserting at the caret, as plain typing would. After "f"
    // the selection is {1, 1}, so the text becomes "f()" and the next line puts the caret at 2,
    // between the brackets.
    e.Replace(s.start, s.end, "()");
    e.Select(s.start + 1, s.start + 1);
    return true;
  };
  Harness h(page.View());
  h.Type("f");
  h.Type("(");
  EXPECT_EQ(page.text, "f()");
  EXPECT_EQ(page.seen.selection, (TextRange{2, 2}));
  h.Type("x");
  EXPECT_EQ(page.text, "f(x)");
  // The pairing undoes as one step.
  ASSERT_TRUE(h.Key("Ctrl+Z"));
  // The first undo takes back only the "x". The second takes back both brackets at once, and the
  // "f" typed before them is a step of its own and stays.
  EXPECT_EQ(page.text, "f()");
  ASSERT_TRUE(h.Key("Ctrl+Z"));
  EXPECT_EQ(page.text, "f");
}

TEST(TextInput, HookRangesOutsideTheTextAreClamped) {
  struct Case {
    std::string_view name;
    int from, to, anchor, caret;
    std::string_view want;
    TextRange selection;
  };
  // On "abcd", -10 to 100 becomes 0 to 4, so the whole text turns into "[]"; the selection is then
  // clamped against the new length, -3 to 99 becoming {0, 2}. The reversed pair 3, 1 is put in
  // order and replaces "bc". In the last case "[]" is appended, and 50 and 60 both end at 6.
  const Case cases[] = {
      {"before and past the text", -10, 100, -3, 99, "[]", {0, 2}},
      {"reversed", 3, 1, 2, 2, "a[]d", {2, 2}},
      {"a selection past the end", 4, 4, 50, 60, "abcd[]", {6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypingPage page;
    page.text = "abcd";
    page.options.on_key = [&](const KeyEvent& k, TextEdit& e) {
      // Keys other than F2 pass through, so the edit happens once, at the moment the test asks for
      // it.
      if (k.key != "F2") return false;
      e.Replace(c.from, c.to, "[]");
      e.Select(c.anchor, c.caret);
      return true;
    };
    Harness h(page.View());
    auto r = h.Key("F2");
    ASSERT_TRUE(r);
    // The result names the element that consumed the key. Here it is the input, because the hook
    // answered true on its behalf.
    EXPECT_EQ(r->key, "input");
    EXPECT_EQ(page.text, c.want);
    EXPECT_EQ(page.seen.selection, c.selection);
  }
}

TEST(TextInput, PasteHookSeesTheTextAndTypes) {
  TypingPage page;
  page.text = "ab";
  PasteEvent seen;
  bool take = true;
  page.options.on_paste = [&](const PasteEvent& ev, TextEdit& e) {
    seen = ev;
    // With take set, the hook puts its own text in place of everything and its true answer stops
    // the clipboard's text from being inserted as well.
    if (take) e.Replace(0, e.size(), "[picture]");
    return take;
  };
  Harness h(page.View());
  h.clipboard().text = "line one\r\nline two";
  h.clipboard().types = {"image/png", "text/plain"};
  ASSERT_TRUE(h.Key("Ctrl+V"));
  // The pair "\r\n" counts as one line break and gives one space, not two. The hook gets the text
  // after this conversion.
  EXPECT_EQ(seen.text, "line one line two");  // one line: a newline pastes as a space
  EXPECT_EQ(seen.types, (std::vector<std::string>{"image/png", "text/plain"}));
  EXPECT_EQ(page.text, "[picture]");

  // The same hook now only watches, so the input's own paste runs. Ctrl+A first makes that paste
  // replace "[picture]" instead of adding to it.
  take = false;
  ASSERT_TRUE(h.Key("Ctrl+A"));
  ASSERT_TRUE(h.Key("Ctrl+V"));
  EXPECT_EQ(page.text, "line one line two");
}

TEST(TextInput, EditingKeys) {
  struct Case {
    std::string_view name;
    bool multi_line;
    std::string start;
    // Counts presses of Right from the start, not code points. With a flag at the front one press
    // lands on code point 2, because the flag is two code points and one character.
    int caret;
    std::vector<std::string_view> keys;
    std::string want;
    // In code points, even where the keys move by whole characters: selecting the joined family
    // after "a" gives {1, 6}, five code points in one step.
    TextRange selection;
    float line_height = 0;  // the prose fields' 1.5 leaves room above and below the caret
  };
  // Three words of ten to a line of the 300-point field, in monospace.
  const std::string wrapped = "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg";
  // The moves can be followed by offsets. In "abcd\nxy\nlmnop" the first Down from 3 stops at 7,
  // the end of the short line; the second lands on 11, column 3 of the line starting at 8, so the
  // wanted column outlives the short line. A wrapped row holds 30 code points, so Down goes from 2
  // to 32 to 62. Each Backspace is its own undo step: two of them, two undos and one redo turn
  // "ab" into "a".
  const std::vector<Case> cases = {
      {"backspace and delete", false, "abcd", 2, {"Backspace", "Delete"}, "ad", {1, 1}},
      {"backspace at the start", false, "ab", 0, {"Backspace"}, "ab", {0, 0}},
      {"word back", false, "one two three", 13, {"Ctrl+Backspace"}, "one two ", {8, 8}},
      {"word forward delete", false, "one two", 0, {"Ctrl+Delete"}, " two", {0, 0}},
      {"shift extends by words", false, "one two three", 0, {"Ctrl+Shift+Right", "Ctrl+Shift+Right"}, "one two three", {0, 7}},
      {"left collapses a selection", false, "abcdef", 0, {"Shift+End", "Left"}, "abcdef", {0, 0}},
      {"select all and type over", false, "abc", 1, {"Ctrl+A", "Delete"}, "", {0, 0}},
      {"home and end", false, "abc", 1, {"End", "Shift+Home"}, "abc", {0, 3}},
      // A one-line field's stored text may hold a line break: its line is the whole text.
      {"end in one line passes a stored break", false, "ab\ncd", 1, {"End"}, "ab\ncd", {5, 5}},
      {"home in one line too", false, "ab\ncd", 4, {"Home"}, "ab\ncd", {0, 0}},
      {"end in many lines stops at the break", true, "ab\ncd", 1, {"End"}, "ab\ncd", {2, 2}},
      {"enter inserts a newline", true, "ab", 1, {"Enter"}, "a\nb", {2, 2}},
      {"shift+enter too", true, "ab", 2, {"Shift+Enter"}, "ab\n", {3, 3}},
      {"enter in one line does not", false, "ab", 1, {"Enter"}, "ab", {1, 1}},
      {"down keeps the column", true, "abcd\nxy\nlmnop", 3, {"Down", "Down"}, "abcd\nxy\nlmnop", {11, 11}},
      {"up from the first line goes to the start", true, "abcd\nxy", 2, {"Up"}, "abcd\nxy", {0, 0}},
      {"down from the last line goes to the end", true, "ab\nxyz", 4, {"Down"}, "ab\nxyz", {6, 6}},
      {"ctrl+end", true, "ab\ncd", 0, {"Ctrl+End"}, "ab\ncd", {5, 5}},
      {"down at a tall line height", true, "abc\ndef", 1, {"Down"}, "abc\ndef", {5, 5}, 1.5f},
      {"up at a tall line height", true, "abc\ndef", 7, {"Up"}, "abc\ndef", {3, 3}, 1.5f},
      {"down twice keeps the column at a tall line height", true, "abcd\nxy\nlmnop", 3, {"Down", "Down"},
       "abcd\nxy\nlmnop", {11, 11}, 1.5f},
      {"down through wrapped lines", true, wrapped, 2, {"Down", "Down"}, wrapped, {62, 62}, 1.5f},
      {"up through wrapped lines", true, wrapped, 62, {"Up"}, wrapped, {32, 32}, 1.5f},
      {"down through wrapped lines at the font's own height", true, wrapped, 2, {"Down"}, wrapped, {32, 32}},
      {"undo and redo", false, "ab", 2, {"Backspace", "Backspace", "Ctrl+Z", "Ctrl+Z", "Ctrl+Shift+Z"}, "a", {1, 1}},
      {"ctrl+y redoes", false, "ab", 2, {"Backspace", "Ctrl+Z", "Ctrl+Y"}, "a", {1, 1}},
      // Whole characters: a flag, a skin-toned hand and a joined family are
      // one each, and so is a letter with its mark.
      {"backspace takes a flag whole", false, "a\U0001F1EB\U0001F1F7", 0, {"End", "Backspace"}, "a", {1, 1}},
      {"backspace takes a joined family whole", false, "a\U0001F468\u200D\U0001F469\u200D\U0001F467", 0,
       {"End", "Backspace"}, "a", {1, 1}},
      {"backspace takes a skin-toned hand whole", false, "\U0001F44B\U0001F3FDb", 1, {"Backspace"}, "b", {0, 0}},
      {"delete takes a flag whole", false, "\U0001F1EB\U0001F1F7b", 0, {"Delete"}, "b", {0, 0}},
      {"delete takes a letter with its mark", false, "e\u0301x", 0, {"Delete"}, "x", {0, 0}},
      {"shift+left chooses a family whole", false, "a\U0001F468\u200D\U0001F469\u200D\U0001F467", 0,
       {"End", "Shift+Left"}, "a\U0001F468\u200D\U0001F469\u200D\U0001F467", {1, 6}},
      {"right steps over a flag", false, "\U0001F1EB\U0001F1F7b", 1, {"Shift+Right"},
       "\U0001F1EB\U0001F1F7b", {2, 3}},
      {"left steps over a letter's mark", false, "ae\u0301", 0, {"End", "Left", "Left"}, "ae\u0301", {0, 0}},
      {"backspace after a Devanagari vowel sign takes the sign alone", false, "\u0915\u093F", 0,
       {"End", "Backspace"}, "\u0915", {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypingPage page;
    page.text = c.start;
    page.options.multi_line = c.multi_line;
    // Equal letter widths make the wrapped cases predictable: each row takes the same number of
    // letters, so a column is the same offset in every row.
    page.options.text_style.family = Family::Mono;
    // A case that gives no line height passes 0, which leaves the font's own height; the taller
    // cases pass 1.5.
    page.options.text_style.line_height = c.line_height;
    Harness h(page.View());
    h.Step();
    ASSERT_TRUE(page.seen.focused);
    // Place the caret with a click-free key walk: Ctrl+Home, then Right.
    ASSERT_TRUE(h.Key("Ctrl+Home"));
    // Each press must be taken by some element, so a start position the text cannot reach fails
    // here rather than in the comparison below.
    for (int i = 0; i < c.caret; ++i) ASSERT_TRUE(h.Key("Right"));
    for (std::string_view k : c.keys) ASSERT_TRUE(h.Key(k));
    EXPECT_EQ(page.text, c.want);
    EXPECT_EQ(page.seen.selection, c.selection);
  }
}

TEST(TextInput, KeysItLeavesReachTheWindow) {
  struct Case {
    std::string_view chord;
    bool multi_line;
    std::string_view reached;
  };
  // Plain and shifted letters and Space belong to the input. Tab, Escape, function keys and the
  // Ctrl and Alt chords listed here go on to the window. Up is the input's only with many lines,
  // even when the text is empty. Enter in the one-line case passes on, with no submit callback
  // set.
  const Case cases[] = {
      {"K", false, "input"},          {"Shift+K", false, "input"},  {"Space", false, "input"},
      {"Tab", false, "window"},       {"Escape", false, "window"},  {"F5", false, "window"},
      {"Ctrl+Enter", true, "window"}, {"Ctrl+K", false, "window"},  {"Up", false, "window"},
      {"Up", true, "input"},          {"Enter", false, "window"},   {"Alt+Left", false, "window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chord) + (c.multi_line ? " (multi-line)" : ""));
    std::string text;
    Harness h([&](Ui& ui) {
      // The surrounding box takes every key that reaches it, so the key named in the result tells
      // whether the input consumed the chord or let it through.
      ui.Box("window", {}, [&] {
        TextInputOptions o;
        o.multi_line = c.multi_line;
        o.auto_focus = true;
        TextInput(ui, "input", &text, o);
      }).OnKey([](const KeyEvent&) { return true; });
    });
    h.Step();
    auto r = h.Key(c.chord);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, c.reached);
  }
}

TEST(TextInput, CutCopyPasteUseTheClipboard) {
  TypingPage page;
  page.text = "hello world";
  page.options.multi_line = true;
  Harness h(page.View());
  ASSERT_TRUE(h.Key("Ctrl+Home"));
  // Extends to the end of the word and leaves the space out, which is why the copy is "hello" and
  // the cut leaves " world".
  ASSERT_TRUE(h.Key("Ctrl+Shift+Right"));
  ASSERT_TRUE(h.Key("Ctrl+C"));
  EXPECT_EQ(h.clipboard().text, "hello");
  // Cuts the same range that was copied: copying left the selection standing.
  ASSERT_TRUE(h.Key("Ctrl+X"));
  EXPECT_EQ(page.text, " world");
  ASSERT_TRUE(h.Key("Ctrl+End"));
  // With many lines the break is kept when pasted; a one-line input would turn it into a space.
  h.clipboard().text = "\nagain";
  ASSERT_TRUE(h.Key("Ctrl+V"));
  EXPECT_EQ(page.text, " world\nagain");
}

TEST(TextInput, ASubmitAndTheFocusLeaving) {
  TypingPage page;
  page.options.on_submit = [&] { ++page.submits; };
  page.options.on_focus_left = [&] { ++page.focus_left; };
  Harness h(page.View());
  h.Type("go");
  ASSERT_TRUE(h.Key("Enter"));
  EXPECT_EQ(page.submits, 1);
  // Submitting keeps the focus where it is, so the callback for losing it has not run yet.
  EXPECT_EQ(page.focus_left, 0);
  ASSERT_TRUE(h.FocusKey("other"));
  // Moving the focus does not call back by itself. The callback runs while the next frame is
  // built, so the count is read after this step.
  h.Step();
  EXPECT_EQ(page.focus_left, 1);
  EXPECT_FALSE(page.seen.focused);
  // Keys go elsewhere now.
  h.Type("x");
  EXPECT_EQ(page.text, "go");
}

TEST(TextInput, AnswersCaretAndCharacterGeometry) {
  TypingPage page;
  page.text = "abc";
  page.char_of_interest = 1;
  Harness h(page.View());
  h.Step();
  ASSERT_TRUE(page.seen.bounds);
  ASSERT_TRUE(page.seen.caret_rect);
  ASSERT_TRUE(page.seen.char_bounds);
  // Copied because each later frame replaces the stored answers. The text does not change, so the
  // rectangle stays right for the clicks below.
  const Rect b = *page.seen.char_bounds;
  EXPECT_GT(b.w, 0);
  EXPECT_GT(b.h, 0);
  // The character's own middle holds it; the space past the text holds none.
  page.probe = b.Center();
  h.Step();
  EXPECT_EQ(page.seen.index_at_probe, 1);
  // The field is 300 wide and "abc" fills a small part of it, so a point 5 short of the right edge
  // is inside the element but past the text.
  page.probe = {page.seen.bounds->w - 5, b.Center().y};
  h.Step();
  EXPECT_EQ(page.seen.index_at_probe, std::nullopt);

  // A click between b and c puts the caret there.
  const Rect in = *page.seen.bounds;
  // Half a point inside the right edge of "b" is nearer to its end than to its start, so the caret
  // goes to 2, not 1. The sums turn input-relative positions into window points.
  h.ClickAt({in.x + b.x + b.w - 0.5f, in.y + b.Center().y});
  EXPECT_EQ(page.seen.caret, 2);
  ASSERT_TRUE(page.seen.caret_rect);
  EXPECT_NEAR(page.seen.caret_rect->x, b.x + b.w, 0.01);
  // A double click selects the word.
  h.ClickAt({in.x + b.Center().x, in.y + b.Center().y}, 2);
  EXPECT_EQ(page.seen.selection, (TextRange{0, 3}));
}

// Marked characters are drawn as their marks, one character each to the
// caret, the keys and the pointer, while the bound text keeps them as they
// are: an edited outside text shows what it holds.
TEST(TextInput, MarkedCharactersShowAsMarksAndStayInTheText) {
  TypingPage page;
  // The escape takes exactly four hex digits, so the "b" after it is an ordinary letter and the
  // text is three code points long.
  page.text = "a\u202eb";
  page.char_of_interest = 1;
  // Called with a byte offset, not a code-point index, so it compares the bytes that begin there.
  page.options.marked = [](std::string_view t, size_t at) { return t.substr(at).starts_with("\u202e"); };
  Harness h(page.View());
  h.Step();
  ASSERT_TRUE(page.seen.focused);
  ASSERT_TRUE(page.seen.char_bounds);
  // The mark is far wider than one letter, and reads left to right.
  TextStyle plain;
  const float letter = TextSystem::ForThread().Layout("a", plain, -1)->Metrics().size.w;
  // The mark is eight glyphs wide, so four letter widths is a loose bound that still tells it from
  // a character drawn as nothing or as one glyph.
  EXPECT_GT(page.seen.char_bounds->w, 4 * letter);
  // The middle of the mark holds its one character; a click on its right
  // half puts the caret after it.
  page.probe = page.seen.char_bounds->Center();
  h.Step();
  EXPECT_EQ(page.seen.index_at_probe, 1);
  // Both are copied together, before the clicks rebuild the page and replace the answers.
  const Rect in = *page.seen.bounds, m = *page.seen.char_bounds;
  h.ClickAt({in.x + m.x + m.w * 0.8f, in.y + m.Center().y});
  EXPECT_EQ(page.seen.caret, 2);
  // The left part of the mark gives the position before it and the right part the one after it. No
  // position lies inside, however wide the mark is drawn.
  h.ClickAt({in.x + m.x + m.w * 0.2f, in.y + m.Center().y});
  EXPECT_EQ(page.seen.caret, 1);
  // One Right steps over the mark; typing lands after it; Backspace removes
  // the marked character whole.
  ASSERT_TRUE(h.Key("Right"));
  EXPECT_EQ(page.seen.caret, 2);
  // Left and then Right cross the mark in one step each, so the caret is back at 2 and the next
  // letter lands between the mark and "b".
  ASSERT_TRUE(h.Key("Left"));
  ASSERT_TRUE(h.Key("Right"));
  // Goes straight to the tree, which answers whether the text was taken; the step after it
  // rebuilds the page.
  ASSERT_TRUE(h.tree().Text("x"));
  h.Step();
  EXPECT_EQ(page.text, "a\u202exb");
  // Moves from after the "x" to just before it, so Backspace meets the marked character and not
  // the typed letter.
  ASSERT_TRUE(h.Key("Left"));
  ASSERT_TRUE(h.Key("Backspace"));
  EXPECT_EQ(page.text, "axb");
}

// A field opened on a stored text changes only what the keys ask for: a NUL,
// a control character, a direction override, a zero-width space and a
// literal "⟦" stay byte for byte beside edits, each drawn as its mark and
// one caret position.
TEST(TextInput, EditsKeepMarkedCharactersByteForByte) {
  using namespace std::string_view_literals;
  struct Char {
    std::string_view name, bytes, mark;
  };
  // The NUL needs the sv suffix: it keeps the length of 1, where a view made from a plain C string
  // would stop at the zero byte and be empty. The literal open bracket gets a mark too, so stored
  // text that merely spells out a mark cannot look like a real one.
  const Char chars[] = {
      {"NUL", "\0"sv, "\u27e6U+0000\u27e7"},
      {"BEL", "\a", "\u27e6U+0007\u27e7"},
      {"U+202E", "\u202e", "\u27e6U+202E\u27e7"},
      {"U+200B", "\u200b", "\u27e6U+200B\u27e7"},
      {"a literal open mark", "\u27e6", "\u27e6U+27E6\u27e7"},
  };
  struct Edit {
    std::string_view name;
    int rights;                     // from the start; -1: End
    std::string_view key, typed;    // then a key, or typed text
    std::string_view before, after;  // what stands around the character after
  };
  // "Before" has six letters, so six presses of Right stop in front of the special character and a
  // seventh crosses it. Deleting from 6 or 7 therefore hits the letter next to it, and the
  // character itself must survive.
  const Edit edits[] = {
      {"typed at the end", -1, "", " x", "Before", "after x"},
      {"typed in the middle", 1, "", "-", "B-efore", "after"},
      {"typed right after it (one step over the mark)", 7, "", "!", "Before", "!after"},
      {"the letter before it deleted", 6, "Backspace", "", "Befor", "after"},
      {"the letter after it deleted", 7, "Delete", "", "Before", "fter"},
  };
  for (const Char& c : chars) {
    for (const Edit& e : edits) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::string(e.name));
      TypingPage page;
      page.text = "Before" + std::string(c.bytes) + "after";
      // A copy, since the input edits the bound string in place and there would be nothing to
      // compare with afterwards.
      const std::string stored = page.text;
      page.options.marked = [](std::string_view t, size_t at) {
        // Cuts out just the bytes of the one character at this offset before decoding, so the rest
        // of the text is not decoded again for each question.
        const char32_t r = DecodeUtf8(t.substr(at, CharBytes(t, at)))[0];
        // NUL and BEL fall under the control range; the tab is excepted and would be drawn as
        // itself. The other three are named by code point.
        return (r < 0x20 && r != '\t') || r == 0x202E || r == 0x200B || r == 0x27E6;
      };
      Harness h(page.View());
      h.Step();
      ASSERT_TRUE(page.seen.focused);
      EXPECT_EQ(page.text, stored);  // opening changes nothing
      // The drawn text differs from the bound one: the marks exist only on the element and never
      // enter the string.
      EXPECT_EQ(page.seen.drawn, "Before" + std::string(c.mark) + "after");
      ASSERT_TRUE(h.Key(e.rights < 0 ? "End" : "Home").has_value());
      for (int i = 0; i < e.rights; ++i) ASSERT_TRUE(h.Key("Right").has_value());
      if (!e.key.empty()) {
        ASSERT_TRUE(h.Key(e.key).has_value());
      }
      if (!e.typed.empty()) h.Type(e.typed);
      h.Step();
      // Compares whole strings, so a changed, doubled or dropped special character fails as surely
      // as a wrong edit. The next line checks that the drawn text followed the edit.
      EXPECT_EQ(page.text, std::string(e.before) + std::string(c.bytes) + std::string(e.after));
      EXPECT_EQ(page.seen.drawn, std::string(e.before) + std::string(c.mark) + std::string(e.after));
    }
  }
}

TEST(TextInput, GrowsWithItsLinesWithinTheLimits) {
  struct Case {
    std::string_view name;
    int lines, min_lines, max_lines;
    int shown;
  };
  // The third case asks for up to 40 lines and still gets 12, the hard upper limit. The last holds
  // one line and keeps the height of three.
  const Case cases[] = {
      {"one line", 1, 1, 12, 1},
      {"five lines", 5, 1, 12, 5},
      {"at most twelve", 30, 1, 40, 12},
      {"at most the given", 30, 1, 4, 4},
      {"at least the given", 1, 3, 12, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypingPage page;
    page.options.multi_line = true;
    // Without a frame the height is the lines alone, so it can be compared with a plain multiple
    // of one line.
    page.options.framed = false;
    page.options.min_lines = c.min_lines;
    page.options.max_lines = c.max_lines;
    page.options.text_style.line_height = 1.5;
    // Breaks go between the lines only. One after the last would start another, empty line and
    // make every count one too high.
    for (int i = 0; i < c.lines; ++i) page.text += i ? "\nline" : "line";
    Harness h(page.View());
    h.Step();
    TextStyle style;
    style.line_height = 1.5f;
    // An empty text still lays out as one line, which gives the height of a line in this style.
    const float line = TextSystem::ForThread().Layout("", style, -1)->Metrics().size.h;
    ASSERT_TRUE(page.seen.bounds);
    EXPECT_NEAR(page.seen.bounds->h, c.shown * line, 0.5);
  }
}

// A label beside a field in a row aligning on baselines stands on the
// field's first line of text (where it or its placeholder draws), not on
// the field's bottom edge: framed or bare, one line or a draft of several,
// empty or filled, the field straight in the row or inside a column.
TEST(TextInput, ARowOnBaselinesLinesALabelUpWithTheFieldsText) {
  struct Case {
    std::string_view name;
    bool framed, multi_line, nested;
    std::string text;
  };
  const Case cases[] = {
      {"framed, empty", true, false, false, ""},
      {"framed, filled", true, false, false, "session-42"},
      {"bare", false, false, false, "session-42"},
      {"a draft of three lines", true, true, false, "one\ntwo\nthree"},
      {"inside a column", true, false, true, "session-42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    Harness h([&](Ui& ui) {
      Style row;
      row.axis = Axis::Row;
      row.align_items = Align::Baseline;
      row.padding = Edges(10);
      row.Gap(12);
      ui.Box("row", row, [&] {
        // The label is set at 12 and the field at 13, so their baselines lie at different depths
        // and lining up the tops would not pass for lining up the text.
        ui.Text("label", "Session", TextStyle{.size = 12});
        auto field = [&] {
          TextInputOptions o;
          o.framed = c.framed;
          o.multi_line = c.multi_line;
          // Three lines at least for the draft, so its bottom edge is well away from the first
          // line the label should stand on.
          o.min_lines = c.multi_line ? 3 : 1;
          o.placeholder = "Name";
          o.text_style.size = 13;
          o.style.width = 240;
          TextInput(ui, "field", &text, o);
        };
        // The column in between must pass on the baseline of the field inside it for the row to
        // line the label up.
        if (c.nested) ui.Column("wrap", {}, field);
        else field();
      });
    });
    h.Step();
    auto label = h.Find("label"), field = h.Find("field");
    ASSERT_TRUE(label && field);
    const float label_base = TextSystem::ForThread().Layout("Session", TextStyle{.size = 12}, -1)->Metrics().baseline;
    TextStyle fs;
    fs.size = 13;
    const float field_base = TextSystem::ForThread().Layout("", fs, -1)->Metrics().baseline;
    // How far the text starts below the top of the field: 1 + 4 = 5 for a framed line, 1 + 6 = 7
    // for a framed draft and 0 for a bare field.
    const float inset = c.framed ? 1 + (c.multi_line ? 6 : 4) : 0;  // the frame's border and padding
    // Both sides are window heights of a baseline: the top of the element, plus any inset, plus
    // the baseline's depth within a line.
    EXPECT_NEAR(label->bounds.y + label_base, field->bounds.y + inset + field_base, 0.5);
  }
}

// A one-line field whose stored text holds line breaks shows its first
// line, and every line while it is edited, so what is typed is seen.
TEST(TextInput, AOneLineFieldShowsEveryStoredLineWhileEdited) {
  TypingPage page;
  page.options.framed = false;
  page.text = "Checkout\nflow\nv1";
  Harness h(page.View());
  h.Step();
  const float line = TextSystem::ForThread().Layout("", TextStyle{}, -1)->Metrics().size.h;
  ASSERT_TRUE(page.seen.focused);
  // End goes past the stored breaks to the end of the whole text, so the typing lands after "v1"
  // on the third line.
  ASSERT_TRUE(h.Key("End"));
  h.Type(" v2");
  EXPECT_EQ(page.text, "Checkout\nflow\nv1 v2");
  ASSERT_TRUE(page.seen.bounds);
  EXPECT_NEAR(page.seen.bounds->h, 3 * line, 0.5);
  // The caret, after what was typed, is on the last line, inside the field.
  ASSERT_TRUE(page.seen.caret_rect);
  // The third line starts two line heights down. A caret drawn higher would show that the lines
  // below the first were not laid out.
  EXPECT_GE(page.seen.caret_rect->y, 2 * line - 0.5);
  ASSERT_TRUE(h.FocusKey("other"));
  h.Step();
  ASSERT_FALSE(page.seen.focused);
  ASSERT_TRUE(page.seen.bounds);
  // The stored breaks are still in the text; only the shown height falls back to one line once the
  // focus has gone.
  EXPECT_NEAR(page.seen.bounds->h, line, 0.5);
}

// Held to fewer lines than it holds (a rename field in a header), it keeps
// that height and scrolls to the caret as it moves between the lines.
TEST(TextInput, AOneLineFieldOfManyStoredLinesScrollsWithinItsHeight) {
  TypingPage page;
  page.options.framed = false;
  const float line = TextSystem::ForThread().Layout("", TextStyle{}, -1)->Metrics().size.h;
  // Room for two of the six lines, so the caret cannot be in sight at both ends without scrolling.
  page.options.style.max_height = 2 * line;
  page.text = "one\ntwo\nthree\nfour\nfive\nsix";
  Harness h(page.View());
  h.Step();
  ASSERT_TRUE(page.seen.focused);
  // End scrolls down to the last line first; Home must then bring the first line back, so both
  // directions are covered.
  for (const char* key : {"End", "Home"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(h.Key(key));
    h.Step();
    ASSERT_TRUE(page.seen.bounds);
    EXPECT_NEAR(page.seen.bounds->h, 2 * line, 0.5);
    ASSERT_TRUE(page.seen.caret_rect) << "the caret is in sight";
    EXPECT_GE(page.seen.caret_rect->y, -0.5);
    EXPECT_LE(page.seen.caret_rect->y + page.seen.caret_rect->h, page.seen.bounds->h + 0.5);
  }
}

TEST(TextInput, ANewTextStyleLaysOutAgain) {
  TypingPage page;
  page.text = "abc";
  Harness h(page.View());
  h.Step();
  const float small = page.seen.bounds->h;
  page.options.text_style.size = 26;
  // Takes two frames: one to lay out the text in the new style, and one whose answers come from
  // that layout.
  h.Step(2);
  EXPECT_GT(page.seen.bounds->h, small * 1.6f);
  ASSERT_TRUE(page.seen.caret_rect);
  EXPECT_GT(page.seen.caret_rect->h, 26);
}

TEST(TextInput, ScrollsToKeepTheCaretInSight) {
  TypingPage page;
  page.options.multi_line = true;
  page.options.max_lines = 3;
  for (int i = 0; i < 20; ++i) page.text += "line\n";
  Harness h(page.View());
  ASSERT_TRUE(h.Key("Ctrl+End"));
  ASSERT_TRUE(page.seen.caret_rect);
  EXPECT_LE(page.seen.caret_rect->y + page.seen.caret_rect->h, page.seen.bounds->h);
  ASSERT_TRUE(h.Key("Ctrl+Home"));
  ASSERT_TRUE(page.seen.caret_rect);
  EXPECT_GE(page.seen.caret_rect->y, 0);
}

TEST(TextInput, DisabledTakesNoInputAndIsDimmed) {
  TypingPage page;
  page.text = "fixed";
  page.options.disabled = true;
  Harness h(page.View());
  // The page always asks for automatic focus, so this also shows that a disabled input does not
  // take it.
  EXPECT_FALSE(page.seen.focused);
  // Even when the focus is requested by key, the text typed next must not reach the string.
  ASSERT_TRUE(h.FocusKey("input"));
  h.Type("x");
  EXPECT_EQ(page.text, "fixed");
  const Node* n = h.tree().Find("input");
  ASSERT_NE(n, nullptr);
  EXPECT_FLOAT_EQ(n->style.opacity, 0.5f);
}

TEST(TextInput, AnOutsideChangeOfTheBoundStringShows) {
  TypingPage page;
  page.text = "abc";
  Harness h(page.View());
  ASSERT_TRUE(h.Key("End"));
  // Written behind the input's back while its caret stands at 3. The next build has to take over
  // the new text and bring the caret within it.
  page.text = "x";
  h.Step();
  EXPECT_EQ(page.seen.caret, 1);  // clamped to the new text
  // Must go into the new text: an input still holding the old one would write "abc" back along
  // with the letter.
  h.Type("y");
  EXPECT_EQ(page.text, "xy");
}

TEST(TextInput, ANameToEditOpensSelected) {
  struct Case {
    std::string_view name;
    bool select_all;
    std::vector<std::string> keys;
    std::string typed, want;
  };
  // With "QA" selected, Right collapses to the end at 2 and Left to the start at 0, so the typed
  // text goes after or before the name. With no arrow the typing replaces it.
  const Case cases[] = {
      {"typing replaces the name", true, {}, "Done", "Done"},
      {"an arrow keeps it", true, {"Right"}, " review", "QA review"},
      {"Left goes before it", true, {"Left"}, "Old ", "Old QA"},
      {"without the option the caret is at the start", false, {}, "x", "xQA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypingPage page;
    page.text = "QA";
    page.options.select_all = c.select_all;
    Harness h(page.View());
    if (c.select_all) {
      // Read right after the harness is made, so the very first build must already answer with the
      // whole text selected.
      EXPECT_EQ(page.seen.selection, (TextRange{0, 2}));
    }
    for (const std::string& k : c.keys) ASSERT_TRUE(h.Key(k));
    h.Type(c.typed);
    EXPECT_EQ(page.text, c.want);
  }
}
// Tab into a filled field chooses its whole text, so typing replaces it, as
// Shift+Tab back does; a click into it places the caret, and a field of
// many lines (a draft) keeps its caret.
TEST(TextInput, TabIntoAFilledFieldChoosesItsText) {
  struct Case {
    std::string_view name;
    std::string_view how;  // "Tab", "Shift+Tab" or "click"
    std::string want;
    bool multi_line = false;
  } cases[] = {
      {"Tab", "Tab", "Bo"},
      {"Shift+Tab", "Shift+Tab", "Bo"},
      {"a click", "click", "rootBo"},
      {"Tab into many lines", "Tab", "Boroot", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string invite, name = "root";
    Harness h([&](Ui& ui) {
      ui.Column("sheet", {}, [&] {
        TextInputOptions o;
        o.style.width = 200;
        o.auto_focus = true;
        // For Shift+Tab the filled field is built before the empty one, because going backwards
        // has to arrive at it.
        if (c.how == "Shift+Tab") TextInput(ui, "name", &name, o);
        TextInput(ui, "invite", &invite, o);
        // Only the fields built above may ask for the focus. If this one did too, the Tab case
        // could start on the field it should move to.
        o.auto_focus = false;
        o.multi_line = c.multi_line;
        if (c.how != "Shift+Tab") TextInput(ui, "name", &name, o);
      });
    });
    h.Step();
    // Both fields asked for the focus in this case, so it is placed on the empty one explicitly
    // before the key goes back.
    if (c.how == "Shift+Tab") ASSERT_TRUE(h.FocusKey("invite"));
    if (c.how == "click") {
      const auto at = h.Find("name");
      ASSERT_TRUE(at);
      // Two points inside the right edge lies past the end of "root", so the click puts the caret
      // at 4 and typing gives "rootBo".
      h.ClickAt({at->bounds.Right() - 2, at->bounds.y + at->bounds.h / 2});
    } else {
      ASSERT_TRUE(h.Key(c.how));
    }
    h.Step();
    const Node* focused = h.tree().FocusedNode();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->key.text(), "name");
    h.Type("Bo");
    EXPECT_EQ(name, c.want);
    EXPECT_EQ(invite, "");
  }
}

// Counts pixels near a colour in a rectangle of a picture.
int Near(const Picture& pic, Rect r, Color c) {
  int n = 0;
  // The rectangle is cut to the picture, so one that reaches past an edge counts the part inside
  // instead of reading beyond the pixels.
  for (int y = std::max(0, int(r.y)); y < std::min(pic.height, int(r.Bottom())); ++y)
    for (int x = std::max(0, int(r.x)); x < std::min(pic.width, int(r.Right())); ++x) {
      // A pixel is one 32-bit value with red, green and blue in its lower three bytes; the top
      // byte is ignored.
      const uint32_t p = pic.pixels[y * pic.width + x];
      const float pr = ((p >> 16) & 0xff) / 255.0f, pg = ((p >> 8) & 0xff) / 255.0f, pb = (p & 0xff) / 255.0f;
      // Each channel may be off by just under 0.2, about 51 steps of 255, so partly blended edge
      // pixels still count.
      if (std::abs(pr - c.r) < 0.2f && std::abs(pg - c.g) < 0.2f && std::abs(pb - c.b) < 0.2f) ++n;
    }
  return n;
}

TEST(TextInput, DrawsAttributedRanges) {
  const Color red = Color::Rgb(0xe02020), yellow = Color::Rgb(0xf5d000), green = Color::Rgb(0x20a040);
  TypingPage page;
  page.text = "plain wrong marked struck";
  page.options.framed = false;
  page.options.text_style.size = 16;
  auto range = [](int start, int end) {
    TextAttribute a;
    a.start = start;
    a.end = end;
    return a;
  };
  // The offsets follow the words: "wrong" is 6 to 11, "marked" 12 to 18 and "struck" 19 to 25. The
  // bold range is clamped to 0 to 25 and overlaps all three, so their looks have to combine with
  // it.
  TextAttribute wavy = range(6, 11), marked = range(12, 18), struck = range(19, 25), bold = range(-4, 1000);
  wavy.wavy_underline = red;
  marked.background = yellow;
  marked.background_radius = 3;
  struck.strikethrough = true;
  struck.color = green;
  bold.weight = 700;  // a range past both ends is clamped
  page.options.attributes = {wavy, marked, struck, bold};
  page.char_of_interest = 6;
  Harness h(page.View());
  h.Step();
  ASSERT_TRUE(page.seen.bounds && page.seen.char_bounds);
  Painter p;
  PaintTree(h.tree(), p);
  Renderer r(1);
  // Drawn before the helper below runs more frames. Those frames only ask for other characters'
  // bounds, so the picture still matches the positions they give.
  Picture pic = r.Render(p.list(), 400, 80);
  const Rect in = *page.seen.bounds;
  const Rect ch = *page.seen.char_bounds;
  const float line_top = in.y + ch.y, line_bottom = in.y + ch.Bottom();
  // The wavy line sits below "wrong" and nowhere under "plain".
  auto under = [&](int from, int to) {
    // The handle answers for one character per frame, so a word takes two frames: its first
    // character for the left edge and its last, to - 1, for the right.
    page.char_of_interest = from;
    h.Step();
    const float x0 = in.x + page.seen.char_bounds->x;
    page.char_of_interest = to - 1;
    h.Step();
    const float x1 = in.x + page.seen.char_bounds->Right();
    return Rect{x0, line_top, x1 - x0, line_bottom - line_top};
  };
  const Rect plain = under(0, 5), wrong = under(6, 11), mark = under(12, 18), strike = under(19, 25);
  EXPECT_GT(Near(pic, wrong, red), 10);
  EXPECT_EQ(Near(pic, plain, red), 0);
  // The letters cover part of the background, so a third of the area is asked for rather than all
  // of it.
  EXPECT_GT(Near(pic, mark, yellow), mark.w * mark.h / 3);
  EXPECT_EQ(Near(pic, plain, yellow), 0);
  // The strike line draws a run of green across the middle of every letter.
  const float mid = strike.y + strike.h * 0.55f;
  // A band 8 high, centred a little below the middle of the line. The letters in it are green as
  // well, so the count covers them together with the strike line.
  EXPECT_GT(Near(pic, {strike.x, mid - 4, strike.w, 8}, green), strike.w * 0.8f);
}

TEST(TextInput, CompositionShowsAtTheCaretWithoutEditing) {
  TypingPage page;
  page.text = "ab";
  Harness h(page.View());
  ASSERT_TRUE(h.Key("End"));
  ASSERT_TRUE(page.seen.caret_rect);
  const float before = page.seen.caret_rect->x;
  h.Compose("にほ", 2);
  ASSERT_TRUE(page.seen.caret_rect);
  // The caret is drawn past the two composed characters, while the bound text and the answered
  // caret index stay as they were.
  EXPECT_GT(page.seen.caret_rect->x, before + 10);  // after the shown composition
  EXPECT_EQ(page.text, "ab");
  EXPECT_EQ(page.seen.caret, 2);
  // The input method is told where the caret is, in window points.
  const Node* n = h.tree().Find("input");
  ASSERT_TRUE(n->caret);
  // The node's caret is in window points and the handle's is relative to the input; the difference
  // is the position of the input itself.
  EXPECT_NEAR(n->caret->x, n->bounds.x + page.seen.caret_rect->x, 0.01);
  // A cancelled composition leaves the text as it was.
  h.Compose("", 0);
  EXPECT_FALSE(page.seen.composing);
  EXPECT_EQ(page.text, "ab");
  EXPECT_NEAR(page.seen.caret_rect->x, before, 0.01);
}

TEST(TextInput, PointerSelects) {
  struct Case {
    std::string_view name;
    int clicks, mods;
    bool drag;
    TextRange want;
  };
  // The text runs "one" 0 to 3, "two33" 4 to 9, "three" 10 to 15, the break at 15 and "next" 16 to
  // 20. A word takes its digits along, and a paragraph leaves its break out.
  const Case cases[] = {
      {"a click places the caret", 1, 0, false, {5, 5}},
      {"a double click takes the word", 2, 0, false, {4, 9}},
      {"a triple click takes the paragraph", 3, 0, false, {0, 15}},
      {"a shift click extends from the caret", 1, kShift, false, {3, 5}},
      {"a drag selects from the press", 1, 0, true, {1, 5}},
      {"a drag below the input selects to the end", 1, 0, true, {1, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypingPage page;
    page.text = "one two33 three\nnext";
    page.options.multi_line = true;
    Harness h(page.View());
    ASSERT_TRUE(h.Key("Ctrl+Home"));
    // Puts the caret at 3, which is where the shift click extends from. The other cases replace
    // this position with their own press.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.Key("Right"));
    page.char_of_interest = 5;
    h.Step();
    const Rect in = *page.seen.bounds;
    // Copied before the next frame asks for character 1, which overwrites the answer.
    const Rect five = *page.seen.char_bounds;
    page.char_of_interest = 1;
    h.Step();
    const Rect one = *page.seen.char_bounds;
    // Half a point inside the left edge of character 5, so the nearest caret position is 5 and not
    // 6.
    Point at{in.x + five.x + 0.5f, in.y + five.Center().y};
    // The wanted end of 20 occurs only in the drag below the input, and it picks that case's
    // target: 200 points under the field, where the selection has to run to the end of the text.
    if (c.want.end == 20) at = {in.Right() - 2, in.Bottom() + 200};
    if (c.drag) {
      const Point from{in.x + one.x + 0.5f, in.y + one.Center().y};
      h.tree().Pointer({PointerEvent::Down, from});
      // A frame between the events lets each one meet a freshly built page, as in a drag that
      // lasts over several frames.
      h.Step();
      h.tree().Pointer({PointerEvent::Move, at});
      h.Step();
      h.tree().Pointer({PointerEvent::Up, at});
      h.Step();
    } else {
      // The same click count and modifiers go with the press and the release.
      h.tree().Pointer({PointerEvent::Down, at, 1, c.clicks, c.mods});
      h.tree().Pointer({PointerEvent::Up, at, 1, c.clicks, c.mods});
      h.Step();
    }
    EXPECT_EQ(page.seen.selection, c.want);
  }
}

TEST(TextInput, ObserversSeePointersAndPaintOver) {
  TypingPage page;
  page.text = "abc";
  std::vector<Point> presses;
  int painted = 0;
  page.options.watch_pointer = [&](const PointerEvent& e) {
    // Keeps presses of button 3 only, so the ordinary click at the end of the test adds nothing to
    // the list.
    if (e.kind == PointerEvent::Down && e.button == 3) presses.push_back(e.at);
  };
  page.options.paint_over = [&](Painter& p, const Rect& r) {
    ++painted;
    p.FillRect({r.x, r.y, 4, 4}, Color::Rgb(0xff0000));
  };
  Harness h(page.View());
  h.Step();
  const Rect in = *page.seen.bounds;
  h.tree().Pointer({PointerEvent::Down, {in.x + 5, in.y + 5}, 3});
  h.tree().Pointer({PointerEvent::Up, {in.x + 5, in.y + 5}, 3});
  h.Step();
  EXPECT_EQ(presses, (std::vector<Point>{{in.x + 5, in.y + 5}}));
  Painter p;
  PaintTree(h.tree(), p);
  // One painting of the tree calls the hook once; building and stepping frames does not call it.
  EXPECT_EQ(painted, 1);
  // The input still draws and selects as its own.
  ASSERT_TRUE(h.ClickAt({in.x + in.w - 4, in.y + in.h / 2}).key.empty());
  // The click falls past the text, so the caret goes to its end: watching the pointer does not
  // keep the input from acting on it.
  EXPECT_EQ(page.seen.caret, 3);
}

TEST(TextInput, PagesMoveByTheShownHeight) {
  TypingPage page;
  page.options.multi_line = true;
  page.options.max_lines = 4;
  for (int i = 0; i < 20; ++i) page.text += "line\n";  // each line is 5 code points
  Harness h(page.View());
  h.Step();
  ASSERT_TRUE(h.Key("Ctrl+Home"));
  ASSERT_TRUE(h.Key("Right"));
  ASSERT_TRUE(h.Key("PageDown"));
  // From column 1 of the first line, four lines of 5 code points further on is 21.
  EXPECT_EQ(page.seen.caret, 4 * 5 + 1);  // four lines down, same column
  ASSERT_TRUE(page.seen.caret_rect);      // and in sight
  ASSERT_TRUE(h.Key("Shift+PageDown"));
  // The anchor stays at 21 and the caret goes on to 41.
  EXPECT_EQ(page.seen.selection, (TextRange{21, 41}));
  ASSERT_TRUE(h.Key("PageUp"));
  ASSERT_TRUE(h.Key("PageUp"));
  // The pages go back from the caret at 41, not from the start of the selection: 41 to 21, then to
  // 1.
  EXPECT_EQ(page.seen.caret, 1);
  ASSERT_TRUE(h.Key("PageUp"));
  // No line lies above the first, so a further page goes to the very start and the column is given
  // up.
  EXPECT_EQ(page.seen.caret, 0);
}

TEST(TextInput, WheelScrollsALongText) {
  TypingPage page;
  page.options.multi_line = true;
  page.options.max_lines = 3;
  for (int i = 0; i < 20; ++i) page.text += "line\n";
  page.char_of_interest = 0;
  Harness h(page.View());
  h.Step();
  ASSERT_TRUE(page.seen.char_bounds);
  const float top = page.seen.char_bounds->y;
  auto r = h.Wheel("input", 0, 40);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key, "input");
  h.Step();
  // Scrolling by 40 moves the content up by the same amount. The first character still has bounds
  // although it has left the visible part.
  EXPECT_NEAR(page.seen.char_bounds->y, top - 40, 0.01);
  // At the top it does not take the wheel, so an outer scroll view may.
  ASSERT_TRUE(h.Wheel("input", 0, -400));
  // The turn by -400 before this has brought the text back to its top, so another one upwards
  // finds nothing left to scroll.
  r = h.Wheel("input", 0, -10);
  ASSERT_TRUE(r);
  // An empty key means that no element took the wheel.
  EXPECT_EQ(r->key, "");
}

// A field's handlers kept past the frames that built it (as a stored callback
// might keep them) reach nothing once its owner no longer builds it: the
// owner's text stays as it was and none of its hooks runs.
TEST(TextInput, AFieldItsOwnerNoLongerBuildsIsUnbound) {
  struct Handlers {
    std::function<bool(const KeyEvent&)> on_key;
    std::function<void(std::string_view)> on_text;
    std::function<void(const PointerEvent&)> watch_pointer;
  };
  struct Case {
    std::string_view name;
    // The typed-text and pointer handlers return nothing, so their cases answer false by
    // themselves; for those, the untouched text and the hook count are the evidence.
    std::function<bool(const Handlers&)> send;  // true: the field took it
  };
  const Case cases[] = {
      {"a key", [](const Handlers& f) { return f.on_key({true, "Backspace"}); }},
      {"a paste", [](const Handlers& f) { return f.on_key({true, "v", 0, kCtrl}); }},
      {"typed text", [](const Handlers& f) { f.on_text("x"); return false; }},
      {"a press", [](const Handlers& f) { f.watch_pointer({PointerEvent::Down, {12, 12}}); return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Outlives the field here, so a write through its binding shows.
    std::string text;
    int hooks = 0;
    bool shown = true;
    Harness h([&](Ui& ui) {
      if (shown) {
        TextInputOptions o;
        o.auto_focus = true;
        o.style.width = 200;
        o.on_key = [&hooks](const KeyEvent&, TextEdit&) { ++hooks; return false; };
        o.on_text = [&hooks](std::string_view, TextEdit&) { ++hooks; return false; };
        o.watch_pointer = [&hooks](const PointerEvent&) { ++hooks; };
        TextInput(ui, "field", &text, o);
      }
      ui.Box("other", Style{}).Focusable();
    });
    h.Step();
    h.Type("ab");
    ASSERT_EQ(text, "ab");
    // Without text on the clipboard, the paste case would leave the string alone even if the
    // binding still worked.
    h.clipboard().text = "pasted";
    const Node* field = h.tree().Find("field");
    ASSERT_NE(field, nullptr);
    // Copies of the functions rather than a pointer to the node, because the next build drops the
    // node while the handlers have to live on.
    const Handlers kept{field->on_key, field->on_text, field->watch_pointer};

    shown = false;
    h.Step();
    ASSERT_EQ(h.tree().Find("field"), nullptr);
    // Typing "ab" above already ran a hook, so the count starts again and covers only what the
    // kept handlers do.
    hooks = 0;
    EXPECT_FALSE(c.send(kept));
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(hooks, 0);
  }
}

// A field a kept element stands with, not built by the last build, is still
// its owner's: text typed the moment it takes the focus goes in.
TEST(TextInput, AFieldAKeptElementKeepsTakesTheKeys) {
  std::string text = "ab";
  int builds = 0;
  Harness h([&](Ui& ui) {
    // The body runs only when the kept element is rebuilt. With the same value of 1 in each frame
    // it can be carried over, and the field inside with it.
    ui.Kept("kept", 1, Style{}, [&] {
      ++builds;
      TextInputOptions o;
      o.style.width = 200;
      TextInput(ui, "field", &text, o);
    });
    ui.Box("other", Style{}).Focusable();
  });
  // Several frames let the element settle before the builds are counted.
  h.Step(3);
  const int built = builds;
  h.Step();
  // Makes sure of the situation under test: the last frame carried the field over without running
  // the code that builds it.
  ASSERT_EQ(builds, built);  // kept, not built
  const Node* field = h.tree().Find("field");
  ASSERT_NE(field, nullptr);
  // Focus, key and text follow one another with no frame in between, so the field has to accept
  // them on the binding from its earlier build.
  h.tree().Focus({field->id});
  ASSERT_TRUE(h.tree().Key({true, "End"}));
  ASSERT_TRUE(h.tree().Text("c"));
  EXPECT_EQ(text, "abc");
}

TEST(Controls, MatchTheirPicture) {
  // The ranges below are offsets into this string: "wrong" is 7 to 12, "marked" 14 to 20, and
  // after the break at 21 come "struck" at 22 to 28, "bold" at 30 to 34 and "mono" at 39 to 43.
  // Changing the words means moving the ranges too.
  std::string notes = "Plain, wrong, marked,\nstruck, bold and mono.";
  std::string empty;
  bool on = true, off = false, open = false;
  int view = 0;
  bool selected = false;
  auto range = [](int start, int end) {
    TextAttribute a;
    a.start = start;
    a.end = end;
    return a;
  };
  Harness h([&](Ui& ui) {
    Style page;
    page.padding = Edges(12);
    page.Gap(10);
    page.align_items = Align::Start;
    page.background = Color::Rgb(0xf6f7f9);
    page.grow = 1;
    ui.Column("page", page, [&] {
      TextInputOptions o;
      o.multi_line = true;
      o.min_lines = 3;
      o.style.width = 300;
      o.auto_focus = true;
      TextAttribute wrong = range(7, 12), marked = range(14, 20), struck = range(22, 28), bold = range(30, 34),
                    mono = range(39, 43);
      wrong.wavy_underline = Color::Rgb(0xe0342c);
      marked.background = Color::Rgb(0xfbe7a1);
      marked.background_radius = 3;
      struck.strikethrough = true;
      bold.weight = 700;
      mono.family = "monospace";
      mono.color = Color::Rgb(0x1b5fb8);
      o.attributes = {wrong, marked, struck, bold, mono};
      TextInputHandle in = TextInput(ui, "notes", &notes, o);
      // Selects "Plain" from outside a hook, in the first build only; the flag keeps later builds
      // from setting it again.
      if (!selected) in.Select(0, 5);
      selected = true;
      TextInputOptions one;
      one.placeholder = "Search";
      one.style.width = 300;
      // Bound to an empty string, so the picture shows the placeholder.
      TextInput(ui, "search", &empty, one);
      Style row;
      row.axis = Axis::Row;
      row.Gap(10);
      row.align_items = Align::Center;
      ui.Row("row", row, [&] {
        Switch(ui, "on", on);
        Switch(ui, "off", off);
        Segmented(ui, "seg", view, {{"One", false, ""}, {"Two", true, "No"}, {"Three", false, ""}});
        Style b;
        b.padding = Edges(4, 10);
        b.radius = 6;
        b.background = Color::Rgb(0x2a7ae2);
        ButtonOptions disabled;
        disabled.disabled = true;
        BareButton(ui, "disabled", b, disabled, [&] {
          TextStyle t;
          t.color = Color::Rgb(0xffffff);
          ui.Text({}, "Off", t);
        });
      });
      CollapsibleHead(ui, "head", open, {}, "Details");
    });
  }, {420, 240});
  h.Step();
  Painter p;
  PaintTree(h.tree(), p);
  // The size given here matches the one the harness was made with, so the picture covers the whole
  // page.
  EXPECT_TRUE(testing::ExpectPicture("controls", p.list(), 420, 240));
}

}  // namespace
}  // namespace tandrel::ui::fw
