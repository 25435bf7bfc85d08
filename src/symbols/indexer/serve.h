// The child side of helper processes: the greeting, the CPU-time watch that
// ends a runaway child with status 4, and the outline server the desktop
// application starts with `index --serve`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/json.h"
#include "base/result.h"
#include "symbols/helper_io.h"
#include "symbols/outline.h"
#include "treesitter/library.h"

namespace tandrel::symbols::indexer {

inline constexpr size_t kServeReadBuffer = 64 * 1024;

// The CPU time of the whole process, every thread; 0 when it can't be read.
std::chrono::nanoseconds processCPU();

// Ends the process with status 4 when, while armed, it uses more CPU time
// than its budget; checked every 200 ms.
class cpuWatch {
 public:
  cpuWatch();
  ~cpuWatch() { close(); }
  cpuWatch(const cpuWatch&) = delete;
  cpuWatch& operator=(const cpuWatch&) = delete;

  // A budget not above 0 disarms.
  void arm(std::chrono::nanoseconds budget);
  void disarm();
  void close();

 private:
  std::mutex mu_;
  std::condition_variable wake_;
  bool armed_ = false;
  bool done_ = false;
  std::chrono::nanoseconds budget_{0};
  std::chrono::nanoseconds begin_{0};
  std::thread task_;
};

// The budget for a parse of time-out t: t plus the larger of t and 2 s.
std::chrono::nanoseconds cpuBudget(std::chrono::nanoseconds t);

struct serving {
  const treesitter::Library* library = nullptr;
  std::unique_ptr<cpuWatch> watch;
};
// Writes the greeting on fd; the library's load error (joined with a write
// failure) when it can't be had.
base::Result<serving> startServing(int fd);

// Answers outline requests from in on out until in ends (no error) or a
// request is broken.
base::Status Serve(int in, int out);

}  // namespace tandrel::symbols::indexer
