// Starts exactly the MCP server entry an agent's session is handed (a JSON
// object with command, args and env) through the official SDK's client and
// prints the names of the tools it lists, one JSON array.
//
// Usage: node mcp_helper_tools.mjs SERVER_JSON
import { Client, StdioClientTransport } from '../e2e/mcp_client.mjs';

const server = JSON.parse(process.argv[2]);
const env = { ...process.env };
for (const { name, value } of server.env) env[name] = value;
const transport = new StdioClientTransport({ command: server.command, args: server.args, env, stderr: 'inherit' });
const client = new Client({ name: 'tandrel-helper-tools', version: '1.0.0' });
await client.connect(transport);
const { tools } = await client.listTools();
console.log(JSON.stringify(tools.map((t) => t.name).sort()));
await client.close();
