// A lookup of texts the map builder makes once per build and probes for
// every step: one open-addressing array (no node per entry, a power-of-two
// size, so no division), keys viewed and never copied. The texts must
// outlive the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::app {

class textTable {
 public:
  // Room for at least n keys without growing.
  explicit textTable(size_t n = 0) { grow(n); }

  // The value held for the key, or v stored for it (and true); the pointer
  // holds until the next emplace.
  std::pair<int64_t*, bool> emplace(std::string_view key, int64_t v) {
    return emplace(key, std::hash<std::string_view>{}(key), v);
  }
  // The same with the key's std::hash already made.
  std::pair<int64_t*, bool> emplace(std::string_view key, size_t h, int64_t v) {
    if ((count_ + 1) * 2 > slots_.size()) grow(slots_.size());
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      slot& s = slots_[i];
      if (!s.used) {
        s = slot{key, h, v, true};
        ++count_;
        return {&s.value, true};
      }
      if (s.hash == h && s.key == key) return {&s.value, false};
    }
  }

  // The value held for the key, or null.
  int64_t* find(std::string_view key) {
    if (count_ == 0) return nullptr;
    const size_t h = std::hash<std::string_view>{}(key);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.hash == h && s.key == key) return &s.value;
    }
  }

  size_t size() const { return count_; }

 private:
  struct slot {
    std::string_view key;
    size_t hash = 0;
    int64_t value = 0;
    bool used = false;
  };

  void grow(size_t n) {
    size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    std::vector<slot> old = std::move(slots_);
    slots_.assign(cap, slot{});
    mask_ = cap - 1;
    count_ = 0;
    for (const slot& s : old) {
      if (!s.used) continue;
      for (size_t i = s.hash & mask_;; i = (i + 1) & mask_) {
        if (!slots_[i].used) {
          slots_[i] = s;
          ++count_;
          break;
        }
      }
    }
  }

  std::vector<slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// Texts numbered in the order they were first added, for a pass that adds
// tens of thousands: a slot holds only the high half of the key's hash and its
// number (8 bytes, so the array stays small in the cache). The texts are
// viewed, never copied, and must outlive the table.
class keyNumbers {
 public:
  // Room for at least n keys without growing.
  explicit keyNumbers(size_t n = 0) { grow(n); }

  // The key's number and false when it was added before; else the next
  // number (the count so far) and true. h is the key's std::hash.
  std::pair<uint32_t, bool> add(std::string_view key, size_t h) {
    if ((keys_.size() + 1) * 2 > slots_.size()) grow(slots_.size());
    const uint64_t tag = static_cast<uint32_t>(h >> 32) | 1u;  // never the empty slot's 0
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const uint64_t s = slots_[i];
      if (s == 0) {
        const auto n = static_cast<uint32_t>(keys_.size());
        slots_[i] = tag << 32 | n;
        keys_.push_back(key);
        return {n, true};
      }
      if ((s >> 32) == tag && keys_[static_cast<uint32_t>(s)] == key) return {static_cast<uint32_t>(s), false};
    }
  }

  size_t size() const { return keys_.size(); }
  // Asks for the slot a key of hash h is first looked for in, ahead of its add.
  void prefetch(size_t h) const { __builtin_prefetch(slots_.data() + (h & mask_)); }

 private:
  void grow(size_t n) {
    size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    slots_.assign(cap, 0);
    mask_ = cap - 1;
    // Slots keep no hash of their own: the keys are hashed again.
    for (size_t k = 0; k < keys_.size(); ++k) {
      const size_t h = std::hash<std::string_view>{}(keys_[k]);
      const uint64_t tag = static_cast<uint32_t>(h >> 32) | 1u;
      size_t i = h & mask_;
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = tag << 32 | k;
    }
    keys_.reserve(cap / 2);
  }

  std::vector<uint64_t> slots_;
  std::vector<std::string_view> keys_;
  size_t mask_ = 0;
};

// A map of texts to small values for a table made once and then only read,
// such as the journey index's: the keys are copied side by side into one
// buffer and the entries into one array, found through open-addressing slots,
// so making and freeing it costs a few allocations however many keys it
// holds (a node map pays one or two an entry, each freed on its own). An
// entry knows its key by its place in the buffer, not by a pointer, so a
// copy of the table holds its own keys. Read as a map: find gives an entry's
// address (end() when none) whose second is the value; an address holds
// until the next insertion.
template <class V>
class flatTextMap {
 public:
  struct entry {
    uint32_t at = 0, size = 0;  // the key's place in the buffer
    size_t hash = 0;
    V second{};
  };

  flatTextMap() = default;
  // Room for at least n keys without growing.
  void reserve(size_t n) {
    entries_.reserve(n);
    if (n * 2 > slots_.size()) rehash(n);
  }

  // The entry of the key and false, or a new entry of v and true.
  std::pair<entry*, bool> try_emplace(std::string_view key, V v = V{}) {
    const size_t h = std::hash<std::string_view>{}(key);
    if (const size_t k = lookup(key, h); k != kNone) return {&entries_[k], false};
    if ((entries_.size() + 1) * 2 > slots_.size()) rehash(entries_.size() + 1);
    entry& e = entries_.emplace_back();
    e.at = static_cast<uint32_t>(keys_.size());
    e.size = static_cast<uint32_t>(key.size());
    e.hash = h;
    e.second = std::move(v);
    keys_.append(key);
    place(entries_.size() - 1);
    return {&e, true};
  }
  std::pair<entry*, bool> emplace(std::string_view key, V v) { return try_emplace(key, std::move(v)); }
  V& operator[](std::string_view key) { return try_emplace(key).first->second; }

  entry* find(std::string_view key) {
    const size_t k = lookup(key, std::hash<std::string_view>{}(key));
    return k == kNone ? nullptr : &entries_[k];
  }
  const entry* find(std::string_view key) const {
    const size_t k = lookup(key, std::hash<std::string_view>{}(key));
    return k == kNone ? nullptr : &entries_[k];
  }
  const entry* end() const { return nullptr; }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The value held for the key; the key must be held.
  const V& at(std::string_view key) const { return find(key)->second; }
  std::string_view keyOf(const entry& e) const { return std::string_view(keys_).substr(e.at, e.size); }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Equal as maps: the same keys with the same values, in any order.
  bool operator==(const flatTextMap& o) const {
    if (size() != o.size()) return false;
    for (const entry& e : entries_) {
      const entry* other = o.find(keyOf(e));
      if (!other || !(other->second == e.second)) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  // The place of the key's entry, or kNone.
  size_t lookup(std::string_view key, size_t h) const {
    if (entries_.empty()) return kNone;
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const uint32_t s = slots_[i];
      if (s == 0) return kNone;
      const entry& e = entries_[s - 1];
      if (e.hash == h && keyOf(e) == key) return s - 1;
    }
  }
  // Puts entry k in its slot (1 + its place; 0 is an empty slot).
  void place(size_t k) {
    size_t i = entries_[k].hash & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = static_cast<uint32_t>(k + 1);
  }
  void rehash(size_t n) {
    size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    slots_.assign(cap, 0);
    mask_ = cap - 1;
    for (size_t k = 0; k < entries_.size(); ++k) place(k);
  }

  std::vector<entry> entries_;
  std::string keys_;
  std::vector<uint32_t> slots_;
  size_t mask_ = 0;
};

}  // namespace tandrel::app
