// Similarity measures over normalised text. The edit distance always comes
// from the one diff engine; the window search measures only candidates whose
// ceiling (from rune counts and a bigram histogram) can still win.
#include "anchors/internal/similarity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "anchors/diff.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::anchors::internal {
namespace {

// WholeSimilarity diffs runes only while both sides stay within this size; above it whole lines
// are compared instead.
constexpr size_t kMaxWholeRunes = 16000;
constexpr size_t kMaxWindowRunes = 1500;
// BestWindow measures at most this many candidates. WindowCeilings cuts its list back to the same
// number whenever it reaches kMaxCandidates, so the two constants must be changed with each other
// in mind.
constexpr size_t kMaxMeasured = 128;
constexpr size_t kMaxCandidates = 1024;
constexpr int kBuckets = 1024;
constexpr char32_t kFirstLineRune = 0x10000;
// Ids run from 0x10000 to 0x10000 + 0xFFFFF = 0x10FFFF, the last Unicode code point, so each line
// id stays a valid rune clear of the surrogates.
constexpr size_t kLineRunes = 1048576;

std::u32string runesOf(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto d = text::DecodeRune(s.substr(i));
    out.push_back(d.rune);
    i += d.size;
  }
  return out;
}

// The longest length must not be zero. A distance of 3 over a longest of 7 gives 1 - 3/7, about
// 0.571; the clamp keeps a distance above the longest length from going negative.
double fromDistance(size_t distance, size_t longest) {
  double s = 1.0 - static_cast<double>(distance) / static_cast<double>(longest);
  return s < 0 ? 0 : s;
}

// The order candidates are measured in.
bool before(const WindowCeiling& x, const WindowCeiling& y, int size, int expected) {
  // Highest ceiling first: BestWindow stops at the first ceiling below its best score, which is
  // only right in this order.
  if (x.ceiling != y.ceiling) return x.ceiling > y.ceiling;
  int dx = std::abs(x.size - size), dy = std::abs(y.size - size);
  if (dx != dy) return dx < dy;
  dx = std::abs(x.start - expected);
  dy = std::abs(y.start - expected);
  if (dx != dy) return dx < dy;
  // Start and size together identify a window, so two different windows never tie and the cut to
  // kMaxMeasured is repeatable.
  if (x.start != y.start) return x.start < y.start;
  return x.size < y.size;
}

void sortCandidates(std::vector<WindowCeiling>& c, int size, int expected) {
  std::stable_sort(c.begin(), c.end(), [&](const WindowCeiling& x, const WindowCeiling& y) {
    return before(x, y, size, expected);
  });
}

// The 64-bit factor keeps the product from wrapping. For 'a' then 'b', 31 * 97 + 98 = 3105, which
// lands in bucket 33. Pairs that collide can only hide a difference, so a ceiling may come out too
// high but never too low.
int bucket(char32_t p, char32_t c) {
  return static_cast<int>((31ull * p + c) % static_cast<uint64_t>(kBuckets));
}

}  // namespace

// The counts must be the rune counts of the two texts, since they set the scale of the score.
// Equal texts and an empty side are settled before any decoding or diffing.
double Similarity(std::string_view a, std::string_view b, size_t na, size_t nb) {
  if (a == b) return 1;
  size_t longest = std::max(na, nb);
  if (longest == 0) return 1;
  if (na == 0 || nb == 0) return 0;
  std::u32string ra = runesOf(a), rb = runesOf(b);
  return fromDistance(EditDistance(DiffRunes(ra, rb)), longest);
}

// Strips the common first and last lines and counts all that lies between as changed. With x,y,z
// against x,q,z one line of three changed, giving about 0.667. It costs one pass, but gives no
// credit for matches inside the middle.
double LineSimilarityFromEdges(const std::vector<std::string>& a,
                               const std::vector<std::string>& b) {
  size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  // Subtracting the prefix keeps a line from being counted at both ends: for x against x,x the
  // suffix stays 0, one line counts as changed and the score is 0.5.
  size_t t = 0;
  while (t < a.size() - p && t < b.size() - p && a[a.size() - 1 - t] == b[b.size() - 1 - t]) ++t;
  size_t longest = std::max(a.size(), b.size());
  if (longest == 0) return 1;
  size_t changed = std::max(a.size() - p - t, b.size() - p - t);
  return 1.0 - static_cast<double>(changed) / static_cast<double>(longest);
}

