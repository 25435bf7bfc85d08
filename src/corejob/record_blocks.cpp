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

std::unique_ptr<RecordBlocks, RecordBlocks::Hold> RecordBlocks::Make() {
  return std::unique_ptr<RecordBlocks, Hold>(new RecordBlocks());
}

RecordBlocks::~RecordBlocks() {
  for (void* p : free_) ::operator delete(p);
}

void RecordBlocks::drop() {
  if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void* RecordBlocks::take(size_t bytes) {
  void* p = nullptr;
  {
    std::lock_guard lock(mu_);
    if (size_ == 0) size_ = bytes;
    if (bytes == size_ && !free_.empty()) {
      p = free_.back();
      free_.pop_back();
    }
  }
  if (p == nullptr) p = ::operator new(bytes);
  holds_.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void RecordBlocks::give(void* p, size_t bytes) {
  bool kept = false;
  {
    std::lock_guard lock(mu_);
    if (bytes == size_ && free_.size() < kKeepFree) {
      free_.push_back(p);
      kept = true;
    }
  }
  if (!kept) ::operator delete(p);
  drop();
}

std::shared_ptr<trace::Record> newRecord(RecordBlocks& blocks) {
  return std::allocate_shared_for_overwrite<trace::Record>(blockAlloc<trace::Record>(&blocks));
}

}  // namespace tandrel::corejob
