// Shared sessions of the open project, the model's side: why the open
// project can't be shared now, sharing it (publish, then join as its owner),
// joining an invite as the joined project, the session view and presence,
// and what a joined project refuses.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/root/recents.h"
#include "base/context.h"
#include "base/result.h"
#include "rooms/links/links.h"
#include "rooms/people/people.h"

namespace tandrel::app {

class App;
class Project;

inline constexpr std::string_view kLocalOnly =
    "Requires a local project. Leave this shared session and open the project locally.";
inline constexpr std::string_view kAlreadyOpening =
    "Tandrel is already opening a project. Try the invite again when that finishes.";
inline constexpr std::string_view kClosedBeforeSession = "The local project closed before its session opened.";

// Leaves a guest's session, which closes the guest's copy of the store.
void leaveSession(Project& p);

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
// Whether the project is a guest's copy of a shared session.
bool Joined(const Project& p);
// Empty for a local project, else kLocalOnly.
std::string LocalProjectOnly(const Project& p);
// The invite a joined project hands out, as Session gives it without copying
// the people: its Room is empty unless the session's owner holds it.
rooms::links::Invite ShareInvite(const Project& p);

// Builds and loads the joined project of the invite (a worker's). recents
// are the recent projects, newest first, read on the UI thread.
base::Result<std::shared_ptr<Project>> openJoined(const base::Context& ctx, App* app, std::string name,
                                                  rooms::links::Invite invite, std::vector<Recent> recents);

}  // namespace tandrel::app
