// The palette's layered ranking: fixed scores for exact kinds of hit, then a
// greedy word-start fuzzy match over the title, search words and detail.
#include "ui/palette/rank.h"

#include <algorithm>

#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::ui::palette {
namespace {

std::u32string runes(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto d = text::DecodeRune(s);
    out.push_back(d.rune);
    s.remove_prefix(d.size);
  }
  return out;
}

std::string lowered(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto d = text::DecodeRune(s);
    // ASCII stays byte for byte; the rest through the simple mapping.
    if (d.rune < 0x80) out.push_back(static_cast<char>(d.rune >= 'A' && d.rune <= 'Z' ? d.rune + 32 : d.rune));
    else text::AppendRune(out, text::ToLower(d.rune));
    s.remove_prefix(d.size);
  }
  return out;
}

bool alnum(char32_t r) { return text::IsLetter(r) || text::IsDigit(r); }

bool spaceRune(char32_t r) { return r == ' ' || r == '\t' || r == '\n' || r == '\r' || r == '\v' || r == '\f' || text::IsSpace(r); }

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    size_t b = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

// Fuzzy over prepared characters.
int64_t fuzzyRunes(const std::u32string& q, const std::u32string& text_runes) {
  if (q.empty()) return -1;
  std::u32string lower = text_runes;
  for (char32_t& r : lower) r = text::ToLower(r);
  std::vector<bool> starts = wordStarts(text_runes);
  int64_t best = -1;
  const int64_t n = static_cast<int64_t>(lower.size());
  for (size_t p = 0; p < lower.size(); ++p) {
    if (!starts[p] || lower[p] != q[0]) continue;
    auto [total, ok] = runScore(lower, q, starts, p);
    if (ok) best = std::max({best, total * 10 - n, int64_t{0}});
  }
  return best;
}

void walk(const std::vector<Item>& items, std::string_view q, const std::vector<std::string>& path,
          std::vector<row>& out) {
  for (const Item& it : items) {
    int64_t s = scoreOf(q, it);
    if (s >= 0) out.push_back({&it, path, s});
    if (!it.Steps.empty()) {
      std::vector<std::string> deeper = path;  // each level its own copy
      deeper.push_back(it.Title);
      walk(it.Steps, q, deeper, out);
    }
  }
}

}  // namespace

std::string normalised(std::string_view query) {
  std::u32string r = runes(query);
  size_t b = 0, e = r.size();
  while (b < e && spaceRune(r[b])) ++b;
  while (e > b && spaceRune(r[e - 1])) --e;
  std::string out;
  for (size_t i = b; i < e; ++i) text::AppendRune(out, text::ToLower(r[i]));
  return out;
}

std::vector<bool> wordStarts(const std::u32string& t) {
  std::vector<bool> out(t.size(), false);
  for (size_t i = 0; i < t.size(); ++i) {
    if (i == 0) { out[i] = true; continue; }
    char32_t prev = t[i - 1], c = t[i];
    if (!alnum(prev) && alnum(c)) out[i] = true;
    else if (text::CategoryOf(c) == text::Category::Lu && text::CategoryOf(prev) == text::Category::Ll) out[i] = true;
  }
  return out;
}

std::pair<int64_t, bool> runScore(const std::u32string& lower, const std::u32string& query,
                                  const std::vector<bool>& starts, size_t start) {
  size_t q = 0, p = start;
  int64_t total = 0, r = 0;
  while (p < lower.size() && q < query.size()) {
    if (query[q] == U' ') {
      ++q;
      r = 0;
    } else if (lower[p] == query[q] && (r > 0 || starts[p])) {
      total += 2 * r + (starts[p] ? 7 : 1) + 2;
      ++r;
      ++q;
      ++p;
    } else {
      r = 0;
      ++p;
    }
  }
  while (q < query.size() && query[q] == U' ') ++q;
  return {total, q == query.size()};
}

int64_t fuzzy(std::string_view query, std::string_view text) {
  return fuzzyRunes(runes(query), runes(text));
}

int64_t keywords(std::string_view query, std::string_view words) {
  std::vector<std::string_view> qs = fields(query);
  if (qs.empty()) return -1;
  std::string lw = lowered(words);
  std::vector<std::string_view> ws = fields(lw);
  int64_t total = 0;
  for (std::string_view f : qs) {
    int64_t best = -1;
    std::u32string fr = runes(f);
    for (std::string_view w : ws) {
      if (!w.starts_with(f)) continue;
      best = std::max(best, fuzzyRunes(fr, runes(w)));
    }
    if (best < 0) return -1;
    total += best;
  }
  return total;
}

bool isNumber(std::string_view query) {
  if (query.starts_with('#')) query.remove_prefix(1);
  if (query.empty()) return false;
  return std::all_of(query.begin(), query.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int64_t scoreOf(std::string_view query, const Item& item) {
  const std::string title = lowered(item.Title);
  const int64_t n = static_cast<int64_t>(title.size());
  if (title == query) return kWholeTitle;
  if (isNumber(query))
    for (const std::string& w : item.Words)
      if (w == query) return kNumberWord;
  if (title.starts_with(query)) return kTitlePrefix - n;
  for (const std::string& w : item.Words)
    if (lowered(w) == query) return kWholeWord;

  int64_t best = -1;
  const std::u32string q = runes(query);
  const std::u32string title_runes = runes(item.Title);
  const int64_t f = fuzzyRunes(q, title_runes);
  if (title.find(query) != std::string::npos) best = std::max(best, kSubstring + std::max<int64_t>(f, 0) - n);
  if (f >= 0) best = std::max(best, f + kFuzzyBonus);
  if (!item.Words.empty()) {
    std::string joined;
    for (size_t i = 0; i < item.Words.size(); ++i) {
      if (i) joined += ' ';
      joined += item.Words[i];
    }
    int64_t k = keywords(query, joined);
    if (k >= 0) best = std::max(best, k + kFuzzyBonus);
  }
  int64_t d = fuzzyRunes(q, runes(item.Title + " " + item.Detail));
  if (d >= 0) best = std::max(best, d / 2);
  return best;
}

std::vector<row> rowsFor(const std::vector<Item>& items, std::string_view raw) {
  const std::string q = normalised(raw);
  std::vector<row> out;
  if (q.empty()) {
    out.reserve(items.size());
    for (const Item& it : items) out.push_back({&it, {}, 0});
    return out;
  }
  walk(items, q, {}, out);
  std::stable_sort(out.begin(), out.end(), [](const row& a, const row& b) {
    if (a.item->Disabled != b.item->Disabled) return !a.item->Disabled;
    return a.score > b.score;
  });
  return out;
}

}  // namespace tandrel::ui::palette
