// Hotspots: their words, boxes widened to 20 points inside the picture, the
// smaller of two winning, clicks that follow them and when they never do,
// the hint, and the accessible targets.
#include <gtest/gtest.h>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

// Frame a (200 × 400 at screen (100, 100)) with three hotspots; b without.
struct Taps {
  std::vector<std::string> fired;
  std::unique_ptr<Canvas> c;
  std::unique_ptr<fw::testing::Harness> h;
  Taps() {
    Options o;
    o.Tuning.DecodeWorkers = 1;
    o.Tuning.NoHeartbeat = true;
    o.OnHot = [this](const std::string& id, int n) { fired.push_back(id + " " + std::to_string(n)); };
    c = std::make_unique<Canvas>(std::move(o));
    h = std::make_unique<fw::testing::Harness>([this](fw::Ui& ui) { c->View(ui); }, fw::Size{1000, 700});
    h->Step(2);
    CanvasScene scene;
    Frame a, b;
    a.ID = "a";
    a.Rect = {0, 0, 200, 400};
    a.Hot = {Hot{{0.1, 0.1, 0.8, 0.2}, "", {}, "Big area", 1},
             Hot{{0.4, 0.15, 0.1, 0.05}, "", {}, "Small button", 3},
             Hot{{0.99, 0.9, 0.01, 0.01}, "", {}, "Corner", 1}};
    b.ID = "b";
    b.Rect = {300, 0, 200, 400};
    scene.Frames = {a, b};
    c->SetScene(scene);
    h->Step(2);
    c->SetCamera(400, 250, 1);
    h->Step(1);
  }
  State& s() { return c->state(); }
  void click(float x, float y, int mods = 0, int button = 1) {
    fw::PointerEvent e;
    e.at = {x, y};
    e.mods = mods;
    e.button = button;
    e.kind = fw::PointerEvent::Move;
    h->Pointer(e);
    e.kind = fw::PointerEvent::Down;
    h->Pointer(e);
    e.kind = fw::PointerEvent::Up;
    h->Pointer(e);
  }
};

TEST(Hotspots, Words) {
  Taps t;
  std::vector<Hot>& hot = t.s().frames[0].Hot;
  struct Case {
    std::string says;
    int outcomes;
    std::string tip, label;
  };
  for (const Case& k : std::vector<Case>{
           {"Continue", 3, "Continue → 3 outcomes", "Continue, 3 outcomes"},
           {"Continue", 1, "Continue", "Continue"},
           {"Continue", 0, "Continue", "Continue"},
           {std::string(40, 'x'), 2, std::string(27, 'x') + "… → 2 outcomes", std::string(27, 'x') + "…, 2 outcomes"},
       }) {
    SCOPED_TRACE(k.tip);
    hot[0].Says = k.says;
    hot[0].Outcomes = k.outcomes;
    EXPECT_EQ(t.s().hotSays(0, 0, " → "), k.tip);
    EXPECT_EQ(t.s().hotSays(0, 0, ", "), k.label);
  }
}

TEST(Hotspots, BoxesAndTheSmallerWins) {
  Taps t;
  // The corner hotspot is 2 × 4 points: widened to 20 about its centre, cut at the picture.
  const auto [shown, r] = t.s().hotBox(0, 2);
  ASSERT_TRUE(shown);
  EXPECT_DOUBLE_EQ(r.Right(), 300);
  EXPECT_DOUBLE_EQ(r.W, 10 + 1);
  EXPECT_DOUBLE_EQ(r.H, 20);
  // Inside both the big area and the small button: the button.
  EXPECT_EQ(t.s().hotAt(0, 195, 170), (std::pair{0, 1}));
  EXPECT_EQ(t.s().hotAt(0, 130, 170), (std::pair{0, 0}));
  EXPECT_EQ(t.s().hotAt(1, 450, 170), (std::pair{-1, -1}));
  // Shown under 100 points, none.
  t.c->SetCamera(400, 250, 0.4);
  EXPECT_FALSE(t.s().hotBox(0, 0).first);
}

TEST(Hotspots, ClicksFollowThem) {
  struct Case {
    std::string_view name;
    int mods, button;
    bool fires;
  };
  for (const Case& k : std::vector<Case>{{"plain", 0, 1, true},
                                         {"with Shift", fw::kShift, 1, false},
                                         {"secondary", 0, 3, false}}) {
    SCOPED_TRACE(k.name);
    Taps t;
    t.click(195, 170, k.mods, k.button);
    EXPECT_EQ(t.fired, k.fires ? std::vector<std::string>{"a 1"} : std::vector<std::string>{});
    // A fired hotspot does not select its frame.
    if (k.fires) {
      EXPECT_TRUE(t.c->Selected().empty());
    }
  }
  // Comment mode and an open composer leave them alone.
  Taps t;
  t.c->SetCommentMode(true);
  EXPECT_EQ(t.s().hotAt(0, 195, 170).first, -1);
  t.c->SetCommentMode(false);
  ASSERT_TRUE(t.c->CommentAt(150, 450));
  EXPECT_EQ(t.s().hotAt(0, 195, 170).first, -1);
}

TEST(Hotspots, MissHintsAndTargets) {
  Taps t;
  t.click(150, 400);  // on a, off every hotspot
  EXPECT_TRUE(t.fired.empty());
  EXPECT_EQ(t.s().hot.hint, "a");
  EXPECT_EQ(t.c->Selected(), std::vector<std::string>{"a"});
  // The accessible targets name each shown hotspot and fire it.
  t.h->Step(1);
  auto target = t.h->Find("canvas-hot-a-1");
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->label, "Small button, 3 outcomes");
  EXPECT_EQ(target->role, fw::Role::Button);
  EXPECT_FALSE(t.h->Find("canvas-hot-b-0").has_value());
}

}  // namespace
}  // namespace tandrel::ui::canvas
