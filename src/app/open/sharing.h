// A project's shared session: the session a guest or host is in and the presence it sends.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class Sharing final : public Topic {
 public:
  explicit Sharing(Project& p) : p_(p) {}
  // A guest leaves its session on the close worker (session.cpp).
  void ending() override;

 private:
  Project& p_;
};

inline Sharing& Project::sharing() const { return static_cast<Sharing&>(*sharing_); }

}  // namespace tandrel::app
