// Reads one Markdown document on standard input, parses it with the reference
// CommonMark parser and prints its outline as one JSON object:
//   {"headings": [{"level": 1, "text": "..."}],
//    "lists": [{"type": "bullet", "items": ["first paragraph of each item"]}],
//    "quotes": ["text of each block quote, soft breaks as \n"]}
// The caller (the plan tests) decides what it expected.
'use strict';

const commonmark = require('commonmark');

// The plain text under a node: text and code literals, breaks as "\n".
function textOf(node) {
  let out = '';
  const walker = node.walker();
  for (let e = walker.next(); e; e = walker.next()) {
    if (!e.entering) continue;
    const n = e.node;
    if (n.type === 'text' || n.type === 'code') out += n.literal;
    if (n.type === 'softbreak' || n.type === 'linebreak') out += '\n';
    if (n.type === 'paragraph' && out.length > 0 && n !== node) out += '\n';
  }
  return out;
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const doc = new commonmark.Parser().parse(input);
  const outline = {headings: [], lists: [], quotes: []};
  const walker = doc.walker();
  for (let e = walker.next(); e; e = walker.next()) {
    if (!e.entering) continue;
    const n = e.node;
    if (n.type === 'heading') outline.headings.push({level: n.level, text: textOf(n)});
    if (n.type === 'block_quote') outline.quotes.push(textOf(n));
    if (n.type === 'list') {
      const items = [];
      for (let item = n.firstChild; item; item = item.next) {
        items.push(item.firstChild && item.firstChild.type === 'paragraph' ?
                   textOf(item.firstChild) : '');
      }
      outline.lists.push({type: n.listType === 'ordered' ? 'ordered' : 'bullet', items: items});
    }
  }
  process.stdout.write(JSON.stringify(outline) + '\n');
});
