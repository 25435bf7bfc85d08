#include "ui/fw/text.h"

#include <gtest/gtest.h>

#include <cairo-ft.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ui/fw/backend/cairo.h"
#include "ui/fw/backend/pango.h"
#include "ui/fw/controls/text_boxes.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"

namespace tandrel::ui::fw {
namespace {

TEST(Text, BadInputIsCleanedAndMeasured) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", "abc", "abc"},
      {"bad byte", "a\xffz", "a\xEF\xBF\xBDz"},
      {"cut sequence", "a\xe2\x82", "a\xEF\xBF\xBD"},
      {"nul", std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
      {"accents", "é→", "é→"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CleanUtf8(c.in), c.want);
    auto l = TextSystem::ForThread().Layout(c.in, {}, 100);
    EXPECT_GT(l->Metrics().size.h, 0);
  }
  std::string big(1 << 20, 'x');
  auto l = TextSystem::ForThread().Layout(big, {}, -5);
  EXPECT_EQ(l->Metrics().lines, 1);  // no width: one line
}

TEST(Text, MetricsAndTabularDigits) {
  TextStyle s;
  s.size = 20;
  FontMetrics m = TextSystem::ForThread().Metrics(s);
  EXPECT_GT(m.ascent, 14);
  EXPECT_GT(m.descent, 3);
  EXPECT_GT(m.cap_height, 12);
  EXPECT_LT(m.cap_height, m.ascent);
  s.tabular = true;
  auto ones = TextSystem::ForThread().Layout("1111", s, -1)->Metrics().size.w;
  auto eights = TextSystem::ForThread().Layout("8888", s, -1)->Metrics().size.w;
  EXPECT_FLOAT_EQ(ones, eights);
  s.weight = 600;
  EXPECT_GT(TextSystem::ForThread().Layout("8888", s, -1)->Metrics().size.w, eights);
}

TEST(Text, CaretAndHitCountCodePoints) {
  auto l = TextSystem::ForThread().Layout("aé→b", {}, -1);
  Rect c0 = l->CaretAt(0), c2 = l->CaretAt(2), c4 = l->CaretAt(4);
  EXPECT_FLOAT_EQ(c0.x, 0);
  EXPECT_GT(c2.x, c0.x);
  EXPECT_GT(c4.x, c2.x);
  EXPECT_EQ(l->IndexAt({c2.x + 0.5f, 5}), 2);
  EXPECT_EQ(l->IndexAt({c4.x + 50, 5}), 4);
}

TEST(Text, OneLineEllipsisAtWidth) {
  TextStyle s;
  s.wrap = false;
  auto l = TextSystem::ForThread().Layout("a rather long single line of text", s, 60);
  EXPECT_TRUE(l->Metrics().ellipsized);
  EXPECT_EQ(l->Metrics().lines, 1);
  EXPECT_LE(l->Metrics().size.w, 60);
}

// A text is cut by characters to what its style can show before it is laid
// out: a line holds at most width / (size / 4) characters and two more, a
// style its lines' worth, and one that wraps without a limit is not cut.
// What shows is the same as for the cut text twice over.
TEST(Text, TextsAreCutToWhatTheirStyleCanShow) {
  struct Case {
    const char* name;
    bool wrap;
    int max_lines;
    float size, width;
    size_t want;
  };
  const Case cases[] = {
      {"one line, 100 wide", false, 0, 13, 100, 32},
      {"one line, unbounded", false, 0, 13, 0, static_cast<size_t>(kLongestLine / 3.25f) + 2},
      {"two lines, 200 wide at 12", true, 2, 12, 200, 2 * (200 / 3 + 2)},
      {"wraps without a limit", true, 0, 13, 200, std::string_view::npos},
  };
  std::string word;
  for (int i = 0; i < 20000; ++i) word += "wé ";  // a two-byte letter: cut by code points
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextStyle s;
    s.size = c.size;
    s.wrap = c.wrap;
    s.max_lines = c.max_lines;
    EXPECT_EQ(ShowableChars(word, s, c.width), c.want);
    if (c.want == std::string_view::npos) continue;
    auto cut = TextSystem::ForThread().Layout(word, s, c.width);
    EXPECT_LE(cut->text().size(), c.want * 2);
    EXPECT_GE(cut->text().size(), c.want);
    const std::string once(CutChars(word, c.want));
    auto whole = TextSystem::ForThread().Layout(once + once, s, c.width);
    EXPECT_EQ(cut->Metrics().size, whole->Metrics().size);
    EXPECT_EQ(cut->Metrics().lines, whole->Metrics().lines);
  }
  EXPECT_EQ(CutChars("wéé", 2), "wé");
  EXPECT_EQ(CutChars("wéé", 3), "wéé");
  EXPECT_EQ(CutChars("", 3), "");
}

