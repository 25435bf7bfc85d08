#include "ui/canvas/testing/probe.h"

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas::testing {

std::vector<Drawn> DrawnNow(const Canvas& c) {
  const State& s = c.state();
  std::vector<Drawn> out;
  for (size_t k = 0; k < s.visible.size(); k++)
    out.push_back({s.frames[s.visible[k]].Rect, k < s.picked.size() ? s.picked[k] : nullptr});
  return out;
}

Rect ContentOf(const Canvas& c) { return c.state().content; }

bool Settled(Canvas& c) {
  State& s = c.state();
  s.store->WaitIdle();
  if (s.store->deferredNow != 0 || s.store->pending()) return false;
  for (const auto& b : s.picked)
    if (!b) return false;
  return true;
}

}  // namespace tandrel::ui::canvas::testing
