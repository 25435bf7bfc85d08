// `tandrel ingest` and `tandrel index` killed with SIGKILL inside their
// writes, at twenty statements each picked with a seeded generator from the
// count of statements a whole run writes inside transactions (the store's
// TANDREL_TEST_KILL_AT_STATEMENT hook kills the program there and names the
// file and statement), and `tandrel gc` killed at twenty points of its own
// progress: after each kill the store passes its integrity check, and the
// same command run again leaves the state whole (no step lost or doubled, the
// same symbol counts as a run never killed, every live file kept and every
// stale one gone), no journal or WAL left beside a store once the program
// ended, and nothing written where it may not: the repository and the run
// folder stay as they were, the temporary folder stays empty, and the data
// and cache folders hold no temporary file a killed run left.
// A run that ended before its kill point is no kill: each part says how many
// of its points killed and fails below the floor it states.
//
// Usage: node kills.mjs TANDREL_PROGRAM [POINTS] [SEED]
// The seed is printed; give it back to repeat a run's points.
// With TANDREL_KILL_PART=ingest, index or gc only that part runs, on the
// state the parts before it leave (the gc part lands the ingest part's runs
// whole first), with the same points as in a whole run of that seed: parts
// side by side kill what one run kills.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { writeRun } from '../e2e/mcp_fixture.mjs';
import { listing, seededRandom } from './seeded.mjs';

const program = process.argv[2];
const points = Number(process.argv[3] || 20);
const seed = Number(process.argv[4] || process.env.TANDREL_KILL_SEED || Math.floor(Math.random() * 2 ** 31));
assert.ok(program && points > 0, 'usage: node kills.mjs TANDREL_PROGRAM [POINTS] [SEED]');
const parts = ['ingest', 'index', 'gc'];
const only = process.env.TANDREL_KILL_PART || '';
assert.ok(only === '' || parts.includes(only), `TANDREL_KILL_PART is one of ${parts.join(', ')}, not ${only}`);
const runs = (part) => only === '' || only === part;
console.log(`kills: seed ${seed}${only ? `, the ${only} part` : ''}`);

const random = seededRandom(seed);
// A part skips the numbers the parts before it draw: one a point.
if (only) for (let i = 0; i < parts.indexOf(only) * points; i++) random();

