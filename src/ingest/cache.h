// The ingest cache: blob sizes and parsed UI trees remembered across the
// ingests of one user, so a picture or tree repeated between run folders is
// looked up and parsed once. Several ingests on several threads may share one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "identity/elements.h"

namespace tandrel::ingest {

class Cache {
 public:
  struct cachedTree {
    int64_t nodeCount = 0;
    // Shared by every frame made from it; never changed once remembered.
    std::shared_ptr<const std::vector<identity::Element>> elements;
  };

  // Lookups miss for an empty id; remembering one does nothing.
  std::optional<int64_t> blobSize(std::string_view id) const;
  void rememberBlob(std::string_view id, int64_t size);
  std::optional<cachedTree> tree(std::string_view id) const;
  void rememberTree(std::string_view id, int64_t node_count,
                    std::shared_ptr<const std::vector<identity::Element>> elements);

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, int64_t> blobs_;
  std::unordered_map<std::string, cachedTree> trees_;
};

// An empty cache, for the caller to keep as long as its ingests run.
std::unique_ptr<Cache> NewCache();

}  // namespace tandrel::ingest
