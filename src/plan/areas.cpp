// Area names of map sections, objective figures and journey choices.
#include "plan/areas.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::plan {
namespace {

// The spaces belong to the mark, so "Sign-up·Onboarding" without them stays one whole name.
constexpr std::string_view kAreaMark = " \u00b7 ";

}  // namespace

std::string AreaOfSection(std::string_view section) {
  std::size_t mark = section.find(kAreaMark);
  // A mark at either end leaves one part empty, and the name is then returned whole, mark
  // included.
  if (mark == std::string_view::npos || mark == 0 || mark + kAreaMark.size() == section.size()) {
    return std::string(section);
  }
  return std::string(section.substr(mark + kAreaMark.size()));
}

std::string AreaOfMost(const std::vector<std::string>& sections) {
  std::unordered_map<std::string, int64_t> counts;
  std::string leader;
  int64_t most = 0;
  for (const std::string& section : sections) {
    std::string area = AreaOfSection(section);
    int64_t n = ++counts[area];
    // The strict comparison keeps the earlier leader on a tie: for A, B, B, A, B leads once it
    // counts 2, and A reaching 2 later does not replace it.
    if (n > most) {
      most = n;
      leader = std::move(area);
    }
  }
  return leader;
}

Figured Figure(std::string_view text) {
  std::size_t end = 0;
  bool digit_first = false;
  while (end < text.size()) {
    text::Decoded d = text::DecodeRune(text.substr(end));
    if (text::IsSpace(d.rune)) break;
    // Only the first rune decides, so "30%" is a figure as a whole. Leading white space stops the
    // loop with end at 0, which means no figure.
    if (end == 0) digit_first = text::IsDigit(d.rune);
    end += d.size;
  }
  if (end == 0 || !digit_first) return {"", std::string(text)};
  return {std::string(text.substr(0, end)), std::string(text.substr(end))};
}

JourneyChoices Choices(const std::vector<Journey>& journeys, const std::vector<Screen>& screens) {
  // The set holds views into the strings of screens, which outlive it here.
  std::unordered_set<std::string_view> named;
  for (const Screen& s : screens) {
    if (!s.Planned.Screen.empty()) named.insert(s.Planned.Screen);
  }
  JourneyChoices out;
  for (const Journey& j : journeys) {
    bool passes = std::any_of(j.Screens.begin(), j.Screens.end(),
                              [&](const std::string& key) { return named.contains(key); });
    (passes ? out.Passing : out.Others).push_back(j);
  }
  return out;
}

}  // namespace tandrel::plan
