// Reads one JSON string per line on standard input, parses each as a Markdown
// document with the reference CommonMark parser and prints, one JSON line per
// input, the document's shape and the text of its code:
//   {"shape":"paragraph>code","literal":"..."}     one paragraph holding one code span
//   {"shape":"code_block","info":"","literal":"..."}  one code block
//   {"shape":"paragraph>text,code"}                anything else, as node types
// The caller (the textsafe tests) decides what it expected.
'use strict';

const commonmark = require('commonmark');

function types(node) {
  const out = [];
  for (let c = node.firstChild; c; c = c.next) out.push(c.type);
  return out;
}

function describe(markdown) {
  const doc = new commonmark.Parser().parse(markdown);
  const blocks = types(doc);
  if (blocks.length === 1 && blocks[0] === 'code_block') {
    return {shape: 'code_block', info: doc.firstChild.info, literal: doc.firstChild.literal};
  }
  if (blocks.length === 1 && blocks[0] === 'paragraph') {
    const inlines = types(doc.firstChild);
    if (inlines.length === 1 && inlines[0] === 'code') {
      return {shape: 'paragraph>code', literal: doc.firstChild.firstChild.literal};
    }
    return {shape: 'paragraph>' + inlines.join(',')};
  }
  return {shape: blocks.join(',')};
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const lines = input.split('\n').filter((l) => l.length > 0);
  const out = lines.map((l) => JSON.stringify(describe(JSON.parse(l))));
  process.stdout.write(out.join('\n') + (out.length ? '\n' : ''));
});
