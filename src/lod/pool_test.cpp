// The pool's use order, its paint clock and its budgets.
#include "lod/pool.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace tandrel::lod {
namespace {

using StrPool = Pool<int32_t, std::string>;

Budget only(int tier, int64_t n) {
  Budget b = kDefaultBudget;
  b[tier] = n;
  return b;
}

std::vector<int32_t> keys(const std::vector<StrPool::Eviction>& ev) {
  std::vector<int32_t> out;
  for (const auto& e : ev) out.push_back(e.Key);
  return out;
}

TEST(Pool, StartsWithTheDefaultBudget) {
  StrPool p = NewPool<int32_t, std::string>();
  EXPECT_EQ(p.Budget(), kDefaultBudget);
  EXPECT_EQ(p.Len(0), 0);
}

TEST(Pool, ClockProtectsWhatThisPaintUsed) {
  // A, B; Tick; Get A; put C: B goes.
  {
    StrPool p;
    p.SetBudget(only(1, 2));
    p.Put(1, 'A', "a", 1);
    p.Put(1, 'B', "b", 1);
    p.Tick();
    EXPECT_EQ(p.Get(1, 'A'), "a");
    auto r = p.Put(1, 'C', "c", 1);
    EXPECT_TRUE(r.stored);
    EXPECT_EQ(keys(r.evicted), std::vector<int32_t>{'B'});
    EXPECT_EQ(r.evicted[0].Value, "b");
    EXPECT_EQ(r.evicted[0].Tier, 1);
  }
  // Budget 1: B right after A is refused, A stays.
  {
    StrPool p;
    p.SetBudget(only(2, 1));
    p.Put(2, 'A', "a", 1);
    EXPECT_FALSE(p.CanPut(2));
    auto r = p.Put(2, 'B', "b", 1);
    EXPECT_FALSE(r.stored);
    EXPECT_TRUE(r.evicted.empty());
    EXPECT_EQ(p.Peek(2, 'A'), "a");
    EXPECT_EQ(p.Peek(2, 'B'), std::nullopt);
  }
  // Full of items used now: refused; after a Tick the tail goes.
  {
    StrPool p;
    p.SetBudget(only(0, 2));
    p.Put(0, 'A', "a", 1);
    p.Put(0, 'B', "b", 1);
    EXPECT_FALSE(p.Put(0, 'C', "c", 1).stored);
    p.Tick();
    EXPECT_TRUE(p.CanPut(0));
    auto r = p.Put(0, 'C', "c", 1);
    EXPECT_TRUE(r.stored);
    EXPECT_EQ(keys(r.evicted), std::vector<int32_t>{'A'});
  }
}

TEST(Pool, PeekDoesNotSaveAnItemGetDoes) {
  for (bool get : {false, true}) {
    SCOPED_TRACE(get);
    StrPool p;
    p.SetBudget(only(3, 2));
    p.Put(3, 1, "one", 1);
    p.Put(3, 2, "two", 1);
    p.Tick();
    if (get)
      p.Get(3, 1);
    else
      p.Peek(3, 1);
    p.Tick();
    auto r = p.Put(3, 3, "three", 1);
    EXPECT_EQ(keys(r.evicted), std::vector<int32_t>{get ? 2 : 1});
  }
}

// Reading in place marks an item as its copying twin does; a use on a
// condition marks it only when the condition holds.
TEST(Pool, FindAndUseReadInPlaceAsPeekAndGetDo) {
  enum Read { kPeek, kFind, kGet, kUse, kUseIfTaken, kUseIfLeft };
  const struct {
    Read read;
    int32_t evicted;  // of 1 read after both were put, and 2 not
  } cases[] = {{kPeek, 1}, {kFind, 1}, {kGet, 2}, {kUse, 2}, {kUseIfTaken, 2}, {kUseIfLeft, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    StrPool p;
    p.SetBudget(only(3, 2));
    p.Put(3, 1, "one", 1);
    p.Put(3, 2, "two", 1);
    p.Tick();
    std::optional<std::string> got;
    switch (c.read) {
      case kPeek: got = p.Peek(3, 1); break;
      case kGet: got = p.Get(3, 1); break;
      case kFind: if (const std::string* v = p.Find(3, 1)) got = *v; break;
      case kUse: if (const std::string* v = p.Use(3, 1)) got = *v; break;
      case kUseIfTaken:
      case kUseIfLeft: {
        const bool take = c.read == kUseIfTaken;
        const std::string* v = p.UseIf(3, 1, [&](const std::string& s) {
          got = s;
          return take;
        });
        EXPECT_EQ(v != nullptr, take);
        if (v) {
          EXPECT_EQ(*v, "one");
        }
        EXPECT_EQ(p.UseIf(3, 9, [](const std::string&) { return true; }), nullptr);
        break;
      }
    }
    EXPECT_EQ(got, "one");
    EXPECT_EQ(c.read == kFind ? p.Find(3, 9) : c.read == kUse ? p.Use(3, 9) : nullptr, nullptr);
    p.Tick();
    auto r = p.Put(3, 3, "three", 1);
    EXPECT_EQ(keys(r.evicted), std::vector<int32_t>{c.evicted});
  }
}

TEST(Pool, BytesAndReplacement) {
  StrPool p;
  p.SetBudget(only(1, 1));
  p.Put(1, 7, "x", 100);
  p.Tick();
  // The same key again: replaced, no eviction, bytes by the difference.
  auto r = p.Put(1, 7, "y", 40);
  EXPECT_TRUE(r.stored);
  EXPECT_TRUE(r.evicted.empty());
  EXPECT_EQ(p.TierBytes(1), 40);
  EXPECT_EQ(p.Remove(1, 7), "y");
  EXPECT_EQ(p.Remove(1, 7), std::nullopt);
  EXPECT_EQ(p.TierBytes(1), 0);
  EXPECT_EQ(p.Len(1), 0);
}

TEST(Pool, ZeroBudgetRefusesEverything) {
  StrPool p;
  p.SetBudget(only(0, 0));
  EXPECT_FALSE(p.CanPut(0));
  EXPECT_FALSE(p.Put(0, 1, "a", 1).stored);
  EXPECT_EQ(p.Len(0), 0);
}

TEST(Pool, SetBudgetEvictsOldestFirstEvenIfUsedNow) {
  StrPool p;
  p.SetBudget(only(1, 5));
  for (int k = 1; k <= 5; k++) p.Put(1, k, std::to_string(k), k);
  auto ev = p.SetBudget(only(1, 2));
  EXPECT_EQ(keys(ev), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(p.Len(1), 2);
  EXPECT_EQ(p.TierBytes(1), 9);
}

// Every read finds what the pool holds after seeded puts, uses, removals,
// evictions and budget changes, for keys in the table by key (small ones),
// past it and negative: a table entry left behind by a removal or an
// eviction finds an item that is gone.
TEST(Pool, ReadsFindWhatThePoolHoldsForEveryKind) {
  std::mt19937 rng(4242);
  const std::vector<int32_t> ks = {0, 1, 2, 7, 40, 1000, (1 << 20) - 1, 1 << 20, (1 << 20) + 3, -1, -9};
  StrPool p;
  p.SetBudget({4, 3, 2, 1});
  std::map<std::pair<int, int32_t>, std::string> held;
  auto gone = [&](const std::vector<StrPool::Eviction>& ev) {
    for (const auto& e : ev) EXPECT_EQ(held.erase({e.Tier, e.Key}), 1u);
  };
  for (int step = 0; step < 3000; step++) {
    SCOPED_TRACE(step);
    const int t = static_cast<int>(rng() % 4);
    const int32_t k = ks[rng() % ks.size()];
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2: {
        const std::string v = std::to_string(step);
        auto r = p.Put(t, k, v, 1);
        gone(r.evicted);
        if (r.stored) held[{t, k}] = v;
        break;
      }
      case 3:
        if (p.Remove(t, k)) {
          EXPECT_EQ(held.erase({t, k}), 1u);
        }
        break;
      case 4: p.Use(t, k); break;
      case 5: p.Tick(); break;
      case 6: gone(p.SetBudget({1 + int64_t(rng() % 5), 1 + int64_t(rng() % 4), 2, 1})); break;
      default: p.UseIf(t, k, [](const std::string&) { return true; }); break;
    }
    for (int tt = 0; tt < 4; tt++)
      for (int32_t kk : ks) {
        const auto it = held.find({tt, kk});
        const std::string* v = p.Find(tt, kk);
        ASSERT_EQ(v != nullptr, it != held.end()) << tt << " " << kk;
        if (v) {
          ASSERT_EQ(*v, it->second);
        }
      }
  }
}

TEST(PoolDeathTest, TierOutsideTheFourStops) {
  StrPool p;
  EXPECT_DEATH(p.Get(4, 1), "no tier");
  EXPECT_DEATH(p.Put(-1, 1, "a", 1), "no tier");
}

}  // namespace
}  // namespace tandrel::lod
