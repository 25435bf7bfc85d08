// Shaped text through pango over the framework's own pinned fonts. Layouts are
// made and measured on the UI thread only; nothing here is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/geometry.h"

namespace tandrel::ui::fw {

enum class Family : uint8_t { Sans, Mono };

struct TextStyle {
  float size = 13;          // points
  int weight = 400;         // 400, 500, 600, 700
  bool italic = false;
  bool tabular = false;     // the "tnum" feature: digits of one width
  Family family = Family::Sans;
  Color color = Color::Rgb(0x000000);
  float line_height = 0;    // a multiple of the font's line; 0 = the font's own
  int max_lines = 0;        // 0 = as many as the text needs
  bool wrap = true;         // wrap at the width given; false = one line, cut with "…"
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A run of the text (in code points) drawn in its own look.
struct Span {
  int start = 0, end = 0;   // code points
  std::optional<Color> color;
  std::optional<int> weight;
  std::optional<bool> italic;
  std::optional<float> size;
  std::optional<Family> family;
  friend bool operator==(const Span&, const Span&) = default;
};

struct FontMetrics {
  float ascent = 0, descent = 0, line_gap = 0, cap_height = 0;
};

struct TextMetrics {
  Size size;              // the ink-independent logical size
  float baseline = 0;     // of the first line, from the top
  int lines = 0;
  bool ellipsized = false;
};

// The UTF-8 form of any bytes: bad sequences become U+FFFD, and so does a
// NUL unless kept (a drawn text marks it, as TextSystem::Layout does).
std::string CleanUtf8(std::string_view text, bool keep_nul = false);

// A text as every element draws it (TextSystem::Layout): each hidden
// character and each literal "⟦" as its mark "⟦U+XXXX⟧", which counts as one
// position of the text all the same. Views hand elements the text as stored;
// this is for what the framework hands on in words (the tree's dump, the
// host window's title, a copy of what is selected).
std::string Marked(std::string_view text);

// Texts are cut by characters before they are laid out, to what a style can
// show: no character of the fonts is narrower than a quarter of its size, so
// a line `width` wide holds at most width / (size / 4) of them (and two more
// for the ellipsis), and a text holds its lines' worth: a text that does not
// wrap one for each of its own lines (and their breaks), one that wraps
// max_lines if it sets them. A width of 0 or less (unbounded) counts as
// kLongestLine. A style that wraps onto as many lines as it needs sets no
// bound (npos): its owner bounds it.
inline constexpr float kLongestLine = 16384;
size_t ShowableChars(std::string_view text, const TextStyle& style, float width);
// The lines of a text: its line breaks (\n, \r\n or \r) and one.
size_t TextLines(std::string_view text);
// The first n code points of text (all of it when it has no more).
std::string_view CutChars(std::string_view text, size_t n);

class TextLayout;

// The faces a text is laid out in. DejaVu is always the first; for a
// character it lacks, pango takes the faces installed on the machine in the
// order fontconfig sorts them, unless the system keeps to DejaVu alone (the
// pictures, which must match on every machine).
enum class Faces : uint8_t { DejaVuThenMachine, DejaVuAlone };
// The faces of every TextSystem::ForThread made from now on; set before the
// first text is laid out (the picture tests keep to DejaVu alone).
void SetThreadFaces(Faces faces);

// The fonts and pango context of one UI thread.
class TextSystem {
 public:
  explicit TextSystem(Faces faces = Faces::DejaVuThenMachine);
  ~TextSystem();
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

  // The one per thread, made on first use.
  static TextSystem& ForThread();

  FontMetrics Metrics(const TextStyle& style);
  // The width of text on one line, as Layout(text, style, 0) measures it.
  // Plain text (printable ASCII, "→", "·", "…") in an upright style is
  // shaped by HarfBuzz with the face pango picks for it, with no layout;
  // anything else is laid out. For labels measured to be cut.
  float LineWidth(std::string_view text, const TextStyle& style);
  // Lays text out at a width (<= 0 or infinite: no wrap, one line), cut
  // first to what the style can show at that width (ShowableChars), each
  // hidden character as its mark (Marked).
  std::unique_ptr<TextLayout> Layout(std::string_view text, const TextStyle& style, float width,
                                     const std::vector<Span>& spans = {});

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A laid-out paragraph. Positions count code points.
class TextLayout {
 public:
  ~TextLayout();
  TextMetrics Metrics() const;
  void SetWidth(float width);
  // The width last set (-1: none, one line per paragraph).
  float Width() const;
  // The caret rectangle before code point `index` (a line tall, zero wide).
  Rect CaretAt(int index) const;
  // The code point nearest to a point, for hit testing.
  int IndexAt(Point p) const;
  const std::string& text() const;

  struct Impl;
  explicit TextLayout(std::unique_ptr<Impl> impl);
  // The pango side, wrapped at the width last set.
  Impl& impl() const;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel::ui::fw
