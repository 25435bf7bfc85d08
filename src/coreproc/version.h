// Core versions and the application-compatibility ranges of manifests.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace tandrel::coreproc {

// The application's own version, the one app.compatible is measured against.
inline constexpr std::string_view kAppVersion = "0.9.1";

struct Version {
  bool ok = false;
  std::array<uint64_t, 3> numbers{};
};

// Up to three dot-separated whole numbers, anything from the first "-" or "+"
// ignored; missing numbers are 0.
Version parseVersion(std::string_view text);

// Whether the version meets every comparison of the range (">=0.1 <2").
base::Result<bool> versionSatisfies(std::string_view version, std::string_view range);

}  // namespace tandrel::coreproc
