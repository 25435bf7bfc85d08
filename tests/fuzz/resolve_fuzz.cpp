// Small random row sets for the resolver: names from a tiny alphabet so they
// collide, random kinds, flags, parents and qualifiers. Every reference must
// end with edges, one unresolved row or nothing; ambiguous rows alone carry
// candidates; confidences lie in (0, 0.95]; references other than imports,
// exports and renders reach at most four target identities.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "base/context.h"
#include "symbols/indexer/resolve.h"

using namespace tandrel;

namespace {

// Spends the input from front to back, one byte per decision. Once it runs out, next() keeps
// returning 0 and pick() returns the first entry, so even an empty input decodes without a bounds
// check at the callers.
struct Bytes {
  const uint8_t* data;
  size_t size;
  uint8_t next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  template <size_t N>
  std::string pick(const char* const (&from)[N]) {
    return from[next() % N];
  }
};

const char* const kPaths[] = {"a.kt", "src/main/b.kt", "src/test/c.kt", "A.swift", "a.rb",
                              "app/views/x/_y.html.erb", "app/controllers/x_controller.rb",
                              "m.ts", "lib/index.ts", "n.d.ts", "u.js", "none.ts"};
const char* const kLanguages[] = {"kotlin", "swift", "ruby", "erb", "typescript", "tsx", "weird"};
// The empty string, a lone 0xFF byte (not valid UTF-8) and dotted names sit among the plain ones;
// "a.b" also collides with the qualified name built from "a" and "b".
const char* const kNames[] = {"a", "b", "A", "B", "default", "new", "x.y", "", "\xFF", "a.b"};
const char* const kQualifiers[] = {"", "self", "this", "A", "a.b", "::A", "\"s\"", "ns", "x()", "super"};
const char* const kSpecifiers[] = {"./m", "../lib", "@/m", "react", "./index", "."};
const char* const kSymKinds[] = {"class", "function", "method", "module", "extension", "constant",
                                 "property", "template", "object", "interface"};
const char* const kRefKinds[] = {"call", "type", "constant", "import", "export", "render",
                                 "inherit", "new", "annotation"};
const char* const kModifiers[] = {"", "expect", "actual", "static", "default", "block-local"};
const char* const kParams[] = {"", "(a)", "(a, b = 1)", "(vararg x: Int)", "(a: Int", "(\"x)"};

bool typeKind(const std::string& k) {
  return k == "class" || k == "module" || k == "extension" || k == "object" || k == "interface" ||
         k == "enum" || k == "actor" || k == "struct" || k == "protocol";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  symbols::Graph::ForResolve g;
  // The order of these reads is part of the input format: the first three bytes set the sizes, at
  // most 7 files, 23 symbols and 23 references.
  int files = in.next() % 8, syms = in.next() % 24, refs = in.next() % 24;
  for (int i = 0; i < files; ++i) g.files.push_back({in.pick(kPaths), in.pick(kLanguages), in.pick(kNames)});
  for (int i = 0; i < syms; ++i) {
    symbols::SymbolRow s;
    s.ID = i + 1;
    // IDs run from 1 to syms, so with 3 symbols this gives 0 to 4: 0 and 4 match no row, and a
    // symbol can be its own parent or part of a cycle.
    s.ParentID = in.next() % (syms + 2);
    s.Path = in.pick(kPaths);
    s.Language = in.pick(kLanguages);
    s.Name = in.pick(kNames);
    s.Qualified = in.next() % 2 ? s.Name : in.pick(kNames) + "." + s.Name;
    s.Kind = in.pick(kSymKinds);
    s.Modifiers = in.pick(kModifiers);
    s.Params = in.pick(kParams);
    s.InError = in.next() % 5 == 0;
    g.symbols.push_back(std::move(s));
  }
  for (int i = 0; i < refs; ++i) {
    symbols::RefRow r;
    // Starting at 1000 keeps reference IDs apart from symbol IDs, and never 0, which the edge
    // check below treats as no reference.
    r.ID = 1000 + i;
    r.FromID = in.next() % (syms + 2);
    r.Path = in.pick(kPaths);
    r.Language = in.pick(kLanguages);
    r.Kind = in.pick(kRefKinds);
    r.Name = in.pick(kNames);
    r.Qualifier = r.Kind == "import" ? in.pick(kSpecifiers) : in.pick(kQualifiers);
    r.Alias = in.next() % 3 == 0 ? in.pick(kNames) : "";
    r.Flags = in.next();
    // Ranges from -1 to 2.
    r.Args = static_cast<int>(in.next() % 4) - 1;
    if (in.next() % 3 == 0) r.Lambda = in.next() % 2 ? "apply" : "before_save";
    g.refs.push_back(std::move(r));
  }
  symbols::indexer::Resolved out = symbols::indexer::Resolve(base::Background(), g);

  std::map<int64_t, const symbols::SymbolRow*> byID;
  for (const auto& s : g.symbols) byID[s.ID] = &s;
  std::map<int64_t, std::string> kindOf;
  for (const auto& r : g.refs) kindOf[r.ID] = r.Kind;
  std::map<int64_t, std::set<std::string>> targets;
  for (const auto& e : out.edges) {
    // Written as a negation so that a NaN confidence traps too.
    if (!(e.Confidence > 0 && e.Confidence <= 0.95)) __builtin_trap();
    if (e.RefID == 0) continue;
    // at() throws on an ID outside the graph, so an edge to a symbol that does not exist also ends
    // the run.
    const symbols::SymbolRow* t = byID.at(e.ToID);
    std::string family = t->Language == "erb" ? "ruby" : t->Language;
    // Swift and Ruby types can be reopened in several files, so they count by qualified name
    // alone: class A in two Ruby files is one identity, while in two Kotlin files it is two.
    targets[e.RefID].insert((family == "swift" || family == "ruby") && typeKind(t->Kind)
                                ? t->Qualified
                                : t->Path + "#" + t->Qualified);
  }
  for (const auto& [ref, ids] : targets) {
    const std::string& k = kindOf.at(ref);
    if (k != "import" && k != "export" && k != "render" && ids.size() > 4) __builtin_trap();
  }
  std::set<int64_t> unresolved;
  const std::set<std::string> reasons = {"external", "no-definition", "not-followed", "ambiguous", "local"};
  for (const auto& u : out.unresolved) {
    // Traps on a second unresolved row for one reference, or on a row beside edges; a reference
    // with neither passes.
    if (!unresolved.insert(u.RefID).second || targets.contains(u.RefID)) __builtin_trap();
    // The comparison works both ways: "ambiguous" with 0 candidates traps, and so does "external"
    // with 2.
    if (!reasons.contains(u.Reason) || ((u.Reason == "ambiguous") != (u.Candidates > 0))) __builtin_trap();
  }
  return 0;
}
