// Several of Tandrel's own programs on one project at once, as a team and its
// agents use it: two `tandrel mcp` servers writing replies, boards and epics
// for two agents, a third reading what they wrote, `tandrel ingest` landing a
// run folder while it grows, two `tandrel index` runs, `tandrel lsp` answering
// lenses and `tandrel gc --dry-run` in a loop. Afterwards every row a writer
// was told it wrote is there exactly once, the store passes its integrity
// check, nobody saw a busy error and no reader saw half of one write.
//
// Usage: node soak.mjs TANDREL_PROGRAM [SECONDS]   (NODE_PATH=deps/node_modules)
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client, StdioClientTransport } from '../e2e/mcp_client.mjs';
import { writeRun } from '../e2e/mcp_fixture.mjs';

const require = createRequire(import.meta.url);
const rpc = require('vscode-languageserver-protocol/node');

const program = process.argv[2];
const seconds = Number(process.argv[3] || 20);
assert.ok(program && seconds > 0, 'usage: node soak.mjs TANDREL_PROGRAM [SECONDS]');

const tmp = mkdtempSync(join(tmpdir(), 'tandrel-soak-'));
const repo = join(tmp, 'repo');
const env = {
  ...process.env, TANDREL_DATA_DIR: join(tmp, 'data'), TANDREL_CACHE_DIR: join(tmp, 'cache'),
  GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1',
};
const sh = (cmd, args, opts = {}) => execFileSync(cmd, args, { env, encoding: 'utf8', ...opts }).trim();
// A program run to its end: its exit code and output, never a throw.
const run = (cmd, args) => new Promise((resolve) => {
  execFile(cmd, args, { env, encoding: 'utf8', maxBuffer: 64 << 20 }, (err, stdout, stderr) =>
    resolve({ code: err ? (err.code ?? 1) : 0, stdout, stderr }));
});

// The repository: a few TypeScript files, so index and the lenses have code.
const cart = 'export function addToCart(cart: string[], item: string): string[] {\n  return [...cart, item];\n}\n';
mkdirSync(join(repo, 'src'), { recursive: true });
writeFileSync(join(repo, 'src', 'cart.ts'), cart);
for (let i = 0; i < 40; i++) {
  writeFileSync(join(repo, 'src', `m${i}.ts`), `import { addToCart } from './cart';\nexport const v${i} = addToCart([], 'x${i}');\n`);
}
sh('git', ['-C', repo, 'init', '-q', '-b', 'main']);
sh('git', ['-C', repo, 'add', '-A']);
sh('git', ['-C', repo, '-c', 'user.name=t', '-c', 'user.email=t@example.com', 'commit', '-q', '-m', 'first']);
const commit = sh('git', ['-C', repo, 'rev-parse', 'HEAD']);
const root = sh('git', ['-C', repo, 'rev-list', '--max-parents=0', 'HEAD']);

// A first run, so the comments have a frame and the lenses a step.
const first = join(tmp, 'runs', 'first');
writeRun(first, { run: 'first', journey: 'buy', journeyName: 'Buy one thing', section: 'Shop', commit,
  steps: [{ screen: 'Home' }, { screen: 'Cart', code: [{ file: 'src/cart.ts', symbol: 'addToCart', lines: '2F' }] }] });
sh(program, ['ingest', '--project', repo, first]);
const db = join(env.TANDREL_DATA_DIR, 'projects', root, 'project.db');
const sql = (text) => sh('sqlite3', ['-cmd', '.timeout 10000', db, text]);

// A person's comments, each agent working its own.
const kComments = 10;
sql(`WITH f(id) AS (SELECT id FROM frames ORDER BY no LIMIT 1)
  INSERT INTO comments(id, frame_id, status, status_actor_kind, status_actor, status_at, doc)
  SELECT a.p || '-' || value, f.id, 'open', 'person', 'Ann', '2026-01-01T00:00:00Z',
  json_object('ID', a.p || '-' || value, 'FrameID', f.id, 'Author', 'Ann', 'Text', 'Look here',
  'Status', 'open', 'CreatedAt', '2026-01-01T00:00:00Z')
  FROM generate_series(1, ${kComments}), f, (SELECT 'ca' AS p UNION ALL SELECT 'cb') AS a`);

const deadline = Date.now() + seconds * 1000;
const going = () => Date.now() < deadline;
const busy = [];  // every busy or locked error any caller saw
const noteBusy = (who, text) => { if (/busy|locked/i.test(text)) busy.push(`${who}: ${text}`); };

