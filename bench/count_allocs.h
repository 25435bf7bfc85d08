// Counts every allocation of the benchmark program that includes it, to show
// that a warm path makes none. Include it from exactly one file of a program:
// it replaces the global operator new and delete.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace tandrel::bench {
inline std::atomic<uint64_t> g_allocs{0};
// The allocations made so far.
inline uint64_t Allocations() { return g_allocs.load(std::memory_order_relaxed); }
}  // namespace tandrel::bench

void* operator new(std::size_t n) {
  tandrel::bench::g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Out of line, so the compiler does not pair the free with an inlined new.
[[gnu::noinline]] static void countedRelease(void* p) noexcept { std::free(p); }
void operator delete(void* p) noexcept { countedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { countedRelease(p); }
