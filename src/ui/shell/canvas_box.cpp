// The body of a canvas pane: the pane's canvas filling it, with the notice
// over it when this pane hosts the notice.
#include "ui/shell/app.h"
#include "ui/shell/workspace.h"

namespace tandrel::ui::shell {

void workspace::canvasBox(fw::Ui& ui, app::Project&, const std::string& id) {
  auto pc = canvasOf(id);
  if (!pc) return;
  fw::Style box;
  box.grow = 1;
  box.basis = 0;
  box.min_height = 0;
  box.min_width = 0;
  box.clip = true;
  fw::Node& n = ui.Box("canvas-box", box, [&] { canvasFor(*pc).View(ui); });
  if (auto b = ui.Bounds(n)) canvasSizes[id] = {b->w, b->h};
}

}  // namespace tandrel::ui::shell
