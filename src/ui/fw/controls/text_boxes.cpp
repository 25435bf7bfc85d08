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

// One line of a layout as the boxes need it.
struct Line {
  PangoLayoutLine* line;
  int start, end;  // bytes
  PangoRectangle extents;
  float baseline;
};

std::vector<Line> LinesOf(PangoLayout* layout) {
  std::vector<Line> out;
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    Line l{line, line->start_index, line->start_index + line->length, {}, 0};
    pango_layout_iter_get_line_extents(it, nullptr, &l.extents);
    l.baseline = static_cast<float>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
    out.push_back(l);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

// The boxes of the bytes [sb, eb) on one line.
void AddLineBoxes(std::vector<LineBox>& out, const Line& l, const char* text, int sb, int eb) {
  if (std::max(sb, l.start) >= std::min(eb, l.end)) return;
  const PangoRectangle& lr = l.extents;
  const float top = static_cast<float>(lr.y) / PANGO_SCALE, height = static_cast<float>(lr.height) / PANGO_SCALE;
  // Run by run, each edge the leading one of the character the range
  // starts or stops at. Pango's own x ranges take the trailing edge of
  // the range's last code point, which within a cluster of several (a
  // flag's second letter, what follows a joiner, a skin tone) falls on the
  // cluster's start: a highlight with gaps where a copy took the whole.
  int x = lr.x;
  for (GSList* g = l.line->runs; g; g = g->next) {
    auto* run = static_cast<PangoLayoutRun*>(g->data);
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
        out.push_back({{x0, top, x1 - x0, height}, l.baseline});
    }
    x += w;
  }
}

}  // namespace

std::vector<LineBox> RangeBoxes(const TextLayout& tl, int start, int end) {
  const std::pair<int, int> one{start, end};
  return std::move(RangesBoxes(tl, {&one, 1}).front());
}

std::vector<std::vector<LineBox>> RangesBoxes(const TextLayout& tl, std::span<const std::pair<int, int>> ranges) {
  std::vector<std::vector<LineBox>> out(ranges.size());
  const TextLayout::Impl& im = tl.impl();
  const char* text = pango_layout_get_text(im.layout);
  std::vector<Line> lines;
  bool read = false;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const int sb = im.ByteOf(ranges[i].first), eb = im.ByteOf(ranges[i].second);
    if (sb >= eb) continue;
    if (!read) {
      lines = LinesOf(im.layout);
      read = true;
    }
    // From the first line ending after the range's start, while lines start before its end.
    auto it = std::partition_point(lines.begin(), lines.end(), [&](const Line& l) { return l.end <= sb; });
    for (; it != lines.end() && it->start < eb; ++it) AddLineBoxes(out[i], *it, text, sb, eb);
  }
  return out;
}

}  // namespace tandrel::ui::fw
