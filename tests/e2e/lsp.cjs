// `tandrel lsp` as an editor extension drives it: the built program spawned
// with --stdio and spoken to through vscode-languageserver-protocol, over a
// shop repository whose checkout run was ingested with `tandrel ingest`, and a
// web project whose step ran server code of an api repository. Given the
// application's headless model too, the step it chooses reaches the editor.
//   node tests/e2e/lsp.cjs <path to tandrel> [<path to tandrel-appdrive>]
//   (NODE_PATH=deps/node_modules)
'use strict';

const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const rpc = require('vscode-languageserver-protocol/node');

const tandrel = path.resolve(process.argv[2] || 'build/cmd/tandrel/tandrel');
const appdrive = process.argv[3] ? path.resolve(process.argv[3]) : null;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tandrel-lsp-e2e-'));
const env = {
  ...process.env,
  TANDREL_DATA_DIR: path.join(work, 'data'),
  TANDREL_CACHE_DIR: path.join(work, 'cache'),
  GIT_CONFIG_GLOBAL: '/dev/null',
  GIT_CONFIG_NOSYSTEM: '1',
};

function sh(cmd, args, opts = {}) {
  return cp.execFileSync(cmd, args, { env, encoding: 'utf8', ...opts }).trim();
}

function repo(name, files) {
  const dir = path.join(work, name);
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), text);
  }
  sh('git', ['-C', dir, 'init', '-q', '-b', 'main']);
  sh('git', ['-C', dir, 'add', '-A']);
  sh('git', ['-C', dir, '-c', 'user.name=E2E', '-c', 'user.email=e2e@example.com', 'commit', '-q',
             '-m', name]);
  return { dir, commit: sh('git', ['-C', dir, 'rev-parse', 'HEAD']),
           root: sh('git', ['-C', dir, 'rev-list', '--max-parents=0', 'HEAD']) };
}

// A finished run folder of one journey; each step names its screen, and
// attributions say which lines ran.
function runFolder(name, commit, steps, attributions) {
  const dir = path.join(work, 'runs', name);
  fs.mkdirSync(dir, { recursive: true });
  const lines = [
    { type: 'meta', schema: 'tandrel.trace/1', run: name, commit, dirty: false, source: 'agent',
      dataSource: 'fixture', proofLevel: 'native-tap',
      core: { id: 'e2e-harness', version: '1.0' }, driver: { name: 'playwright', version: '1.49' },
      facets: { platform: 'web', locale: 'en-GB', deviceModel: 'Pixel 7' },
      clock: { wallStart: '2025-01-02T03:04:05Z', monoStart: 0 } },
    { type: 'journey', id: 'checkout', name: 'Buy one thing' },
  ];
  steps.forEach(([id, label, screen], i) => {
    const action = label ? { kind: 'tap', target: { role: 'button', label } } : { kind: 'launch' };
    lines.push({ type: 'step', id, seq: i + 1, journey: 'checkout', t: (i + 1) * 1000, dur: 300,
                 status: 'passed', action, nav: { before: '', after: '/' + screen },
                 screen: { name: screen, surface: 'screen',
                           identity: { method: 'typed', key: `${screen}#${screen}1` } } });
  });
  for (const a of attributions) lines.push({ type: 'attribution', tier: 'handler', source: 'v8-coverage', ...a });
  lines.push({ type: 'end', status: 'passed' });
  fs.writeFileSync(path.join(dir, 'trace.ndjson'), lines.map((l) => JSON.stringify(l) + '\n').join(''));
  return dir;
}

const cart = [
  'export function addToCart(cart: string[], item: string): string[] {',
  '  return [...cart, item];',
  '}',
  '',
  'export function checkout(cart: string[]): string {',
  '  if (cart.length === 0) throw new Error("empty cart");',
  '  return "order-" + cart.length;',
  '}',
  '',
].join('\n');
const server = 'export function placeOrder() {\n  return 201;\n}\n';

const shop = repo('shop', { 'src/cart.ts': cart });
const api = repo('api', { 'src/server.ts': server });
const web = repo('web', { 'index.html': '<form></form>\n' });
sh(tandrel, ['ingest', '--project', shop.dir,
             runFolder('shop-run', shop.commit,
                       [['open', null, 'home'], ['add', 'Add to cart', 'home'], ['pay', 'Checkout', 'done']],
                       [{ step: 'add', file: 'src/cart.ts', symbol: 'addToCart', lines: '2F' },
                        { step: 'pay', file: 'src/cart.ts', symbol: 'checkout', lines: '6F,7P' }])]);
sh(tandrel, ['ingest', '--project', web.dir,
             runFolder('web-run', web.commit, [['submit', 'Place order', 'thanks']],
                       [{ step: 'submit', file: 'src/server.ts', symbol: 'placeOrder', lines: '2F',
                          repo: 'api', commit: api.commit }])]);

