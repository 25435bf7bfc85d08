// The text style of a label that stays on one line: cut with "…" where its
// width ends, never wrapped. Panes and the kit set their one-line labels so.
#pragma once

#include "ui/fw/text.h"

namespace tandrel::ui::theme {

// size points, weight (0 keeps the framework's own) and colour, one line,
// lineHeight a multiple of the font's line (0 keeps the font's own).
fw::TextStyle OneLineText(float size, int weight, fw::Color color, float lineHeight = 0);
// The same on one line when oneLine, else wrapped at the width given.
fw::TextStyle TextOf(float size, int weight, fw::Color color, bool oneLine = false);

}  // namespace tandrel::ui::theme
