// The pango side of text.h, for the framework's own sources only (the layout
// and the painter); no header outside src/ui/fw may include it.
#pragma once

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "ui/fw/text.h"

namespace tandrel::ui::fw {

struct TextSystem::Impl {
  FcConfig* fonts = nullptr;
  PangoFontMap* font_map = nullptr;
  PangoContext* context = nullptr;
  PangoFontDescription* Describe(const TextStyle& style) const;
  // The faces LineWidth shaped with, by what picks them.
  struct Face {
    Family family;
    int weight;
    float size;
    PangoFont* font;
  };
  std::vector<Face> faces;
  hb_buffer_t* line = nullptr;  // LineWidth's, reused
  ~Impl();
};

struct TextLayout::Impl {
  PangoLayout* layout = nullptr;
  std::string text;
  // Byte offset of each code point, and one past the end.
  std::vector<int> offsets;
  bool wrap = true;
  int max_lines = 0;
  ~Impl() {
    if (layout) g_object_unref(layout);
  }
  int ByteOf(int index) const;
  int IndexOfByte(int byte) const;
};

}  // namespace tandrel::ui::fw
