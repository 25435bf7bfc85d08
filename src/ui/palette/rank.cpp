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

constexpr size_t kSliceAbove = 8192;  // entries; below this one thread is quicker
constexpr size_t kSlices = 4;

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
// lowerAt(i) gives the i-th of the n search words lower-cased.
template <class LowerAt>
bool wordsHoldIn(std::string_view query, size_t n, const LowerAt& lowerAt) {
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
  for (size_t i = 0; i < n; ++i) {
    const std::string_view lw = lowerAt(i);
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

bool wordsHold(std::string_view query, const std::vector<std::string>& words) {
  thread_local std::string lw;
  return wordsHoldIn(query, words.size(), [&](size_t i) -> std::string_view {
    loweredInto(words[i], lw);
    return lw;
  });
}

std::string joinedWords(const std::vector<std::string>& words) {
  std::string joined;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) joined += ' ';
    joined += words[i];
  }
  return joined;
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
    int64_t k = keywords(query, joinedWords(item.Words));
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

namespace {

// One entry of the walk: an entry, then the entries nested under it.
struct entry {
  const Item* item = nullptr;
  uint32_t path = 0;    // into Ranker::Impl::paths
  size_t at = 0;        // its lower-cased title, ' ' and detail in Impl::lower
  size_t titleN = 0, detailN = 0;
  size_t words = 0;     // its first lower-cased search word in Impl::words
  uint64_t bytes = 0;   // byteBit of every byte of its texts
  bool titleAscii = false, bothAscii = false;
};

// A byte's bit in an entry's character set: the letters and digits their
// own, the rest sharing the other bits.
uint64_t byteBit(unsigned char c) {
  if (c >= 'a' && c <= 'z') return uint64_t{1} << (c - 'a');
  if (c >= '0' && c <= '9') return uint64_t{1} << (26 + c - '0');
  return uint64_t{1} << (36 + c % 28);
}

uint64_t bitsOf(std::string_view s) {
  uint64_t m = 0;
  for (char c : s) m |= byteBit(static_cast<unsigned char>(c));
  return m;
}

// The query as every entry is scored against it.
struct query {
  std::string_view text;  // normalised
  std::u32string runes;
  bool ascii = false, number = false;
  // The bytes every match needs: all but the white space that separates
  // the words a query is split into.
  uint64_t bytes = 0;
};

// The fuzzy score over lower-cased ASCII bytes with their word starts made
// already: fuzzyAscii without the per-call work.
int64_t fuzzyKept(std::string_view q, std::string_view lower, const char* starts) {
  int64_t best = -1;
  const int64_t n = static_cast<int64_t>(lower.size());
  for (size_t p = lower.find(q[0]); p != std::string::npos; p = lower.find(q[0], p + 1)) {
    if (!starts[p]) continue;
    auto [total, ok] = attempt(lower, q, starts, p);
    if (ok) best = std::max({best, total * 10 - n, int64_t{0}});
  }
  return best;
}

}  // namespace

struct Ranker::Impl {
  const std::vector<Item>* items = nullptr;
  std::vector<entry> entries;
  std::vector<std::vector<std::string>> paths{{}};  // [0]: top level
  std::string lower;
  std::vector<char> starts;  // beside lower: a word begins there (ASCII texts)
  std::vector<std::string> words;
  // The last non-empty query and the entries it kept, in walk order.
  std::string last;
  std::vector<uint32_t> kept;
  bool narrowable = false;

  void add(const std::vector<Item>& level, uint32_t path) {
    for (const Item& it : level) {
      entries.push_back(made(it, path));
      if (it.Steps.empty()) continue;
      std::vector<std::string> deeper = paths[path];  // each level its own copy
      deeper.push_back(it.Title);
      paths.push_back(std::move(deeper));
      add(it.Steps, static_cast<uint32_t>(paths.size() - 1));
    }
  }

  entry made(const Item& it, uint32_t path) {
    thread_local std::string buf;
    entry e;
    e.item = &it;
    e.path = path;
    e.at = lower.size();
    loweredInto(it.Title, buf);
    e.titleN = buf.size();
    lower += buf;
    lower += ' ';
    loweredInto(it.Detail, buf);
    e.detailN = buf.size();
    lower += buf;
    e.titleAscii = ascii(it.Title);
    e.bothAscii = e.titleAscii && ascii(it.Detail);
    starts.resize(lower.size());
    if (e.titleAscii) {
      // The word starts of the title, or of "title detail", as fuzzyAscii
      // finds them; the title's are the same either way.
      const size_t n = e.bothAscii ? e.titleN + 1 + e.detailN : e.titleN;
      auto raw = [&](size_t i) -> char {
        return i < it.Title.size() ? it.Title[i] : i == it.Title.size() ? ' ' : it.Detail[i - it.Title.size() - 1];
      };
      auto an = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      };
      for (size_t i = 0; i < n; ++i) {
        const char c = raw(i);
        starts[e.at + i] = i == 0 || (!an(raw(i - 1)) && an(c)) ||
                           (c >= 'A' && c <= 'Z' && raw(i - 1) >= 'a' && raw(i - 1) <= 'z');
      }
    }
    e.bytes = bitsOf(std::string_view(lower).substr(e.at));
    e.words = words.size();
    bool plain = true;
    for (const std::string& w : it.Words) {
      loweredInto(w, buf);
      words.push_back(buf);
      e.bytes |= bitsOf(w) | bitsOf(buf);
      plain = plain && ascii(w);
    }
    // keywords lower-cases the joined words at once.
    if (!plain) e.bytes |= bitsOf(lowered(joinedWords(it.Words)));
    return e;
  }

  // scoreWith over the texts made already.
  int64_t score(const entry& e, const query& q) const {
    if (q.bytes & ~e.bytes) return -1;  // a typed character is in none of its texts
    const Item& item = *e.item;
    const std::string_view text = q.text;
    const std::string_view title(lower.data() + e.at, e.titleN);
    const int64_t n = static_cast<int64_t>(e.titleN);
    if (title == text) return kWholeTitle;
    if (q.number)
      for (const std::string& w : item.Words)
        if (w == text) return kNumberWord;
    if (title.starts_with(text)) return kTitlePrefix - n;
    for (size_t k = 0; k < item.Words.size(); ++k)
      if (item.Words[k].size() == text.size() && words[e.words + k] == text) return kWholeWord;

    int64_t best = -1;
    const bool in_title = inOrder(text, title);
    const int64_t f = !in_title                   ? -1
                      : e.titleAscii && q.ascii ? fuzzyKept(text, title, starts.data() + e.at)
                                                : fuzzyText(q.runes, item.Title);
    if (in_title && title.find(text) != std::string::npos)
      best = std::max(best, kSubstring + std::max<int64_t>(f, 0) - n);
    if (f >= 0) best = std::max(best, f + kFuzzyBonus);
    if (!item.Words.empty() &&
        wordsHoldIn(text, item.Words.size(),
                    [&](size_t k) -> std::string_view { return words[e.words + k]; })) {
      int64_t k = keywords(text, joinedWords(item.Words));
      if (k >= 0) best = std::max(best, k + kFuzzyBonus);
    }
    if (f >= 0 && q.runes.size() <= 10) return best;
    const std::string_view both(lower.data() + e.at, e.titleN + 1 + e.detailN);
    if (!inOrder(text, both)) return best;
    const int64_t d = e.bothAscii && q.ascii ? fuzzyKept(text, both, starts.data() + e.at)
                                             : fuzzyText(q.runes, item.Title + " " + item.Detail);
    if (d >= 0) best = std::max(best, d / 2);
    return best;
  }

  using scored = std::vector<std::pair<uint32_t, int64_t>>;

  void scoreRange(const uint32_t* from, const uint32_t* to, const query& q, scored& out) const {
    for (const uint32_t* i = from; i != to; ++i)
      if (int64_t s = score(entries[*i], q); s >= 0) out.push_back({*i, s});
  }
};

