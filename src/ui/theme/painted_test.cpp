/*
 * Checks the painted pieces at three levels. Pure functions are compared with tables of numbers;
 * painter routines run on a bare fw::Painter, whose display list is then counted and inspected;
 * builders run in a test harness, whose tree is searched by node key. Nothing is rendered to
 * pixels, so a change in the order or number of painted operations fails here even if the picture
 * looks the same. The harness builders read variables of the test by reference, so a test changes
 * its input by assigning a variable and then stepping frames.
 */
#include "ui/theme/painted.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/fw/testing/harness.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme {
namespace {

TEST(EdgeDashes, Table) {
  struct Case {
    float length;
    int count;
    float dash;
  };
  // Length 83 loses 4 at both ends and leaves 75; nine dashes have eight gaps of 4 between them,
  // 32 in all, so each dash is 43 / 9. Length 23 leaves 15, which is two dashes of 5.5 and one
  // gap. Length 9 leaves 1 point, too little for a dash.
  for (const Case& c : std::vector<Case>{{83, 9, 43.0f / 9}, {23, 2, 5.5f}, {9, 0, 0}, {12, 1, 4}, {0, 0, 0},
                                         {-5, 0, 0}, {17, 1, 9}}) {
    SCOPED_TRACE(c.length);
    auto dashes = EdgeDashes(c.length);
    ASSERT_EQ(static_cast<int>(dashes.size()), c.count);
    for (size_t i = 0; i < dashes.size(); ++i) {
      EXPECT_NEAR(dashes[i].length, c.dash, 1e-4);
      // Starts advance by one dash and one gap: for length 23 they are 4 and 13.5.
      EXPECT_NEAR(dashes[i].start, 4 + i * (c.dash + 4), 1e-4);
    }
    // A 4-point gap at the far end too.
    if (!dashes.empty()) {
      EXPECT_NEAR(dashes.back().start + dashes.back().length, c.length - 4, 1e-3);
    }
  }
  // NaN compares false with any number, so a plain test for a small length would not stop it.
  EXPECT_TRUE(EdgeDashes(std::numeric_limits<float>::quiet_NaN()).empty());
}

// Counts the separate pieces of a path, since a corner arc or a dash begins with its own Move.
int Moves(const fw::Path& p) {
  int n = 0;
  for (const auto& op : p.ops()) n += op.kind == fw::PathOp::Move;
  return n;
}

TEST(DashedOutline, Paths) {
  struct Case {
    std::string_view name;
    float w, h, radius, lw;
    int pieces;  // corner arcs and dashes
  };
  for (const Case& c : std::vector<Case>{
           {"100 x 40, radius 8: arcs, 9 + 2 + 9 + 2 dashes", 100, 40, 8, 1, 4 + 22},
           {"square corners: the inset sides 99 and 39 get 11 and 4 dashes", 100, 40, 0, 1, 30},
           {"line width 0", 100, 40, 8, 0, 0},
           {"line width as wide as the box", 40, 100, 8, 40, 0},
           {"line width as tall as the box", 100, 4, 0, 4, 0},
       }) {
    SCOPED_TRACE(c.name);
    fw::Path p = DashedOutlinePath(0, 0, c.w, c.h, c.radius, c.lw);
    if (c.pieces == 0) {
      EXPECT_TRUE(p.empty());
      continue;
    }
    EXPECT_EQ(Moves(p), c.pieces);
  }
  fw::Painter painter;
  DashedOutline(painter, 0, 0, 100, 40, 8, 1, Color{0, 0, 0, 1});
  // All the pieces go out in one stroke operation, and an outline with nothing to paint must add
  // no operation, not an empty stroke.
  ASSERT_EQ(painter.list().size(), 1u);
  auto& stroke = std::get<fw::DisplayList::StrokePath>(painter.list().ops[0]);
  EXPECT_EQ(stroke.stroke.cap, fw::Cap::Round);
  EXPECT_EQ(stroke.stroke.join, fw::Join::Round);
  fw::Painter none;
  DashedOutline(none, 0, 0, 100, 40, 8, 0, Color{0, 0, 0, 1});
  EXPECT_EQ(none.list().size(), 0u);
}

TEST(EdgeFade, Stops) {
  auto stops = EdgeFadeStops(0.5f, Color{0, 0, 0, 1});
  std::vector<int> bytes;
  for (const auto& s : stops) bytes.push_back(static_cast<int>(std::lround(s.color.a * 255)));
  // The stops run from the edge inwards and do not fall in equal steps. The first is 0.5 * 255 =
  // 127.5, which lround takes to 128.
  EXPECT_EQ(bytes, (std::vector<int>{128, 92, 43, 10, 0}));
  fw::Painter p;
  PaintEdgeFade(p, 0, 0, 100, 40, 30, 10, 0, 1, Color{0, 0, 0, 1});
  EXPECT_EQ(p.list().size(), 1u);  // only the bottom band
}

// The kinds of the painted operations, in order.
std::string Ops(const fw::DisplayList& list) {
  std::string s;
  for (const auto& op : list.ops) {
    // An operation of another kind becomes "?", so it fails the comparison instead of going
    // unnoticed.
    s += std::holds_alternative<fw::DisplayList::StrokePath>(op) ? "S"
         : std::holds_alternative<fw::DisplayList::FillPath>(op) ? "F"
                                                                 : "?";
  }
  return s;
}

TEST(Pie, AndRing) {
  struct Case {
    double fraction;
    std::string pie, ring;
  };
  double nan = std::numeric_limits<double>::quiet_NaN();
  // Fractions outside 0..1 read as the nearest end, and NaN reads as 0. At 0 just the outline or
  // track is stroked; at 1 the pie's wedge becomes a filled disc, and the ring gains operations
  // for its check mark.
  for (const Case& c : std::vector<Case>{{0, "S", "S"}, {0.5, "SS", "SS"}, {1, "SF", "SFSS"}, {-1, "S", "S"},
                                         {7, "SF", "SFSS"}, {nan, "S", "S"}}) {
    SCOPED_TRACE(c.fraction);
    fw::Painter pie, ring;
    PaintPie(pie, {0, 0, 12, 12}, c.fraction, Color{0, 0, 0, 1});
    PaintProgressRing(ring, {0, 0, 20, 20}, 2, c.fraction, Color{0, 0, 0, 0.2f}, Color{0, 0, 1, 1});
    EXPECT_EQ(Ops(pie.list()), c.pie);
    EXPECT_EQ(Ops(ring.list()), c.ring);
  }
  // Half a pie covers the right half of the inner disc.
  fw::Painter half;
  PaintPie(half, {0, 0, 12, 12}, 0.5, Color{0, 0, 0, 1});
  // The first operation is the outer ring, the second the wedge. The wedge runs clockwise from
  // twelve o'clock, so at one half its left bound is the centre, x = 6 in a box 12 wide.
  auto& wedge = std::get<fw::DisplayList::StrokePath>(half.list().ops[1]);
  fw::Rect b = wedge.path.Bounds();
  EXPECT_NEAR(b.x, 6, 0.01);
  fw::Painter tiny;
  PaintProgressRing(tiny, {0, 0, 2, 2}, 2, 0.5, {}, {});
  EXPECT_EQ(tiny.list().size(), 0u);
}

TEST(Initials, Table) {
  struct Case {
    std::string_view name, want;
  };
  // A word without a letter, such as "--" or an emoji, does not use up one of the two places, and
  // punctuation before a word's first letter is passed over. Upper-casing has to work on whole
  // characters: é takes two bytes in UTF-8.
  for (const Case& c : std::vector<Case>{{"ada lovelace", "AL"},
                                         {"Grace", "G"},
                                         {"", "?"},
                                         {" \t ", "?"},
                                         {"ann bea cat", "AB"},
                                         {"  émile  zola ", "ÉZ"},
                                         {"Bø 🧭 O'Brien", "BO"},
                                         {"'ada' -- (lovelace)", "AL"},
                                         {"🧭 ☕", "?"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Initials(c.name), c.want);
  }
}

TEST(Faces, Builders) {
  struct Case {
    std::string_view name;
    std::function<void(fw::Ui&)> build;
    std::string label;
    float initials_size;
    bool ring, key;
  };
  Color person = Color::Rgb(0x7A45D6);
  // Two initials are set at size 9 and a single one at 11, to fit the same disc. Owning adds a
  // word to the label as well as the key mark; following adds the ring alone.
  for (const Case& c : std::vector<Case>{
           {"plain", [&](fw::Ui& ui) { Face(ui, "ada lovelace", person); }, "ada lovelace", 9, false, false},
           {"owner", [&](fw::Ui& ui) { OwnerFace(ui, "Grace", person); }, "Grace, owner", 11, false, true},
           {"followed", [&](fw::Ui& ui) { FollowedFace(ui, "Grace", false, person); }, "Grace", 11, true, false},
           {"followed owner", [&](fw::Ui& ui) { FollowedFace(ui, "a b", true, person); }, "a b, owner", 9, true, true},
       }) {
    SCOPED_TRACE(c.name);
    fw::testing::Harness h([&](fw::Ui& ui) { c.build(ui); });
    auto f = h.Find("face");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->label, c.label);
    EXPECT_EQ(f->bounds.w, 20);
    const fw::Node* initials = h.tree().Find("initials");
    ASSERT_TRUE(initials);
    EXPECT_EQ(initials->text_style.size, c.initials_size);
    EXPECT_EQ(h.Find("followed-ring").has_value(), c.ring);
    EXPECT_EQ(h.Find("key-mark").has_value(), c.key);
  }
}

TEST(ScrollFade, Strengths) {
  struct Case {
    float offset, max, top, bottom;
    std::pair<float, float> want;
  };
  // At offset 12 the top is 12 / 24 = 0.5, while the 788 hidden below are capped at 1. At 790 of
  // 800 the bottom is 10 / 40 = 0.25. Bands of 0 and -1 give 0 before any division.
  for (const Case& c : std::vector<Case>{{0, 800, 24, 24, {0, 1}},
                                         {12, 800, 24, 24, {0.5f, 1}},
                                         {800, 800, 24, 24, {1, 0}},
                                         {0.4f, 0.9f, 24, 24, {0, 0}},
                                         {100, 800, 0, -1, {0, 0}},
                                         {790, 800, 24, 40, {1, 0.25f}}}) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(ScrollFadeStrengths(c.offset, c.max, c.top, c.bottom), c.want);
  }
  // At the very top of a list only the bottom band is painted.
  fw::testing::Harness h([&](fw::Ui& ui) {
    fw::Style s;
    s.height = 200;
    ScrollFade(ui, "list", nullptr, s, 24, 24, Color{1, 1, 1, 1}, [&] {
      fw::Style row;
      row.height = 1000;
      ui.Box("tall", row);
    });
  });
  h.Step(2);
  const fw::Node* fade = h.tree().Find("scroll-fade");
  ASSERT_TRUE(fade && fade->paint);
  fw::Painter p;
  // The paint callback is called by hand with the node's own bounds. The offset is 0 and 1000 -
  // 200 = 800 points are hidden below, so the strengths are 0 and 1.
  fade->paint(p, fade->bounds);
  ASSERT_EQ(p.list().size(), 1u);
  auto& band = std::get<fw::DisplayList::FillPath>(p.list().ops[0]);
  EXPECT_NEAR(band.bounds.y + band.bounds.h, fade->bounds.y + fade->bounds.h, 0.5);
}

