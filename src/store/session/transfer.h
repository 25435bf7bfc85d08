// A project moved between stores as one stream: every table as parts, then
// every blob's content. Export reads a store out; import loads the parts into
// an empty store in one transaction, then the blob contents. None of it works
// on a guest's copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "store/blobs.h"
#include "store/session/snapshot.h"
#include "store/store.h"

namespace tandrel::store {

// One blob's content as the stream carries it.
struct SessionBlob {
  std::string Hash;
  Reader Content;
};

using BlobSink = std::function<base::Status(std::string_view hash, const Reader& content)>;
using NextBlobFunc = std::function<base::Result<SessionBlob>()>;
using ReadBlobFunc = std::function<base::Status(int64_t size, const Reader& content)>;

inline const base::Error ErrTransferChanged = base::Sentinel(
    "the project changed during the transfer. Try again when its writes are finished");
inline const base::Error ErrStreamRetried =
    base::Sentinel("store: the snapshot stream cannot be retried");

// The parts, then every blob in row order; fails with ErrTransferChanged when a
// write was committed meanwhile, after everything went out.
base::Status ExportSession(const base::Context& ctx, Store& store, const EmitFunc& parts,
                           const BlobSink& blobs);
// The parts of next into this empty store, all or nothing. next runs inside
// the writer's transaction: it must never wait for this store's write path.
base::Status ImportSession(const base::Context& ctx, Store& store, const NextFunc& next);
// The blob contents after ImportSession; every file blob must have arrived.
base::Status ImportSessionBlobs(const base::Context& ctx, Store& store, const NextBlobFunc& next);
// One blob's content to read, checked against its hash once read returns.
base::Status ReadSessionBlob(const base::Context& ctx, Store& store, std::string_view hash,
                             const ReadBlobFunc& read);

}  // namespace tandrel::store
