// What the model answers at each seam while the part that fills it is not
// there yet: no live screens.
// Each filler deletes its lines.
#include "app/pending.h"

#include "app/app.h"
#include "app/project.h"

namespace tandrel::app {

bool previewRunning(const Project&) { return false; }
void PreemptPreview(Project&, std::function<void()> then) {
  if (then) then();
}

}  // namespace tandrel::app
