// Reads task files the way an agent's tools would: the front matter with
// js-yaml, the body with commonmark, the picture with pngjs. Input on stdin:
// a JSON list of {task, picture}; output: one JSON list of what was found.
'use strict';
const fs = require('fs');
const yaml = require('js-yaml');
const commonmark = require('commonmark');
const { PNG } = require('pngjs');

function textOf(node) {
  let s = '';
  const w = node.walker();
  for (let ev = w.next(); ev; ev = w.next()) {
    if (ev.entering && (ev.node.type === 'text' || ev.node.type === 'code')) s += ev.node.literal;
  }
  return s;
}

const out = [];
for (const f of JSON.parse(fs.readFileSync(0, 'utf8'))) {
  const text = fs.readFileSync(f.task, 'utf8');
  const m = /^---\n([\s\S]*?)\n---\n/.exec(text);
  if (!m) throw new Error(f.task + ': no front matter');
  const front = yaml.load(m[1]);
  const doc = new commonmark.Parser().parse(text.slice(m[0].length));
  const headings = [];
  const images = [];
  let links = 0;
  let html = 0;
  const w = doc.walker();
  for (let ev = w.next(); ev; ev = w.next()) {
    if (!ev.entering) continue;
    const n = ev.node;
    if (n.type === 'heading') headings.push('#'.repeat(n.level) + ' ' + textOf(n));
    if (n.type === 'link') links++;
    if (n.type === 'html_inline' || n.type === 'html_block') html++;
    if (n.type === 'image') images.push(n.destination);
  }
  let picture = null;
  if (f.picture) {
    const png = PNG.sync.read(fs.readFileSync(f.picture));
    picture = [png.width, png.height];
  }
  out.push({ keys: Object.keys(front), front, headings, links, html, images, picture });
}
process.stdout.write(JSON.stringify(out) + '\n');
