// The registry agent install the model shows while it runs. Plain data;
// the registry agents code in agents/ runs the install.
#pragma once

#include <cstdint>
#include <string>

namespace tandrel::app {

// The one agent install that may run at a time; all zero when none runs.
// Total is -1 until the first progress report and while the download names
// no length.
struct AgentInstall {
  bool Running = false;
  std::string ID;
  std::string Name;
  int64_t Done = 0;
  int64_t Total = 0;
};

}  // namespace tandrel::app
