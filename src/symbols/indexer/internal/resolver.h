// The resolver's own records and tables, shared by its files: one resolver per
// Resolve call, holding views into the rows it was given, never copies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "symbols/graph_rows.h"
#include "symbols/indexer/resolve.h"

namespace tandrel::symbols::indexer::resolver {

// Reference flag bits of the outline.
inline constexpr int64_t kFlagInError = 1;
inline constexpr int64_t kFlagWildcard = 2;
inline constexpr int64_t kFlagRelative = 4;
inline constexpr int64_t kFlagImplicit = 8;
inline constexpr int64_t kFlagDefault = 16;
inline constexpr int64_t kFlagReexport = 32;
inline constexpr int64_t kFlagLocal = 64;
inline constexpr int64_t kFlagModule = 128;

// Budgets shared by one whole call; never refilled.
inline constexpr int64_t kExportSteps = 1 << 20;
inline constexpr int64_t kIndexBudget = 1 << 24;
inline constexpr int kFollowDepth = 16;
inline constexpr size_t kCandidateCap = 256;
inline constexpr size_t kEdgesPerTarget = 4;
inline constexpr int kEnclosingLimit = 64;
inline constexpr size_t kWildcardPackages = 64;

// A key made of up to three pieces, so that "Type" "." "name" is looked up
// without building the joined text. Hash and equality see only the bytes.
struct Joined {
  std::string_view a{}, b{}, c{};
  size_t size() const { return a.size() + b.size() + c.size(); }
};

struct KeyHash {
  using is_transparent = void;
  static uint64_t mix(uint64_t h, std::string_view s) {
    for (unsigned char ch : s) h = (h ^ ch) * 1099511628211ull;
    return h;
  }
  size_t operator()(std::string_view s) const { return mix(14695981039346656037ull, s); }
  size_t operator()(const Joined& j) const {
    return mix(mix(mix(14695981039346656037ull, j.a), j.b), j.c);
  }
};

struct KeyEq {
  using is_transparent = void;
  bool operator()(std::string_view x, std::string_view y) const { return x == y; }
  bool operator()(const Joined& j, std::string_view s) const { return (*this)(s, j); }
  bool operator()(std::string_view s, const Joined& j) const {
    return s.size() == j.size() && s.substr(0, j.a.size()) == j.a &&
           s.substr(j.a.size(), j.b.size()) == j.b && s.substr(j.a.size() + j.b.size()) == j.c;
  }
};

// Whether two joined keys spell the same text, wherever their pieces split.
inline bool sameText(const Joined& x, const Joined& y) {
  if (x.size() != y.size()) return false;
  if (x.a.size() == y.a.size() && x.b.size() == y.b.size())
    return x.a == y.a && x.b == y.b && x.c == y.c;
  auto at = [](const Joined& j, size_t i) {
    if (i < j.a.size()) return j.a[i];
    i -= j.a.size();
    return i < j.b.size() ? j.b[i] : j.c[i - j.b.size()];
  };
  for (size_t i = 0, n = x.size(); i < n; ++i)
    if (at(x, i) != at(y, i)) return false;
  return true;
}

struct JoinedHash {
  size_t operator()(const Joined& j) const { return KeyHash{}(j); }
};
struct SameText {
  bool operator()(const Joined& x, const Joined& y) const { return sameText(x, y); }
};

// The call shape of one Kotlin callable.
struct Arity {
  int64_t params = 0;
  int64_t required = 0;
  bool vararg = false;
  bool known = false;
};

struct Sym;
using Syms = std::vector<Sym*>;
template <typename V>
using ViewMap = std::unordered_map<std::string_view, V, KeyHash, KeyEq>;
using NameTable = ViewMap<Syms>;

// One symbol row as the resolver sees it.
struct Sym {
  const SymbolRow* row = nullptr;
  std::string_view family;
  bool test = false;
  std::string_view set;
  Sym* parent = nullptr;
  std::unique_ptr<NameTable> members;  // made on the first child
  std::string_view fqn;
  uint32_t target = 0;  // the same number for every symbol of one identity
  std::vector<std::string_view> params;  // read on the first question
  bool paramsRead = false;
  bool paramsWhole = false;
  Arity takes;  // read on the first call-fitting question
  bool takesRead = false;
};

// What the receiver of a lambda is: 0 none of its own, 1 a library type
// with its member names, 2 one to four project types, 3 not followable.
struct Verdict {
  int kind = 0;
  const std::unordered_set<std::string_view>* members = nullptr;
  std::vector<Sym*> types{};
};

struct ImportTarget {
  std::string_view name;
  std::string_view module;
};

struct ImportScope {
  ViewMap<std::vector<ImportTarget>> imported;
  ViewMap<std::string_view> namespaces;
  bool binds(std::string_view name) const;
};

struct FileScope {
  const FileRow* row = nullptr;
  NameTable top;
  ImportScope imports;
  std::unordered_map<int64_t, ImportScope> inCode;
  std::unique_ptr<ImportScope> inCallbacks;
  std::vector<std::string_view> wildcardPackages;
  ViewMap<std::vector<ImportTarget>> reexports;
  std::vector<std::string_view> stars;
  ViewMap<std::string_view> localExports;
  std::vector<std::string_view> exportOrder;  // names of the two tables above, as first noted
  // Memos of the module questions; filled on demand, never cleared.
  ViewMap<Syms> exportMemo;
  ViewMap<bool> leavesMemo;
  ViewMap<FileScope*> wholeMemo;
  Syms defaults;
  bool defaultsRead = false;
  std::vector<std::string_view> names;  // insertion order
  std::unordered_set<std::string_view> nameSet;
  int namesState = 0;  // 0 not computed, 1 being computed, 2 done
  bool namesWhole = false;
  ViewMap<std::vector<uint32_t>> starIndex;
  bool starsIndexed = false;
  bool starsWhole = false;
};

// Pure helpers, tested by table.
std::string_view family(std::string_view language);
std::string_view sourceSetOf(std::string_view path);
bool isTestPath(std::string_view path);
bool kindFits(std::string_view refKind, std::string_view symKind);
// Indices 0..n-1 ordered stably by key(i).
template <typename Key>
std::vector<uint32_t> pathOrder(size_t n, Key key);
bool hasModifier(const Sym& s, std::string_view modifier);
// What makes two candidates one target, as the pieces of its text.
Joined identity(const Sym& s);
// Parameter texts.
bool isNameByte(unsigned char c);
std::pair<size_t, bool> quotedEnd(std::string_view text, size_t at);
std::pair<std::vector<std::string_view>, bool> splitList(std::string_view text, bool angles);
std::string_view paramHead(std::string_view param);
std::tuple<std::string_view, std::string_view, bool> cutParam(std::string_view param);
std::string_view trailingName(std::string_view text);
std::pair<std::vector<std::string_view>, bool> readParamNames(std::string_view text,
                                                              std::string_view family);
std::pair<std::vector<std::string_view>, bool> parenParts(std::string_view text);
bool closesAtEnd(std::string_view text, size_t open);
bool hasWord(std::string_view text, std::string_view word);
// Kotlin call shapes and written types.
Arity kotlinArity(std::string_view params);
std::string_view typeHead(std::string_view type);
std::string_view receiverOfFunctionType(std::string_view type);
bool isPlainName(std::string_view text);
std::vector<LambdaCall> lambdaChain(const RefRow& ref);
// Ruby views and blocks.
std::string templateKey(std::string_view path);
std::pair<std::string, bool> controllerViews(std::string_view path);
bool rubyBlockOnTheRecord(const RefRow& ref);
// A file path without its extension (".d.ts" whole).
std::string stripExtension(std::string_view path);
// Scopes: the static side of declarations and of code.
bool isStatic(const Sym& s);
bool staticCode(const RefRow& ref, Sym* from);
std::vector<Sym*> sameSide(const std::vector<Sym*>& candidates, bool wanted);
std::vector<Sym*> withoutSelf(std::vector<Sym*> candidates, std::string_view refKind,
                              const Sym* from);

class Resolver {
 public:
  Resolver(const Graph::ForResolve& graph);
  Resolved run();

