// Inside the package: an index from text to a whole number, made afresh by
// each plan call. It holds views of the texts, so what they point into (the
// input) must outlive it.
//
// The node maps of the standard library allocate a node per entry and chase
// two pointers per lookup; this keeps its entries in two flat arrays, so
// filling it costs no allocation per entry, and a lookup of a text that is
// not there usually reads a single slot.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tandrel::plan {

// A fast hash of short texts, 8 bytes at a time; not for anything that must
// resist chosen keys.
inline std::uint64_t HashText(std::string_view text) {
  constexpr std::uint64_t kMul = 0xbf58476d1ce4e5b9ULL;
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 31;
  }
  if (n > 0) {
    // The last 1 to 7 bytes in one word, from reads that may overlap: the
    // length, mixed in above, tells the texts apart.
    std::uint64_t word;
    if (n >= 4) {
      std::uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      word = lo | std::uint64_t{hi} << 32;
    } else {
      const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
      word = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
    }
    h = (h ^ word) * kMul;
    h ^= h >> 31;
  }
  h ^= h >> 29;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 32;
  return h;
}

class TextIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Room for about `expected` texts before the slots grow.
  explicit TextIndex(std::size_t expected = 0) { grow(expected); }

  // The number given with the text's first add; this one when it is new.
  std::uint32_t add(std::string_view text, std::uint32_t value) {
    if (2 * (size_ + 1) > slots_.size()) grow(size_ + 1);
    const std::uint64_t h = HashText(text);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.value == kNone) {
        slot = {text.data(), static_cast<std::uint32_t>(text.size()), tag, value};
        ++size_;
        return value;
      }
      if (slot.holds(tag, text)) return slot.value;
    }
  }

  // The text's number, or kNone.
  std::uint32_t find(std::string_view text) const {
    const std::uint64_t h = HashText(text);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.value == kNone || slot.holds(tag, text)) return slot.value;
    }
  }

  std::size_t size() const { return size_; }

 private:
  // The text is kept in the slot, so a lookup goes from the slot straight to
  // the text it compares.
  struct Slot {
    const char* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t tag = 0;      // the hash's high half, compared before the text
    std::uint32_t value = kNone;  // kNone in a free slot
    bool holds(std::uint32_t t, std::string_view text) const {
      return tag == t && size == text.size() && std::memcmp(data, text.data(), size) == 0;
    }
  };

  // At least twice as many slots as `want` entries, a power of two, so the
  // probe runs stay short; the entries are placed again.
  void grow(std::size_t want) {
    std::size_t size = 16;
    while (size < 2 * want) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<Slot> old(size);
    old.swap(slots_);
    mask_ = size - 1;
    for (const Slot& s : old) {
      if (s.value == kNone) continue;
      std::size_t i = HashText({s.data, s.size}) & mask_;
      while (slots_[i].value != kNone) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
};

}  // namespace tandrel::plan
