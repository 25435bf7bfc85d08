// Scrolling a selected frame's layers by hand: which layer a gesture keeps,
// when a gesture ends, the quiet report, "Capture ends here", and when the
// wheel pans the map instead.
#include <gtest/gtest.h>

#include "ui/canvas/testing/feed.h"
#include "ui/canvas/testing/layered.h"

namespace tandrel::ui::canvas {
namespace {

using testing::Layered;

constexpr float kOverList = 200, kOverStrip = 400, kX = 400;

TEST(LayerScrolling, AGestureKeepsItsLayerUntilAPause) {
  // A first event over the list moves it down 20 scene pixels (40 points);
  // the second comes `after` ms later over the strip.
  struct Case {
    std::string name;
    bool precise, momentum;  // of the first event
    double after;
    bool precise2, momentum2, shift2;
    bool handled;  // the second event
    double listY, stripX;
  };
  for (const Case& k : std::vector<Case>{
           {"notches 300 ms apart: the list again", false, false, 300, false, false, false, true, 40, 0},
           {"notches 500 ms apart: nothing under the pointer scrolls down", false, false, 500, false, false, false,
            false, 20, 0},
           {"notches 300 ms apart, sideways: swallowed", false, false, 300, false, false, true, true, 20, 0},
           {"notches 500 ms apart, sideways: the strip", false, false, 500, false, false, true, true, 20, 20},
           {"trackpad paused 100 ms: the list again", true, false, 100, true, false, false, true, 40, 0},
           {"trackpad paused 150 ms: afresh", true, false, 150, true, false, false, false, 20, 0},
           {"trackpad with Shift keeps its deltas", true, false, 100, true, false, true, true, 40, 0},
           {"momentum 100 ms after the fingers", true, false, 100, true, true, false, true, 40, 0},
           {"fingers down again during momentum", true, true, 50, true, false, false, false, 20, 0},
       }) {
    SCOPED_TRACE(k.name);
    Layered t;
    ASSERT_TRUE(t.wheel(kX, kOverList, 0, 40, k.precise, k.momentum));
    ASSERT_EQ(t.at("list").Y, 20);
    t.clock += k.after;
    // Shift turns a notch sideways; a trackpad's own dx is used as it is.
    EXPECT_EQ(t.wheel(kX, kOverStrip, 0, 40, k.precise2, k.momentum2, k.shift2 ? fw::kShift : 0), k.handled);
    EXPECT_EQ(t.at("list").Y, k.listY);
    EXPECT_EQ(t.at("strip").X, k.stripX);
  }
}

TEST(LayerScrolling, TheOwnerHearsOnceWhenScrollingGoesQuiet) {
  struct Case {
    std::string name;
    bool precise, momentum;
    double quiet;
  };
  for (const Case& k : std::vector<Case>{{"wheel", false, false, 400},
                                         {"trackpad", true, false, 120},
                                         {"momentum", false, true, 120}}) {
    SCOPED_TRACE(k.name);
    Layered t;
    std::vector<std::string> heard;
    t.s().opts.OnScrolled = [&](const std::string& id) { heard.push_back(id); };
    ASSERT_TRUE(t.wheel(kX, kOverList, 0, 20, k.precise, k.momentum));
    t.clock += 50;
    ASSERT_TRUE(t.wheel(kX, kOverList, 0, 20, k.precise, k.momentum));
    t.clock += k.quiet - 1;
    t.h.Step(1);
    EXPECT_TRUE(heard.empty());
    t.clock += 1;
    t.h.Step(1);
    EXPECT_EQ(heard, std::vector<std::string>{"a"});
    t.clock += 2000;
    t.h.Step(2);
    EXPECT_EQ(heard.size(), 1u);
  }
}

TEST(LayerScrolling, TheCapturesEndShowsWhereTheContentWentOn) {
  struct Case {
    std::string name;
    ScrollState from;
    float dx, dy;
    int mods;
    bool handled, notice;
  };
  for (const Case& k : std::vector<Case>{
           {"fresh at the cut bottom", {{"list", {0, 200}}}, 0, 40, 0, true, true},
           {"fresh at the top, which was captured", {}, 0, -40, 0, false, false},
           {"fresh at the strip's uncut end", {{"strip", {200, 0}}}, 0, 40, fw::kShift, false, false},
       }) {
    SCOPED_TRACE(k.name);
    Layered t;
    t.c.SetScroll("a", k.from);
    const float y = k.mods ? kOverStrip : kOverList;
    EXPECT_EQ(t.wheel(kX, y, k.dx, k.dy, false, false, k.mods), k.handled);
    EXPECT_EQ(t.s().capEnd.until > 0, k.notice);
  }

  // The list's own content ends under the bar: the line sits at the bar's top.
  Layered t;
  t.c.SetScroll("a", ScrollState{{"list", {0, 180}}});
  ASSERT_TRUE(t.wheel(kX, kOverList, 0, 80));  // 20 of 40 scene pixels are left
  EXPECT_EQ(t.at("list").Y, 200);
  EXPECT_EQ(t.s().capEnd.until, 0);
  // Pushing on within the gesture: the notice, nothing moves, the map stays.
  t.clock += 100;
  ASSERT_TRUE(t.wheel(kX, kOverList, 0, 40));
  EXPECT_EQ(t.s().capEnd.frame, "a");
  EXPECT_EQ(t.s().capEnd.line, (Rect{0, 80, 100, 0}));
  EXPECT_EQ(t.s().capEnd.until, t.clock + 1600);
  const auto [shown, r] = t.s().captureLine(0, t.s().capEnd.line);
  ASSERT_TRUE(shown);
  EXPECT_EQ(r, (fw::Rect{300, 258.5f, 200, 3}));
  // Painted while it lasts, gone once it has passed.
  auto paintAt = [&](double when) {
    t.clock = when;
    fw::LabelCache labels;
    fw::Painter p(&labels);
    t.s().drawCaptureEnd(p, paletteFor(false), {0, 0, 800, 600});
    return p.list().size();
  };
  const double until = t.s().capEnd.until;
  EXPECT_EQ(paintAt(until - 1), 3u) << "the line, the chip and its words";
  EXPECT_EQ(paintAt(until), 0u);
  EXPECT_EQ(t.s().capEnd.until, 0);
}

TEST(LayerScrolling, WhereTheWheelNeverScrollsLayers) {
  struct Case {
    std::string name;
    std::function<void(Layered&)> set;
  };
  for (const Case& k : std::vector<Case>{
           {"picture under 100 points high", [](Layered& t) { t.c.SetCamera(100, 200, 0.2); }},
           {"comment mode", [](Layered& t) { t.c.SetCommentMode(true); }},
           {"two frames selected", [](Layered& t) { t.c.Select({"a", "b"}); }},
           {"no frame selected", [](Layered& t) { t.c.Select({}); }},
           {"layers made for another stored frame",
            [](Layered& t) {
              CanvasScene cs;
              Frame a = testing::F("a", 0, 0, 200, 400);
              a.State = "shot-2";
              cs.Frames = {a};
              t.c.SetScene(cs);
              t.c.Select({"a"});
            }},
       }) {
    SCOPED_TRACE(k.name);
    Layered t;
    k.set(t);
    t.h.Step(1);
    const Rect pic = t.s().screen(t.s().picRect(t.s().frames[0]));
    EXPECT_FALSE(t.wheel(static_cast<float>(pic.X + pic.W / 2), static_cast<float>(pic.Y + pic.H / 4), 0, 40));
    EXPECT_TRUE(t.c.Scroll("a").empty());
  }
}

TEST(LayerScrolling, TheFirstChangeDropsTheFramesElement) {
  Layered t;
  std::vector<std::pair<std::string, int>> told;
  t.s().opts.OnElement = [&](const std::string& id, int n) { told.emplace_back(id, n); };
  t.s().el.frame = "a";
  t.s().el.sel = 2;
  t.s().hot.hover = {0, 1};
  ASSERT_TRUE(t.wheel(kX, kOverList, 0, 40));
  EXPECT_EQ(told, (std::vector<std::pair<std::string, int>>{{"a", -1}}));
  EXPECT_EQ(t.s().hot.hover, hotRef{});
  EXPECT_EQ(t.s().frames[0].scrollDir, (std::array<int, 2>{0, 1}));
  // Later changes in the same quiet period say nothing more.
  t.s().el.frame = "a";
  t.s().el.sel = 1;
  t.clock += 50;
  ASSERT_TRUE(t.wheel(kX, kOverList, 0, -20));
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(t.s().frames[0].scrollDir, (std::array<int, 2>{0, -1}));
}

// Through the window: wheel notches over the selected frame scroll its list
// down to the recorded edge, "Capture ends here" marks it, and the owner
// hears once after the wheel rests.
TEST(LayerScrolling, WheelOverTheWindow) {
  Layered t;
  std::vector<std::string> heard;
  t.s().opts.OnScrolled = [&](const std::string& id) { heard.push_back(id); };
  const Camera cam = t.s().cam;
  for (int k = 0; k < 8; k++) {
    fw::WheelEvent e;
    e.at = {kX, kOverList};
    e.dy = 80;
    t.h.tree().Wheel(e);
    t.clock += 100;
    t.h.Step(1);
  }
  EXPECT_EQ(t.s().cam, cam);
  EXPECT_EQ(t.at("list").Y, 200);
  EXPECT_TRUE(t.c.Scrolled("a"));
  EXPECT_GT(t.s().capEnd.until, t.clock);
  EXPECT_TRUE(heard.empty());
  t.clock += 400;
  t.h.Step(1);
  EXPECT_EQ(heard, std::vector<std::string>{"a"});
  t.h.Step(3);
  EXPECT_EQ(heard.size(), 1u);
}

// The gallery's saved feed on the middle frame of three: the wheel takes it
// down through the next frames' pictures to its recorded foot, three screens
// deep, where "Capture ends here" marks the edge.
TEST(LayerScrolling, TheFeedScrollsThroughItsPicturesToTheRecordedFoot) {
  CanvasScene map;
  for (int k = 0; k < 4; k++) {
    Frame f = testing::F("f" + std::to_string(k), k * 500, 0, 390, 844);
    f.Image.Hash = "picture" + std::to_string(k);
    f.Image.Paths[0] = "/pictures/" + std::to_string(k) + ".jpg";
    map.Frames.push_back(f);
  }
  EXPECT_FALSE(testing::FeedScene(map, "f2").has_value());
  EXPECT_FALSE(testing::FeedScene(map, "nowhere").has_value());
  auto feed = testing::FeedScene(map, "f1");
  ASSERT_TRUE(feed.has_value()) << feed.error().Message();
  // The picture at the top of the frame, by how far the feed is scrolled
  // (-1: at its captured offset the frame shows its own picture).
  struct Case {
    double y;
    int picture;
  };
  const int64_t layer = feed->scene->Index(feed->layer);
  for (const Case& k : std::vector<Case>{{0, -1}, {844, 2}, {1000, 2}, {9000, 3}}) {
    SCOPED_TRACE(k.y);
    const ScrollState st = feed->scene->Scroll({}, layer, 0, k.y);
    EXPECT_EQ(feed->scene->Moved(st), k.picture >= 0);
    if (k.picture < 0) continue;
    std::string top;
    for (const uiscene::Draw& d : feed->scene->Draws(st))
      if (d.Dst.Y <= 1 && d.Dst.Y + d.Dst.H > 1) top = d.SHA256;
    EXPECT_EQ(feed->tiles(top).Paths, map.Frames[k.picture].Image.Paths);
  }
  EXPECT_EQ(feed->tiles("unknown"), ImageRef{});

  testing::Laid l;
  double clock = 10'000;
  l.s().paintClock = [&] { return clock; };
  l.show(map, 695, 422, 0.6);
  l.c.SetLayers("f1", feed->scene, feed->tiles);
  l.c.Select({"f1"});
  l.h.Step(1);
  const Camera cam = l.s().cam;
  // The frame's middle on screen: x 400, y 300; a notch is 40 points, 111 scene pixels.
  for (int k = 0; k < 40; k++) {
    fw::WheelEvent e;
    e.at = {400, 300};
    e.dy = 40;
    l.h.tree().Wheel(e);
    clock += 50;
    l.h.Step(1, 50);
  }
  EXPECT_EQ(l.s().cam, cam);
  EXPECT_EQ(feed->scene->Offset(l.c.Scroll("f1"), layer).Y, 2 * 844);
  EXPECT_EQ(l.s().capEnd.frame, "f1");
  EXPECT_EQ(l.s().capEnd.line.Y, 844);
  EXPECT_EQ(l.s().capEnd.line.W, 390);
}

}  // namespace
}  // namespace tandrel::ui::canvas
