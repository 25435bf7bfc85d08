// The journey map of an open project: its view, layout, looks, device stacks, board maps and
// pictures.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class MapOps final : public Topic {
 public:
  explicit MapOps(Project& p) : p_(p) {}

 private:
  [[maybe_unused]] Project& p_;
};

inline MapOps& Project::map() const { return static_cast<MapOps&>(*map_); }

}  // namespace tandrel::app
