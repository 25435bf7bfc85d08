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

 private:
  RecordBlocks() = default;
  ~RecordBlocks();
  void drop();

  std::atomic<int64_t> holds_{1};  // the job's and one per block out
  std::mutex mu_;
  size_t size_ = 0;  // the size of the blocks kept; other sizes are never kept
  std::vector<void*> free_;
};

// A default-initialised record in one of the blocks: it starts empty.
std::shared_ptr<trace::Record> newRecord(RecordBlocks& blocks);

}  // namespace tandrel::corejob
