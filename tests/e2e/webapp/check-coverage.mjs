// Checks a recorded coverage record against source-map-js: every mapping of
// FILE inside a range that ran must land on a line the record lists.
// Input (argv[2]): {"source","map","file","ranges":[[start,end,count]...] in
// bytes of the UTF-8 bundle,"listed":[line...]}. Prints {"checked","missing"}.
import fs from "node:fs";
import { SourceMapConsumer } from "source-map-js";

const input = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const source = fs.readFileSync(input.source, "utf8");
const map = new SourceMapConsumer(JSON.parse(fs.readFileSync(input.map, "utf8")));
const lineStarts = [0];
for (let i = 0; i < source.length; i++) if (source[i] === "\n") lineStarts.push(i + 1);
const listed = new Set(input.listed);
let checked = 0;
const missing = new Set();
map.eachMapping((m) => {
  if (!m.source || !m.source.endsWith(input.file)) return;
  const unit = lineStarts[m.generatedLine - 1] + m.generatedColumn;
  const byte = Buffer.byteLength(source.slice(0, unit), "utf8");
  if (!input.ranges.some(([start, end, count]) => count > 0 && byte >= start && byte < end)) return;
  checked++;
  if (!listed.has(m.originalLine)) missing.add(m.originalLine);
});
process.stdout.write(JSON.stringify({ checked, missing: [...missing] }) + "\n");
