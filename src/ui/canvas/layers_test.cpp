// Layer sets of saved scenes and the scroll state of a frame's layers: the
// sets kept, the tiles painted over a scrolled frame, and pins that follow
// the content they were left on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ui/canvas/canvas.h"
#include "ui/canvas/testing/layered.h"
#include "uiscene/encode.h"

namespace tandrel::ui::canvas {
namespace {

std::shared_ptr<const uiscene::Scene> listScene() {
  auto s = uiscene::Parse(R"({"schema": "tandrel.ui-scene/1", "viewport": {"w": 40, "h": 80},
      "layers": [{"id": "list", "box": {"x": 0, "y": 0, "w": 40, "h": 80},
                  "content": {"w": 40, "h": 400}, "tiles": []}]})");
  EXPECT_TRUE(s) << s.error().Message();
  return std::make_shared<const uiscene::Scene>(s ? *s : uiscene::Scene{});
}

TEST(CanvasLayersTest, ALayerSetIsKeptForTheStateItWasMadeFor) {
  Options o;
  o.Tuning.DecodeWorkers = 1;
  Canvas c(std::move(o));
  CanvasScene scene;
  Frame pic;
  pic.ID = "a";
  pic.Rect = {0, 0, 40, 80};
  pic.State = "f1";
  Frame card;
  card.ID = "note";
  card.Card = canvas::Card{};
  scene.Frames = {pic, card};
  c.SetScene(scene);

  c.SetLayers("a", listScene(), [](const std::string&) { return ImageRef{}; });
  c.SetLayers("note", listScene(), nullptr);
  c.SetLayers("gone", listScene(), nullptr);
  EXPECT_EQ(c.LayersFor("a"), (std::pair<std::string, bool>{"f1", true}));
  EXPECT_FALSE(c.LayersFor("note").second);
  EXPECT_FALSE(c.LayersFor("gone").second);

  // A scroll counts only while a layer is away from its captured offset.
  struct Case {
    std::string name;
    std::optional<ScrollState> set;
    bool scrolled;
  };
  for (const Case& k : {Case{"down", ScrollState{{"list", {0, 120}}}, true},
                        Case{"back at the top", ScrollState{{"list", {0, 0}}}, false},
                        Case{"an unknown layer", ScrollState{{"other", {0, 50}}}, false},
                        Case{"beyond the content", ScrollState{{"list", {0, 9000}}}, true},
                        Case{"none", std::nullopt, false}}) {
    SCOPED_TRACE(k.name);
    c.SetScroll("a", k.set);
    EXPECT_EQ(c.Scrolled("a"), k.scrolled);
    EXPECT_EQ(c.Scroll("a"), k.set.value_or(ScrollState{}));
  }

  // A rename carries the layers and the scroll to the frame's new id.
  c.SetScroll("a", ScrollState{{"list", {0, 60}}});
  scene.Frames[0].ID = "a2";
  scene.IDChanges = {{"a", "a2"}};
  c.SetScene(scene);
  EXPECT_EQ(c.LayersFor("a2"), (std::pair<std::string, bool>{"f1", true}));
  EXPECT_TRUE(c.Scrolled("a2"));
  EXPECT_FALSE(c.LayersFor("a").second);
  EXPECT_FALSE(c.Scrolled("a"));

  c.SetLayers("a2", nullptr, nullptr);
  EXPECT_FALSE(c.LayersFor("a2").second);
}

using testing::Layered;
using testing::TileHash;

TEST(CanvasLayersTest, TheLeastRecentlyUsedIdleSetGoes) {
  struct Case {
    std::string name;
    int scrolled;  // the first frames scrolled before the 25th set comes
    std::vector<std::string> gone;
  };
  for (const Case& k : std::vector<Case>{{"none scrolled", 0, {"f0"}},
                                         {"the oldest scrolled", 1, {"f1"}},
                                         {"all 24 earlier ones scrolled", 24, {}}}) {
    SCOPED_TRACE(k.name);
    testing::Laid l;
    CanvasScene cs;
    for (int i = 0; i < 25; i++) cs.Frames.push_back(testing::F("f" + std::to_string(i), i * 300, 0, 200, 400));
    l.show(cs, 0, 0, 0.1);
    auto scene = testing::LayeredScene();
    for (int i = 0; i < 24; i++) l.c.SetLayers("f" + std::to_string(i), scene, nullptr);
    for (int i = 0; i < k.scrolled; i++) l.c.SetScroll("f" + std::to_string(i), ScrollState{{"list", {0, 30}}});
    l.c.SetLayers("f24", scene, nullptr);
    std::vector<std::string> gone;
    for (int i = 0; i < 25; i++)
      if (!l.c.LayersFor("f" + std::to_string(i)).second) gone.push_back("f" + std::to_string(i));
    EXPECT_EQ(gone, k.gone);
  }
}

// A scrolled frame paints its tiles over its picture: decoded ones as
// pictures, the rest (named by no file) as placeholders, faded with the veil.
TEST(CanvasLayersTest, TilesPaintedWithPlaceholdersAndTheVeil) {
  char tmpl[] = "/tmp/canvas-layers-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  const std::string file = (dir / "tile.png").string();
  {
    auto png = uiscene::EncodePNG(uiscene::Image::New(100, 100));
    ASSERT_TRUE(png.has_value());
    std::ofstream(file, std::ios::binary) << *png;
  }
  struct Case {
    std::string name;
    bool veiled, spots;
    double fade;
  };
  for (const Case& k : std::vector<Case>{{"lit", false, false, 1},
                                         {"veiled", true, false, 0.6},
                                         {"veiled under spotlights", true, true, 0.18}}) {
    SCOPED_TRACE(k.name);
    Layered t;
    t.c.SetLayers("a", t.scene, [&](const std::string& hash) {
      ImageRef r;
      if (hash == TileHash('2')) r.Paths[3] = file;
      return r;
    });
    if (k.veiled) {
      t.c.Select({});
      t.c.SetFound(std::set<std::string>{"b"});
    }
    if (k.spots) t.c.SetSpotlights(std::map<std::string, std::vector<Rect>>{{"b", {Rect{0, 0, 1, 1}}}});
    // Captured offsets: the frame's own picture, no view.
    t.h.Step(1);
    EXPECT_TRUE(t.s().views.empty());
    t.c.SetScroll("a", ScrollState{{"list", {0, 50}}});
    for (int n = 0; n < 50 && !t.s().views.count(0); n++) {
      t.s().store->WaitIdle();
      t.h.Step(1);
    }
    ASSERT_TRUE(t.s().views.count(0));
    const State::layerView& v = t.s().views.at(0);
    // The list's first two tiles, the strip and the bar; the list's third is out of view.
    ASSERT_EQ(v.draws.size(), 4u);
    EXPECT_EQ(v.loaded, 1);
    fw::Painter p;
    const palette& pal = paletteFor(false);
    t.s().drawLayers(p, pal, {0, 0, 800, 600});
    int pictures = 0, placeholders = 0;
    for (const auto& op : p.list().ops) {
      if (const auto* pic = std::get_if<fw::DisplayList::Picture>(&op)) {
        pictures++;
        EXPECT_FLOAT_EQ(pic->opacity, static_cast<float>(k.fade));
        EXPECT_EQ(pic->dst, (fw::Rect{300, 200, 200, 200})) << "content 100 to 200 less the 50 scrolled, doubled";
      } else if (const auto* f = std::get_if<fw::DisplayList::FillPath>(&op)) {
        placeholders++;
        EXPECT_NEAR(f->fill.color.a, pal.placeholder.a * k.fade, 1.0 / 255);
      }
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(placeholders, 3);
    t.c.Close();
  }
  std::filesystem::remove_all(dir);
}

TEST(CanvasLayersTest, BadLayerScenesPaintNothingWrong) {
  // A tile of no size and an offset far past the content: held in reach.
  auto odd = std::make_shared<uiscene::Scene>(*testing::LayeredScene());
  odd->Layers[0].Tiles[1].W = 0;
  Layered t;
  t.c.SetLayers("a", odd, nullptr);
  t.c.SetScroll("a", ScrollState{{"list", {0, 1e9}}, {"strip", {-1e9, 0}}, {"nowhere", {5, 5}}});
  EXPECT_TRUE(t.c.Scrolled("a"));
  t.h.Step(2);
  EXPECT_EQ(odd->Offset(t.c.Scroll("a"), 0).Y, 200);
  // Nothing decoded: the frame keeps its own picture.
  EXPECT_TRUE(t.s().views.empty());
  fw::Painter p;
  t.s().drawLayers(p, paletteFor(false), {0, 0, 800, 600});
  EXPECT_EQ(p.list().size(), 0u);
}

TEST(CanvasLayersTest, PinsFollowTheContentTheyWereLeftOn) {
  // Pins left at the list's captured offset: a spot 20 scene pixels down the
  // list (0.1 of the picture), and areas over its content 10 to 30 and 60 to 80.
  struct Case {
    std::string name;
    bool layers;
    std::optional<ScrollState> pinWas;
    ScrollState now;
    bool spotShown;
    double spotY;
    size_t areasShown;
  };
  const ScrollState top{{"list", {0, 0}}};
  for (const Case& k : std::vector<Case>{
           {"same state", true, top, top, true, 0.1, 2},
           {"scrolled 10 down", true, top, {{"list", {0, 10}}}, true, 0.05, 2},
           {"scrolled 30 down: the spot and the first area went", true, top, {{"list", {0, 30}}}, false, 0.1, 1},
           {"scrolled 150 down: everything went", true, top, {{"list", {0, 150}}}, false, 0.1, 0},
           {"no layers, recorded as captured", false, std::nullopt, {}, true, 0.1, 2},
           {"no layers, recorded scrolled", false, ScrollState{{"list", {0, 40}}}, {}, false, 0.1, 0},
       }) {
    SCOPED_TRACE(k.name);
    Layered t;
    if (!k.layers) t.c.SetLayers("a", nullptr, nullptr);
    t.c.SetScroll("a", k.now);
    Pin spot;
    spot.Frame = "a";
    spot.X = 0.5;
    spot.Y = 0.1;
    spot.Scroll = k.pinWas;
    const auto [s, shown] = t.s().pinNow(spot);
    EXPECT_EQ(shown, k.spotShown);
    if (shown) {
      EXPECT_NEAR(s.Y, k.spotY, 1e-9);
    }
    Pin area = spot;
    area.Areas = {Rect{0.1, 0.05, 0.2, 0.1}, Rect{0.1, 0.3, 0.2, 0.1}};
    const auto [a, aShown] = t.s().pinNow(area);
    EXPECT_EQ(aShown ? a.Areas.size() : 0u, k.areasShown);
    // A moved pin's disc goes with its first area still in view.
    if (aShown && k.pinWas.value_or(ScrollState{}) != k.now) {
      EXPECT_EQ(std::pair(a.X, a.Y), a.Areas[0].Center());
    }
  }
  // Left on the list's content 90 (shown at 70 while scrolled 20): back at
  // the top that content lies under the bar, and so does the pin.
  Layered t;
  Pin under;
  under.Frame = "a";
  under.X = 0.5;
  under.Y = 0.35;
  under.Scroll = ScrollState{{"list", {0, 20}}};
  EXPECT_FALSE(t.s().pinNow(under).second);
  t.c.SetScroll("a", ScrollState{{"list", {0, 15}}});
  const auto [p, shown] = t.s().pinNow(under);
  EXPECT_TRUE(shown);
  EXPECT_NEAR(p.Y, 0.375, 1e-9);
}

TEST(CanvasLayersTest, TheDraftFollowsTheContentToo) {
  Layered t;
  // Areas over the list's content 60 to 80 and 10 to 30, and over the strip.
  const std::vector<Rect> areas{{0.1, 0.3, 0.2, 0.1}, {0.1, 0.05, 0.2, 0.1}, {0.1, 0.6, 0.2, 0.1}};
  t.s().openComposer(0, areas, 0, 0);
  EXPECT_FALSE(t.s().composer.scroll.has_value()) << "made at the captured offsets";
  t.c.SetScroll("a", ScrollState{{"list", {0, 30}}});
  const State::draftView v = t.s().draftNow();
  ASSERT_TRUE(v.ok);
  ASSERT_EQ(v.areas.size(), 3u);
  EXPECT_NEAR(v.areas[0].Y, 0.15, 1e-9);
  EXPECT_EQ(v.areas[1], Rect{});
  EXPECT_EQ(v.areas[2], areas[2]);
  EXPECT_EQ(std::pair(v.x, v.y), v.areas[0].Center());

  // Opened while scrolled, the draft keeps that state; a box drawn after a
  // further scroll is carried back into it.
  t.s().discardComposer();
  t.s().openComposer(0, {}, 0.5, 0.5);
  EXPECT_EQ(t.s().composer.scroll, (ScrollState{{"list", {0, 30}}}));
  t.c.SetScroll("a", ScrollState{{"list", {0, 50}}});
  const auto [kept, in] = t.s().toDraft(Rect{0.1, 0.05, 0.2, 0.1});
  ASSERT_TRUE(kept);
  EXPECT_NEAR(in.Y, 0.15, 1e-9);
  EXPECT_NEAR(in.H, 0.1, 1e-9);
}

TEST(CanvasLayersTest, HotspotsGoWithTheirLayer) {
  // A tap on the list's content 40 to 50, one outside any layer over the
  // strip, and one on the list's content 85 to 95, under the bar as captured.
  struct Case {
    std::string name;
    double listY;
    std::array<bool, 3> shown;
    double rowTop;  // the first one's top on screen when shown
  };
  for (const Case& k : std::vector<Case>{{"as captured", 0, {true, true, false}, 180},
                                         {"scrolled 20", 20, {true, false, true}, 140},
                                         {"scrolled 60", 60, {false, false, true}, 0}}) {
    SCOPED_TRACE(k.name);
    Layered t;
    t.s().frames[0].Hot = {Hot{{}, "list", {10, 40, 30, 10}, "Row", 1},
                           Hot{{0.1, 0.6, 0.2, 0.1}, "", {}, "Strip", 1},
                           Hot{{}, "list", {10, 85, 30, 10}, "Low row", 1}};
    if (k.listY > 0) t.c.SetScroll("a", ScrollState{{"list", {0, k.listY}}});
    for (int n = 0; n < 3; n++) EXPECT_EQ(t.s().hotBox(0, n).first, k.shown[n]) << n;
    if (k.shown[0]) {
      EXPECT_EQ(t.s().hotBox(0, 0).second.Y, k.rowTop);
      EXPECT_EQ(t.s().hotAt(0, 340, k.rowTop + 5), (std::pair{0, 0}));
    }
  }
}

TEST(CanvasLayersTest, TilesAreWarmedOnlyForTheSingleSelection) {
  Layered t;
  t.c.Select({"a", "b"});
  t.c.SetLayers("a", t.scene, nullptr);
  t.h.Step(2);
  EXPECT_TRUE(t.s().layers.at("a").img.empty());
  EXPECT_TRUE(t.s().views.empty());
  // Alone in the selection: what shows at the captured offsets (the list's
  // first tile, the strip, the bar) and the list's next tile below.
  t.c.Select({"a"});
  t.h.Step(1);
  const auto& img = t.s().layers.at("a").img;
  EXPECT_EQ(img.size(), 4u);
  EXPECT_TRUE(img.count(TileHash('2')));
  EXPECT_FALSE(img.count(TileHash('3')));
  EXPECT_TRUE(t.s().views.empty()) << "still drawn from its own picture";
}

TEST(CanvasLayersTest, ATileWithoutFilesLeavesASharedPictureAlone) {
  Layered t;
  // Frame b's picture has the content of the list's second tile.
  ImageRef pic;
  pic.Hash = TileHash('2');
  pic.Paths[3] = "/tmp/shot.png";
  CanvasScene cs;
  Frame a = testing::F("a", 0, 0, 200, 400);
  a.State = "shot-1";
  Frame b = testing::F("b", 600, 0, 200, 400);
  b.Image = pic;
  cs.Frames = {a, b};
  t.c.SetScene(cs);
  t.c.Select({"a"});
  t.h.Step(1);
  ASSERT_TRUE(t.s().layers.at("a").img.count(TileHash('2')));
  EXPECT_EQ(t.s().store->images[t.s().frames[1].img].ref.Paths, pic.Paths);
  EXPECT_NE(t.s().layers.at("a").img.at(TileHash('2')), t.s().frames[1].img);
}

}  // namespace
}  // namespace tandrel::ui::canvas
