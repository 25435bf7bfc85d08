// Reads a JSON list of GraphQL documents on stdin and prints, for each, the
// named operations that npm's graphql parser finds: kind, name and root
// fields (each once; inline fragments at the root join it; the root fields
// of fragments spread at the root follow, one level deep). Run with NODE_PATH
// set to deps/node_modules.
const { parse, Kind } = require("graphql");

function collect(selectionSet, fields, seen, spreads) {
  for (const sel of selectionSet.selections) {
    if (sel.kind === Kind.FIELD) {
      const name = sel.name.value;
      if (!name.startsWith("__") && !seen.has(name)) {
        seen.add(name);
        fields.push(name);
      }
    } else if (sel.kind === Kind.INLINE_FRAGMENT) {
      collect(sel.selectionSet, fields, seen, spreads);
    } else if (sel.kind === Kind.FRAGMENT_SPREAD && spreads) {
      spreads.push(sel.name.value);
    }
  }
}

const docs = JSON.parse(require("fs").readFileSync(0, "utf8"));
const out = docs.map((text) => {
  const doc = parse(text);
  const fragments = new Map();
  for (const def of doc.definitions) {
    if (def.kind === Kind.FRAGMENT_DEFINITION) {
      const fields = [];
      collect(def.selectionSet, fields, new Set(), null);
      fragments.set(def.name.value, fields);
    }
  }
  const ops = [];
  for (const def of doc.definitions) {
    if (def.kind !== Kind.OPERATION_DEFINITION || !def.name) continue;
    const fields = [];
    const seen = new Set();
    const spreads = [];
    collect(def.selectionSet, fields, seen, spreads);
    for (const s of spreads) {
      for (const f of fragments.get(s) || []) {
        if (!seen.has(f)) {
          seen.add(f);
          fields.push(f);
        }
      }
    }
    ops.push({ kind: def.operation, name: def.name.value, fields });
  }
  return ops;
});
process.stdout.write(JSON.stringify(out));
