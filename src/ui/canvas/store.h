// The picture store (public for DecodeFile, which other views use too):
// decode workers fill a ready list from a queue that each
// build replaces; the UI thread moves finished pictures into a level-of-detail
// pool and hands at most a budget of pictures and bytes to the painter per
// paint. "Upload" here is turning a decoded picture into the painter's
// premultiplied bitmap at its tier size, after which the decoded buffer is
// freed.
//
// Threads: the workers share with the UI thread only the block in `shared_`
// (queue, busy set, ready list, closed flag, the paths and generations of the
// images), under its one mutex and condition. They hold that block by shared
// ownership, so Close never waits for them and a decode finishing after it is
// dropped without a wake. The store owns the threads and joins them when it
// goes. Everything else is the UI thread's, unlocked.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "lod/pool.h"
#include "lod/tier.h"
#include "ui/canvas/types.h"
#include "ui/fw/painter.h"
#include "uiscene/image.h"

namespace tandrel::ui::canvas {

// Reads and decodes one picture file: regular files only, never blocking on
// a FIFO, at most uiscene::kMaxPictureFileBytes, and no picture whose header
// claims a side over 16,384 pixels. Any thread.
base::Result<uiscene::Image> DecodeFile(const std::string& path);

struct request {
  int32_t img = 0;
  lod::Tier tier = 0;
  float prio = 0;
};

// A decoded picture in the pool.
struct entry {
  std::shared_ptr<const fw::Bitmap> bmp;  // after upload
  std::shared_ptr<uiscene::Image> pixels;  // before upload
  lod::Tier tier = 0;
  int64_t bytes = 0;
  int width = 0, height = 0;
  uint64_t firstPaint = 0, lastPaint = 0, epoch = 0;
  bool released = false;
};

struct imageInfo {
  ImageRef ref;
  std::array<bool, 4> failed{};
  uint32_t gen = 0;
  std::array<uint64_t, 4> queuedIn{};
};

class Store {
 public:
  // workers ≤ 0: none (tests that feed results by hand).
  Store(const Tuning& t, int workers);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // From any thread: the function workers call after a decode.
  void SetWake(std::function<void()> wake);
  void Close();

  int32_t intern(const std::string& id, const ImageRef& ref);
  void forget(int32_t i);
  void clearFailed();
  bool noteDrawn(double nowMs);
  void beginFrame();
  // The entry drawn for picture i near tier `want`, or null; held in `drawn`
  // until a paint after a build that no longer picks it.
  entry* pick(int32_t i, lod::Tier want);
  bool expected(int32_t i) const;
  bool l1Missing(int32_t i) const;
  void wishUnlessPooled(int32_t i, lod::Tier t, float prio);
  void flushWishes();
  void markPainted();
  void setBudget(const lod::Budget& b);
  // Read for every frame in view each build: kept where it is inlined.
  bool exists(int32_t i, lod::Tier t) const {
    if (i < 0 || i >= static_cast<int32_t>(images.size()) || t < 0 || t > 3) return false;
    return (tiersOn[i] >> t) & 1u;
  }
  // Whether picture i has its full file alone, no thumbnail files: its
  // smaller tiers are then made from the full picture when wished.
  bool fullOnly(int32_t i) const {
    return i >= 0 && i < static_cast<int32_t>(images.size()) && tiersOn[i] == 1u << lod::kFullTier;
  }
  // Asks for what exists reads of picture i and its pool item at tier t if
  // any, ahead of a pass over the frames reaching it.
  void readAhead(int32_t i, lod::Tier t) const {
    if (i < 0 || i >= static_cast<int32_t>(images.size())) return;
    __builtin_prefetch(&tiersOn[i]);
    pool.ReadAhead(t, i);
  }

  // Asks for the entry of picture i at tier t, what pick reads first, ahead
  // of a pass picking the frames' pictures; its pool item is read now.
  void readAheadEntry(int32_t i, lod::Tier t) const {
    if (i < 0 || t < 0 || t >= lod::kTierCount) return;
    if (const std::shared_ptr<entry>* e = pool.Find(t, i)) {
      __builtin_prefetch(&(*e)->bmp);
      __builtin_prefetch(&(*e)->lastPaint);
    }
  }

  // Work queued, in flight or waiting to be taken.
  bool pending() const;
  // Blocks until the queue is empty and no decode runs (tests, benchmarks).
  void WaitIdle();

  std::vector<imageInfo> images;
  // Beside images, by index: each picture's width over height, known from
  // its first decoded tier (0 until then). Apart, because the world's key
  // reads it for every frame each build.
  std::vector<double> aspects;
  // Beside images, by index: a bit for each tier whose file is named and
  // has not failed (what exists answers), so a pass over the frames reads a
  // byte a picture. Set wherever a picture's paths or failures change.
  std::vector<uint8_t> tiersOn;
  lod::Pool<int32_t, std::shared_ptr<entry>> pool;
  uint64_t paint = 1;
  uint64_t epoch = 0;
  double lastDrawn = -1;
  std::vector<request> wishes, prefetch;
  uint64_t flushes = 0;
  // This build's pictures in the order picked: the first drawnNow; past
  // them, until the paint, those of the build before.
  std::vector<std::shared_ptr<entry>> drawn;
  size_t drawnNow = 0;
  int64_t uploadLeft = 0;
  int uploadCount = 0;
  uint64_t budgetPaint = 0;
  int64_t uploadBytes = kDefaultUploadBytes;
  int uploadsMax = kDefaultUploads;
  int releaseFrom = 4;
  int deferredNow = 0;
  int workers() const { return static_cast<int>(threads_.size()); }
  bool closed() const;
  // Painted within 200 paints of this epoch: drawn without counting.
  bool recent(const entry& e) const;

  // A finished decode as a worker hands it over (tests feed these directly).
  struct decoded {
    int32_t img = 0;
    lod::Tier tier = 0;
    uint32_t gen = 0;
    std::shared_ptr<uiscene::Image> pixels;
    int64_t bytes = 0;
    std::optional<base::Error> err;
  };
  void deliver(decoded d);
  // The queue as the workers would take it next (last first), for tests.
  std::vector<request> queued() const;

 private:
  struct shared {
    std::mutex mu;
    std::condition_variable cond, idle;
    std::vector<request> queue;
    std::set<int64_t> busy;
    std::vector<decoded> ready;
    bool closed = false;
    std::vector<std::pair<std::array<std::string, 4>, uint32_t>> work;  // per image: paths, gen
    std::atomic<std::shared_ptr<std::function<void()>>> wake;
  };
  static void worker(std::shared_ptr<shared> s, std::stop_token stop);
  static uint8_t tiersOf(const imageInfo& info);
  bool usable(entry& e);
  void hold(const std::shared_ptr<entry>& e);
  entry* tryTier(int32_t i, lod::Tier t);

  std::shared_ptr<shared> shared_;
  std::unordered_map<std::string, int32_t> byKey_;
  std::vector<std::jthread> threads_;
};

}  // namespace tandrel::ui::canvas
