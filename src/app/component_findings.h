// The component findings' words: an epic's name for a finding, the task
// comment made for each of its components, and names joined in a sentence.
// The person's kinds and meant findings are set through Project
// (SetComponentKind, SetFindIntended in component_findings.cpp).
#pragma once

#include <string>
#include <vector>

#include "components/index.h"

namespace tandrel::app {

// "3 components that share a label", "Thin wrapper component", ...
std::string findEpicName(const components::Find& f);
// The task comment for component c (an index into the index's components)
// of the finding.
std::string findComment(const components::Index& index, const components::Find& f, int64_t c);
// "another component", "A", "A and B", "A, B, and C".
std::string joinNames(const std::vector<std::string>& names);

}  // namespace tandrel::app
