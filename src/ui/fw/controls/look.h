// The colours and sizes the framework's controls draw with, unless a view
// pushes its own (ui.PushTheme(&look)).
#pragma once

#include <cstddef>
#include <string_view>

#include "ui/fw/geometry.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

struct ControlLook {
  Color text = Color::Rgb(0x1d2430);
  Color muted = Color::Rgb(0x7a8394);
  Color field = Color::Rgb(0xffffff);
  Color border = Color::Rgb(0xc4cad4);
  Color accent = Color::Rgb(0x2a7ae2);
  Color on_accent = Color::Rgb(0xffffff);
  Color focus_ring = Color::Rgb(0x2a7ae2, 0.45f);
  Color selection = Color::Rgb(0x2a7ae2, 0.28f);
  Color selection_inactive = Color::Rgb(0x7a8394, 0.22f);
  Color track = Color::Rgb(0xd5d9e0);
  Color knob = Color::Rgb(0xffffff);
  Color segment_fill = Color::Rgb(0xe9ecf1);
  Color segment_on = Color::Rgb(0xffffff);
  float radius = 6;
  // The ring a focused control draws while the keys came from the keyboard.
  float focus_ring_width = 2, focus_ring_offset = 1;
  // Whether a text input draws the character starting at a byte of its text
  // as its mark, unless its own options say: the application's one rule for
  // every field (none: each character as itself).
  bool (*marked)(std::string_view text, std::size_t byte) = nullptr;
};

inline const ControlLook& LookOf(const Ui& ui) {
  static const ControlLook fallback;
  const ControlLook* l = ui.Theme<ControlLook>();
  return l ? *l : fallback;
}

}  // namespace tandrel::ui::fw
