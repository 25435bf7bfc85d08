// The UI components that trigger an operation, one binding per component and
// screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace tandrel::behavior {

struct TriggerBinding {
  std::string Component;  // "" when no element matched but the action had a slot
  std::string Kind;
  std::string Container;  // the nearest named non-layout element, or ""
  std::string File;
  int64_t Line = 0;
  std::string Slot;
  std::string ScreenID;
  std::string ScreenName;
  int64_t Steps = 0;
  std::vector<std::string> Labels;  // at most 4, most frequent first
};
TANDREL_JSON_DECLARE(TriggerBinding);

}  // namespace tandrel::behavior
