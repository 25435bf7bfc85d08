// The short words of a recorded action that the map and the panes share: the
// label on an arrow and in a layout step, the arrow's shortened label, the
// one-sentence description, and the names closest to a mistyped one. All
// pure; characters are Unicode code points, each invalid byte counting as one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/capture.h"

namespace tandrel::app {

// The short label of an action ("Back", "Type in Email", "Save", "tap");
// empty for an absent one.
std::string ActionLabel(const model::Action* action);
inline std::string ActionLabel(const std::optional<model::Action>& action) {
  return ActionLabel(action ? &*action : nullptr);
}
// The same from an action's kind, target label (untrimmed) and typed action.
std::string ActionLabel(std::string_view kind, std::string_view target, std::string_view typed);

// One sentence describing an action ("Tap \"Save\"", "Go back", "No action").
std::string ActionSentence(const model::Action* action);
inline std::string ActionSentence(const std::optional<model::Action>& action) {
  return ActionSentence(action ? &*action : nullptr);
}

// An action label as an arrow shows it: white space collapsed, a type-like
// call spelled as words, a trailing " (...)" dropped, at most 22 characters
// or cut with "…".
std::string ArrowLabel(std::string_view label);

// Not empty, an upper-case first letter, then only letters and digits.
bool typedName(std::string_view text);
// A type-like name as words: "OpenSettings" gives "Open settings".
std::string camelWords(std::string_view text);

// Up to n of the candidates closest to the name (trimmed, case ignored),
// best first, as given; none for an empty name or n below 1.
std::vector<std::string> ClosestNames(std::string_view name, const std::vector<std::string>& candidates,
                                      int64_t n);

// The Levenshtein distance over code points.
int64_t editDistance(std::string_view a, std::string_view b);

}  // namespace tandrel::app
