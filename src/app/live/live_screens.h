// Live screens of an open project: walking by hand, the live display and previews, and play mode's
// transitions.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class LiveScreens final : public Topic {
 public:
  explicit LiveScreens(Project& p) : p_(p) {}
  // The preview's timers post nothing once the project closed (preview.cpp).
  void closing() override;

 private:
  Project& p_;
};

inline LiveScreens& Project::live() const { return static_cast<LiveScreens&>(*live_); }

}  // namespace tandrel::app