// A text element holds no more than a box as wide as the window could show.
TEST(Text, ATextElementIsCutToTheWindow) {
  const std::string book(100000, 'x');
  testing::Harness h(
      [&](Ui& ui) {
        TextStyle one;
        one.wrap = false;
        ui.Text("line", book, one);
        TextStyle two;
        two.max_lines = 2;
        ui.Text("two", book, two);
        TextStyle all;
        ui.Text("all", std::string(3000, 'x'), all);
      },
      {900, 600});
  h.Step();
  EXPECT_EQ(h.Find("line")->text.size(), 278u);  // 900 / 3.25, and two
  EXPECT_EQ(h.Find("two")->text.size(), 2 * 278u);
  EXPECT_EQ(h.Find("all")->text.size(), 3000u);
}

// A text that does not wrap shows each of its lines on a line of its own:
// a block of 40 lines is cut to forty lines' worth, not one, whether it is
// laid out at a box's width or held by a text element.
TEST(Text, ATextThatDoesNotWrapKeepsAllItsLines) {
  std::string block;
  for (int i = 0; i < 40; ++i) block += "    let value" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
  block += "done";
  struct Case {
    std::string_view name, breaks;
  };
  for (const Case& c : {Case{"\\n", "\n"}, Case{"\\r\\n", "\r\n"}, Case{"\\r", "\r"}}) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (char ch : block) {
      if (ch == '\n') text += c.breaks;
      else text += ch;
    }
    EXPECT_EQ(TextLines(text), 41u);
    TextStyle mono;
    mono.family = Family::Mono;
    mono.size = 12;
    mono.wrap = false;
    EXPECT_EQ(TextSystem::ForThread().Layout(text, mono, 300)->Metrics().lines, 41);
    testing::Harness h([&](Ui& ui) { ui.Text("code", text, mono); }, {900, 600});
    h.Step();
    EXPECT_EQ(h.Find("code")->text, text);
  }
  // One line of the same style is cut as before: a line's worth.
  TextStyle one;
  one.wrap = false;
  EXPECT_EQ(ShowableChars(std::string(1000, 'x'), one, 900), 278u);
  EXPECT_EQ(ShowableChars("a\nb", one, 900), 2 * 278u + 1);
}

