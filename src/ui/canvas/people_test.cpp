// Other people on the map: faces along a frame's ring, gliding pointers and
// their fading tags, this person's Pointer and Showing, and following.
#include <gtest/gtest.h>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/fw/testing/harness.h"
#include "ui/theme/painted.h"

namespace tandrel::ui::canvas {
namespace {

struct Session {
  Canvas c{[] {
    Options o;
    o.Tuning.DecodeWorkers = 1;
    o.Tuning.NoHeartbeat = true;
    return o;
  }()};
  fw::testing::Harness h{[this](fw::Ui& ui) { c.View(ui); }, fw::Size{1000, 700}};
  Session() {
    h.Step(2);
    CanvasScene scene;
    Frame a, b;
    a.ID = "a";
    a.Rect = {0, 0, 200, 400};
    b.ID = "b";
    b.Rect = {300, 0, 200, 400};
    scene.Frames = {a, b};
    c.SetScene(scene);
    h.Step(2);
    c.SetCamera(400, 250, 1);  // a at screen (100, 100), b at (400, 100)
    h.Step(1);
  }
  static Person P(std::string id, std::string frame, std::string over = "", double x = 0, double y = 0) {
    Person p;
    p.ID = id;
    p.Name = "Person " + id;
    p.Color = fw::Color{0.2f, 0.4f, 0.8f, 1};
    p.Frame = std::move(frame);
    p.Over = std::move(over);
    p.X = x;
    p.Y = y;
    return p;
  }
};

TEST(People, FacesAlongTheRing) {
  Session s;
  s.c.SetPeople({Session::P("1", "a"), Session::P("2", "a"), Session::P("3", "b"), Session::P("4", "a")});
  s.h.Step(1);
  struct Case {
    std::string key;
    float left, top;
  };
  // a's ring starts at (97, 97); faces 22 apart from 10 left of it.
  for (const Case& k : std::vector<Case>{{"person-0-face", 87, 87},
                                         {"person-1-face", 109, 87},
                                         {"person-2-face", 387, 87},
                                         {"person-3-face", 131, 87}}) {
    SCOPED_TRACE(k.key);
    auto f = s.h.Find(k.key);
    ASSERT_TRUE(f.has_value());
    EXPECT_FLOAT_EQ(f->bounds.x, k.left);
    EXPECT_FLOAT_EQ(f->bounds.y, k.top);
  }
  auto ring = s.h.Find("person-0-ring");
  ASSERT_TRUE(ring.has_value());
  EXPECT_FLOAT_EQ(ring->bounds.w, 206);
}

TEST(People, TagFades) {
  struct Case {
    double idle, alpha;
  };
  for (const Case& k : std::vector<Case>{{0, 1}, {1999, 1}, {2150, 0.5}, {2300, 0}, {60000, 0}}) {
    SCOPED_TRACE(k.idle);
    EXPECT_NEAR(restAlpha(k.idle).first, k.alpha, 1e-9);
  }
}

TEST(People, GlidesRestartFromWhereDrawn) {
  Session s;
  State& st = s.c.state();
  const Rect a = st.frames[0].Rect;
  Person p = Session::P("1", "", "a", 0, 0);
  st.followTrack(1000, a, p);
  p.X = 1;
  st.followTrack(1000, a, p);  // a glide from (0, 0) to (200, 0)
  p.X = 0.5;
  p.Y = 1;
  st.followTrack(1050, a, p);  // halfway: restarts from (100, 0)
  const pointerTrack& t = st.tracks["Person 1"];
  EXPECT_DOUBLE_EQ(t.fromX, 100);
  EXPECT_DOUBLE_EQ(t.fromY, 0);
  auto [x, y, gliding] = t.at(1100);
  EXPECT_TRUE(gliding);
  EXPECT_DOUBLE_EQ(x, 100);
  EXPECT_DOUBLE_EQ(y, 200);
  EXPECT_FALSE(std::get<2>(t.at(1150)));
  // With reduced motion the pointer jumps.
  st.reduceMotion = true;
  p.X = 0;
  st.followTrack(1200, a, p);
  EXPECT_FALSE(std::get<2>(st.tracks["Person 1"].at(1200)));
}

TEST(People, PointersTagsAndTracks) {
  Session s;
  s.c.SetPeople({Session::P("1", "", "a", 0.5, 0.5), Session::P("2", "", "b", 0.5, 0.5)});
  s.h.Step(1);
  auto ptr = s.h.Find("person-0-pointer");
  ASSERT_TRUE(ptr.has_value());
  EXPECT_EQ(ptr->label, "Person 1's pointer");
  EXPECT_FLOAT_EQ(ptr->bounds.x, 200);
  EXPECT_TRUE(s.h.FindText("Person 1").has_value());
  // Shown small, the tag is the initials.
  s.c.SetCamera(400, 250, 0.5);
  s.h.Step(1);
  EXPECT_FALSE(s.h.FindText("Person 1").has_value());
  EXPECT_TRUE(s.h.FindText(theme::Initials("Person 1")).has_value());
  // A person whose pointer left the map loses the track after one build.
  s.c.SetPeople({Session::P("2", "", "b", 0.5, 0.5)});
  s.h.Step(1);
  EXPECT_EQ(s.c.state().tracks.count("Person 1"), 0u);
  EXPECT_EQ(s.c.state().tracks.count("Person 2"), 1u);
}

TEST(People, PointerAndShowing) {
  Session s;
  State& st = s.c.state();
  EXPECT_FALSE(s.c.Pointer().found);
  struct Case {
    std::string_view name;
    double x, y;
    std::string frame;
    double fx, fy;
  };
  for (const Case& k : std::vector<Case>{{"on a", 150, 200, "a", 0.25, 0.25},
                                         {"right of b, outside 0 to 1", 800, 300, "b", 2, 0.5},
                                         {"between, nearer a", 320, 300, "a", 1.1, 0.5}}) {
    SCOPED_TRACE(k.name);
    st.ptrIn = true;
    st.ptrX = k.x;
    st.ptrY = k.y;
    const auto p = s.c.Pointer();
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.frame, k.frame);
    EXPECT_NEAR(p.fx, k.fx, 1e-9);
    EXPECT_NEAR(p.fy, k.fy, 1e-9);
  }
  const auto [v, ok] = s.c.Showing();
  ASSERT_TRUE(ok);
  EXPECT_EQ(v.Frame, "b");  // the camera's centre (400, 250) is on b
  EXPECT_DOUBLE_EQ(v.X, 0.5);
  EXPECT_DOUBLE_EQ(v.W, 5);
  EXPECT_DOUBLE_EQ(v.H, 1.75);
}

TEST(People, Following) {
  Session s;
  s.h.frame().reduce_motion = true;
  Person lead = Session::P("1", "a");
  lead.View = {"a", 0.5, 0.5, 2, 2};
  s.c.SetPeople({lead});
  s.c.FollowPerson("1");
  s.h.Step(40, 16);
  // The camera shows the lead's view: a's centre, two frame-sizes high.
  EXPECT_NEAR(s.c.Camera().X, 100, 1e-6);
  EXPECT_NEAR(s.c.Camera().Y, 200, 1e-6);
  EXPECT_NEAR(s.c.Camera().Zoom, 700.0 / 800, 1e-6);
  EXPECT_TRUE(s.h.Find("tandrel-followed").has_value());
  EXPECT_TRUE(s.h.Find("tandrel-followed-ring").has_value());
  // A follower reports what it mirrors.
  EXPECT_EQ(s.c.Showing().first, lead.View);
  // A lead that holds leaves the camera alone.
  const Camera before = s.c.Camera();
  s.c.state().people[0].Holds = true;
  s.c.state().people[0].View.X = 0.9;
  s.h.Step(10, 16);
  EXPECT_EQ(s.c.Camera(), before);
  EXPECT_EQ(s.c.Followed(), "1");
  // Escape stops following; so does the lead leaving.
  ASSERT_TRUE(s.h.FocusKey("tandrel-canvas").has_value());
  ASSERT_TRUE(s.h.Key("Escape").has_value());
  EXPECT_EQ(s.c.Followed(), "");
  s.h.Step(1);
  EXPECT_FALSE(s.h.Find("tandrel-followed").has_value());
  s.c.FollowPerson("1");
  s.c.SetPeople({});
  s.h.Step(1);
  EXPECT_EQ(s.c.Followed(), "");
}

// On a canvas too narrow for the zoom pill and the whole "Following" pill,
// the following pill gives way and stays inside the canvas's edge.
TEST(People, TheFollowingPillStaysInsideANarrowCanvas) {
  Canvas c{[] {
    Options o;
    o.Tuning.DecodeWorkers = 1;
    o.Tuning.NoHeartbeat = true;
    return o;
  }()};
  const float width = 240;
  fw::testing::Harness h{[&](fw::Ui& ui) { c.View(ui); }, fw::Size{width, 500}};
  h.frame().reduce_motion = true;
  h.Step(2);
  CanvasScene scene;
  Frame a;
  a.ID = "a";
  a.Rect = {0, 0, 200, 400};
  scene.Frames = {a};
  c.SetScene(scene);
  h.Step(2);
  Person lead = Session::P("1", "a");
  lead.Name = "Bartholomew Featherstonehaugh-Smythe";
  lead.View = {"a", 0.5, 0.5, 2, 2};
  c.SetPeople({lead});
  c.FollowPerson("1");
  h.Step(10, 16);
  auto pill = h.Find("tandrel-followed");
  ASSERT_TRUE(pill);
  EXPECT_GT(pill->bounds.w, 0);
  EXPECT_LE(pill->bounds.x + pill->bounds.w, width - 14 + 0.5) << pill->bounds.x << " " << pill->bounds.w;
}

}  // namespace
}  // namespace tandrel::ui::canvas
