// The record blocks and the allocator that shared records are made with.
#include "corejob/record_blocks.h"

#include <new>

namespace tandrel::corejob {
namespace {

// The allocator of one shared record: its control block and the record in
// one block of the job's blocks.
template <class T>
struct blockAlloc {
  using value_type = T;
  // take gets its memory from the plain operator new, which promises no more than this alignment.
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  RecordBlocks* blocks;

  explicit blockAlloc(RecordBlocks* b) : blocks(b) {}
  template <class U>
  blockAlloc(const blockAlloc<U>& other) : blocks(other.blocks) {}  // NOLINT: rebinding

  T* allocate(size_t n) { return static_cast<T*>(blocks->take(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { blocks->give(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const blockAlloc<U>& other) const {
    return blocks == other.blocks;
  }
};

}  // namespace

// The count starts at 1, which is the hold returned here; its deleter calls drop, so records still
// out keep the object alive.
std::unique_ptr<RecordBlocks, RecordBlocks::Hold> RecordBlocks::Make() {
  return std::unique_ptr<RecordBlocks, Hold>(new RecordBlocks());
}

RecordBlocks::~RecordBlocks() {
  for (void* p : own_free_) ::operator delete(p);
  for (void* p : free_) ::operator delete(p);
}

void RecordBlocks::drop() {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last hold.
  if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool RecordBlocks::keeps(size_t bytes) {
  size_t kept = size_.load(std::memory_order_relaxed);
  // If another thread sets the size first, the failed exchange loads that size into kept, and the
  // comparison below uses it.
  if (kept == 0 && size_.compare_exchange_strong(kept, bytes)) return true;
  return bytes == kept;
}

void* RecordBlocks::take(size_t bytes) {
  void* p = nullptr;
  if (keeps(bytes)) {
    if (owned()) {
      if (own_free_.empty()) {
        std::lock_guard lock(mu_);
        // One lock fetches the whole batch of returned blocks, and the shared list is left with
        // the owner's empty one.
        own_free_.swap(free_);
      }
      if (!own_free_.empty()) {
        p = own_free_.back();
        own_free_.pop_back();
      }
    } else {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        p = free_.back();
        free_.pop_back();
      }
    }
  }
  if (p == nullptr) p = ::operator new(bytes);
  // Counted after the allocation, so an operator new that throws leaves no hold behind.
  holds_.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void RecordBlocks::give(void* p, size_t bytes) {
  bool kept = false;
  if (keeps(bytes)) {
    if (owned()) {
      // The limit applies to each of the two lists separately.
      if (own_free_.size() < kKeepFree) {
        own_free_.push_back(p);
        kept = true;
      }
    } else {
      std::lock_guard lock(mu_);
      if (free_.size() < kKeepFree) {
        free_.push_back(p);
        kept = true;
      }
    }
  }
  if (!kept) ::operator delete(p);
  // This must come last, with the lock released: it may delete this object, mutex and lists
  // included.
  drop();
}

std::shared_ptr<trace::Record> newRecord(RecordBlocks& blocks) {
  return std::allocate_shared_for_overwrite<trace::Record>(blockAlloc<trace::Record>(&blocks));
}

}  // namespace tandrel::corejob
