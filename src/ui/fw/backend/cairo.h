// The cairo side of painter.h, for the framework's own sources only.
#pragma once

#include <cairo.h>

#include <vector>

#include "ui/fw/painter.h"

namespace tandrel::ui::fw {

struct Surface {
  cairo_surface_t* surface = nullptr;
  int width = 0, height = 0;
  // Each row's one colour, when every row is one colour (a vertical
  // gradient made by RenderToSurface); bands paint those rows themselves.
  std::vector<uint32_t> rows;
  explicit Surface(cairo_surface_t* s)
      : surface(s), width(cairo_image_surface_get_width(s)), height(cairo_image_surface_get_height(s)) {}
  ~Surface() { cairo_surface_destroy(surface); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
};

struct ShapedText {
  struct Run {
    cairo_scaled_font_t* font = nullptr;
    std::vector<cairo_glyph_t> glyphs;
    Color color;
    // The outline of a character no face holds, stroked in the run's
    // colour (a run of its own, with no font, after the runs of the code
    // point's digits it stands around).
    std::vector<Rect> boxes;
  };
  std::vector<Run> runs;
  Rect bounds;  // logical, relative to the text's origin
  ~ShapedText() {
    for (Run& r : runs) cairo_scaled_font_destroy(r.font);
  }
};

// The shadow of a rounded box (CSS box-shadow: offset, blur, spread) as a
// mask, at `scale` mask pixels per point: a nine-slice shared by every box
// of the same corner radius, blur and spread when the box is big enough,
// sliced along one axis only when it is too short (or narrow) for the
// other, else a whole blurred box of its size. Cached; UI thread only.
DisplayList::ShadowBox ShadowFor(Rect box, float radius, const Shadow& s, float scale);
// The whole blurred box, never sliced (what a nine-slice must look like).
DisplayList::ShadowBox WholeShadowFor(Rect box, float radius, const Shadow& s, float scale);

}  // namespace tandrel::ui::fw
