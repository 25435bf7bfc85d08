// Which area a captured screen belongs to, from the names of the map's
// sections; the figure that leads an objective; and which captured journeys
// an epic's planned screens pass, for choosing the one it reworks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plan/table.h"

namespace tandrel::plan {

// "Sign-up · Onboarding" belongs to "Onboarding": the part after the first
// " · " when both parts are there, else the whole name.
std::string AreaOfSection(std::string_view section);

// The area most of the sections belong to; ties go to the one that got there
// first. Empty for no sections.
std::string AreaOfMost(const std::vector<std::string>& sections);

// An objective's leading figure: its first word when that starts with a
// decimal digit of any script, and the rest from the white space after it.
struct Figured {
  std::string Figure;  // empty when there is none
  std::string Rest;    // the whole text when there is no figure
  bool operator==(const Figured&) const = default;
};
Figured Figure(std::string_view text);

// The journeys that pass a captured screen one of the planned screens names,
// and the others, each in input order.
struct JourneyChoices {
  std::vector<Journey> Passing;
  std::vector<Journey> Others;
  bool operator==(const JourneyChoices&) const = default;
};
JourneyChoices Choices(const std::vector<Journey>& journeys, const std::vector<Screen>& screens);

}  // namespace tandrel::plan
