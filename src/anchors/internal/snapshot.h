// What re-anchoring asks many times of one commit, each answered once: files,
// line maps from base commits, the repository's line index and the table of
// declaration names.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "anchors/engine.h"
#include "anchors/internal/source_file.h"
#include "base/context.h"
#include "base/result.h"
#include "gitx/diff.h"

namespace tandrel::anchors::internal {

struct Posting {
  uint64_t hash = 0;
  uint32_t file = 0;
  uint32_t line = 0;
};

struct RepoIndex {
  std::vector<std::shared_ptr<File>> files;
  std::vector<Posting> postings;  // by hash
  std::span<const Posting> lookup(uint64_t hash) const;
};

struct SymbolRef {
  std::shared_ptr<File> f;
  SymbolNode node;
};

using NameTable = std::unordered_map<std::string, std::vector<SymbolRef>>;

struct Names {
  std::shared_ptr<const NameTable> table;
  std::optional<base::Error> shortfall;  // files the table lacks
};

// FNV-1a, 64 bits.
uint64_t HashLine(std::string_view trimmed);
std::vector<SymbolNode> BuildNodes(const std::vector<Symbol>& syms);
bool IsContainer(std::string_view kind);
// The parameter text of a declaration without white space, from its first line on.
std::string ParamsOf(const File& f, const SymbolNode& n);

class Snapshot {
 public:
  Snapshot(Engine& e, std::string commit) : e_(e), commit_(std::move(commit)) {}
  const std::string& commit() const { return commit_; }

  // nullptr when the commit has no such path.
  base::Result<std::shared_ptr<File>> file(const base::Context& ctx, const std::string& path);
  // The same, read by its blob id when the caller knows it from the tree.
  base::Result<std::shared_ptr<File>> file(const base::Context& ctx, const std::string& path,
                                           std::string_view id);
  base::Result<std::shared_ptr<const gitx::LineMap>> lineMap(const base::Context& ctx,
                                                             const std::string& base);
  base::Result<std::shared_ptr<const RepoIndex>> index(const base::Context& ctx);
  base::Result<Names> symbolNames(const base::Context& ctx);

 private:
  struct MapEntry {
    std::mutex mu;
    std::shared_ptr<const gitx::LineMap> lm;
  };

  Engine& e_;
  const std::string commit_;
  std::mutex mu_;  // guards files_ and maps_
  std::map<std::string, std::shared_ptr<File>, std::less<>> files_;
  std::map<std::string, std::shared_ptr<MapEntry>, std::less<>> maps_;
  std::mutex ix_mu_;
  std::shared_ptr<const RepoIndex> ix_;
  std::mutex names_mu_;
  std::shared_ptr<const NameTable> names_;
  std::optional<base::Error> names_short_;
  std::optional<base::Error> names_err_;
  std::optional<std::chrono::steady_clock::time_point> names_at_;
};

}  // namespace tandrel::anchors::internal