// A style's max_lines bounds the text's own lines as well as its wrapped
// ones: a name holding a line break in a one-line label is one line ending
// in "…" (pango alone limits each paragraph, so it drew two).
TEST(Text, MaxLinesBoundsTheTextsOwnLines) {
  struct Case {
    std::string_view name, text;
    bool wrap;
    int max_lines, lines;
    std::string_view shown;
  };
  const Case cases[] = {
      {"one line, no wrap", "Checkout\nPay", false, 1, 1, "Checkout…"},
      {"one line, wrapping", "Checkout\r\nPay", true, 1, 1, "Checkout…"},
      {"three of five", "a\nb\rc\nd\ne", true, 3, 3, "a\nb\rc…"},
      {"as many as allowed", "a\nb", true, 2, 2, "a\nb"},
      {"a final break", "a\n", false, 1, 1, "a…"},
      {"no bound", "a\nb\nc", false, 0, 3, "a\nb\nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextStyle st;
    st.wrap = c.wrap;
    st.max_lines = c.max_lines;
    auto l = TextSystem::ForThread().Layout(c.text, st, 300);
    EXPECT_EQ(l->Metrics().lines, c.lines);
    EXPECT_EQ(l->text(), c.shown);
  }
}

// A word far longer than a line (a pasted hash, a minified file) is broken
// wherever a line ends, as a short word is not: each line fills the box but
// for a few characters, and positions still count the text's own code
// points, as its caret, hit tests and spans use them.
TEST(Text, AnUnbrokenWordFillsItsLinesAndKeepsItsPositions) {
  std::string word;
  for (int i = 0; i < 3000; ++i) word += (i % 7 == 3) ? "é" : "x";
  const std::string text = "See " + word + " here";
  TextStyle ts;
  ts.size = 13;
  auto l = TextSystem::ForThread().Layout(text, ts, 300, {{4, 10, Color::Rgb(0xff0000), {}, {}, {}, {}}});
  EXPECT_EQ(l->text(), text);
  const TextMetrics m = l->Metrics();
  EXPECT_LE(m.size.w, 300);
  // 3,000 letters of at least 3.25 points and at most a line's width each:
  // no line ends far short of the box.
  EXPECT_LT(m.lines, static_cast<int>(3000 * 7.5f / (300 - 16 * 8.5f)) + 2);
  EXPECT_GE(m.lines, 3000 * 3 / 300);
  const int count = 4 + 3000 + 5;
  float last_y = -1, last_x = -1;
  for (int i = 0; i < count; i += 97) {
    SCOPED_TRACE(i);
    const Rect c = l->CaretAt(i);
    EXPECT_TRUE(c.y > last_y || (c.y == last_y && c.x > last_x));
    last_y = c.y;
    last_x = c.x;
    EXPECT_EQ(l->IndexAt({c.x + 0.5f, c.y + c.h / 2}), i);
  }
  EXPECT_EQ(l->IndexAt({1000, 100000}), count);
}

// The widest run of columns of a picture between x0 and x1, within rows y0
// to y1, where no pixel differs from the white ground by more than a trace.
int BlankRun(const Picture& pic, int x0, int x1, int y0, int y1) {
  int widest = 0, run = 0;
  for (int x = std::max(0, x0); x < std::min(pic.width, x1); ++x) {
    bool ink = false;
    for (int y = std::max(0, y0); y < std::min(pic.height, y1) && !ink; ++y) {
      const uint32_t p = pic.pixels[static_cast<size_t>(y) * pic.width + x];
      ink = ((p >> 16) & 0xff) < 200 || ((p >> 8) & 0xff) < 200 || (p & 0xff) < 200;
    }
    run = ink ? 0 : run + 1;
    widest = std::max(widest, run);
  }
  return widest;
}

struct Drawn {
  std::shared_ptr<const ShapedText> shaped;
  Picture pic;
  float width = 0;  // laid out
  size_t boxes = 0;
};

// A text laid out by a system, shaped and painted at (10, 10) on white.
Drawn Draw(TextSystem& system, std::string_view text, float size) {
  TextStyle s;
  s.size = size;
  auto layout = system.Layout(text, s, 0);
  Drawn d;
  d.shaped = LabelCache::Shape(*layout);
  d.width = layout->Metrics().size.w;
  for (const ShapedText::Run& r : d.shaped->runs) d.boxes += r.boxes.size();
  Painter p;
  p.Glyphs(d.shaped, {10, 10});
  d.pic = Renderer(1).Render(p.list(), static_cast<int>(d.width) + 20, static_cast<int>(size * 2) + 20);
  return d;
}

// The rows of a picture's box from y0 to y1 with ink, and the tallest run
// of them one after another; the pixels with colour (no grey: channels more
// than 60 apart).
struct Ink {
  int top = -1, bottom = -1, tallest = 0, coloured = 0;
};
Ink InkIn(const Picture& pic, int x0, int x1, int y0, int y1) {
  Ink ink;
  int run = 0;
  for (int y = std::max(0, y0); y < std::min(pic.height, y1); ++y) {
    bool any = false;
    for (int x = std::max(0, x0); x < std::min(pic.width, x1); ++x) {
      const uint32_t p = pic.pixels[static_cast<size_t>(y) * pic.width + x];
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (std::min({r, g, b}) >= 232) continue;
      any = true;
      ink.coloured += std::max({r, g, b}) - std::min({r, g, b}) > 60;
    }
    if (any) {
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
    }
    run = any ? run + 1 : 0;
    ink.tallest = std::max(ink.tallest, run);
  }
  return ink;
}

// Every script a person's names come in draws ink across the width it is
// laid out to: from DejaVu where it holds the characters, else from the
// machine's faces (scripts/setup installs them), never a blank gap; DejaVu
// alone holds none of these, so the fallback is what draws them.
TEST(Text, ScriptsDejaVuLacksDrawInTheMachinesFaces) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"Japanese", "東京タワー漢字"},
      {"Chinese", "北京商店"},
      {"Korean", "서울상점"},
      {"Devanagari", "नमस्ते"},
      {"Thai", "สวัสดีครับ"},
      {"family joined by zero-width joiners", "👨\u200D👩\u200D👧\u200D👦"},
      {"flag", "🇯🇵🇫🇷"},
  };
  TextSystem machine(Faces::DejaVuThenMachine), dejavu(Faces::DejaVuAlone);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawn d = Draw(machine, c.text, 20);
    EXPECT_EQ(d.boxes, 0u);
    EXPECT_GT(d.width, 15);
    EXPECT_LT(BlankRun(d.pic, 10, 10 + static_cast<int>(d.width), 0, d.pic.height), 7);
    // At the text's size: nothing above its line (a colour bitmap face
    // drawn at its own 109 pixels covers the picture).
    EXPECT_EQ(BlankRun(d.pic, 0, d.pic.width, 0, 5), d.pic.width);
    EXPECT_GT(Draw(dejavu, c.text, 20).boxes, 0u);
  }
}