TEST(RollingNumber, RollsByDirection) {
  struct Case {
    std::string_view name;
    int64_t from, to;
    bool reduce;
    bool rolls;
    float cur_from_below;  // the sign of the new number's offset at the start
  };
  for (const Case& c : std::vector<Case>{{"9 to 10 rolls up", 9, 10, false, true, 1},
                                         {"10 to 9 rolls down", 10, 9, false, true, -1},
                                         {"reduced motion shows 10 at once", 9, 10, true, false, 0},
                                         {"same value stays", 5, 5, false, false, 0}}) {
    SCOPED_TRACE(c.name);
    int64_t value = c.from;
    // The builder reads value by reference, so the assignment further down is seen by the next
    // frame built.
    fw::testing::Harness h([&](fw::Ui& ui) { RollingNumber(ui, value, 0, 13, Color{0, 0, 0, 1}); });
    h.frame().reduce_motion = c.reduce;
    h.Step(20);
    auto settled = h.Find("cur");
    ASSERT_TRUE(settled);
    EXPECT_FALSE(h.Find("prev"));
    value = c.to;
    h.Step(3, 16);  // part way through the roll
    auto prev = h.Find("prev");
    auto cur = h.Find("cur");
    ASSERT_TRUE(cur);
    EXPECT_EQ(cur->text, std::to_string(c.to));
    EXPECT_EQ(prev.has_value(), c.rolls);
    if (c.rolls) {
      EXPECT_EQ(prev->text, std::to_string(c.from));
      auto box = h.Find("rolling-number");
      float offset = cur->bounds.y - box->bounds.y;
      // Multiplying by the expected sign lets one check serve both directions. From 9 to 10 the
      // new number starts below and the old one leaves above; from 10 to 9 both offsets change
      // sign.
      EXPECT_GT(offset * c.cur_from_below, 0);
      EXPECT_LT((prev->bounds.y - box->bounds.y) * c.cur_from_below, 0);
    }
    // Settled after the roll.
    h.Step(20, 16);
    // Twenty more frames of 16 ms make 320 ms, longer than kRollMs, so the old number must be
    // gone.
    EXPECT_FALSE(h.Find("prev"));
    EXPECT_EQ(h.Find("cur")->text, std::to_string(c.to));
  }
  // A text that is not a whole number is shown as it is.
  fw::testing::Harness h([&](fw::Ui& ui) { RollingNumber(ui, "12+", 0, 13, Color{0, 0, 0, 1}); });
  EXPECT_EQ(h.Find("cur")->text, "12+");
}

}  // namespace
}  // namespace tandrel::ui::theme

// fontconfig (under pango's text measuring) keeps its caches until the
// process ends; the leak check is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so.1\n"; }
