// The outside check of the parsing library's counts: Node's tree-sitter with
// the same grammar packages, walked with a tree cursor the way the library
// walks. For each file named in the list (one a line) it prints what
// `tandrel-ts-probe counts` prints.
//   node oracle.js NODE_MODULES LIST
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, list] = process.argv.slice(2);
const need = (name) => require(path.join(modules, name));
const Parser = need('tree-sitter');
const ts = need('tree-sitter-typescript');
const grammars = {
  kotlin: need('tree-sitter-kotlin'),
  swift: need('tree-sitter-swift'),
  ruby: need('tree-sitter-ruby'),
  typescript: ts.typescript,
  tsx: ts.tsx,
  erb: need('tree-sitter-embedded-template'),
};

function languageFor(file) {
  const name = path.basename(file);
  if (['Capfile', 'Gemfile', 'Podfile', 'Brewfile', 'Fastfile', 'Rakefile', 'Guardfile', 'Vagrantfile'].includes(name)) {
    return 'ruby';
  }
  const dot = name.lastIndexOf('.');
  const ext = dot < 0 ? '' : name.slice(dot).toLowerCase();
  const table = {
    '.kt': 'kotlin', '.kts': 'kotlin', '.swift': 'swift',
    '.rb': 'ruby', '.ru': 'ruby', '.rake': 'ruby', '.thor': 'ruby', '.gemspec': 'ruby', '.jbuilder': 'ruby',
    '.ts': 'typescript', '.mts': 'typescript', '.cts': 'typescript',
    '.tsx': 'tsx', '.js': 'tsx', '.jsx': 'tsx', '.mjs': 'tsx', '.cjs': 'tsx', '.erb': 'erb',
  };
  return table[ext];
}

// Node's indices count UTF-16 code units; the library counts bytes. The
// table from one to the other is made only for files with errors.
function byteOffsets(text) {
  const table = new Uint32Array(text.length + 1);
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    table[i] = bytes;
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length) {
      table[i + 1] = bytes;  // the second half of a pair starts inside the character
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  table[text.length] = bytes;
  return table;
}

// Every node the cursor meets, named or not; error bytes of outermost errors.
function count(tree, text) {
  let table = null;
  const at = (i) => (table || (table = byteOffsets(text)))[i];
  const c = tree.walk();
  let nodes = 0, errors = 0, missing = 0, errorBytes = 0;
  const inError = [false];
  for (;;) {
    const node = c.currentNode;
    nodes++;
    let here = inError[inError.length - 1];
    if (node.isMissing) missing++;
    if (node.isError) {
      errors++;
      if (!here) errorBytes += at(node.endIndex) - at(node.startIndex);
      here = true;
    }
    if (c.gotoFirstChild()) {
      inError.push(here);
      continue;
    }
    for (;;) {
      if (c.gotoNextSibling()) break;
      if (!c.gotoParent()) return { nodes, hasError: tree.rootNode.hasError, errors, missing, errorBytes };
      inError.pop();
    }
  }
}

const parser = new Parser();
const out = [];
for (const file of fs.readFileSync(list, 'utf8').split('\n')) {
  if (!file) continue;
  const lang = languageFor(file);
  let src;
  try {
    src = fs.readFileSync(file);
  } catch (e) {
    out.push(`${file}\t-\tunreadable`);
    continue;
  }
  parser.setLanguage(grammars[lang]);
  const text = src.toString('utf8');
  const tree = parser.parse(text, null, { bufferSize: Math.max(src.length * 2 + 16, 32768) });
  const m = count(tree, text);
  let inj = { nodes: 0, errors: 0, missing: 0, errorBytes: 0 };
  let injectedBytes = 0;
  if (lang === 'erb') {
    const ranges = [];
    for (const d of tree.rootNode.children) {
      for (const c of d.children) {
        if (c.type === 'code') ranges.push({ startIndex: c.startIndex, endIndex: c.endIndex, startPosition: c.startPosition, endPosition: c.endPosition });
      }
    }
    if (ranges.length > 0) {
      const table = byteOffsets(text);
      for (const r of ranges) injectedBytes += table[r.endIndex] - table[r.startIndex];
      parser.setLanguage(grammars.ruby);
      inj = count(parser.parse(text, null, { includedRanges: ranges, bufferSize: Math.max(src.length * 2 + 16, 32768) }), text);
    }
  }
  out.push(`${file}\t${lang}\t${m.nodes} ${m.hasError ? 1 : 0} ${m.errors} ${m.missing} ${m.errorBytes} ` +
           `${inj.nodes} ${inj.errors} ${inj.missing} ${inj.errorBytes} ${injectedBytes}`);
}
process.stdout.write(out.join('\n') + (out.length ? '\n' : ''));
