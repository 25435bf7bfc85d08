// Live screens on an open project: whether Live can start on a frame, and a frame's transitions for
// play.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class LiveScreens final : public Topic {
 public:
  explicit LiveScreens(Project& p) : p_(p) {}

 private:
  [[maybe_unused]] Project& p_;
};

inline LiveScreens& Project::live() const { return static_cast<LiveScreens&>(*live_); }

}  // namespace tandrel::app
