// The blob helpers the store's other files build on: a blob's row as stored,
// its file checked by size, and a declared hash checked against a computed one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "store/engine/sqlite.h"

namespace tandrel::store {

class Store;

struct Stored {
  int64_t size = 0;
  std::optional<Bytes> data;  // present exactly when the blob is inline
};

// "%w: blob %s" over ErrNotFound without the row.
base::Result<Stored> storedBlob(const base::Context& ctx, Store& store, std::string_view hash);
// The file of a file-backed blob, checked by its size only.
base::Result<std::string> checkBlobFile(Store& store, std::string_view hash, int64_t size);
// An empty declared hash passes; otherwise equal but for case, or
// "%w: declared %s, got %s" over ErrContentMismatch.
base::Status checkHash(std::string_view declared, std::string_view computed);

}  // namespace tandrel::store
