/*
 * Reads a canvas's State directly to report on its last build or paint, or runs the arrow and
 * overlay painters outside the frame loop.
 */
#include "ui/canvas/testing/probe.h"

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas::testing {

std::vector<Drawn> DrawnNow(const Canvas& c) {
  const State& s = c.state();
  std::vector<Drawn> out;
  // picked runs parallel to visible; a missing or null entry gives a null picture.
  for (size_t k = 0; k < s.visible.size(); k++)
    out.push_back({s.frames[s.visible[k]].Rect, k < s.picked.size() && s.picked[k] ? *s.picked[k] : nullptr});
  return out;
}

Rect ContentOf(const Canvas& c) { return c.state().content; }

void PaintOverlay(Canvas& c, fw::Painter& p, const fw::Rect& box, bool bare) {
  State& s = c.state();
  if (!bare) {
    s.drawArrows(p, box);
    s.drawOverlay(p, box);
    return;
  }
  s.paintedAt = {box.x, box.y};
  s.labelShapes.NextFrame();
}

int PillsDrawn(const Canvas& c) { return static_cast<int>(c.state().pillBoxes.size()); }

bool Settled(Canvas& c) {
  State& s = c.state();
  // Waiting comes first, so that the checks below see what the workers finished.
  s.store->WaitIdle();
  if (s.store->deferredNow != 0 || s.store->pending()) return false;
  for (const auto& b : s.picked)
    if (!b) return false;
  return true;
}

}  // namespace tandrel::ui::canvas::testing
