// The line diff behind line maps, and the display-text helpers.
#include "lspserver/linemap.h"

#include <cstring>
#include <unordered_map>

#include "agents/textsafe/textsafe.h"
#include "text/diff.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::lspserver {

namespace {

using Clock = std::chrono::steady_clock;

// Each line with its line end as one token id; equal bytes, equal id.
std::vector<int> tokens(std::string_view text, std::unordered_map<std::string_view, int>& ids) {
  std::vector<int> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    // A last line without a line end keeps its own token, so "x" and "x\n" do not match.
    const size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
    // A known line keeps its id and a new one takes the next free number: "a\nb\na\n" gives 0, 1,
    // 0. The keys are views, so the texts must outlive the map, and both texts must share one map
    // for their ids to compare.
    auto [it, added] = ids.emplace(text.substr(0, len), static_cast<int>(ids.size()));
    out.push_back(it->second);
    text.remove_prefix(len);
  }
  return out;
}

// Linear-space Myers: text's middle snake splits each region in two.
class differ {
 public:
  differ(const std::vector<int>& a, const std::vector<int>& b, Clock::time_point deadline,
         lineMap& m)
      : a_(a), b_(b), deadline_(deadline), m_(m) {}

  // Ranges are half open. Lines are matched only by the two trimming loops; the split below merely
  // hands them smaller regions.
  void diff(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) match(a0++, b0++);
    while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) match(--a1, --b1);
    // Whatever is left here stays at -1. Running out of time therefore loses matches but keeps
    // those already found.
    if (a0 == a1 || b0 == b1 || Clock::now() > deadline_) return;
    const std::span<const int> a(a_.data() + a0, static_cast<size_t>(a1 - a0));
    const std::span<const int> b(b_.data() + b0, static_cast<size_t>(b1 - b0));
    auto split = text::MiddleSnake(a, b, [this] { return Clock::now() > deadline_; });
    if (!split) return;
    // The split is relative to the two spans, so the region's starts are added back.
    const int64_t x = a0 + static_cast<int64_t>(split->first);
    const int64_t y = b0 + static_cast<int64_t>(split->second);
    diff(a0, x, b0, y);
    diff(x, a1, y, b1);
  }

 private:
  void match(int64_t c, int64_t b) {
    m_.toBuffer[c] = b;
    m_.toCapture[b] = c;
  }

  const std::vector<int>& a_;
  const std::vector<int>& b_;
  // One deadline serves the whole recursion, not each region.
  const Clock::time_point deadline_;
  lineMap& m_;
};

}  // namespace

std::optional<int64_t> lineMap::buffer(int64_t captured_line) const {
  if (captured_line < 1 || captured_line > static_cast<int64_t>(toBuffer.size())) {
    return std::nullopt;
  }
  const int64_t b = toBuffer[static_cast<size_t>(captured_line - 1)];
  if (b < 0) return std::nullopt;
  return b;
}

std::optional<int64_t> lineMap::capture(int64_t buffer_line) const {
  if (buffer_line < 0 || buffer_line >= static_cast<int64_t>(toCapture.size())) return std::nullopt;
  const int64_t c = toCapture[static_cast<size_t>(buffer_line)];
  if (c < 0) return std::nullopt;
  return c;
}

// This has to agree with the number of tokens, because matches are stored by token index without a
// bounds check: "a\nb" is 2 lines, "a\n" is 1 and empty text is 0.
int64_t lineCount(std::string_view text) {
  int64_t n = 0;
  for (char c : text) n += c == '\n';
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

lineMap newLineMap(std::string_view captured, std::string_view editor,
                   std::chrono::nanoseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  lineMap m;
  // A value of -1 marks a line with no counterpart.
  m.toBuffer.assign(static_cast<size_t>(lineCount(captured)), -1);
  m.toCapture.assign(static_cast<size_t>(lineCount(editor)), -1);
  if (captured == editor) {
    for (size_t i = 0; i < m.toBuffer.size(); ++i) {
      m.toBuffer[i] = static_cast<int64_t>(i);
      m.toCapture[i] = static_cast<int64_t>(i);
    }
    return m;
  }
  std::unordered_map<std::string_view, int> ids;
  const std::vector<int> a = tokens(captured, ids);
  const std::vector<int> b = tokens(editor, ids);
  differ d(a, b, deadline, m);
  d.diff(0, static_cast<int64_t>(a.size()), 0, static_cast<int64_t>(b.size()));
  return m;
}

// Unmatched lines are skipped, so the result runs from the first surviving line to the last. With
// "b" replaced in "a\nb\nc\n", captured 1 to 3 gives buffer 0 to 2.
std::optional<std::pair<int64_t, int64_t>> mapRange(const lineMap& m, int64_t from, int64_t to) {
  if (to < from) to = from;
  std::optional<std::pair<int64_t, int64_t>> out;
  const int64_t last = std::min<int64_t>(to, static_cast<int64_t>(m.toBuffer.size()));
  for (int64_t n = std::max<int64_t>(from, 1); n <= last; ++n) {
    const int64_t b = m.toBuffer[static_cast<size_t>(n - 1)];
    if (b < 0) continue;
    if (!out) out = std::pair{b, b};
    // Matches rise in both texts, so the latest one is also the furthest.
    out->second = b;
  }
  return out;
}

std::string plain(std::string_view text, int64_t limit) {
  std::vector<char32_t> kept;
  bool space = false;
  while (!text.empty()) {
    const text::Decoded d = text::DecodeRune(text);
    text.remove_prefix(d.size);
    // Space is tested before control characters, so a tab or newline becomes a gap instead of
    // joining two words.
    if (text::IsSpace(d.rune)) {
      space = !kept.empty();
      continue;
    }
    if (agents::textsafe::Hidden(d.rune) || text::IsControl(d.rune)) continue;
    // The gap is written only once another character follows, which collapses runs and drops
    // trailing space.
    if (space) kept.push_back(U' ');
    space = false;
    kept.push_back(d.rune);
  }
  if (limit < 1) limit = 1;
  // The limit counts code points, ellipsis included: "abcdef" at 4 becomes three letters and the
  // ellipsis.
  if (static_cast<int64_t>(kept.size()) > limit) {
    kept.resize(static_cast<size_t>(limit - 1));
    kept.push_back(U'\u2026');
  }
  std::string out;
  for (char32_t r : kept) text::AppendRune(out, r);
  return out;
}

std::string md(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const text::Decoded d = text::DecodeRune(text);
    text.remove_prefix(d.size);
    // strchr also finds the terminating zero, so a zero rune has to be ruled out separately.
    if (d.rune < 0x80 && std::strchr("\\`*_[]()<>#|!~&{}+-.", static_cast<int>(d.rune)) != nullptr &&
        d.rune != 0) {
      out += '\\';
    }
    text::AppendRune(out, d.rune);
  }
  return out;
}

}  // namespace tandrel::lspserver
