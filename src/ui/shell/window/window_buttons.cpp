// The window's own buttons beside the sidebar toggle: Tasks, Components,
// Plan when there is room, and the live pill. They sit in the sidebar's
// top bar, or at the start of the top-left pane's header while the sidebar
// is hidden, so exactly one row of them is drawn.
#include "app/root/project.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/map_face.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

void workspace::windowButtons(fw::Ui& ui, app::Project& p, bool planFit) {
  if (p.Demo) return;
  plan().tasksButton(ui, p);
  mapFace().componentsButton(ui);
  if (planFit) plan().planButton(ui, p);
  capture().livePill(ui, p);
}

}  // namespace tandrel::ui::shell
