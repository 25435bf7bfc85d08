// A shared session of an open project: who is in it and the person's presence.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class Sharing final : public Topic {
 public:
  explicit Sharing(Project& p) : p_(p) {}

 private:
  [[maybe_unused]] Project& p_;
};

inline Sharing& Project::sharing() const { return static_cast<Sharing&>(*sharing_); }

}  // namespace tandrel::app
