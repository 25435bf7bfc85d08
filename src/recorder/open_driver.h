// Which driver a session records through: the caller's, or one of ours for
// the session's platform.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "devices/devices.h"
#include "recorder/driver.h"
#include "recorder/session.h"

namespace tandrel::recorder {

inline constexpr std::string_view kIOSUnavailable = "iOS Quillon capture requires macOS with Xcode and quillon installed";

struct DriverChoice {
  const SessionConfig& cfg;  // after defaults and viewport
  std::string platform;
  std::optional<devices::Device> preset;
  std::string run_id;
};

base::Result<std::shared_ptr<Driver>> openSessionDriver(const base::Context& ctx, const DriverChoice& choice);

}  // namespace tandrel::recorder
