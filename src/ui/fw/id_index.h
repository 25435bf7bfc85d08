// The tree's index of this frame's elements by identity. It is filled anew
// every frame, so it is one flat open-addressing table whose slots carry the
// number of the fill that wrote them: clearing it steps that number and
// keeps the storage, and a frame adds its elements without allocating.
// Internal to the framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandrel::ui::fw {

// V is what an identity maps to; Fill is the width of the fill number
// (narrow ones come round sooner).
template <class V, class Fill = uint32_t>
class IdIndex {
 public:
  // Forgets every entry; the storage stays for the next fill.
  void clear() {
    size_ = 0;
    if (++fill_ != Fill(0)) return;
    // The fill number came round: no slot may look current.
    for (Slot& s : slots_) s.fill = 0;
    fill_ = 1;
  }
  size_t size() const { return size_; }
  bool contains(uint64_t id) const { return find(id) != nullptr; }
  // The entry for id, or null.
  const V* find(uint64_t id) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(id);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.fill != fill_) return nullptr;
      if (s.id == id) return &s.value;
    }
  }
  // The entry for id, made (value-initialised) when there is none.
  V& operator[](uint64_t id) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    for (size_t i = home(id);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.fill != fill_) {
        s.id = id;
        s.value = V{};
        s.fill = fill_;
        ++size_;
        return s.value;
      }
      if (s.id == id) return s.value;
    }
  }

 private:
  struct Slot {
    uint64_t id = 0;
    V value{};
    Fill fill = 0;
  };
  size_t home(uint64_t id) const { return size_t((id * 0x9e3779b97f4a7c15ULL) >> shift_) & mask_; }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    size_t n = old.empty() ? 256 : old.size() * 2;
    slots_.assign(n, Slot{});
    mask_ = n - 1;
    shift_ = 64;
    while (n > 1) {
      n >>= 1;
      --shift_;
    }
    const Fill was = fill_;
    fill_ = 1;
    size_ = 0;
    for (const Slot& s : old)
      if (s.fill == was) (*this)[s.id] = s.value;
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
  Fill fill_ = 1;
  size_t size_ = 0;
};

}  // namespace tandrel::ui::fw
