// The picture pool of the map canvas: per tier at most the budget's count of
// items, least recently used out first, never one used in the current paint.
// Takes no lock: only the painting thread uses it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lod/tier.h"

namespace tandrel::lod {

template <class K, class V>
struct Evicted {
  lod::Tier Tier;
  K Key;
  V Value;
};

template <class K, class V>
class Pool {
 public:
  using Eviction = Evicted<K, V>;

  // The default budget and the clock at 0.
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Marks the item used now and makes it the most recent.
  std::optional<V> Get(Tier t, const K& k) {
    poolTier& tier = at(t);
    item* i = tier.find(k);
    if (!i) return std::nullopt;
    i->used = clock_;
    tier.toFront(i);
    return i->val;
  }

  // The value, leaving its place in the use order alone.
  std::optional<V> Peek(Tier t, const K& k) const {
    const item* i = at(t).find(k);
    if (!i) return std::nullopt;
    return i->val;
  }

  // As Get and Peek, reading the value in place: null when absent. The
  // pointer holds until the item is put again, removed or evicted.
  const V* Use(Tier t, const K& k) {
    poolTier& tier = at(t);
    item* i = tier.find(k);
    if (!i) return nullptr;
    i->used = clock_;
    tier.toFront(i);
    return &i->val;
  }
  // As Use when take(value) holds, else null with the use order left
  // alone: one lookup where a Find and then a Use took two.
  template <class F>
  const V* UseIf(Tier t, const K& k, F&& take) {
    poolTier& tier = at(t);
    item* i = tier.find(k);
    if (!i || !take(std::as_const(i->val))) return nullptr;
    i->used = clock_;
    tier.toFront(i);
    return &i->val;
  }
  const V* Find(Tier t, const K& k) const {
    const item* i = at(t).find(k);
    return i ? &i->val : nullptr;
  }
  // Asks for the item of key k ahead of a read of it, where the key is in
  // the table by key (no hash chain is read for it).
  void ReadAhead(Tier t, const K& k) const {
    if (t < 0 || t >= kTierCount) return;
    if (const item* i = tiers_[t].byKeyOf(k)) {
      __builtin_prefetch(&i->val);
      __builtin_prefetch(&i->next);
    }
  }

  struct PutResult {
    std::vector<Eviction> evicted;
    bool stored = false;
  };
  // Refused (stored false, nothing evicted) when the tier's budget is below 1
  // or the tier is full of items used in this paint.
  PutResult Put(Tier t, const K& k, V v, int64_t bytes) {
    poolTier& tier = at(t);
    PutResult r;
    if (budget_[t] < 1) return r;
    if (auto it = tier.items.find(k); it != tier.items.end()) {
      item& i = it->second;
      i.val = std::move(v);
      tier.bytes += bytes - i.bytes;
      i.bytes = bytes;
      i.used = clock_;
      tier.toFront(&i);
      r.stored = true;
      return r;
    }
    if (static_cast<int64_t>(tier.items.size()) >= budget_[t]) {
      if (tier.tail == nullptr || tier.tail->used == clock_) return r;
      r.evicted.push_back(tier.evictTail(t));
    }
    auto [it, _] = tier.items.try_emplace(k);
    item& i = it->second;
    i.key = &it->first;
    tier.setByKey(k, &i);
    i.val = std::move(v);
    i.bytes = bytes;
    i.used = clock_;
    tier.bytes += bytes;
    tier.linkFront(&i);
    r.stored = true;
    return r;
  }

  // Whether a Put of a new key in tier t would be stored now.
  bool CanPut(Tier t) const {
    const poolTier& tier = at(t);
    if (budget_[t] < 1) return false;
    if (static_cast<int64_t>(tier.items.size()) < budget_[t]) return true;
    return tier.tail != nullptr && tier.tail->used != clock_;
  }

  std::optional<V> Remove(Tier t, const K& k) {
    poolTier& tier = at(t);
    auto it = tier.items.find(k);
    if (it == tier.items.end()) return std::nullopt;
    tier.unlink(&it->second);
    tier.bytes -= it->second.bytes;
    V v = std::move(it->second.val);
    tier.setByKey(k, nullptr);
    tier.items.erase(it);
    return v;
  }

