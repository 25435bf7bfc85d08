#include "ui/fw/controls/text_boxes.h"

#include <algorithm>
#include <cmath>

#include "ui/fw/backend/pango.h"

namespace tandrel::ui::fw {

namespace {
// Where the character starting at a byte of a run begins, from the run's left.
int LeadingX(PangoLayoutRun* run, const char* text, int byte) {
  int x = 0;
  pango_glyph_string_index_to_x(run->glyphs, const_cast<char*>(text) + run->item->offset, run->item->length,
                                &run->item->analysis, byte - run->item->offset, FALSE, &x);
  return x;
}
}  // namespace

std::vector<LineBox> RangeBoxes(const TextLayout& tl, int start, int end) {
  std::vector<LineBox> out;
  const TextLayout::Impl& im = tl.impl();
  const int sb = im.ByteOf(start), eb = im.ByteOf(end);
  if (sb >= eb) return out;
  const char* text = pango_layout_get_text(im.layout);
  PangoLayoutIter* it = pango_layout_get_iter(im.layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    const int ls = line->start_index, le = line->start_index + line->length;
    if (std::max(sb, ls) >= std::min(eb, le)) continue;
    PangoRectangle lr;
    pango_layout_iter_get_line_extents(it, nullptr, &lr);
    const float baseline = static_cast<float>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
    const float top = static_cast<float>(lr.y) / PANGO_SCALE, height = static_cast<float>(lr.height) / PANGO_SCALE;
    // Run by run, each edge the leading one of the character the range
    // starts or stops at. Pango's own x ranges take the trailing edge of
    // the range's last code point, which within a cluster of several (a
    // flag's second letter, what follows a joiner, a skin tone) falls on the
    // cluster's start: a highlight with gaps where a copy took the whole.
    int x = lr.x;
    for (GSList* l = line->runs; l; l = l->next) {
      auto* run = static_cast<PangoLayoutRun*>(l->data);
      const int w = pango_glyph_string_get_width(run->glyphs);
      const int rs = run->item->offset, re = rs + run->item->length;
      const int a = std::max(sb, rs), b = std::min(eb, re);
      if (a < b) {
        const bool rtl = run->item->analysis.level % 2;
        const int xa = a == rs ? (rtl ? w : 0) : LeadingX(run, text, a);
        const int xb = b == re ? (rtl ? 0 : w) : LeadingX(run, text, b);
        const float x0 = static_cast<float>(x + std::min(xa, xb)) / PANGO_SCALE;
        const float x1 = static_cast<float>(x + std::max(xa, xb)) / PANGO_SCALE;
        // Runs side by side make one box: no seam where they meet.
        if (!out.empty() && out.back().r.y == top && std::abs(out.back().r.Right() - x0) < 1e-3f)
          out.back().r.w = x1 - out.back().r.x;
        else
          out.push_back({{x0, top, x1 - x0, height}, baseline});
      }
      x += w;
    }
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

}  // namespace tandrel::ui::fw
