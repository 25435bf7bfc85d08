// Board item sizes and placement, measured with one fixed table of character
// advances so the desktop map and the MCP server's board tools agree to the unit.
#include "board/sizes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::board {
namespace {

// Advances of codes 32 to 126, in thousandths of the font size.
constexpr std::array<int, 95> kAsciiAdvances = {
    280, 311, 478, 630, 630, 925, 711, 297, 382, 382, 472, 630, 297, 472, 297, 305,  // 32-47
    630, 464, 604, 627, 644, 618, 637, 588, 639, 637, 297, 297, 630, 630, 630, 513,  // 48-63
    918, 674, 657, 716, 727, 596, 572, 747, 742, 268, 538, 659, 568, 874, 742, 771,  // 64-79
    635, 771, 653, 637, 634, 737, 674, 968, 679, 655, 662, 382, 305, 382, 630, 546,  // 80-95
    500, 552, 614, 560, 614, 571, 362, 609, 588, 247, 247, 543, 253, 870, 583, 591,  // 96-111
    610, 609, 390, 514, 363, 583, 542, 774, 524, 543, 539, 382, 259, 382, 630,       // 112-126
};

constexpr double kWrapWidth = 220;
constexpr double kTitleSize = 13.78;
constexpr double kBodySize = 12;
// Title and body lines share this limit, so the highest note is 40 + 17 * 25 = 465.
constexpr std::size_t kMostLines = 26;
constexpr std::string_view kCutMark = "\u2026";
constexpr double kNoteWidth = 270;
constexpr double kNoteFirstLine = 40;
constexpr double kNoteNextLine = 17;
constexpr double kScreenBoxW = 360;
constexpr double kScreenBoxH = 480;
constexpr std::int64_t kDeviceW = 411;
constexpr std::int64_t kDeviceH = 891;
constexpr Size kDraftSize{240, 200};
constexpr Size kOtherSize{270, 120};
constexpr double kPlaceGap = 56;
constexpr double kWidest = 2400;
constexpr double kBottomRowSlack = 40;
constexpr double kNewRowGap = 80;
constexpr double kGroupMargin = 28;
constexpr double kGroupTopTitled = 64;
constexpr double kGroupTopUntitled = 44;

// The ranges are tested from low to high, each relying on the ones before it. Control characters
// and code 127 miss the table and get 650, like the other codes below 0x2000.
int advance(char32_t r) {
  if (r >= 32 && r <= 126) return kAsciiAdvances[r - 32];
  if (r < 0x2000) return 650;
  if (r <= 0x2E7F) return 920;
  if (r <= 0x1EFFF) return 1000;
  return 1450;
}

// Advances are summed as whole numbers and scaled only here, so adding up a long text brings no
// rounding error. For example, 4237 at size 11 gives 46.607.
double width(long long advances, double font_size) {
  return static_cast<double>(advances) * font_size / 1000;
}

// The maximal runs of non-white-space characters.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  // npos means that no word is open. The returned views point into s, so its text must outlive
  // them.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    text::Decoded d = text::DecodeRune(s.substr(i));
    if (text::IsSpace(d.rune)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += d.size;
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

long long advances(std::string_view s) {
  long long sum = 0;
  while (!s.empty()) {
    text::Decoded d = text::DecodeRune(s);
    sum += advance(d.rune);
    s.remove_prefix(d.size);
  }
  return sum;
}

// The bytes of the longest run of whole characters at the start of the word
// that stays within the wrap width, at least one character.
std::size_t cut(std::string_view word, double font_size) {
  long long sum = 0;
  std::size_t taken = 0;
  while (taken < word.size()) {
    text::Decoded d = text::DecodeRune(word.substr(taken));
    // The first character is taken whatever its width, since a cut of zero bytes would keep the
    // loop in wrap() from ending. At size 12, eighteen letters W measure 209.088 and fit, while a
    // nineteenth would make 220.704.
    if (taken > 0 && width(sum + advance(d.rune), font_size) > kWrapWidth) break;
    sum += advance(d.rune);
    taken += d.size;
  }
  return taken;
}

}  // namespace

// Arrange, Free, Around and LiesOn all use this test, so a new kind added here takes part in all
// of them.
bool placed(const store::BoardItem& item) {
  return item.Kind == store::kItemScreen || item.Kind == store::kItemNote ||
         item.Kind == store::kItemDraft;
}

double textWidth(std::string_view s, double font_size) { return width(advances(s), font_size); }

// Fills lines greedily, and runs of white space shrink to one space. The result has at least one
// line: an empty paragraph gives one empty line, which keeps blank lines in a note's height.
std::vector<std::string> wrap(std::string_view paragraph, double font_size) {
  const double space = textWidth(" ", font_size);
  std::vector<std::string> lines;
  std::string line;
  double line_w = 0;
  for (std::string_view word : words(paragraph)) {
    double w = textWidth(word, font_size);
    // A word too wide for a line ends the current line and is cut into pieces with lines of their
    // own. Its remainder goes on as a normal word, so later words can join it.
    while (w > kWrapWidth) {
      if (!line.empty()) {
        lines.push_back(std::move(line));
        line.clear();
        line_w = 0;
      }
      std::size_t n = cut(word, font_size);
      lines.emplace_back(word.substr(0, n));
      word.remove_prefix(n);
      w = textWidth(word, font_size);
    }
    if (line.empty()) {
      line = word;
      line_w = w;
    } else if (line_w + space + w <= kWrapWidth) {
      line += ' ';
      line += word;
      line_w = line_w + space + w;
    } else {
      lines.push_back(std::move(line));
      line = word;
      line_w = w;
    }
  }
  lines.push_back(std::move(line));
  return lines;
}

NoteText NoteLines(std::string_view text) {
  // 1. Paragraphs of the trimmed text, carriage returns dropped.
  std::string body;
  for (char c : text::TrimSpace(text)) {
    if (c != '\r') body += c;
  }
  // These views point into body, which must stay unchanged until wrap() has copied the lines out.
  std::vector<std::string_view> paragraphs;
  std::string_view rest = body;
  for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos;) {
    paragraphs.push_back(rest.substr(0, lf));
    rest.remove_prefix(lf + 1);
  }
  // The text after the last line feed, even when empty, is a paragraph too, so front() below is
  // valid for an empty note.
  paragraphs.push_back(rest);

