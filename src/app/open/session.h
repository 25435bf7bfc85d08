// Shared sessions of the open project, the model's side: why the open
// project can't be shared now, sharing it (publish, then join as its owner),
// joining an invite as the joined project, the session view and presence,
// and what a joined project refuses.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/root/guest.h"
#include "app/root/recents.h"
#include "base/context.h"
#include "base/result.h"
#include "rooms/links/links.h"
#include "rooms/people/people.h"

namespace tandrel::rooms::guest {
class Guest;
}

namespace tandrel::app {

class App;
class Project;

inline constexpr std::string_view kAlreadyOpening =
    "Tandrel is already opening a project. Try the invite again when that finishes.";
inline constexpr std::string_view kClosedBeforeSession = "The local project closed before its session opened.";

// Leaves a guest's session, which closes the guest's copy of the store.
void leaveSession(Project& p);
// The guest of p when its session has ended and it joined the invite's room
// (same fingerprint and room id), whose copy a join of the invite must take
// over; else null.
std::shared_ptr<rooms::guest::Guest> endedGuestOf(const Project* p, const rooms::links::Invite& invite);

// A joined project's session as the shell draws it.
struct Session {
  std::string Name;
  std::vector<rooms::people::Person> People;
  std::string Me;
  rooms::links::Invite Invite;     // the share key as code; empty without one
  rooms::links::Invite OwnerLink;  // as joined; empty without a share key
  std::string Ended;
};

// The first reason that applies: no project, the demo, already shared, a
// capture running, something opening; empty when it can be shared.
std::string ShareWhy(const App& a);
bool CanShareProject(const App& a);
// The invite a joined project hands out, as Session gives it without copying
// the people: its Room is empty unless the session's owner holds it.
rooms::links::Invite ShareInvite(const Project& p);

// Builds and loads the joined project of the invite (a worker's). recents
// are the recent projects, newest first, read on the UI thread.
base::Result<std::shared_ptr<Project>> openJoined(const base::Context& ctx, App* app, std::string name,
                                                  rooms::links::Invite invite, std::vector<Recent> recents);

}  // namespace tandrel::app
