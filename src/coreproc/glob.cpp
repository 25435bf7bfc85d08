// The one-segment glob matcher and the position-set segment matcher.
#include "coreproc/glob.h"

#include <cstdint>

#include "base/format.h"
#include "text/utf8.h"

namespace tandrel::coreproc {

std::vector<std::string_view> splitSlash(std::string_view s) {
  std::vector<std::string_view> out;
  splitSlashInto(s, out);
  return out;
}

bool isLiteralPattern(std::string_view pattern) {
  return pattern.find_first_of("*?[\\") == std::string_view::npos;
}

namespace {

struct Rune {
  char32_t r;
  size_t size;
};
Rune runeAt(std::string_view s) {
  text::Decoded d = text::DecodeRune(s);
  return {d.rune, d.size};
}

// A class "[...]" at the front of g (after the "["): whether c is in it and
// where the class ends; ok false when it is malformed.
struct ClassMatch {
  bool ok = false;
  bool matched = false;
  size_t end = 0;  // bytes of g taken, the closing "]" included
};

ClassMatch matchClass(std::string_view g, char32_t c) {
  ClassMatch out;
  size_t i = 0;
  bool negate = false;
  if (i < g.size() && g[i] == '^') {
    negate = true;
    ++i;
  }
  bool any = false;
  bool in = false;
  for (;;) {
    if (i >= g.size()) return out;  // unclosed
    if (g[i] == ']' && any) break;
    // A class character: not "-" or "]" unless escaped.
    auto readChar = [&](char32_t& v) {
      if (i >= g.size() || g[i] == '-' || g[i] == ']') return false;
      if (g[i] == '\\' && ++i >= g.size()) return false;
      Rune r = runeAt(g.substr(i));
      v = r.r;
      i += r.size;
      return true;
    };
    char32_t lo, hi;
    if (!readChar(lo)) return out;
    hi = lo;
    if (i < g.size() && g[i] == '-') {
      ++i;
      if (!readChar(hi)) return out;
      if (hi < lo) return out;
    }
    any = true;
    if (lo <= c && c <= hi) in = true;
  }
  out.ok = true;
  out.matched = in != negate;
  out.end = i + 1;
  return out;
}

// Checks the glob's form alone.
bool wellFormed(std::string_view g) {
  for (size_t i = 0; i < g.size();) {
    if (g[i] == '\\') {
      if (i + 1 >= g.size()) return false;
      i += 1 + runeAt(g.substr(i + 1)).size;
    } else if (g[i] == '[') {
      ClassMatch m = matchClass(g.substr(i + 1), 0);
      if (!m.ok) return false;
      i += 1 + m.end;
    } else {
      i += runeAt(g.substr(i)).size;
    }
  }
  return true;
}

bool matchFrom(std::string_view g, std::string_view s) {
  while (!g.empty()) {
    if (g[0] == '*') {
      while (!g.empty() && g[0] == '*') g.remove_prefix(1);
      if (g.empty()) return true;
      for (size_t i = 0; i <= s.size();) {
        if (matchFrom(g, s.substr(i))) return true;
        if (i == s.size()) break;
        i += runeAt(s.substr(i)).size;
      }
      return false;
    }
    if (s.empty()) return false;
    Rune c = runeAt(s);
    if (g[0] == '?') {
      g.remove_prefix(1);
    } else if (g[0] == '[') {
      ClassMatch m = matchClass(g.substr(1), c.r);
      if (!m.ok || !m.matched) return false;
      g.remove_prefix(1 + m.end);
    } else {
      if (g[0] == '\\') g.remove_prefix(1);
      Rune p = runeAt(g);
      if (p.r != c.r || g.substr(0, p.size) != s.substr(0, c.size)) return false;
      g.remove_prefix(p.size);
    }
    s.remove_prefix(c.size);
  }
  return s.empty();
}

}  // namespace

bool matchSegment(std::string_view glob, std::string_view name) {
  if (isLiteralPattern(glob)) return glob == name;
  return wellFormed(glob) && matchFrom(glob, name);
}

base::Status validateGlob(std::string_view pattern) {
  if (pattern.empty()) return base::Fail(base::Errorf("an empty pattern matches nothing"));
  if (pattern.front() == '/' || pattern.front() == '~') {
    return base::Fail(base::Errorf("%q is not relative to the project", pattern));
  }
  std::vector<std::string_view> segs = splitSlash(pattern);
  if (segs.size() > static_cast<size_t>(kMaxPatternSegments)) {
    return base::Fail(base::Errorf("%q is %d folders deep, and the limit is %d", pattern,
                                   static_cast<int64_t>(segs.size()), kMaxPatternSegments));
  }
  for (std::string_view seg : segs) {
    if (seg == "..") return base::Fail(base::Errorf("%q leaves the project", pattern));
    if (seg == "**") continue;
    if (!wellFormed(seg)) return base::Fail(base::Errorf("%q is not a valid glob", pattern));
  }
  return base::Ok();
}

bool matchSegments(std::span<const std::string_view> pattern, std::span<const std::string_view> path) {
  const size_t n = path.size();
  if (n < 64) {
    // The position set as a bit mask: positions 0 to n.
    uint64_t at = 1;
    const uint64_t all = (n == 63) ? ~uint64_t{0} : ((uint64_t{1} << (n + 1)) - 1);
    for (std::string_view seg : pattern) {
      if (at == 0) return false;
      uint64_t next = 0;
      if (seg == "**") {
        next = all & ~((at & -at) - 1);  // from the lowest position up to n
      } else {
        for (size_t i = 0; i < n; ++i) {
          if ((at >> i & 1) && matchSegment(seg, path[i])) next |= uint64_t{1} << (i + 1);
        }
      }
      at = next;
    }
    return at >> n & 1;
  }
  std::vector<bool> at(n + 1, false), next(n + 1);
  at[0] = true;
  for (std::string_view seg : pattern) {
    std::fill(next.begin(), next.end(), false);
    if (seg == "**") {
      size_t lowest = 0;
      while (lowest <= n && !at[lowest]) ++lowest;
      for (size_t i = lowest; i <= n; ++i) next[i] = true;
    } else {
      for (size_t i = 0; i < n; ++i) {
        if (at[i] && matchSegment(seg, path[i])) next[i + 1] = true;
      }
    }
    at.swap(next);
  }
  return at[n];
}

void splitSlashInto(std::string_view s, std::vector<std::string_view>& out) {
  out.clear();
  for (size_t i = 0;;) {
    size_t slash = s.find('/', i);
    out.push_back(s.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i));
    if (slash == std::string_view::npos) return;
    i = slash + 1;
  }
}

}  // namespace tandrel::coreproc
