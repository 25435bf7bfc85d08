// The shared cache's maps under one reader-writer lock.
#include "ingest/cache.h"

#include <mutex>

namespace tandrel::ingest {

// Looks entries up under a shared lock and stores them under an exclusive one, so lookups can run
// side by side. Results are handed out as copies; a copied tree shares its element vector through
// the shared_ptr, which keeps it alive after the lock is released or the entry is replaced.
std::optional<int64_t> Cache::blobSize(std::string_view id) const {
  if (id.empty()) return std::nullopt;
  std::shared_lock lock(mu_);
  auto it = blobs_.find(std::string(id));
  if (it == blobs_.end()) return std::nullopt;
  return it->second;
}

void Cache::rememberBlob(std::string_view id, int64_t size) {
  if (id.empty()) return;
  std::unique_lock lock(mu_);
  // A later size for the same id replaces the earlier one.
  blobs_[std::string(id)] = size;
}

std::optional<Cache::cachedTree> Cache::tree(std::string_view id) const {
  if (id.empty()) return std::nullopt;
  std::shared_lock lock(mu_);
  auto it = trees_.find(std::string(id));
  if (it == trees_.end()) return std::nullopt;
  return it->second;
}

void Cache::rememberTree(std::string_view id, int64_t node_count,
                         std::shared_ptr<const std::vector<identity::Element>> elements) {
  if (id.empty()) return;
  std::unique_lock lock(mu_);
  trees_[std::string(id)] = cachedTree{node_count, std::move(elements)};
}

std::unique_ptr<Cache> NewCache() { return std::make_unique<Cache>(); }

}  // namespace tandrel::ingest
