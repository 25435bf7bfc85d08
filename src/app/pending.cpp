// What the model answers at each seam while the part that fills it is not
// there yet: no live screens, the component rows a share publishes, and no
// set-up run.
// Each filler deletes its lines.
#include "app/pending.h"

#include "app/app.h"
#include "app/project.h"
#include "components/kept/read.h"

namespace tandrel::app {

bool previewRunning(const Project&) { return false; }
void PreemptPreview(Project&, std::function<void()> then) {
  if (then) then();
}
base::Status keepShareRows(const base::Context& ctx, store::Store& st) {
  // Until the components page keeps its part rows itself, a share reads the
  // frames that have none, so the published copy carries them.
  auto read = components::kept::ReadLeft(ctx, st, nullptr);
  if (!read) return base::Fail(read.error());
  return base::Ok();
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