// cairo keeps ten FreeType faces open and closes one to open another; a
// face closed while a band drew with it crashed the program. Every face text
// is shaped in stays open, however many faces the text spans.
TEST(Text, TheFacesTextIsShapedInStayOpen) {
  static int closed;
  closed = 0;
  const char* const texts[] = {"Latin", "東京", "서울", "नमस्ते", "สวัสดี", "مرحبا", "שלום", "বাংলা", "தமிழ்",
                               "ქართული", "Հայերեն", "ሰላም", "ខ្មែរ", "සිංහල", "ગુજરાતી", "ਪੰਜਾਬੀ", "ಕನ್ನಡ",
                               "తెలుగు", "മലയാളം", "ລາວ", "🏠"};
  TextSystem machine(Faces::DejaVuThenMachine);
  std::vector<std::shared_ptr<const ShapedText>> shaped;
  std::set<FT_Face> watched;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Drawn d = Draw(machine, text, 14);
    for (const ShapedText::Run& r : d.shaped->runs) {
      if (!r.font) continue;
      FT_Face face = cairo_ft_scaled_font_lock_face(r.font);
      // FreeType calls a face's finalizer as it closes it.
      if (face && watched.insert(face).second) face->generic.finalizer = [](void*) { ++closed; };
      cairo_ft_scaled_font_unlock_face(r.font);
    }
    shaped.push_back(d.shaped);
  }
  EXPECT_EQ(closed, 0);
  EXPECT_GT(watched.size(), 10u) << "more faces than cairo keeps open";
}

