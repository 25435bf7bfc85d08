// Thumbnail sizes and the estimated text widths the layout shortens arrow
// labels and reserves section heads with: fixed tables, never the terminal's
// character widths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tandrel::layout {

// The size in map units of a picture of w × h pixels: 270 wide for tall
// pictures (at most 1200 high), 540 high for others (at most 720 wide).
// Unknown sizes give 270 × 585.
std::pair<double, double> FrameSize(int64_t w, int64_t h);

// Widths in ems.
bool isWide(char32_t c);
double runeWidth(char32_t c);
double textWidth(std::string_view s);

// Whether s is plain ASCII with single inner spaces and none at its ends, so
// oneLine gives it back unchanged.
bool isOneLine(std::string_view s);
// White-space runs become single spaces; both ends trimmed.
std::string oneLine(std::string_view s);
// An arrow label: one line of at most about 180 units, cut with "…".
std::string fitLabel(std::string_view s);
// The width a section's head needs for its title and journey count.
double sectionHeadWidth(std::string_view title, int64_t journeys);

}  // namespace tandrel::layout
