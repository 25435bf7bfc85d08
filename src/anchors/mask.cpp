// One left-to-right pass over bytes; each look-ahead for a closing delimiter
// masks what it covers and the pass resumes after it, so the cost stays linear.
#include "anchors/internal/mask.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tandrel::anchors::internal {
namespace {

struct Heredoc {
  std::string term;
  bool indented = false;
};

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

class Masker {
 public:
  Masker(const MaskRules& r, std::string_view s) : lang_(r), src_(s), out_(s) {
    if (!r.line_comment.empty()) triggers_[static_cast<unsigned char>(r.line_comment[0])] = true;
    if (r.block_comments) triggers_['/'] = true;
    for (char c : r.triple_quotes) triggers_[static_cast<unsigned char>(c)] = true;
    triggers_['"'] = triggers_['\''] = triggers_['`'] = true;
    if (r.ruby) triggers_['<'] = true;
    stops_ = triggers_;
    // Only Ruby's heredocs and =begin blocks care where a line starts; the
    // other languages need not stop at every line feed.
    if (r.ruby) stops_['\n'] = true;
    for (int c = 0; c < 256; ++c) {
      if (!stops_[static_cast<size_t>(c)]) continue;
      patterns_.push_back(0x0101010101010101ull * static_cast<uint64_t>(c));
#ifdef __SSE2__
      if (stop_count_ < kMaxStopVectors) {
        stop_vectors_[stop_count_] = _mm_set1_epi8(static_cast<char>(c));
      }
      ++stop_count_;
#endif
    }
  }

  std::string run() {
    size_t pos = 0;
    const size_t n = src_.size();
    while (pos < n) {
      // Plain bytes inside a line change nothing: pass over them at once.
      if (!line_start_) {
        pos = nextStop(pos);
        if (pos == n) break;
      }
      pos = step(pos);
    }
    return std::move(out_);
  }

 private:
  void mask(size_t from, size_t to) {
    to = std::min(to, out_.size());
    while (from < to) {
      const void* nl = std::memchr(out_.data() + from, '\n', to - from);
      const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - out_.data()) : to;
      std::memset(out_.data() + from, ' ', end - from);
      from = end + 1;
    }
  }
  // The first byte from pos that may open something or ends the line, eight
  // bytes at a time while none of them can.
  size_t nextStop(size_t pos) const {
    const size_t n = src_.size();
#ifdef __SSE2__
    // Every language has between four and seven stop bytes; a loop whose
    // count the compiler knows keeps the comparisons in registers.
    switch (stop_count_) {
      case 4: pos = vectorStop<4>(pos); break;
      case 5: pos = vectorStop<5>(pos); break;
      case 6: pos = vectorStop<6>(pos); break;
      case 7: pos = vectorStop<7>(pos); break;
      default: pos = stop_count_ <= kMaxStopVectors ? vectorStop<0>(pos) : pos; break;
    }
    // The vector pass stops short of the last sixteen bytes only at a stop.
    if (stop_count_ <= kMaxStopVectors && pos + 16 <= n) return pos;
#endif
    while (pos + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, src_.data() + pos, 8);
      bool hit = false;
      for (uint64_t p : patterns_) {
        const uint64_t x = w ^ p;
        if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0) {
          hit = true;
          break;
        }
      }
      if (hit) break;
      pos += 8;
    }
    while (pos < n && !stops_[static_cast<unsigned char>(src_[pos])]) ++pos;
    return pos;
  }
#ifdef __SSE2__
  // Skips sixteen bytes at a time while none is a stop; N == 0 reads the
  // count at run time.
  template <size_t N>
  size_t vectorStop(size_t pos) const {
    const size_t n = src_.size();
    const size_t count = N == 0 ? stop_count_ : N;
    for (; pos + 16 <= n; pos += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_.data() + pos));
      __m128i hit = _mm_cmpeq_epi8(v, stop_vectors_[0]);
      for (size_t k = 1; k < count; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, stop_vectors_[k]));
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) return pos + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    return pos;
  }
