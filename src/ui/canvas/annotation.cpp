// The annotation layer's calls that nothing answers yet: scroll layers take
// no wheel, and the annotations' controls are built by their own painters.
// The canvas's routing already calls them in their final order.
#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

bool State::layerScroll(const fw::WheelEvent&) { return false; }
void State::buildAnnotations(fw::Ui&) {}

}  // namespace tandrel::ui::canvas
