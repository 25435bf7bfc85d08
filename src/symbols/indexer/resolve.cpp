// The resolver's core: its tables, which code may see which declarations,
// which kinds a reference may land on, tie-breaks, and the edge rows made.
#include "symbols/indexer/resolve.h"

#include <algorithm>

#include "symbols/indexer/internal/resolver.h"
#include "symbols/kinds.h"

namespace tandrel::symbols::indexer {

Resolved Resolve(const base::Context& ctx, const Graph::ForResolve& graph) {
  (void)ctx;  // a pure computation with bounded walks; nothing to cancel mid-way
  resolver::Resolver r(graph);
  return r.run();
}

namespace resolver {
namespace {

const Syms kNone;

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Trailing slashes go first, so "a/b/" gives "b" rather than an empty name.
std::string_view lastElement(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string_view family(std::string_view language) {
  if (language == "erb") return "ruby";
  if (language == "tsx") return "typescript";
  return language;
}

// Returns the folder right after the first src folder. In "app/src/main/kotlin/A.kt" the match is
// at 3, the name starts at 8 and ends before 12, giving "main". A file directly in src, such as
// "src/test.ts", has no set.
std::string_view sourceSetOf(std::string_view path) {
  // Searched as if the path began with "/", so "src/main/A.kt" has a set too.
  size_t at;
  if (path.starts_with("src/")) {
    at = 4;
  } else {
    size_t found = path.find("/src/");
    if (found == std::string_view::npos) return "";
    at = found + 5;
  }
  size_t end = path.find('/', at);
  if (end == std::string_view::npos) return "";
  return path.substr(at, end - at);
}

bool isTestPath(std::string_view path) {
  // As if the path began with "/", without making that text.
  for (std::string_view folder :
       {"/test/", "/tests/", "/spec/", "/specs/", "/__tests__/", "/e2e/", "/fixtures/"})
    if (path.starts_with(folder.substr(1)) || contains(path, folder)) return true;
  std::string_view set = sourceSetOf(path);
  // Covers sets like "androidTest" and "jvmTest" that no whole-folder match above would catch. The
  // comparison is case-sensitive and applies only beneath src, so "lib/unitTests/x.rb" is not test
  // code.
  if (set.ends_with("Test") || set.ends_with("Tests")) return true;
  std::string_view last = lastElement(path);
  for (std::string_view part : {".test.", ".spec.", "_test.", "_spec."})
    if (contains(last, part)) return true;
  for (std::string_view end : {"Test.kt", "Tests.kt", "Test.swift", "Tests.swift"})
    if (last.ends_with(end)) return true;
  return false;
}

// A reference kind with no rule here, such as import, export or an empty one, accepts every symbol
// kind. Callers use the empty kind on purpose to switch the check off.
bool kindFits(std::string_view refKind, std::string_view symKind) {
  auto oneOf = [&](std::initializer_list<std::string_view> kinds) {
    return std::find(kinds.begin(), kinds.end(), symKind) != kinds.end();
  };
  if (refKind == "call" || refKind == "new" || refKind == "reference")
    return IsCallable(symKind) ||
           oneOf({"enum", "actor", "class", "object", "struct", "property", "variable", "enum_case"});
  if (refKind == "type" || refKind == "inherit")
    return symKind == "type_alias" || (IsTypeLike(symKind) && symKind != "extension");
  if (refKind == "annotation") return IsTypeLike(symKind) || IsCallable(symKind);
  if (refKind == "constant") return oneOf({"class", "module", "constant"});
  if (refKind == "render")
    return oneOf({"class", "method", "function", "property", "template", "variable"});
  return true;
}

// Modifiers are separated by newlines and compared whole, so "inline\nexpect" has "expect" but a
// longer word containing it does not match.
bool hasModifier(const Sym& s, std::string_view modifier) {
  std::string_view rest = s.row->Modifiers;
  while (true) {
    size_t nl = rest.find('\n');
    if (rest.substr(0, nl) == modifier) return true;
    if (nl == std::string_view::npos) return false;
    rest.remove_prefix(nl + 1);
  }
}

// Swift and Ruby types may be spread over several files, so their path is left out and all their
// blocks become one target. Everything else gets path#qualified, which keeps equal names in two
// files apart.
Joined identity(const Sym& s) {
  if ((s.family == "swift" || s.family == "ruby") && IsTypeLike(s.row->Kind))
    return {s.row->Qualified};
  return {s.row->Path, "#", s.row->Qualified};
}

bool ImportScope::binds(std::string_view name) const {
  if (namespaces.contains(name)) return true;
  auto it = imported.find(name);
  return it != imported.end() && !it->second.empty();
}

// The scopes must exist before indexSymbols, which files each symbol under its scope. Rows are
// pointed at rather than copied, so the graph has to outlive the resolver.
Resolver::Resolver(const Graph::ForResolve& graph) : graph_(graph) {
  byPath_.reserve(graph.files.size());
  byID_.reserve(graph.symbols.size());
  for (const FileRow& f : graph.files) {
    FileScope& scope = byPath_[f.Path];
    scope = FileScope{};
    scope.row = &f;
    if (family(f.Language) == "typescript") fileModule(scope);
  }
  indexSymbols();
}

void Resolver::indexSymbols() {
  const auto& rows = graph_.symbols;
  std::vector<uint32_t> order = pathOrder(rows.size(), [&](uint32_t i) -> std::string_view {
    return rows[i].Path;
  });
  // The vector gets its full size here, before any address is taken; growing it later would break
  // the pointers held by byID_, the name tables and the parents.
  symbols_.resize(rows.size());
  for (size_t i = 0; i < order.size(); ++i) {
    Sym& s = symbols_[i];
    s.row = &rows[order[i]];
    s.family = family(s.row->Language);
    s.test = isTestPath(s.row->Path);
    s.set = sourceSetOf(s.row->Path);
    s.fqn = s.row->Qualified;
    byID_[s.row->ID] = &s;
  }
  // Identities are numbered once here, so grouping candidates by target
  // compares numbers rather than paths and names.
  std::unordered_map<Joined, uint32_t, JoinedHash, SameText> targets;
  targets.reserve(symbols_.size());
  for (Sym& s : symbols_)
    s.target = targets.try_emplace(identity(s), static_cast<uint32_t>(targets.size())).first->second;
  // This needs its own pass, since a child may sort before its parent and symbolOf finds only what
  // byID_ already holds.
  for (Sym& s : symbols_) addSymbol(s);
}

void Resolver::addSymbol(Sym& s) {
  const SymbolRow& row = *s.row;
  FileScope* file = scopeOf(row.Path);
  if (row.ParentID != 0) {
    // An unknown parent id leaves the parent null, and the symbol is then filed as top-level.
    if (Sym* p = symbolOf(row.ParentID)) {
      s.parent = p;
      if (!p->members) p->members = std::make_unique<NameTable>();
      (*p->members)[row.Name].push_back(&s);
    }
  }
  byFamily_[s.family][row.Name].push_back(&s);
  byQualified_[s.family][row.Qualified].push_back(&s);
  if (file) {
    if (!s.parent) file->top[row.Name].push_back(&s);
    if (s.family == "kotlin") {
      const std::string& package = file->row->Package;
      // Package "app" and "Greeter.greet" make "app.Greeter.greet". Without a package the name
      // stays the plain qualified one set in indexSymbols.
      if (!package.empty()) s.fqn = texts_.emplace_back(package + "." + row.Qualified);
      byFQN_[s.fqn].push_back(&s);
      if (!s.parent) byPackageName_[package][row.Name].push_back(&s);
    }
  }
  if (row.Kind == "template") {
    std::string key = templateKey(row.Path);
    auto it = templates_.find(key);
    if (it == templates_.end()) it = templates_.try_emplace(texts_.emplace_back(std::move(key))).first;
    it->second.push_back(&s);
  }
}

FileScope* Resolver::scopeOf(std::string_view path) {
  // Only a found scope is remembered, by the table's own key: the asked path
  // may be a caller's passing text, and the table's nodes never move.
  if (lastScope_ && path == lastScopePath_) return lastScope_;
  auto it = byPath_.find(path);
  if (it == byPath_.end()) return nullptr;
  lastScopePath_ = it->first;
  return lastScope_ = &it->second;
}

Sym* Resolver::symbolOf(int64_t id) {
  auto it = byID_.find(id);
  return it == byID_.end() ? nullptr : it->second;
}

// A miss at either level returns the shared empty list. Using find also keeps a lookup from adding
// empty entries to the tables.
const Syms& Resolver::byName(std::string_view fam, std::string_view name) const {
  auto f = byFamily_.find(fam);
  if (f == byFamily_.end()) return kNone;
  auto it = f->second.find(name);
  return it == f->second.end() ? kNone : it->second;
}

const Syms& Resolver::byQualifiedName(std::string_view fam, const Joined& qualified) const {
  auto f = byQualified_.find(fam);
  if (f == byQualified_.end()) return kNone;
  auto it = f->second.find(qualified);
  return it == f->second.end() ? kNone : it->second;
}

const Syms& Resolver::byFQNName(const Joined& fqn) const {
  auto it = byFQN_.find(fqn);
  return it == byFQN_.end() ? kNone : it->second;
}

const Syms& Resolver::inPackage(std::string_view package, std::string_view name) const {
  auto p = byPackageName_.find(package);
  if (p == byPackageName_.end()) return kNone;
  auto it = p->second.find(name);
  return it == p->second.end() ? kNone : it->second;
}

// Every import and export is noted before the first reference is resolved, because a re-export
// chain can lead into a file that sorts later. The result is moved out at the end, so one resolver
// serves one run.
Resolved Resolver::run() {
  const auto& refs = graph_.refs;
  std::vector<uint32_t> order =
      pathOrder(refs.size(), [&](uint32_t i) -> std::string_view { return refs[i].Path; });
  for (uint32_t i : order)
    if (refs[i].Kind == "import" || refs[i].Kind == "export") noteImport(refs[i]);
  for (uint32_t i : order) {
    const RefRow& ref = refs[i];
    // Reset for each reference, since miss reads it to turn "no-definition" into "not-followed"; a
    // leftover value would mislabel the next one.
    cutShort = false;
    if (ref.Kind == "export")
      resolveExport(ref);
    else if (ref.Kind == "import")
      resolveImport(ref);
    else
      resolveRef(ref);
  }
  linkExpectActual();
  return std::move(out_);
}

// References arrive in path order, so remembering the last path answers most questions about test
// code. Test code sees everything, other code loses all test declarations.
Syms Resolver::reachable(const RefRow& ref, Syms candidates) const {
  if (!testPathKnown_ || testPath_ != ref.Path) {
    testPath_ = ref.Path;
    testPathIs_ = isTestPath(ref.Path);
    testPathKnown_ = true;
  }
  if (testPathIs_) return candidates;
  std::erase_if(candidates, [](const Sym* s) { return s->test; });
  return candidates;
}

// The reference's own source set wins first. Failing that, expect declarations stand for their
// actuals, but only if all candidates share one qualified name; otherwise distinct declarations
// would be hidden.
Syms Resolver::preferred(std::string_view set, Syms candidates) {
  if (candidates.size() < 2) return candidates;
  if (!set.empty()) {
    Syms same;
    for (Sym* s : candidates)
      if (s->set == set) same.push_back(s);
    if (!same.empty()) return same;
  }
  Syms expect;
  for (Sym* s : candidates)
    if (hasModifier(*s, "expect")) expect.push_back(s);
  if (expect.empty()) return candidates;
  const std::string& q = expect.front()->row->Qualified;
  for (Sym* s : candidates)
    if (s->row->Qualified != q) return candidates;
  return expect;
}

Syms Resolver::fitting(std::string_view refKind, const Syms& candidates) {
  Syms out;
  for (Sym* s : candidates)
    if (kindFits(refKind, s->row->Kind)) out.push_back(s);
  return out;
}

Syms Resolver::capped(const Syms& candidates) {
  return Syms(candidates.begin(),
              candidates.begin() + std::min(candidates.size(), kCandidateCap));
}

// Limits the edges to one target. In a single file the last blocks are kept; across files the
// shortest paths win, with bytes breaking ties.
Syms Resolver::keepBlocks(Syms group) {
  if (group.size() <= kEdgesPerTarget) return group;
  const std::string& first = group.front()->row->Path;
  bool oneFile = std::all_of(group.begin(), group.end(),
                             [&](const Sym* s) { return s->row->Path == first; });
  if (oneFile) return Syms(group.end() - kEdgesPerTarget, group.end());
  std::stable_sort(group.begin(), group.end(), [](const Sym* x, const Sym* y) {
    const std::string& a = x->row->Path;
    const std::string& b = y->row->Path;
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  group.resize(kEdgesPerTarget);
  return group;
}

void Resolver::emit(const RefRow& ref, std::string_view kind, std::string_view provenance,
                    Syms candidates, double confidence) {
  Syms unique;
  for (Sym* s : candidates)
    if (std::none_of(unique.begin(), unique.end(),
                     [&](const Sym* u) { return u->row->ID == s->row->ID; }))
      unique.push_back(s);
  std::vector<uint32_t> keys;
  std::vector<Syms> groups;
  for (Sym* s : unique) {
    auto at = std::find(keys.begin(), keys.end(), s->target);
    if (at == keys.end()) {
      keys.push_back(s->target);
      groups.push_back({s});
    } else {
      groups[at - keys.begin()].push_back(s);
    }
  }
  if (groups.empty()) return;
  double share = confidence / static_cast<double>(groups.size());
  if (ref.Flags & kFlagInError) share *= 0.8;
  for (Syms& group : groups) {
    for (Sym* s : keepBlocks(std::move(group))) {
      out_.edges.push_back(EdgeRow{
          .RefID = ref.ID,
          .FromID = ref.FromID,
          .ToID = s->row->ID,
          .Kind = std::string(kind),
          .Provenance = std::string(provenance),
          .Confidence = s->row->InError ? share * 0.8 : share,
          .Path = ref.Path,
          .Line = ref.Line,
          .Col = ref.Col,
      });
    }
  }
}

void Resolver::miss(const RefRow& ref, std::string_view reason, int64_t candidates) {
  if (reason == "no-definition" && cutShort) reason = "not-followed";
  out_.unresolved.push_back(UnresolvedRow{ref.ID, std::string(reason), candidates});
}

// Pairs are matched by full name including the package, so "app.f" is not linked to "other.f".
// With two expects, each link gets 0.95 / 2 = 0.475.
void Resolver::linkExpectActual() {
  ViewMap<Syms> expects;
  for (Sym& s : symbols_)
    if (s.row->Language == "kotlin" && hasModifier(s, "expect")) expects[s.fqn].push_back(&s);
  if (expects.empty()) return;
  for (Sym& s : symbols_) {
    if (s.row->Language != "kotlin" || !hasModifier(s, "actual")) continue;
    auto it = expects.find(s.fqn);
    if (it == expects.end()) continue;
    double confidence = 0.95 / static_cast<double>(it->second.size());
    for (Sym* e : it->second)
      out_.edges.push_back(EdgeRow{.RefID = 0,
                                   .FromID = s.row->ID,
                                   .ToID = e->row->ID,
                                   .Kind = "actual-of",
                                   .Provenance = "syntactic-expect-actual",
                                   .Confidence = confidence,
                                   .Path = s.row->Path,
                                   .Line = 0,
                                   .Col = 0});
  }
}

}  // namespace resolver
}  // namespace tandrel::symbols::indexer
