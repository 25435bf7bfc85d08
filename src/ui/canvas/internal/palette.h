// The canvas's own colours (light and dark, 33 roles), the arrowhead bitmap,
// text colour on a fill, and the small text routines every painted label uses.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "ui/fw/painter.h"
#include "ui/fw/text.h"

namespace tandrel::ui::canvas {

struct palette {
  fw::Color canvas, sectionFill, sectionLine, sectionRule, sectionText, title, titleStrong, arrow, arrowFar, accent,
      accentText, pillFill, pillLine, pillText, journey, journeyDim, shadow, hairline, placeholder, emptyLine,
      emptyText, miniShade, hudFill, pinRing, cardFill, cardQuiet, cardTitle, cardText, cardMuted, cardWarn, onAccent,
      block, spotlightScrim;
  friend bool operator==(const palette&, const palette&) = default;
};
inline constexpr int kPaletteRoles = 33;

const palette& lightPalette();
const palette& darkPalette();
const palette& paletteFor(bool dark);

// #RRGGBB or #RRGGBBAA.
fw::Color hexColor(std::string_view hex);
// "#14161A" on light fills (luminance over 165), else "#FFFFFF".
fw::Color contrastOn(const fw::Color& fill);
// Scales a colour's alpha by f the way the whole canvas does.
fw::Color withAlpha(const fw::Color& c, double f);

// A 56 × 48 right-pointing triangle, white, premultiplied; made once.
std::shared_ptr<const fw::Bitmap> arrowhead();
// Its RGBA bytes (for tests).
std::vector<uint8_t> arrowheadPixels();

// Measures a one-line text in a style (points).
using Measure = std::function<double(std::string_view text)>;
// The longest prefix of text (at least min characters) that fits width with
// "…", or text itself when it fits; ("", 0) when nothing fits.
std::pair<std::string, double> ellipsize(const Measure& m, int min, double width, std::string_view text);
// ellipsize, backed up to the end of a word when the cut falls inside one.
std::pair<std::string, double> cutAtWord(const Measure& m, int min, double width, std::string_view text);

// Rounds half away from zero to whole device pixels, as std::round does,
// without its call into libm: arrows snap every point of every bar.
inline double snapToPixels(double v, double scale) {
  const double x = v * scale;
  // Past 2^52 every double is whole (and NaN stays NaN).
  if (!(std::abs(x) < 0x1p52)) return x / scale;
  double t = static_cast<double>(static_cast<int64_t>(x));
  const double rest = x - t;  // exact
  if (rest >= 0.5) t += 1;
  else if (rest <= -0.5) t -= 1;
  return std::copysign(t, x) / scale;
}

}  // namespace tandrel::ui::canvas
