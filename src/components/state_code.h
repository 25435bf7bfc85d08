// The code behind a component's states: of the lines that ran in the steps
// showing each state, those that ran in most of that state's steps and in
// few steps of its other states.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/index.h"

namespace tandrel::components {

// One line of code.
struct Line {
  std::string File;
  int64_t Line = 0;
  auto operator<=>(const components::Line&) const = default;
};

// One sorted list per state: the lines that ran in at least three quarters
// of the steps showing it and in at most a tenth of the steps showing only
// its other states.
std::vector<std::vector<Line>> StateCode(const std::vector<State>& states,
                                         const std::map<std::string, std::vector<std::string>>& steps_of_frame,
                                         const std::map<std::string, std::set<Line>>& lines_of_step);

// "file:line", or "file:first-last" for consecutive lines of one file.
std::vector<std::string> Spans(const std::vector<Line>& sorted);

}  // namespace tandrel::components
