// The editor focus file: which step the person has chosen in the desktop
// application, written by it and read by language servers, one per project.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tandrel::editorfocus {

// The chosen step. An empty StepID means nothing is chosen, whatever else it holds.
struct Focus {
  std::string StepID;
  std::string FrameID;
  // Repository name as captured attributions use it → the local folder the
  // person assigned to it.
  std::map<std::string, std::string> Repos;

  bool operator==(const Focus&) const = default;
};
TANDREL_JSON_DECLARE(Focus);

// The largest focus file Read accepts.
inline constexpr int64_t kMaxFileSize = 65536;

// "editor-focus.json" in the project's folder of the data folder. No disk access.
std::string File(std::string_view root_commit);

// The project's focus; a missing file is the empty focus. Errors: "read the
// chosen step: %w", "read the chosen step: %s is %d bytes, over %d".
base::Result<Focus> Read(std::string_view root_commit);

// Compact JSON: keys "stepId", "frameId", "repos" in that order, each left out
// when empty, repository names sorted, <, > and & escaped. The empty focus is "{}".
base::Result<std::string> Encode(const Focus& focus);

}  // namespace tandrel::editorfocus
