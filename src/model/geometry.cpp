// JSON field lists of points and rectangles.
#include "model/geometry.h"

#include "base/json_codec.h"

namespace tandrel::model {

TANDREL_JSON_DEFINE(Point, (X, "x"), (Y, "y"))

TANDREL_JSON_DEFINE(Rect, (X, "x"), (Y, "y"), (W, "w"), (H, "h"))

}  // namespace tandrel::model
