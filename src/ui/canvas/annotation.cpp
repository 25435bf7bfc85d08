// The annotation layer's operations as the map canvas calls them: pins, the
// composer, scroll layers, the live frame, inspector elements, hotspots and
// other people's pointers. Until that layer is built each answers "nothing
// here", so the canvas's own routing already runs in its final order.
#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

bool State::elementKey(const fw::KeyEvent&) { return false; }
bool State::elementClick(const dragState&) { return false; }
bool State::layerScroll(const fw::WheelEvent&) { return false; }
void State::dropElement(bool) {}
void State::buildAnnotations(fw::Ui&) {}

}  // namespace tandrel::ui::canvas
