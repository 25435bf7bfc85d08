// Blueprints as the application sees them: the library list and its imports
// and removals (on the model root), the project's attached blueprint, and the
// extra passes an agent run makes once the attached blueprint's are added.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "blueprint/manifest.h"

namespace tandrel::app {

// The stacks to attach: the requested ids trimmed, blanks skipped, each once,
// in byte order (an unknown id fails); with none requested, the stacks
// detected under root, else every stack of the manifest.
base::Result<std::vector<std::string>> resolveBlueprintStacks(std::string_view root,
                                                              const std::vector<std::string>& requested,
                                                              const blueprint::Manifest& m);
// The modules to attach: as the requested stacks, none by default.
base::Result<std::vector<std::string>> resolveBlueprintModules(const std::vector<std::string>& requested,
                                                               const blueprint::Manifest& m);

}  // namespace tandrel::app
