// Small builders the inspector's views share (not part of the package's face).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ui/fw/ui.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"

namespace tandrel::ui::inspector {

using theme::OneLineText;

inline fw::Style row(float gap, float least = 0) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(gap);
  s.align_items = fw::Align::Center;
  if (least > 0) s.min_height = least;
  return s;
}

inline fw::Style shrinking(float least = 0) {
  fw::Style s;
  s.shrink = 1;
  s.min_width = least;
  return s;
}

inline fw::Node& spacer(fw::Ui& ui) {
  fw::Style s;
  s.grow = 1;
  return ui.Box({}, s);
}

inline fw::Node& ghost(fw::Ui& ui, std::string key, std::string_view label, std::string tip, std::function<void()> click) {
  fw::Node& b = theme::GhostButton(ui, label, false);
  b.key = std::move(key);
  if (!tip.empty()) b.tooltip = std::move(tip);
  b.on_click = std::move(click);
  return b;
}

// A plain row of the Details grid: nothing when the value is empty.
void DetailRow(fw::Ui& ui, std::string_view label, std::string_view value, std::string_view help, bool mono);

}  // namespace tandrel::ui::inspector
