// The six recording tools of `tandrel mcp --record`, over the recorder's
// in-process sessions, and the two argument words they check themselves.
#pragma once

#include <string_view>

#include "base/result.h"
#include "mcpserver/tools.h"
#include "model/capture.h"

namespace tandrel::mcpserver {

Tool recordStartTool(Server& server, const ToolRow& row);
Tool recordJourneyTool(Server& server, const ToolRow& row);
Tool recordStepTool(Server& server, const ToolRow& row);
Tool recordInspectTool(Server& server, const ToolRow& row);
Tool recordUnreachedTool(Server& server, const ToolRow& row);
Tool recordFinishTool(Server& server, const ToolRow& row);

// Empty is "fixture"; otherwise one of the three words exactly.
base::Result<model::DataSource> parseDataSource(std::string_view text);
// The proof level a session of that data source may claim: a fixture never
// claims more than a rendered fixture.
base::Result<model::ProofLevel> parseProofLevel(std::string_view text,
                                                const model::DataSource& source);

}  // namespace tandrel::mcpserver
