// The device stack ("Screen on each device"): one screen's pictures on every
// device it was captured on, as stacked cards that turn like a ring, and a
// rail of device ticks beside them. Open this header first; state.h holds
// the state, navigation and geometry, pictures.h the background loader.
#pragma once

#include <string>

#include "ui/devicestack/state.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::devicestack {

// Draws the stage and the rail; returns the row it built. redraw asks the
// window for a frame from any thread (the loader's wake-up).
fw::Node& View(fw::Ui& ui, State& state, const Actions& actions, std::function<void()> redraw = {});

// The device name, then " · " and the device's size unless it is unsized.
std::string Words(const DeviceEntry& e);
// The rail tick's tooltip: Words, then the short commit when entries are mixed.
std::string tickTip(const State& s, const DeviceEntry& e);

}  // namespace tandrel::ui::devicestack