#endif
  bool startsAt(size_t pos, std::string_view w) const { return src_.substr(pos).starts_with(w); }

  size_t step(size_t pos) {
    if (src_[pos] == '\n') {
      line_start_ = true;
      return heredocBodies(pos + 1);
    }
    bool was_start = line_start_;
    line_start_ = false;
    if (was_start && lang_.ruby) {
      if (size_t end = rubyBlock(pos); end != kNone) return end;
    }
    if (!triggers_[static_cast<unsigned char>(src_[pos])]) return pos + 1;
    if (size_t end = comment(pos); end != kNone) return end;
    if (size_t end = literal(pos); end != kNone) return end;
    return pos + 1;
  }

  size_t comment(size_t pos) {
    if (!lang_.line_comment.empty() && startsAt(pos, lang_.line_comment)) {
      size_t nl = src_.find('\n', pos);
      size_t end = nl == std::string_view::npos ? src_.size() : nl;
      mask(pos, end);
      return end;
    }
    if (lang_.block_comments && startsAt(pos, "/*")) {
      int depth = 1;
      size_t i = pos + 2, end = src_.size();
      while (i + 1 < src_.size()) {
        if (src_[i] == '*' && src_[i + 1] == '/') {
          i += 2;
          if (--depth == 0) {
            end = i;
            break;
          }
        } else if (lang_.nested_comments && src_[i] == '/' && src_[i + 1] == '*') {
          ++depth;
          i += 2;
        } else {
          ++i;
        }
      }
      mask(pos, end);
      return end;
    }
    return kNone;
  }

  size_t literal(size_t pos) {
    const char c = src_[pos];
    if (lang_.triple_quotes.find(c) != std::string_view::npos && pos + 2 < src_.size() &&
        src_[pos + 1] == c && src_[pos + 2] == c) {
      const char three[] = {c, c, c};
      size_t close = src_.find(std::string_view(three, 3), pos + 3);
      size_t end = close == std::string_view::npos ? src_.size() : close + 3;
      mask(pos, end);
      return end;
    }
    if (c == '"') return quoted(pos, src_.size());
    if (c == '\'') {
      return quoted(pos, lang_.char_literals ? std::min(pos + 8, src_.size()) : src_.size());
    }
    if (c == '<') return heredocOpening(pos);
    if (c == '`') {
      if (lang_.templates) {
        size_t end = templateEnd(pos);
        mask(pos, end);
        return end;
      }
      size_t& known = unclosed_['`'];
      if (pos < known) return kNone;
      size_t i = pos + 1;
      for (; i < src_.size() && src_[i] != '\n'; ++i) {
        if (src_[i] == '\\') {
          ++i;
        } else if (src_[i] == '`') {
          return i + 1;
        }
      }
      known = i;
      return kNone;
    }
    return kNone;
  }

  // A scan that found no closing quote before a line feed says the same for
  // any later opening of that quote on the line (the walks meet in step), so
  // a line of unclosed quotes costs one pass, not one per quote.
  size_t quoted(size_t pos, size_t limit) {
    const char q = src_[pos];
    const bool unlimited = limit == src_.size();
    size_t& known = unclosed_[static_cast<unsigned char>(q)];
    if (unlimited && pos < known) return kNone;
    for (size_t i = pos + 1; i < limit; ++i) {
#ifdef __SSE2__
      // Sixteen bytes at a time up to the first quote, backslash or line feed.
      if (i + 16 <= limit) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_.data() + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(q)),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        const int bits = _mm_movemask_epi8(hit);
        if (bits == 0) {
          i += 15;
          continue;
        }
        i += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
      }
