// Imports and exports: noted for every file before anything is resolved, then
// resolved to what they bring in or export. Ruby requires are compared with
// file rows only; Swift imports always lead out of the project.
#include "paths/paths.h"
#include "symbols/indexer/internal/resolver.h"

namespace tandrel::symbols::indexer::resolver {
namespace {

// The text before the last "." and the text after it; without a dot, the
// whole text is the second part.
std::pair<std::string_view, std::string_view> splitLast(std::string_view name) {
  // Both parts are views into `name`, so its text must outlive them: "a.b.C" gives "a.b" and "C".
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {"", name};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

// Fills the tables that the resolving methods read later, so it must have seen every row before
// they run. A row whose path has no scope is dropped, and other families leave nothing here.
void Resolver::noteImport(const RefRow& ref) {
  FileScope* file = scopeOf(ref.Path);
  if (!file) return;
  std::string_view fam = family(ref.Language);
  if (fam == "typescript" && ref.Kind == "export") {
    // The key is the name importers see and the value the local one: `export { a as b }` stores b
    // with a. The default flag wins over an alias.
    std::string_view exported = (ref.Flags & kFlagDefault) ? std::string_view("default")
                                : !ref.Alias.empty()       ? std::string_view(ref.Alias)
                                                           : std::string_view(ref.Name);
    // A repeated name replaces the local name but keeps its first place in the order.
    if (file->localExports.insert_or_assign(exported, ref.Name).second)
      file->exportOrder.push_back(exported);
  } else if (fam == "typescript") {
    noteTypeScriptImport(*file, ref);
  } else if (fam == "kotlin" && ref.Kind == "import") {
    noteKotlinImport(*file, ref);
  }
}

void Resolver::noteTypeScriptImport(FileScope& file, const RefRow& ref) {
  // May create an empty scope even for a row that binds nothing, which is why importsFor asks
  // `binds` and not just whether a scope exists.
  ImportScope& scope = bindingScope(file, ref);
  const int64_t f = ref.Flags;
  std::string_view underAlias = ref.Alias.empty() ? ref.Name : ref.Alias;
  auto reexport = [&](std::string_view name, ImportTarget target) {
    auto [it, fresh] = file.reexports.try_emplace(name);
    if (fresh) file.exportOrder.push_back(name);
    it->second.push_back(target);
  };
  // The combined case must come before the single flags, or a star re-export would be taken for a
  // local namespace. `export * as ns from "m"` becomes the name ns with target "*"; without an
  // alias the module joins the stars.
  if ((f & kFlagWildcard) && (f & kFlagReexport)) {
    if (!ref.Alias.empty())
      reexport(ref.Alias, {"*", ref.Qualifier});
    else
      file.stars.push_back(ref.Qualifier);
  } else if (f & kFlagModule) {
  } else if (f & kFlagWildcard) {
    scope.namespaces.insert_or_assign(ref.Name, ref.Qualifier);
  } else if (f & kFlagReexport) {
    reexport(underAlias, {ref.Name, ref.Qualifier});
  } else if (f & kFlagDefault) {
    // Name is the local binding here, and the module is asked for "default".
    scope.imported[ref.Name].push_back({"default", ref.Qualifier});
  } else {
    // Targets for one name add up instead of replacing each other, so lookups can weigh them all.
    scope.imported[underAlias].push_back({ref.Name, ref.Qualifier});
  }
}

ImportScope& Resolver::bindingScope(FileScope& file, const RefRow& ref) {
  // Zero means that no symbol encloses the import. The returned reference stays valid as the map
  // grows, since unordered_map does not move its elements.
  if (ref.FromID != 0) return file.inCode[ref.FromID];
  if (ref.Flags & kFlagLocal) {
    if (!file.inCallbacks) file.inCallbacks = std::make_unique<ImportScope>();
    return *file.inCallbacks;
  }
  return file.imports;
}

void Resolver::noteKotlinImport(FileScope& file, const RefRow& ref) {
  if (ref.Flags & kFlagWildcard) {
    // Only packages of the project are kept, each once and at most 64, so the package index must
    // be ready before imports are noted.
    auto& listed = file.wildcardPackages;
    if (hasPackage(ref.Name) && listed.size() < kWildcardPackages &&
        std::find(listed.begin(), listed.end(), ref.Name) == listed.end())
      listed.push_back(ref.Name);
    return;
  }
  // "a.b.C" imported as D is stored under D with name C and module "a.b"; a name without a dot
  // gets an empty module.
  auto [module, simple] = splitLast(ref.Name);
  file.imports.imported[ref.Alias.empty() ? simple : std::string_view(ref.Alias)].push_back(
      {simple, module});
}

// The innermost enclosing symbol that binds the name wins, then the file, then the callbacks. When
// none binds it the file's imports are returned, so callers still have to check for the name.
ImportScope& Resolver::importsFor(FileScope& file, Sym* from, std::string_view name) {
  if (!file.inCode.empty()) {
    ImportScope* found = nullptr;
    enclosing(from, [&](Sym* s) {
      auto it = file.inCode.find(s->row->ID);
      if (it != file.inCode.end() && it->second.binds(name)) found = &it->second;
      return found != nullptr;
    });
    if (found) return *found;
  }
  if (file.imports.binds(name)) return file.imports;
  if (file.inCallbacks && file.inCallbacks->binds(name)) return *file.inCallbacks;
  return file.imports;
}

bool Resolver::kotlinPackageOrSymbol(std::string_view module) const {
  // An import may reach into a type as well as a package, so both count as belonging to the
  // project.
  return hasPackage(module) || !byFQNName({module}).empty();
}

void Resolver::resolveImport(const RefRow& ref) {
  std::string_view fam = family(ref.Language);
  if (fam == "kotlin") return resolveKotlinImport(ref);
  if (fam == "typescript") return resolveTypeScriptImport(ref);
  if (fam == "ruby" && (ref.Flags & kFlagRelative)) {
    // In lib/a.rb a relative "b" becomes lib/b.rb. If that file has a row, neither an edge nor a
    // miss is written.
    std::string required = paths::Join(paths::Dir(ref.Path), ref.Name) + ".rb";
    if (scopeOf(required)) return;
  }
  miss(ref, "external", 0);
}

void Resolver::resolveKotlinImport(const RefRow& ref) {
  if (ref.Flags & kFlagWildcard) {
    if (!hasPackage(ref.Name)) miss(ref, "external", 0);
    return;
  }
  const Syms& named = byFQNName({ref.Name});
  if (!named.empty()) {
    emit(ref, "import", "syntactic-import", preferred("", capped(named)), 0.9);
    return;
  }
  // The place is known but the name in it is not, which is a missing definition; an unknown place
  // means a library.
  if (kotlinPackageOrSymbol(splitLast(ref.Name).first))
    miss(ref, "no-definition", 0);
  else
    miss(ref, "external", 0);
}

void Resolver::resolveTypeScriptImport(const RefRow& ref) {
  FileScope* module = tsModule(ref.Path, ref.Qualifier);
  if (!module) return miss(ref, "external", 0);
  // These name no single symbol, so finding the module is enough and nothing is recorded.
  if (ref.Flags & (kFlagWildcard | kFlagModule)) return;
  std::string_view name = (ref.Flags & kFlagDefault) ? std::string_view("default") : ref.Name;
  Syms found = exported(*module, name, 0);
  if (!found.empty()) return emit(ref, "import", "syntactic-import", std::move(found), 0.9);
  // The name stands for a whole module, so there is no symbol to link and no miss either. The
  // external check comes after, and only what is left counts as undefined.
  if (namespaceExported(*module, name, 0)) return;
  if (leadsOut(*module, name, 0)) return miss(ref, "external", 0);
  miss(ref, "no-definition", 0);
}

void Resolver::resolveExport(const RefRow& ref) {
  FileScope* file = scopeOf(ref.Path);
  if (!file) return miss(ref, "no-definition", 0);
  if (auto it = file->top.find(ref.Name); it != file->top.end()) {
    // Declarations that do not fit an export are passed over, and the search goes on to the
    // imports.
    Syms local = fitting("export", it->second);
    if (!local.empty()) return emit(ref, "export", "syntactic-file", capped(local), 0.85);
  }
  if (auto it = file->imports.imported.find(ref.Name);
      it != file->imports.imported.end() && !it->second.empty()) {
    Syms found = importedSymbols(ref, it->second);
    if (!found.empty()) return emit(ref, "export", "syntactic-import", found, 0.9);
    // If some target stays in the project, the name may still be a namespace, so the search
    // continues below.
    if (importsLeaveTheProject(ref, it->second)) return miss(ref, "external", 0);
  }
  // A bound namespace whose module is null came from outside; one with a module is settled without
  // a record.
  if (auto [module, bound] = localNamespace(*file, file->imports, ref.Name); bound) {
    if (!module) miss(ref, "external", 0);
    return;
  }
  miss(ref, "no-definition", 0);
}

Syms Resolver::importedSymbols(const RefRow& ref, const std::vector<ImportTarget>& targets) {
  Syms out;
  for (const ImportTarget& t : targets) {
    // Checked only between targets, so one target can overshoot: 200 symbols and then 100 make
    // 300, which the resize below cuts to 256.
    if (out.size() >= kCandidateCap) break;
    if (family(ref.Language) == "typescript") {
      Syms found = importedFrom(ref.Path, t.name, t.module, 0);
      out.insert(out.end(), found.begin(), found.end());
      continue;
    }
    // The three pieces are hashed as one text, so "a.b.C" is found without being built. An empty
    // module is left out, or the key would start with a dot.
    const Syms& named =
        t.module.empty() ? byFQNName({t.name}) : byFQNName({t.module, ".", t.name});
    out.insert(out.end(), named.begin(), named.end());
  }
  if (out.size() > kCandidateCap) out.resize(kCandidateCap);
  return out;
}

// One target that stays inside is enough for false. An empty list would give true, so
// resolveExport rules that out before asking.
bool Resolver::importsLeaveTheProject(const RefRow& ref,
                                      const std::vector<ImportTarget>& targets) {
  for (const ImportTarget& t : targets) {
    if (family(ref.Language) == "typescript") {
      FileScope* module = tsModule(ref.Path, t.module);
      // A module that was not found counts as outside; with one found, "*" means the module itself
      // and so stays inside.
      if (module && (t.name == "*" || !leadsOut(*module, t.name, 0))) return false;
    } else if (kotlinPackageOrSymbol(t.module)) {
      return false;
    }
  }
  return true;
}

}  // namespace tandrel::symbols::indexer::resolver
