// Parsing and formatting of the lines text.
#include "trace/lines.h"

#include <charconv>
#include <cstdint>

#include "base/format.h"
#include "text/unicode.h"

namespace tandrel::trace {
namespace {

// strconv.Atoi's reading: an optional sign, then decimal digits only.
base::Result<int64_t> atoi(std::string_view num) {
  std::string_view digits = num;
  bool negative = false;
  // One sign at most is taken off; from_chars accepts none for an unsigned type, so "--5" is
  // refused.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // On overflow from_chars still moves `end` past the digits, so twenty nines pass this check and
  // are reported as out of range, not as bad syntax.
  bool all_digits = !digits.empty() && end == digits.data() + digits.size() &&
                    digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!all_digits) {
    return base::Fail(base::Errorf("strconv.Atoi: parsing %q: invalid syntax", num));
  }
  // A magnitude of 2^63 fits only with a minus sign.
  constexpr uint64_t kMax = uint64_t{1} << 63;
  if (ec == std::errc::result_out_of_range || magnitude > kMax ||
      (!negative && magnitude == kMax)) {
    return base::Fail(base::Errorf("strconv.Atoi: parsing %q: value out of range", num));
  }
  // Negating while unsigned wraps without overflow, which the lowest int64_t needs.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace

base::Result<std::vector<model::LineHit>> ParseLines(std::string_view text) {
  std::vector<model::LineHit> hits;
  if (text::TrimSpace(text).empty()) return hits;
  size_t pos = 0;
  // After "12," pos equals the size, giving one more empty item, which is skipped; without a
  // trailing comma pos ends one past it.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = text::TrimSpace(text.substr(pos, comma - pos));
    pos = comma + 1;
    if (item.empty()) continue;
    model::LineHit hit;
    std::string_view num = item;
    // A lone "F" leaves `num` empty, which atoi refuses.
    if (item.back() == 'F' || item.back() == 'P') {
      hit.Status = std::string(1, item.back());
      num.remove_suffix(1);
    } else {
      hit.Status = model::kLineRan;
    }
    auto line = atoi(num);
    if (!line) return base::Fail(base::Errorf("trace: bad line %q: %w", num, line.error()));
    if (*line < 1) return base::Fail(base::Errorf("trace: bad line %q: lines count from 1", num));
    hit.Line = *line;
    hits.push_back(std::move(hit));
  }
  return hits;
}

std::string FormatLines(std::span<const model::LineHit> hits) {
  std::string out;
  for (const model::LineHit& h : hits) {
    if (!out.empty()) out += ',';
    out += std::to_string(h.Line);
    // A bare number reads back as kLineRan, whatever other status it had.
    if (h.Status == model::kLineFull || h.Status == model::kLinePartial) out += h.Status;
  }
  return out;
}

}  // namespace tandrel::trace
