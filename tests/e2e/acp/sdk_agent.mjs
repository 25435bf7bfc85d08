// A coding agent built on the official ACP SDK, for end-to-end tests of the
// client: the SDK validates every request Tandrel sends and would refuse a
// wrong one with -32602. On session/new it starts the session's MCP server
// with the MCP SDK; each prompt turn streams every update kind and asks one
// permission; the second turn waits for session/cancel.
//
// Usage: node sdk_agent.mjs DEPS_DIR [LOG]   (LOG gets one JSON line per event)
import { appendFileSync } from "node:fs";
import path from "node:path";
import { Readable, Writable } from "node:stream";
import { pathToFileURL } from "node:url";

const [depsDir, logPath] = process.argv.slice(2);
const mod = (p) => import(pathToFileURL(path.join(depsDir, "node_modules", p)).href);
const acp = await mod("@agentclientprotocol/sdk/dist/v1/stable/acp.js");
const { AGENT_METHODS: A, CLIENT_METHODS: C, PROTOCOL_VERSION } = acp;

function log(event) {
  if (logPath) appendFileSync(logPath, JSON.stringify(event) + "\n");
}

log({ pid: process.pid, token: process.env.TANDREL_GROUP_RUN ?? "" });

const configOptions = (fast, model) => [
  { id: "fast", name: "Fast", type: "boolean", currentValue: fast },
  { id: "model", name: "Model", type: "select", currentValue: model,
    options: [{ value: "small", name: "Small" }, { value: "large", name: "Large" }] },
];

let mcp = null;  // the MCP client of the session's server
let turns = 0;
let cancelTurn = null;

async function startMCP(server) {
  const { Client } = await mod("@modelcontextprotocol/sdk/dist/esm/client/index.js");
  const { StdioClientTransport } = await mod("@modelcontextprotocol/sdk/dist/esm/client/stdio.js");
  const env = { ...process.env };
  for (const e of server.env) env[e.name] = e.value;
  const client = new Client({ name: "sdk-fake", version: "1.0.0" });
  await client.connect(new StdioClientTransport({ command: server.command, args: server.args, env }));
  return client;
}

async function callTool(name, args) {
  const r = await mcp.callTool({ name, arguments: args });
  const text = r.content.map((c) => c.text ?? "").join("");
  log({ tool: name, isError: !!r.isError, text });
  return text;
}

const update = (client, sessionId, u) => client.notify(C.session_update, { sessionId, update: u });

async function permission(client, sessionId, toolCallId) {
  const answer = await client.request(C.session_request_permission, {
    sessionId,
    toolCall: { toolCallId, title: "Edit the file", kind: "edit", status: "pending" },
    options: [
      { optionId: "allow", name: "Allow", kind: "allow_once" },
      { optionId: "reject", name: "Reject", kind: "reject_once" },
    ],
  });
  log({ permission: answer.outcome });
  return answer.outcome;
}

const app = acp.agent()
  .onRequest(A.initialize, ({ params }) => {
    log({ initialize: params });
    return {
      protocolVersion: PROTOCOL_VERSION,
      agentCapabilities: {
        loadSession: false,
        promptCapabilities: { image: true, audio: false, embeddedContext: false },
        mcpCapabilities: { http: false, sse: false },
      },
      agentInfo: { name: "sdk-fake", title: "SDK fake agent", version: "2.4.0" },
      authMethods: [],
    };
  })
  .onRequest(A.session_new, async ({ params }) => {
    log({ new: params });
    if (params.mcpServers.length > 0) mcp = await startMCP(params.mcpServers[0]);
    return {
      sessionId: "sdk-1",
      modes: { currentModeId: "ask", availableModes: [
        { id: "ask", name: "Ask" }, { id: "code", name: "Code", description: "Edits files" }] },
      configOptions: configOptions(false, "small"),
    };
  })
  .onRequest(A.session_set_mode, ({ params }) => {
    log({ mode: params });
    return {};
  })
  .onRequest(A.session_set_config_option, async ({ params, client }) => {
    log({ config: params });
    await update(client, params.sessionId, { sessionUpdate: "agent_message_chunk",
      content: { type: "text", text: "config: " + JSON.stringify(params) } });
    return { configOptions: configOptions(params.type === "boolean" ? params.value : false,
                                          params.type === "boolean" ? "small" : params.value) };
  })
  .onNotification(A.session_cancel, ({ params }) => {
    log({ cancel: params });
    if (cancelTurn) cancelTurn();
  })
  .onRequest(A.session_prompt, async ({ params, client }) => {
    const sid = params.sessionId;
    turns += 1;
    log({ prompt: params.prompt });
    if (turns > 1) {
      // Waits for session/cancel while its permission request is open. The
      // client answers that request "cancelled" just after the cancel; the
      // turn ends once that answer is logged, so closing right after the
      // turn cannot lose it.
      const cancelled = new Promise((resolve) => { cancelTurn = resolve; });
      const asked = permission(client, sid, "call-wait").catch(() => {});
      await cancelled;
      await asked;
      return { stopReason: "cancelled" };
    }
    await update(client, sid, { sessionUpdate: "agent_message_chunk",
      content: { type: "text", text: "Looking at the open comments." } });
    let claimed = "";
    if (mcp) {
      const open = JSON.parse(await callTool("list_open_comments", {}));
      claimed = await callTool("claim_comment", { id: open.comments[0]?.id ?? "" });
    }
    await update(client, sid, { sessionUpdate: "tool_call", toolCallId: "call-1", title: "claim_comment",
      kind: "other", status: "in_progress", rawInput: { answer: 1.50 } });
    await update(client, sid, { sessionUpdate: "tool_call_update", toolCallId: "call-1", status: "completed",
      content: [{ type: "content", content: { type: "text", text: claimed || "no MCP server" } }] });
    await update(client, sid, { sessionUpdate: "plan", entries: [
      { content: "Fix the button", priority: "high", status: "in_progress" }] });
    await update(client, sid, { sessionUpdate: "usage_update", used: 1200, size: 200000,
      cost: { amount: 0.01, currency: "USD" } });
    await update(client, sid, { sessionUpdate: "session_info_update", title: "Fixing the button",
      updatedAt: "2026-01-01T00:00:00Z" });
    const outcome = await permission(client, sid, "call-2");
    await update(client, sid, { sessionUpdate: "agent_message_chunk",
      content: { type: "text", text: "permission: " + JSON.stringify(outcome) } });
    return { stopReason: "end_turn" };
  });

const stream = acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin));
app.connect(stream);
process.stdin.on("end", async () => {
  log({ eof: true });
  if (mcp) await mcp.close().catch(() => {});
  process.exit(0);
});