// A character no face holds draws as a box around its code point's digits
// (never as nothing), one position wide for the caret and hit tests, in a
// label and in an element alike.
TEST(Text, ACharacterNoFaceHoldsDrawsAsABox) {
  struct Case {
    const char* name;
    const char* text;
    size_t boxes;
  };
  const Case cases[] = {
      {"private use", "a\uE000b", 1},
      {"two in a row", "\uE000\uE001", 2},
      {"past the first plane", "a\U0010FFFDb", 1},
  };
  TextSystem machine(Faces::DejaVuThenMachine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawn d = Draw(machine, c.text, 20);
    EXPECT_EQ(d.boxes, c.boxes);
    EXPECT_LT(BlankRun(d.pic, 10, 10 + static_cast<int>(d.width), 0, d.pic.height), 7);
    // Each box holds ink inside its outline: its code point's digits.
    for (const ShapedText::Run& r : d.shaped->runs)
      for (const Rect& b : r.boxes)
        EXPECT_LT(BlankRun(d.pic, 10 + static_cast<int>(b.x) + 3, 10 + static_cast<int>(b.Right()) - 3,
                           10 + static_cast<int>(b.y) + 3, 10 + static_cast<int>(b.Bottom()) - 3),
                  static_cast<int>(b.w) / 2);
  }
  // Readable at the normal size: a box as tall as the line, its code
  // point's digits in one row (no blank row between ink rows) at least
  // half the size tall.
  for (const char* text : {"a\uE000b", "a\U0010FFFDb"}) {
    SCOPED_TRACE(text);
    const Drawn d = Draw(machine, text, 13);
    ASSERT_EQ(d.boxes, 1u);
    for (const ShapedText::Run& r : d.shaped->runs)
      for (const Rect& b : r.boxes) {
        EXPECT_NEAR(b.h, d.shaped->bounds.h, 0.5f);
        const Ink digits = InkIn(d.pic, 10 + static_cast<int>(b.x) + 3, 10 + static_cast<int>(b.Right()) - 3,
                                 10 + static_cast<int>(b.y) + 2, 10 + static_cast<int>(b.Bottom()) - 2);
        EXPECT_GE(digits.tallest, 6);
        EXPECT_EQ(digits.tallest, digits.bottom - digits.top + 1) << "digits in more than one row";
      }
  }

  // A box is stroked in its character's colour, the colour of a span on it.
  {
    TextStyle grey;
    grey.color = Color::Rgb(0x808080);
    Span red;
    red.start = 2;
    red.end = 3;
    red.color = Color::Rgb(0xff0000);
    auto l = machine.Layout("a\uE000\uE001b", grey, 0, {red});
    std::vector<Color> strokes;
    const auto shaped = LabelCache::Shape(*l);
    for (const ShapedText::Run& r : shaped->runs)
      if (!r.boxes.empty()) strokes.push_back(r.color);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_NEAR(strokes[0].g, 0.5f, 0.01f);
    EXPECT_NEAR(strokes[1].r, 1, 0.01f);
    EXPECT_NEAR(strokes[1].g, 0, 0.01f);
  }

  // The box stands where its character's glyph would, between a and b.
  TextStyle s;
  s.size = 20;
  auto l = machine.Layout("a\uE000b", s, 0);
  const Rect before = l->CaretAt(1), after = l->CaretAt(2);
  EXPECT_GT(after.x - before.x, 8);
  EXPECT_EQ(l->IndexAt({before.x + 1, 10}), 1);
  EXPECT_EQ(l->IndexAt({after.x - 1, 10}), 2);
  const Drawn d = Draw(machine, "a\uE000b", 20);
  EXPECT_EQ(BlankRun(d.pic, 10 + static_cast<int>(before.x) + 2, 10 + static_cast<int>(after.x) - 2, 0, d.pic.height), 0);

  // A text element shows it as a box too, through the same shaping.
  Tree t([&](Ui& ui) {
    Style root;
    root.width = 200;
    root.height = 40;
    ui.Column("root", root, [&] { ui.Text("name", "\uE000\uE000\uE000", s); });
  });
  t.Build({.size = {200, 40}});
  const Picture pic = testing::PaintedTree(t, {200, 40});
  const Node* name = t.Find("name");
  ASSERT_NE(name, nullptr);
  const float laid_out = TextSystem::ForThread().Layout(name->text, s, 0)->Metrics().size.w;
  EXPECT_GT(laid_out, 30);
  EXPECT_LT(BlankRun(pic, static_cast<int>(name->bounds.x), static_cast<int>(name->bounds.x + laid_out),
                     static_cast<int>(name->bounds.y), static_cast<int>(name->bounds.Bottom())),
            7);
}

