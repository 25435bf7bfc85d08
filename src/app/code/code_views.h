// Code views on an open project: what a step ran, server calls, code queries, frame elements and
// the components page.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class CodeViews final : public Topic {
 public:
  explicit CodeViews(Project& p) : p_(p) {}

 private:
  [[maybe_unused]] Project& p_;
};

inline CodeViews& Project::code() const { return static_cast<CodeViews&>(*code_); }

}  // namespace tandrel::app
