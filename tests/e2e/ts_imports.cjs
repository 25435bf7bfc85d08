// The TypeScript compiler as a peer of the graph's imports: over rxjs's sources
// from the corpus, the compiler API resolves every named import to the file
// that declares it; `tandrel index` graphs the same tree, and for each import
// the compiler resolves inside the project, the "import" edges of the same
// reference (read with the sqlite3 shell) must point into that file for at
// least 98% of them. The rest are listed, a count and a sample.
//   node tests/e2e/ts_imports.cjs <tandrel> <sqlite3> <scripts/corpus>
//   (NODE_PATH=deps/node_modules; exits 77 when the corpus has no rxjs)
'use strict';

const cp = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const ts = require('typescript');

const kSkip = 77;
const kGoal = 0.98;
const kSample = 15;

const [tandrel, sqlite3, corpusScript] = process.argv.slice(2);
if (!tandrel || !sqlite3 || !corpusScript) {
  console.error('usage: ts_imports.cjs <tandrel> <sqlite3> <scripts/corpus>');
  process.exit(2);
}
// The script names the corpus folder, so TANDREL_CORPUS_DIR is read in one place.
const corpus = cp.execFileSync(corpusScript, ['--dir'], { encoding: 'utf8' }).trim();
const root = path.join(corpus, 'rxjs@7.8.2', 'package');
const config = path.join(root, 'src', 'tsconfig.base.json');
if (!fs.existsSync(config)) {
  console.log(`skipped: ${root} is missing (run scripts/corpus)`);
  process.exit(kSkip);
}

const rel = (file) => path.relative(root, file).split(path.sep).join('/');
const inProject = (file) => {
  const r = rel(file);
  return !r.startsWith('..') && !path.isAbsolute(r) && !r.split('/').includes('node_modules');
};

// The compiler's side: each named import specifier of a source file, by the
// position of its imported name, with the files declaring what it names.
function compilerImports() {
  const parsed = ts.getParsedCommandLineOfConfigFile(config, {}, {
    ...ts.sys,
    onUnRecoverableConfigFileDiagnostic: (d) => {
      throw new Error(ts.flattenDiagnosticMessageText(d.messageText, '\n'));
    },
  });
  const program = ts.createProgram({ rootNames: parsed.fileNames, options: parsed.options });
  const checker = program.getTypeChecker();
  const out = [];
  let total = 0;
  for (const sf of program.getSourceFiles()) {
    if (sf.isDeclarationFile || !inProject(sf.fileName)) continue;
    for (const st of sf.statements) {
      if (!ts.isImportDeclaration(st)) continue;
      const bindings = st.importClause && st.importClause.namedBindings;
      if (!bindings || !ts.isNamedImports(bindings)) continue;
      for (const spec of bindings.elements) {
        total++;
        const imported = spec.propertyName || spec.name;
        let sym = checker.getSymbolAtLocation(spec.name);
        if (sym && sym.flags & ts.SymbolFlags.Alias) sym = checker.getAliasedSymbol(sym);
        const files = new Set();
        for (const d of (sym && sym.declarations) || []) {
          const f = d.getSourceFile().fileName;
          if (inProject(f)) files.add(rel(f));
        }
        if (files.size === 0) continue;
        const at = sf.getLineAndCharacterOfPosition(imported.getStart(sf));
        out.push({
          path: rel(sf.fileName),
          line: at.line + 1,
          col: at.character,
          name: imported.text,
          module: st.moduleSpecifier.text,
          files,
        });
      }
    }
  }
  return { total, inside: out };
}

// The graph's side: every "import" reference of the tree's TypeScript files
// with the files its "import" edges lead to, or its unresolved reason.
function graphImports(db) {
  const sql = `SELECT r.path, r.line, r.col, r.name, coalesce(s.path, ''), coalesce(u.reason, '')
      FROM ref r
      LEFT JOIN ref_edge e ON e.ref_id = r.id AND e.kind = 'import'
      LEFT JOIN symbol s ON s.id = e.to_id
      LEFT JOIN unresolved_ref u ON u.ref_id = r.id
      WHERE r.kind = 'import' AND r.language = 'typescript';`;
  const text = cp.execFileSync(sqlite3, ['-readonly', '-separator', '\t', db, sql],
                               { encoding: 'utf8', maxBuffer: 1 << 28 });
  const refs = new Map();
  for (const line of text.split('\n')) {
    if (!line) continue;
    const [p, l, c, name, target, reason] = line.split('\t');
    const key = `${p}:${l}:${c}:${name}`;
    let r = refs.get(key);
    if (!r) refs.set(key, (r = { targets: new Set(), reason }));
    if (target) r.targets.add(target);
  }
  return refs;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tandrel-ts-imports-'));
try {
  const db = path.join(work, 'symbols.db');
  const env = { ...process.env, TANDREL_DATA_DIR: path.join(work, 'data'),
                TANDREL_CACHE_DIR: path.join(work, 'cache') };
  cp.execFileSync(tandrel, ['index', '--db', db, root], { env, stdio: ['ignore', 'ignore', 'inherit'] });

  const peer = compilerImports();
  const graph = graphImports(db);
  const misses = [];
  for (const imp of peer.inside) {
    const r = graph.get(`${imp.path}:${imp.line}:${imp.col}:${imp.name}`);
    const got = r ? [...r.targets] : [];
    if (got.some((t) => imp.files.has(t))) continue;
    let why = 'no import reference at this place';
    if (r) why = got.length ? `edges to ${got.join(', ')}` : `unresolved: ${r.reason || 'no row'}`;
    misses.push(`${imp.path}:${imp.line}:${imp.col} ${imp.name} from '${imp.module}'` +
                ` (declared in ${[...imp.files].join(', ')}): ${why}`);
  }
  const n = peer.inside.length;
  const share = n ? (n - misses.length) / n : 0;
  console.log(`named imports: ${peer.total}; resolved inside the project by the compiler: ${n}`);
  console.log(`graph edges into the declaring file: ${n - misses.length} of ${n}` +
              ` (${(100 * share).toFixed(2)}%, goal ${100 * kGoal}%)`);
  if (misses.length) {
    console.log(`the rest: ${misses.length}; a sample:`);
    for (const m of misses.slice(0, kSample)) console.log(`  ${m}`);
  }
  if (n === 0 || share < kGoal) {
    console.error(n === 0 ? 'FAIL: the compiler resolved no import' : 'FAIL: below the goal');
    process.exitCode = 1;
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
