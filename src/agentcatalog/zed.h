// Agents configured in the Zed editor's settings file, read only: its JSON
// with comments and trailing commas, and each agent server entry as a custom
// command or a name the registry feed resolves.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agentcatalog/catalog.h"
#include "base/json.h"
#include "base/result.h"

namespace tandrel::agentcatalog {

// ~/.config/zed/settings.json; empty without a home folder.
std::string ZedSettingsPath();
// The text with comments and trailing commas blanked to spaces, same length.
std::string stripJSONC(std::string_view bytes);

// One agent server entry (zed.cpp).
struct zedEntry;

base::Result<Agent> customAgent(const std::string& name, const OptionTable& options,
                                const zedEntry& entry);

}  // namespace tandrel::agentcatalog
