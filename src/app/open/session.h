// Shared sessions of the open project, the model's side: why the open
// project can't be shared now, sharing it (publish, then join as its owner),
// joining an invite as the joined project, the session view and presence,
// and what a joined project refuses.
#pragma once

#include <functional>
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
// Said after a failed join's words while the session it would have replaced
// stays open with edits in its queue.
inline constexpr std::string_view kEditsKept =
    "Your edits waiting to be sent are kept and go out when you join this session again.";

// Leaves a guest's session, which closes the guest's copy of the store.
void leaveSession(Project& p);
// Whether a joined project's queue holds edits the room has not answered;
// false for a local project or when the queue can't be read.
bool EditsWaiting(const Project& p);
// The guest of p when it joined the invite's room (same fingerprint and room
// id), ended or still joining again, whose copy a join of the invite takes
// over; else null.
std::shared_ptr<rooms::guest::Guest> roomGuestOf(const Project* p, const rooms::links::Invite& invite);
// Whether two projects are sessions of one room (same fingerprint and room).
bool SameRoom(const Project& a, const Project& b);
// A join whose saved copy of the session turned out damaged as it loaded.
inline constexpr std::string_view kCopyDamaged =
    "Tandrel's saved copy of this session turned out damaged while the project loaded. The next join makes it "
    "again from the server.";
// Said after a failed share's words: nothing of the project changed.
inline constexpr std::string_view kStaysLocal = "The project stays as it was, not shared.";
// A failed join or share in words a person reads: a server no connection
// reached, one that took the connection but never answered, a certificate
// other than the invite's (or server link's), a connection the server closed
// before the session opened (or the project was shared), a connection lost
// while the project was opening, a join or share that ran out of time, and a
// saved copy that turned out damaged, in plain words; any other error (the server's own words) by its own message.
// A share's words end with kStaysLocal.
std::string joinWords(const base::Error& err);
std::string shareWords(const base::Error& err);
// Said as the person leaves a session whose queue still holds edits.
inline constexpr std::string_view kLeftKept =
    "You left the session. Your edits waiting to be sent are kept and go out when you join this session again.";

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
// are the recent projects, newest first, read on the UI thread; before_copy,
// when given, runs once the room welcomed the person and before the copy is
// opened (rooms::guest::JoinConfig::BeforeCopy).
base::Result<std::shared_ptr<Project>> openJoined(const base::Context& ctx, App* app, std::string name,
                                                  rooms::links::Invite invite, std::vector<Recent> recents,
                                                  std::function<base::Status(const base::Context&)> before_copy);
// The ended session of a guest that left, over its saved copy again (a
// worker's): what a join that took that copy over and failed gives back.
base::Result<std::shared_ptr<Project>> reopenJoined(const base::Context& ctx, App* app,
                                                    const rooms::guest::Guest& ended, const std::vector<Recent>& recents);
// Steps 3 to 8 of a join, on a project that holds its guest: the copy as its
// store, the folder of a recent project of its root commit, the git reader,
// its own context and the first snapshot. A failure leaves the session.
base::Status loadJoined(const base::Context& ctx, Project& p, const std::vector<Recent>& recents);

}  // namespace tandrel::app
