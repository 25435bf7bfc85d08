// The device stack's picture loader: pictures asked for while a frame is
// built are decoded in the background, at most two at once, and kept only
// while they stay on screen.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ui/devicestack/state.h"
#include "ui/fw/painter.h"
#include "uiscene/image.h"

namespace tandrel::ui::devicestack {

struct picKey {
  std::string blob;
  int tier = 0;
  friend auto operator<=>(const picKey&, const picKey&) = default;
};

// Thread-safe: tasks touch the loader only under its lock. The loader owns
// its task threads and joins them when it goes.
class pictures {
 public:
  explicit pictures(Decoder decode);
  ~pictures();
  pictures(const pictures&) = delete;
  pictures& operator=(const pictures&) = delete;

  // The bitmap at that tier, else the nearest ready tier (larger first);
  // asks for the wanted tier when it is not ready. UI thread.
  std::shared_ptr<const fw::Bitmap> get(int tier, const DeviceEntry& e);
  // After each frame: what was asked becomes what is wanted; the rest goes.
  void settle();
  // Stops the loader; later calls do nothing.
  void close();
  // Installs the redraw request unless one is there (callable from any thread).
  void wakeWith(std::function<void()> wake);

  // Blocks until no task is loading.
  void waitIdle();

  struct Counts {
    size_t ready = 0, busy = 0, failed = 0;
  };
  Counts counts() const;

 private:
  struct slot {
    std::shared_ptr<uiscene::Image> image;  // decoded, before the UI thread makes the bitmap
    std::shared_ptr<const fw::Bitmap> bitmap;
  };
  struct shared {
    mutable std::mutex mu;
    std::condition_variable cv;
    std::map<picKey, slot> ready;
    std::set<picKey> busy, failed, asked, want;
    std::function<void()> wake;
    int free = 2;  // the two decode slots
    bool closed = false;
    Decoder decode;
  };
  void ask(const picKey& key, const DeviceEntry& e);  // under the lock
  static void task(std::shared_ptr<shared> s, picKey key, std::string path);

  struct running {
    std::shared_ptr<std::atomic<bool>> done;  // set as the task's last act
    std::jthread thread;
  };
  std::shared_ptr<shared> s_;
  std::vector<running> threads_;  // guarded by s_->mu
};

}  // namespace tandrel::ui::devicestack
