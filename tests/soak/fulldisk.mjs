// Tandrel's data and cache folders on a small file system that fills up:
// `tandrel ingest`, `tandrel index` and an agent's store write through
// `tandrel mcp` each stop with an error naming the folder that needs space,
// the store stays whole, and the same command finishes once space is back.
// The disk fills before their first write, and again in the middle of an
// index (held inside a write by the store's TANDREL_TEST_PAUSE_AT_STATEMENT
// hook, half way through what a whole index writes) and of an MCP session
// (inside its second write, after a first that landed).
//
// Usage: node fulldisk.mjs TANDREL_PROGRAM MOUNT
// MOUNT is an empty file system of its own (fulldisk.sh makes one).
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, statfsSync, writeSync } from 'node:fs';
import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client, StdioClientTransport } from '../e2e/mcp_client.mjs';
import { writeRun } from '../e2e/mcp_fixture.mjs';

const [program, mount] = process.argv.slice(2);
assert.ok(program && mount, 'usage: node fulldisk.mjs TANDREL_PROGRAM MOUNT');

const tmp = mkdtempSync(join(tmpdir(), 'tandrel-fulldisk-'));
const repo = join(tmp, 'repo');
const dataDir = join(mount, 'data');
const env = { ...process.env, TANDREL_DATA_DIR: dataDir, TANDREL_CACHE_DIR: join(mount, 'cache'),
  GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1' };
const sh = (cmd, args) => execFileSync(cmd, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
const run = (args, more = {}) => new Promise((resolve) => {
  execFile(program, args, { env: { ...env, ...more }, encoding: 'utf8', maxBuffer: 64 << 20 }, (err, stdout, stderr) =>
    resolve({ code: err ? (err.code ?? 1) : 0, stdout, stderr }));
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, cond, ms = 60000) {
  const end = Date.now() + ms;
  while (!cond()) {
    assert.ok(Date.now() < end, `no ${what} within ${ms} ms`);
    await sleep(5);
  }
}
// The count of statements inside writes a run printed at its exit.
const statementsOf = (stderr) => {
  const m = /tandrel: (\d+) statements inside writes/.exec(stderr);
  assert.ok(m, `no statement count: ${stderr}`);
  return Number(m[1]);
};
// Where the store holds a paused write.
const pause = join(tmp, 'paused');

// Fills the file system until `leave` bytes are free; `room()` takes the filler away.
const filler = join(mount, 'filler');
function fill(leave) {
  const fd = openSync(filler, 'a');
  const block = Buffer.alloc(1 << 16, 0x5a);
  try {
    for (;;) {
      const s = statfsSync(mount);
      const free = s.bavail * s.bsize;
      if (free <= leave) break;
      writeSync(fd, block, 0, Math.min(block.length, free - leave));
    }
  } catch (e) {
    if (e.code !== 'ENOSPC') throw e;
  } finally {
    closeSync(fd);
  }
}
const room = () => rmSync(filler, { force: true });

mkdirSync(join(repo, 'src'), { recursive: true });
for (let i = 0; i < 200; i++) {
  const body = Array.from({ length: 20 }, (_, k) => `export function f${i}_${k}(a: number): number {\n  return a + ${k};\n}\n`).join('');
  writeFileSync(join(repo, 'src', `m${i}.ts`), body);
}
sh('git', ['-C', repo, 'init', '-q', '-b', 'main']);
sh('git', ['-C', repo, 'add', '-A']);
sh('git', ['-C', repo, '-c', 'user.name=t', '-c', 'user.email=t@example.com', 'commit', '-q', '-m', 'first']);
const commit = sh('git', ['-C', repo, 'rev-parse', 'HEAD']);
const root = sh('git', ['-C', repo, 'rev-list', '--max-parents=0', 'HEAD']);
const projectDir = join(dataDir, 'projects', root);
const db = join(projectDir, 'project.db');
const sql = (file, text) => sh('sqlite3', ['-cmd', '.timeout 10000', file, text]);
const checked = [];

// The store exists before the disk fills.
const small = join(tmp, 'runs', 'small');
writeRun(small, { run: 'small', journey: 'j', journeyName: 'J', section: 'S', commit, steps: [{ screen: 'Home' }] });
assert.equal((await run(['ingest', '--project', repo, small])).code, 0);

// ingest: a run larger than the room left.
const big = join(tmp, 'runs', 'big');
const kSteps = 300;
writeRun(big, { run: 'big', journey: 'walk', journeyName: 'Walk', section: 'S', commit,
  steps: Array.from({ length: kSteps }, (_, i) => ({ screen: `Screen ${i % 11}` })) });
fill(150 << 10);
const full = await run(['ingest', '--project', repo, big]);
assert.equal(full.code, 1, `ingest on a full disk: ${full.stdout}${full.stderr}`);
assert.ok(full.stderr.includes(`no space left for ${projectDir}`), full.stderr);
assert.equal(sql(db, 'PRAGMA integrity_check'), 'ok');
room();
const again = await run(['ingest', '--project', repo, big]);
assert.equal(again.code, 0, again.stderr);
assert.equal(sql(db, "SELECT count(*), count(DISTINCT id) FROM steps WHERE id LIKE 'big/%'"), `${kSteps}|${kSteps}`);
checked.push(`ingest stopped with "${full.stderr.trim().split('\n').pop()}" and landed all ${kSteps} steps once space was back`);

// index: the symbol graph beside the store, with no room for it.
const ref = join(tmp, 'ref', 'symbols.db');
mkdirSync(join(tmp, 'ref'));
assert.equal((await run(['index', repo, '--db', ref])).code, 0);
const counts = (file) => sql(file, 'SELECT (SELECT count(*) FROM file), (SELECT count(*) FROM symbol), (SELECT count(*) FROM ref)');
fill(20 << 10);
const idx = await run(['index', repo]);
assert.notEqual(idx.code, 0, `index on a full disk: ${idx.stdout}`);
assert.ok(idx.stderr.includes(projectDir), `index names no folder: ${idx.stderr}`);
const graph = join(projectDir, 'symbols.db');
room();
if (existsSync(graph)) {
  try { assert.equal(sql(graph, 'PRAGMA integrity_check'), 'ok'); } catch (e) {
    // A graph whose first page never reached the disk is no database yet.
    assert.match(String(e.stderr), /no such table|not a database/);
  }
}
const idx2 = await run(['index', repo]);
assert.equal(idx2.code, 0, idx2.stderr);
assert.equal(counts(graph), counts(ref));
checked.push(`index stopped with "${idx.stderr.trim().split('\n').pop()}" and gave ${counts(ref).replaceAll('|', '/')} files/symbols/refs once space was back`);

// index again, the disk filled while it is held half way through its writes.
const refRun = await run(['index', repo, '--db', ref, '--rebuild'], { TANDREL_TEST_KILL_AT_STATEMENT: '0' });
assert.equal(refRun.code, 0, refRun.stderr);
const half = Math.ceil(statementsOf(refRun.stderr) / 2);
const held = run(['index', repo, '--rebuild'], { TANDREL_TEST_PAUSE_AT_STATEMENT: `${half}:${pause}` });
await until('paused write of index', () => existsSync(pause));
const heldAt = readFileSync(pause, 'utf8').trim().split('/').pop();
fill(0);
rmSync(pause);
const mid = await held;
assert.notEqual(mid.code, 0, `index filled in the middle: ${mid.stdout}`);
assert.ok(mid.stderr.includes(projectDir), `index names no folder: ${mid.stderr}`);
room();
assert.equal(sql(graph, 'PRAGMA integrity_check'), 'ok');
const mid2 = await run(['index', repo]);
assert.equal(mid2.code, 0, mid2.stderr);
assert.equal(counts(graph), counts(ref));
checked.push(`index filled inside its write (${heldAt}) stopped with "${mid.stderr.trim().split('\n').pop()}" and gave the same counts once space was back`);

// An agent's write through the MCP server.
const session = async (more, fn) => {
  const transport = new StdioClientTransport({ command: program, args: ['mcp', '--project', repo, '--agent', 'a'],
    env: { ...env, ...more }, stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (d) => { stderr += d; });
  const client = new Client({ name: 'tandrel-fulldisk', version: '1.0.0' });
  await client.connect(transport);
  await fn(client);
  await client.close();
  return stderr;
};
const board = (client, name) => client.callTool({ name: 'create_board', arguments: { name } });
const boards = () => Number(sql(db, 'SELECT count(*) FROM boards'));
let had = boards();
await session({}, async (client) => {
  fill(0);
  const refused = await board(client, 'On a full disk');
  assert.equal(refused.isError, true, JSON.stringify(refused));
  assert.ok(refused.content[0].text.includes(projectDir), refused.content[0].text);
  room();
  assert.equal(sql(db, 'PRAGMA integrity_check'), 'ok');
  assert.equal(boards(), had);
  const made = await board(client, 'On a full disk');
  assert.equal(made.isError, undefined, made.content?.[0]?.text);
  assert.equal(boards(), had + 1);
  checked.push(`create_board refused with "${refused.content[0].text}" and made the board once space was back`);
});

// A session whose second write is held inside its transaction while the disk
// fills: the first stays, the second is refused whole, a third lands.
const first = statementsOf(await session({ TANDREL_TEST_KILL_AT_STATEMENT: '0' }, async (client) => {
  assert.equal((await board(client, 'Counted')).isError, undefined);
}));
had = boards();
await session({ TANDREL_TEST_PAUSE_AT_STATEMENT: `${first + 1}:${pause}` }, async (client) => {
  const before = await board(client, 'Before the disk filled');
  assert.equal(before.isError, undefined, before.content?.[0]?.text);
  assert.ok(!existsSync(pause), 'the first write of the session was held');
  const second = board(client, 'While it filled');
  await until('paused write of the MCP session', () => existsSync(pause));
  fill(0);
  rmSync(pause);
  const refused = await second;
  assert.equal(refused.isError, true, JSON.stringify(refused));
  assert.ok(refused.content[0].text.includes(projectDir), refused.content[0].text);
  room();
  assert.equal(sql(db, 'PRAGMA integrity_check'), 'ok');
  assert.equal(boards(), had + 1);
  const after = await board(client, 'While it filled');
  assert.equal(after.isError, undefined, after.content?.[0]?.text);
  assert.equal(boards(), had + 2);
  checked.push(`an MCP session's second create_board, filled inside its write, refused with "${refused.content[0].text}"; the first kept, a third made once space was back`);
});

for (const line of checked) console.log(`fulldisk: ${line}`);
rmSync(tmp, { recursive: true, force: true });
