// The looks and timings of the overlay layer: popover panels, menu rows,
// tooltips, toasts and the modal scrim. A view pushes its own with
// Ui::PushTheme<OverlayTheme>; without one the defaults below hold.
#pragma once

#include <vector>

#include "ui/fw/style.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

struct OverlayTheme {
  float edge_margin = 12;        // popovers stay this far inside the window
  double tooltip_delay_ms = 450;
  float enter_ms = 180, leave_ms = 120;
  float enter_lift = 6;          // a popover comes in from this far below

  Color panel = Color::Rgb(0xffffff);
  Color panel_border = Color::Rgb(0x000000, 0.18f);
  float panel_radius = 10;
  std::vector<Shadow> panel_shadows = {{0, 8, 24, 0, Color::Rgb(0x000000, 0.2f)}};

  Color text = Color::Rgb(0x1d1f23);
  Color muted = Color::Rgb(0x6b7280);
  Color disabled_text = Color::Rgb(0xa3a8b1);
  Color highlight = Color::Rgb(0x2a7ae2);       // the highlighted menu row
  Color highlight_text = Color::Rgb(0xffffff);
  Color highlight_muted = Color::Rgb(0xffffff, 0.753f);
  Color danger = Color::Rgb(0xd93025);
  Color separator = Color::Rgb(0x000000, 0.122f);
  float row_height = 28, row_radius = 6, menu_min_width = 180;

  Color tooltip_fill = Color::Rgb(0x2b2e33);
  Color tooltip_text = Color::Rgb(0xffffff);
  Color toast_fill = Color::Rgb(0x2b2e33);
  Color toast_text = Color::Rgb(0xffffff);
  double toast_ms = 4000;

  Color scrim = Color::Rgb(0x000000, 0.349f);
};

// The innermost pushed theme, else the defaults.
const OverlayTheme& OverlayThemeOf(const Ui& ui);

}  // namespace tandrel::ui::fw