  // 2. Title lines, then body lines.
  NoteText out;
  out.Title = wrap(paragraphs.front(), kTitleSize);
  for (std::size_t i = 1; i < paragraphs.size(); ++i) {
    std::vector<std::string> lines = wrap(paragraphs[i], kBodySize);
    out.Body.insert(out.Body.end(), std::make_move_iterator(lines.begin()),
                    std::make_move_iterator(lines.end()));
  }

  // 3-5. At most 26 lines, the last one shown marked when cut.
  if (out.Title.size() + out.Body.size() <= kMostLines) return out;
  out.Whole = false;
  // A title that fills all 26 lines takes the mark itself and the body is dropped. Otherwise at
  // least one body line remains to carry it: 3 title lines and 30 body lines keep 23 of the body.
  if (out.Title.size() >= kMostLines) {
    out.Title.resize(kMostLines);
    out.Title.back() += kCutMark;
    out.Body.clear();
  } else {
    out.Body.resize(kMostLines - out.Title.size());
    out.Body.back() += kCutMark;
  }
  return out;
}

// There is at least one line, so the height never falls below 40. "a", a blank line and "b" make
// three lines and 40 + 17 * 2 = 74.
Size NoteSize(std::string_view text) {
  NoteText lines = NoteLines(text);
  double n = static_cast<double>(lines.Title.size() + lines.Body.size());
  return {kNoteWidth, kNoteFirstLine + kNoteNextLine * (n - 1)};
}