  // Part of the core the lookup uses.
  Syms reachable(const RefRow& ref, Syms candidates) const;
  static Syms preferred(std::string_view set, Syms candidates);
  static Syms fitting(std::string_view refKind, const Syms& candidates);
  static Syms capped(const Syms& candidates);
  void emit(const RefRow& ref, std::string_view kind, std::string_view provenance, Syms candidates,
            double confidence);
  void miss(const RefRow& ref, std::string_view reason, int64_t candidates);
  static Syms keepBlocks(Syms group);
  // The symbol itself and then its parents, at most 64 in all.
  template <typename F>
  static void enclosing(Sym* s, F&& visit) {
    for (int i = 0; s && i < kEnclosingLimit; ++i, s = s->parent)
      if (visit(s)) return;
  }

  FileScope* scopeOf(std::string_view path);
  Sym* symbolOf(int64_t id);
  const Syms& byName(std::string_view fam, std::string_view name) const;
  const Syms& byQualifiedName(std::string_view fam, const Joined& qualified) const;
  const Syms& byFQNName(const Joined& fqn) const;
  const Syms& inPackage(std::string_view package, std::string_view name) const;
  bool hasPackage(std::string_view package) const { return byPackageName_.contains(package); }

  // Imports (noting and resolving).
  void noteImport(const RefRow& ref);
  void resolveImport(const RefRow& ref);
  void resolveExport(const RefRow& ref);
  ImportScope& importsFor(FileScope& file, Sym* from, std::string_view name);
  Syms importedSymbols(const RefRow& ref, const std::vector<ImportTarget>& targets);
  bool importsLeaveTheProject(const RefRow& ref, const std::vector<ImportTarget>& targets);
  bool kotlinPackageOrSymbol(std::string_view module) const;

