// The records of the Agent Client Protocol as they travel: what the agent
// announces, sessions, prompt blocks, tool calls, plans, modes, options and
// permission requests, each with its JSON field list (records.cpp). Members
// are named by their JSON keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace tandrel::acp {

// The protocol version this client speaks.
inline constexpr int64_t kProtocolVersion = 1;
// Auth methods, modes, options and permission options kept of an agent's list.
inline constexpr size_t kMaxListed = 256;

struct Implementation {
  std::string name;
  std::string title;  // left out when empty
  std::string version;
};

struct PromptCapabilities {
  bool image = false;
  bool audio = false;
  bool embeddedContext = false;
};

struct MCPCapabilities {
  bool http = false;
  bool sse = false;
};

struct AgentCapabilities {
  bool loadSession = false;
  PromptCapabilities promptCapabilities;
  MCPCapabilities mcpCapabilities;
};

struct AuthMethod {
  std::string id;
  std::string name;
  std::string description;
};

// The agent's answer to "initialize".
struct AgentInfo {
  int64_t protocolVersion = 0;
  AgentCapabilities agentCapabilities;
  Implementation agentInfo;
  std::vector<AuthMethod> authMethods;
};

struct EnvVar {
  std::string name;
  std::string value;
};

// An MCP server the agent starts for a session; args and env are always lists.
struct MCPServer {
  std::string name;
  std::string command;  // an absolute path
  std::vector<std::string> args;
  std::vector<EnvVar> env;
};

// A prompt block, or the content of a message chunk.
struct Content {
  std::string type;
  std::string text, mimeType, data, uri, name;
};
Content Text(std::string text);
// data: the picture in standard Base64.
Content Image(std::string mime_type, std::string data);
Content ResourceLink(std::string uri, std::string name, std::string mime_type);

struct ToolContent {
  std::string type;
  std::optional<Content> content;
  std::string path, oldText, newText, terminalId;
};

struct Location {
  std::string path;
  int64_t line = 0;
};

struct ToolCall {
  static constexpr std::string_view kKind = "tool_call";
  std::string toolCallId;
  std::string title, kind, status;
  std::vector<ToolContent> content;
  std::vector<Location> locations;
  base::RawJson rawInput, rawOutput;
};

struct PlanEntry {
  std::string content, priority, status;
};

struct Cost {
  double amount = 0;
  std::string currency;
};

struct Mode {
  std::string id, name, description;
};

struct ModeState {
  std::string currentModeId;
  std::vector<Mode> availableModes;
};

struct ConfigValue {
  std::string value, name;
};

struct ConfigOption {
  std::string id, name, description, category, type;
  base::RawJson currentValue;
  std::vector<ConfigValue> options;
};

struct PermissionOption {
  std::string optionId, name, kind;
};

// The kinds of "session/update", selected by its "sessionUpdate" member.
struct AgentMessage {
  static constexpr std::string_view kKind = "agent_message_chunk";
  Content content;
};
struct AgentThought {
  static constexpr std::string_view kKind = "agent_thought_chunk";
  Content content;
};
struct UserMessage {
  static constexpr std::string_view kKind = "user_message_chunk";
  Content content;
};
struct ToolCallUpdate : ToolCall {
  static constexpr std::string_view kKind = "tool_call_update";
};
struct Plan {
  static constexpr std::string_view kKind = "plan";
  std::vector<PlanEntry> entries;
};
struct Usage {
  static constexpr std::string_view kKind = "usage_update";
  int64_t used = 0, size = 0;
  std::optional<Cost> cost;
};
struct ModeUpdate {
  static constexpr std::string_view kKind = "current_mode_update";
  std::string currentModeId;
};
struct SessionInfo {
  static constexpr std::string_view kKind = "session_info_update";
  std::string title, updatedAt;
};
struct ConfigOptionsUpdate {
  static constexpr std::string_view kKind = "config_option_update";
  std::vector<ConfigOption> configOptions;
};

// --- the parameters and results on the wire ---

