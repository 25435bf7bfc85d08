// The project's own capture script's neighbours that stand alone: the hosts
// the person approved for project captures, the words that list them, and
// the MCP server entry that gives a coding agent the helper's recording tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "acp/records.h"

namespace tandrel::app {

// " + " and the approved hosts, then " (requests approval: …)" with the
// unapproved ones; empty when both are empty.
std::string hostSummary(const std::vector<std::string>& approved, const std::vector<std::string>& unapproved);
// One "tandrel" server running the helper's "mcp --record" for the agent, or
// none without a helper.
std::vector<acp::MCPServer> recordHelperServers(std::string_view helper, std::string_view root,
                                                std::string_view agent, const std::vector<std::string>& hosts,
                                                std::string_view cef_host);

}  // namespace tandrel::app
