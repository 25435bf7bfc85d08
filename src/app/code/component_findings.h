// The component findings' words: an epic's name for a finding, the task
// comment made for each of its components, and names joined in a sentence.
// The person's kinds and meant findings are set through Project
// (SetComponentKind, SetFindIntended in component_findings.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/index.h"

namespace tandrel::app {

// The work on one finding: the comments touching any of its components (by
// an anchor on one of their places, or a pin inside one of their states'
// example bounds), how many are still open, and how many of its components
// they reach.
struct FindWork {
  std::vector<std::string> Comments;  // comment number order
  int64_t Open = 0;
  int64_t Covered = 0;
  // Some comment touches it, none is open, and every component is reached.
  bool Settled(const components::Find& f) const;
  bool operator==(const FindWork&) const = default;
};

// "3 components that share a label", "Thin wrapper component", ...
std::string findEpicName(const components::Find& f);
// The task comment for component c (an index into the index's components)
// of the finding.
std::string findComment(const components::Index& index, const components::Find& f, int64_t c);
// "another component", "A", "A and B", "A, B, and C".
std::string joinNames(const std::vector<std::string>& names);

}  // namespace tandrel::app
