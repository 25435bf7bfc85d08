// One coding agent's moves on one comment, through the official MCP SDK's
// client over `tandrel mcp`, as the shell's Tasks tests watch them land.
// The data folder is the caller's (TANDREL_DATA_DIR).
//
// Usage: node mcp_card.mjs TANDREL_PROGRAM REPO AGENT COMMENT_ID STEP...
// where a STEP is "claim", "ask:QUESTION", "submit:SUMMARY" or "reply:TEXT".
import assert from 'node:assert/strict';
import { Client, StdioClientTransport } from './mcp_client.mjs';

const [program, repo, agent, id, ...steps] = process.argv.slice(2);
const transport = new StdioClientTransport({
  command: program, args: ['mcp', '--project', repo, '--agent', agent], env: process.env, stderr: 'inherit',
});
const client = new Client({ name: 'tandrel-card', version: '1.0.0' });
await client.connect(transport);
for (const step of steps) {
  const colon = step.indexOf(':');
  const [verb, words] = colon < 0 ? [step, ''] : [step.slice(0, colon), step.slice(colon + 1)];
  const call = {
    claim: { name: 'claim_comment', arguments: { id } },
    ask: { name: 'ask_person', arguments: { id, question: words } },
    submit: { name: 'submit_for_review', arguments: { id, summary: words } },
    reply: { name: 'reply_to_comment', arguments: { id, text: words } },
  }[verb];
  assert.ok(call, `unknown step ${step}`);
  const r = await client.callTool(call);
  assert.equal(r.isError, undefined, `${call.name}: ${r.content?.[0]?.text}`);
}
await client.close();
console.log('moved');
