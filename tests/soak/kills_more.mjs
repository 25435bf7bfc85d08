// An agent install through `tandrel-agentdrive install` and an update
// download through `tandrel-updatedrive` killed with SIGKILL at twenty points
// each, picked with a seeded generator. Four install points in five lie in the
// download, at a byte count; the rest lie in the unpacking, at a time after
// the download ended. After each kill the catalog shows no half-installed
// agent (only the last whole version, which verifies), the install run again
// completes and leaves nothing in `.install-*`, and nothing outside the data
// and cache folders is touched. The update download is killed at a byte count
// once its snapshots say it is downloading: afterwards the staged installer is
// whole or absent, never a part, and the download run again completes,
// verifies, and removes the killed one's part. At a byte count the server
// holds the rest back, so the program is still downloading when it is killed
// however busy the machine is. Each part says how many of its points killed
// and fails below the floor it states.
//
// Usage: node kills_more.mjs TANDREL_AGENTDRIVE TANDREL_UPDATEDRIVE [POINTS] [SEED]
// The seed is printed; give it back to repeat a run's points.
// With TANDREL_KILL_PART=install or update only that part runs, with the
// same points as in a whole run of that seed: parts side by side kill what
// one run kills.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { listing, seededRandom } from './seeded.mjs';

const [agentdrive, updatedrive] = process.argv.slice(2, 4);
const points = Number(process.argv[4] || 20);
const seed = Number(process.argv[5] || process.env.TANDREL_KILL_SEED || Math.floor(Math.random() * 2 ** 31));
assert.ok(agentdrive && updatedrive && points > 0,
  'usage: node kills_more.mjs TANDREL_AGENTDRIVE TANDREL_UPDATEDRIVE [POINTS] [SEED]');
const parts = ['install', 'update'];
const only = process.env.TANDREL_KILL_PART || '';
assert.ok(only === '' || parts.includes(only), `TANDREL_KILL_PART is one of ${parts.join(', ')}, not ${only}`);
const runs = (part) => only === '' || only === part;
console.log(`kills_more: seed ${seed}${only ? `, the ${only} part` : ''}`);

const random = seededRandom(seed);
// A part skips the numbers the parts before it draw: one a point.
if (only) for (let i = 0; i < parts.indexOf(only) * points; i++) random();

const tmp = mkdtempSync(join(tmpdir(), 'tandrel-kills-more-'));
const dataDir = join(tmp, 'data');
const cacheDir = join(tmp, 'cache');
const home = join(tmp, 'home');
mkdirSync(cacheDir, { recursive: true });
mkdirSync(home, { recursive: true });
const env = { PATH: process.env.PATH, HOME: home, TANDREL_DATA_DIR: dataDir, TANDREL_CACHE_DIR: cacheDir };
const sh = (cmd, args, opts = {}) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...opts });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every file below tmp but the data and cache folders.
const outside = () => listing(tmp, [dataDir, cacheDir]);

