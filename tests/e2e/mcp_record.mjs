// A coding agent records a journey through `tandrel mcp --record`: the
// official SDK's Client drives Debian's Chromium against a small sign-in page
// served on loopback, a second client sees the screens while the session is
// open, the sqlite3 shell sees the run afterwards, and the password typed
// with private: true is in no file the run left. A base URL of another site is
// refused before any browser starts, and closing the server's input with a
// session open ends it "cancelled" with nothing left running. The SDK checks
// each structured reply against the tool's output schema.
//
// Usage: node mcp_record.mjs TANDREL_PROGRAM CHROMIUM
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client, StdioClientTransport } from './mcp_client.mjs';

const [program, chromium] = process.argv.slice(2);
const tmp = mkdtempSync(join(tmpdir(), 'tandrel-mcp-record-'));
const repo = join(tmp, 'repo');
const dataDir = join(tmp, 'data');
const cacheDir = join(tmp, 'cache');
const env = { ...process.env, TANDREL_DATA_DIR: dataDir, TANDREL_CACHE_DIR: cacheDir,
  GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1' };
const git = (...args) => execFileSync('git', args, { cwd: repo, env });
execFileSync('mkdir', ['-p', repo]);
git('init', '-q', '.');
git('-c', 'user.name=t', '-c', 'user.email=t@example.com', 'commit', '-q', '--allow-empty', '-m', 'first');

const secret = 'Hunter2-never-shown';
const pages = {
  '/': `<!doctype html><title>Sign in</title><h1>Sign in</h1>
<label>Email <input id="email" type="email"></label>
<label>Password <input id="pw" type="password"></label>
<button onclick="location.href='/home'">Sign in</button>`,
  '/home': '<!doctype html><title>Home</title><h1>Welcome</h1><a href="/orders">Orders</a>',
};
const site = http.createServer((req, res) => {
  const body = pages[new URL(req.url, 'http://127.0.0.1').pathname];
  if (body === undefined) {
    res.writeHead(404, { 'content-length': 0 });
    res.end();
    return;
  }
  // Whole bodies with their length: the recording proxy forwards no chunked ones.
  res.writeHead(200, { 'content-type': 'text/html', 'content-length': Buffer.byteLength(body) });
  res.end(body);
});
await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
const baseURL = `http://127.0.0.1:${site.address().port}`;

async function connect(extra = []) {
  const transport = new StdioClientTransport({
    command: program, args: ['mcp', '--project', repo, '--agent', 'acc-1', ...extra], env,
    stderr: 'inherit',
  });
  const client = new Client({ name: 'tandrel-record-e2e', version: '1.0.0' });
  await client.connect(transport);
  await client.listTools();  // the SDK validates later replies against these schemas
  return client;
}
const recording = ['--record', '--browser', chromium, '--allow-host', 'api.example.com'];

async function call(client, name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  assert.equal(r.isError, undefined, `${name}: ${r.content?.[0]?.text}`);
  assert.deepEqual(r.structuredContent, JSON.parse(r.content[0].text), name);
  return r.structuredContent;
}

async function callError(client, name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  assert.equal(r.isError, true, name);
  return r.content[0].text;
}

// The processes whose command line names this test's folder: the browsers.
function ours() {
  return readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/cmdline`, 'latin1').includes(cacheDir);
    } catch {
      return false;
    }
  });
}

function filesUnder(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir).flatMap((e) => {
    const p = join(dir, e);
    return statSync(p).isDirectory() ? filesUnder(p) : [p];
  });
}

async function until(what, check) {
  for (let i = 0; i < 200; i++) {
    const v = await check();
    if (v) return v;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}

const sql = (db, q) => execFileSync('sqlite3', [db, q], { encoding: 'utf8' }).trim();

const agent = await connect(recording);

// Another site is refused before any browser starts; an approved host starts.
assert.equal(await callError(agent, 'record_start', { base_url: 'https://example.com' }),
  'base_url "https://example.com" is not a local address or an approved host; start the app ' +
  'locally or ask the person to approve the host');
assert.deepEqual(ours(), []);
const approved = await call(agent, 'record_start', { base_url: 'https://api.example.com' });
assert.equal((await call(agent, 'record_finish',
  { session_id: approved.sessionId, status: 'cancelled' })).status, 'cancelled');

// The journey.
const started = await call(agent, 'record_start', { base_url: baseURL });
assert.equal(started.sessionId, started.runId);
const session_id = started.sessionId;
assert.equal((await call(agent, 'record_journey',
  { session_id, id: 'sign-in', name: 'Sign in' })).journeyId, 'sign-in');
const opened = await call(agent, 'record_step', { session_id, kind: 'open', url: '/' });
assert.equal(opened.status, 'passed', opened.fromPage.error);
assert.equal(opened.fromPage.untrusted, true);
assert.equal(opened.fromPage.title, 'Sign in');
const typed = await call(agent, 'record_step', { session_id, kind: 'type',
  selector: { label: 'Password' }, text: secret, private: true });
assert.equal(typed.status, 'passed', typed.fromPage.error);
const tapped = await call(agent, 'record_step', { session_id, kind: 'tap',
  selector: { role: 'button', name: 'Sign in' }, label: 'sign in' });
assert.equal(tapped.status, 'passed', tapped.fromPage.error);
const shot = await call(agent, 'record_step', { session_id, kind: 'snapshot' });
assert.equal(shot.fromPage.title, 'Home');
assert.ok(shot.screenshotPath, 'a snapshot has a screenshot');

// A second client sees the recorded screens while the session is open.
const reader = await connect();
await until('the live screens', async () => (await call(reader, 'list_screens')).count > 0);
await reader.close();

const inspected = await call(agent, 'record_inspect', { session_id });
assert.equal(inspected.fromPage.untrusted, true);
assert.ok(inspected.fromPage.elements.some((e) => e.role === 'link' && e.name === 'Orders'));
assert.equal((await call(agent, 'record_unreached', { session_id,
  routes: [{ route: '/orders', reason: 'needs seeded orders' }] })).recorded, 1);
const done = await call(agent, 'record_finish', { session_id });
assert.equal(done.status, 'passed', done.fromPage.firstFailure);
assert.equal(done.steps, 4);
assert.equal((await callError(agent, 'record_finish', { session_id })),
  `no active recording session with id "${session_id}"`);
await agent.close();

const [db] = filesUnder(dataDir).filter((f) => f.endsWith('project.db'));
assert.ok(db, 'the store was made');
assert.equal(sql(db, `SELECT status FROM runs WHERE id = '${session_id}'`), 'passed');
assert.equal(sql(db, `SELECT count(*) FROM steps WHERE run_id = '${session_id}'`), '4');
assert.ok(Number(sql(db, `SELECT count(*) FROM frames WHERE run_id = '${session_id}'`)) > 0);
const written = [...filesUnder(cacheDir), ...filesUnder(dataDir)];
assert.ok(written.some((f) => f.endsWith('trace.ndjson')), 'the run folder is looked through');
for (const f of written) {
  if (f.includes('browser-profiles') || f.endsWith('.db-wal') || f.endsWith('.db')) continue;
  assert.ok(!readFileSync(f, 'latin1').includes(secret), `the password is in ${f}`);
}
assert.equal(sql(db, `SELECT count(*) FROM steps WHERE doc LIKE '%${secret}%'`), '0');

// Closing the input with a session open: cancelled, landed, nothing left running.
{
  const client = await connect(recording);
  const left = await call(client, 'record_start', { base_url: baseURL });
  await call(client, 'record_step', { session_id: left.sessionId, kind: 'open', url: '/' });
  assert.ok(ours().length > 0, 'the browser runs');
  await client.close();
  assert.equal(sql(db, `SELECT status FROM runs WHERE id = '${left.sessionId}'`), 'cancelled');
  await until('the browser to end', async () => ours().length === 0);
}

site.close();
rmSync(tmp, { recursive: true, force: true });
console.log('mcp record e2e: ok');