struct fsCapabilities {
  bool readTextFile = false;
  bool writeTextFile = false;
};
struct clientCaps {
  fsCapabilities fs;
  bool terminal = false;
};
struct initializeParams {
  int64_t protocolVersion = kProtocolVersion;
  clientCaps clientCapabilities;
  Implementation clientInfo;
};
struct authenticateParams {
  std::string methodId;
};
struct newSessionParams {
  std::string cwd;
  std::vector<MCPServer> mcpServers;
};
struct newSessionResult {
  std::string sessionId;
  ModeState modes;
  std::vector<ConfigOption> configOptions;
};
struct updateParams {
  std::string sessionId;
  base::RawJson update;
};
struct permissionParams {
  std::string sessionId;
  ToolCall toolCall;
  std::vector<PermissionOption> options;
};
struct promptParams {
  std::string sessionId;
  std::vector<Content> prompt;
};
struct promptResult {
  std::string stopReason;
};
struct sessionParams {
  std::string sessionId;
};
struct setModeParams {
  std::string sessionId, modeId;
};
struct setConfigParams {
  std::string sessionId, configId;
  base::RawJson value;
  std::string type;  // "boolean" for a boolean value, else left out
};
struct setConfigResult {
  std::vector<ConfigOption> configOptions;
};
struct permissionOutcome {
  std::string outcome;  // "selected" or "cancelled"
  std::string optionId;
};
struct permissionResult {
  permissionOutcome outcome;
};

TANDREL_JSON_DECLARE(Implementation);
TANDREL_JSON_DECLARE(PromptCapabilities);
TANDREL_JSON_DECLARE(MCPCapabilities);
TANDREL_JSON_DECLARE(AgentCapabilities);
TANDREL_JSON_DECLARE(AuthMethod);
TANDREL_JSON_DECLARE(AgentInfo);
TANDREL_JSON_DECLARE(EnvVar);
TANDREL_JSON_DECLARE(MCPServer);
TANDREL_JSON_DECLARE(Content);
TANDREL_JSON_DECLARE(ToolContent);
TANDREL_JSON_DECLARE(Location);
TANDREL_JSON_DECLARE(ToolCall);
TANDREL_JSON_DECLARE(PlanEntry);
TANDREL_JSON_DECLARE(Cost);
TANDREL_JSON_DECLARE(Mode);
TANDREL_JSON_DECLARE(ModeState);
TANDREL_JSON_DECLARE(ConfigValue);
TANDREL_JSON_DECLARE(ConfigOption);
TANDREL_JSON_DECLARE(PermissionOption);
TANDREL_JSON_DECLARE(AgentMessage);
TANDREL_JSON_DECLARE(AgentThought);
TANDREL_JSON_DECLARE(UserMessage);
TANDREL_JSON_DECLARE(ToolCallUpdate);
TANDREL_JSON_DECLARE(Plan);
TANDREL_JSON_DECLARE(Usage);
TANDREL_JSON_DECLARE(ModeUpdate);
TANDREL_JSON_DECLARE(SessionInfo);
TANDREL_JSON_DECLARE(ConfigOptionsUpdate);
TANDREL_JSON_DECLARE(fsCapabilities);
TANDREL_JSON_DECLARE(clientCaps);
TANDREL_JSON_DECLARE(initializeParams);
TANDREL_JSON_DECLARE(authenticateParams);
TANDREL_JSON_DECLARE(newSessionParams);
TANDREL_JSON_DECLARE(newSessionResult);
TANDREL_JSON_DECLARE(updateParams);
TANDREL_JSON_DECLARE(permissionParams);
TANDREL_JSON_DECLARE(promptParams);
TANDREL_JSON_DECLARE(promptResult);
TANDREL_JSON_DECLARE(sessionParams);
TANDREL_JSON_DECLARE(setModeParams);
TANDREL_JSON_DECLARE(setConfigParams);
TANDREL_JSON_DECLARE(setConfigResult);
TANDREL_JSON_DECLARE(permissionOutcome);
TANDREL_JSON_DECLARE(permissionResult);

}  // namespace tandrel::acp
