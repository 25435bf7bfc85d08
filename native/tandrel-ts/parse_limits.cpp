// The counting allocator and the deadline check behind ParseLimits.
#include "parse_limits.h"

#include <cstdint>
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
// state: usable sizes would vary with what was freed before.
constexpr std::size_t kHeader = 16;

void* account(void* base, std::size_t n) {
  *static_cast<std::size_t*>(base) = n;
  count(static_cast<int64_t>(n));
  return static_cast<char*>(base) + kHeader;
}

void* headerOf(void* p) { return static_cast<char*>(p) - kHeader; }

void* countingMalloc(std::size_t n) {
  void* base = std::malloc(n + kHeader);
  if (base == nullptr) outOfMemory(n);
  return account(base, n);
}

void* countingCalloc(std::size_t count_, std::size_t n) {
  if (n != 0 && count_ > (SIZE_MAX - kHeader) / n) outOfMemory(SIZE_MAX);
  const std::size_t bytes = count_ * n;
  void* base = std::calloc(1, bytes + kHeader);
  if (base == nullptr) outOfMemory(bytes);
  return account(base, bytes);
}

void* countingRealloc(void* old, std::size_t n) {
  if (old == nullptr) return countingMalloc(n);
  void* base = headerOf(old);
  const std::size_t before = *static_cast<std::size_t*>(base);
  void* moved = std::realloc(base, n + kHeader);
  if (moved == nullptr) outOfMemory(n);
  count(-static_cast<int64_t>(before));
  return account(moved, n);
}

void countingFree(void* p) {
  if (p == nullptr) return;
  void* base = headerOf(p);
  count(-static_cast<int64_t>(*static_cast<std::size_t*>(base)));
  std::free(base);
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
