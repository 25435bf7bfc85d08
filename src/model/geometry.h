// Points and rectangles in a frame's coordinates, shared by capture records,
// UI trees and comments.
#pragma once

#include "base/json.h"

namespace tandrel::model {

struct Point {
  double X = 0;
  double Y = 0;
  bool operator==(const Point&) const = default;
};

// A rectangle with its top-left corner at (X, Y).
struct Rect {
  double X = 0;
  double Y = 0;
  double W = 0;
  double H = 0;

  // Left and top edges are inside, right and bottom edges outside; an empty
  // rectangle contains nothing and a NaN coordinate is never inside.
  bool Contains(double x, double y) const { return X <= x && Y <= y && x < X + W && y < Y + H; }

  bool operator==(const Rect&) const = default;
};

TANDREL_JSON_DECLARE(Point);
TANDREL_JSON_DECLARE(Rect);

}  // namespace tandrel::model
