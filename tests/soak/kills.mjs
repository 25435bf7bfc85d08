// `tandrel ingest`, `tandrel index` and `tandrel gc` killed with SIGKILL at
// twenty points each, picked from the program's own progress with a seeded
// generator: after each kill the store passes its integrity check, and the
// same command run again leaves the state whole (no step lost or doubled, the
// same symbol counts as a run never killed, every live file kept and every
// stale one gone), with nothing outside the data and cache folders touched.
//
// Usage: node kills.mjs TANDREL_PROGRAM [POINTS] [SEED]
// The seed is printed; give it back to repeat a run's points.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { writeRun } from '../e2e/mcp_fixture.mjs';
import { listing, seededRandom } from './seeded.mjs';

const program = process.argv[2];
const points = Number(process.argv[3] || 20);
const seed = Number(process.argv[4] || process.env.TANDREL_KILL_SEED || Math.floor(Math.random() * 2 ** 31));
assert.ok(program && points > 0, 'usage: node kills.mjs TANDREL_PROGRAM [POINTS] [SEED]');
console.log(`kills: seed ${seed}`);

const random = seededRandom(seed);

const tmp = mkdtempSync(join(tmpdir(), 'tandrel-kills-'));
const repo = join(tmp, 'repo');
const dataDir = join(tmp, 'data');
const cacheDir = join(tmp, 'cache');
const env = { ...process.env, TANDREL_DATA_DIR: dataDir, TANDREL_CACHE_DIR: cacheDir,
  GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1' };
const sh = (cmd, args) => execFileSync(cmd, args, { env, encoding: 'utf8', maxBuffer: 64 << 20,
  stdio: ['ignore', 'pipe', 'pipe'] }).trim();
const run = (args) => new Promise((resolve) => {
  execFile(program, args, { env, encoding: 'utf8', maxBuffer: 64 << 20 }, (err, stdout, stderr) =>
    resolve({ code: err ? (err.code ?? 1) : 0, stdout, stderr }));
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts the program and kills it once `reached()` says its progress got to
// the point; a program that ends first is fine (the point lay past its end).
async function killAt(args, reached) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  let ended = false;
  exited.then(() => { ended = true; });
  while (!ended && !reached()) await sleep(1);
  if (!ended) child.kill('SIGKILL');
  const how = await exited;
  assert.ok(how.signal === 'SIGKILL' || how.code === 0, `${args[0]} failed before its kill: ${stderr}`);
  return how.signal === 'SIGKILL';
}

// The repository: enough TypeScript for index to take a while.
mkdirSync(join(repo, 'src'), { recursive: true });
for (let i = 0; i < 300; i++) {
  const body = Array.from({ length: 30 }, (_, k) =>
    `export function f${i}_${k}(a: number): number {\n  return a + ${k} + (${i > 0 ? `f${i - 1}_${k}(a)` : '0'});\n}\n`).join('');
  writeFileSync(join(repo, 'src', `m${i}.ts`), `import { f${Math.max(0, i - 1)}_0 } from './m${Math.max(0, i - 1)}';\n${body}`);
}
sh('git', ['-C', repo, 'init', '-q', '-b', 'main']);
sh('git', ['-C', repo, 'add', '-A']);
sh('git', ['-C', repo, '-c', 'user.name=t', '-c', 'user.email=t@example.com', 'commit', '-q', '-m', 'first']);
const commit = sh('git', ['-C', repo, 'rev-parse', 'HEAD']);
const root = sh('git', ['-C', repo, 'rev-list', '--max-parents=0', 'HEAD']);
const db = join(dataDir, 'projects', root, 'project.db');
const sql = (file, text) => sh('sqlite3', ['-cmd', '.timeout 10000', file, text]);
const repoBefore = listing(repo);

// ingest: each point lands a new run of kSteps steps, killed once the store
// holds `target` of them; the second ingest of the folder finishes the run.
const kSteps = 120;
let ingestKills = 0;
for (let p = 0; p < points; p++) {
  const name = `k${p}`;
  const dir = join(tmp, 'runs', name);
  writeRun(dir, { run: name, journey: 'walk', journeyName: 'Walk', section: 'Shop', commit,
    steps: Array.from({ length: kSteps }, (_, i) => ({ screen: `Screen ${i % 9}` })) });
  const target = Math.floor(random() * kSteps);
  const folder = listing(dir);
  // Before its first migration the store has no steps table: nothing landed yet.
  const landed = () => {
    try { return Number(sql(db, `SELECT count(*) FROM steps WHERE id LIKE '${name}/%'`)); } catch { return 0; }
  };
  if (await killAt(['ingest', '--project', repo, dir], () => landed() >= target)) ingestKills++;
  if (existsSync(db)) assert.equal(sql(db, 'PRAGMA integrity_check'), 'ok', `after killing ingest at ${target}`);
  const again = await run(['ingest', '--project', repo, dir]);
  assert.equal(again.code, 0, `ingest after a kill at ${target}: ${again.stderr}`);
  assert.equal(listing(dir), folder, `the run folder changed under ingest`);
  for (let q = 0; q <= p; q++) {
    assert.equal(sql(db, `SELECT count(*), count(DISTINCT id) FROM steps WHERE id LIKE 'k${q}/%'`),
      `${kSteps}|${kSteps}`, `run k${q} after the kill at ${target} of k${p}`);
  }
}

// index: killed at a point of a full run's time; the next run gives the
// counts of a run never killed.
const symbols = join(dataDir, 'projects', root, 'symbols.db');
const counts = () => sql(symbols, 'SELECT (SELECT count(*) FROM file), (SELECT count(*) FROM symbol), (SELECT count(*) FROM ref), (SELECT count(*) FROM ref_edge)');
const t0 = Date.now();
const full = await run(['index', repo, '--rebuild']);
assert.equal(full.code, 0, full.stderr);
const fullMs = Date.now() - t0;
const want = counts();
let indexKills = 0;
for (let p = 0; p < points; p++) {
  const at = Date.now() + random() * fullMs * 0.8;
  // Every other point starts from nothing; the rest from a whole graph.
  if (p % 2 === 0) rmSync(symbols, { force: true });
  if (await killAt(['index', repo, '--rebuild'], () => Date.now() >= at)) indexKills++;
  if (existsSync(symbols)) assert.equal(sql(symbols, 'PRAGMA integrity_check'), 'ok');
  const again = await run(['index', repo]);
  assert.equal(again.code, 0, `index after a kill: ${again.stderr}`);
  assert.equal(counts(), want, `index counts after the kill at point ${p}`);
}

// gc: stale thumbnail folders to reclaim beside live ones; killed once
// `target` stale ones are left.
const thumbs = join(cacheDir, 'thumbs');
// A whole gc first takes what the finished runs no longer need (their raw
// traces); the blobs left are the live ones.
assert.equal((await run(['gc'])).code, 0);
const live = sql(db, 'SELECT hash FROM blobs ORDER BY hash').split('\n').filter(Boolean);
const old = (Date.now() - 3 * 3600 * 1000) / 1000;
const put = (hash) => {
  mkdirSync(join(thumbs, hash), { recursive: true });
  writeFileSync(join(thumbs, hash, '135.jpg'), 'thumb');
  utimesSync(join(thumbs, hash, '135.jpg'), old, old);
  utimesSync(join(thumbs, hash), old, old);
};
for (const h of live) put(h);
const stale = (p) => Array.from({ length: 400 }, (_, i) => `${p.toString(16).padStart(4, '0')}${i.toString(16).padStart(60, '0')}`);
let gcKills = 0;
let emptied = 0;
for (let p = 0; p < points; p++) {
  const mine = stale(p);
  for (const h of mine) put(h);
  const target = Math.floor(random() * mine.length);
  const left = () => mine.filter((h) => existsSync(join(thumbs, h))).length;
  if (await killAt(['gc'], () => left() <= target)) gcKills++;
  assert.equal(sql(db, 'PRAGMA integrity_check'), 'ok');
  const again = await run(['gc', '--json']);
  assert.equal(again.code, 0, `gc after a kill: ${again.stderr}`);
  // A folder the killed sweep emptied has a fresh time now, and the guard for
  // thumbnails being written keeps it until it ages; no picture of it is left.
  const pictures = mine.filter((h) => existsSync(join(thumbs, h, '135.jpg'))).length;
  assert.equal(pictures, 0, `stale thumbnails left after the kill at ${target}`);
  emptied += left();
  for (const h of live) assert.ok(existsSync(join(thumbs, h, '135.jpg')), `a live thumbnail ${h} went`);
}
for (let q = 0; q < points; q++) {
  assert.equal(sql(db, `SELECT count(*) FROM steps WHERE id LIKE 'k${q}/%'`), `${kSteps}`, `run k${q} after gc`);
}
assert.equal(listing(repo), repoBefore, 'the repository changed');

console.log(`kills: seed ${seed}; ingest killed ${ingestKills} of ${points} times, ${points} runs of ${kSteps} steps each there once; ` +
  `index killed ${indexKills} of ${points} times, counts ${want.replaceAll('|', '/')} each time; ` +
  `gc killed ${gcKills} of ${points} times, ${live.length} live thumbnails kept, every stale one gone (${emptied} emptied folders kept to age); nothing outside touched`);
rmSync(tmp, { recursive: true, force: true });
