// The palette's layered ranking: fixed scores for exact kinds of hit, then a
// greedy word-start fuzzy match over the title, search words and detail.
#include "ui/palette/rank.h"

#include <algorithm>
#include <iterator>
#include <thread>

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

void loweredInto(std::string_view s, std::string& out) {
  out.clear();
  while (!s.empty()) {
    const unsigned char b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) {  // ASCII, byte for byte
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      s.remove_prefix(1);
      continue;
    }
    auto d = text::DecodeRune(s);
    // ASCII stays byte for byte; the rest through the simple mapping.
    if (d.rune < 0x80)
      out.push_back(static_cast<char>(d.rune >= 'A' && d.rune <= 'Z' ? d.rune + 32 : d.rune));
    else
      text::AppendRune(out, text::ToLower(d.rune));
    s.remove_prefix(d.size);
  }
}

std::string lowered(std::string_view s) {
  std::string out;
  loweredInto(s, out);
  return out;
}

bool alnum(char32_t r) { return text::IsLetter(r) || text::IsDigit(r); }

bool spaceRune(char32_t r) {
  return r == ' ' || r == '\t' || r == '\n' || r == '\r' || r == '\v' || r == '\f' ||
         text::IsSpace(r);
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    size_t b = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

// Reused per thread: the ranking runs once per keystroke over many entries,
// and allocation would dominate it.
struct Buffers {
  std::u32string text, lower;
  std::vector<bool> starts;
  std::string bytes;
};
Buffers& buffers() {
  thread_local Buffers b;
  return b;
}

void decodeInto(std::string_view s, std::u32string& out) {
  out.clear();
  while (!s.empty()) {
    if (static_cast<unsigned char>(s[0]) < 0x80) {
      out.push_back(static_cast<unsigned char>(s[0]));
      s.remove_prefix(1);
      continue;
    }
    auto d = text::DecodeRune(s);
    out.push_back(d.rune);
    s.remove_prefix(d.size);
  }
}

void wordStartsInto(const std::u32string& t, std::vector<bool>& out) {
  out.resize(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (i == 0) {
      out[i] = true;
      continue;
    }
    char32_t prev = t[i - 1], c = t[i];
    if (c < 0x80 && prev < 0x80) {
      auto an = [](char32_t r) {
        return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9');
      };
      out[i] = (!an(prev) && an(c)) || (c >= 'A' && c <= 'Z' && prev >= 'a' && prev <= 'z');
      continue;
    }
    out[i] = (!alnum(prev) && alnum(c)) || (text::CategoryOf(c) == text::Category::Lu &&
                                            text::CategoryOf(prev) == text::Category::Ll);
  }
}

char32_t lowerRune(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + 32 : r;
  return text::ToLower(r);
}

// One matching attempt over any character type (the steps of runScore).
template <class Text, class Query, class Starts>
std::pair<int64_t, bool> attempt(const Text& lower, const Query& query, const Starts& starts,
                                 size_t p) {
  size_t q = 0;
  int64_t total = 0, r = 0;
  while (p < lower.size() && q < query.size()) {
    if (query[q] == ' ') {
      ++q;
      r = 0;
    } else if (static_cast<char32_t>(lower[p]) == static_cast<char32_t>(query[q]) &&
               (r > 0 || starts[p])) {
      total += 2 * r + (starts[p] ? 7 : 1) + 2;
      ++r;
      ++q;
      ++p;
    } else {
      r = 0;
      ++p;
    }
  }
  while (q < query.size() && query[q] == ' ') ++q;
  return {total, q == query.size()};
}

bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The fuzzy score when text and query are ASCII: on the bytes, no decoding.
int64_t fuzzyAscii(std::string_view q, std::string_view text) {
  thread_local std::string lower;
  thread_local std::vector<char> starts;
  lower.resize(text.size());
  starts.resize(text.size());
  auto an = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    lower[i] = c >= 'A' && c <= 'Z' ? c + 32 : c;
    starts[i] = i == 0 || (!an(text[i - 1]) && an(c)) ||
                (c >= 'A' && c <= 'Z' && text[i - 1] >= 'a' && text[i - 1] <= 'z');
  }
  int64_t best = -1;
  const int64_t n = static_cast<int64_t>(text.size());
  for (size_t p = lower.find(q[0]); p != std::string::npos; p = lower.find(q[0], p + 1)) {
    if (!starts[p]) continue;
    auto [total, ok] = attempt(lower, q, starts, p);
    if (ok) best = std::max({best, total * 10 - n, int64_t{0}});
  }
  return best;
}

