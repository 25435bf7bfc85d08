#include "ui/fw/controls/selectable.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;

// A page with one selectable text and another element to click; the text is
// laid out alone on its line so points within it are easy to name.
struct SelectionPage {
  std::string text = "naïve 日本語 text, copied";
  TextStyle style;
  Tree::View View() {
    return [this](Ui& ui) {
      Style col;
      col.padding = Edges(10);
      col.Gap(20);
      col.align_items = Align::Start;
      ui.Column("page", col, [&] {
        Selectable(ui, ui.Text("text", text, style));
        Style other;
        other.width = 100;
        other.height = 20;
        ui.Box("other", other).Focusable();
      });
    };
  }
  // A window point on the text just inside code point i (or at its end).
  Point At(Harness& h, int i) const {
    const Node* n = h.tree().Find("text");
    auto layout = TextSystem::ForThread().Layout(n->text, style, -1);
    const Rect c = layout->CaretAt(i);
    return {n->bounds.x + c.x + 0.5f, n->bounds.y + c.y + c.h / 2};
  }
};

void Press(Harness& h, Point at, int clicks = 1, int mods = 0) {
  h.Pointer({PointerEvent::Move, at});
  h.Pointer({PointerEvent::Down, at, 1, clicks, mods});
  h.Pointer({PointerEvent::Up, at, 1, clicks, mods});
}

void DragSelect(Harness& h, Point from, Point to) {
  h.Pointer({PointerEvent::Move, from});
  h.Pointer({PointerEvent::Down, from});
  for (int i = 1; i <= 4; ++i)
    h.Pointer({PointerEvent::Move, {from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}});
  h.Pointer({PointerEvent::Up, to});
}

// Ctrl+C: what it put on the clipboard, or "<none>" when it left the key.
std::string Copied(Harness& h) {
  h.clipboard().text = "<none>";
  auto r = h.Key("Ctrl+C");
  EXPECT_TRUE(r);
  if (r && r->key != "text") {
    EXPECT_EQ(h.clipboard().text, "<none>");
  }
  return h.clipboard().text;
}

TEST(Selectable, ADragSelectsTheUtf8OfWhatItCrossed) {
  struct Case {
    std::string_view name;
    int from, to;  // code points
    std::string_view want;
  };
  const Case cases[] = {
      {"forwards over a word", 0, 5, "naïve"},
      {"backwards", 5, 0, "naïve"},
      {"multi-byte characters", 6, 9, "日本語"},
      {"from within a word past a multi-byte one", 3, 8, "ve 日本"},
      {"to the end", 16, 22, "copied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionPage page;
    Harness h(page.View());
    h.Step();
    DragSelect(h, page.At(h, c.from), page.At(h, c.to));
    EXPECT_EQ(Copied(h), c.want);
  }
}

TEST(Selectable, ADragPastTheTextSelectsToItsEnd) {
  SelectionPage page;
  Harness h(page.View());
  h.Step();
  const Rect b = h.tree().Find("text")->bounds;
  DragSelect(h, page.At(h, 16), {b.Right() + 200, b.y + b.h / 2});
  EXPECT_EQ(Copied(h), "copied");
}

TEST(Selectable, ClicksSelectWordsAndShiftExtends) {
  SelectionPage page;
  Harness h(page.View());
  h.Step();

  Press(h, page.At(h, 2), 1);
  Press(h, page.At(h, 2), 2);
  EXPECT_EQ(Copied(h), "naïve");
  Press(h, page.At(h, 7), 2);
  EXPECT_EQ(Copied(h), "日本語");
  Press(h, page.At(h, 7), 3);
  EXPECT_EQ(Copied(h), page.text);

  Press(h, page.At(h, 6));
  EXPECT_EQ(Copied(h), "<none>");  // a click alone selects nothing
  Press(h, page.At(h, 14), 1, kShift);
  EXPECT_EQ(Copied(h), "日本語 text");
}

TEST(Selectable, SelectAllWhileFocusedAndTheWindowKeepsItsKeys) {
  SelectionPage page;
  Harness h(page.View());
  h.Step();
  // Not focused: the keys are not the text's.
  auto r = h.Key("Ctrl+A");
  ASSERT_TRUE(r);
  EXPECT_NE(r->key, "text");
  EXPECT_EQ(Copied(h), "<none>");

  Press(h, page.At(h, 3));
  r = h.Key("Ctrl+A");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key, "text");
  EXPECT_EQ(Copied(h), page.text);
  // It never edits, and other keys go on to the window.
  for (std::string_view k : {"Ctrl+X", "Ctrl+V", "Backspace", "Shift+Left", "x"}) {
    SCOPED_TRACE(k);
    r = h.Key(k);
    ASSERT_TRUE(r);
    EXPECT_NE(r->key, "text");
  }
  EXPECT_EQ(h.Type("x").key, "");
  EXPECT_EQ(Copied(h), page.text);
  EXPECT_EQ(h.tree().Find("text")->cursor, Cursor::Text);
}

