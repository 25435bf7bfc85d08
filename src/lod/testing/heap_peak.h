// The most heap a test program held at once, counted through the global
// operator new and delete, so a test states what a picture's thumbnails may
// hold without timing or sampling the process. Include it from exactly one
// file of a test program: it replaces the global operator new and delete.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace tandrel::lod::testing {

inline std::atomic<int64_t> g_heapLive{0}, g_heapPeak{0};

// Bytes held now, and the most held since the last ResetHeapPeak.
inline int64_t HeapLive() { return g_heapLive.load(); }
inline int64_t HeapPeak() { return g_heapPeak.load(); }
inline void ResetHeapPeak() { g_heapPeak.store(g_heapLive.load()); }

}  // namespace tandrel::lod::testing

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  using namespace tandrel::lod::testing;
  const int64_t live = g_heapLive.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
  int64_t peak = g_heapPeak.load();
  while (live > peak && !g_heapPeak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
// Out of line, so the compiler does not pair the free with an inlined new.
[[gnu::noinline]] static void heapRelease(void* p) noexcept {
  if (!p) return;
  tandrel::lod::testing::g_heapLive.fetch_sub(int64_t(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p) noexcept { heapRelease(p); }
void operator delete(void* p, std::size_t) noexcept { heapRelease(p); }
