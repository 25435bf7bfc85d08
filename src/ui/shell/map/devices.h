// One screen on every device it was captured on, on the shell's side: the
// device stack shown in place of a pane's canvas with a header of its own,
// the map header's chip while the map is shown as another device, and the
// offers to capture the platforms a screen pair lacks. UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/map/devices.h"
#include "app/root/project.h"
#include "ui/devicestack/state.h"

namespace tandrel::ui::shell {

// The stack shown now, and the cached answer of whether a frame has one.
struct stackSide {
  std::optional<devicestack::State> state;  // present while the stack is shown
  std::string in;                           // the pane that shows it
  std::weak_ptr<app::Project> project;
  std::string screen, name, platform;
  int64_t platforms = 0;
  int64_t version = 0;
  // hasDevices for one stored frame at one project version.
  std::string hasFrame;
  int64_t hasVersion = -1;
  const app::Project* hasProject = nullptr;
  bool has = false;
  int64_t asked = 0;  // times the project was asked, for tests
  // The view's back and open, kept until the view is not running: they come
  // from its own key and click handlers.
  bool closing = false;
  std::optional<devicestack::DeviceEntry> opening;
};

// The model's stack as the device stack view's.
devicestack::DeviceStack stackOf(const app::DeviceStack& s);
// "2 journeys: A, B and C and 1 more"; empty for none.
std::string offDeviceWords(const std::vector<std::string>& names);
// "Not captured on the iOS app", "Not captured on Android".
std::string notCapturedWords(const std::string& platform);
// The chip's tooltip for the map's look name, the default device's name and
// the journeys not captured on the look.
std::string deviceChipTip(const std::string& name, const std::string& fallback, const std::vector<std::string>& off);

}  // namespace tandrel::ui::shell
