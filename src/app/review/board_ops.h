// Board edits on an open project: every change to a board runs through boardDo.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class BoardEdits final : public Topic {
 public:
  explicit BoardEdits(Project& p) : p_(p) {}

 private:
  [[maybe_unused]] Project& p_;
};

inline BoardEdits& Project::boardEdits() const { return static_cast<BoardEdits&>(*boardEdits_); }

}  // namespace tandrel::app