// Fuzzy of the query over the text, through the thread's buffers.
int64_t fuzzyText(const std::u32string& q, std::string_view text_bytes) {
  if (q.empty()) return -1;
  if (ascii(text_bytes) && std::all_of(q.begin(), q.end(), [](char32_t r) { return r < 0x80; })) {
    thread_local std::string qa;
    qa.assign(q.begin(), q.end());
    return fuzzyAscii(qa, text_bytes);
  }
  Buffers& b = buffers();
  decodeInto(text_bytes, b.text);
  b.lower.resize(b.text.size());
  bool any = false;
  for (size_t i = 0; i < b.text.size(); ++i) {
    b.lower[i] = lowerRune(b.text[i]);
    any = any || b.lower[i] == q[0];
  }
  if (!any) return -1;
  wordStartsInto(b.text, b.starts);
  int64_t best = -1;
  const int64_t n = static_cast<int64_t>(b.lower.size());
  for (size_t p = 0; p < b.lower.size(); ++p) {
    if (!b.starts[p] || b.lower[p] != q[0]) continue;
    auto [total, ok] = attempt(b.lower, q, b.starts, p);
    if (ok) best = std::max({best, total * 10 - n, int64_t{0}});
  }
  return best;
}

// Whether the query's characters but spaces occur in this order in the
// lower-cased bytes: without that no fuzzy attempt can succeed.
bool inOrder(std::string_view q, std::string_view lower) {
  size_t at = 0;
  for (char c : q) {
    if (c == ' ') continue;
    at = lower.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

int64_t scoreWith(std::string_view query, const std::u32string& q, const Item& item);

void walk(const std::vector<Item>& items, std::string_view q, const std::u32string& qr,
          const std::vector<std::string>& path, std::vector<row>& out);

constexpr size_t kSliceAbove = 8192;  // entries; below this one thread is quicker
constexpr size_t kSlices = 4;

// The top-level entries [from, to) and everything nested under them.
void walkRange(const std::vector<Item>& items, size_t from, size_t to, std::string_view q,
               const std::u32string& qr, std::vector<row>& out) {
  for (size_t i = from; i < to; ++i) {
    const Item& it = items[i];
    int64_t s = scoreWith(q, qr, it);
    if (s >= 0) out.push_back({&it, {}, s});
    if (!it.Steps.empty()) walk(it.Steps, q, qr, {it.Title}, out);
  }
}

void walk(const std::vector<Item>& items, std::string_view q, const std::u32string& qr,
          const std::vector<std::string>& path, std::vector<row>& out) {
  for (const Item& it : items) {
    int64_t s = scoreWith(q, qr, it);
    if (s >= 0) out.push_back({&it, path, s});
    if (!it.Steps.empty()) {
      std::vector<std::string> deeper = path;  // each level its own copy
      deeper.push_back(it.Title);
      walk(it.Steps, q, qr, deeper, out);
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
  std::vector<bool> out;
  wordStartsInto(t, out);
  return out;
}

std::pair<int64_t, bool> runScore(const std::u32string& lower, const std::u32string& query,
                                  const std::vector<bool>& starts, size_t start) {
  return attempt(lower, query, starts, start);
}

int64_t fuzzy(std::string_view query, std::string_view text) {
  return fuzzyText(runes(query), text);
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
      best = std::max(best, fuzzyText(fr, w));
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

namespace {

// Every query word begins some search word: exactly when keywords succeeds
// (a prefix is a run from a word start), found without building the text.
bool wordsHold(std::string_view query, const std::vector<std::string>& words) {
  thread_local std::string lw;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  // Calls f on each white-space separated piece of s until it returns true.
  auto pieces = [&](std::string_view s, auto&& f) {
    for (size_t i = 0; i < s.size();) {
      while (i < s.size() && isSpace(s[i])) ++i;
      size_t b = i;
      while (i < s.size() && !isSpace(s[i])) ++i;
      if (i > b && f(s.substr(b, i - b))) return true;
    }
    return false;
  };
  uint64_t found = 0;
  int count = 0;
  pieces(query, [&](std::string_view) { return ++count > 64; });
  if (count == 0 || count > 64) return count > 64;  // past 64 words: let keywords decide
  const uint64_t all = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  for (const std::string& w : words) {
    loweredInto(w, lw);
    int k = 0;
    pieces(query, [&](std::string_view f) {
      if (!(found >> k & 1) && pieces(lw, [&](std::string_view p) { return p.starts_with(f); }))
        found |= uint64_t{1} << k;
      ++k;
      return false;
    });
    if (found == all) return true;
  }
  return false;
}

int64_t scoreWith(std::string_view query, const std::u32string& q, const Item& item) {
  thread_local std::string title, detail;
  loweredInto(item.Title, title);
  const int64_t n = static_cast<int64_t>(title.size());
  if (title == query) return kWholeTitle;
  if (isNumber(query))
    for (const std::string& w : item.Words)
      if (w == query) return kNumberWord;
  if (title.starts_with(query)) return kTitlePrefix - n;
  for (const std::string& w : item.Words)
    if (w.size() == query.size() && lowered(w) == query) return kWholeWord;

  int64_t best = -1;
  const bool in_title = inOrder(query, title);
  const int64_t f = in_title ? fuzzyText(q, item.Title) : -1;
  if (in_title && title.find(query) != std::string::npos)
    best = std::max(best, kSubstring + std::max<int64_t>(f, 0) - n);
  if (f >= 0) best = std::max(best, f + kFuzzyBonus);
  if (!item.Words.empty() && wordsHold(query, item.Words)) {
    std::string joined;
    for (size_t i = 0; i < item.Words.size(); ++i) {
      if (i) joined += ' ';
      joined += item.Words[i];
    }
    int64_t k = keywords(query, joined);
    if (k >= 0) best = std::max(best, k + kFuzzyBonus);
  }
  // Half of any title-and-detail total stays below the 1024 a title match
  // already adds while the query has at most 10 characters (5 × (m² + 8m)).
  if (f >= 0 && q.size() <= 10) return best;
  loweredInto(item.Detail, detail);
  if (!inOrder(query, title + " " + detail)) return best;
  int64_t d = fuzzyText(q, item.Title + " " + item.Detail);
  if (d >= 0) best = std::max(best, d / 2);
  return best;
}

}  // namespace

int64_t scoreOf(std::string_view query, const Item& item) {
  return scoreWith(query, runes(query), item);
}

std::vector<row> rowsFor(const std::vector<Item>& items, std::string_view raw) {
  const std::string q = normalised(raw);
  std::vector<row> out;
  if (q.empty()) {
    out.reserve(items.size());
    for (const Item& it : items) out.push_back({&it, {}, 0});
    return out;
  }
  const std::u32string qr = runes(q);
  // Long lists are scored in a few slices at once, each on a thread of this
  // call that is joined before the merge; the slices are joined in their
  // order, so the walk's order (and with it the ranking) is the same.
  const size_t slices =
      items.size() < kSliceAbove
          ? 1
          : std::min<size_t>(kSlices, std::max(1u, std::thread::hardware_concurrency()));
  if (slices <= 1) {
    walk(items, q, qr, {}, out);
  } else {
    std::vector<std::vector<row>> parts(slices);
    const size_t per = (items.size() + slices - 1) / slices;
    {
      std::vector<std::jthread> workers;
      for (size_t k = 1; k < slices; ++k)
        workers.emplace_back([&, k] {
          walkRange(items, k * per, std::min(items.size(), (k + 1) * per), q, qr, parts[k]);
        });
      walkRange(items, 0, std::min(items.size(), per), q, qr, parts[0]);
    }
    size_t total = 0;
    for (const auto& p : parts) total += p.size();
    out.reserve(total);
    for (auto& p : parts) std::move(p.begin(), p.end(), std::back_inserter(out));
  }
  std::stable_sort(out.begin(), out.end(), [](const row& a, const row& b) {
    if (a.item->Disabled != b.item->Disabled) return !a.item->Disabled;
    return a.score > b.score;
  });
  return out;
}

}  // namespace tandrel::ui::palette
