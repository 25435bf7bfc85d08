// Points, sizes, rectangles and colours in the framework's units: points, which
// the window's scale turns into device pixels.
#pragma once

#include <cstdint>

namespace tandrel::ui::fw {

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float w = 0, h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool Contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
  Point Center() const { return {x + w / 2, y + h / 2}; }
  float Right() const { return x + w; }
  float Bottom() const { return y + h; }
  // Whether r lies wholly inside, give or take the layout's rounding.
  bool Holds(const Rect& r, float slack = 0.25f) const {
    return r.x >= x - slack && r.y >= y - slack && r.Right() <= Right() + slack && r.Bottom() <= Bottom() + slack;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Straight (not premultiplied) RGBA, 0..1 each.
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  static constexpr Color Rgb(uint32_t rgb, float alpha = 1) {
    return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, alpha};
  }
  bool Visible() const { return a > 0; }
  friend bool operator==(const Color&, const Color&) = default;
};

// Four sides; the 1-, 2- and 4-value forms read like CSS (top, right, bottom, left).
struct Edges {
  float top = 0, right = 0, bottom = 0, left = 0;
  constexpr Edges() = default;
  constexpr Edges(float all) : top(all), right(all), bottom(all), left(all) {}
  constexpr Edges(float vertical, float horizontal)
      : top(vertical), right(horizontal), bottom(vertical), left(horizontal) {}
  constexpr Edges(float t, float r, float b, float l) : top(t), right(r), bottom(b), left(l) {}
  friend bool operator==(const Edges&, const Edges&) = default;
};

}  // namespace tandrel::ui::fw
