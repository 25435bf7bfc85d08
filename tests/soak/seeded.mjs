// What the kill tests share: a seeded generator, so a printed seed repeats a
// run's kill points on any machine, and a listing of a folder's files to show
// that a program left them as they were.
import { readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

// mulberry32: small, seeded, the same numbers in [0, 1) for one seed.
export function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Every file below dir, but those below the folders in skip, with its size
// and time, one a line, sorted.
export function listing(dir, skip = []) {
  const out = [];
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (skip.includes(p)) continue;
      if (e.isDirectory()) walk(p);
      else { const s = statSync(p); out.push(`${relative(dir, p)} ${s.size} ${s.mtimeMs}`); }
    }
  };
  walk(dir);
  return out.sort().join('\n');
}