// The guards hold in the fallback faces: a text of 100,000 CJK characters,
// emoji or characters no face holds is cut to what its style shows before layout, one held to a line
// draws one, and a hidden character among them is drawn as its mark, once.
TEST(Text, TheCutAndTheLinesHoldInFallbackFaces) {
  struct Case {
    const char* name;
    std::string unit;  // repeated to 100,000 code points
    size_t points;     // code points in one unit
  };
  const Case cases[] = {
      {"CJK", "東京タワー漢字", 7},
      {"emoji family", "👨\u200D👩\u200D👧\u200D👦", 7},
      {"flags and lines", "🇯🇵🇰🇷\n", 5},
      {"private use, held by no face", "\uE000", 1},
  };
  TextSystem machine(Faces::DejaVuThenMachine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string book;
    for (size_t n = 0; n < 100000; n += c.points) book += c.unit;
    TextStyle one;
    one.wrap = false;
    one.max_lines = 1;
    TextStyle two;
    two.max_lines = 2;
    for (const TextStyle& s : {one, two}) {
      auto l = machine.Layout(book, s, 900);
      const std::string_view cut = CutChars(book, ShowableChars(book, s, 900));
      EXPECT_LE(l->text().size(), cut.size() + std::string_view("…").size());
      EXPECT_LT(l->text().size(), 4000u);  // of 340,000 bytes
      EXPECT_LE(l->Metrics().lines, s.max_lines);
      EXPECT_LE(l->Metrics().size.w, 900);
    }
  }
  // A zero-width space between CJK characters is drawn as its mark in
  // DejaVu, one position of the text: no box, three carets apart.
  TextStyle s;
  s.size = 20;
  auto l = machine.Layout("東\u200B京", s, 0);
  EXPECT_EQ(Draw(machine, "東\u200B京", 20).boxes, 0u);
  EXPECT_LT(l->CaretAt(0).x, l->CaretAt(1).x);
  EXPECT_LT(l->CaretAt(1).x + 40, l->CaretAt(2).x);  // the mark "⟦U+200B⟧" between them
  EXPECT_LT(l->CaretAt(2).x, l->CaretAt(3).x);
}

// Emoji newer than the one-colour faces (Symbola, Noto Sans Symbols 2) draw
// in the colour face at the text's size: one picture a size or so wide
// within its line, never a box, never the face's own 109 pixels.
TEST(Text, EmojiTheOneColourFacesLackDrawInColourAtTheTextsSize) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"compass", "\U0001F9ED"},
      {"smiling face with hearts", "\U0001F970"},
      {"melting face", "\U0001FAE0"},
  };
  TextSystem machine(Faces::DejaVuThenMachine);
  for (float size : {13.0f, 20.0f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size));
      const Drawn d = Draw(machine, c.text, size);
      EXPECT_EQ(d.boxes, 0u);
      size_t glyphs = 0;
      for (const ShapedText::Run& r : d.shaped->runs) {
        glyphs += r.glyphs.size();
        if (r.glyphs.empty()) continue;
        FT_Face face = cairo_ft_scaled_font_lock_face(r.font);
        EXPECT_TRUE(face && FT_HAS_COLOR(face)) << "drawn in " << (face ? face->family_name : "no face");
        cairo_ft_scaled_font_unlock_face(r.font);
      }
      EXPECT_EQ(glyphs, 1u);
      EXPECT_GT(d.width, 0.9f * size);
      EXPECT_LT(d.width, 1.5f * size);
      const float line = d.shaped->bounds.h;
      const Ink ink = InkIn(d.pic, 0, d.pic.width, 0, d.pic.height);
      EXPECT_GE(ink.top, 9);
      EXPECT_LE(ink.bottom, 11 + static_cast<int>(line));
      EXPECT_GE(ink.bottom - ink.top + 1, static_cast<int>(0.6f * size));
      EXPECT_GT(ink.coloured, static_cast<int>(size));
    }
  }
}

// Colour glyphs and boxes paint the same pixels in one band and in eight,
// at many sizes (a scaled font each) and zoomed: the bands draw with fonts
// and faces other bands look up at the same time.
TEST(Text, ColourEmojiAndBoxesPaintTheSameInOneBandAndEight) {
  TextSystem machine(Faces::DejaVuThenMachine);
  Painter p;
  float y = 4;
  for (float size = 9; size <= 30; size += 1.5f) {
    TextStyle s;
    s.size = size;
    auto l = machine.Layout("\U0001F9ED\U0001F970 a\uE000b \U0001F3E0\U0001F1EF\U0001F1F5 \U0010FFFD\U0001FAE0", s, 0);
    p.Glyphs(LabelCache::Shape(*l), {4, y});
    y += l->Metrics().size.h;
  }
  Renderer one(1), eight(8);
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    const int w = static_cast<int>(420 * scale), h = static_cast<int>(y * scale);
    const Picture want = one.Render(p.list(), w, h, scale);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(testing::Compare(want, eight.Render(p.list(), w, h, scale), 0).differing, 0u);
  }
}

