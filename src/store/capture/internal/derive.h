// The derive lock and the passes run under it, which the operations that
// change screens share. Not for use outside src/store.
#pragma once

#include "store/capture/derive.h"

namespace tandrel::store {

// Holding the store's one-slot derive lock; released when dropped.
class DeriveHold {
 public:
  explicit DeriveHold(Store* store) : store_(store) {}
  DeriveHold(DeriveHold&& other) noexcept : store_(other.store_) { other.store_ = nullptr; }
  DeriveHold& operator=(DeriveHold&&) = delete;
  DeriveHold(const DeriveHold&) = delete;
  ~DeriveHold();

 private:
  Store* store_;
};

// Waits for the derive lock; ErrClosed once the store is closing, or the
// context's error.
base::Result<DeriveHold> lockDerive(const base::Context& ctx, Store& store);
void unlockDerive(Store& store);

// With the derive lock held.
base::Status deriveLocked(const base::Context& ctx, Store& store);
// Drops the kept deriver, marks everything to be derived again, derives.
base::Status recomputeLocked(const base::Context& ctx, Store& store);
// The next pass builds its deriver afresh from the store.
void dropDeriver(Store& store);

}  // namespace tandrel::store
