// A component state's look as the component listings write it, declared and
// filled in one place for the command line's rows and the MCP server's. The
// two rows are records of their own (their other keys differ) over the one
// LookRow, whose members carry the names of their keys.
#pragma once

#include <cstdint>
#include <string>

#include "components/index.h"
#include "components/scale.h"

namespace tandrel::components {

// The look members of a listing's state row (FillLookRow says what each holds).
struct LookRow {
  int64_t screens = 0;
  int64_t w = 0, h = 0;
  int64_t line = 0;
  bool filled = false;
  std::string fill;
  std::string ink;
  bool outlined = false;
  std::string edge;
  int64_t radius = 0;
  bool picture = false;
};

// Sets the look members of a listing's state row: screens; w and h (points);
// line, one text line's height (Look::Line), 0 for a picture or no text
// lines; filled; fill, the fill colour, written even when not filled; ink,
// empty for a picture; outlined; edge, only when outlined; radius; picture.
// Colours are "#" and six lower-case hexadecimal digits.
template <class Row>
void FillLookRow(Row& row, const State& s) {
  const Look& l = s.Look;
  row.screens = s.Screens;
  row.w = l.W;
  row.h = l.H;
  if (!l.Picture && l.Lines > 0) row.line = l.Line();
  row.filled = l.Filled;
  row.fill = ColourText(l.Fill);
  if (!l.Picture) row.ink = ColourText(l.Ink);
  row.outlined = l.Outlined;
  if (l.Outlined) row.edge = ColourText(l.Edge);
  row.radius = l.Radius;
  row.picture = l.Picture;
}

}  // namespace tandrel::components