async function mcp(agent) {
  const transport = new StdioClientTransport({
    command: program, args: ['mcp', '--project', repo, '--agent', agent], env, stderr: 'pipe' });
  const client = new Client({ name: 'tandrel-soak', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

async function call(client, who, name, args) {
  const r = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  if (r.isError) {
    noteBusy(who, r.content?.[0]?.text ?? '');
    throw new Error(`${who}: ${name}: ${r.content?.[0]?.text}`);
  }
  return r.structuredContent;
}

// One agent: claims its comments, then replies, makes boards of two notes and
// epics by turns until the time is up. Returns what it was told it wrote.
async function agent(name, prefix) {
  const client = await mcp(name);
  const wrote = { replies: [], boards: [], epics: [] };
  for (let i = 1; i <= kComments; i++) await call(client, name, 'claim_comment', { id: `${prefix}-${i}` });
  for (let n = 0; going(); n++) {
    const tag = `${name}-${n}`;
    if (n % 3 === 0) {
      await call(client, name, 'reply_to_comment', { id: `${prefix}-${1 + (n % kComments)}`, text: `reply ${tag}` });
      wrote.replies.push(`reply ${tag}`);
    } else if (n % 3 === 1) {
      const { id } = await call(client, name, 'create_board', { name: `board ${tag}` });
      await call(client, name, 'add_board_items', { board_id: id, items: [
        { kind: 'note', text: `left ${tag}` }, { kind: 'note', text: `right ${tag}` }] });
      wrote.boards.push(id);
    } else {
      const made = await call(client, name, 'create_epic', { name: `epic ${tag}` });
      await call(client, name, 'update_epic', { id: made.epic.id, horizon: 'now' });
      wrote.epics.push(made.epic.id);
    }
  }
  await client.close();
  return wrote;
}

// A reader beside the writers: a board never shows one note of a pair, and a
// thread never loses a reply it showed before.
async function reader() {
  const client = await mcp('reader');
  let reads = 0;
  const replies = new Map();
  while (going()) {
    const { boards } = await call(client, 'reader', 'list_boards', {});
    for (const b of boards.slice(-5)) {
      const got = await call(client, 'reader', 'get_board', { id: b.id });
      assert.equal(got.items.length % 2, 0, `board ${b.id} showed half of a write: ${got.items.length} items`);
      reads++;
    }
    for (const id of ['ca-1', 'cb-1']) {
      const c = await call(client, 'reader', 'get_comment', { id });
      const count = c.comment?.replies ?? c.replies ?? (c.thread || []).length;
      assert.ok(count >= (replies.get(id) ?? 0), `comment ${id} went from ${replies.get(id)} replies to ${count}`);
      replies.set(id, count);
      reads++;
    }
  }
  await client.close();
  return reads;
}

// A run folder that grows a step at a time while `tandrel ingest` lands it again and again.
async function growingRun() {
  const dir = join(tmp, 'runs', 'grow');
  const steps = Array.from({ length: 60 }, (_, i) => ({ screen: `Screen ${i % 7}` }));
  writeRun(dir, { run: 'grow', journey: 'walk', journeyName: 'Walk about', section: 'Shop', commit, steps });
  const lines = readFileSync(join(dir, 'trace.ndjson'), 'utf8').trim().split('\n');
  writeFileSync(join(dir, 'trace.ndjson'), lines.slice(0, 2).join('\n') + '\n');
  const rest = lines.slice(2);
  let ingests = 0;
  const writer = (async () => {
    const pause = Math.max(5, Math.floor((seconds * 1000 * 0.6) / rest.length));
    for (const line of rest) {
      appendFileSync(join(dir, 'trace.ndjson'), line + '\n');
      await new Promise((r) => setTimeout(r, pause));
    }
  })();
  let done = false;
  writer.then(() => { done = true; });
  while (!done || ingests === 0) {
    const r = await run(program, ['ingest', '--project', repo, dir]);
    noteBusy('ingest', r.stderr);
    assert.equal(r.code, 0, `ingest: ${r.stderr}`);
    ingests++;
  }
  const last = await run(program, ['ingest', '--project', repo, dir]);
  assert.equal(last.code, 0, `ingest: ${last.stderr}`);
  // The last pass lands the rest, or finds the run landed whole by the one before it.
  assert.match(last.stdout, /^grow: (passed |skipped: already landed \(passed\))/);
  return { ingests: ingests + 1, steps: steps.length };
}

async function index() {
  const runs = await Promise.all([1, 2].map(() => run(program, ['index', repo, '--json'])));
  for (const r of runs) {
    noteBusy('index', r.stderr);
    assert.equal(r.code, 0, `index: ${r.stderr}`);
  }
  return runs.length;
}

async function gcLoop() {
  let n = 0;
  while (going()) {
    const r = await run(program, ['gc', '--dry-run']);
    noteBusy('gc', r.stderr);
    assert.equal(r.code, 0, `gc --dry-run: ${r.stderr}`);
    n++;
  }
  return n;
}

// An editor asking for the lenses of the chosen step's file over and over.
async function lenses() {
  const [stepId, frameId] = sql("SELECT id, frame_after_id FROM steps WHERE seq = 2 AND id LIKE 'first/%'").split('|');
  const focusDir = join(env.TANDREL_DATA_DIR, 'projects', root);
  writeFileSync(join(focusDir, 'editor-focus.json.tmp'), JSON.stringify({ stepId, frameId }), { mode: 0o600 });
  execFileSync('mv', [join(focusDir, 'editor-focus.json.tmp'), join(focusDir, 'editor-focus.json')]);
  const child = spawn(program, ['lsp', '--stdio'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const conn = rpc.createProtocolConnection(new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin));
  conn.onRequest(() => null);
  conn.onNotification(() => {});
  conn.listen();
  await conn.sendRequest('initialize', { processId: process.pid, rootUri: null, capabilities: {},
    workspaceFolders: [{ uri: 'file://' + repo, name: 'repo' }] });
  conn.sendNotification('initialized', {});
  const uri = 'file://' + join(repo, 'src', 'cart.ts');
  conn.sendNotification('textDocument/didOpen', { textDocument: { uri, languageId: 'typescript', version: 1, text: cart } });
  let answered = 0;
  let shown = 0;
  while (going()) {
    const got = await conn.sendRequest('textDocument/codeLens', { textDocument: { uri } });
    answered++;
    if ((got || []).length > 0) shown++;
    await new Promise((r) => setTimeout(r, 20));
  }
  await conn.sendRequest('shutdown');
  conn.sendNotification('exit');
  await new Promise((r) => child.on('exit', r));
  noteBusy('lsp', stderr);
  assert.ok(shown > 0, `no lens was ever shown for the chosen step (${answered} answers): ${stderr}`);
  return answered;
}

const [a, b, reads, grown, indexed, gcs, lensCount] = await Promise.all([
  agent('agent-a', 'ca'), agent('agent-b', 'cb'), reader(), growingRun(), index(), gcLoop(), lenses()]);

// Every row each writer was told it wrote is there exactly once.
const once = (what, query, keys) => {
  const seen = sql(query).split('\n').filter(Boolean);
  const counts = new Map();
  for (const k of seen) counts.set(k, (counts.get(k) ?? 0) + 1);
  for (const k of keys) assert.equal(counts.get(k), 1, `${what} ${k} is there ${counts.get(k) ?? 0} times`);
};
const replies = [...a.replies, ...b.replies];
const boards = [...a.boards, ...b.boards];
const epics = [...a.epics, ...b.epics];
once('reply', "SELECT json_extract(doc, '$.text') FROM comment_thread", replies);
once('board', 'SELECT id FROM boards', boards);
once('epic', 'SELECT id FROM epics', epics);
const notes = Number(sql(`SELECT count(*) FROM board_items WHERE board_id IN (${boards.map((id) => `'${id}'`).join(',') || "''"})`));
assert.equal(notes, boards.length * 2, 'board notes');
const grownSteps = sql("SELECT count(*), count(DISTINCT id) FROM steps WHERE id LIKE 'grow/%'");
assert.equal(grownSteps, `${grown.steps}|${grown.steps}`, 'steps of the growing run');
assert.equal(sql('PRAGMA integrity_check'), 'ok');
assert.deepEqual(busy, [], 'busy errors');

console.log(`soak: ${seconds}s, ${replies.length} replies, ${boards.length} boards of 2 notes, ${epics.length} epics ` +
  `written and found once; ${reads} reads whole; ${grown.steps} steps landed by ${grown.ingests} ingests; ` +
  `${indexed} index runs; ${lensCount} lens answers; ${gcs} gc dry runs; integrity ok; no busy error`);
rmSync(tmp, { recursive: true, force: true });
