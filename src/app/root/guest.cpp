// A joined project: the name its person writes under, and its refusal of
// what only a local project does.
#include "app/root/guest.h"

#include "app/root/app.h"
#include "app/root/pending.h"
#include "rooms/guest/guest.h"

namespace tandrel::app {

bool Joined(const Project& p) { return isGuest(p); }

std::string PersonIn(const App& a, const Project& p) { return p.guest ? p.guest->Name() : a.Person(); }

std::string LocalProjectOnly(const Project& p) { return Joined(p) ? std::string(kLocalOnly) : ""; }

}  // namespace tandrel::app
