// The plan mount as the window sees it: the button the window draws and the
// pane it opens, a title only the plan's own panes ask for, a clear only the
// plan calls, and a count only a test asks for.
#pragma once

class PlanFace {
 public:
  virtual ~PlanFace() = default;
  virtual void planButton() = 0;
  virtual void openPlan() = 0;
  // Its tools, under a version of what they draw.
  virtual unsigned long planToolsVersion(const std::function<void(int)>& f) const = 0;
  virtual std::string planTitle() = 0;
  virtual void clear() = 0;
  virtual int planWaiting() const = 0;
};
