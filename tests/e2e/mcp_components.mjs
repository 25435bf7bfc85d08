// The MCP server's component tools as a coding agent meets them, on the project
// made from Chromium's renderings of the fixture app (testdata/components/app)
// and read with `tandrel components --read`: the official SDK checks every
// structured reply against its tool's output schema, and the tools must give
// the same look as the command line. One more run, never read, holds the frame
// that only its tree can describe.
//
// Usage: node mcp_components.mjs TANDREL_PROGRAM
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client, StdioClientTransport } from './mcp_client.mjs';

const program = process.argv[2];
const tmp = mkdtempSync(join(tmpdir(), 'tandrel-mcp-components-'));
const repo = join(tmp, 'repo');
const env = { ...process.env, TANDREL_DATA_DIR: join(tmp, 'data') };
const app = new URL('../../testdata/components/app/', import.meta.url).pathname;
execFileSync(join(app, 'make_project.sh'), [program, tmp], { env, stdio: 'inherit' });
const tandrel = (...args) => execFileSync(program, [...args, '--project', repo], { env, encoding: 'utf8' });
const tandrelJSON = (...args) => JSON.parse(tandrel(...args, '--json'));
assert.match(tandrel('components', '--read', '--limit', '0'), /^read: 2 pictures\n/);

// The unread run: the saved screen again, its tree written without indenting,
// so its pair of tree and screenshot is one no reader has read.
{
  const from = join(tmp, 'runs', 'web-1');
  const to = join(tmp, 'runs', 'web-2');
  mkdirSync(join(to, 'trees'), { recursive: true });
  const tree = JSON.stringify(JSON.parse(readFileSync(join(from, 'trees', 'saved.json'), 'utf8')));
  writeFileSync(join(to, 'trees', 'saved.json'), tree);
  cpSync(join(from, 'shots'), join(to, 'shots'), { recursive: true });
  const [meta] = readFileSync(join(from, 'trace.ndjson'), 'utf8').split('\n').map((l) => l && JSON.parse(l));
  const sha = (path) => createHash('sha256').update(readFileSync(join(to, path))).digest('hex');
  const lines = [{ ...meta, run: 'web-2' }, { type: 'journey', id: 'later', name: 'Later' },
    { type: 'step', id: 'l1', seq: 1, journey: 'later', status: 'passed', action: { kind: 'navigate' },
      screen: { name: 'Saved', surface: 'screen', identity: { method: 'typed', key: 'saved', confidence: 1 } },
      artifacts: [{ kind: 'screenshot', phase: 'after', path: 'shots/saved.png', sha256: sha('shots/saved.png') },
        { kind: 'tree', phase: 'after', path: 'trees/saved.json', sha256: sha('trees/saved.json') }] },
    { type: 'end', status: 'passed' }];
  writeFileSync(join(to, 'trace.ndjson'), lines.map((l) => JSON.stringify(l) + '\n').join(''));
  tandrel('ingest', to);
}

const client = new Client({ name: 'tandrel-components-e2e', version: '1.0.0' });
await client.connect(new StdioClientTransport({
  command: program, args: ['mcp', '--project', repo, '--agent', 'acc-1'], env, stderr: 'inherit',
}));
await client.listTools();  // the SDK keeps each tool's output schema to check replies

// A successful call: structuredContent, which the SDK checked, equals the text item's JSON.
async function call(name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  assert.equal(r.isError, undefined, `${name}: ${r.content?.[0]?.text}`);
  assert.deepEqual(r.structuredContent, JSON.parse(r.content[0].text), name);
  return r.structuredContent;
}

async function callError(name, args) {
  const r = await client.callTool({ name, arguments: args });
  assert.equal(r.isError, true, name);
  return r.content[0].text;
}

try {
  // The listing: the same components of each kind with the same counts (the
  // tool lists kind by kind, the command name by name).
  const cli = tandrelJSON('components', '--finds', '--limit', '400');
  const listed = await call('list_components', { limit: 400 });
  assert.deepEqual(listed.look, { platform: cli.look.Platform, device: cli.look.Device });
  const byName = (rows) => rows.sort((a, b) => (a.join('\n') < b.join('\n') ? -1 : 1));
  assert.deepEqual(byName(listed.components.map((c) => [c.name, c.kind, c.places, c.screens, c.states])),
    byName(cli.components.flatMap((c) => c.kinds.map((k) => [c.name, k.kind, k.places, k.screens, k.states]))));
  assert.equal(listed.components.length, 8);
  assert.deepEqual(listed.finds.map((f) => f.key), cli.finds.map((f) => f.key));
  assert.equal(listed.unread, cli.unread);
  assert.equal(listed.picturesRead, cli.picturesRead);

  // One component: its places and its states, as `tandrel component NAME --json` gives them.
  for (const row of listed.components) {
    const got = await call('get_component', { kind: row.kind, name: row.name });
    const want = tandrelJSON('component', row.name, '--kind', row.kind).kinds[0];
    assert.equal(got.places, want.places.length, row.name);
    assert.deepEqual(got.placeList, want.places, row.name);
    // The tool gives boxes and screenshots as objects, the app's words beside
    // the screen's name, and a fill only for a filled state; the command
    // writes the fill always.
    const state = ({ box, screenshot, fromApp, fill, ...rest }) => ({ ...rest,
      ...(rest.filled ? { fill } : {}),
      box: Array.isArray(box) ? box : [box.x, box.y, box.w, box.h],
      screenshot: screenshot?.path ?? screenshot, screen: fromApp.screen });
    assert.equal(got.states, want.states.length, row.name);
    assert.deepEqual(got.stateList.map(state), want.states.map(state), row.name);
  }
  const save = await call('get_component', { kind: 'button', name: 'SaveButton' });
  assert.deepEqual(save.declared.calls, tandrelJSON('component', 'SaveButton').declared.calls);
  assert.deepEqual(save.stateList.map((s) => s.code), [['src/SaveButton.ts:5-6'], ['src/SaveButton.ts:4']]);

  // The scale: the kept values and their shares of every measure.
  const scale = await call('get_scale');
  const kept = tandrelJSON('scale').measures.map((m) => [m.Name, m.Unit, m.Kept.map((k) => [k.Value, k.Share])]);
  assert.deepEqual(scale.measures.map((m) => [m.name, m.unit, m.kept.map((k) => [k.value, k.share])]), kept);

  // A read frame gives its elements with their looks and the look's scale.
  const saved = save.stateList[1].frameId;
  const read = await call('get_screen_components', { frame_id: saved });
  assert.ok(read.elements.some((e) => e.name === 'SaveButton' && e.fill === '#99aabb'), JSON.stringify(read.elements));
  assert.notDeepEqual(read.scale, []);

  // The unread frame: refused without tree_only; with it, the tree's elements without colours.
  const journey = await call('get_journey', { id: 'later' });
  const unread = journey.steps[0].afterFrameId;
  assert.match(await callError('get_screen_components', { frame_id: unread }),
    /^this frame's picture was not read for components yet; /);
  const tree = await call('get_screen_components', { frame_id: unread, tree_only: true });
  assert.ok(tree.elements.length > 0);
  assert.deepEqual(tree.elements.map((e) => e.name), read.elements.map((e) => e.name));
  for (const e of tree.elements) {
    assert.equal(e.fill, undefined, JSON.stringify(e));
    assert.equal(e.ink, undefined, JSON.stringify(e));
  }
  assert.deepEqual(tree.scale, []);
} finally {
  await client.close();
  rmSync(tmp, { recursive: true, force: true });
}
