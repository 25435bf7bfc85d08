// The official MCP SDK's client, from the copy pinned in deps/, for the
// end-to-end scripts that drive `tandrel mcp` as a coding agent would.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const sdk = (p) => require.resolve(`@modelcontextprotocol/sdk/${p}`, {
  paths: [new URL('../../deps/node_modules', import.meta.url).pathname],
});
export const { Client } = await import(sdk('client/index.js'));
export const { StdioClientTransport } = await import(sdk('client/stdio.js'));