// A one-line label shows what its line can hold, but selecting all of it
// and copying takes the whole text, also after the text changes.
TEST(Selectable, AllOfACutLabelIsCopied) {
  std::string text;
  for (int i = 0; text.size() < 721; ++i) text += "word" + std::to_string(i) + " ";
  text.resize(721);
  Harness h(
      [&](Ui& ui) {
        TextStyle one;
        one.wrap = false;
        Style s;
        s.width = 400;
        Selectable(ui, ui.Text("label", text, one, s));
      },
      {900, 600});
  h.Step();
  ASSERT_LT(h.tree().Find("label")->text.size(), text.size());
  EXPECT_EQ(h.CopyAll("label"), text);
  text.replace(0, 5, "other");
  h.Step();
  EXPECT_EQ(h.CopyAll("label"), text);
}

TEST(Selectable, TheSelectionStaysUntilAClickElsewhereOrANewText) {
  SelectionPage page;
  Harness h(page.View());
  h.Step();
  Press(h, page.At(h, 2), 2);
  h.Step(3);
  EXPECT_EQ(Copied(h), "naïve");  // kept across frames

  ASSERT_TRUE(h.Click("other"));
  ASSERT_TRUE(h.FocusKey("text"));
  EXPECT_EQ(Copied(h), "<none>");

  ASSERT_TRUE(h.Key("Ctrl+A"));
  page.text = "another";
  h.Step();
  EXPECT_EQ(Copied(h), "<none>");
  ASSERT_TRUE(h.Key("Ctrl+A"));
  EXPECT_EQ(Copied(h), "another");
}

// The darkest and lightest pixel of a box of a picture, by their green.
std::pair<int, int> GreenRange(const Picture& pic, Rect r) {
  int lo = 255, hi = 0;
  for (int y = static_cast<int>(r.y); y < static_cast<int>(r.Bottom()); ++y)
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.Right()); ++x) {
      const int g = (pic.pixels[static_cast<size_t>(y) * pic.width + x] >> 8) & 0xff;
      lo = std::min(lo, g);
      hi = std::max(hi, g);
    }
  return {lo, hi};
}

TEST(Selectable, TheSelectionIsDrawnBehindTheGlyphs) {
  SelectionPage page;
  page.text = "WWWW";
  page.style.size = 20;
  Harness h([&](Ui& ui) {
    Style white;
    white.background = Color::Rgb(0xffffff);
    white.padding = Edges(10);
    white.align_items = Align::Start;
    ui.Column("page", white, [&] { Selectable(ui, ui.Text("text", page.text, page.style)); });
  }, {200, 60});
  h.Step();
  const Rect b = h.tree().Find("text")->bounds;
  const Rect inner{b.x + 1, b.y + 1, b.w - 2, b.h - 2};
  const auto [plain_dark, plain_light] = GreenRange(testing::PaintedTree(h.tree(), {200, 60}), inner);
  ASSERT_TRUE(h.FocusKey("text"));
  ASSERT_TRUE(h.Key("Ctrl+A"));
  const auto [dark, light] = GreenRange(testing::PaintedTree(h.tree(), {200, 60}), inner);
  EXPECT_EQ(plain_light, 255);
  EXPECT_LT(light, 245);  // the fill shows between the glyphs
  EXPECT_LE(dark, plain_dark + 2);  // and the glyphs' cores are untinted
}

}  // namespace
}  // namespace tandrel::ui::fw
