/*
 * Computes styling ranges for Markdown-like prose. LineRanges classifies one line, and its Builder
 * appends attributes for the line's markers and text, with Inline walking the code, emphasis and
 * links inside it. A fenced block is the one thing carried between lines, so lines must be visited
 * in order. Ranges does that over the whole text, while RangesMemo::Get keeps each line's result
 * and works out only lines it does not hold for the same starting state. Both give code-point
 * positions; CodeSpans is a separate scan that gives byte offsets.
 */
#include "ui/prose/ranges.h"

#include <cstring>

#include "text/unicode.h"
#include "ui/prose/input_chars.h"

namespace tandrel::ui::prose {
namespace {

using View = std::u32string_view;

bool IsBlank(char32_t r) { return r == U' ' || r == U'\t'; }

// White space, with ASCII answered without the Unicode tables.
bool IsSpace(char32_t r) {
  if (r < 0x80) return r == U' ' || (r >= U'\t' && r <= U'\r');
  return text::IsSpace(r);
}

bool HasPrefix(View s, View p) { return s.substr(0, p.size()) == p; }

// The first position at or after `from` where a predicate that does not
// depend on `from` holds, remembering the last answer. The inline walk only
// ever asks with growing `from`, so every search together reads each
// character once: a text of many unclosed openers stays linear.
struct NextFinder {
  int asked = -1, found = -1;
  template <class Pred>
  int Find(int from, int size, Pred pred) {
    // The old answer holds if from lies between the last start and the hit, or if that search
    // found nothing. With a hit at 9 from a search at 2, asking from 5 gives 9 at once, while 10
    // searches again. One finder must keep to one predicate and one size.
    if (asked >= 0 && from >= asked && (found < 0 || from <= found)) return found;
    asked = from;
    found = -1;
    for (int p = from; p < size; ++p) {
      if (pred(p)) {
        found = p;
        break;
      }
    }
    return found;
  }
};

bool DoubleAt(View run, int p, char32_t c) {
  // A closer must touch the text before it: in "**a **b**" the pair after the space is passed over
  // and the last one closes.
  return p + 1 < static_cast<int>(run.size()) && run[p] == c && run[p + 1] == c && p > 0 && !IsSpace(run[p - 1]);
}

bool ItalicAt(View run, int p, char32_t c) {
  int n = static_cast<int>(run.size());
  if (run[p] != c) return false;
  if (p + 1 < n && run[p + 1] == c) return false;
  if (p > 0 && IsSpace(run[p - 1])) return false;
  // Keeps underscores inside names from closing: "_a_b_" closes at 4, not at 2.
  if (c == U'_' && p + 1 < n && isWordRune(run[p + 1])) return false;
  return true;
}

struct Builder {
  const theme::Tokens& t;
  float s;
  std::vector<fw::TextAttribute>& out;

  // The reference holds only until the next Add, as push_back may move the elements; set its
  // fields before adding more. Unlike Colored and Code, it also takes an empty range.
  fw::TextAttribute& Add(int start, int end) {
    out.push_back({});
    out.back().start = start;
    out.back().end = end;
    return out.back();
  }
  void Colored(int start, int end, fw::Color c) {
    if (start < end) Add(start, end).color = c;
  }
  void Code(int start, int end, fw::Color c, bool inline_code) {
    if (start >= end) return;
    auto& a = Add(start, end);
    a.color = c;
    a.family = "monospace";
    a.size = 0.92f * s;
    if (inline_code) {
      a.background = t.Hover;
      a.background_radius = 3;
    }
  }

