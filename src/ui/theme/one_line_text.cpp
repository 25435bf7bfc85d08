// The label styles every pane shares: one line, or wrapped.
#include "ui/theme/one_line_text.h"

namespace tandrel::ui::theme {

fw::TextStyle OneLineText(float size, int weight, fw::Color color, float lineHeight) {
  fw::TextStyle ts;
  ts.size = size;
  if (weight) ts.weight = weight;
  ts.color = color;
  ts.line_height = lineHeight;
  ts.wrap = false;
  ts.max_lines = 1;
  return ts;
}

fw::TextStyle TextOf(float size, int weight, fw::Color color, bool oneLine) {
  if (oneLine) return OneLineText(size, weight, color);
  fw::TextStyle ts;
  ts.size = size;
  if (weight) ts.weight = weight;
  ts.color = color;
  return ts;
}

}  // namespace tandrel::ui::theme
