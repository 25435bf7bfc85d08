// Choosing the session's driver.
#include "recorder/open_driver.h"

#include "base/format.h"
#include "paths/paths.h"

namespace tandrel::recorder {

base::Result<std::shared_ptr<Driver>> openSessionDriver(const base::Context& /*ctx*/, const DriverChoice& choice) {
  const SessionConfig& cfg = choice.cfg;
  if (cfg.Driver) return cfg.Driver;
  if (choice.platform == "ios") return base::Fail(base::Errorf("%s", kIOSUnavailable));
  return base::Fail(base::Errorf("web recording needs the Chromium driver, which is not built yet"));
}

}  // namespace tandrel::recorder
