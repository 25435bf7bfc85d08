// The components page: element boxes as fractions of their frame.
#include "app/components_page.h"

#include <algorithm>

namespace tandrel::app {

std::pair<model::Rect, bool> normElementBox(double x, double y, double w, double h, double W, double H) {
  // Written as negations so a NaN fails too.
  if (!(W > 0) || !(H > 0) || !(w > 0) || !(h > 0)) return {{}, false};
  auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
  const double x0 = unit(x / W), y0 = unit(y / H), x1 = unit((x + w) / W), y1 = unit((y + h) / H);
  if (!(x0 < x1) || !(y0 < y1)) return {{}, false};
  return {{x0, y0, x1 - x0, y1 - y0}, true};
}

}  // namespace tandrel::app
