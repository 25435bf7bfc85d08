// Comments on an open project: writing them, their ties to code and the code links, photos, and
// deleting comments and journeys.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class Comments final : public Topic {
 public:
  explicit Comments(Project& p) : p_(p) {}

 private:
  [[maybe_unused]] Project& p_;
};

inline Comments& Project::comments() const { return static_cast<Comments&>(*comments_); }

}  // namespace tandrel::app
