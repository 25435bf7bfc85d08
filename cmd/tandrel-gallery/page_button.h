// The plain blue button the framework's gallery pages act through.
#pragma once

#include <functional>
#include <string>

#include "ui/fw/ui.h"

namespace tandrel::gallery {

inline constexpr uint32_t kPageAccent = 0x2a7ae2;

// A button with its label in white on the page accent; pages differ only in
// how much room the label gets.
inline ui::fw::Node& PageButton(ui::fw::Ui& ui, ui::fw::Key key, const std::string& label,
                                std::function<void()> on_click, ui::fw::Edges padding) {
  namespace fw = ui::fw;
  fw::Style s;
  s.padding = padding;
  s.radius = 6;
  s.background = fw::Color::Rgb(kPageAccent);
  fw::TextStyle t;
  t.color = fw::Color::Rgb(0xffffff);
  t.weight = 600;
  fw::Node& b = ui.Box(std::move(key), s, [&] { ui.Text({}, label, t); });
  b.As(fw::Role::Button).Label(label).OnClick(std::move(on_click));
  b.cursor = fw::Cursor::Pointer;
  return b;
}

}  // namespace tandrel::gallery
