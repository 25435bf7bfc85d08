// Reading the agent catalog from its three files: the Zed settings, the
// cached registry feed and Tandrel's own agents file.
#pragma once

#include <string_view>

#include "agentcatalog/catalog.h"

namespace tandrel::agentcatalog {

// Never fails: a source that can't be read becomes a refusal.
Catalog Read(const Finder& finder = {});
Catalog Load(std::string_view zed, std::string_view feed, std::string_view own,
             const Finder& finder = {});

}  // namespace tandrel::agentcatalog
