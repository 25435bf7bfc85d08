// Layer sets of saved scenes and the scroll state of a frame's layers.
#include <gtest/gtest.h>

#include "ui/canvas/canvas.h"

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

}  // namespace
}  // namespace tandrel::ui::canvas