  // Evicts down to the new budget, tier by tier, least recent first, items
  // used in this paint included.
  std::vector<Eviction> SetBudget(const lod::Budget& b) {
    budget_ = b;
    std::vector<Eviction> out;
    for (int t = 0; t < kTierCount; t++) {
      poolTier& tier = tiers_[t];
      while (static_cast<int64_t>(tier.items.size()) > std::max<int64_t>(b[t], 0) &&
             tier.tail != nullptr)
        out.push_back(tier.evictTail(t));
    }
    return out;
  }

  const lod::Budget& Budget() const { return budget_; }
  int64_t TierBytes(Tier t) const { return at(t).bytes; }
  int64_t Len(Tier t) const { return static_cast<int64_t>(at(t).items.size()); }
  void Tick() { clock_++; }

 private:
  struct item {
    const K* key = nullptr;  // the map's own key, stable in its node
    V val{};
    int64_t bytes = 0;
    uint64_t used = 0;
    item* prev = nullptr;  // towards head, the most recent
    item* next = nullptr;
  };

  // Small non-negative integer keys (a map's picture numbers) are also
  // found through a table by key beside the map, whose nodes hold the items
  // where they are: a lookup reads no hash chain, and the passes over every
  // visible frame can ask for an item ahead.
  static constexpr int64_t kByKey = int64_t{1} << 20;

  struct poolTier {
    std::unordered_map<K, item> items;
    std::vector<item*> byKey;
    item* head = nullptr;
    item* tail = nullptr;
    int64_t bytes = 0;

    static bool tabled(const K& k) {
      if constexpr (std::is_integral_v<K>) return k >= 0 && static_cast<int64_t>(k) < kByKey;
      else return false;
    }
    // Null for a key in the table's range that is not there, and for one
    // outside it.
    item* byKeyOf(const K& k) const {
      if (!tabled(k)) return nullptr;
      const size_t n = static_cast<size_t>(k);
      return n < byKey.size() ? byKey[n] : nullptr;
    }
    void setByKey(const K& k, item* i) {
      if (!tabled(k)) return;
      const size_t n = static_cast<size_t>(k);
      if (n >= byKey.size()) {
        if (!i) return;
        byKey.resize(n + 1, nullptr);
      }
      byKey[n] = i;
    }
    item* find(const K& k) {
      if (tabled(k)) return byKeyOf(k);
      auto it = items.find(k);
      return it == items.end() ? nullptr : &it->second;
    }
    const item* find(const K& k) const { return const_cast<poolTier*>(this)->find(k); }

    void unlink(item* i) {
      (i->prev ? i->prev->next : head) = i->next;
      (i->next ? i->next->prev : tail) = i->prev;
      i->prev = i->next = nullptr;
    }
    void linkFront(item* i) {
      i->prev = nullptr;
      i->next = head;
      (head ? head->prev : tail) = i;
      head = i;
    }
    void toFront(item* i) {
      if (head == i) return;
      unlink(i);
      linkFront(i);
    }
    Eviction evictTail(int t) {
      item* i = tail;
      unlink(i);
      bytes -= i->bytes;
      auto it = items.find(*i->key);
      setByKey(it->first, nullptr);
      Eviction e{Tier(t), std::move(it->first), std::move(i->val)};
      items.erase(it);
      return e;
    }
  };

  // A tier outside 0 to 3 is the caller's programming error: it stops the
  // program in every build rather than index past the tiers.
  poolTier& at(Tier t) {
    checkTier(t);
    return tiers_[t];
  }
  const poolTier& at(Tier t) const {
    checkTier(t);
    return tiers_[t];
  }
  static void checkTier(Tier t) {
    if (t < 0 || t >= kTierCount) [[unlikely]] {
      std::fprintf(stderr, "lod: pool tier %d is no tier\n", static_cast<int>(t));
      std::abort();
    }
  }

  lod::Budget budget_ = kDefaultBudget;
  std::array<poolTier, kTierCount> tiers_;
  uint64_t clock_ = 0;
};

// A pool with the default budget and the clock at 0.
template <class K, class V>
Pool<K, V> NewPool() {
  return Pool<K, V>();
}

}  // namespace tandrel::lod