// A loopback HTTPS server with a test CA, as the unit tests make one; it
// sends the archives in small pieces so an install's progress can be caught.
// While `hold` names a file it sends only the first `hold.at` bytes of it and
// then nothing until the client goes, or until the hold gives up after a while
// (then the point counts as missed rather than hanging the test).
let hold = null;
const holdGivesUpMs = 20000;
const pki = join(tmp, 'pki');
mkdirSync(pki);
const key = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
sh('openssl', ['req', '-x509', ...key, '-keyout', join(pki, 'ca.key'), '-out', join(pki, 'ca.pem'), '-days', '2',
  '-subj', '/CN=TandrelTestCA', '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
sh('openssl', ['req', ...key, '-keyout', join(pki, 'srv.key'), '-out', join(pki, 'srv.csr'), '-subj', '/CN=127.0.0.1']);
writeFileSync(join(pki, 'ext'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\n');
sh('openssl', ['x509', '-req', '-in', join(pki, 'srv.csr'), '-CA', join(pki, 'ca.pem'), '-CAkey', join(pki, 'ca.key'),
  '-CAcreateserial', '-out', join(pki, 'srv.pem'), '-days', '2', '-extfile', join(pki, 'ext')]);
const archives = join(tmp, 'archives');
mkdirSync(archives);
const server = createServer({ key: readFileSync(join(pki, 'srv.key')), cert: readFileSync(join(pki, 'srv.pem')) },
  (req, res) => {
    const name = decodeURIComponent(req.url.slice(1));
    const file = join(archives, name);
    if (!req.url.startsWith('/') || req.url.includes('..') || !existsSync(file)) { res.statusCode = 404; res.end(); return; }
    const body = readFileSync(file);
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    const held = hold && hold.file === name ? hold : null;
    let off = 0;
    const next = () => {
      if (res.destroyed) return;
      if (off >= body.length) { res.end(); return; }
      const limit = held && !held.gaveUp ? held.at : body.length;
      if (off >= limit) {
        if (!held.reachedAt) {
          held.reachedAt = Date.now();
          setTimeout(() => { held.gaveUp = true; next(); }, holdGivesUpMs);
        }
        return;
      }
      const piece = body.subarray(off, Math.min(off + 32 * 1024, limit));
      off += piece.length;
      if (res.write(piece)) setTimeout(next, 1); else res.once('drain', () => setTimeout(next, 1));
    };
    next();
  });
server.on('clientError', () => {});  // a killed install drops its connection
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const port = server.address().port;

// One archive per version: the program and enough incompressible bytes that
// the download and the unpacking both take a while.
function makeArchive(version) {
  const dir = join(tmp, 'build', version);
  mkdirSync(join(dir, 'bin'), { recursive: true });
  writeFileSync(join(dir, 'bin', 'agent'), `#!/bin/sh\necho agent ${version}\n`, { mode: 0o755 });
  for (let i = 0; i < 16; i++) writeFileSync(join(dir, `blob${i}`), randomBytes(256 * 1024));
  const name = `tool-${version}.tar.gz`;
  sh('tar', ['-czf', join(archives, name), '-C', dir, '.']);
  rmSync(dir, { recursive: true });
  const body = readFileSync(join(archives, name));
  return { url: `https://127.0.0.1:${port}/${name}`, sha256: createHash('sha256').update(body).digest('hex'), size: body.length };
}
function publish(version, a) {
  writeFileSync(join(cacheDir, 'acp-registry.json'), JSON.stringify({ agents: [{ id: 'tool', name: 'Tool', version,
    distribution: { binary: { 'linux-x86_64': { archive: a.url, cmd: 'bin/agent', sha256: a.sha256 } } } }] }));
}

const drive = (args) => new Promise((resolve) => {
  execFile(agentdrive, args, { env, encoding: 'utf8' }, (err, stdout, stderr) =>
    resolve({ code: err ? (err.code ?? 1) : 0, stdout, stderr }));
});
const install = ['install', 'tool', '--ca', join(pki, 'ca.pem')];
const tool = async () => {
  const got = await drive(['catalog']);
  assert.equal(got.code, 0, got.stderr);
  return JSON.parse(got.stdout).agents.find((a) => a.id === 'tool');
};
const staging = () => {
  const dir = join(dataDir, 'agents', 'tool');
  return existsSync(dir) ? readdirSync(dir).filter((n) => n.startsWith('.install-')) : [];
};

// Starts the program and kills it once `reached(line)` says a line of its
// output, or the time since its download ended, got to the point; a program
// that ends first is fine (the point lay past its end).
async function killAt(reached, program = agentdrive, args = install) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  let out = '';
  let last = null;
  child.stderr.on('data', (d) => { stderr += d; });
  child.stdout.on('data', (d) => {
    out += d;
    const lines = out.split('\n');
    out = lines.pop();
    for (const l of lines) if (l) last = JSON.parse(l);
  });
  const exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  let ended = false;
  exited.then(() => { ended = true; });
  while (!ended && !(last && reached(last))) await sleep(0);
  if (!ended) child.kill('SIGKILL');
  const how = await exited;
  assert.ok(how.signal === 'SIGKILL' || how.code === 0, `${args[0]} failed before its kill: ${stderr}`);
  return how.signal === 'SIGKILL';
}

const before = outside();

// A run that ended before its point is no kill; below these floors a part proves nothing.
const landed = (part, n, share) => {
  const floor = Math.ceil(points * share);
  console.log(`kills_more: ${part} killed ${n} of ${points} (floor ${floor})`);
  assert.ok(n >= floor, `${part}: only ${n} of ${points} kills landed, below the floor of ${floor}`);
};
let agentLine = '';
if (runs('install')) {
  // A whole install first, timed from the download's end to the program's, so
  // points past the download land in the unpacking.
  let whole = '0';
  const first = makeArchive(whole);
  publish(whole, first);
  let downloadEnd = 0;
  await killAt((l) => { if (l.done === first.size && !downloadEnd) downloadEnd = Date.now(); return false; });
  const unpackMs = Math.max(1, Date.now() - downloadEnd);
  assert.equal((await tool())?.version, whole);
  rmSync(join(archives, `tool-${whole}.tar.gz`));

  let kills = 0;
  let inDownload = 0;
  let inUnpack = 0;
  for (let p = 1; p <= points; p++) {
    const version = `${p}`;
    const a = makeArchive(version);
    publish(version, a);
    // The first four points in five lie in the download, the rest in the unpacking.
    const at = p <= Math.round(points * 0.8) ? random() : 1 + random() * 0.25;
    let reached;
    hold = null;
    if (at < 1) {
      const target = Math.max(1, Math.floor(at * a.size));
      hold = { file: `tool-${version}.tar.gz`, at: target };
      reached = (l) => l.done >= target;
    } else {
      const wait = (at - 1) * 4 * unpackMs;
      let downloaded = 0;
      reached = (l) => {
        if (l.done !== a.size) return false;
        if (!downloaded) downloaded = Date.now();
        return Date.now() - downloaded >= wait;
      };
    }
    if (await killAt(reached)) {
      kills++;
      if (at < 1) inDownload++; else inUnpack++;
    }
    hold = null;
    // The catalog shows the last whole version or the new one whole, never a half.
    const seen = await tool();
    assert.ok(seen && (seen.version === whole || seen.version === version), `catalog after the kill at ${at}: ${JSON.stringify(seen)}`);
    const checked = await drive(['verify', 'tool']);
    assert.equal(checked.code, 0, `the agent the catalog shows after the kill at ${at} doesn't verify: ${checked.stderr}`);
    const again = await drive(install);
    assert.equal(again.code, 0, `install after the kill at ${at}: ${again.stderr}`);
    assert.deepEqual(JSON.parse(again.stdout.trim().split('\n').pop()), { installed: 'tool', version });
    assert.deepEqual(staging(), [], `staging left after the install that followed the kill at ${at}`);
    assert.equal((await tool())?.version, version);
    assert.equal((await drive(['verify', 'tool'])).code, 0);
    whole = version;
    rmSync(join(archives, `tool-${version}.tar.gz`));
  }
  // The held downloads can't be outrun; a point in the unpacking may come after its end.
  const downloadPoints = Math.round(points * 0.8);
  assert.equal(inDownload, downloadPoints, `only ${inDownload} of the ${downloadPoints} kills in the held download landed`);
  landed('agent install', kills, 0.6);
  agentLine = `agent install killed ${kills} of ${points} times ` +
    `(${inDownload} in the download, ${inUnpack} after it), each time the catalog showed a whole version, ` +
    `the next install completed and left no staging folder`;
}

let updateKills = 0;
let wholeBefore = 0;
if (runs('update')) {
  // The update: a signed installer of some megabytes named by its trailer, a
  // feed that offers it, and a download killed at a byte count its snapshots give.
  const sign = join(archives, 'sign.key');
  sh('openssl', ['genpkey', '-algorithm', 'ed25519', '-out', sign]);
  const publicKey = sh('sh', ['-c', `openssl pkey -in '${sign}' -pubout -outform DER | tail -c 32 | base64 -w0`]).trim();
  const setup = join(archives, 'setup.bin');
  writeFileSync(setup, Buffer.concat([Buffer.from('#!/bin/sh\nexit 0\n#'), Buffer.from(randomBytes(3 << 20).toString('base64')),
    Buffer.from('\n#tandrel-setup-version 2.0.0\n')]));
  const setupBytes = readFileSync(setup);
  const digest = join(archives, 'digest.bin');
  sh('sh', ['-c', `openssl dgst -sha256 -binary '${setup}' > '${digest}'`]);
  const signature = sh('sh', ['-c', `openssl pkeyutl -sign -rawin -inkey '${sign}' -in '${digest}' | base64 -w0`]).trim();
  assert.ok(signature.length > 40, 'no signature');
  mkdirSync(join(archives, 'updates'));
  writeFileSync(join(archives, 'updates', 'update-linux-amd64.json'), JSON.stringify({ version: '2.0.0', notes: '# Two',
    date: '2026-01-02T03:04:05Z', installer: { url: `https://127.0.0.1:${port}/setup.bin`, size: setupBytes.length, signature } }));
  const updates = join(cacheDir, 'updates');
  const staged = join(updates, 'tandrel-setup-2.0.0-amd64');
  const update = ['--site', `https://127.0.0.1:${port}`, '--ca', join(pki, 'ca.pem'), '--key', publicKey, '--production',
    '--version', '1.0.0', '--cache', cacheDir, '--data', dataDir, '--elevator', '/bin/false', '--executable', '/bin/true',
    '--', 'check', '--', 'wait', '3', '10s', '--', 'install', '--', 'wait', '6', '30s', '--', 'snapshot'];
  const downloadUpdate = () => new Promise((resolve) => {
    execFile(updatedrive, update, { env, encoding: 'utf8' }, (err, stdout, stderr) =>
      resolve({ code: err ? (err.code ?? 1) : 0, stdout, stderr }));
  });
  const partials = () => (existsSync(updates) ? readdirSync(updates).filter((n) => n.startsWith('.tandrel-update-')) : []);
  for (let p = 0; p < points; p++) {
    // Every other point starts with a whole download staged from the last one.
    if (p % 2 === 0) rmSync(staged, { force: true });
    const had = existsSync(staged);
    const target = Math.max(1, Math.floor(random() * setupBytes.length));
    // Snapshots come at most every 50 ms, so the last bytes before the hold may
    // not be in one yet: kill once the download is under way and the server has
    // sat at the point a moment.
    hold = { file: 'setup.bin', at: target };
    const held = hold;
    let downloading = false;
    const underWay = (l) => {
      if (l.snapshot?.status === 4) downloading = true;
      return downloading && held.reachedAt && Date.now() - held.reachedAt >= 100;
    };
    if (await killAt(underWay, updatedrive, update)) updateKills++;
    hold = null;
    if (existsSync(staged)) {
      if (had) wholeBefore++;
      assert.ok(readFileSync(staged).equals(setupBytes), `a part taken for the whole installer after the kill at ${target}`);
    }
    const again = await downloadUpdate();
    assert.equal(again.code, 0, `update download after the kill at ${target}: ${again.stderr}`);
    const lines = again.stdout.trim().split('\n').map((l) => JSON.parse(l));
    assert.ok(lines.every((l) => l.ok !== false), `update download after the kill at ${target}: ${again.stdout}`);
    const last = lines.findLast((l) => l.snapshot).snapshot;
    assert.equal(last.status, 6, `the update isn't ready after the kill at ${target}: ${JSON.stringify(last)}`);
    assert.ok(readFileSync(staged).equals(setupBytes), `the staged installer after the kill at ${target} isn't the signed one`);
    assert.deepEqual(partials(), [], `the killed download's part outlived the next download (kill at ${target})`);
  }

  // Every download is held at its point, so every kill lands.
  landed('update download', updateKills, 1);
}

server.close();
rmSync(archives, { recursive: true });
mkdirSync(archives);
assert.equal(outside(), before, 'a file outside the data and cache folders changed');

const told = [];
if (runs('install')) told.push(agentLine);
if (runs('update')) {
  told.push(`update download killed ${updateKills} of ${points} times, the staged installer whole or absent each time ` +
    `(${wholeBefore} kept whole from before), the next download verified and staged it and left no part`);
}
console.log(`kills_more: seed ${seed}; ${told.join('; ')}; nothing outside touched`);
rmSync(tmp, { recursive: true, force: true });
