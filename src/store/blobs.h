// Content-addressed blobs: content named by the lower-case hex SHA-256 of its
// bytes, kept inline in `blobs.data` up to 102,400 bytes and as a file in the
// project's blob folder above that. Reads verify the bytes against the hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "model/capture.h"
#include "store/engine/sqlite.h"

namespace tandrel::store {

class Store;

// A blob's row.
using Blob = model::Blob;

// A prepared blob, ready to be written: Data holds the content when it is
// stored inline and is absent (not merely empty) when the content is a file.
struct BlobRow {
  model::Blob Blob;
  std::optional<Bytes> Data;
};

// What the caller says about the content.
struct BlobOptions {
  std::string ExpectSHA256;  // when set, the content must have this hash (any case)
  std::string Mime;          // sniffed from the first bytes when empty
  int64_t Width = 0;         // stored unchanged; the store does not read pictures
  int64_t Height = 0;
};

inline const base::Error ErrContentMismatch =
    base::Sentinel("store: content does not match its declared sha256");
inline const base::Error ErrBlobMissing =
    base::Sentinel("store: blob file is missing from the folder");
inline const base::Error ErrBlobContent =
    base::Sentinel("store: blob's content does not match its hash");

// A source of content: fills `buf` and returns how many bytes it put there,
// 0 at the end of the input.
using Reader = std::function<base::Result<size_t>(std::span<uint8_t> buf)>;
// Readers over bytes the caller keeps alive, and over an open file descriptor.
Reader BytesReader(std::span<const uint8_t> bytes);
Reader BytesReader(std::string_view bytes);
Reader FdReader(int fd);

// Hashes and lands content: a large one is written to its file, a small one
// is returned in Data. Writes no row.
base::Result<BlobRow> PrepareBlob(Store& store, const Reader& reader,
                                  const BlobOptions& options = {});
// PrepareBlob, then the row in one write.
base::Result<Blob> PutBlob(const base::Context& ctx, Store& store, const Reader& reader,
                           const BlobOptions& options = {});
// The insert statements of prepared rows (for PutBlob and ingest batches):
// inline rows one statement each, file-backed rows 5,000 to a statement.
base::Result<std::vector<Statement>> blobStatements(const std::vector<BlobRow>& rows);

base::Result<Blob> GetBlob(const base::Context& ctx, Store& store, std::string_view hash);
base::Result<bool> HasBlob(const base::Context& ctx, Store& store, std::string_view hash);
base::Result<std::unordered_set<std::string>> BlobHashes(const base::Context& ctx, Store& store);

// The content, verified against its hash.
base::Result<Bytes> ReadBlob(const base::Context& ctx, Store& store, std::string_view hash);
// A file that holds the content; an inline blob is written to its blob path once.
base::Result<std::string> BlobPath(const base::Context& ctx, Store& store, std::string_view hash);
// Whether the content is present: a file-backed blob's file by its size only.
base::Status CheckBlob(const base::Context& ctx, Store& store, std::string_view hash);
// The error says a blob's content is gone (ErrBlobMissing) or damaged (ErrBlobContent).
bool ContentLost(const base::Error& err);

// A row for a blob file that exists without its row: nullopt when the hash is
// not 64 lower-case hex digits, there is no file, or the file's content has
// another hash. A small file found this way comes back with Data, to be
// written inline.
base::Result<std::optional<BlobRow>> FindBlobFile(Store& store, std::string_view hash);

// The hashes, in row order, of blobs whose content is lost or damaged.
base::Result<std::vector<std::string>> VerifyBlobs(const base::Context& ctx, Store& store);

// On a guest's copy: the blob's file, fetched through the store's Fetch into
// the blob folder when it is not there yet.
base::Result<std::string> copyBlob(const base::Context& ctx, Store& store, std::string_view hash);

// Renames a finished temp file to its blob path, making the hash folder when
// needed, and makes the new name durable: the folders are flushed at once, or
// at the end of the bulk write under way.
base::Status moveIntoPlace(Store& store, const std::string& temp_path,
                           const std::string& blob_path);

// The 64-character lower-case hex SHA-256 of the bytes.
std::string hashOf(std::span<const uint8_t> bytes);

}  // namespace tandrel::store
