// The device stack's state: reloads, navigation, keys and the wheel, ring
// depth and card geometry, picture tiers, and the loader with a decoder the
// test holds back, so two decodes at once and late results are seen exactly.
#include "ui/devicestack/state.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "base/format.h"
#include "ui/devicestack/pictures.h"
#include "ui/devicestack/testing/pages.h"

namespace tandrel::ui::devicestack {
namespace {

// The ID doubles as the name, and the frame is the ID with "f-" before it. Image and Path stay
// empty, so get would start no decode for these entries.
DeviceStack stackOf(std::vector<std::string> ids) {
  DeviceStack s;
  for (size_t i = 0; i < ids.size(); ++i) {
    DeviceEntry e;
    e.Device.ID = ids[i];
    e.Device.Name = ids[i];
    e.Frame = "f-" + ids[i];
    s.Entries.push_back(e);
  }
  return s;
}

// In "front moved", c goes from index 2 to 0 of three, and turn goes on from 2 to 3 instead of
// back to 0. In "front gone, frame given", turn 2 already stands at 0 on a ring of two, so it
// stays.
TEST(State, ReloadKeepsTheFrontDevice) {
  struct Case {
    std::string_view name;
    std::vector<std::string> before;
    int cur, turn;
    std::vector<std::string> after;
    std::string frame;
    int want_cur, want_turn;
  };
  const Case cases[] = {
      {"same devices", {"a", "b", "c"}, 2, 2, {"a", "b", "c"}, "f-a", 2, 2},
      {"front moved", {"a", "b", "c"}, 2, 2, {"c", "a", "b"}, "f-a", 0, 3},
      {"front gone, frame given", {"a", "b", "c"}, 2, 2, {"a", "b"}, "f-a", 0, 2},
      {"front gone, frame unknown", {"a", "b", "c"}, 1, 7, {"x", "y", "z", "w"}, "none", 0, 8},
      {"short way back", {"a", "b", "c", "d", "e"}, 0, 0, {"a", "b", "c", "d", "e"}, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceStack before = stackOf(c.before), after = stackOf(c.after);
    State s = New(&before, "f-a");
    // Set directly, so that a case can start from a turn that has already gone round, such as 7
    // with cur 1 of three.
    s.cur = c.cur;
    s.turn = c.turn;
    s.Set(&after, c.frame);
    EXPECT_EQ(s.cur, c.want_cur);
    EXPECT_EQ(s.turn, c.want_turn);
  }
  State s = New(nullptr, "");
  EXPECT_TRUE(s.entries.empty());
  EXPECT_EQ(s.cur, 0);
}

// go clamps its index while step wraps: go(9) on four means 3, one back from 0, and step(1) from 2
// of three means 0. From 2 to 0 on four is half the ring, so turn goes forward from 2 to 4.
TEST(State, GoingAndSteppingTurnTheShortWay) {
  struct Case {
    std::string_view name;
    int n, cur, turn;
    std::function<void(State&)> act;
    int want_cur, want_turn;
  };
  const Case cases[] = {
      {"four, to index 3", 4, 0, 0, [](State& s) { s.go(3); }, 3, -1},
      {"two, to index 1", 2, 0, 0, [](State& s) { s.go(1); }, 1, 1},
      {"beyond the last", 4, 0, 0, [](State& s) { s.go(9); }, 3, -1},
      {"below the first, half way goes forward", 4, 2, 2, [](State& s) { s.go(-5); }, 0, 4},
      {"step forward wraps", 3, 2, 5, [](State& s) { s.step(1); }, 0, 6},
      {"step back wraps", 3, 0, 0, [](State& s) { s.step(-1); }, 2, -1},
      {"one entry", 1, 0, 0,
       [](State& s) {
         s.step(1);
         s.go(0);
       },
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ids;
    for (int i = 0; i < c.n; ++i) ids.push_back(std::string(1, static_cast<char>('a' + i)));
    const DeviceStack st = stackOf(ids);
    State s = New(&st, "");
    s.cur = c.cur;
    s.turn = c.turn;
    c.act(s);
    EXPECT_EQ(s.cur, c.want_cur);
    EXPECT_EQ(s.turn, c.want_turn);
  }
}

// Shift is let through, while chords with Ctrl or Alt are reported as unused. Down from the first
// entry wraps to index 2.
TEST(State, KeysAndWheel) {
  const DeviceStack st = stackOf({"a", "b", "c"});
  struct Case {
    std::string_view chord;
    bool used;
    int want_cur;
    std::string_view heard;
  };
  const Case cases[] = {
      {"Up", true, 1, ""},          {"Shift+Up", true, 1, ""},   {"Down", true, 2, ""},
      {"Ctrl+Up", false, 0, ""},    {"Alt+Home", false, 0, ""},  {"End", true, 2, ""},
      {"Enter", true, 0, "open a"}, {"Escape", true, 0, "back"}, {"Left", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chord);
    State s = New(&st, "");
    std::string heard;
    s.act.OnOpen = [&](const DeviceEntry& e) { heard = "open " + e.Device.ID; };
    s.act.OnBack = [&] { heard = "back"; };
    auto key = fw::ParseChord(c.chord);
    ASSERT_TRUE(key);
    EXPECT_EQ(s.onInput(*key), c.used);
    EXPECT_EQ(s.cur, c.want_cur);
    EXPECT_EQ(heard, c.heard);
  }

  State s = New(&st, "");
  fw::WheelEvent w;
  w.precise = true;
  w.dy = -30;
  EXPECT_TRUE(s.scroll(w));
  // -30 is short of 48, so nothing turns yet; the second event makes -60, which is one step and
  // keeps -12.
  EXPECT_EQ(s.turn, 0);
  EXPECT_TRUE(s.scroll(w));
  EXPECT_EQ(s.turn, 1);
  EXPECT_FLOAT_EQ(s.wheel, -12);
  // Momentum counts as used but neither turns the stack nor adds to wheel.
  w.momentum = true;
  w.dy = -100;
  EXPECT_TRUE(s.scroll(w));
  EXPECT_EQ(s.turn, 1);
  fw::WheelEvent notch;
  // A wheel that isn't precise turns one step per event, whatever the size of dy.
  notch.dy = 3;
  s.scroll(notch);
  EXPECT_EQ(s.turn, 0);

  const DeviceStack one = stackOf({"a"});
  State single = New(&one, "");
  w.momentum = false;
  w.dy = -100;
  single.scroll(w);
  EXPECT_EQ(single.turn, 0);
  EXPECT_FLOAT_EQ(single.wheel, -4) << "the accumulator drains all the same";
}

// One card lies behind, so the picture box is 352 by 700 - 42 - 20 - 24 = 614. At aspect 0.5 the
// height limits the front picture to 307 by 614, and the name row makes the card 638. The picture
// behind is 0.84 of that, 257.88 by 515.76, and its card sits 30 higher.
TEST(Layout, StacksCardsBackwards) {
  const auto cards = layoutStack({0.5, 0.5}, 400, 700, 0);
  ASSERT_EQ(cards.size(), 2u);
  struct Want {
    double x, y, w, h, pic, depth, dim;
  };
  const Want want[] = {{46.5, 42, 307, 638, 307, 0, 0},
                       {71.06, 12, 257.88, 539.76, 257.88, 1, 0.22}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(cards[i].X, want[i].x, 1e-2);
    EXPECT_NEAR(cards[i].Y, want[i].y, 1e-9);
    EXPECT_NEAR(cards[i].W, want[i].w, 1e-9);
    EXPECT_NEAR(cards[i].H, want[i].h, 1e-9);
    EXPECT_NEAR(cards[i].PicW, want[i].pic, 1e-9);
    EXPECT_EQ(cards[i].Depth, want[i].depth);
    EXPECT_NEAR(cards[i].Dim, want[i].dim, 1e-12);
    EXPECT_TRUE(cards[i].Picture);
  }

  DeviceEntry unsized;
  EXPECT_DOUBLE_EQ(aspectOf(unsized), 6.0 / 13.0);
  unsized.W = 1080;
  EXPECT_DOUBLE_EQ(aspectOf(unsized), 6.0 / 13.0);

  // Six at rest: the deepest is opaque, dimmed 0.78, with no picture; a
  // seventh is gone at rest and fades in while the stack turns.
  auto six = layoutStack(std::vector<double>(6, 0.5), 800, 900, 0);
  EXPECT_EQ(six[5].Depth, 5);
  EXPECT_EQ(six[5].Alpha, 1);
  EXPECT_DOUBLE_EQ(six[5].Dim, 0.78);
  // Pictures stop at depth 3.2, so the cards at 4 and 5 have none and the one at 3 does.
  EXPECT_FALSE(six[5].Picture);
  EXPECT_FALSE(six[4].Picture);
  EXPECT_TRUE(six[3].Picture);
  auto seven = layoutStack(std::vector<double>(7, 0.5), 800, 900, 0);
  EXPECT_EQ(seven[6].Depth, 6);
  EXPECT_EQ(seven[6].Alpha, 0);
  // Half a unit on, card 6 is at depth 5.5 and half faded in. Card 0 has d 6.5, which is past 6,
  // so its depth is 0.5 * 6 = 3.
  auto turning = layoutStack(std::vector<double>(7, 0.5), 800, 900, 0.5);
  EXPECT_NEAR(turning[6].Depth, 5.5, 1e-12);
  EXPECT_NEAR(turning[6].Alpha, 0.5, 1e-12);
  EXPECT_NEAR(turning[0].Depth, 3, 1e-12) << "the front sweeps to the back over the last unit";
}

// x may be negative or beyond n: card 2 of 4 at -1 has depth 3, and card 0 of 3 at 5 starts from
// -5, which wraps to 1.
TEST(Layout, RingDepth) {
  struct Case {
    int i, n;
    double x, want;
  };
  const Case cases[] = {{0, 4, 0, 0},     {1, 4, 0, 1},     {3, 4, 0, 3},  {0, 4, 1, 3},
                        {0, 4, 0.5, 1.5}, {1, 4, 0.5, 0.5}, {2, 4, -1, 3}, {0, 3, 5, 1}};
  for (const Case& c : cases)
    EXPECT_NEAR(ringDepth(c.i, c.n, c.x), c.want, 1e-12) << c.i << " of " << c.n << " at " << c.x;
}

// The pairs 135/136 and 540/541 straddle a thumbnail's width: an exact fit is enough, and one
// pixel more takes the next tier. Without thumbnails even a width of 100 takes the full picture.
TEST(Pictures, TierFromWidth) {
  const std::tuple<double, bool, int> cases[] = {{100, true, 0}, {135, true, 0}, {136, true, 1},
                                                 {540, true, 2}, {541, true, 3}, {100, false, 3}};
  for (auto [w, cached, want] : cases) EXPECT_EQ(tierOf(w, cached), want) << w << " " << cached;
  DeviceEntry e;
  e.Image = "abc";
  e.Path = "/pictures/full.png";
  EXPECT_EQ(pathOf(3, e), "/pictures/full.png");
  EXPECT_NE(pathOf(1, e), e.Path);
}

// A decoder the test opens and closes; it counts the decodes running at once.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int running = 0, most = 0, done = 0;
  std::vector<std::string> paths;
  // The decoder holds a pointer to this Gate, so the Gate must be declared before the loader that
  // uses it and outlive it.
  Decoder decoder() {
    return [this](const std::string& path) -> base::Result<uiscene::Image> {
      std::unique_lock l(mu);
      paths.push_back(path);
      most = std::max(most, ++running);
      cv.notify_all();
      cv.wait(l, [&] { return open; });
      --running;
      ++done;
      cv.notify_all();
      if (path.ends_with("bad")) return base::Fail(base::Errorf("broken picture"));
      return uiscene::Image::New(4, 8);
    };
  }
  // Meant for a closed gate: after Open the running count falls again, and n may not be reached.
  void WaitRunning(int n) {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return running >= n; });
  }
  void WaitDone(int n) {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return done >= n; });
  }
  void Open() {
    std::lock_guard l(mu);
    open = true;
    cv.notify_all();
  }
};

