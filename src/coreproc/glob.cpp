// The detect rules' pattern checks and the position-set segment matcher.
#include "coreproc/glob.h"

#include <cstdint>

#include "base/format.h"
#include "paths/glob.h"

namespace tandrel::coreproc {

// Checks the detect rules' patterns and matches them against paths one segment at a time. The
// matcher carries the set of path positions reachable so far through the pattern, so it needs no
// backtracking when several ** occur. The split pieces are views into the input text, which must
// outlive them.
std::vector<std::string_view> splitSlash(std::string_view s) {
  std::vector<std::string_view> out;
  splitSlashInto(s, out);
  return out;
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
    // Only a segment that is exactly ** is let through here; others, such as a**, go to the glob
    // check.
    if (seg == "**") continue;
    if (!paths::GlobWellFormed(seg)) return base::Fail(base::Errorf("%q is not a valid glob", pattern));
  }
  return base::Ok();
}

bool matchSegments(std::span<const std::string_view> pattern, std::span<const std::string_view> path) {
  const size_t n = path.size();
  if (n < 64) {
    // The position set as a bit mask: positions 0 to n.
    uint64_t at = 1;
    // Shifting a 64-bit value by 64 is undefined, so n == 63, which needs all 64 bits, is handled
    // apart.
    const uint64_t all = (n == 63) ? ~uint64_t{0} : ((uint64_t{1} << (n + 1)) - 1);
    for (std::string_view seg : pattern) {
      if (at == 0) return false;
      uint64_t next = 0;
      if (seg == "**") {
        // Keeping the lowest position lets ** take no segment at all. With n = 3 and at = 0010,
        // the result is 1110: positions 1, 2 and 3.
        next = all & ~((at & -at) - 1);  // from the lowest position up to n
      } else {
        for (size_t i = 0; i < n; ++i) {
          if ((at >> i & 1) && paths::GlobMatch(seg, path[i])) next |= uint64_t{1} << (i + 1);
        }
      }
      at = next;
    }
    // Position n means the whole path was used; a pattern that ends earlier doesn't match.
    return at >> n & 1;
  }
  // The same steps for paths of 64 segments or more, whose positions don't fit in the mask.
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
        if (at[i] && paths::GlobMatch(seg, path[i])) next[i + 1] = true;
      }
    }
    at.swap(next);
  }
  return at[n];
}

void splitSlashInto(std::string_view s, std::vector<std::string_view>& out) {
  out.clear();
  // Empty pieces are kept: "a/" gives "a" and "", and an empty string gives one empty piece.
  for (size_t i = 0;;) {
    size_t slash = s.find('/', i);
    out.push_back(s.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i));
    if (slash == std::string_view::npos) return;
    i = slash + 1;
  }
}

}  // namespace tandrel::coreproc