  // One run [base, base + run.size()) of the text.
  void Inline(View run, int base) {
    int n = static_cast<int>(run.size());
    NextFinder tick, strong_star, strong_under, strike, em_star, em_under, bracket, target;
    for (int p = 0; p < n;) {
      char32_t c = run[p];
      // An escaped character is stepped over with its backslash, so it opens nothing. A backslash
      // at the end of the run is plain text.
      if (c == U'\\' && p + 1 < n) {
        Colored(base + p, base + p + 1, t.TextFaint);
        p += 2;
        continue;
      }
      if (c == U'`') {
        int q = tick.Find(p + 1, n, [&](int i) { return run[i] == U'`'; });
        // Rejects both no closer (-1) and an empty pair; for "``" the walk moves on and tries the
        // second backtick as an opener.
        if (q > p + 1) {
          Code(base + p, base + p + 1, t.TextFaint, true);
          Code(base + p + 1, base + q, t.TextBody, true);
          Code(base + q, base + q + 1, t.TextFaint, true);
          p = q + 1;
          continue;
        }
      }
      if ((c == U'*' || c == U'_' || c == U'~') && p + 1 < n && run[p + 1] == c) {
        NextFinder& f = c == U'*' ? strong_star : c == U'_' ? strong_under : strike;
        // Starting at p + 3 leaves at least one character between the marks, so "****" gives no
        // empty range.
        int q = f.Find(p + 3, n, [&](int i) { return DoubleAt(run, i, c); });
        if (q >= 0) {
          Colored(base + p, base + p + 2, t.TextFaint);
          auto& mid = Add(base + p + 2, base + q);
          if (c == U'~') {
            mid.color = t.TextMuted;
            mid.strikethrough = true;
          } else {
            mid.color = t.Text;
            mid.weight = 600;
          }
          Colored(base + q, base + q + 2, t.TextFaint);
          // The text between the marks is not walked again, so marks nested in bold or struck text
          // get no ranges of their own.
          p = q + 2;
          continue;
        }
      }
      // Takes a lone mark only. An underscore right after a letter or digit does not open either,
      // which leaves names like a_b_c plain.
      if ((c == U'*' || c == U'_') && (p + 1 == n || run[p + 1] != c) &&
          !(c == U'_' && p > 0 && isWordRune(run[p - 1]))) {
        int q = -1;
        if (p + 1 < n && !IsSpace(run[p + 1])) {
          NextFinder& f = c == U'*' ? em_star : em_under;
          q = f.Find(p + 1, n, [&](int i) { return ItalicAt(run, i, c); });
        }
        if (q > p + 1) {
          Colored(base + p, base + p + 1, t.TextFaint);
          Add(base + p + 1, base + q).italic = true;
          Colored(base + q, base + q + 1, t.TextFaint);
          p = q + 1;
          continue;
        }
      }
      if (c == U'[') {
        // Stopping at either bracket makes an inner opener end the attempt: in "[a [b](c)" the
        // first bracket fails and the link starts at the second.
        int close = bracket.Find(p + 1, n, [&](int i) { return run[i] == U'[' || run[i] == U']'; });
        if (close > p + 1 && run[close] == U']' && close + 1 < n && run[close + 1] == U'(') {
          int end = target.Find(close + 2, n, [&](int i) { return run[i] == U')' || IsSpace(run[i]); });
          if (end > close + 2 && run[end] == U')') {
            Colored(base + p, base + p + 1, t.TextFaint);
            Colored(base + p + 1, base + close, t.Accent);
            Colored(base + close, base + end + 1, t.TextFaint);
            p = end + 1;
            continue;
          }
        }
      }
      ++p;
    }
  }
};

bool IsFence(View trimmed) { return HasPrefix(trimmed, U"```") || HasPrefix(trimmed, U"~~~"); }

// Blanks may stand between the marks, so "- - -" counts three and is a rule. LineRanges asks this
// before it looks for list markers, since that line also starts like a bullet.
bool IsRule(View trimmed) {
  if (trimmed.size() < 3) return false;
  char32_t c = trimmed[0];
  if (c != U'-' && c != U'*' && c != U'_') return false;
  int count = 0;
  for (char32_t r : trimmed) {
    if (r == c) {
      ++count;
    } else if (!IsBlank(r)) {
      return false;
    }
  }
  return count >= 3;
}

int HeadingLevel(View trimmed) {
  int level = 0;
  while (level < static_cast<int>(trimmed.size()) && trimmed[level] == U'#') ++level;
  // Needs the space after the marks, so "#tag" and a lone "#" are no headings, and seven marks are
  // too many.
  if (level < 1 || level > 6 || static_cast<int>(trimmed.size()) <= level || trimmed[level] != U' ') return 0;
  return level;
}

}  // namespace

bool isWordRune(char32_t r) {
  if (r < 0x80) return (r >= U'a' && r <= U'z') || (r >= U'A' && r <= U'Z') || (r >= U'0' && r <= U'9');
  return text::IsLetter(r) || text::IsDigit(r);
}

std::optional<ListPrefix> parseListPrefix(std::u32string_view trimmed) {
  if (HasPrefix(trimmed, U"- ") || HasPrefix(trimmed, U"* ") || HasPrefix(trimmed, U"+ ")) return ListPrefix{2, 2};
  // U+2022 takes three bytes in UTF-8, so with its space it is 4 bytes but 2 code points; in the
  // ASCII prefixes the two counts agree.
  if (HasPrefix(trimmed, U"\u2022 ")) return ListPrefix{4, 2};
  int digits = 0;
  while (digits < static_cast<int>(trimmed.size()) && digits < 4 && trimmed[digits] >= U'0' &&
         trimmed[digits] <= U'9') {
    ++digits;
  }
  if (digits > 0 && trimmed.substr(digits, 2) == U". ") return ListPrefix{digits + 2, digits + 2};
  return std::nullopt;
}

namespace {

// One line [ls, ls + line.size()) of the text; `in_block` and `fence` carry
// a fenced code block from line to line (the only state that does).
void LineRanges(Builder& b, View line, int ls, bool scale_headings, bool& in_block, char32_t& fence) {
  const theme::Tokens& t = b.t;
  const float s = b.s;
  const int le = ls + static_cast<int>(line.size());
  int indent = 0;
  while (indent < static_cast<int>(line.size()) && IsBlank(line[indent])) ++indent;
  View trimmed = line.substr(indent);
  int ts = ls + indent;

  // Inside a block only a fence of the same character closes, so "~~~" within a "```" block is
  // code text. This test and the next have to come first, as a block's content may look like any
  // other kind of line.
  if (IsFence(trimmed) && (!in_block || trimmed[0] == fence)) {
    b.Code(ls, le, t.TextFaint, false);
    in_block = !in_block;
    fence = trimmed[0];
  } else if (in_block) {
    b.Code(ls, le, t.TextBody, false);
  } else if (IsRule(trimmed)) {
    b.Colored(ls, le, t.TextFaint);
  } else if (int level = HeadingLevel(trimmed)) {
    b.Colored(ts, ts + level + 1, t.TextFaint);
    float scale = 1;
    if (scale_headings) scale = level == 1 ? 1.32f : level == 2 ? 1.16f : level == 3 ? 1.06f : 1;
    if (ts + level + 1 < le) {
      auto& a = b.Add(ts + level + 1, le);
      a.color = t.Text;
      a.weight = 600;
      a.size = s * scale;
    }
    b.Inline(trimmed.substr(level + 1), ts + level + 1);
  } else if (trimmed == U">" || HasPrefix(trimmed, U"> ")) {
    auto& q = b.Add(ts, ts + 1);
    q.color = theme::ScaleAlpha(t.Accent, 0.75);
    q.weight = 600;
    // Also protects substr(2) below, which would throw on a bare ">" of length 1.
    if (ts + 2 < le) {
      auto& r = b.Add(ts + 2, le);
      r.color = t.TextMuted;
      r.italic = true;
      b.Inline(trimmed.substr(2), ts + 2);
    }
  } else if (trimmed.size() >= 6 && (trimmed[0] == U'-' || trimmed[0] == U'*') && trimmed[1] == U' ' &&
             trimmed[2] == U'[' && (trimmed[3] == U' ' || trimmed[3] == U'x' || trimmed[3] == U'X') &&
             trimmed[4] == U']' && trimmed[5] == U' ') {
    bool done = trimmed[3] != U' ';
    auto& m = b.Add(ts, ts + 5);
    m.weight = 500;
    m.color = done ? t.Accent : t.TextMuted;
    if (done && ts + 6 < le) {
      auto& r = b.Add(ts + 6, le);
      r.color = t.TextMuted;
      r.strikethrough = true;
    }
    b.Inline(trimmed.substr(6), ts + 6);
  } else if (auto lp = parseListPrefix(trimmed)) {
    auto& m = b.Add(ts, ts + lp->chars - 1);
    m.color = theme::ScaleAlpha(t.Accent, 0.85);
    m.weight = 500;
    b.Inline(trimmed.substr(lp->chars), ts + lp->chars);
  } else {
    b.Inline(line, ls);
  }
}

}  // namespace

std::vector<fw::TextAttribute> Ranges(std::string_view text, const theme::Tokens* tokens, bool scale_headings,
                                      float font_size) {
  std::vector<fw::TextAttribute> out;
  if (text.empty() || tokens == nullptr) return out;
  float s = font_size > 0 ? font_size : 13;
  Builder b{*tokens, s, out};
  std::u32string chars = InputChars(text);
  View all(chars);
  int n = static_cast<int>(all.size());
  // About one range per 16 characters in typical prose: saves the regrowth
  // of a large list, which costs more than the walk itself.
  out.reserve(n / 16 + 4);
  bool in_block = false;
  char32_t fence = 0;
  // ls <= n lets the empty line after a final break be visited too; the last step sets ls to n +
  // 1.
  for (int ls = 0; ls <= n;) {
    int le = ls;
    while (le < n && all[le] != U'\n') ++le;
    LineRanges(b, all.substr(ls, le - ls), ls, scale_headings, in_block, fence);
    ls = le + 1;
  }
  return out;
}

std::vector<fw::TextAttribute> RangesMemo::Get(std::string_view text, const theme::Tokens* tokens,
                                               bool scale_headings, float font_size) {
  std::vector<fw::TextAttribute> out;
  if (text.empty() || tokens == nullptr) return out;
  const float s = font_size > 0 ? font_size : 13;
  // Cached ranges already hold colours and sizes, so a change in any of these makes them all
  // stale. An empty text returns above without touching the cache.
  if (tokens != tokens_ || scale_headings != scale_headings_ || s != size_) {
    lines_.clear();
    tokens_ = tokens;
    scale_headings_ = scale_headings;
    size_ = s;
  }
  ++generation_;
  size_t total = 0;
  bool in_block = false;
  char32_t fence = 0;
  std::string key;
  int ls = 0;  // code points before the line
  for (size_t byte = 0;;) {
    const char* nl = static_cast<const char*>(std::memchr(text.data() + byte, '\n', text.size() - byte));
    const size_t stop = nl ? static_cast<size_t>(nl - text.data()) : text.size();
    const std::string_view line = text.substr(byte, stop - byte);
    // The state a line starts in is part of what its ranges depend on.
    key.assign(1, in_block ? static_cast<char>(fence) : '\0');
    key += line;
    auto it = lines_.find(key);
    if (it == lines_.end()) {
      Line made;
      // Ranges are made as if the line began at 0, so the same line can be reused wherever it
      // moves.
      Builder b{*tokens, s, made.attrs};
      const std::u32string chars = InputChars(line);
      made.chars = static_cast<int>(chars.size());
      bool in = in_block;
      char32_t f = fence;
      LineRanges(b, chars, 0, scale_headings, in, f);
      made.in_block = in;
      made.fence = f;
      it = lines_.emplace(key, std::move(made)).first;
    }
    Line& l = it->second;
    l.used = generation_;
    total += l.attrs.size();
    // Keeps a pointer into lines_, so nothing may be erased from it until the spans are copied out
    // below.
    spans_.push_back({&l, ls});
    in_block = l.in_block;
    fence = l.fence;
    ls += l.chars + 1;
    if (!nl) break;
    byte = stop + 1;
  }
  out.reserve(total);
  for (const auto& [l, at] : spans_)
    for (const fw::TextAttribute& a : l->attrs) {
      out.push_back(a);
      out.back().start += at;
      out.back().end += at;
    }
  spans_.clear();
  // Entries not used in this call go, so the cache holds only the current text's lines.
  std::erase_if(lines_, [&](const auto& kv) { return kv.second.used != generation_; });
  return out;
}

std::vector<std::pair<size_t, size_t>> CodeSpans(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  bool in_block = false;
  char fence = 0;
  for (size_t ls = 0; ls < text.size();) {
    size_t le = text.find('\n', ls);
    if (le == std::string_view::npos) le = text.size();
    std::string_view line = text.substr(ls, le - ls);
    size_t indent = line.find_first_not_of(" \t");
    std::string_view trimmed = indent == std::string_view::npos ? std::string_view() : line.substr(indent);
    bool is_fence = trimmed.starts_with("```") || trimmed.starts_with("~~~");
    if (in_block || is_fence) {
      // Fence lines count as code as well, one span per line without its break; a block that is
      // not closed runs to the end.
      out.emplace_back(ls, le);
      if (is_fence && !in_block) {
        in_block = true;
        fence = trimmed[0];
      } else if (is_fence && trimmed[0] == fence) {
        in_block = false;
      }
    } else {
      for (size_t j = line.find('`'); j != std::string_view::npos;) {
        size_t k = line.find('`', j + 1);
        if (k == std::string_view::npos) break;
        // An empty pair is no span, but its second backtick may still open one: in "``a`" the span
        // is [1, 4).
        if (k == j + 1) {
          j = k;
          continue;
        }
        out.emplace_back(ls + j, ls + k + 1);
        j = line.find('`', k + 1);
      }
    }
    ls = le + 1;
  }
  return out;
}

}  // namespace tandrel::ui::prose
