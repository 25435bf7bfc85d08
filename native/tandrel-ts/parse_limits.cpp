// The counting allocator and the deadline check behind ParseLimits.
#include "parse_limits.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "tree_sitter/api.h"

namespace tandrel::ts {
namespace {

// Accounting of the parse on this thread. Parses run on several threads at
// once, so nothing here is shared.
struct Budget {
  int64_t used = 0;
  int64_t peak = 0;
  int64_t limit = 0;  // 0: none
  bool active = false;
};
// Initial-exec: a plain offset from the thread pointer, no lookup call on
// every allocation (the block is small enough for the static TLS reserve).
thread_local Budget t_budget __attribute__((tls_model("initial-exec")));

void count(int64_t delta) {
  Budget& b = t_budget;
  if (!b.active) return;
  b.used += delta;
  if (b.used > b.peak) b.peak = b.used;
}

// The runtime aborts on NULL anyway; say why before it does.
[[noreturn]] void outOfMemory(std::size_t n) {
  std::fprintf(stderr, "tandrel-ts: cannot allocate %zu bytes\n", n);
  std::abort();
}

// Each block carries its requested size in a 16-byte header (keeping the
// alignment malloc gives), so the counts are the same whatever the heap's
// state: usable sizes would vary with what was freed before. The header also
// says where the block came from.
struct Head {
  uint64_t size;
  uint32_t pool;  // the parse whose pool holds the block; 0: the heap
  uint32_t kind;
};
static_assert(sizeof(Head) == 16);
constexpr std::size_t kHeader = sizeof(Head);
enum : uint32_t { kHeap = 0, kSmall = 1, kLarge = 2 };

Head* headOf(void* p) { return static_cast<Head*>(p) - 1; }

// During a parse the runtime's blocks come from a pool of its own. A parse
// makes and frees millions of small blocks and then tears its whole tree
// down node by node; the pool hands out small blocks from free lists by size
// and, when the parse ends, drops everything it still holds at once, so the
// parse's tree need not be deleted. Blocks made under a parse's limits must
// not outlive them. The sanitizer builds keep the heap for every block, so
// its checks still see the runtime's use of memory.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TANDREL_TS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TANDREL_TS_ASAN)
constexpr bool kPooling = false;
#else
constexpr bool kPooling = true;
#endif

constexpr std::size_t kGranule = 16;
constexpr std::size_t kSmallMax = 1024;  // header included
constexpr std::size_t kClasses = kSmallMax / kGranule;
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kChunksKept = 16;  // reused by the next parse

// A block over kSmallMax: from the heap, linked so the pool can free it.
struct Large {
  Large* prev;
  Large* next;
  Head head;
};
static_assert(sizeof(Large) % kGranule == 0);

struct Pool {
  uint32_t id = 0;  // the current parse's; 0 when no parse runs
  void* free_lists[kClasses] = {};  // by size class, linked through the blocks
  std::vector<void*> chunks;
  std::size_t used_chunks = 0;
  char* next = nullptr;
  char* end = nullptr;
  Large* large = nullptr;

  ~Pool() {
    reset();
    for (void* c : chunks) std::free(c);
  }

  void* small(std::size_t total) {
    const std::size_t c = total / kGranule - 1;
    if (void* b = free_lists[c]) {
      free_lists[c] = *static_cast<void**>(b);
      return b;
    }
    if (static_cast<std::size_t>(end - next) < total) {
      if (used_chunks == chunks.size()) {
        void* fresh = std::malloc(kChunk);
        if (fresh == nullptr) return nullptr;
        chunks.push_back(fresh);
      }
      next = static_cast<char*>(chunks[used_chunks++]);
      end = next + kChunk;
    }
    void* b = next;
    next += total;
    return b;
  }

  void giveBack(void* b, std::size_t total) {
    const std::size_t c = total / kGranule - 1;
    *static_cast<void**>(b) = free_lists[c];
    free_lists[c] = b;
  }

  void link(Large* l) {
    l->prev = nullptr;
    l->next = large;
    if (large != nullptr) large->prev = l;
    large = l;
  }
  void unlink(Large* l) {
    (l->prev != nullptr ? l->prev->next : large) = l->next;
    if (l->next != nullptr) l->next->prev = l->prev;
  }

