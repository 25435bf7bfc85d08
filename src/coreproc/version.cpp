// Version parsing and range comparison.
#include "coreproc/version.h"

#include <charconv>
#include <vector>

#include "base/format.h"

namespace tandrel::coreproc {

Version parseVersion(std::string_view text) {
  Version v;
  text = text.substr(0, text.find_first_of("-+"));
  if (text.empty()) return v;
  size_t part = 0;
  while (true) {
    size_t dot = text.find('.');
    std::string_view piece = text.substr(0, dot);
    if (part == 3 || piece.empty()) return Version{};
    for (char c : piece) {
      if (c < '0' || c > '9') return Version{};
    }
    // The digits were checked above, so what can still fail here is a number too large for
    // uint64_t.
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v.numbers[part]);
    if (ec != std::errc() || end != piece.data() + piece.size()) return Version{};
    ++part;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  v.ok = true;
  return v;
}

base::Result<bool> versionSatisfies(std::string_view version, std::string_view range) {
  Version have = parseVersion(version);
  if (!have.ok) return base::Fail(base::Errorf("%q is not a version", version));
  std::vector<std::string_view> comparisons;
  for (size_t i = 0; i < range.size();) {
    while (i < range.size() && std::string_view(" \t\n\r\v\f").find(range[i]) != std::string_view::npos) ++i;
    size_t j = i;
    while (j < range.size() && std::string_view(" \t\n\r\v\f").find(range[j]) == std::string_view::npos) ++j;
    if (j > i) comparisons.push_back(range.substr(i, j - i));
    i = j;
  }
  if (comparisons.empty()) return base::Fail(base::Errorf("%q has no version range", range));
  bool all = true;
  for (std::string_view c : comparisons) {
    std::string_view op;
    // The two-character operators come first: matching ">" in ">=0.1" would leave "=0.1", which
    // does not parse.
    for (std::string_view candidate : {">=", "<=", ">", "<", "="}) {
      if (c.starts_with(candidate)) {
        op = candidate;
        break;
      }
    }
    Version want = op.empty() ? Version{} : parseVersion(c.substr(op.size()));
    if (!want.ok) {
      return base::Fail(base::Errorf("%q in %q is not a comparison such as >=0.1", c, range));
    }
    auto cmp = have.numbers <=> want.numbers;
    bool holds = op == ">=" ? cmp >= 0 : op == "<=" ? cmp <= 0 : op == ">" ? cmp > 0
               : op == "<"  ? cmp < 0  : cmp == 0;
    // The loop goes on after a comparison fails, so a malformed one later in the range is still
    // reported.
    all = all && holds;
  }
  return all;
}

}  // namespace tandrel::coreproc
