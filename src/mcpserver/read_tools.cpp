// The capture read tools: the app map, screens, journeys and the screens that
// ran a piece of code.
#include "mcpserver/plain_error.h"
#include "mcpserver/tool_binding.h"
#include "mcpserver/tools.h"

namespace tandrel::mcpserver {

Tool getAppMapTool(Server& server, const ToolRow& row) { return unbuiltTool(server, row); }
Tool listScreensTool(Server& server, const ToolRow& row) { return unbuiltTool(server, row); }
Tool listJourneysTool(Server& server, const ToolRow& row) { return unbuiltTool(server, row); }
Tool getScreenTool(Server& server, const ToolRow& row) { return unbuiltTool(server, row); }
Tool getJourneyTool(Server& server, const ToolRow& row) { return unbuiltTool(server, row); }
Tool findScreensTool(Server& server, const ToolRow& row) { return unbuiltTool(server, row); }
Tool resolveCommentTool(Server& server, const ToolRow& row) { return unbuiltTool(server, row); }

}  // namespace tandrel::mcpserver
