// The instructions the server gives the agent when a session starts.
#pragma once

#include <string>

namespace tandrel::mcpserver {

// Ten lines; with recording on, a paragraph on the recording tools follows.
std::string Instructions(bool record);

}  // namespace tandrel::mcpserver