// Fits the device into the 360 by 480 box with its proportions kept. Small devices are enlarged:
// 100 by 100 becomes 360 by 360. If either side is below 1, both are replaced, which gives 221 by
// 480.
Size ScreenSize(std::int64_t device_width, std::int64_t device_height) {
  if (device_width < 1 || device_height < 1) {
    device_width = kDeviceW;
    device_height = kDeviceH;
  }
  double w = static_cast<double>(device_width);
  double h = static_cast<double>(device_height);
  double scale = std::min(kScreenBoxW / w, kScreenBoxH / h);
  return {std::round(w * scale), std::round(h * scale)};
}

Size size(const store::BoardItem& item) {
  if (item.Kind == store::kItemNote) return NoteSize(item.Text);
  Size fallback = item.Kind == store::kItemDraft ? kDraftSize : kOtherSize;
  // Each side falls back on its own, so a screen with width 100 and height 0 measures 100 by 120.
  return {item.W != 0 ? item.W : fallback.W, item.H != 0 ? item.H : fallback.H};
}

Point Free(std::span<const store::BoardItem> items, double width, double /*height*/) {
  // 1-3. The bottom row's top, the left edge and the lowest edge.
  std::vector<std::pair<const store::BoardItem*, Size>> counted;
  for (const store::BoardItem& it : items) {
    if (placed(it)) counted.emplace_back(&it, size(it));
  }
  if (counted.empty()) return {0, 0};
  // top is the greatest Y, not the lowest edge. A tall item that starts higher may reach further
  // down, so lowest is tracked separately.
  double top = counted.front().first->Y;
  double left = counted.front().first->X;
  double lowest = counted.front().first->Y + counted.front().second.H;
  for (const auto& [it, sz] : counted) {
    top = std::max(top, it->Y);
    left = std::min(left, it->X);
    lowest = std::max(lowest, it->Y + sz.H);
  }
  // On a board that lies wholly above zero, a new row still starts no higher than 80.
  lowest = std::max(lowest, 0.0);

  // 4. The bottom row's right edge.
  double right = left;
  // Needs a second pass because top must be final first. Items that start up to 40 above it still
  // count as the bottom row.
  for (const auto& [it, sz] : counted) {
    if (it->Y >= top - kBottomRowSlack) right = std::max(right, it->X + sz.W);
  }

  // 5-6. To the right of the bottom row while the board stays narrow enough.
  if (width + (right + kPlaceGap) - left <= kWidest) return {right + kPlaceGap, top};
  return {left, lowest + kNewRowGap};
}

std::optional<Box> Around(std::span<const store::BoardItem> items, bool titled) {
  // Without this flag the zero starting values would stretch the box to the point (0, 0).
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const store::BoardItem& it : items) {
    if (!placed(it)) continue;
    Size sz = size(it);
    if (!any) {
      x0 = it.X, y0 = it.Y, x1 = it.X + sz.W, y1 = it.Y + sz.H;
      any = true;
      continue;
    }
    x0 = std::min(x0, it.X);
    y0 = std::min(y0, it.Y);
    x1 = std::max(x1, it.X + sz.W);
    y1 = std::max(y1, it.Y + sz.H);
  }
  if (!any) return std::nullopt;
  double top = titled ? kGroupTopTitled : kGroupTopUntitled;
  // A titled screen of 270 by 480 at (0, 0) gives a box at (-28, -64), 326 wide and 572 high.
  return Box{x0 - kGroupMargin, y0 - top, (x1 - x0) + 2 * kGroupMargin,
             top + (y1 - y0) + kGroupMargin};
}

// Returns the first overlapping item in list order. The comparisons are strict, so boxes that only
// share an edge do not overlap: with a width of 270, items at 0 and 270 are apart.
std::optional<store::BoardItem> LiesOn(std::span<const store::BoardItem> items,
                                       const store::BoardItem& item) {
  Size mine = size(item);
  for (const store::BoardItem& other : items) {
    if (!placed(other) || other.ID == item.ID) continue;
    Size theirs = size(other);
    bool across = item.X < other.X + theirs.W && other.X < item.X + mine.W;
    bool down = item.Y < other.Y + theirs.H && other.Y < item.Y + mine.H;
    if (across && down) return other;
  }
  return std::nullopt;
}

}  // namespace tandrel::board