// Gives each distinct line one code point, so the rune diff compares whole lines and the distance
// counts lines, not characters.
double LineSimilarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() && b.empty()) return 1;
  if (a.empty() || b.empty()) return 0;
  // The keys are views into the strings of both arguments, which outlive the map, so no line is
  // copied.
  std::unordered_map<std::string_view, char32_t> ids;
  std::u32string ra, rb;
  auto map = [&](const std::vector<std::string>& lines, std::u32string& out) {
    for (const std::string& l : lines) {
      auto it = ids.find(l);
      if (it == ids.end()) {
        // No code point is left for another distinct line; the caller then falls back to comparing
        // the edges.
        if (ids.size() >= kLineRunes) return false;
        it = ids.emplace(l, static_cast<char32_t>(kFirstLineRune + ids.size())).first;
      }
      out.push_back(it->second);
    }
    return true;
  };
  if (!map(a, ra) || !map(b, rb)) return LineSimilarityFromEdges(a, b);
  if (ra == rb) return 1;
  return fromDistance(EditDistance(DiffRunes(ra, rb)), std::max(ra.size(), rb.size()));
}

std::vector<std::string> TrimmedLines(const File& f, int first, int last) {
  std::vector<std::string> out;
  for (int i = first; i <= last; ++i) out.emplace_back(text::TrimSpace(f.line(i)));
  return out;
}

double WholeSimilarity(const WorkQuote& q, const File& f, int first, int last) {
  auto [block, runes] = f.normWindow(first, last);
  if (q.runes <= kMaxWholeRunes && runes <= kMaxWholeRunes) {
    return Similarity(q.norm, block, q.runes, runes);
  }
  return LineSimilarity(q.trimmed, TrimmedLines(f, first, last));
}

// Orders by similarity, then by closeness to the quote's line count, then to the expected line,
// then by the earlier start. A negative start marks "no window yet", which loses to any real one.
// Sizes 3 and 5 tie against a wanted 4, so position decides.
bool Better(const Window& c, const Window& b, int size, int e) {
  if (b.start < 0) return c.start >= 0;
  if (c.similarity != b.similarity) return c.similarity > b.similarity;
  int dc = std::abs(c.size - size), db = std::abs(b.size - size);
  if (dc != db) return dc < db;
  dc = std::abs(c.start - e);
  db = std::abs(b.start - e);
  if (dc != db) return dc < db;
  return c.start < b.start;
}

// Finds the quote's normalised text verbatim, however its line breaks have moved, and returns the
// hit nearest the expected line with similarity 1.
Window Reflowed(const File& f, int first, int last, const WorkQuote& q, int expected,
                const LineFilter* filter) {
  if (q.runes < 8 || last < first) return {};
  const NormText& n = f.norm();
  const size_t lo = n.byte_off[static_cast<size_t>(first)];
  const size_t hi = n.byte_off[static_cast<size_t>(last) + 1];
  std::string_view hay = std::string_view(n.norm).substr(lo, hi - lo);
  Window best;
  int best_dist = 0;
  // Stepping by one byte lets overlapping occurrences be seen too.
  for (size_t at = hay.find(q.norm); at != std::string_view::npos; at = hay.find(q.norm, at + 1)) {
    const size_t abs = lo + at;
    const int g = f.normLine(abs);
    const int h = f.normLine(abs + q.norm.size() - 1);
    // The hit must begin where a line begins and end where a line ends in the normalised text; one
    // that covers only part of a line cannot be given as a line window.
    if (n.byte_off[static_cast<size_t>(g)] != abs ||
        n.byte_off[static_cast<size_t>(h) + 1] != abs + q.norm.size()) {
      continue;
    }
    if (filter && !filter->mostly(g, h - g + 1)) continue;
    const int dist = std::abs(g - expected);
    if (best.start < 0 || dist < best_dist) {
      best = {g, h - g + 1, 1.0};
      best_dist = dist;
    }
  }
  return best;
}

