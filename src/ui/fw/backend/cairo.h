// The cairo side of painter.h, for the framework's own sources only.
#pragma once

#include <cairo.h>

#include <vector>

#include "ui/fw/painter.h"

namespace tandrel::ui::fw {

struct Surface {
  cairo_surface_t* surface = nullptr;
  int width = 0, height = 0;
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
  };
  std::vector<Run> runs;
  Rect bounds;  // logical, relative to the text's origin
  ~ShapedText() {
    for (Run& r : runs) cairo_scaled_font_destroy(r.font);
  }
};

}  // namespace tandrel::ui::fw
