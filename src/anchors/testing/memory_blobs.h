// A blob store in memory for tests; counts its writes.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "anchors/engine.h"

namespace tandrel::anchors::testing {

// One mutex guards both the map and the counter, so blobs may be read and written from several
// threads.
class MemoryBlobs : public BlobStore {
 public:
  base::Result<std::optional<std::string>> GetBlob(std::string_view id) override {
    std::lock_guard lock(mu_);
    auto it = blobs_.find(std::string(id));
    // An unknown id is a success holding an empty optional, not an error.
    if (it == blobs_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  base::Status PutBlob(std::string_view id, std::string_view bytes) override {
    std::lock_guard lock(mu_);
    blobs_[std::string(id)] = std::string(bytes);
    // Overwriting an existing id counts as another write.
    ++puts_;
    return base::Ok();
  }
  int puts() {
    std::lock_guard lock(mu_);
    return puts_;
  }
  // The write count stays, so a test can empty the store and still compare puts() before and
  // after.
  void clear() {
    std::lock_guard lock(mu_);
    blobs_.clear();
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::string> blobs_;
  int puts_ = 0;
};

}  // namespace tandrel::anchors::testing
