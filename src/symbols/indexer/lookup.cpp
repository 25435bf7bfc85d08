// The lookup of every reference that is neither an import nor an export: a
// fixed cascade of stages, each deciding the reference or handing it on, and
// the common gate that filters candidates, judges ambiguity and emits.
#include "symbols/indexer/internal/lookup.h"

#include "symbols/kinds.h"

namespace tandrel::symbols::indexer::resolver {
namespace {

// Decides what one reference points to and writes an edge or a verdict such as "external",
// "ambiguous" or "no-definition". run() picks a path by how the name is written: behind a
// qualifier, implicit or bare. Each stage gathers candidates and hands them to finish(), which
// returns false when none survives, so that the next stage may try, and true once something has
// been written, which ends the lookup. Confidence falls as the stages grow looser, from 0.9 in the
// enclosing scope to 0.3 for a match by name alone. The field scale lowers the closer stages when
// a Kotlin lambda leaves the receiver in doubt.
bool typeOwners(const Syms& owners) {
  return std::all_of(owners.begin(), owners.end(),
                     [](const Sym* s) { return IsTypeLike(s->row->Kind); });
}

// Counts distinct targets, not symbols: candidates with targets 7, 7 and 9 give 2. Several
// declarations of one thing are thus not taken for ambiguity.
size_t identities(const Syms& candidates) {
  std::vector<uint32_t> keys;
  keys.reserve(candidates.size());
  for (const Sym* s : candidates) keys.push_back(s->target);
  std::sort(keys.begin(), keys.end());
  return static_cast<size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

}  // namespace

void Resolver::resolveRef(const RefRow& ref) { Lookup(*this, ref).run(); }

// The family() function needs its namespace here because the member of the same name hides it. A
// FromID of 0 leaves from null, and the stages below test for that.
Lookup::Lookup(Resolver& resolver, const RefRow& reference)
    : r(resolver),
      ref(reference),
      family(resolver::family(reference.Language)),
      file(resolver.scopeOf(reference.Path)),
      from(reference.FromID != 0 ? resolver.symbolOf(reference.FromID) : nullptr),
      set(sourceSetOf(reference.Path)),
      callable(reference.Kind == "call" || reference.Kind == "new" || reference.Kind == "render") {}

void Lookup::run() {
  if (ref.Kind == "render" && family == "ruby") return r.resolveRender(ref);
  if (lambdaReceiverDecides()) return;
  if (!ref.Qualifier.empty())
    qualified();
  else if (ref.Flags & kFlagImplicit)
    byNameAlone();
  else
    bare();
}

// For Kotlin calls inside lambdas that have no qualifier or just "this". Returns true when it has
// written a verdict. A call in the chain that settles nothing passes the question to the next one.
bool Lookup::lambdaReceiverDecides() {
  if (family != "kotlin" || ref.Kind != "call" || ref.Lambda.empty() ||
      !(ref.Qualifier.empty() || ref.Qualifier == "this"))
    return false;
  for (const LambdaCall& call : lambdaChain(ref)) {
    Verdict v = r.lambdaReceiver(call.Name, call.Qualifier, from);
    if (v.kind == 1 && v.members->contains(ref.Name)) {
      write("external");
      return true;
    }
    if (v.kind == 2) {
      if (finish("syntactic-scope", r.membersOfAll(v.types, ref.Name), 0.9)) return true;
      // The receiver's types are known but gave no match, so a later match in scope counts half:
      // 0.9 becomes 0.45.
      scale = 0.5;
      return false;
    }
    if (v.kind == 3) {
      scale = 0.5;
      return false;
    }
  }
  return false;
}

bool Lookup::finish(std::string_view provenance, const Syms& candidates, double confidence) {
  // Tested on the raw count before any filter runs, which bounds the work. The reference is
  // ambiguous even if the filters would have left a single candidate.
  if (candidates.size() > kCandidateCap) {
    write("ambiguous", static_cast<int64_t>(candidates.size()));
    return true;
  }
  // The filters run from the inside out: kind of reference, arguments, reachability, and last the
  // preference by source set.
  Syms kept = Resolver::preferred(
      set, r.reachable(ref, r.argumentsFit(ref, Resolver::fitting(ref.Kind, candidates))));
  // A bare Ruby call names a method even when it is capitalised, as in Integer("3"), so types and
  // constants cannot be its target.
  if (family == "ruby" && ref.Kind == "call" && ref.Qualifier.empty())
    std::erase_if(kept, [](const Sym* s) {
      return IsTypeLike(s->row->Kind) || s->row->Kind == "constant";
    });
  if (kept.empty()) return false;
  // Judged by target, so many symbols that share a few targets are still emitted.
  size_t targets = identities(kept);
  if (targets > kEdgesPerTarget) {
    write("ambiguous", static_cast<int64_t>(targets));
    return true;
  }
  r.emit(ref, ref.Kind, provenance, std::move(kept), confidence);
  return true;
}

void Lookup::qualified() {
  Qualifier q = classifyQualifier(ref.Qualifier);
  switch (q.cls) {
    case QualifierClass::Self:
      if (from) {
        Syms found = sameSide(r.inEnclosingTypes(from, ref.Name), staticCode(ref, from));
        if (finish("syntactic-scope", found, 0.9 * scale)) return;
      }
      return byNameAlone();
    case QualifierClass::Super:
    case QualifierClass::Other:
      return byNameAlone();
    case QualifierClass::Literal:
      return write("no-definition");
    case QualifierClass::Path:
      return qualifiedPath(q);
  }
}

void Lookup::qualifiedPath(const Qualifier& q) {
  if (family == "ruby" && (ref.Kind == "constant" || ref.Kind == "inherit")) {
    std::string path;
    // Builds the dotted form: A::B::C has the segments A and B and the name C, which gives
    // "A.B.C".
    for (std::string_view s : q.segments) path.append(s).append(".");
    path += ref.Name;
    if (finish("syntactic-qualified", r.rubyConstant(from, path, q.rooted, ref.Kind), 0.8)) return;
  }
  PathOutcome out = resolvePath(q.segments, q.rooted);
  if (out.module) {
    // A qualifier that names a module or a package settles the matter. If the name is not found
    // there, the result is "no-definition" and no looser stage is tried.
    if (!finish("syntactic-import", r.exported(*out.module, ref.Name, 0), 0.9))
      write("no-definition");
    return;
  }
  if (!out.pkg.empty()) {
    if (!finish("syntactic-qualified", r.inPackage(out.pkg, ref.Name), 0.8))
      write("no-definition");
    return;
  }
  if (!out.owners.empty()) return ownedBy(out.owners);
  if (out.external) return write("external");
  if (out.missing) return write("no-definition");
  // Nothing is known about the qualifier. A capitalised one is taken for an outside type, but a
  // lower-case one is probably a variable, so a call such as user.save may still match by name.
  if (q.capitalised || !callable) return write("external");
  byNameAlone();
}

void Lookup::ownedBy(const Syms& owners) {
  Syms found = r.membersOfAll(owners, ref.Name);
  if (typeOwners(owners)) found = sameSide(found, true);
  // Foo.new runs initialize, an instance method, so it is looked up after the static filter, which
  // would have removed it. A class without its own initialize becomes the target itself.
  if (family == "ruby" && ref.Name == "new" && found.empty()) {
    found = r.membersOfAll(owners, "initialize");
    if (found.empty()) found = owners;
  }
  if (finish("syntactic-qualified", found, 0.8)) return;
  // A type without the member ends the search, while owners that are not all types go on to the
  // match by name.
  if (typeOwners(owners)) return write("no-definition");
  byNameAlone();
}

void Lookup::bare() {
  // Comes first because a parameter hides anything of the same name outside the function.
  if (ref.Kind == "call" && r.isLocalParameter(from, ref.Name)) return write("local");
  if (family == "ruby" && (ref.Kind == "constant" || ref.Kind == "inherit"))
    return r.resolveRubyConstant(ref, from, [this](std::string_view p, const Syms& c, double conf) {
      return finish(p, c, conf);
    });
  if (from && finish("syntactic-scope", r.inScope(ref, from, ref.Name), 0.9 * scale)) return;
  if (file && inFile()) return;
  acrossLanguage();
}

bool Lookup::inFile() {
  ImportScope& scope = r.importsFor(*file, from, ref.Name);
  // An import of the name is final. If it leads to no symbol, the verdict is written here, and a
  // symbol of the same name elsewhere is not considered.
  if (auto it = scope.imported.find(ref.Name); it != scope.imported.end() && !it->second.empty()) {
    if (!finish("syntactic-import", r.importedSymbols(ref, it->second), 0.9 * scale))
      write(r.importsLeaveTheProject(ref, it->second) ? "external" : "no-definition");
    return true;
  }
  if (auto it = file->top.find(ref.Name);
      it != file->top.end() && finish("syntactic-file", it->second, 0.85 * scale))
    return true;
  if (family != "kotlin") return false;
  if (finish("syntactic-package", r.inPackage(file->row->Package, ref.Name), 0.7 * scale))
    return true;
  // The file's own package was tried first, as Kotlin ranks it above wildcard imports. The first
  // wildcard package with a match wins.
  for (std::string_view package : file->wildcardPackages)
    if (finish("syntactic-import", r.inPackage(package, ref.Name), 0.7 * scale)) return true;
  return false;
}

void Lookup::acrossLanguage() {
  if (family == "kotlin") return byNameAlone();
  if (family == "typescript") {
    const Syms& all = r.byName("typescript", ref.Name);
    if (all.size() > kCandidateCap) return write("no-definition");
    Syms ambient;
    // Without an import, a name from another file can be visible through ambient declarations, so
    // candidates are limited to .d.ts files.
    for (Sym* s : all)
      if (s->row->Path.ends_with(".d.ts")) ambient.push_back(s);
    if (!finish("syntactic-name", ambient, 0.5))
      write((ref.Flags & kFlagLocal) ? "local" : "no-definition");
    return;
  }
  if (family == "ruby" || family == "swift") {
    Syms top = r.topLevel(family, ref.Name);
    std::erase_if(top, [](const Sym* s) { return hasModifier(*s, "block-local"); });
    // Ruby code in a test file outside any symbol may match test symbols alone, and it ends here
    // instead of going on to the match by name.
    bool testsOnly = family == "ruby" && !from && isTestPath(ref.Path);
    if (testsOnly) std::erase_if(top, [](const Sym* s) { return !s->test; });
    if (finish("syntactic-name", top, 0.5)) return;
    if (testsOnly) return write("no-definition");
    return byNameAlone();
  }
  write("no-definition");
}

void Lookup::byNameAlone() {
  if (!callable) return write("no-definition");
  const Syms& all = r.byName(family, ref.Name);
  if (all.size() > kCandidateCap) return write("ambiguous", static_cast<int64_t>(all.size()));
  Syms members;
  // Keeps members, whose qualified name differs from the plain one: "Cart.total" stays for total,
  // a top-level "total" does not.
  for (Sym* s : all)
    if (s->row->Qualified != s->row->Name) members.push_back(s);
  if (!finish("syntactic-name", members, 0.3)) write("no-definition");
}

}  // namespace tandrel::symbols::indexer::resolver
