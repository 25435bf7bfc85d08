// The annotation layer's build step that nothing fills yet: the annotations'
// controls are built by their own painters, in the canvas's routing order.
#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

void State::buildAnnotations(fw::Ui&) {}

}  // namespace tandrel::ui::canvas