// get turns away an entry without an Image or a Path, so both are filled in.
DeviceEntry pictured(std::string id) {
  DeviceEntry e;
  e.Device.ID = id;
  e.Image = "img-" + id;
  e.Path = "/pictures/" + id;
  return e;
}

TEST(Pictures, TwoDecodesAtOnce) {
  Gate gate;
  int wakes = 0;
  std::mutex wm;
  std::condition_variable wcv;
  {
    pictures p(gate.decoder());
    p.wakeWith([&] {
      std::lock_guard l(wm);
      ++wakes;
      wcv.notify_all();
    });
    for (const char* id : {"a", "b", "c", "d", "e"}) EXPECT_FALSE(p.get(3, pictured(id)));
    gate.WaitRunning(2);
    // Busy counts the three tasks waiting for a slot as well as the two decoding.
    EXPECT_EQ(p.counts().busy, 5u);
    gate.Open();
    gate.WaitDone(5);
    {
      std::unique_lock l(wm);
      // Waits for the wakes because done rises before a result is stored, while wake is called
      // after it.
      wcv.wait(l, [&] { return wakes == 5; });
    }
    EXPECT_EQ(gate.most, 2);
    EXPECT_EQ(p.counts().ready, 5u);
    EXPECT_TRUE(p.get(3, pictured("a")));
    // The nearest tier stands in while the wanted one loads, larger first.
    EXPECT_TRUE(p.get(2, pictured("b")));
    // Only what the last frame asked for stays.
    p.settle();
    // The settle above kept what was asked for since the loader began. With this single request,
    // the next one keeps "a" alone.
    p.get(3, pictured("a"));
    p.settle();
    EXPECT_EQ(p.counts().ready, 1u);
  }
}

