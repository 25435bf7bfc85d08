// A canvas laid out in an 800 × 600 harness, for the overlay painters'
// tests: frames by place, options with one decoder and no heartbeat.
#pragma once

#include <string>
#include <utility>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas::testing {

inline Frame F(std::string id, double x, double y, double w = 100, double h = 200) {
  Frame f;
  f.ID = std::move(id);
  f.Rect = {x, y, w, h};
  return f;
}

inline Options Quiet() {
  Options o;
  o.Tuning.DecodeWorkers = 1;
  o.Tuning.NoHeartbeat = true;
  return o;
}

struct Laid {
  Canvas c;
  fw::testing::Harness h;
  Laid() : c(Quiet()), h([this](fw::Ui& ui) { c.View(ui); }, fw::Size{800, 600}) { h.Step(3); }
  State& s() { return c.state(); }
  // The scene, then the camera, each settled by its frames.
  void show(const CanvasScene& scene, double x, double y, double zoom) {
    c.SetScene(scene);
    h.Step(2);
    c.SetCamera(x, y, zoom);
    h.Step(1);
  }
};

}  // namespace tandrel::ui::canvas::testing