Ranker::Ranker(const std::vector<Item>& items) : impl_(std::make_unique<Impl>()) {
  impl_->items = &items;
  impl_->add(items, 0);
}

Ranker::~Ranker() = default;

size_t Ranker::kept() const { return impl_->kept.size(); }

std::vector<row> Ranker::rows(std::string_view raw) {
  Impl& x = *impl_;
  const std::string q = normalised(raw);
  std::vector<row> out;
  if (q.empty()) {
    x.narrowable = false;
    x.kept.clear();
    out.reserve(x.items->size());
    for (const Item& it : *x.items) out.push_back({&it, {}, 0});
    return out;
  }
  query qy;
  qy.text = q;
  qy.runes = runes(q);
  qy.ascii = palette::ascii(q);
  qy.number = isNumber(q);
  for (char c : q)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
      qy.bytes |= byteBit(static_cast<unsigned char>(c));

  // The candidates: what the last query kept when this one extends it, else all.
  std::vector<uint32_t> all;
  const bool narrow = x.narrowable && q.starts_with(x.last);
  if (!narrow) {
    all.resize(x.entries.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint32_t>(i);
  }
  const std::vector<uint32_t>& from = narrow ? x.kept : all;

  // Long lists are scored in a few slices at once, each on a thread of this
  // call that is joined before the merge; the slices are joined in their
  // order, so the walk's order (and with it the ranking) is the same.
  const size_t slices =
      from.size() < kSliceAbove
          ? 1
          : std::min<size_t>(kSlices, std::max(1u, std::thread::hardware_concurrency()));
  Impl::scored found;
  if (slices <= 1) {
    x.scoreRange(from.data(), from.data() + from.size(), qy, found);
  } else {
    std::vector<Impl::scored> parts(slices);
    const size_t per = (from.size() + slices - 1) / slices;
    auto range = [&](size_t k) {
      const size_t b = std::min(from.size(), k * per), e = std::min(from.size(), (k + 1) * per);
      x.scoreRange(from.data() + b, from.data() + e, qy, parts[k]);
    };
    {
      std::vector<std::jthread> workers;
      for (size_t k = 1; k < slices; ++k) workers.emplace_back(range, k);
      range(0);
    }
    size_t total = 0;
    for (const auto& p : parts) total += p.size();
    found.reserve(total);
    for (const auto& p : parts) found.insert(found.end(), p.begin(), p.end());
  }

  std::vector<uint32_t> kept(found.size());
  for (size_t i = 0; i < found.size(); ++i) kept[i] = found[i].first;
  // Enabled first, then by score; ties keep the walk's order.
  std::vector<uint32_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const bool da = x.entries[found[a].first].item->Disabled,
               db = x.entries[found[b].first].item->Disabled;
    if (da != db) return !da;
    if (found[a].second != found[b].second) return found[a].second > found[b].second;
    return a < b;
  });
  out.reserve(order.size());
  for (uint32_t i : order) {
    const entry& e = x.entries[found[i].first];
    out.push_back({e.item, e.path ? x.paths[e.path] : std::vector<std::string>{}, found[i].second});
  }
  x.kept = std::move(kept);
  x.last = q;
  x.narrowable = true;
  return out;
}

std::vector<row> rowsFor(const std::vector<Item>& items, std::string_view raw) {
  return Ranker(items).rows(raw);
}

}  // namespace tandrel::ui::palette
