// Run folders in the tandrel.trace/1 layout, written for the MCP end-to-end
// test: real PNG screenshots and UI trees, typed screens, and code rows.
import { createHash } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

function crc32(buf) {
  let c = ~0;
  for (const b of buf) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

// An 8-bit RGB picture whose rows depend on seed, so each file differs.
export function png(w, h, seed) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    for (let i = 0; i < w * 3; i++) raw[y * (w * 3 + 1) + 1 + i] = (i + y + seed * 7) & 0xff;
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function tree(label) {
  return JSON.stringify({
    schema: 'tandrel.tree/1', width: 390, height: 844,
    root: { role: 'screen', bounds: { x: 0, y: 0, w: 390, h: 844 },
      children: [{ role: 'button', label, bounds: { x: 20, y: 100, w: 200, h: 40 } }] },
  });
}

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

// One run folder. steps: [{screen, noShot, code: [{file, symbol, lines, tier, flags}]}]
export function writeRun(dir, { run, journey, journeyName, section, commit, steps,
  proofLevel = 'native-tap' }) {
  mkdirSync(dir, { recursive: true });
  const lines = [];
  lines.push({ type: 'meta', schema: 'tandrel.trace/1', run, commit, dirty: false, source: 'agent',
    dataSource: 'fixture', proofLevel, core: { id: 'test-core' },
    facets: { platform: 'web', locale: 'en-GB' }, clock: { wallStart: '2025-01-02T03:04:05Z' } });
  lines.push({ type: 'journey', id: journey, name: journeyName, section, intent: 'check the flow' });
  steps.forEach((s, i) => {
    const id = `${run}-s${i + 1}`;
    const shot = `shots/${id}.png`;
    const treePath = `trees/${id}.json`;
    mkdirSync(join(dir, 'shots'), { recursive: true });
    mkdirSync(join(dir, 'trees'), { recursive: true });
    const picture = png(32, 24, i + run.length * 31);
    const t = tree(s.screen);
    writeFileSync(join(dir, shot), picture);
    writeFileSync(join(dir, treePath), t);
    lines.push({ type: 'step', id, seq: i + 1, journey, t: (i + 1) * 1000, dur: 400,
      status: 'passed', action: { kind: 'tap' }, nav: { before: `nav-${i}`, after: `nav-${i + 1}` },
      screen: { name: s.screen, surface: 'screen', identity: { method: 'typed', key: s.screen, confidence: 1 } },
      artifacts: [
        ...(s.noShot ? [] : [{ kind: 'screenshot', phase: 'after', path: shot, sha256: sha(picture) }]),
        { kind: 'tree', phase: 'after', path: treePath, sha256: sha(t) },
      ] });
    for (const c of s.code || []) {
      lines.push({ type: 'attribution', step: id, file: c.file, symbol: c.symbol || '',
        lines: c.lines || '10F', tier: c.tier || 'handler', source: 'v8',
        ...(c.flags ? { flags: c.flags } : {}) });
    }
  });
  lines.push({ type: 'end', status: 'passed' });
  writeFileSync(join(dir, 'trace.ndjson'), lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
}
