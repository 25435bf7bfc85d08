// Capturing a look a screen is missing in: whether it can be captured, the
// recorded way to the screen a core can follow on the look's device, and the
// look's device added to the next captures.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/root/project_settings.h"
#include "coreproto/messages.h"
#include "devices/devices.h"
#include "store/capture/project_view.h"

namespace tandrel::app {

struct LookCapture {
  app::Look Look;
  devices::Device Device;
  std::string Title;
  std::shared_ptr<const coreproto::Way> Way;  // none when no way was found
  std::string Commit;                         // the commit the way was recorded at

  // The title, " in " and the look's name.
  std::string Words() const;
};

// The steps of the first walk of f's run that reached f's screen from its
// first step, with the platform and the walk's locale, role, account, seed.
std::pair<coreproto::Way, bool> wayTo(const store::ProjectView& v, const store::FrameView& f,
                                      std::string_view platform);

}  // namespace tandrel::app
