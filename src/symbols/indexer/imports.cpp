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
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {"", name};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

void Resolver::noteImport(const RefRow& ref) {
  FileScope* file = scopeOf(ref.Path);
  if (!file) return;
  std::string_view fam = family(ref.Language);
  if (fam == "typescript" && ref.Kind == "export") {
    std::string_view exported = (ref.Flags & kFlagDefault) ? std::string_view("default")
                                : !ref.Alias.empty()       ? std::string_view(ref.Alias)
                                                           : std::string_view(ref.Name);
    file->localExports.insert_or_assign(exported, ref.Name);
  } else if (fam == "typescript") {
    noteTypeScriptImport(*file, ref);
  } else if (fam == "kotlin" && ref.Kind == "import") {
    noteKotlinImport(*file, ref);
  }
}

void Resolver::noteTypeScriptImport(FileScope& file, const RefRow& ref) {
  ImportScope& scope = bindingScope(file, ref);
  const int64_t f = ref.Flags;
  std::string_view underAlias = ref.Alias.empty() ? ref.Name : ref.Alias;
  if ((f & kFlagWildcard) && (f & kFlagReexport)) {
    if (!ref.Alias.empty())
      file.reexports[ref.Alias].push_back({"*", ref.Qualifier});
    else
      file.stars.push_back(ref.Qualifier);
  } else if (f & kFlagModule) {
  } else if (f & kFlagWildcard) {
    scope.namespaces.insert_or_assign(ref.Name, ref.Qualifier);
  } else if (f & kFlagReexport) {
    file.reexports[underAlias].push_back({ref.Name, ref.Qualifier});
  } else if (f & kFlagDefault) {
    scope.imported[ref.Name].push_back({"default", ref.Qualifier});
  } else {
    scope.imported[underAlias].push_back({ref.Name, ref.Qualifier});
  }
}

ImportScope& Resolver::bindingScope(FileScope& file, const RefRow& ref) {
  if (ref.FromID != 0) return file.inCode[ref.FromID];
  if (ref.Flags & kFlagLocal) {
    if (!file.inCallbacks) file.inCallbacks = std::make_unique<ImportScope>();
    return *file.inCallbacks;
  }
  return file.imports;
}

void Resolver::noteKotlinImport(FileScope& file, const RefRow& ref) {
  if (ref.Flags & kFlagWildcard) {
    auto& listed = file.wildcardPackages;
    if (hasPackage(ref.Name) && listed.size() < kWildcardPackages &&
        std::find(listed.begin(), listed.end(), ref.Name) == listed.end())
      listed.push_back(ref.Name);
    return;
  }
  auto [module, simple] = splitLast(ref.Name);
  file.imports.imported[ref.Alias.empty() ? simple : std::string_view(ref.Alias)].push_back(
      {simple, module});
}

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
  return hasPackage(module) || !byFQNName({module}).empty();
}

void Resolver::resolveImport(const RefRow& ref) {
  std::string_view fam = family(ref.Language);
  if (fam == "kotlin") return resolveKotlinImport(ref);
  if (fam == "typescript") {
    // Module imports are followed through the module tables, which this
    // build does not have yet: the reference stays without edge or row.
    return;
  }
  if (fam == "ruby" && (ref.Flags & kFlagRelative)) {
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
  if (kotlinPackageOrSymbol(splitLast(ref.Name).first))
    miss(ref, "no-definition", 0);
  else
    miss(ref, "external", 0);
}

void Resolver::resolveExport(const RefRow& ref) {
  FileScope* file = scopeOf(ref.Path);
  if (!file) return miss(ref, "no-definition", 0);
  if (auto it = file->top.find(ref.Name); it != file->top.end()) {
    Syms local = fitting("export", it->second);
    if (!local.empty()) return emit(ref, "export", "syntactic-file", capped(local), 0.85);
  }
  if (auto it = file->imports.imported.find(ref.Name);
      it != file->imports.imported.end() && !it->second.empty()) {
    if (family(ref.Language) == "typescript") return;  // followed with the module tables
    Syms found = importedSymbols(ref, it->second);
    if (!found.empty()) return emit(ref, "export", "syntactic-import", found, 0.9);
    if (importsLeaveTheProject(ref, it->second)) return miss(ref, "external", 0);
  }
  if (file->imports.namespaces.contains(ref.Name)) return;  // followed with the module tables
  miss(ref, "no-definition", 0);
}

Syms Resolver::importedSymbols(const RefRow& ref, const std::vector<ImportTarget>& targets) {
  Syms out;
  for (const ImportTarget& t : targets) {
    if (out.size() >= kCandidateCap) break;
    if (family(ref.Language) == "typescript") continue;  // followed with the module tables
    const Syms& named =
        t.module.empty() ? byFQNName({t.name}) : byFQNName({t.module, ".", t.name});
    out.insert(out.end(), named.begin(), named.end());
  }
  if (out.size() > kCandidateCap) out.resize(kCandidateCap);
  return out;
}

bool Resolver::importsLeaveTheProject(const RefRow& ref,
                                      const std::vector<ImportTarget>& targets) {
  for (const ImportTarget& t : targets) {
    if (family(ref.Language) == "typescript") return false;  // not known without the modules
    if (kotlinPackageOrSymbol(t.module)) return false;
  }
  return true;
}

}  // namespace tandrel::symbols::indexer::resolver
