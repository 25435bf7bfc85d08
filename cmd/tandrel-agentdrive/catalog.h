// The agent catalog subcommands of tandrel-agentdrive: what the desktop
// application's agent sheet will call, printed as JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::agentcatalog::agentdrive {

inline constexpr std::string_view kCatalogUsage =
    "  catalog | fetch URL | offers | plan ID | install ID | verify ID | remove ID\n"
    "      [--ca FILE] [--platform KEY]: the agent catalog, the registry feed, offers,\n"
    "      a plan, an install (one JSON line per progress call), a check, a removal\n";

// args[0] is the subcommand.
int RunCatalog(const std::vector<std::string>& args);

}  // namespace tandrel::agentcatalog::agentdrive
