// Tandrel's data and cache folders on a small file system that fills up:
// `tandrel ingest`, `tandrel index` and an agent's store write through
// `tandrel mcp` each stop with an error naming the folder that needs space,
// the store stays whole, and the same command finishes once space is back.
//
// Usage: node fulldisk.mjs TANDREL_PROGRAM MOUNT
// MOUNT is an empty file system of its own (fulldisk.sh makes one).
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, rmSync, statfsSync, writeSync } from 'node:fs';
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
const run = (args) => new Promise((resolve) => {
  execFile(program, args, { env, encoding: 'utf8', maxBuffer: 64 << 20 }, (err, stdout, stderr) =>
    resolve({ code: err ? (err.code ?? 1) : 0, stdout, stderr }));
});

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

// An agent's write through the MCP server.
const transport = new StdioClientTransport({ command: program, args: ['mcp', '--project', repo, '--agent', 'a'], env, stderr: 'pipe' });
const client = new Client({ name: 'tandrel-fulldisk', version: '1.0.0' });
await client.connect(transport);
const boards = () => Number(sql(db, 'SELECT count(*) FROM boards'));
const had = boards();
fill(0);
const refused = await client.callTool({ name: 'create_board', arguments: { name: 'On a full disk' } });
assert.equal(refused.isError, true, JSON.stringify(refused));
assert.ok(refused.content[0].text.includes(projectDir), refused.content[0].text);
room();
assert.equal(sql(db, 'PRAGMA integrity_check'), 'ok');
assert.equal(boards(), had);
const made = await client.callTool({ name: 'create_board', arguments: { name: 'On a full disk' } });
assert.equal(made.isError, undefined, made.content?.[0]?.text);
assert.equal(boards(), had + 1);
await client.close();
checked.push(`create_board refused with "${refused.content[0].text}" and made the board once space was back`);

for (const line of checked) console.log(`fulldisk: ${line}`);
rmSync(tmp, { recursive: true, force: true });
