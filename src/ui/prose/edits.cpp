/*
 * Turns a key or toggle in list-style prose into one text replacement, or into nothing when the
 * key should act as usual. The edit functions decode the text to code points, check or clamp the
 * selection against that length and find the lines around it. Line views point into the decoded
 * string held by the same call, so they must not outlive it. Numbered items are recognised by one
 * parser shared by Enter, Tab and Backspace. Replacement text is encoded back to UTF-8, while the
 * positions stay in code points.
 */
#include "ui/prose/edits.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/unicode.h"
#include "ui/fw/controls/text_buffer.h"
#include "ui/prose/input_chars.h"

namespace tandrel::ui::prose {
namespace {

using Chars = std::u32string;
using View = std::u32string_view;

bool StartsWith(View s, View p) { return s.substr(0, p.size()) == p; }

int IndentOf(View line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == U' ' || line[i] == U'\t')) ++i;
  return static_cast<int>(i);
}

int LineStart(const Chars& t, int pos) {
  while (pos > 0 && t[pos - 1] != U'\n') --pos;
  return pos;
}

int LineEnd(const Chars& t, int pos) {
  int n = static_cast<int>(t.size());
  while (pos < n && t[pos] != U'\n') ++pos;
  return pos;
}

std::string Utf8(View v) { return fw::EncodeUtf8(v); }

int Len(View v) { return static_cast<int>(v.size()); }

// The lines of [from, to) without their breaks.
std::vector<View> SplitLines(View block) {
  std::vector<View> lines;
  size_t at = 0;
  // A break at the end leaves one more empty line, and an empty block gives one empty line, so
  // callers get at least one.
  while (true) {
    size_t nl = block.find(U'\n', at);
    if (nl == View::npos) {
      lines.push_back(block.substr(at));
      return lines;
    }
    lines.push_back(block.substr(at, nl - at));
    at = nl + 1;
  }
}

bool IsWordRune(char32_t r) { return text::IsLetter(r) || text::IsDigit(r); }

}  // namespace

std::optional<OrderedMarker> parseOrderedMarker(std::u32string_view trimmed) {
  int digits = 0, number = 0;
  while (digits < static_cast<int>(trimmed.size()) && digits < 4 && trimmed[digits] >= U'0' &&
         trimmed[digits] <= U'9') {
    number = number * 10 + static_cast<int>(trimmed[digits] - U'0');
    ++digits;
  }
  // The loop stops at four digits, so "12345. a" compares "5." with ". " and is no marker; the
  // limit also keeps number at 9999 or less.
  if (digits == 0 || trimmed.substr(digits, 2) != U". ") return std::nullopt;
  return OrderedMarker{number, digits};
}

bool isIndentableLine(std::u32string_view line) {
  if (StartsWith(line, U"  ") || StartsWith(line, U"\t")) return true;
  View trimmed = line.substr(IndentOf(line));
  for (View m : {View(U"- "), View(U"* "), View(U"+ "), View(U"\u2022 "), View(U"> ")}) {
    if (StartsWith(trimmed, m)) return true;
  }
  return parseOrderedMarker(trimmed).has_value();
}

