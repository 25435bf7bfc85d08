// Edits to a project's boards: new, renamed and deleted boards, their items, notes, links and
// groups.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class BoardEdits final : public Topic {
 public:
  explicit BoardEdits(Project& p) : p_(p) {}

 private:
  Project& p_;
};

inline BoardEdits& Project::boardEdits() const { return static_cast<BoardEdits&>(*boardEdits_); }

}  // namespace tandrel::app
