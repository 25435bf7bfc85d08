// The plan mount as the window sees it: the button the window draws, and a
// title only the plan's own panes ask for.
#pragma once

class PlanFace {
 public:
  virtual ~PlanFace() = default;
  virtual void planButton() = 0;
  // Its tools, under a version of what they draw.
  virtual unsigned long planToolsVersion(const std::function<void(int)>& f) const = 0;
  virtual std::string planTitle() = 0;
};