std::optional<Edit> SmartEnter(std::string_view text, int start, int end) {
  Chars t = InputChars(text);
  int n = Len(t);
  if (start != end || start < 0 || start > n) return std::nullopt;
  int caret = start;
  int ls = LineStart(t, caret), le = LineEnd(t, caret);
  View line = View(t).substr(ls, le - ls);
  int indent = IndentOf(line);
  View rest = line.substr(indent);

  Chars cont;
  int marker = 0;
  // Task markers come first because "- [x] " also starts with "- ". A checked task continues as an
  // open one.
  if (StartsWith(rest, U"- [ ] ") || StartsWith(rest, U"- [x] ") || StartsWith(rest, U"- [X] ")) {
    cont = U"- [ ] ", marker = 6;
  } else if (StartsWith(rest, U"* [ ] ") || StartsWith(rest, U"* [x] ") || StartsWith(rest, U"* [X] ")) {
    cont = U"* [ ] ", marker = 6;
  } else if (StartsWith(rest, U"- ") || StartsWith(rest, U"* ") || StartsWith(rest, U"+ ")) {
    cont = rest.substr(0, 2), marker = 2;
  } else if (StartsWith(rest, U"\u2022 ")) {
    cont = U"\u2022 ", marker = 2;
  } else if (StartsWith(rest, U"> ")) {
    cont = U"> ", marker = 2;
  } else if (auto om = parseOrderedMarker(rest)) {
    std::string next = std::to_string(om->number + 1) + ". ";
    cont = Chars(next.begin(), next.end());
    // The width of the marker in the text, not of the new one: after "9. a" the next line starts
    // with "10. ", but marker is 3.
    marker = om->digits + 2;
  } else {
    return std::nullopt;
  }
  int marker_end = ls + indent + marker;
  if (caret < marker_end) return std::nullopt;

  View after = View(t).substr(marker_end, le - marker_end);
  bool blank = std::all_of(after.begin(), after.end(), [](char32_t r) { return text::IsSpace(r); });
  // Only a caret at the line's end with nothing but white space after the marker ends the list;
  // otherwise the break and a fresh marker go in at the caret and push the rest down.
  if (!blank || caret != le) {
    Chars ins = U"\n";
    ins += line.substr(0, indent);
    ins += cont;
    return Edit{caret, caret, Utf8(ins), caret + Len(ins), caret + Len(ins)};
  }
  // Drops the indentation with the marker: with "x" on the line above "3. ", the range is [2, 5)
  // and the caret lands at 2.
  return Edit{ls, le, "", ls, ls};
}

std::optional<Edit> SmartIndent(std::string_view text, int start, int end, bool outdent) {
  Chars t = InputChars(text);
  int n = Len(t);
  if (start < 0 || end < start || end > n) return std::nullopt;
  int bs = LineStart(t, start), be = LineEnd(t, end);
  std::vector<View> lines = SplitLines(View(t).substr(bs, be - bs));
  if (std::none_of(lines.begin(), lines.end(), [](View l) { return isIndentableLine(l); })) return std::nullopt;

  Chars out;
  int first_change = 0, total = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    View l = lines[i];
    int change = 0;
    if (i > 0) out += U'\n';
    if (!outdent) {
      // Once one touched line qualifies, all of them shift, plain and empty ones too.
      out += U"  ";
      change = 2;
    } else if (StartsWith(l, U"  ")) {
      l.remove_prefix(2), change = -2;
    } else if (StartsWith(l, U"\t") || StartsWith(l, U" ")) {
      l.remove_prefix(1), change = -1;
    }
    out += l;
    if (i == 0) first_change = change;
    total += change;
  }
  if (total == 0) return std::nullopt;
  // The start moves with its own line and the end by the sum over all lines. Outdenting "  - a"
  // with the caret at 1 gives 1 - 2 = -1, which is held at the block's start.
  int ns = std::max(bs, start + first_change);
  int ne = std::max(ns, end + total);
  return Edit{bs, be, Utf8(out), ns, ne};
}

std::optional<Edit> SmartBackspace(std::string_view text, int start, int end) {
  Chars t = InputChars(text);
  int n = Len(t);
  if (start != end || start <= 0 || start > n) return std::nullopt;
  int c = start;
  if (c < n) {
    static constexpr std::array<std::pair<char32_t, char32_t>, 5> kPairs = {
        {{U'(', U')'}, {U'[', U']'}, {U'"', U'"'}, {U'`', U'`'}, {U'*', U'*'}}};
    for (auto [open, close] : kPairs) {
      if (t[c - 1] == open && t[c] == close) return Edit{c - 1, c + 1, "", c - 1, c - 1};
    }
  }
  int ls = LineStart(t, c);
  // Only the part left of the caret must be a bare marker; text to the right stays and moves up
  // against the indentation.
  View before = View(t).substr(ls, c - ls);
  int indent = IndentOf(before);
  View trimmed = before.substr(indent);
  bool marker = false;
  for (View m : {View(U"- "), View(U"* "), View(U"+ "), View(U"\u2022 "), View(U"> "), View(U"- [ ] "),
                 View(U"- [x] "), View(U"* [ ] "), View(U"* [x] ")}) {
    marker = marker || trimmed == m;
  }
  if (auto om = parseOrderedMarker(trimmed); om && Len(trimmed) == om->digits + 2) marker = true;
  if (!marker) return std::nullopt;
  int at = ls + indent;
  return Edit{at, c, "", at, at};
}

