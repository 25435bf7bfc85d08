#include "ui/fw/controls/text_boxes.h"

#include <algorithm>

#include "ui/fw/backend/pango.h"

namespace tandrel::ui::fw {

std::vector<LineBox> RangeBoxes(const TextLayout& tl, int start, int end) {
  std::vector<LineBox> out;
  const TextLayout::Impl& im = tl.impl();
  const int sb = im.ByteOf(start), eb = im.ByteOf(end);
  if (sb >= eb) return out;
  PangoLayoutIter* it = pango_layout_get_iter(im.layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    const int ls = line->start_index, le = line->start_index + line->length;
    const int a = std::max(sb, ls), b = std::min(eb, le);
    if (a >= b) continue;
    PangoRectangle lr;
    pango_layout_iter_get_line_extents(it, nullptr, &lr);
    const float baseline = static_cast<float>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
    int* ranges = nullptr;
    int n = 0;
    pango_layout_line_get_x_ranges(line, a, b, &ranges, &n);
    for (int i = 0; i < n; ++i) {
      const float x0 = static_cast<float>(ranges[2 * i]) / PANGO_SCALE;
      const float x1 = static_cast<float>(ranges[2 * i + 1]) / PANGO_SCALE;
      out.push_back({{x0, static_cast<float>(lr.y) / PANGO_SCALE, x1 - x0, static_cast<float>(lr.height) / PANGO_SCALE},
                     baseline});
    }
    g_free(ranges);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

}  // namespace tandrel::ui::fw
