// tandrel-agentdrive acp against the agent built on the official ACP SDK,
// whose MCP server is the real `tandrel mcp` of a fixture repository that
// `tandrel ingest` filled and that holds one open comment: the SDK accepts
// every request, the turn streams its updates in order and claims the
// comment, settings and a cancelled second turn travel as specified, and
// nothing of the agent's process group outlives close.
//
// Usage: node sdk_e2e.mjs TANDREL TANDREL_AGENTDRIVE
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { writeRun } from '../mcp_fixture.mjs';

const [tandrel, drive] = process.argv.slice(2);
const here = new URL('.', import.meta.url).pathname;
const deps = new URL('../../../deps', import.meta.url).pathname;
const tmp = mkdtempSync(join(tmpdir(), 'tandrel-acp-e2e-'));
const repo = join(tmp, 'repo');
const dataDir = join(tmp, 'data');
const env = { ...process.env, TANDREL_DATA_DIR: dataDir, GIT_CONFIG_GLOBAL: '/dev/null',
  GIT_CONFIG_NOSYSTEM: '1' };

// The fixture: a repository, one ingested run, one open comment of a person.
execFileSync('mkdir', ['-p', join(repo, 'src')]);
const git = (...args) => execFileSync('git', args, { cwd: repo, env });
git('init', '-q', '.');
writeFileSync(join(repo, 'src', 'cart.ts'), 'export const x = 1;\n');
git('add', '.');
git('-c', 'user.name=t', '-c', 'user.email=t@example.com', 'commit', '-q', '-m', 'first');
writeRun(join(tmp, 'run-a'), { run: 'run-a', journey: 'j-cart', journeyName: 'Cart', section: 'Shop',
  commit: 'c0ffee', steps: [{ screen: 'Cart' }, { screen: 'Pay' }] });
execFileSync(tandrel, ['ingest', '--project', repo, join(tmp, 'run-a')], { env });
const find = (dir, name) => readdirSync(dir).flatMap((e) => {
  const p = join(dir, e);
  return statSync(p).isDirectory() ? find(p, name) : e === name ? [p] : [];
});
const [db] = find(dataDir, 'project.db');
const sql = (text) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, text], { env }).toString().trim();
sql(`WITH f(id) AS (SELECT id FROM frames ORDER BY no LIMIT 1)
  INSERT INTO comments(id, frame_id, status, status_actor_kind, status_actor, status_at, doc)
  SELECT 'c-acp-1', f.id, 'open', 'person', 'Ann', '2026-01-01T00:00:00Z',
  json_object('ID', 'c-acp-1', 'FrameID', f.id, 'Author', 'Ann', 'Text', 'The button is cut off',
  'Status', 'open', 'CreatedAt', '2026-01-01T00:00:00Z') FROM f`);

const log = join(tmp, 'agent.log');
const script = join(tmp, 'steps.json');
const text = (t) => ({ type: 'text', text: t });
writeFileSync(script, JSON.stringify({ steps: [
  { step: 'initialize' },
  { step: 'new-session', cwd: repo, mcpServers: [{ name: 'tandrel', command: tandrel,
    args: ['mcp', '--project', repo, '--agent', 'acc-1'], env: [{ name: 'TANDREL_DATA_DIR', value: dataDir }] }] },
  { step: 'prompt', permissions: [{ select: 'allow' }], blocks: [text('Fix the comment'),
    { type: 'image', mimeType: 'image/png', data: 'iVBORw0KGgo=' },
    { type: 'resource_link', uri: `file://${repo}/src/cart.ts`, name: 'cart.ts', mimeType: 'text/plain' }] },
  { step: 'set-mode', mode: 'code' },
  { step: 'set-config', option: 'fast', value: true },
  { step: 'set-config', option: 'model', value: 'large' },
  { step: 'prompt', blocks: [text('And the other one')], permissions: [{ wait: true }], 'cancel-after-ms': 200 },
  { step: 'close' },
] }));

const out = execFileSync(drive, ['acp', script, '--', process.execPath, join(here, 'sdk_agent.mjs'), deps, log],
  { env: { ...process.env }, timeout: 60000 }).toString();
const events = out.trim().split('\n').map((l) => JSON.parse(l));
const steps = events.filter((e) => e.event === 'step');
const agentLog = readFileSync(log, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
const logged = (key) => agentLog.filter((e) => key in e).map((e) => e[key]);

for (const s of steps) assert.equal(s.error, undefined, `${s.step}: ${s.error}`);
const [init, opened, turn, , fast, model, cancelled] = steps;
assert.equal(init.result.protocolVersion, 1);
assert.deepEqual(init.result.agentInfo, { name: 'sdk-fake', title: 'SDK fake agent', version: '2.4.0' });
assert.deepEqual(opened.result.modes.availableModes.map((m) => m.id), ['ask', 'code']);
assert.deepEqual(opened.result.configOptions.map((o) => [o.id, o.type]), [['fast', 'boolean'], ['model', 'select']]);

const kinds = events.filter((e) => e.event === 'update').map((e) => e.kind);
assert.deepEqual(kinds.slice(0, 6), ['agent_message_chunk', 'tool_call', 'tool_call_update', 'plan',
  'usage_update', 'session_info_update']);
assert.equal(turn.result.stopReason, 'end_turn');
const perms = events.filter((e) => e.event === 'permission');
assert.deepEqual(perms.map((p) => p.answer), ['select allow', 'wait']);
assert.deepEqual(logged('permission'), [{ outcome: 'selected', optionId: 'allow' }, { outcome: 'cancelled' }]);

// The claim went through the real MCP server into the store.
assert.deepEqual(agentLog.filter((e) => 'tool' in e).map((e) => [e.tool, e.isError]),
  [['list_open_comments', false], ['claim_comment', false]]);
assert.equal(sql(`SELECT group_concat(from_status || '>' || to_status || ' ' || actor_kind || ' ' || actor, ', ')
  FROM (SELECT * FROM comment_status_log WHERE comment_id = 'c-acp-1' ORDER BY no)`), 'open>working agent acc-1');
assert.equal(sql(`SELECT status FROM comments WHERE id = 'c-acp-1'`), 'working');

// A boolean value carries "type": "boolean"; a string none.
assert.deepEqual(logged('config').map((c) => c.type ?? null), ['boolean', null]);
assert.equal(fast.result[0].currentValue, true);
assert.equal(model.result[1].currentValue, 'large');

assert.equal(cancelled.result.stopReason, 'cancelled');
assert.deepEqual(logged('cancel'), [{ sessionId: 'sdk-1' }]);

// Nothing of the group is left: neither the agent nor the tandrel mcp it started.
const [{ pid, token }] = agentLog.filter((e) => 'pid' in e);
assert.ok(token, 'the agent carries a run token');
const left = readdirSync('/proc').filter((n) => /^\d+$/.test(n)).filter((n) => {
  try {
    const stat = readFileSync(`/proc/${n}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if ('ZXx'.includes(fields[0])) return false;
    if (fields[2] === String(pid)) return true;
    return readFileSync(`/proc/${n}/environ`).toString().split('\0').includes(`TANDREL_GROUP_RUN=${token}`);
  } catch {
    return false;
  }
});
assert.deepEqual(left, []);

rmSync(tmp, { recursive: true, force: true });
console.log('ok');