  // Module exports.
  FileScope* tsModule(std::string_view importer, std::string_view specifier);
  FileScope* tsModuleAt(std::string_view key);
  Syms exported(FileScope& scope, std::string_view name, int depth);
  bool leadsOut(FileScope& scope, std::string_view name, int depth);
  FileScope* namespaceExported(FileScope& scope, std::string_view name, int depth);
  Syms importedFrom(std::string_view path, std::string_view name, std::string_view specifier,
                    int depth);
  // The module a name bound in the scope stands for, and whether it is bound
  // as a namespace at all.
  std::pair<FileScope*, bool> localNamespace(const FileScope& file, const ImportScope& scope,
                                             std::string_view name);

  // Scopes and members.
  Syms members(const Sym& d, std::string_view name) const;
  Syms membersOfAll(const Syms& decls, std::string_view name) const;
  Syms inScope(const RefRow& ref, Sym* from, std::string_view name) const;
  Syms inEnclosingTypes(Sym* from, std::string_view name) const;
  Syms topLevel(std::string_view fam, std::string_view name) const;

  // Kotlin call fitting and lambda receivers.
  Syms argumentsFit(const RefRow& ref, Syms candidates) const;
  Verdict lambdaReceiver(std::string_view name, std::string_view qualifier, Sym* from);
  Verdict receiverOfType(std::string_view type);
  Verdict receiverOfValue(std::string_view expr, Sym* from);
  std::string projectLambdaReceiver(std::string_view name);
  std::string_view parameterType(Sym* from, std::string_view name);

  // Ruby constants and renders; decide is the lookup's common gate.
  using Decide = std::function<bool(std::string_view, const Syms&, double)>;
  Syms rubyConstant(Sym* from, std::string_view path, bool rooted, std::string_view kind) const;
  void resolveRubyConstant(const RefRow& ref, Sym* from, const Decide& decide);
  void resolveRender(const RefRow& ref);

  // Whether the name may be a parameter of the symbol or one around it.
  bool isLocalParameter(Sym* from, std::string_view name);

