// The plan and one epic as a coding agent reads them through `tandrel mcp`
// with the official MCP SDK's client: one JSON line each, the structured
// replies the SDK checked against the tools' output schemas.
//
// Usage: node mcp_plan.mjs TANDREL_PROGRAM REPO EPIC_ID   (TANDREL_DATA_DIR from the environment)
import { Client, StdioClientTransport } from '../e2e/mcp_client.mjs';

const [program, repo, epic] = process.argv.slice(2);
const client = new Client({ name: 'tandrel-app-plan', version: '1.0.0' });
await client.connect(new StdioClientTransport({
  command: program, args: ['mcp', '--project', repo, '--agent', 'acc-1'], env: process.env, stderr: 'inherit',
}));
await client.listTools();
for (const [name, args] of [['get_plan', {}], ['get_epic', { id: epic }]]) {
  const r = await client.callTool({ name, arguments: args });
  console.log(JSON.stringify({ tool: name, isError: r.isError ?? false, reply: r.structuredContent ?? r.content }));
}
await client.close();
