// A laid-out canvas whose one frame carries a layered scene, for the scroll
// layers' tests. The scene is 100 × 200 scene pixels: a list (0, 0, 100, 100)
// of 400 pixels' content captured down to 300 in three 100-pixel tiles, a
// bar (0, 80, 100, 20) drawn over the list's foot, and a strip (0, 100, 100,
// 100) that scrolls sideways over 300 pixels, captured whole. Frame "a"
// (0, 0, 200, 400) shows it at two points per scene pixel: at the camera
// used here (100, 200, zoom 1) its picture is (300, 100) to (500, 500) on
// screen, the list over y 100 to 300 and the strip over 300 to 500.
#pragma once

#include <memory>
#include <string>

#include "ui/canvas/testing/laid.h"
#include "uiscene/scene.h"

namespace tandrel::ui::canvas::testing {

// A tile's SHA-256: one hex digit repeated.
inline std::string TileHash(char c) { return std::string(64, c); }

inline std::shared_ptr<const uiscene::Scene> LayeredScene() {
  auto tile = [](char c, int x, int y, int w, int h) {
    return "{\"sha256\": \"" + TileHash(c) + "\", \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) +
           ", \"w\": " + std::to_string(w) + ", \"h\": " + std::to_string(h) + "}";
  };
  const std::string doc =
      R"({"schema": "tandrel.ui-scene/1", "viewport": {"w": 100, "h": 200}, "layers": [
        {"id": "list", "box": {"x": 0, "y": 0, "w": 100, "h": 100}, "content": {"w": 100, "h": 400},
         "captured": {"x": 0, "y": 0, "w": 100, "h": 300}, "tiles": [)" +
      tile('1', 0, 0, 100, 100) + ", " + tile('2', 0, 100, 100, 100) + ", " + tile('3', 0, 200, 100, 100) +
      R"(]},
        {"id": "strip", "box": {"x": 0, "y": 100, "w": 100, "h": 100}, "content": {"w": 300, "h": 100},
         "tiles": [)" +
      tile('4', 0, 0, 300, 100) + R"(]},
        {"id": "bar", "box": {"x": 0, "y": 80, "w": 100, "h": 20}, "content": {"w": 100, "h": 20},
         "tiles": [)" +
      tile('5', 0, 0, 100, 20) + "]}]}";
  auto s = uiscene::Parse(doc);
  if (!s) return nullptr;
  return std::make_shared<const uiscene::Scene>(*s);
}

// Frame "a" with the layered scene attached and selected, frame "b" beside
// it without layers, the camera at (100, 200) zoom 1, and a clock that the
// test moves (ms).
struct Layered : Laid {
  double clock = 10'000;
  std::shared_ptr<const uiscene::Scene> scene = LayeredScene();
  Layered() {
    s().paintClock = [this] { return clock; };
    CanvasScene cs;
    Frame a = F("a", 0, 0, 200, 400);
    a.State = "shot-1";
    cs.Frames = {a, F("b", 600, 0, 200, 400)};
    show(cs, 100, 200, 1);
    c.SetLayers("a", scene, nullptr);
    c.Select({"a"});
    h.Step(1);
  }
  // A wheel event at a screen point, as the framework hands it; true when a
  // layer took it (the map did not pan).
  bool wheel(float x, float y, float dx, float dy, bool precise = false, bool momentum = false, int mods = 0) {
    fw::WheelEvent e;
    e.at = {x, y};
    e.dx = dx;
    e.dy = dy;
    e.precise = precise;
    e.momentum = momentum;
    e.mods = mods;
    const Camera before = s().cam;
    s().onWheel(e);
    return s().cam == before;
  }
  model::Point at(const std::string& layer) const {
    return scene->Offset(c.Scroll("a"), scene->Index(layer));
  }
};

}  // namespace tandrel::ui::canvas::testing
