// The canvas against reference pictures: the fixture map of screenshots in
// light with a selection, the current step and a veiled frame; in dark at a
// far zoom where frames are edged blocks and placeholders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/fixture.h"
#include "ui/canvas/testing/overlay.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"

namespace tandrel::ui::canvas {
namespace {

namespace fs = std::filesystem;

struct Shot {
  std::unique_ptr<Canvas> c;
  std::unique_ptr<fw::testing::Harness> h;
  fs::path dir;
  Shot(bool dark, bool pictures) {
    Options o;
    o.Tuning.DecodeWorkers = 2;
    o.Tuning.NoHeartbeat = true;
    c = New(o);
    char tmpl[] = "/tmp/canvas-pictures-XXXXXX";
    dir = ::mkdtemp(tmpl);
    testing::FixtureShape shape;
    shape.testdata = std::getenv("TANDREL_TESTDATA");
    shape.dir = dir.string();
    shape.frames = 8;
    auto scene = testing::FixtureMap(shape);
    EXPECT_TRUE(scene.has_value());
    if (!pictures)
      for (auto& f : scene->Frames) f.Image = ImageRef{};
    c->SetScene(*scene);
    h = std::make_unique<fw::testing::Harness>([this](fw::Ui& ui) { c->View(ui); }, fw::Size{720, 480});
    h->frame().dark = dark;
    h->Step(2);
  }
  ~Shot() {
    c->Close();
    fs::remove_all(dir);
  }
  // Builds until every wished picture is decoded and drawn.
  void Settle() {
    State& s = c->state();
    for (int k = 0; k < 100; k++) {
      s.store->WaitIdle();
      h->Step(1);
      fw::Painter p;
      fw::PaintTree(h->tree(), p);
      if (!s.store->pending() && s.store->wishes.empty()) {
        bool all = true;
        for (const auto& b : s.picked) all = all && b;
        if (all) break;
      }
    }
  }
  ::testing::AssertionResult Expect(const std::string& name) {
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(h->tree(), p);
    return fw::testing::ExpectPicture(name, p.list(), 720, 480);
  }
};

TEST(Pictures, LightMapWithSelectionStepAndVeil) {
  Shot s(false, true);
  s.c->SetCamera(900, 900, 0.3);
  s.c->SetFound(std::set<std::string>{"f0", "f1", "f2", "f3", "f4"});
  s.c->Select({"f1"});
  s.h->Step(1);
  s.c->state().cur = {0, 2};  // f2 is the current step
  s.Settle();
  EXPECT_TRUE(s.Expect("canvas-map-light"));
}

TEST(Pictures, DarkFarAway) {
  Shot s(true, false);
  s.c->SetCamera(1000, 900, 0.1);
  s.c->Select({"f5"});
  s.h->Step(2);
  EXPECT_TRUE(s.Expect("canvas-map-dark-far"));
}

// Comments on the map: a disc with its type word and leader line, a pin off
// its area's corner, two people's rings, faces and pointers, and the open
// composer with its draft disc.
TEST(Pictures, CommentsPeopleAndComposer) {
  Shot s(false, true);
  s.h->frame().reduce_motion = true;
  s.c->SetCamera(600, 420, 0.42);
  Pin bug;
  bug.ID = "c1";
  bug.Frame = "f0";
  bug.X = 0.3;
  bug.Y = 0.25;
  bug.Number = 1;
  bug.Type = "bug";
  Pin area;
  area.ID = "c2";
  area.Frame = "f1";
  area.Number = 12;
  area.Areas = {{0.1, 0.4, 0.5, 0.2}};
  s.c->SetPins({bug, area});
  Person ann, bo;
  ann.ID = "1";
  ann.Name = "Ann Lee";
  ann.Color = fw::Color::Rgb(0x7A45D6);
  ann.Owner = true;
  ann.Frame = ann.Over = "f1";
  ann.X = 0.6;
  ann.Y = 0.7;
  bo = ann;
  bo.ID = "2";
  bo.Name = "Bo";
  bo.Color = fw::Color::Rgb(0x0B7285);
  bo.Owner = false;
  bo.Over = "f2";
  bo.X = 0.3;
  bo.Y = 0.5;
  s.c->SetPeople({ann, bo});
  s.Settle();
  const auto [ok, r] = s.c->FrameOnScreen("f0");
  ASSERT_TRUE(ok);
  ASSERT_TRUE(s.c->CommentAt(r.X + r.W * 0.5, r.Y + r.H * 0.85));
  s.h->Step(3);
  s.Settle();
  EXPECT_TRUE(s.Expect("canvas-comments"));
}

// The two-section overlay fixture: titles, the plate, arrows with and
// without heads, pills, the card, rings and a spotlight scrim.
struct OverlayShot {
  std::unique_ptr<Canvas> c;
  std::unique_ptr<fw::testing::Harness> h;
  fs::path dir;
  OverlayShot() {
    Options o;
    o.Tuning.DecodeWorkers = 2;
    o.Tuning.NoHeartbeat = true;
    c = New(o);
    char tmpl[] = "/tmp/canvas-overlay-XXXXXX";
    dir = ::mkdtemp(tmpl);
    testing::FixtureShape shape;
    shape.testdata = std::getenv("TANDREL_TESTDATA");
    shape.dir = dir.string();
    shape.frames = 8;
    auto fix = testing::OverlayMap(shape);
    EXPECT_TRUE(fix.has_value());
    for (auto& f : fix->scene.Frames) f.Image = ImageRef{};  // placeholders: the overlay is what is shown
    c->SetScene(fix->scene);
    c->SetRings(fix->rings);
    c->SetSpotlights(fix->spots);
    h = std::make_unique<fw::testing::Harness>([this](fw::Ui& ui) { c->View(ui); }, fw::Size{720, 480});
    h->Step(2);
  }
  ~OverlayShot() {
    c->Close();
    fs::remove_all(dir);
  }
  fw::DisplayList Paint() {
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(h->tree(), p);
    return std::move(p.list());
  }
};

TEST(Pictures, OverlayAtThreeZooms) {
  struct Case {
    std::string name;
    double x, y, zoom;
  };
  for (const Case& k : std::vector<Case>{{"canvas-overlay-far", 1300, 1000, 0.1},
                                         {"canvas-overlay-middle", 900, 1000, 0.3},
                                         {"canvas-overlay-near", 700, 950, 1}}) {
    SCOPED_TRACE(k.name);
    OverlayShot s;
    s.c->Select({"f1"});
    s.c->SetCamera(k.x, k.y, k.zoom);
    s.h->Step(2);
    EXPECT_TRUE(fw::testing::ExpectPicture(k.name, s.Paint(), 720, 480));
  }
}

TEST(Pictures, OverlayPillsFromZoom042) {
  struct Case {
    double zoom;
    bool pills;
  };
  for (const Case& k : std::vector<Case>{{0.41, false}, {0.42, true}}) {
    SCOPED_TRACE(k.zoom);
    OverlayShot s;
    s.c->SetCamera(700, 420, k.zoom);
    s.h->Step(2);
    s.Paint();
    EXPECT_EQ(!s.c->state().pillBoxes.empty(), k.pills);
  }
}

}  // namespace
}  // namespace tandrel::ui::canvas
