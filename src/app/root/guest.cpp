// A joined project's refusal of what only a local project does.
#include "app/root/guest.h"

#include "app/root/pending.h"

namespace tandrel::app {

bool Joined(const Project& p) { return isGuest(p); }

std::string LocalProjectOnly(const Project& p) { return Joined(p) ? std::string(kLocalOnly) : ""; }

}  // namespace tandrel::app
