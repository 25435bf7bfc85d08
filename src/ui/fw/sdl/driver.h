// The test driver's socket, with what its tests replace.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/fw/sdl/host.h"

namespace tandrel::ui::fw {

struct DriverOptions {
  // The uid of a connected peer (SO_PEERCRED unless replaced).
  std::function<uid_t(int fd)> peer_uid;
};

// Listens on path, whose folder is made 0700 (or must be ours and 0700).
base::Result<std::unique_ptr<Driver>> StartDriver(Host& host, const std::string& path, DriverOptions options);

}  // namespace tandrel::ui::fw
