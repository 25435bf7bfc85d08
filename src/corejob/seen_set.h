// A flat set of 16-byte digests: the keys of the records a job has delivered,
// kept as the first half of their SHA-256 rather than as the keys themselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tandrel::corejob {

using Digest16 = std::array<uint8_t, 16>;

// The first 16 bytes of the SHA-256 of text.
Digest16 digestOf(std::string_view text);

class SeenSet {
 public:
  // True when d was not there yet (it is now).
  bool insert(const Digest16& d);
  bool contains(const Digest16& d) const;
  // Starts fetching the place where d would be looked up first.
  void prefetch(const Digest16& d) const;
  size_t size() const { return size_; }

 private:
  void grow();
  // Open addressing with linear probing; an all-zero slot is empty, and the
  // all-zero digest itself is kept aside.
  std::vector<Digest16> slots_;
  size_t size_ = 0;
  bool zero_ = false;
};

}  // namespace tandrel::corejob