// A range's boxes are what a selection highlights and a copy takes: from
// any cluster's edge to any other's, over emoji sequences of several code
// points (in the colour face or drawn as their parts), they cover exactly
// the span between the two carets, with no gap.
TEST(Text, ARangesBoxesCoverEveryClusterInIt) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<int> edges;  // of its clusters, in code points
  };
  const Case cases[] = {
      {"emoji between words",
       "x\U0001F3E0 y \U0001F1EF\U0001F1F5 z \U0001F468\u200D\U0001F469 w \U0001F44D\U0001F3FD v",
       {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 13, 14, 15, 16, 18, 19, 20}},
      {"a family and two flags after CJK",
       "\u5bb6\u65cf \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 \u65d7 "
       "\U0001F1EF\U0001F1F5\U0001F1F0\U0001F1F7",
       {0, 1, 2, 3, 10, 11, 12, 13, 15, 17}},
      {"right to left", "\u05e9\u05dc\u05d5\u05dd \U0001F44D\U0001F3FD \u05e2\u05d5\u05dc\u05dd",
       {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}},
      {"a character no face holds", "a\uE000b \U0010FFFD", {0, 1, 2, 3, 4, 5}},
  };
  TextSystem machine(Faces::DejaVuThenMachine);
  TextStyle s;
  s.size = 13;
  for (const Case& c : cases) {
    auto l = machine.Layout(c.text, s, 0);
    for (size_t i = 0; i < c.edges.size(); ++i)
      for (size_t j = i + 1; j < c.edges.size(); ++j) {
        const int from = c.edges[i], to = c.edges[j];
        SCOPED_TRACE(std::string(c.name) + ": [" + std::to_string(from) + ", " + std::to_string(to) + ")");
        const float a = l->CaretAt(from).x, b = l->CaretAt(to).x;
        const std::vector<LineBox> boxes = RangeBoxes(*l, from, to);
        ASSERT_FALSE(boxes.empty());
        float covered = 0, left = boxes[0].r.x, right = boxes[0].r.Right();
        for (const LineBox& box : boxes) {
          covered += box.r.w;
          left = std::min(left, box.r.x);
          right = std::max(right, box.r.Right());
        }
        EXPECT_NEAR(left, std::min(a, b), 0.01f);
        EXPECT_NEAR(right, std::max(a, b), 0.01f);
        EXPECT_NEAR(covered, right - left, 0.01f) << "a gap between the boxes";
      }
  }
}

TEST(Text, ManyRangesGiveTheBoxesOfEach) {
  // A wrapped paragraph and ranges within a line, across lines, at a line's
  // start and end, empty and out of order, asked together: each range has a
  // box on every line one of its characters is on, the first starting at
  // its first character's caret.
  std::string text;
  for (int i = 0; i < 60; ++i) text += i % 3 ? "word " : "longerword ";
  TextSystem machine(Faces::DejaVuThenMachine);
  TextStyle s;
  s.size = 13;
  s.wrap = true;
  auto l = machine.Layout(text, s, 160);
  const int n = static_cast<int>(text.size());
  const std::vector<std::pair<int, int>> ranges = {{0, 4},   {5, 9},     {3, 60},  {100, 101}, {40, 40},
                                                   {0, n},   {n - 4, n}, {70, 30}, {20, 21},   {50, 180}};
  const auto all = RangesBoxes(*l, ranges);
  ASSERT_EQ(all.size(), ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    const auto [from, to] = ranges[i];
    SCOPED_TRACE("[" + std::to_string(from) + ", " + std::to_string(to) + ")");
    std::set<float> lines;
    for (int k = from; k < to; ++k) lines.insert(l->CaretAt(k).y);
    ASSERT_EQ(all[i].size(), lines.size());
    if (lines.empty()) continue;
    EXPECT_NEAR(all[i].front().r.x, l->CaretAt(from).x, 0.01f);
    EXPECT_NEAR(all[i].front().r.y, *lines.begin(), 0.01f);
    EXPECT_NEAR(all[i].back().r.y, *lines.rbegin(), 0.01f);
  }
  EXPECT_GT(all[5].size(), 8u) << "the whole text covers every line";
}

