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

}  // namespace tandrel::store
