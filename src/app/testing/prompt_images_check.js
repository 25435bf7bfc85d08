// Reads the first prompt an agent logged (sdk_agent.mjs's log: one JSON line
// per event, the prompt as {"prompt": [...]}) and decodes its images with
// pngjs, as an agent would. Argument: the log; output: one JSON object with
// the prompt's item types and each image's mime type and size.
'use strict';
const fs = require('fs');
const { PNG } = require('pngjs');

const events = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l).map((l) => JSON.parse(l));
const first = events.find((e) => e.prompt);
if (!first) throw new Error('no prompt was logged');
const images = [];
for (const item of first.prompt) {
  if (item.type !== 'image') continue;
  const entry = { mime: item.mimeType };
  if (item.mimeType === 'image/png') {
    const png = PNG.sync.read(Buffer.from(item.data, 'base64'));
    entry.w = png.width;
    entry.h = png.height;
  }
  images.push(entry);
}
process.stdout.write(JSON.stringify({ types: first.prompt.map((i) => i.type), images }));
