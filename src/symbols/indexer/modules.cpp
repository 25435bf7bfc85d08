// Module exports of TypeScript and JavaScript: which project file a module
// specifier names, what a module exports under a name (through export lists,
// re-exports and star re-exports), and whether a name leads out of the
// project. Every follow is memoised per file and bounded by depth and budget;
// every walk runs in note or symbol order, never in hash order.
#include "paths/paths.h"
#include "symbols/indexer/internal/resolver.h"

namespace tandrel::symbols::indexer::resolver {
namespace {

// Maps module specifiers to project files and follows names from file to file. fileModule() files
// each module under its path without extension, and has to have run for the files before questions
// are asked, because failed alias searches are remembered too. exported() finds symbols,
// leadsOut() tells whether a name leaves the project, and namespaceExported() finds a module
// exported as a whole. All three go through followOnce(), which shares one step budget and the
// cutShort flag among them. Star re-exports are narrowed by an index of names that has a budget of
// its own.
constexpr std::string_view kAliasPrefixes[] = {"@/", "~/", "#/"};
constexpr std::string_view kSuffixes[] = {".js", ".jsx", ".mjs", ".cjs",
                                          ".ts", ".tsx", ".mts", ".cts"};

std::string_view lastOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Gives the name by which a module is imported. "ui/button" and "ui/button/index" both give
// "button", and a bare "index" gives ".".
std::string_view baseOfKey(std::string_view key) {
  std::string_view last = lastOf(key);
  if (last != "index") return last;
  size_t slash = key.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return lastOf(key.substr(0, slash));
}

// The file's top-level symbols in list order (symbols are held in one list).
Syms topInOrder(const FileScope& scope) {
  Syms tops;
  for (const auto& [_, syms] : scope.top) tops.insert(tops.end(), syms.begin(), syms.end());
  std::sort(tops.begin(), tops.end());
  return tops;
}

bool hasTop(const FileScope& scope, std::string_view name) {
  auto it = scope.top.find(name);
  return it != scope.top.end() && !it->second.empty();
}

// Returns a pointer so that null can mean the name is not a namespace import.
const std::string_view* namespaceOf(const ImportScope& scope, std::string_view name) {
  auto it = scope.namespaces.find(name);
  return it == scope.namespaces.end() ? nullptr : &it->second;
}

// A copy, since following may note into the same tables.
std::vector<ImportTarget> targetsOf(const ViewMap<std::vector<ImportTarget>>& table,
                                    std::string_view name) {
  auto it = table.find(name);
  return it == table.end() ? std::vector<ImportTarget>{} : it->second;
}

}  // namespace

// Looks for the dot in the last part alone, so "v1.2/main" stays whole. "a/b.d.ts" gives "a/b",
// "a/b.test.ts" gives "a/b.test", and a name that starts with its one dot, like ".config", is
// kept.
std::string stripExtension(std::string_view path) {
  std::string_view last = lastOf(path);
  size_t folder = path.size() - last.size();
  if (last.ends_with(".d.ts")) return std::string(path.substr(0, path.size() - 5));
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(path);
  return std::string(path.substr(0, folder + dot));
}

void Resolver::fileModule(FileScope& scope) {
  // Both tables hold views of this string, so texts_ has to own it and must not move it while they
  // are in use.
  std::string_view key = texts_.emplace_back(stripExtension(scope.row->Path));
  // With a.ts and a.js side by side, the one filed last answers for "a".
  tsModules_.insert_or_assign(key, &scope);
  tsByBase_[baseOfKey(key)].push_back(key);
}

// Null means that no project file answers: a package such as "react", a relative path that leads
// nowhere, or an alias that is unknown or ambiguous.
FileScope* Resolver::tsModule(std::string_view importer, std::string_view specifier) {
  if (specifier.starts_with(".")) return tsModuleAt(paths::Join(paths::Dir(importer), specifier));
  for (std::string_view prefix : kAliasPrefixes)
    if (specifier.starts_with(prefix)) return aliasModule(specifier.substr(prefix.size()));
  return nullptr;
}

FileScope* Resolver::tsModuleAt(std::string_view key) {
  if (auto it = tsModules_.find(key); it != tsModules_.end()) return it->second;
  if (auto it = tsModules_.find(Joined{key, "/index"}); it != tsModules_.end()) return it->second;
  // Tried last, since a specifier may carry the extension of the built file. "./chart.js" first
  // looks for a key "chart.js", as left by chart.js.ts, and then for "chart".
  for (std::string_view suffix : kSuffixes)
    if (key.ends_with(suffix))
      if (auto it = tsModules_.find(key.substr(0, key.size() - suffix.size()));
          it != tsModules_.end())
        return it->second;
  return nullptr;
}

// For "@/ui/button" this tries "src/ui/button", then "ui/button", and then any module whose path
// ends that way.
FileScope* Resolver::aliasModule(std::string_view rest) {
  if (FileScope* f = tsModuleAt(std::string("src/") + std::string(rest))) return f;
  if (FileScope* f = tsModuleAt(rest)) return f;
  std::string key(rest);
  if (auto it = aliasModules_.find(key); it != aliasModules_.end()) return it->second;
  FileScope* found = searchAlias(rest);
  // A null is stored as well, so a search that failed is not repeated.
  aliasModules_.emplace(std::move(key), found);
  return found;
}

FileScope* Resolver::searchAlias(std::string_view rest) {
  std::string_view trimmed = rest;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  // The leading slash makes the match start at a folder boundary: "webui/button" does not answer
  // for "ui/button".
  std::string tail = "/" + std::string(trimmed);
  std::string withIndex = tail + "/index";
  std::string_view base = rest;
  while (base.ends_with('/')) base.remove_suffix(1);
  base = lastOf(base);
  auto it = tsByBase_.find(base);
  // Beyond the cap the alias counts as unresolved, and the keys are not compared.
  if (it == tsByBase_.end() || it->second.size() > kCandidateCap) return nullptr;
  FileScope* match = nullptr;
  for (std::string_view key : it->second) {
    if (!key.ends_with(tail) && !key.ends_with(withIndex)) continue;
    if (match) return nullptr;  // a second module answers: ambiguous
    match = tsModules_.at(key);
  }
  return match;
}

template <typename T, typename Empty, typename Step>
T Resolver::followOnce(ViewMap<T>& memo, std::string_view name, int depth, Empty empty,
                       Step step) {
  if (auto it = memo.find(name); it != memo.end()) return it->second;
  // Out of depth or steps. The empty answer is not stored, and cutShort tells the callers that it
  // proves nothing.
  if (depth > kFollowDepth || exportSteps_ <= 0) {
    cutShort = true;
    return T{};
  }
  --exportSteps_;
  // Holding the empty answer while the step runs makes a cycle answer empty.
  memo.insert_or_assign(name, T{});
  // Cleared so that cut reports on this step alone, then merged back so that callers further out
  // still learn of any cut below them.
  bool saved = cutShort;
  cutShort = false;
  T result = step();
  bool cut = cutShort;
  cutShort = saved || cut;
  // An answer that was found is kept even if some branch was cut, but an empty one might be wrong.
  if (cut && empty(result)) {
    memo.erase(name);  // a question from nearer the start may get further
    return T{};
  }
  // Looks the name up anew, since the step may have added entries to the same table.
  memo.insert_or_assign(name, result);
  return result;
}

Syms Resolver::exported(FileScope& scope, std::string_view name, int depth) {
  return followOnce(
      scope.exportMemo, name, depth, [](const Syms& s) { return s.empty(); },
      [&] { return capped(findExported(scope, name, depth)); });
}

// Follows the precedence of ES modules: a file's own exports first, then named re-exports, then
// stars.
Syms Resolver::findExported(FileScope& scope, std::string_view name, int depth) {
  Syms own = ownExport(scope, name, depth);
  if (!own.empty()) return own;
  Syms out;
  // The named targets are gathered together, unlike the stars below, where the first one with an
  // answer wins.
  for (const ImportTarget& t : targetsOf(scope.reexports, name)) {
    Syms found = importedFrom(scope.row->Path, t.name, t.module, depth + 1);
    out.insert(out.end(), found.begin(), found.end());
  }
  // "export *" does not pass on a module's default export.
  if (!out.empty() || name == "default" || scope.stars.empty()) return out;
  for (uint32_t i : starsGiving(scope, name)) {
    Syms found = importedFrom(scope.row->Path, name, scope.stars[i], depth + 1);
    if (!found.empty()) return found;
  }
  return {};
}

Syms Resolver::ownExport(FileScope& scope, std::string_view name, int depth) {
  // Maps the exported name to the local one: "export { a as b }" stores a under b. The local name
  // may be declared here or be an import that is passed on.
  if (auto it = scope.localExports.find(name); it != scope.localExports.end()) {
    std::string_view local = it->second;
    if (hasTop(scope, local)) return scope.top.find(local)->second;
    Syms imported = importsOf(scope, local, depth + 1);
    if (!imported.empty()) return imported;
  }
  if (name == "default") return defaultExports(scope);
  if (!hasTop(scope, name)) return {};
  // When the name is both declared and imported here, the import's symbols win if they can be
  // found.
  Syms imported = importsOf(scope, name, depth + 1);
  return imported.empty() ? scope.top.find(name)->second : imported;
}

Syms Resolver::importsOf(FileScope& scope, std::string_view name, int depth) {
  Syms out;
  for (const ImportTarget& t : targetsOf(scope.imports.imported, name)) {
    Syms found = importedFrom(scope.row->Path, t.name, t.module, depth);
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

Syms Resolver::importedFrom(std::string_view path, std::string_view name,
                            std::string_view specifier, int depth) {
  // "*" stands for the whole module, which is not a symbol; namespaceFrom() handles it.
  if (name == "*") return {};
  FileScope* module = tsModule(path, specifier);
  return module ? exported(*module, name, depth) : Syms{};
}

const Syms& Resolver::defaultExports(FileScope& scope) {
  // A flag of its own is needed, because an empty list is a valid result and would otherwise be
  // read again each time.
  if (!scope.defaultsRead) {
    scope.defaultsRead = true;
    for (Sym* s : topInOrder(scope))
      if (hasModifier(*s, "default")) scope.defaults.push_back(s);
  }
  return scope.defaults;
}

// Collects the names a file offers, with those gained through stars. The second value is false
// when the list may lack some, and callers must then not take a missing name as proof.
std::pair<const std::vector<std::string_view>*, bool> Resolver::exportNames(FileScope& scope,
                                                                             int depth) {
  static const std::vector<std::string_view> kEmpty;
  if (scope.namesState == 2) return {&scope.names, scope.namesWhole};
  // State 1 means this file is already being read further up, so two files that star each other
  // end here. Both are then marked as not whole.
  if (scope.namesState == 1 || depth > kFollowDepth) return {&kEmpty, false};
  scope.namesState = 1;
  auto add = [&](std::string_view n) {
    if (scope.nameSet.insert(n).second) scope.names.push_back(n);
  };
  for (Sym* s : topInOrder(scope)) add(s->row->Name);
  for (std::string_view n : scope.exportOrder) add(n);
  bool whole = true;
  for (std::string_view star : std::vector<std::string_view>(scope.stars)) {
    FileScope* module = tsModule(scope.row->Path, star);
    // A star from outside the project adds no names and leaves the list whole.
    if (!module) continue;
    auto [names, moduleWhole] = exportNames(*module, depth + 1);
    bool finished = true;
    for (size_t i = 0; i < names->size(); ++i) {
      std::string_view n = (*names)[i];
      // A name already present costs no budget, and an earlier source keeps its place.
      if (n == "default" || scope.nameSet.contains(n)) continue;
      if (--indexBudget_ < 0) {
        finished = false;
        break;
      }
      add(n);
    }
    whole = finished && whole && moduleWhole;
  }
  scope.namesWhole = whole;
  scope.namesState = 2;
  return {&scope.names, whole};
}

// Returns the positions in stars worth following for a name, in ascending order, so that the first
// match stays the same from run to run.
std::vector<uint32_t> Resolver::starsGiving(FileScope& scope, std::string_view name) {
  if (!scope.starsIndexed) {
    scope.starsIndexed = true;
    bool whole = true;
    for (uint32_t i = 0; i < scope.stars.size(); ++i) {
      FileScope* module = tsModule(scope.row->Path, scope.stars[i]);
      if (!module) continue;
      auto [names, moduleWhole] = exportNames(*module, 1);
      bool finished = true;
      for (std::string_view n : *names) {
        if (n == "default") continue;
        if (--indexBudget_ < 0) {
          finished = false;
          break;
        }
        scope.starIndex[n].push_back(i);
      }
      whole = finished && whole && moduleWhole;
    }
    scope.starsWhole = whole;
  }
  // A complete index can rule stars out, and a name missing from it gives none. An incomplete one
  // cannot, so with three stars the fallback is 0, 1 and 2, each to be tried in turn.
  if (scope.starsWhole) {
    auto it = scope.starIndex.find(name);
    return it == scope.starIndex.end() ? std::vector<uint32_t>{} : it->second;
  }
  std::vector<uint32_t> all(scope.stars.size());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

// Lists where a name goes next for leadsOut(). A namespace import becomes a target named "*".
std::vector<ImportTarget> Resolver::exportTargets(FileScope& scope, std::string_view name) {
  std::vector<ImportTarget> targets;
  auto addNamespace = [&](std::string_view n) {
    if (const std::string_view* spec = namespaceOf(scope.imports, n)) targets.push_back({"*", *spec});
  };
  if (auto it = scope.localExports.find(name);
      it != scope.localExports.end() && !hasTop(scope, it->second)) {
    targets = targetsOf(scope.imports.imported, it->second);
    addNamespace(it->second);
  }
  // A name declared here stops in this file, unless it is a namespace import as well; re-exports
  // are not read for it.
  if (hasTop(scope, name)) {
    addNamespace(name);
    return targets;
  }
  for (const ImportTarget& t : targetsOf(scope.reexports, name)) targets.push_back(t);
  return targets;
}

bool Resolver::leadsOut(FileScope& scope, std::string_view name, int depth) {
  // False counts as the empty answer: when the search was cut short it is forgotten, while a true
  // already found is kept.
  return followOnce(
      scope.leavesMemo, name, depth, [](bool b) { return !b; },
      [&] {
        for (const ImportTarget& t : exportTargets(scope, name)) {
          FileScope* module = tsModule(scope.row->Path, t.module);
          if (!module) return true;
          // A whole module inside the project has no further name to follow, so "*" does not lead
          // out.
          if (t.name != "*" && leadsOut(*module, t.name, depth + 1)) return true;
        }
        return false;
      });
}

FileScope* Resolver::namespaceExported(FileScope& scope, std::string_view name, int depth) {
  return followOnce(
      scope.wholeMemo, name, depth, [](FileScope* f) { return f == nullptr; },
      [&] { return findNamespace(scope, name, depth); });
}

FileScope* Resolver::findNamespace(FileScope& scope, std::string_view name, int depth) {
  const std::string& path = scope.row->Path;
  auto firstFrom = [&](const std::vector<ImportTarget>& targets) -> FileScope* {
    for (const ImportTarget& t : targets)
      if (FileScope* m = namespaceFrom(path, t.name, t.module, depth + 1)) return m;
    return nullptr;
  };
  // A namespace import answers to its own name only if the file also has a top-level symbol of
  // that name. Under an exported name, the branch below finds it.
  if (const std::string_view* spec = namespaceOf(scope.imports, name); spec && hasTop(scope, name))
    return tsModule(path, *spec);
  if (auto it = scope.localExports.find(name); it != scope.localExports.end()) {
    if (const std::string_view* spec = namespaceOf(scope.imports, it->second))
      return tsModule(path, *spec);
    // A local export is final, even when this gives null: re-exports and stars are not tried after
    // it.
    return firstFrom(targetsOf(scope.imports.imported, it->second));
  }
  if (FileScope* m = firstFrom(targetsOf(scope.reexports, name))) return m;
  if (name == "default" || scope.stars.empty()) return nullptr;
  for (uint32_t i : starsGiving(scope, name))
    if (FileScope* m = namespaceFrom(path, name, scope.stars[i], depth + 1)) return m;
  return nullptr;
}

FileScope* Resolver::namespaceFrom(std::string_view path, std::string_view name,
                                   std::string_view specifier, int depth) {
  FileScope* module = tsModule(path, specifier);
  // Null when the specifier leaves the project. For "*" the module itself is the answer, which
  // ends the chain.
  if (!module || name == "*") return module;
  return namespaceExported(*module, name, depth);
}

std::pair<FileScope*, bool> Resolver::localNamespace(const FileScope& file,
                                                     const ImportScope& scope,
                                                     std::string_view name) {
  if (family(file.row->Language) != "typescript") return {nullptr, false};
  const std::string& path = file.row->Path;
  // True with a null file means a namespace from outside the project, as with "import * as React
  // from 'react'". Null with false means the name is not known to be a namespace.
  if (const std::string_view* spec = namespaceOf(scope, name)) return {tsModule(path, *spec), true};
  // A plain import can also stand for a whole module, if the other file exports a namespace under
  // that name.
  for (const ImportTarget& t : targetsOf(scope.imported, name))
    if (FileScope* m = namespaceFrom(path, t.name, t.module, 0)) return {m, true};
  return {nullptr, false};
}

}  // namespace tandrel::symbols::indexer::resolver
