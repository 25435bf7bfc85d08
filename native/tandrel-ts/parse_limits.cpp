// The counting allocator and the deadline check behind ParseLimits.
#include "parse_limits.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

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
thread_local Budget t_budget;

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

void* countingMalloc(std::size_t n) {
  void* p = std::malloc(n);
  if (p == nullptr) outOfMemory(n);
  count(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}

void* countingCalloc(std::size_t count_, std::size_t n) {
  void* p = std::calloc(count_, n);
  if (p == nullptr) outOfMemory(count_ * n);
  count(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}

void* countingRealloc(void* old, std::size_t n) {
  const int64_t before = old == nullptr ? 0 : static_cast<int64_t>(malloc_usable_size(old));
  void* p = std::realloc(old, n);
  if (p == nullptr) {
    if (n == 0) {
      count(-before);
      return countingMalloc(1);
    }
    outOfMemory(n);
  }
  count(static_cast<int64_t>(malloc_usable_size(p)) - before);
  return p;
}

void countingFree(void* p) {
  if (p == nullptr) return;
  count(-static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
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
}

ParseLimits::~ParseLimits() { t_budget.active = false; }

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
