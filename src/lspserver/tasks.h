// The server's background tasks: each is counted, so the stop can wait for
// all of them, and each sees the server's cancellation.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "base/context.h"

namespace tandrel::lspserver {

// Counts running tasks so the stop can wait for all of them.
class taskGroup {
 public:
  void Go(std::function<void()> fn);
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
};

// Where background loads run: under the server's cancellation, counted in its group.
struct background {
  base::Context ctx;
  taskGroup* wg = nullptr;
};

}  // namespace tandrel::lspserver
