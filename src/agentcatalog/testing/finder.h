// A program finder for tests that knows only the programs it is given, each
// found in /usr/bin.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agentcatalog/catalog.h"

namespace tandrel::agentcatalog::testing {

inline Finder Only(std::vector<std::string> have) {
  return [have](std::string_view name) -> base::Result<std::string> {
    for (const auto& h : have) {
      if (h == name) return "/usr/bin/" + h;
    }
    return base::Fail(base::Error("not found"));
  };
}

}  // namespace tandrel::agentcatalog::testing
