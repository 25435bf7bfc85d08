// The loopback-only network fence of a lease: a base chain of its own on the
// output hook of table inet tandrel_capture, with three rules rejecting every
// packet the lease uid sends to an address that is not loopback. All the
// identity sends leaves by output, so its connections and its answers to
// incoming ones are both blocked.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

struct nft_ctx;

namespace tandrel::netfence {

class networkFence {
 public:
  networkFence() = default;
  networkFence(networkFence&& o) noexcept;
  networkFence& operator=(networkFence&& o) noexcept;
  ~networkFence();

  // Runs first at Close; the rules are deleted only when it succeeded.
  std::function<base::Status()> releaseProfile;
  // Runs after the rules are gone.
  std::function<base::Status()> releasePaths;

  const std::string& Chain() const { return chain_; }
  // Safe to call again: a closed fence does nothing.
  base::Status Close();

 private:
  friend base::Result<networkFence> openFence(uid_t uid);
  nft_ctx* session_ = nullptr;
  uid_t uid_ = 0;
  std::string chain_;
};

// "a capture fence needs the worker's capture identity" unless uid lies in the
// lease block.
base::Result<networkFence> openFence(uid_t uid);

inline constexpr const char* kFenceTable = "tandrel_capture";

}  // namespace tandrel::netfence
