// One screen on every device it was captured on, on the shell's side: the
// device stack shown in place of a pane's canvas with a header of its own,
// the map header's chip while the map is shown as another device, and the
// offers to capture the platforms a screen pair lacks. UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/map/devices.h"
#include "app/root/project.h"
#include "ui/canvas/canvas.h"
#include "ui/devicestack/state.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/ui.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

class workspace;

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

// The stack and the pair offers as the window draws them: showing and
// closing the stack, its pane and header, the context row, the map header's
// chip and the offers of a screen pair.
class DevicesPane {
 public:
  DevicesPane(workspace& ws, stackSide& stack) : ws(ws), stack(stack) {}
  workspace& ws;
  stackSide& stack;  // the map mount's

  bool hasDevices(app::Project& p, const app::MapFrame& f);
  void toggleStack(app::Project& p, canvas::Canvas& cv);
  void showStack(app::Project& p, canvas::Canvas* cv, const app::MapFrame& f);
  // The screen's context row that shows its stack, for a screen on several devices.
  void devicesItem(app::Project& p, fw::Menu& m, const std::string& pane, const app::MapFrame& f);
  void closeStack();
  void settleStack(app::Project& p);
  // Whether the stack is shown; whether it stands in this pane's place, once
  // settled there.
  bool stackShown() const;
  bool stackedIn(app::Project& p, const std::string& id);
  void stackPane(fw::Ui& ui, app::Project& p, const std::string& id);
  void stackHeader(fw::Ui& ui, app::Project& p, const std::string& id);
  void openStacked(app::Project& p, const devicestack::DeviceEntry& e);
  void deviceChip(fw::Ui& ui, app::Project& p);
  const app::ScreenPair* pairOf(app::Project& p, const std::string& id);
  void pairOffers(fw::Ui& ui, app::Project& p, const std::string& id);
  void pairOffer(fw::Ui& ui, const theme::Tokens& tk, const std::string& platform, const std::string& why,
                 bool blocked);
  std::shared_ptr<const app::Map> pairHeld;  // the map whose pair pairOf gave
  // Opens the capture panel on a platform: set by the capture mount, a floor above.
  std::function<void(const std::string& platform)> wantPlatform;
};

}  // namespace tandrel::ui::shell
