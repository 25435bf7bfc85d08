// Screen derivation in the store: the derived tables `screens`, `frame_screen`
// and `edges` brought up to date lazily from the frames and the authored rules.
// Every read of derived data calls Derive first.
#pragma once

#include <optional>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "identity/deriver.h"

namespace tandrel::store {

class Store;

// A pass found derive_state changed since it read it; the pass is retried.
inline const base::Error ErrDeriveMoved = base::Sentinel("store: derive state moved");

// Assigns the frames that arrived since the last pass (or all of them when the
// rules changed) and rebuilds the edges. Returns at once on a guest's copy and
// inside a session edit. Another process deriving the same file at the same
// time makes a pass retry, up to 128 times; then "%w: deriving screens" over
// ErrWriterRace.
base::Status Derive(const base::Context& ctx, Store& store);
// Forgets what was derived and derives everything again.
base::Status Recompute(const base::Context& ctx, Store& store);
// The authored rules: the identity tuning, the merges and the split rules.
base::Result<identity::Rules> Rules(const base::Context& ctx, Store& store);

// Inside the package:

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