const tmp = mkdtempSync(join(tmpdir(), 'tandrel-kills-'));
const repo = join(tmp, 'repo');
const dataDir = join(tmp, 'data');
const cacheDir = join(tmp, 'cache');
// The program's temporary folder, its own so leftovers show.
const tmpDir = join(tmp, 'tmp');
mkdirSync(tmpDir);
const env = { ...process.env, TANDREL_DATA_DIR: dataDir, TANDREL_CACHE_DIR: cacheDir, TMPDIR: tmpDir,
  GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1' };
delete env.TANDREL_TEST_KILL_AT_STATEMENT;
delete env.TANDREL_TEST_PAUSE_AT_STATEMENT;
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

// The program killed by its store at the n-th statement it runs inside a
// transaction: where it was killed ("file at statement n"), or null when it
// finished first.
async function killInWrite(args, n) {
  const got = await new Promise((resolve) => {
    const child = spawn(program, args, { env: { ...env, TANDREL_TEST_KILL_AT_STATEMENT: String(n) },
      stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('exit', (code, signal) => resolve({ code, signal, stderr }));
  });
  const where = /tandrel: test kill inside a write to (.*) at statement (\d+)/.exec(got.stderr);
  if (got.signal === 'SIGKILL') {
    assert.ok(where, `${args[0]} was killed, not by its store: ${got.stderr}`);
    return `${where[1].split('/').pop()} at statement ${where[2]}`;
  }
  assert.equal(got.code, 0, `${args[0]} failed before its kill at statement ${n}: ${got.stderr}`);
  return null;
}

// How many statements a whole run of args writes inside transactions.
async function writeStatements(args) {
  const got = await new Promise((resolve) => {
    execFile(program, args, { env: { ...env, TANDREL_TEST_KILL_AT_STATEMENT: '0' }, encoding: 'utf8',
      maxBuffer: 64 << 20 }, (err, stdout, stderr) => resolve({ code: err ? (err.code ?? 1) : 0, stderr }));
  });
  assert.equal(got.code, 0, got.stderr);
  const m = /tandrel: (\d+) statements inside writes/.exec(got.stderr);
  assert.ok(m, `no statement count: ${got.stderr}`);
  return Number(m[1]);
}

// At least this share of a part's points must kill, or the part proves nothing.
const kFloor = 0.9;
const floorOf = (share) => Math.ceil(points * share);
function landed(part, kills, share = kFloor) {
  console.log(`kills: ${part} killed ${kills} of ${points} (floor ${floorOf(share)})`);
  assert.ok(kills >= floorOf(share), `${part}: only ${kills} of ${points} kills landed, below the floor of ${floorOf(share)}`);
}

// Nothing of the program's own left where it may write, once it ended: no
// journal or WAL beside a store, no temporary file in the data or cache
// folders, nothing in the temporary folder.
function leftovers(when) {
  const bad = [];
  const walk = (d) => {
    if (!existsSync(d)) return;
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (/-(wal|journal|shm)$|\.tmp|\.part$|^\.tandrel-|^tmp-/.test(e.name)) bad.push(p.replace(tmp + '/', ''));
    }
  };
  walk(dataDir);
  walk(cacheDir);
  assert.deepEqual(bad, [], `${when}: left in the data and cache folders`);
  assert.equal(listing(tmpDir), '', `${when}: left in the temporary folder`);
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

// ingest: each point lands a new run of kSteps steps, killed inside a write
// at a statement of what landing such a run takes; the second ingest of the
// folder finishes the run.
const kSteps = 120;
const newRun = (name) => {
  const dir = join(tmp, 'runs', name);
  writeRun(dir, { run: name, journey: 'walk', journeyName: 'Walk', section: 'Shop', commit,
    steps: Array.from({ length: kSteps }, (_, i) => ({ screen: `Screen ${i % 9}` })) });
  return dir;
};
// The first run makes the store; the count is what a later one writes.
assert.equal((await run(['ingest', '--project', repo, newRun('first')])).code, 0);
const ingestPlaces = [];
if (runs('ingest')) {
  const ingestStatements = await writeStatements(['ingest', '--project', repo, newRun('measured')]);
  for (let p = 0; p < points; p++) {
    const name = `k${p}`;
    const dir = newRun(name);
    const n = 1 + Math.floor(random() * ingestStatements);
    const folder = listing(dir);
    const where = await killInWrite(['ingest', '--project', repo, dir], n);
    if (where) ingestPlaces.push(where);
    assert.equal(sql(db, 'PRAGMA integrity_check'), 'ok', `after killing ingest at statement ${n}`);
    const again = await run(['ingest', '--project', repo, dir]);
    assert.equal(again.code, 0, `ingest after a kill at statement ${n}: ${again.stderr}`);
    assert.equal(listing(dir), folder, `the run folder changed under ingest`);
    for (let q = 0; q <= p; q++) {
      assert.equal(sql(db, `SELECT count(*), count(DISTINCT id) FROM steps WHERE id LIKE 'k${q}/%'`),
        `${kSteps}|${kSteps}`, `run k${q} after the kill at statement ${n} of k${p}`);
      assert.equal(sql(db, `SELECT count(*) = count(DISTINCT id) FROM frames WHERE run_id = 'k${q}'`), '1',
        `run k${q}'s frames after the kill at statement ${n} of k${p}`);
    }
    leftovers(`ingest after the kill at statement ${n}`);
  }
  console.log(`kills: ingest killed at ${ingestPlaces.join('; ')} (of ${ingestStatements} statements a run writes)`);
  landed('ingest', ingestPlaces.length);
} else if (runs('gc')) {
  // The runs the ingest part lands, landed whole: what gc must keep.
  for (let p = 0; p < points; p++) {
    const again = await run(['ingest', '--project', repo, newRun(`k${p}`)]);
    assert.equal(again.code, 0, `ingest of k${p}: ${again.stderr}`);
  }
}

// index: killed inside a write at a statement of what a full run writes; the
// next run gives the counts of a run never killed.
const symbols = join(dataDir, 'projects', root, 'symbols.db');
const counts = () => sql(symbols, 'SELECT (SELECT count(*) FROM file), (SELECT count(*) FROM symbol), (SELECT count(*) FROM ref), (SELECT count(*) FROM ref_edge)');
const indexPlaces = [];
let want = '';
if (runs('index')) {
  rmSync(symbols, { force: true });
  const indexStatements = await writeStatements(['index', repo, '--rebuild']);
  want = counts();
  for (let p = 0; p < points; p++) {
    const n = 1 + Math.floor(random() * indexStatements);
    // Every other point starts from nothing; the rest from a whole graph.
    if (p % 2 === 0) rmSync(symbols, { force: true });
    const where = await killInWrite(['index', repo, '--rebuild'], n);
    if (where) indexPlaces.push(where);
    if (existsSync(symbols)) assert.equal(sql(symbols, 'PRAGMA integrity_check'), 'ok');
    const again = await run(['index', repo]);
    assert.equal(again.code, 0, `index after a kill: ${again.stderr}`);
    assert.equal(counts(), want, `index counts after the kill at statement ${n}`);
    leftovers(`index after the kill at statement ${n}`);
  }
  console.log(`kills: index killed at ${indexPlaces.join('; ')} (of ${indexStatements} statements a full run writes)`);
  landed('index', indexPlaces.length);
}

// gc: stale thumbnail folders to reclaim beside live ones; killed once
// `target` stale ones are left.
const thumbs = join(cacheDir, 'thumbs');
let gcKills = 0;
let emptied = 0;
let live = [];
if (runs('gc')) {
  // A whole gc first takes what the finished runs no longer need (their raw
  // traces); the blobs left are the live ones.
  assert.equal((await run(['gc'])).code, 0);
  live = sql(db, 'SELECT hash FROM blobs ORDER BY hash').split('\n').filter(Boolean);
  const old = (Date.now() - 3 * 3600 * 1000) / 1000;
  const put = (hash) => {
    mkdirSync(join(thumbs, hash), { recursive: true });
    writeFileSync(join(thumbs, hash, '135.jpg'), 'thumb');
    utimesSync(join(thumbs, hash, '135.jpg'), old, old);
    utimesSync(join(thumbs, hash), old, old);
  };
  for (const h of live) put(h);
  const stale = (p) => Array.from({ length: 400 }, (_, i) => `${p.toString(16).padStart(4, '0')}${i.toString(16).padStart(60, '0')}`);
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
    leftovers(`gc after the kill at ${target}`);
  }
  // gc's points are counts of folders left, reached or passed by a sweep between two looks: most land.
  landed('gc', gcKills, 0.5);
  for (let q = 0; q < points; q++) {
    assert.equal(sql(db, `SELECT count(*) FROM steps WHERE id LIKE 'k${q}/%'`), `${kSteps}`, `run k${q} after gc`);
  }
}
assert.equal(listing(repo), repoBefore, 'the repository changed');

const told = [];
if (runs('ingest')) told.push(`ingest killed ${ingestPlaces.length} of ${points} times inside a write, ${points} runs of ${kSteps} steps each there once`);
if (runs('index')) told.push(`index killed ${indexPlaces.length} of ${points} times inside a write, counts ${want.replaceAll('|', '/')} each time`);
if (runs('gc')) told.push(`gc killed ${gcKills} of ${points} times, ${live.length} live thumbnails kept, every stale one gone (${emptied} emptied folders kept to age)`);
console.log(`kills: seed ${seed}; ${told.join('; ')}; ` +
  'the repository and run folders unchanged, the temporary folder empty, no journal, WAL or temporary file left');
rmSync(tmp, { recursive: true, force: true });
