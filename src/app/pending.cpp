// What the model answers at each seam while the part that fills it is not
// there yet: no live screens and no set-up run.
// Each filler deletes its lines.
#include "app/pending.h"

#include "app/app.h"
#include "app/project.h"

namespace tandrel::app {

bool mirrorRunning(const Project&) { return false; }
bool previewRunning(const Project&) { return false; }
void releaseMirror(Project&) {}
void PreemptPreview(Project&, std::function<void()> then) {
  if (then) then();
}
std::function<bool(const Project&)>& setupRunHook() {
  static std::function<bool(const Project&)> hook;
  return hook;
}
bool setupRunActive(const Project& p) {
  const auto& hook = setupRunHook();
  return hook && hook(p);
}

}  // namespace tandrel::app