  void reset() {
    while (large != nullptr) {
      Large* l = large;
      large = l->next;
      std::free(l);
    }
    for (std::size_t i = kChunksKept; i < chunks.size(); ++i) std::free(chunks[i]);
    if (chunks.size() > kChunksKept) chunks.resize(kChunksKept);
    used_chunks = 0;
    next = end = nullptr;
    std::fill(std::begin(free_lists), std::end(free_lists), nullptr);
    id = 0;
  }
};
// The hot path reads a plain pointer (initial-exec, as the budget); the
// owner, touched only when a parse starts, frees the pool at thread exit.
thread_local Pool* t_pool __attribute__((tls_model("initial-exec"))) = nullptr;
struct PoolOwner {
  std::unique_ptr<Pool> pool;
  ~PoolOwner() { t_pool = nullptr; }
};
thread_local PoolOwner t_pool_owner;
std::atomic<uint32_t> g_pool_ids{0};

uint32_t poolID() { return t_pool != nullptr ? t_pool->id : 0; }

// The pool's size for a block of n bytes, header included; n is one
// allocate has already bounded.
std::size_t rounded(std::size_t n) { return (n + kHeader + kGranule - 1) & ~(kGranule - 1); }

// A block of n bytes, not yet counted.
void* allocate(std::size_t n) {
  if (n > SIZE_MAX - sizeof(Large) - kGranule) outOfMemory(n);
  Pool* pool = t_pool;
  Head* h = nullptr;
  if (pool == nullptr || pool->id == 0) {
    h = static_cast<Head*>(std::malloc(n + kHeader));
    if (h == nullptr) outOfMemory(n);
    *h = Head{n, 0, kHeap};
  } else if (const std::size_t total = rounded(n); total <= kSmallMax) {
    h = static_cast<Head*>(pool->small(total));
    if (h == nullptr) outOfMemory(n);
    *h = Head{n, pool->id, kSmall};
  } else {
    auto* l = static_cast<Large*>(std::malloc(n + sizeof(Large)));
    if (l == nullptr) outOfMemory(n);
    pool->link(l);
    l->head = Head{n, pool->id, kLarge};
    h = &l->head;
  }
  return h + 1;
}

Large* largeOf(Head* h) {
  return reinterpret_cast<Large*>(reinterpret_cast<char*>(h) - offsetof(Large, head));
}

// Gives a block back, its count already taken off.
void release(Head* h) {
  if (h->kind == kHeap) {
    std::free(h);
    return;
  }
  // A block of a parse that has ended went with its pool.
  if (h->pool != poolID()) return;
  if (h->kind == kSmall) {
    t_pool->giveBack(h, rounded(h->size));
  } else {
    Large* l = largeOf(h);
    t_pool->unlink(l);
    std::free(l);
  }
}

void* countingMalloc(std::size_t n) {
  void* p = allocate(n);
  count(static_cast<int64_t>(n));
  return p;
}

void countingFree(void* p) {
  if (p == nullptr) return;
  Head* h = headOf(p);
  count(-static_cast<int64_t>(h->size));
  release(h);
}

void* countingCalloc(std::size_t count_, std::size_t n) {
  if (n != 0 && count_ > (SIZE_MAX - kHeader) / n) outOfMemory(SIZE_MAX);
  const std::size_t bytes = count_ * n;
  void* p = countingMalloc(bytes);
  std::memset(p, 0, bytes);
  return p;
}

void* countingRealloc(void* old, std::size_t n) {
  if (old == nullptr) return countingMalloc(n);
  Head* h = headOf(old);
  const std::size_t before = h->size;
  if (n > SIZE_MAX - sizeof(Large) - kGranule) outOfMemory(n);
  const int64_t grown = static_cast<int64_t>(n) - static_cast<int64_t>(before);
  // A heap block stays on the heap: it may outlive the parse.
  if (h->kind == kHeap) {
    auto* moved = static_cast<Head*>(std::realloc(h, n + kHeader));
    if (moved == nullptr) outOfMemory(n);
    moved->size = n;
    count(grown);
    return moved + 1;
  }
  const bool current = h->pool == poolID();
  if (current && h->kind == kSmall && rounded(n) == rounded(before)) {
    h->size = n;
    count(grown);
    return old;
  }
  if (current && h->kind == kLarge && rounded(n) > kSmallMax) {
    Large* l = largeOf(h);
    t_pool->unlink(l);
    auto* moved = static_cast<Large*>(std::realloc(l, n + sizeof(Large)));
    if (moved == nullptr) outOfMemory(n);
    t_pool->link(moved);
    moved->head.size = n;
    count(grown);
    return &moved->head + 1;
  }
  // Counted as one block resized, as the heap's realloc is.
  void* moved = allocate(n);
  std::memcpy(moved, old, std::min(before, n));
  release(h);
  count(grown);
  return moved;
}

}  // namespace

void InstallCountingAllocator() {
  static std::once_flag once;
  std::call_once(once, [] {
    ts_set_allocator(countingMalloc, countingCalloc, countingRealloc, countingFree);
  });
}

ParseLimits::ParseLimits(uint64_t timeout_ms, uint64_t memory_limit) {
  InstallCountingAllocator();
  if (timeout_ms != 0) {
    has_deadline_ = true;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  }
  t_budget = Budget{};
  t_budget.limit = memory_limit > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                                     : static_cast<int64_t>(memory_limit);
  t_budget.active = true;
  if (kPooling && poolID() == 0) {
    if (t_pool == nullptr) {
      t_pool_owner.pool = std::make_unique<Pool>();
      t_pool = t_pool_owner.pool.get();
    }
    // Never 0, which marks the heap's blocks.
    uint32_t id = 0;
    while (id == 0) id = ++g_pool_ids;
    t_pool->id = id;
    pooled_ = true;
  }
}

ParseLimits::~ParseLimits() {
  t_budget.active = false;
  // kPooling first: without pooling t_pool is never set, and GCC would see a
  // call through a null pointer in the branch it cannot rule out.
  if (kPooling && pooled_) t_pool->reset();
}

bool ParseLimits::Pooled() { return poolID() != 0; }

bool ParseLimits::ShouldStop() {
  if (OverMemory()) return true;
  if (has_deadline_ && std::chrono::steady_clock::now() >= deadline_) {
    timed_out_ = true;
    return true;
  }
  return false;
}

bool ParseLimits::OverMemory() const {
  return t_budget.limit != 0 && t_budget.peak > t_budget.limit;
}

uint64_t ParseLimits::PeakBytes() const {
  return t_budget.peak < 0 ? 0 : static_cast<uint64_t>(t_budget.peak);
}

}  // namespace tandrel::ts
