// Per-thread limits of one parse: a monotonic deadline and a memory budget
// counted by the allocator the runtime and the scanners share, which takes
// the parse's blocks from a pool dropped when the limits end.
#pragma once

#include <chrono>
#include <cstdint>

namespace tandrel::ts {

// Installs the counting allocator into the runtime; safe to call from any
// thread, does the work once.
void InstallCountingAllocator();

// The limits of the parse running on this thread, from construction to
// destruction. Allocations on this thread count against its budget meanwhile.
class ParseLimits {
 public:
  ParseLimits(uint64_t timeout_ms, uint64_t memory_limit);
  ~ParseLimits();
  ParseLimits(const ParseLimits&) = delete;
  ParseLimits& operator=(const ParseLimits&) = delete;

  // What the progress callback asks: true stops the parse.
  bool ShouldStop();
  bool TimedOut() const { return timed_out_; }
  bool OverMemory() const;
  // The most bytes held at once by this thread's parse so far.
  uint64_t PeakBytes() const;
  // Whether the runtime's blocks on this thread come from the parse's pool,
  // which frees them all when the limits end: what is made under them then
  // need not be deleted.
  static bool Pooled();

 private:
  bool has_deadline_ = false;
  std::chrono::steady_clock::time_point deadline_{};
  bool timed_out_ = false;
  bool pooled_ = false;
};

}  // namespace tandrel::ts
