// Capturing on an open project: the capture question, its runs on the cores, discovery and the
// project's own capture script.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class Capturing final : public Topic {
 public:
  explicit Capturing(Project& p) : p_(p) {}

 private:
  [[maybe_unused]] Project& p_;
};

inline Capturing& Project::capturing() const { return static_cast<Capturing&>(*capturing_); }

}  // namespace tandrel::app
