// Symbol icons by dotted name ("info.circle", "xmark.circle.fill"): our own
// vector drawings in a 24-unit box, stroked with a width set by a weight
// step. "NAME.circle", ".square", ".octagon" and ".triangle" put a glyph in
// that outline, ".fill" fills the outline and draws the glyph in the inner
// colour, and ".badge.plus" adds a plus badge. An unknown name draws nothing
// and logs once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

class Painter;

struct IconStyle {
  Color color = Color::Rgb(0x2b2e35);
  Color inner = Color::Rgb(0xffffff);  // the glyph inside a filled outline
  int weight = 4;                      // steps 1 (thinnest) to 9; stroke 1 + step/4 units of 24
};

// The stroke width, in units of the 24-unit box, of a weight step.
float IconStrokeWidth(int weight);

bool HasIcon(std::string_view name);
// The names the application uses, all drawable.
const std::vector<std::string>& IconNames();

// Draws the icon fitted into the square centred in box.
void DrawIcon(Painter& p, std::string_view name, Rect box, const IconStyle& style = {});

// A size x size element drawing the icon, hidden from accessibility.
Node& Icon(Ui& ui, Key key, std::string_view name, float size, const IconStyle& style = {});

}  // namespace tandrel::ui::fw
