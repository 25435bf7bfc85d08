// The blocks a job's follower builds its shared trace records in. A record is
// 2.8 KB, too large for the allocator's per-thread caches, so one allocation
// each costs more than decoding a short line; freed blocks are kept here and
// handed out again, and the same few hundred blocks serve a whole trace while
// the subscriber keeps up.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "trace/records.h"

namespace tandrel::corejob {

// Held by the job and by every record made from it: a subscriber may keep a
// record after the job is gone, and its block comes back here (or is freed)
// on whichever thread drops it last. The records hold it by a plain pointer
// and a count, not a shared_ptr, so that a block is no larger than one of
// make_shared's.
class RecordBlocks {
 public:
  // At most this many free blocks are kept; beyond it they are freed.
  static constexpr size_t kKeepFree = 4096;

  // The job's own hold; the blocks go once it and every record are gone.
  struct Hold {
    void operator()(RecordBlocks* b) const { b->drop(); }
  };
  static std::unique_ptr<RecordBlocks, Hold> Make();

  RecordBlocks(const RecordBlocks&) = delete;
  RecordBlocks& operator=(const RecordBlocks&) = delete;

  void* take(size_t bytes);
  void give(void* p, size_t bytes);

  // The calling thread, the follower, becomes the owner until it disowns
  // them: it takes and gives blocks of a list of its own without the lock,
  // and the blocks other threads give wait for it under the lock.
  void own() { owner_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
  void disown() { owner_.store(std::thread::id(), std::memory_order_relaxed); }

 private:
  RecordBlocks() = default;
  ~RecordBlocks();
  void drop();
  bool owned() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  // Whether a block of this size is one to keep: the first size taken.
  bool keeps(size_t bytes);

  std::atomic<int64_t> holds_{1};  // the job's and one per block out
  std::atomic<size_t> size_{0};    // the size of the blocks kept; other sizes are never kept
  std::atomic<std::thread::id> owner_{};
  std::vector<void*> own_free_;  // the owner's alone
  std::mutex mu_;
  std::vector<void*> free_;  // with mu_
};

// A default-initialised record in one of the blocks: it starts empty.
std::shared_ptr<trace::Record> newRecord(RecordBlocks& blocks);

}  // namespace tandrel::corejob
