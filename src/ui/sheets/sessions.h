// The shared-session sheets: sharing the project to a room server (with the
// page that keeps the owner link when the session didn't open), joining
// from an invite link, and the session in progress. Links are read and names
// checked by the shared-session code before anything is sent.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rooms/links/links.h"
#include "rooms/people/people.h"
#include "ui/fw/ui.h"
#include "ui/sheets/kit.h"

namespace tandrel::ui::sheets {

// The longest name a person may give a session.
inline constexpr int kNameLimit = 40;
// "Pick a name of up to 40 characters, in plain text."
const std::string& NameRule();

struct ShareActions {
  std::function<void(const rooms::links::Endpoint&, const std::string& name)> Share;
  std::function<void(const rooms::links::Invite&)> Retry;
  CopyFn Copy;
  std::function<void()> CheckUpdates;  // absent: the program has no updater
};

struct ShareSheet {
  bool Open = false;
  std::string Server, Name, Err;
  // A project the server saved whose session did not open; a room shows
  // the recovery page.
  rooms::links::Invite Published;

  void View(fw::Ui& ui, const ShareActions& a);

 private:
  void submit(const ShareActions& a);
  void recovery(fw::Ui& ui, const ShareActions& a);
};

using JoinFn = std::function<void(const rooms::links::Invite&, const std::string& name)>;

struct JoinSheet {
  bool Open = false;
  std::string Invite, Name, Err;

  void View(fw::Ui& ui, const JoinFn& join);

 private:
  void submit(const JoinFn& join);
};

// The open project's session as the shell reads it each frame.
struct SessionView {
  std::string Name;
  std::vector<rooms::people::Person> People;
  std::string Me;
  rooms::links::Invite Invite;     // empty room: this program can't invite
  rooms::links::Invite OwnerLink;
  std::string Ended;  // why it ended; empty while it runs
};

struct SessionSheet {
  bool Open = false;

  void View(fw::Ui& ui, const CopyFn& copy, const std::function<void()>& leave, const SessionView& s);

 private:
  bool ownerOpen = false;
  CopiedAt invitedAt, ownedAt;
  void links(fw::Ui& ui, const CopyFn& copy, const SessionView& s);
};

// The "Here now" group of the session's people.
void sessionPeople(fw::Ui& ui, const SessionView& s);

}  // namespace tandrel::ui::sheets
