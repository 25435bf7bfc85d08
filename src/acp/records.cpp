// The field lists of the protocol's records.
#include "acp/records.h"

#include "base/json_codec.h"

namespace tandrel::acp {

// Maps the protocol's records to JSON. Each macro use lists a record's members with their JSON
// keys and, where needed, a flag: kOmitEmpty leaves an empty member out, kEmptyAsArray writes an
// empty list as []. The keys are the wire format, so a C++ member can be renamed without touching
// the protocol but a key cannot. ToolCallUpdate has no list and borrows ToolCall's through three
// hand-written overloads, and the functions at the end build the Content values for a text, an
// image and a resource link.
TANDREL_JSON_DEFINE(Implementation, (name, "name"), (title, "title", kOmitEmpty), (version, "version"))
TANDREL_JSON_DEFINE(PromptCapabilities,
                    (image, "image"), (audio, "audio"), (embeddedContext, "embeddedContext"))
TANDREL_JSON_DEFINE(MCPCapabilities, (http, "http"), (sse, "sse"))
TANDREL_JSON_DEFINE(AgentCapabilities,
                    (loadSession, "loadSession"),
                    (promptCapabilities, "promptCapabilities"),
                    (mcpCapabilities, "mcpCapabilities"))
TANDREL_JSON_DEFINE(AuthMethod, (id, "id"), (name, "name"), (description, "description", kOmitEmpty))
TANDREL_JSON_DEFINE(AgentInfo,
                    (protocolVersion, "protocolVersion"),
                    (agentCapabilities, "agentCapabilities"),
                    (agentInfo, "agentInfo"),
                    (authMethods, "authMethods"))
TANDREL_JSON_DEFINE(EnvVar, (name, "name"), (value, "value"))
TANDREL_JSON_DEFINE(MCPServer,
                    (name, "name"),
                    (command, "command"),
                    (args, "args", kEmptyAsArray),
                    (env, "env", kEmptyAsArray))
TANDREL_JSON_DEFINE(Content,
                    (type, "type"),
                    (text, "text", kOmitEmpty),
                    (mimeType, "mimeType", kOmitEmpty),
                    (data, "data", kOmitEmpty),
                    (uri, "uri", kOmitEmpty),
                    (name, "name", kOmitEmpty))
TANDREL_JSON_DEFINE(ToolContent,
                    (type, "type"),
                    (content, "content", kOmitEmpty),
                    (path, "path", kOmitEmpty),
                    (oldText, "oldText", kOmitEmpty),
                    (newText, "newText", kOmitEmpty),
                    (terminalId, "terminalId", kOmitEmpty))
TANDREL_JSON_DEFINE(Location, (path, "path"), (line, "line", kOmitEmpty))
TANDREL_JSON_DEFINE(ToolCall,
                    (toolCallId, "toolCallId"),
                    (title, "title", kOmitEmpty),
                    (kind, "kind", kOmitEmpty),
                    (status, "status", kOmitEmpty),
                    (content, "content", kOmitEmpty),
                    (locations, "locations", kOmitEmpty),
                    (rawInput, "rawInput", kOmitEmpty),
                    (rawOutput, "rawOutput", kOmitEmpty))
TANDREL_JSON_DEFINE(PlanEntry, (content, "content"), (priority, "priority"), (status, "status"))
TANDREL_JSON_DEFINE(Cost, (amount, "amount"), (currency, "currency"))
TANDREL_JSON_DEFINE(Mode, (id, "id"), (name, "name"), (description, "description", kOmitEmpty))
TANDREL_JSON_DEFINE(ModeState, (currentModeId, "currentModeId"), (availableModes, "availableModes"))
TANDREL_JSON_DEFINE(ConfigValue, (value, "value"), (name, "name"))
TANDREL_JSON_DEFINE(ConfigOption,
                    (id, "id"),
                    (name, "name"),
                    (description, "description", kOmitEmpty),
                    (category, "category", kOmitEmpty),
                    (type, "type"),
                    (currentValue, "currentValue"),
                    (options, "options", kOmitEmpty))
TANDREL_JSON_DEFINE(PermissionOption, (optionId, "optionId"), (name, "name"), (kind, "kind"))
TANDREL_JSON_DEFINE(AgentMessage, (content, "content"))
TANDREL_JSON_DEFINE(AgentThought, (content, "content"))
TANDREL_JSON_DEFINE(UserMessage, (content, "content"))
TANDREL_JSON_DEFINE(Plan, (entries, "entries"))
TANDREL_JSON_DEFINE(Usage, (used, "used"), (size, "size"), (cost, "cost", kOmitEmpty))
TANDREL_JSON_DEFINE(ModeUpdate, (currentModeId, "currentModeId"))
TANDREL_JSON_DEFINE(SessionInfo, (title, "title"), (updatedAt, "updatedAt"))
TANDREL_JSON_DEFINE(ConfigOptionsUpdate, (configOptions, "configOptions"))
TANDREL_JSON_DEFINE(fsCapabilities, (readTextFile, "readTextFile"), (writeTextFile, "writeTextFile"))
TANDREL_JSON_DEFINE(clientCaps, (fs, "fs"), (terminal, "terminal"))
TANDREL_JSON_DEFINE(initializeParams,
                    (protocolVersion, "protocolVersion"),
                    (clientCapabilities, "clientCapabilities"),
                    (clientInfo, "clientInfo"))
TANDREL_JSON_DEFINE(authenticateParams, (methodId, "methodId"))
TANDREL_JSON_DEFINE(newSessionParams, (cwd, "cwd"), (mcpServers, "mcpServers", kEmptyAsArray))
TANDREL_JSON_DEFINE(newSessionResult,
                    (sessionId, "sessionId"), (modes, "modes"), (configOptions, "configOptions"))
TANDREL_JSON_DEFINE(updateParams, (sessionId, "sessionId"), (update, "update"))
TANDREL_JSON_DEFINE(permissionParams,
                    (sessionId, "sessionId"), (toolCall, "toolCall"), (options, "options"))
TANDREL_JSON_DEFINE(promptParams, (sessionId, "sessionId"), (prompt, "prompt", kEmptyAsArray))
TANDREL_JSON_DEFINE(promptResult, (stopReason, "stopReason"))
TANDREL_JSON_DEFINE(sessionParams, (sessionId, "sessionId"))
TANDREL_JSON_DEFINE(setModeParams, (sessionId, "sessionId"), (modeId, "modeId"))
TANDREL_JSON_DEFINE(setConfigParams,
                    (sessionId, "sessionId"),
                    (configId, "configId"),
                    (value, "value"),
                    (type, "type", kOmitEmpty))
TANDREL_JSON_DEFINE(setConfigResult, (configOptions, "configOptions"))
TANDREL_JSON_DEFINE(permissionOutcome, (outcome, "outcome"), (optionId, "optionId", kOmitEmpty))
TANDREL_JSON_DEFINE(permissionResult, (outcome, "outcome"))

// A tool call update carries the members of a tool call.
void WriteJson(base::JsonWriter& w, const ToolCallUpdate& v) {
  // The cast selects the ToolCall overload. Without it the call would match this very function
  // again and recurse without end. With it an update is written with ToolCall's keys, and a change
  // to that list reaches updates too.
  WriteJson(w, static_cast<const ToolCall&>(v));
}
// Reads into the ToolCall part of v, so a member added to ToolCallUpdate itself would not be
// filled until this and its two sister functions handle it. The status comes back unchanged from
// ToolCall's reader.
base::Status ReadJson(const base::JsonValue& j, ToolCallUpdate& v) {
  return ReadJson(j, static_cast<ToolCall&>(v));
}
// The cursor counterpart of ReadJson. Both have to accept the same members, and both hand over to
// ToolCall's overloads for that; the result is passed on as it is.
bool ReadJsonDirect(base::JsonCursor& c, ToolCallUpdate& v) {
  return ReadJsonDirect(c, static_cast<ToolCall&>(v));
}

// Sets only type and text; the other members stay empty and carry kOmitEmpty, so Text("hi") is
// written as {"type":"text","text":"hi"}.
Content Text(std::string text) {
  Content c;
  c.type = "text";
  c.text = std::move(text);
  return c;
}

// Takes data as it is, with no encoding step, so the caller passes it in the form that goes into
// the JSON string. Both parameters are strings and a swapped pair still compiles: the MIME type
// comes first.
Content Image(std::string mime_type, std::string data) {
  Content c;
  c.type = "image";
  c.mimeType = std::move(mime_type);
  c.data = std::move(data);
  return c;
}

// The MIME type comes last here, unlike in Image, and all three parameters are strings, so the
// compiler does not catch a wrong order. With an empty mime_type, kOmitEmpty leaves mimeType out
// and only type, uri and name are written.
Content ResourceLink(std::string uri, std::string name, std::string mime_type) {
  Content c;
  c.type = "resource_link";
  c.uri = std::move(uri);
  c.name = std::move(name);
  c.mimeType = std::move(mime_type);
  return c;
}

}  // namespace tandrel::acp