  // The lookup of every other reference.
  void resolveRef(const RefRow& ref);

  bool cutShort = false;

 private:
  void indexSymbols();
  void addSymbol(Sym& s);
  void linkExpectActual();
  void noteTypeScriptImport(FileScope& file, const RefRow& ref);
  void noteKotlinImport(FileScope& file, const RefRow& ref);
  ImportScope& bindingScope(FileScope& file, const RefRow& ref);
  void resolveKotlinImport(const RefRow& ref);
  void resolveTypeScriptImport(const RefRow& ref);
  void fileModule(FileScope& scope);
  FileScope* aliasModule(std::string_view rest);
  FileScope* searchAlias(std::string_view rest);
  template <typename T, typename Empty, typename Step>
  T followOnce(ViewMap<T>& memo, std::string_view name, int depth, Empty empty, Step step);
  Syms findExported(FileScope& scope, std::string_view name, int depth);
  Syms ownExport(FileScope& scope, std::string_view name, int depth);
  Syms importsOf(FileScope& scope, std::string_view name, int depth);
  const Syms& defaultExports(FileScope& scope);
  std::pair<const std::vector<std::string_view>*, bool> exportNames(FileScope& scope, int depth);
  std::vector<uint32_t> starsGiving(FileScope& scope, std::string_view name);
  std::vector<ImportTarget> exportTargets(FileScope& scope, std::string_view name);
  FileScope* findNamespace(FileScope& scope, std::string_view name, int depth);
  FileScope* namespaceFrom(std::string_view path, std::string_view name,
                           std::string_view specifier, int depth);

  const Graph::ForResolve& graph_;
  ViewMap<FileScope> byPath_;
  std::unordered_map<int64_t, Sym*> byID_;
  std::vector<Sym> symbols_;  // path order
  ViewMap<NameTable> byFamily_;
  ViewMap<NameTable> byQualified_;
  NameTable byFQN_;
  ViewMap<NameTable> byPackageName_;
  std::deque<std::string> texts_;  // joined names the rows do not hold
  ViewMap<Syms> templates_;
  ViewMap<FileScope*> tsModules_;
  ViewMap<std::vector<std::string_view>> tsByBase_;
  std::unordered_map<std::string, FileScope*> aliasModules_;
  // Whether the last path asked about is a test path: references come in
  // path order, so one remembered answer saves most of the questions.
  mutable std::string testPath_;
  mutable bool testPathIs_ = false;
  mutable bool testPathKnown_ = false;
  std::string_view lastScopePath_;
  FileScope* lastScope_ = nullptr;
  int64_t exportSteps_ = kExportSteps;
  int64_t indexBudget_ = kIndexBudget;
  Resolved out_;
};

template <typename Key>
std::vector<uint32_t> pathOrder(size_t n, Key key) {
  // Grouped by key first, so only the distinct keys are compared.
  ViewMap<uint32_t> groupOf;
  std::vector<std::string_view> keys;
  std::vector<uint32_t> group(n);
  for (size_t i = 0; i < n; ++i) {
    auto [it, fresh] = groupOf.try_emplace(key(static_cast<uint32_t>(i)), keys.size());
    if (fresh) keys.push_back(it->first);
    group[i] = it->second;
  }
  std::vector<uint32_t> byKey(keys.size());
  for (uint32_t g = 0; g < byKey.size(); ++g) byKey[g] = g;
  std::sort(byKey.begin(), byKey.end(), [&](uint32_t x, uint32_t y) { return keys[x] < keys[y]; });
  std::vector<uint32_t> start(keys.size() + 1, 0), rank(keys.size());
  for (uint32_t r = 0; r < byKey.size(); ++r) rank[byKey[r]] = r;
  for (size_t i = 0; i < n; ++i) ++start[rank[group[i]] + 1];
  for (size_t r = 0; r < keys.size(); ++r) start[r + 1] += start[r];
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[start[rank[group[i]]]++] = static_cast<uint32_t>(i);
  return order;
}

}  // namespace tandrel::symbols::indexer::resolver