function stepOf(root, seq) {
  const db = path.join(env.TANDREL_DATA_DIR, 'projects', root, 'project.db');
  const [id, frame] = sh('sqlite3', ['-readonly', '-separator', '\t', db,
                                     `SELECT id, frame_after_id FROM steps WHERE seq = ${seq}`]).split('\t');
  return { id, frame };
}
const pay = stepOf(shop.root, 3);
const submit = stepOf(web.root, 1);

// The application's write: a temporary file renamed into place.
function focus(root, value) {
  const dir = path.join(env.TANDREL_DATA_DIR, 'projects', root);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'editor-focus.json.tmp'), JSON.stringify(value), { mode: 0o600 });
  fs.renameSync(path.join(dir, 'editor-focus.json.tmp'), path.join(dir, 'editor-focus.json'));
}

// One editor connection; every notification and server request is kept.
function connect(extraEnv = {}, args = ['lsp', '--stdio']) {
  const child = cp.spawn(tandrel, args, { env: { ...env, ...extraEnv }, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const conn = rpc.createProtocolConnection(new rpc.StreamMessageReader(child.stdout),
                                            new rpc.StreamMessageWriter(child.stdin));
  const seen = [];
  const waiters = [];
  const note = (method, params) => {
    seen.push({ method, params });
    for (const w of [...waiters]) {
      if (w.match(method, params)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(params);
      }
    }
  };
  conn.onNotification((method, params) => note(method, params));
  conn.onRequest((method, params) => { note(method, params); return method === 'window/showDocument' ? { success: true } : null; });
  conn.listen();
  // The first message after now (or already seen, when `past`) that matches.
  const wait = (match, ms = 5000, past = false) => {
    if (past) {
      const got = seen.find((s) => match(s.method, s.params));
      if (got) return Promise.resolve(got.params);
    }
    return new Promise((resolve, reject) => {
      const w = { match, resolve };
      waiters.push(w);
      setTimeout(() => reject(new Error('timed out waiting: ' + match)), ms);
    });
  };
  return { child, conn, seen, wait, exited, stderr: () => stderr };
}

const uri = (dir, rel) => 'file://' + path.join(dir, rel);
const cartURI = uri(shop.dir, 'src/cart.ts');
const serverURI = uri(api.dir, 'src/server.ts');

async function rejects(promise, code, message) {
  await assert.rejects(promise, (e) => {
    assert.equal(e.code, code);
    if (message !== undefined) assert.equal(e.message, message);
    return true;
  });
}

function initParams(folders, caps) {
  return { processId: process.pid, rootUri: null, capabilities: caps,
           workspaceFolders: folders.map((d) => ({ uri: 'file://' + d, name: path.basename(d) })) };
}

async function lifecycleAndTheChosenStep() {
  const e = connect();
  await rejects(e.conn.sendRequest('textDocument/hover', { textDocument: { uri: cartURI }, position: { line: 0, character: 0 } }),
                -32002, 'initialize first');
  const init = await e.conn.sendRequest('initialize', initParams([shop.dir], {
    window: { showDocument: { support: true } }, workspace: { codeLens: { refreshSupport: true } },
    experimental: { tandrel: { decorations: true } } }));
  assert.deepEqual(init, {
    capabilities: { textDocumentSync: { openClose: true, change: 1 }, hoverProvider: true,
                    codeLensProvider: { resolveProvider: false }, codeActionProvider: true,
                    executeCommandProvider: { commands: ['tandrel.open', 'tandrel.hideStep'] } },
    serverInfo: { name: 'tandrel', version: '0.1.0' } });
  assert.equal(JSON.stringify(Object.keys(init.capabilities)),
               '["textDocumentSync","hoverProvider","codeLensProvider","codeActionProvider","executeCommandProvider"]');
  e.conn.sendNotification('initialized', {});
  await rejects(e.conn.sendRequest('textDocument/definition', { textDocument: { uri: cartURI }, position: { line: 0, character: 0 } }),
                -32601, "tandrel lsp doesn't serve textDocument/definition");
  // Nothing chosen yet: the first pass says so.
  await e.wait((m, p) => m === 'tandrel/focus' && p.step === null, 5000, true);

  const named = e.wait((m, p) => m === 'tandrel/focus' && p.step && p.step.id === pay.id, 1000);
  focus(shop.root, { stepId: pay.id, frameId: pay.frame });
  const note = await named;
  assert.deepEqual(note, { folder: shop.dir, step: { id: pay.id, frameId: pay.frame,
    label: 'Buy one thing › Checkout',
    link: `tandrel://frame/${encodeURIComponent(pay.frame)}?project=${shop.root}` } });

  e.conn.sendNotification('textDocument/didOpen', { textDocument: { uri: cartURI, languageId: 'typescript', version: 1, text: cart } });
  assert.deepEqual(await e.conn.sendRequest('tandrel/ranLines', { textDocument: { uri: cartURI } }),
                   { lines: [{ line: 5, how: 'full' }, { line: 6, how: 'partly' }], covered: true });
  e.conn.sendNotification('textDocument/didChange', { textDocument: { uri: cartURI, version: 2 },
                                                       contentChanges: [{ text: '// one\n// two\n' + cart }] });
  assert.deepEqual(await e.conn.sendRequest('tandrel/ranLines', { textDocument: { uri: cartURI } }),
                   { lines: [{ line: 7, how: 'full' }, { line: 8, how: 'partly' }], covered: true });

  const lenses = await e.conn.sendRequest('textDocument/codeLens', { textDocument: { uri: cartURI } });
  assert.deepEqual(lenses.map((l) => [l.range.start.line, l.command.title, l.command.command, l.command.arguments]), [
    [2, 'Ran on 1 screen on 1 journey', 'tandrel.open', [`tandrel://ran?file=src%2Fcart.ts&from=2&project=${shop.root}&to=2`]],
    [6, 'Ran on 1 screen on 1 journey', 'tandrel.open', [`tandrel://ran?file=src%2Fcart.ts&from=6&project=${shop.root}&to=7`]],
  ]);
  const hover = await e.conn.sendRequest('textDocument/hover', { textDocument: { uri: cartURI }, position: { line: 8, character: 2 } });
  assert.equal(hover.contents.kind, 'markdown');
  assert.equal(hover.contents.value,
               `**Ran in part** in the step chosen in Tandrel: Buy one thing › Checkout · [Show](${note.step.link})\n\n` +
               `**Ran on 1 screen on 1 journey** · done · [Show in Tandrel](tandrel://ran?file=src%2Fcart.ts&from=7&project=${shop.root}&to=7)`);
  assert.equal(await e.conn.sendRequest('textDocument/hover', { textDocument: { uri: cartURI }, position: { line: 0, character: 0 } }), null);

  const shown = e.wait((m) => m === 'window/showDocument');
  assert.equal(await e.conn.sendRequest('workspace/executeCommand', { command: 'tandrel.open', arguments: [note.step.link] }), null);
  assert.deepEqual(await shown, { uri: note.step.link, external: true });
  for (const [args, message] of [[['a', 'b'], 'tandrel.open takes one string'], [[7], 'tandrel.open takes one string'],
                                 [['https://example.com'], 'tandrel.open opens only tandrel:// links']]) {
    await rejects(e.conn.sendRequest('workspace/executeCommand', { command: 'tandrel.open', arguments: args }), -32602, message);
  }
  await rejects(e.conn.sendRequest('workspace/executeCommand', { command: 'tandrel.hideStep', arguments: ['/elsewhere'] }),
                -32602, 'no Tandrel project at /elsewhere');

  const cleared = e.wait((m, p) => m === 'tandrel/focus' && p.step === null);
  await e.conn.sendRequest('workspace/executeCommand', { command: 'tandrel.hideStep', arguments: [shop.dir] });
  assert.deepEqual(await cleared, { folder: shop.dir, step: null });
  assert.deepEqual(await e.conn.sendRequest('tandrel/ranLines', { textDocument: { uri: cartURI } }), { lines: [], covered: false });

  assert.equal(await e.conn.sendRequest('shutdown'), null);
  await rejects(e.conn.sendRequest('textDocument/hover', { textDocument: { uri: cartURI }, position: { line: 0, character: 0 } }),
                -32600, 'the server is shutting down');
  e.conn.sendNotification('exit');
  assert.deepEqual(await e.exited, { code: 0, signal: null });
  e.conn.dispose();
}

async function fadesLinksAndAnotherProject() {
  const bin = path.join(work, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const opened = path.join(work, 'opened');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$#:$1" >> '${opened}'\n`, { mode: 0o755 });
  const e = connect({ PATH: bin + ':' + process.env.PATH });
  focus(shop.root, { stepId: pay.id });
  focus(web.root, { stepId: submit.id, repos: { api: api.dir } });
  await e.conn.sendRequest('initialize', initParams([shop.dir, api.dir], {}));
  e.conn.sendNotification('initialized', {});
  const withFades = e.wait((m, p) => m === 'textDocument/publishDiagnostics' && p.uri === cartURI && p.diagnostics.length > 0, 5000, true);
  e.conn.sendNotification('textDocument/didOpen', { textDocument: { uri: cartURI, languageId: 'typescript', version: 1, text: cart } });
  const published = await withFades;
  // Lines 6 and 7 ran (0-based 5, 6): the fades cover every other line, the last empty one too.
  assert.deepEqual(published.diagnostics.map((d) => [d.range.start.line, d.range.end.line, d.severity, d.tags, d.message]), [
    [0, 4, 4, [1], "Didn't run in the step chosen in Tandrel: Buy one thing › Checkout"],
    [7, 8, 4, [1], "Didn't run in the step chosen in Tandrel: Buy one thing › Checkout"],
  ]);

  // This editor cannot show documents: the desktop's handler gets the link.
  const link = `tandrel://frame/${encodeURIComponent(pay.frame)}?project=${shop.root}`;
  assert.equal(await e.conn.sendRequest('workspace/executeCommand', { command: 'tandrel.open', arguments: [link] }), null);
  assert.equal(fs.readFileSync(opened, 'utf8'), `1:${link}\n`);

  const bare = e.wait((m, p) => m === 'textDocument/publishDiagnostics' && p.uri === cartURI && p.diagnostics.length === 0);
  await e.conn.sendRequest('workspace/executeCommand', { command: 'tandrel.hideStep', arguments: [shop.dir] });
  await bare;

  // The web project's step ran the api repository's server code, mapped to this folder.
  e.conn.sendNotification('textDocument/didOpen', { textDocument: { uri: serverURI, languageId: 'typescript', version: 1, text: server } });
  let ran;
  for (let i = 0; i < 50; i++) {
    ran = await e.conn.sendRequest('tandrel/ranLines', { textDocument: { uri: serverURI } });
    if (ran.lines.length > 0) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(ran, { lines: [{ line: 1, how: 'full' }], covered: true });
  e.child.stdin.end();
  assert.deepEqual(await e.exited, { code: 0, signal: null });
  e.conn.dispose();
}

// Until cond holds, checked every 20 ms, for at most ms.
async function until(cond, ms, what) {
  for (const end = Date.now() + ms; !cond();) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// The application's model chooses the step (tandrel-appdrive, which waits
// for this script's files between its actions): the editor hears of it, the
// same step again leaves the focus file alone, a new repository folder
// rewrites it, and the close says no step.
async function theApplicationsChoice() {
  const e = connect();
  await e.conn.sendRequest('initialize', initParams([shop.dir], { experimental: { tandrel: { decorations: true } } }));
  e.conn.sendNotification('initialized', {});
  const mark = (name) => path.join(work, 'drive-' + name);
  const file = path.join(env.TANDREL_DATA_DIR, 'projects', shop.root, 'editor-focus.json');
  // Nothing chosen when the model starts.
  const none = e.wait((m, p) => m === 'tandrel/focus' && p.folder === shop.dir && p.step === null, 5000, true);
  focus(shop.root, {});
  await none;
  const drive = cp.spawn(appdrive, ['--', 'open', shop.dir,
                                    '--', 'choose-step', pay.id, pay.frame, '--', 'touch-file', mark('chosen'),
                                    '--', 'wait-file', mark('go'),
                                    '--', 'choose-step', pay.id, pay.frame, '--', 'touch-file', mark('again'),
                                    '--', 'wait-file', mark('go2'),
                                    '--', 'repo-folder', 'api', api.dir, '--', 'choose-step', pay.id, pay.frame,
                                    '--', 'touch-file', mark('moved'), '--', 'wait-file', mark('go3')],
                         { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const ended = new Promise((resolve) => drive.on('exit', (code) => resolve(code)));
  await until(() => fs.existsSync(mark('chosen')), 60000, 'the first choice');
  const named = await e.wait((m, p) => m === 'tandrel/focus' && p.step && p.step.frameId === pay.frame, 1000, true);
  assert.equal(named.folder, shop.dir);
  assert.equal(named.step.id, pay.id);
  const first = fs.statSync(file).mtimeMs;
  fs.writeFileSync(mark('go'), '');
  await until(() => fs.existsSync(mark('again')), 30000, 'the same choice again');
  assert.equal(fs.statSync(file).mtimeMs, first);
  fs.writeFileSync(mark('go2'), '');
  await until(() => fs.existsSync(mark('moved')), 30000, 'the choice with a repository folder');
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).repos.api, api.dir);
  const cleared = e.wait((m, p) => m === 'tandrel/focus' && p.folder === shop.dir && p.step === null, 5000);
  fs.writeFileSync(mark('go3'), '');
  assert.equal(await ended, 0);
  await cleared;
  e.child.stdin.end();
  assert.deepEqual(await e.exited, { code: 0, signal: null });
  e.conn.dispose();
}

(async () => {
  try {
    await lifecycleAndTheChosenStep();
    await fadesLinksAndAnotherProject();
    if (appdrive) await theApplicationsChoice();
    console.log('lsp e2e: passed');
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