#endif
      if (src_[i] == '\n') {
        if (unlimited) known = i;
        return kNone;
      }
      if (src_[i] == '\\') {
        ++i;
      } else if (src_[i] == q) {
        // The string holds no line feed: no need to look for one.
        std::memset(out_.data() + pos + 1, ' ', i - pos - 1);
        return i + 1;
      }
    }
    if (unlimited) known = limit;
    return kNone;
  }

  size_t templateEnd(size_t pos) {
    std::vector<int> stack{0};
    size_t i = pos + 1;
    while (i < src_.size()) {
      const char c = src_[i];
      if (stack.back() > 0) {
        if (c == '`') {
          stack.push_back(0);
        } else if (c == '{') {
          ++stack.back();
        } else if (c == '}') {
          --stack.back();
        }
        ++i;
        continue;
      }
      if (c == '\\') {
        i += 2;
      } else if (c == '`') {
        if (stack.size() == 1) return i + 1;
        stack.pop_back();
        ++i;
      } else if (c == '$' && i + 1 < src_.size() && src_[i + 1] == '{') {
        stack.back() = 1;
        i += 2;
      } else {
        ++i;
      }
    }
    return src_.size();
  }

  size_t heredocOpening(size_t pos) {
    if (!startsAt(pos, "<<")) return kNone;
    const size_t limit = std::min(src_.size(), pos + 80);
    size_t i = pos + 2;
    bool flag = false, quote = false;
    if (i < limit && (src_[i] == '~' || src_[i] == '-')) {
      flag = true;
      ++i;
    }
    if (i < limit && (src_[i] == '\'' || src_[i] == '"' || src_[i] == '`')) {
      quote = true;
      ++i;
    }
    if (i >= limit || !(isAlpha(src_[i]) || src_[i] == '_')) return kNone;
    size_t w = i;
    while (i < limit && (isAlpha(src_[i]) || isDigit(src_[i]) || src_[i] == '_')) ++i;
    std::string_view word = src_.substr(w, i - w);
    if (!flag && !quote && !(word[0] >= 'A' && word[0] <= 'Z')) return kNone;
    pending_.push_back({std::string(word), flag});
    return i;
  }

  size_t heredocBodies(size_t pos) {
    for (const Heredoc& h : pending_) {
      bool found = false;
      while (pos < src_.size() && !found) {
        size_t nl = src_.find('\n', pos);
        size_t end = nl == std::string_view::npos ? src_.size() : nl;
        std::string_view content = src_.substr(pos, end - pos);
        if (content.ends_with('\r')) content.remove_suffix(1);
        if (content == h.term) {
          found = true;
        } else if (h.indented) {
          size_t a = 0, b = content.size();
          while (a < b && isBlank(content[a])) ++a;
          while (b > a && isBlank(content[b - 1])) --b;
          found = content.substr(a, b - a) == h.term;
        }
        mask(pos, end);
        pos = nl == std::string_view::npos ? src_.size() : nl + 1;
      }
      if (!found) {
        mask(pos, src_.size());
        pos = src_.size();
      }
    }
    pending_.clear();
    return pos;
  }

  size_t rubyBlock(size_t pos) {
    if (startsAt(pos, "=begin")) {
      size_t close = src_.find("\n=end", pos + 6);
      size_t end = close == std::string_view::npos ? src_.size() : close + 5;
      mask(pos, end);
      return end;
    }
    if (startsAt(pos, "__END__")) {
      mask(pos, src_.size());
      return src_.size();
    }
    return kNone;
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);
  const MaskRules& lang_;
  std::string_view src_;
  std::string out_;
  std::vector<Heredoc> pending_;
  bool line_start_ = true;
  std::array<bool, 256> triggers_{};
  std::array<bool, 256> stops_{};  // triggers, and for Ruby the line feed
  std::vector<uint64_t> patterns_;  // each stop byte repeated eight times
#ifdef __SSE2__
  static constexpr size_t kMaxStopVectors = 16;
  __m128i stop_vectors_[kMaxStopVectors];  // each stop byte in all sixteen lanes
  size_t stop_count_ = 0;
#endif
  std::array<size_t, 256> unclosed_{};
};

}  // namespace

std::string Mask(const MaskRules& rules, std::string_view src) { return Masker(rules, src).run(); }

}  // namespace tandrel::anchors::internal
