// One reference's lookup through the cascade, and the qualified paths it
// follows.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "symbols/indexer/internal/resolver.h"

namespace tandrel::symbols::indexer::resolver {

enum class QualifierClass { Self, Super, Literal, Path, Other };

struct Qualifier {
  QualifierClass cls = QualifierClass::Other;
  std::vector<std::string_view> segments;  // views into the classified text
  bool rooted = false;
  bool capitalised = false;
};

Qualifier classifyQualifier(std::string_view text);

// Where a path leads; at most one part is set, none when its first name
// was not found.
struct PathOutcome {
  Syms owners;
  bool external = false;
  bool missing = false;
  FileScope* module = nullptr;
  std::string pkg;
};

struct Lookup {
  Resolver& r;
  const RefRow& ref;
  std::string_view family;
  FileScope* file;
  Sym* from;
  std::string_view set;
  bool callable;
  double scale = 1.0;

  Lookup(Resolver& resolver, const RefRow& reference);
  void run();

  bool finish(std::string_view provenance, const Syms& candidates, double confidence);
  void write(std::string_view reason, int64_t candidates = 0) { r.miss(ref, reason, candidates); }

  bool lambdaReceiverDecides();
  void qualified();
  void qualifiedPath(const Qualifier& q);
  void ownedBy(const Syms& owners);
  void bare();
  bool inFile();
  void acrossLanguage();
  void byNameAlone();

  PathOutcome resolvePath(std::span<const std::string_view> segments, bool rooted);
  std::pair<PathOutcome, bool> pathFromImport(std::span<const std::string_view> segments);
  PathOutcome rubyPath(std::span<const std::string_view> segments, bool rooted);
  bool requiredWhole(const Syms& found);
  PathOutcome namespacePath(FileScope* module, std::span<const std::string_view> rest);
  PathOutcome pathFromScope(std::span<const std::string_view> segments);
  PathOutcome memberPath(Syms owners, std::span<const std::string_view> rest) const;
  Syms firstSegment(std::string_view name);
};

}  // namespace tandrel::symbols::indexer::resolver