// Grows a window line by line from each start and keeps the bigram histogram up to date on the
// way, so a longer window costs only its added line. The floor must be above zero, because it is
// divided by.
std::vector<WindowCeiling> WindowCeilings(const File& f, int first, int last, const WorkQuote& q,
                                          const LineFilter* filter, int expected, double floor) {
  std::array<int, kBuckets> want{};
  std::u32string qr = runesOf(q.norm);
  int pairs = 0;
  for (size_t i = 1; i < qr.size(); ++i) {
    ++want[static_cast<size_t>(bucket(qr[i - 1], qr[i]))];
    ++pairs;
  }
  const double u = static_cast<double>(q.runes);
  // Lengths outside this range cannot reach the floor whatever the text: for 100 runes and a floor
  // of 0.5 the range is 50 to 201.
  const auto shortest = static_cast<size_t>(std::floor(floor * u));
  const auto longest = static_cast<size_t>(std::floor(u / floor)) + 1;
  const NormText& n = f.norm();
  const int raw = static_cast<int>(q.raw.size());
  std::vector<WindowCeiling> out;
  std::array<int, kBuckets> have{};
  for (int a = first; a <= last; ++a) {
    if (n.byte_off[static_cast<size_t>(a)] == n.byte_off[static_cast<size_t>(a) + 1]) continue;
    have.fill(0);
    // m is the summed difference between the wanted and the present bucket counts; with nothing
    // read yet, that is every pair of the quote.
    int m = pairs;
    bool has_prev = false;
    char32_t prev = 0;
    for (int i = a; i <= last; ++i) {
      const size_t runes = n.rune_off[static_cast<size_t>(i) + 1] - n.rune_off[static_cast<size_t>(a)];
      // The count only grows with i, so no longer window from this start can fit either.
      if (runes > longest) break;
      std::string_view line = std::string_view(n.norm).substr(
          n.byte_off[static_cast<size_t>(i)],
          n.byte_off[static_cast<size_t>(i) + 1] - n.byte_off[static_cast<size_t>(i)]);
      for (size_t k = 0; k < line.size();) {
        auto d = text::DecodeRune(line.substr(k));
        k += d.size;
        // The previous rune carries over from line to line, because the normalised text joins
        // lines without a break.
        if (has_prev) {
          auto& slot = have[static_cast<size_t>(bucket(prev, d.rune))];
          // A pair still wanted closes the gap by one and a surplus pair widens it: with two
          // wanted, m goes 2, 1, 0 and then back to 1.
          if (slot < want[static_cast<size_t>(bucket(prev, d.rune))]) {
            --m;
          } else {
            ++m;
          }
          ++slot;
        }
        prev = d.rune;
        has_prev = true;
      }
      // A window ending on a blank line repeats the text of the shorter one before it.
      if (runes < shortest || line.empty()) continue;
      if (filter && !filter->mostly(a, i - a + 1)) continue;
      const double nn = static_cast<double>(runes);
      const double big = std::max(nn, u);
      // One edit changes at most four bigram counts, two lost and two gained, so the distance is
      // at least m / 4; it is also at least the length difference. For u = 100, nn = 90 and m = 60
      // the ceiling is min(0.9, 0.85) = 0.85.
      const double ceiling = std::min(1.0 - std::abs(nn - u) / big, 1.0 - 0.25 * m / big);
      if (ceiling < floor) continue;
      out.push_back({a, i - a + 1, ceiling});
      // Dropping here loses nothing BestWindow would measure: a candidate outside the best 128 so
      // far cannot enter the final best 128.
      if (out.size() == kMaxCandidates) {
        sortCandidates(out, raw, expected);
        out.resize(kMaxMeasured);
      }
    }
  }
  return out;
}

// An exact reflowed match wins outright; otherwise candidates are measured in order of ceiling.
// The floor is applied to ceilings, not to scores, so the window returned can score below it, and
// callers must look at its similarity.
Window BestWindow(const File& f, int first, int last, const WorkQuote& q, int expected,
                  const LineFilter* filter, double floor) {
  if (q.runes < 8 || last < first) return {};
  if (Window w = Reflowed(f, first, last, q, expected, filter); w.start >= 0) return w;
  const int raw = static_cast<int>(q.raw.size());
  std::vector<WindowCeiling> cands = WindowCeilings(f, first, last, q, filter, expected, floor);
  sortCandidates(cands, raw, expected);
  Window best;
  for (size_t i = 0; i < cands.size() && i < kMaxMeasured; ++i) {
    const WindowCeiling& c = cands[i];
    // An equal ceiling is still measured, since that window could tie on similarity and win on
    // size or position.
    if (best.start >= 0 && best.similarity > c.ceiling) break;
    const int end = c.start + c.size - 1;
    double s;
    if (q.runes > kMaxWindowRunes) {
      s = LineSimilarity(q.trimmed, TrimmedLines(f, c.start, end));
    } else {
      auto [text, runes] = f.normWindow(c.start, end);
      s = Similarity(q.norm, text, q.runes, runes);
    }
    Window w{c.start, c.size, s};
    if (Better(w, best, raw, expected)) best = w;
  }
  return best;
}

}  // namespace tandrel::anchors::internal