TEST(Text, ALongTextsCutItemsMoveNoCharacter) {
  // A long paragraph is laid out in items cut after spaces; the same text
  // laid out whole, as one item, puts every character in the same place.
  std::string text;
  for (int i = 0; text.size() < 6000; ++i) text += i % 7 ? "Wave AVAST To " : "fi ffl Yo, \u00e9t\u00e9 ";
  TextSystem machine(Faces::DejaVuThenMachine);
  TextStyle s;
  s.size = 13;
  s.wrap = true;
  auto l = machine.Layout(text, s, 300);
  (void)l->Metrics();
  PangoLayout* cut = l->impl().layout;
  PangoLayout* whole = pango_layout_copy(cut);
  auto fallback = [](PangoAttribute* a, gpointer) -> gboolean { return a->klass->type == PANGO_ATTR_FALLBACK; };
  PangoAttrList* rest = pango_attr_list_copy(pango_layout_get_attributes(cut));
  PangoAttrList* cuts = pango_attr_list_filter(rest, fallback, nullptr);
  EXPECT_NE(cuts, nullptr) << "no item was cut";
  if (cuts) pango_attr_list_unref(cuts);
  pango_layout_set_attributes(whole, rest);
  pango_attr_list_unref(rest);
  const char* bytes = pango_layout_get_text(cut);
  ASSERT_STREQ(bytes, pango_layout_get_text(whole));
  EXPECT_EQ(pango_layout_get_line_count(cut), pango_layout_get_line_count(whole));
  int moved = 0;
  for (const char* c = bytes; *c; c = g_utf8_next_char(c)) {
    PangoRectangle a, b;
    const int i = static_cast<int>(c - bytes);
    pango_layout_index_to_pos(cut, i, &a);
    pango_layout_index_to_pos(whole, i, &b);
    moved += a.x != b.x || a.y != b.y || a.width != b.width;
  }
  EXPECT_EQ(moved, 0);
  g_object_unref(whole);
}

TEST(Text, LineWidthIsTheLayoutsWidth) {
  // Seeded labels of plain letters, digits, signs, spaces and the joining
  // signs, and some that must go through a layout, in every weight and a
  // few sizes of both families: the same width as a layout's, to the unit.
  const std::vector<std::string> pieces = {"Journey", " ", "12", "→", " → ", "·", "…", "AV", "To",
                                           "ff", "fi", "W.", "\"Quote\"", "(x)", "y,", "é", "Ω",
                                           "ﬁ", "\t", "", "0"};
  std::mt19937 rng(7);
  TextSystem& ts = TextSystem::ForThread();
  for (int i = 0; i < 400; ++i) {
    std::string text;
    for (int k = rng() % 8; k >= 0; --k) text += pieces[rng() % pieces.size()];
    TextStyle st;
    st.weight = 400 + 100 * static_cast<int>(rng() % 4);
    st.size = std::array<float, 4>{11, 12, 13, 17.5f}[rng() % 4];
    st.family = rng() % 4 ? Family::Sans : Family::Mono;
    st.italic = rng() % 8 == 0;
    st.tabular = rng() % 8 == 0;
    st.color = Color::Rgb(static_cast<uint32_t>(rng() & 0xFFFFFF));
    SCOPED_TRACE(text + " weight " + std::to_string(st.weight) + " size " + std::to_string(st.size));
    EXPECT_EQ(ts.LineWidth(text, st), ts.Layout(text, st, 0)->Metrics().size.w);
  }
}

}  // namespace
}  // namespace tandrel::ui::fw

// cairo keeps the fonts it has seen (and their fontconfig patterns) in static
// caches until the process ends; the leak check is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so.1\n"; }
