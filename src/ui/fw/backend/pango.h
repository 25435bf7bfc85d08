// The pango side of text.h, for the framework's own sources only (the layout
// and the painter); no header outside src/ui/fw may include it.
#pragma once

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <functional>
#include <string>
#include <string_view>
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
  // Byte offset in the layout's text of each code point of text, and one
  // past the end (the layout's text may hold break chances text has not).
  std::vector<int> offsets;
  // Per code point, whether it is laid out as its mark or its box (empty:
  // none is).
  std::vector<char> marks;
  bool wrap = true;
  int max_lines = 0;
  // The width asked for (-1: none) and the one the layout is wrapped at;
  // the layout follows the asked one only when it is read, and the metrics
  // of the widths it was last measured at are kept, so measuring at a width
  // seen before wraps nothing again.
  float width = -1, applied = -2;
  std::vector<std::pair<float, TextMetrics>> measured;
  ~Impl() {
    if (layout) g_object_unref(layout);
  }
  // Whether the laid-out text holds a byte past ASCII (else DejaVu holds
  // every character of it).
  bool wide = false;
  // The bytes of the layout's text that draw a character no face holds: a
  // box a line tall around its code point's hex digits in one row (pango's
  // own box held two rows 3 pixels tall at 13 points), laid out in place of
  // the character as a thin space, the digits in DejaVu Sans Mono at
  // kMissingDigits of the size, and a thin space, never broken over lines.
  // In the order of the text; the painter strokes each (LabelCache::Shape).
  struct Box {
    int begin, end;
  };
  std::vector<Box> boxes;
  int ByteOf(int index) const;
  int IndexOfByte(int byte) const;
  // Wraps the layout at the asked width, when it is not wrapped so already.
  void Settle();
  // Lays each character no face holds out as its box (boxes).
  void BoxMissing();
};

inline constexpr float kMissingDigits = 0.7f;
inline constexpr std::string_view kBoxSpace = "\u2009";  // a thin space, each side of the digits

// Whether the character starting at a byte of a text is drawn as its mark.
using MarkedFn = std::function<bool(std::string_view text, size_t byte)>;
// TextSystem::Layout, with each character marked holds (none: no character)
// laid out as its visible mark "⟦U+XXXX⟧" while positions still count the
// text's own code points: a field shows what it edits.
std::unique_ptr<TextLayout> MarkedLayout(TextSystem& system, std::string_view text, const TextStyle& style,
                                         float width, const std::vector<Span>& spans, const MarkedFn* marked);
// The text as MarkedLayout draws it with those marks (none: no marks; a NUL
// unmarked and bad bytes as U+FFFD), for the tree's dump of a field.
std::string MarkedText(std::string_view text, const MarkedFn& marked);

}  // namespace tandrel::ui::fw
