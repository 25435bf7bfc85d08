// The share refusals and the local-only answer.
#include "app/session.h"

#include "app/app.h"
#include "app/pending.h"
#include "app/project.h"

namespace tandrel::app {

// The null check has to stay first, since the later checks read through the project pointer.
std::string ShareWhy(const App& a) {
  const auto& p = a.Project();
  if (!p) return "Open a project first";
  if (p->Demo) return "The demo can't be shared";
  if (Joined(*p)) return "This project is already shared";
  if (p->Capture.Running) return "Wait for the capture to finish";
  if (!a.Opening.empty()) return "A session is opening";
  return "";
}

// Rests on the empty reason alone, so a refusal added to ShareWhy applies here too.
bool CanShareProject(const App& a) { return ShareWhy(a).empty(); }

bool Joined(const Project& p) { return isGuest(p); }

std::string LocalProjectOnly(const Project& p) { return Joined(p) ? std::string(kLocalOnly) : ""; }

}  // namespace tandrel::app