// The third task has no slot yet when close comes, so it ends without calling the decoder.
TEST(Pictures, CloseIsIdempotentAndLateDecodesAreDropped) {
  Gate gate;
  int wakes = 0;
  pictures p(gate.decoder());
  p.wakeWith([&] { ++wakes; });
  p.get(3, pictured("a"));
  p.get(3, pictured("b"));
  p.get(3, pictured("c"));
  gate.WaitRunning(2);
  p.close();
  p.close();
  EXPECT_FALSE(p.get(3, pictured("d")));
  // The two held decodes must be let go, or joining them in the destructor would hang.
  gate.Open();
  gate.WaitDone(2);
  EXPECT_EQ(p.counts().ready, 0u);
  EXPECT_EQ(p.counts().busy, 0u);
  EXPECT_EQ(gate.paths.size(), 2u) << "a task waiting for a slot ends at close";
  State s = New(nullptr, "", gate.decoder());
  s.Close();
  s.Close();
  EXPECT_EQ(wakes, 0);
}

TEST(Pictures, FailuresAndOffScreenPictures) {
  Gate gate;
  gate.Open();
  pictures p(gate.decoder());
  DeviceEntry bad = pictured("bad");
  EXPECT_FALSE(p.get(3, bad));
  // The failure is recorded under the same lock that clears busy, so it is there to count when
  // this returns.
  p.waitIdle();
  // The failure is remembered while the picture stays on screen.
  EXPECT_EQ(p.counts().failed, 1u);
  p.settle();
  // A remembered failure isn't tried again, so done stays at 1. Asking also carries the failure
  // through the next settle; the one after that drops it.
  EXPECT_FALSE(p.get(3, bad));
  EXPECT_EQ(gate.done, 1);
  p.settle();
  p.settle();  // off screen for a frame: forgotten
  EXPECT_EQ(p.counts().failed, 0u);
  DeviceEntry none;
  none.Image = "x";
  EXPECT_FALSE(p.get(3, none)) << "an entry without a file never loads";
  EXPECT_EQ(p.counts().busy, 0u);
}

}  // namespace
}  // namespace tandrel::ui::devicestack
