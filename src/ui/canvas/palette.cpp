/*
 * Holds the canvas's light and dark colours, adjusts single colours, draws the arrowhead's pixels
 * and shortens text to a width. The palettes and the arrowhead bitmap are built on first use and
 * kept in function statics, so the palette references stay valid while the program runs. Text is
 * measured through a function the caller passes in, so the shortening knows nothing of fonts. The
 * cut at a word starts from the plain cut and only ever takes more away.
 */
#include "ui/canvas/internal/palette.h"

#include <cmath>
#include <algorithm>
#include <functional>

namespace tandrel::ui::canvas {

// A missing pair of digits reads as 255, and alpha needs all eight digits: "#FFFFFF" is opaque,
// "#0000000D" has alpha 13/255. Digits are not checked, so callers must pass valid hex.
fw::Color hexColor(std::string_view hex) {
  if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
  auto byte = [&](size_t i) {
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    return i + 1 < hex.size() ? nib(hex[i]) * 16 + nib(hex[i + 1]) : 255;
  };
  return {byte(0) / 255.0f, byte(2) / 255.0f, byte(4) / 255.0f, hex.size() >= 8 ? byte(6) / 255.0f : 1.0f};
}

namespace {

// String i fills the i-th colour counted from `canvas`, so both tables must follow the order in
// which the roles are declared.
palette make(const char* const (&v)[kPaletteRoles]) {
  palette p;
  fw::Color* c = &p.canvas;
  for (int i = 0; i < kPaletteRoles; i++) c[i] = hexColor(v[i]);
  return p;
}

}  // namespace

const palette& lightPalette() {
  static const palette p = make({"#F7F7F8", "#0000000D", "#00000014", "#00000026", "#2B2E35", "#4D5057", "#17181B",
                                 "#9CA1AB", "#B6BAC2", "#2F6FED", "#1F5AD0", "#FFFFFF", "#0000001A", "#4A4E58",
                                 "#3C4048", "#7C818C", "#14192833", "#0000001A", "#DADBDF", "#0000002E", "#6F747E",
                                 "#1E202829", "#FFFFFFEB", "#FFFFFFFA", "#FFFFFF", "#00000008", "#17181B", "#3C4048",
                                 "#6F747E", "#8A5C05", "#FFFFFF", "#D1D3D8", "#0E121A8F"});
  return p;
}

const palette& darkPalette() {
  static const palette p = make({"#121214", "#FFFFFF06", "#FFFFFF12", "#FFFFFF29", "#D9DBE1", "#9A9EA8", "#F2F3F5",
                                 "#6E737D", "#5C6068", "#4C8DFF", "#8DB6FF", "#1A1A1D", "#FFFFFF17", "#C5C8D0",
                                 "#C5C8D0", "#7C818C", "#0000006B", "#FFFFFF1A", "#1E1E22", "#FFFFFF29", "#8A8E98",
                                 "#00000057", "#1E1E21EB", "#FFFFFFF2", "#1A1A1D", "#FFFFFF08", "#F2F3F5", "#C5C8D0",
                                 "#8A8E98", "#E8BE6E", "#FFFFFF", "#2E2F34", "#080A0EB8"});
  return p;
}

const palette& paletteFor(bool dark) { return dark ? darkPalette() : lightPalette(); }

// Weighs red, green and blue into a brightness from 0 to 255, ignoring alpha. "#2F6FED" comes to
// about 106 and gets white; a white fill comes to 255 and gets the dark colour.
fw::Color contrastOn(const fw::Color& fill) {
  const double l = 0.2126 * std::round(fill.r * 255) + 0.7152 * std::round(fill.g * 255) +
                   0.0722 * std::round(fill.b * 255);
  return l > 165 ? hexColor("#14161A") : hexColor("#FFFFFF");
}

// Scales the alpha by f and rounds it to a whole step of 1/255, leaving the colour channels alone.
// The clamp keeps an f above 1 from passing full opacity.
fw::Color withAlpha(const fw::Color& c, double f) {
  const double a = std::clamp(std::round(c.a * 255) / 255 * f, 0.0, 1.0);
  fw::Color out = c;
  out.a = static_cast<float>(std::trunc(a * 255 + 0.5) / 255);
  return out;
}

// A triangle with its base along the left edge and its tip halfway down the right one. Each pixel
// takes 4 × 4 samples, so 8 inside give 8 * 255 / 16 = 127.
std::vector<uint8_t> arrowheadPixels() {
  constexpr int w = 56, h = 48;
  std::vector<uint8_t> px(w * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int inside = 0;
      for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
          const double sx = x + (i + 0.5) / 4, sy = y + (j + 0.5) / 4;
          if (std::abs(2 * sy / h - 1) <= 1 - sx / w) inside++;
        }
      const uint8_t v = static_cast<uint8_t>(inside * 255 / 16);
      for (int k = 0; k < 4; k++) px[(y * w + x) * 4 + k] = v;
    }
  return px;
}

std::shared_ptr<const fw::Bitmap> arrowhead() {
  static const std::shared_ptr<const fw::Bitmap> b = [] {
    auto px = arrowheadPixels();
    // The size must match the one in arrowheadPixels. If the bitmap cannot be made, the null is
    // kept too, and callers get it every time.
    auto r = fw::Bitmap::FromRgba(56, 48, px, true);
    return r ? std::shared_ptr<const fw::Bitmap>(*r) : nullptr;
  }();
  return b;
}

namespace {

// Code point starts of a UTF-8 text, plus its end.
std::vector<size_t> starts(std::string_view s) {
  std::vector<size_t> out;
  // Continuation bytes are skipped, so "a…" gives 0, 1 and the end, 4. Entry k is the byte length
  // of the first k code points, and a cut there never splits one.
  for (size_t i = 0; i < s.size(); i++)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  out.push_back(s.size());
  return out;
}

}  // namespace

// Searches by halves for the longest prefix that fits with its ellipsis, which relies on longer
// prefixes measuring no narrower. If not even `min` code points fit, the result is empty with
// width 0.
std::pair<std::string, double> ellipsize(const Measure& m, int min, double width, std::string_view text) {
  const double whole = m(text);
  if (width >= whole) return {std::string(text), whole};
  const auto at = starts(text);
  const int n = static_cast<int>(at.size()) - 1;
  // The whole text is already known not to fit, so the longest prefix tried is one code point
  // short of it.
  int lo = std::max(min, 1), hi = n - 1;
  std::pair<std::string, double> best{"", 0};
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    std::string cand(text.substr(0, at[mid]));
    while (!cand.empty() && cand.back() == ' ') cand.pop_back();
    cand += "…";
    const double w = m(cand);
    if (w <= width) {
      best = {cand, w};
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

// Drops a word cut in the middle: "hello wo…" from "hello world" becomes "hello…". The result can
// be shorter than `min`.
std::pair<std::string, double> cutAtWord(const Measure& m, int min, double width, std::string_view text) {
  auto r = ellipsize(m, min, width, text);
  static constexpr std::string_view kDots = "…";
  if (r.first == text || !r.first.ends_with(kDots)) return r;
  std::string p = r.first.substr(0, r.first.size() - kDots.size());
  // The character of the full text right after p (p may have lost trailing spaces).
  if (p.size() < text.size() && text[p.size()] == ' ') return r;
  const size_t sp = p.rfind(' ');
  // With no earlier word to fall back to, the cut inside the word stands.
  if (sp == std::string::npos || sp == 0) return r;
  std::string cut = p.substr(0, sp);
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  cut += kDots;
  return {cut, m(cut)};
}

}  // namespace tandrel::ui::canvas
