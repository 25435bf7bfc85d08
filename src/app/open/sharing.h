// A project's shared session: the session a guest or host is in and the presence it sends.
#pragma once

#include <utility>

#include "app/open/session.h"
#include "app/root/project.h"
#include "app/root/topic.h"
#include "rooms/people/people.h"

namespace tandrel::app {

class Sharing final : public Topic {
 public:
  explicit Sharing(Project& p) : p_(p) {}
  // A guest leaves its session on the close worker (session.cpp).
  void ending() override;

  // A shared session (session.cpp). UI thread. The guest (on the project)
  // is present only in a joined project; its threads only post and flip
  // peopleAsked.
  std::pair<app::Session, bool> Session() const;
  void SetPresence(const rooms::people::Presence& presence);
  void peopleMoved();

 private:
  Project& p_;
};

inline Sharing& Project::sharing() const { return static_cast<Sharing&>(*sharing_); }

}  // namespace tandrel::app
