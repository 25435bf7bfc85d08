// The server's tools: the table of all of them in registration order, and the
// builders of those whose bodies this build has.
#pragma once

#include <string_view>
#include <vector>

#include "mcpserver/server.h"

namespace tandrel::mcpserver {

struct ToolRow {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  Annotations annotations;
};

// Builds a registered tool from its row; the handler is bound to the server.
using ToolFactory = Tool (*)(Server& server, const ToolRow& row);

// The 36 tools in order, and the six recording tools after them with record.
std::vector<Tool> RegisteredTools(Server& server, bool record);

Tool resolveCommentTool(Server& server, const ToolRow& row);
Tool listOpenCommentsTool(Server& server, const ToolRow& row);
Tool getCommentTool(Server& server, const ToolRow& row);
Tool listBoardsTool(Server& server, const ToolRow& row);
Tool getBoardTool(Server& server, const ToolRow& row);
Tool createBoardTool(Server& server, const ToolRow& row);
Tool addBoardItemsTool(Server& server, const ToolRow& row);
Tool arrangeBoardTool(Server& server, const ToolRow& row);
Tool removeBoardItemsTool(Server& server, const ToolRow& row);
Tool getPlanTool(Server& server, const ToolRow& row);
Tool getEpicTool(Server& server, const ToolRow& row);
Tool createEpicTool(Server& server, const ToolRow& row);
Tool updateEpicTool(Server& server, const ToolRow& row);
Tool addEpicScreenTool(Server& server, const ToolRow& row);
Tool updateEpicScreenTool(Server& server, const ToolRow& row);
Tool removeEpicScreenTool(Server& server, const ToolRow& row);
Tool addSignalTool(Server& server, const ToolRow& row);
Tool claimCommentTool(Server& server, const ToolRow& row);
Tool replyToCommentTool(Server& server, const ToolRow& row);
Tool submitForReviewTool(Server& server, const ToolRow& row);
Tool askPersonTool(Server& server, const ToolRow& row);
Tool getBlueprintTool(Server& server, const ToolRow& row);
Tool getAppMapTool(Server& server, const ToolRow& row);
Tool listScreensTool(Server& server, const ToolRow& row);
Tool listJourneysTool(Server& server, const ToolRow& row);
Tool getScreenTool(Server& server, const ToolRow& row);
Tool getJourneyTool(Server& server, const ToolRow& row);
Tool findScreensTool(Server& server, const ToolRow& row);
Tool listOperationsTool(Server& server, const ToolRow& row);
Tool getOperationTool(Server& server, const ToolRow& row);
Tool listHotCodeTool(Server& server, const ToolRow& row);
Tool listDarkFilesTool(Server& server, const ToolRow& row);
Tool listComponentsTool(Server& server, const ToolRow& row);
Tool getComponentTool(Server& server, const ToolRow& row);
Tool getScaleTool(Server& server, const ToolRow& row);
Tool getScreenComponentsTool(Server& server, const ToolRow& row);

}  // namespace tandrel::mcpserver
