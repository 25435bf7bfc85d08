// The demo that can come with the application: a finished project in the
// resources folder, copied into the data folder once per version and opened
// as a project marked Demo.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::app {

// demo/demo.json of the resources folder, and the data folder beside it.
struct DemoBundle {
  std::string ID;       // the project key; names its project folder
  std::string Version;  // a change makes the next open copy the demo again
  std::string Data;     // holds source.git and the project folder's files
};

// None when there is no resources folder or no readable manifest; a
// manifest that can't be used is logged.
std::optional<DemoBundle> findDemo(std::string_view resources);
// Makes the demo's project folder hold the bundle's version: nothing when
// its demo.version says so already, else a fresh copy of the data folder.
base::Status unpack(const DemoBundle& bundle);

}  // namespace tandrel::app
