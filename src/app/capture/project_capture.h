// The project's own capture script's neighbours that stand alone: the hosts
// the person approved for project captures, the words that list them, and
// the MCP server entry that gives a coding agent the helper's recording tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "acp/records.h"
#include "coreproc/grant_request.h"
#include "recorder/config.h"

namespace tandrel::app {

// The trust request of the project's own capture command under the built-in
// recorder: gate "run-project", the recorder as its core, the exact command
// and the folder it runs in.
coreproc::Request projectCaptureRequest(std::string_view root, const recorder::ProjectConfig& config);
// The repository root, or the root joined with the configuration's workDir.
std::string projectWorkDir(std::string_view root, const recorder::ProjectConfig& config);

// " + " and the approved hosts, then " (requests approval: …)" with the
// unapproved ones; empty when both are empty.
std::string hostSummary(const std::vector<std::string>& approved, const std::vector<std::string>& unapproved);
// One "tandrel" server running the helper's "mcp --record" for the agent, or
// none without a helper.
std::vector<acp::MCPServer> recordHelperServers(std::string_view helper, std::string_view root,
                                                std::string_view agent, const std::vector<std::string>& hosts,
                                                std::string_view cef_host);

}  // namespace tandrel::app