std::optional<Edit> SmartInsert(std::string_view text, int start, int end, std::string_view typed) {
  Chars ty = fw::DecodeUtf8(typed);
  if (ty.size() != 1) return std::nullopt;
  char32_t k = ty[0];
  // Only these keys pair, wrap or step over; the rest need no look at the text.
  if (std::u32string_view(U"\"()[]*`~").find(k) == std::u32string_view::npos) return std::nullopt;
  Chars t = InputChars(text);
  int n = Len(t);
  if (start < 0 || end < start || end > n) return std::nullopt;

  if (start != end) {
    char32_t close = 0;
    switch (k) {
      case U'"': close = U'"'; break;
      case U'(': close = U')'; break;
      case U'[': close = U']'; break;
      case U'*': close = U'*'; break;
      case U'`': close = U'`'; break;
      case U'~': close = U'~'; break;
      default: return std::nullopt;
    }
    Chars out(1, k);
    out += View(t).substr(start, end - start);
    out += close;
    return Edit{start, end, Utf8(out), start + 1, end + 1};
  }

  int c = start;
  // Typing a closer that is already there inserts nothing and just moves the caret past it, so
  // "(|)" becomes "()|".
  if ((k == U'"' || k == U')' || k == U']' || k == U'`') && c < n && t[c] == k) return Edit{c, c, "", c + 1, c + 1};
  if (k == U'(' || k == U'[' || k == U'`') {
    static constexpr std::u32string_view kBefore = U")]},.;:!?";
    // An opener gets its partner only where no word follows: at the end, before white space or
    // before closing punctuation. c == n is tested first so t[c] stays in range.
    bool room = c == n || text::IsSpace(t[c]) || kBefore.find(t[c]) != View::npos;
    bool word_before = k == U'`' && c > 0 && IsWordRune(t[c - 1]);
    if (room && !word_before) {
      Chars out(1, k);
      out += k == U'(' ? U')' : k == U'[' ? U']' : U'`';
      return Edit{c, c, Utf8(out), c + 1, c + 1};
    }
  }
  return std::nullopt;
}

Edit ToggleWrap(std::string_view text, int start, int end, std::string_view marker) {
  Chars t = InputChars(text);
  Chars m = fw::DecodeUtf8(marker);
  int n = Len(t), k = Len(m);
  int s = std::clamp(start, 0, n), e = std::clamp(end, 0, n);
  if (s > e) std::swap(s, e);
  View tv(t);
  // Markers just outside the selection are looked for first. In "**word**" with [2, 6) selected,
  // [0, 8) becomes "word" and the selection [0, 4). An empty marker would match everywhere, hence
  // k > 0.
  if (k > 0 && s >= k && e + k <= n && tv.substr(s - k, k) == m && tv.substr(e, k) == m) {
    return Edit{s - k, e + k, Utf8(tv.substr(s, e - s)), s - k, e - k};
  }
  // Needs room for two separate markers; with "**" alone selected, one pair would serve as both
  // and the count below would be negative.
  if (k > 0 && e - s >= 2 * k && tv.substr(s, k) == m && tv.substr(e - k, k) == m) {
    return Edit{s, e, Utf8(tv.substr(s + k, e - s - 2 * k)), s, e - 2 * k};
  }
  Chars out = m;
  out += tv.substr(s, e - s);
  out += m;
  return Edit{s, e, Utf8(out), s + k, e + k};
}

Edit ToggleBullet(std::string_view text, int start, int end) {
  Chars t = InputChars(text);
  int n = Len(t);
  int s = std::clamp(start, 0, n), e = std::clamp(end, 0, n);
  if (s > e) std::swap(s, e);
  int bs = LineStart(t, s), be = LineEnd(t, e);
  std::vector<View> lines = SplitLines(View(t).substr(bs, be - bs));
  // One line without a bullet makes the toggle add, so lines that have one get a second.
  bool all = std::all_of(lines.begin(), lines.end(), [](View l) { return StartsWith(l.substr(IndentOf(l)), U"- "); });
  Chars out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += U'\n';
    View l = lines[i];
    int indent = IndentOf(l);
    out += l.substr(0, indent);
    if (!all) out += U"- ";
    out += l.substr(indent + (all ? 2 : 0));
  }
  return Edit{bs, be, Utf8(out), bs, bs + Len(out)};
}

}  // namespace tandrel::ui::prose
