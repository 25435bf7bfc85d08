// Content-addressed blobs: landing content (hashing while it is written),
// their rows, verified reads and the guest copy's fetch on first use.
#include "store/blobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/random.h"
#include "base/sha256.h"
#include "model/now.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "store/engine/docs.h"
#include "store/engine/errors.h"
#include "store/store.h"
#include "store/engine/tx.h"
#include "store/internal/blob_rows.h"
#include "store/internal/raw.h"

namespace tandrel::store {

namespace {

// Content up to this many bytes lives in the row itself; one byte more and it goes to a file.
constexpr size_t kInlineMax = 102400;
// One byte over the inline limit, so a full head proves that the content is too large for a row
// without reading the rest.
constexpr size_t kHeadMax = kInlineMax + 1;
// The first allocation for a head, and the most that is asked of the reader at once.
constexpr size_t kHeadCapacity = 32768;
constexpr size_t kCopyChunk = 64 * 1024;
// 256 MiB, the most copyBlob accepts from a fetch. Content landed by PrepareBlob is not held to
// it.
constexpr int64_t kFetchMax = 268435456;
constexpr std::string_view kIncomingPrefix = ".incoming-";

}  // namespace

// A file-backed row inside a chunked insert; every key is always written.
struct blobMeta {
  std::string h;
  int64_t s = 0;
  std::string m;
  int64_t w = 0;
  // t is the height and w the width; blobStatements fills the fields by position, so their order
  // matters.
  int64_t t = 0;
  std::string c;
};

// The keys must match the paths such as '$.h' that blobStatements reads out of the JSON.
TANDREL_JSON_DEFINE(blobMeta, (h, "h"), (s, "s"), (m, "m"), (w, "w"), (t, "t"), (c, "c"))

namespace {

// The first bytes of a content, and the hash of them so far.
struct Head {
  base::Sha256 sha;
  Bytes bytes;
};

// Copies at most kHeadMax bytes into both the hash and a buffer; a head of
// kHeadMax bytes means the content is larger than an inline blob.
base::Result<Head> readHead(const Reader& reader) {
  Head head;
  head.bytes.reserve(kHeadCapacity);
  while (head.bytes.size() < kHeadMax) {
    const size_t have = head.bytes.size();
    // With full reads the requests are 32768 bytes three times and then 4097, together exactly
    // kHeadMax.
    const size_t want = std::min(kHeadMax - have, kHeadCapacity);
    head.bytes.resize(have + want);
    auto n = reader(std::span(head.bytes.data() + have, want));
    if (!n) return base::Fail(n.error());
    // Cuts the buffer back to what arrived. The min keeps a reader that reports more than it was
    // given room for from growing the head.
    head.bytes.resize(have + std::min(*n, want));
    // Only a count of 0 means the end; a short read just leads to another one.
    if (*n == 0) break;
  }
  // The hash is not finished here, so a caller can go on feeding it the bytes that follow the
  // head.
  head.sha.Update(head.bytes);
  return head;
}

// A write may take only part of the bytes, so the rest is offered again until nothing is left. An
// interrupted call is repeated.
base::Status writeAll(int fd, std::span<const uint8_t> bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::PathErrno("write", path, errno));
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return base::Ok();
}

// Reads a whole file, or at most limit bytes of it when limit is set.
base::Result<Bytes> readFile(const std::string& path, std::optional<size_t> limit = std::nullopt) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathErrno("open", path, errno));
  const size_t cap = limit.value_or(SIZE_MAX);
  Bytes out;
  struct stat st {};
  // The size only spares reallocations. When fstat fails or the file changes in length, the loop
  // still reads up to the real end or the cap.
  if (::fstat(fd, &st) == 0 && st.st_size > 0)
    out.reserve(std::min(cap, static_cast<size_t>(st.st_size)));
  std::optional<base::Error> err;
  while (out.size() < cap) {
    const size_t have = out.size();
    const size_t want = std::min(cap - have, kCopyChunk);
    out.resize(have + want);
    const ssize_t n = ::read(fd, out.data() + have, want);
    if (n < 0) {
      // Takes back the room added for this read, so neither a retry nor an error leaves zero bytes
      // at the end.
      out.resize(have);
      if (errno == EINTR) continue;
      err = base::PathErrno("read", path, errno);
      break;
    }
    out.resize(have + static_cast<size_t>(n));
    if (n == 0) break;
  }
  // An earlier read error is kept over one from close, being the cause.
  if (::close(fd) != 0 && !err) err = base::PathErrno("close", path, errno);
  if (err) return base::Fail(*err);
  return out;
}

// Flushes a folder's entries, so a rename into it survives a power loss.
base::Status syncDir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathErrno("open", dir, errno));
  std::optional<base::Error> err;
  if (::fsync(fd) != 0) err = base::PathErrno("sync", dir, errno);
  if (::close(fd) != 0 && !err) err = base::PathErrno("close", dir, errno);
  if (err) return base::Fail(*err);
  return base::Ok();
}

// Follows links, and a stat that fails for whatever reason counts as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

using FillFunc = std::function<base::Status(int fd, const std::string& temp_path)>;
using FinishFunc = std::function<base::Status(const std::string& temp_path)>;

// Creates ".incoming-<random>" in the blob folder (never over an existing file),
// fills and closes it, then hands it to finish. Whatever happens, no temp file
// stays behind: a finished one has been renamed away, any other is removed.
base::Status writeBlobFile(const std::string& blob_dir, const FillFunc& fill,
                           const FinishFunc& finish) {
  int fd = -1;
  std::string temp;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = paths::Join(blob_dir, std::string(kIncomingPrefix) +
                                     std::to_string(static_cast<uint32_t>(base::RandomU64())));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // O_EXCL makes a taken name fail with EEXIST, and only that is tried again with a new random
    // number, 10000 times at most. Other errors end the loop at once.
    if (fd < 0 && (errno != EEXIST || attempt >= 10000)) {
      return base::Fail(base::PathErrno("open", temp, errno));
    }
  }

  std::vector<base::Error> errs;
  bool finished = false;
  // A failed fill does not return early, because the descriptor must still be closed and the file
  // removed.
  if (auto st = fill(fd, temp); !st) errs.push_back(st.error());
  const int closed = ::close(fd);
  if (closed != 0) errs.push_back(base::PathErrno("close", temp, errno));
  // finish runs only after both fill and close succeeded, so a file that was cut short never gets
  // its final name.
  if (errs.empty()) {
    if (auto st = finish(temp); !st) {
      errs.push_back(st.error());
    } else {
      finished = true;
    }
  }
  if (finished) return base::Ok();
  // ENOENT is expected here: moveIntoPlace may have renamed the file and then failed to flush a
  // folder, which leaves nothing to remove.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    errs.push_back(base::PathErrno("remove", temp, errno));
  }
  return base::Fail(base::Join(std::move(errs)));
}

}  // namespace

base::Status checkHash(std::string_view declared, std::string_view computed) {
  // An empty declared hash means the caller expects none in particular.
  if (declared.empty()) return base::Ok();
  // The sizes are compared first because std::equal reads as many characters of computed as
  // declared has. ASCII case is ignored, so "AB12" matches "ab12".
  const bool same =
      declared.size() == computed.size() &&
      std::equal(declared.begin(), declared.end(), computed.begin(), [](char a, char b) {
        auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
        return lower(a) == lower(b);
      });
  if (same) return base::Ok();
  return base::Fail(
      base::Errorf("%w: declared %s, got %s", ErrContentMismatch, declared, computed));
}

namespace {

std::string sniffMime(std::span<const uint8_t> head) {
  static constexpr uint8_t kPNG[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (head.size() >= 8 && std::equal(std::begin(kPNG), std::end(kPNG), head.begin()))
    return "image/png";
  if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
    return "image/jpeg";
  // JSON is judged by its first character after white space alone, without parsing: "  {" is
  // enough. Empty or blank content falls through to the general type.
  const auto first = std::ranges::find_if(
      head, [](uint8_t b) { return b != ' ' && b != '\t' && b != '\r' && b != '\n'; });
  if (first != head.end() && *first == '{') return "application/json";
  return "application/octet-stream";
}

Blob blobRecord(std::string hash, int64_t size, const BlobOptions& options,
                std::span<const uint8_t> head) {
  Blob b;
  b.Hash = std::move(hash);
  b.Size = size;
  // A type given by the caller wins over the one found from the bytes.
  b.Mime = options.Mime.empty() ? sniffMime(head) : options.Mime;
  b.Width = options.Width;
  b.Height = options.Height;
  b.CreatedAt = model::Now();
  return b;
}

// A query value as a 64-bit integer: a floating value truncated, anything else 0.
int64_t intOf(const Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return 0;
}

// The positions follow the column order of the SELECT in GetBlob; change both together.
Blob scanBlob(const std::vector<Value>& row) {
  Blob b;
  b.Hash = str(row.at(0));
  b.Size = intOf(row.at(1));
  b.Mime = str(row.at(2));
  b.Width = intOf(row.at(3));
  b.Height = intOf(row.at(4));
  b.CreatedAt = str(row.at(5));
  return b;
}

base::Error notFound(std::string_view hash) {
  return base::Errorf("%w: blob %s", ErrNotFound, hash);
}

}  // namespace

base::Result<Stored> storedBlob(const base::Context& ctx, Store& store, std::string_view hash) {
  auto rows = TRY(dbOf(store).query(ctx, "SELECT data, size FROM blobs WHERE hash = ?", {Arg(hash)}));
  if (rows.Values.empty()) return base::Fail(notFound(hash));
  Stored out;
  out.size = intOf(rows.Values[0].at(1));
  // A NULL column leaves data unset, which is how callers recognise a blob kept in a file.
  if (auto* b = std::get_if<Bytes>(&rows.Values[0].at(0))) out.data = std::move(*b);
  return out;
}

// The file of a file-backed blob, checked by its size only.
base::Result<std::string> checkBlobFile(Store& store, std::string_view hash, int64_t size) {
  std::string path = paths::BlobPath(store.BlobDir(), hash);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return base::Fail(base::Errorf("%w: %s", ErrBlobMissing, hash));
    return base::Fail(base::PathErrno("stat", path, errno));
  }
  // A wrong length proves the content wrong, but a right one proves nothing about the bytes;
  // ReadBlob is the one that hashes them.
  if (st.st_size != size) return base::Fail(base::Errorf("%w: %s", ErrBlobContent, hash));
  return path;
}


std::string hashOf(std::span<const uint8_t> bytes) {
  base::Sha256 sha;
  sha.Update(bytes);
  return sha.HexSum();
}

// The reader holds a view and no copy, so the bytes must outlive it. Each call moves the view on,
// and once it is empty the reader returns 0, which the loops here take as the end.
Reader BytesReader(std::span<const uint8_t> bytes) {
  return [rest = bytes](std::span<uint8_t> buf) mutable -> base::Result<size_t> {
    const size_t n = std::min(buf.size(), rest.size());
    std::copy_n(rest.begin(), n, buf.begin());
    rest = rest.subspan(n);
    return n;
  };
}

Reader BytesReader(std::string_view bytes) {
  return BytesReader(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The descriptor stays the caller's to close. Reading goes on from its current offset, which lets
// FindBlobFile continue after readHead.
Reader FdReader(int fd) {
  return [fd](std::span<uint8_t> buf) -> base::Result<size_t> {
    for (;;) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return base::Fail(base::ErrnoError(errno));
    }
  };
}

base::Status moveIntoPlace(Store& store, const std::string& temp_path,
                           const std::string& blob_path) {
  const std::string folder = paths::Dir(blob_path);
  // Asked before the folder is made, as afterwards the answer would be yes in either case.
  bool had_folder = exists(folder);
  // A sweep removes a subfolder it emptied; one that goes between making it
  // and the rename is made again, a few times at most.
  for (int attempt = 0;; ++attempt) {
    TRY_STATUS(paths::EnsurePrivateDir(folder));
    if (::rename(temp_path.c_str(), blob_path.c_str()) == 0) break;
    const int err = errno;
    // ENOENT can mean that either side of the rename is gone. It is worth another try only while
    // the temporary file still exists, so that the folder must be what is missing. Attempt 7 is
    // the eighth and last.
    if (err != ENOENT || attempt == 7 || !exists(temp_path)) {
      return base::Fail(
          base::PathError("rename", temp_path + " " + blob_path, base::ErrnoError(err)));
    }
    had_folder = false;  // made anew: the blob folder's entry needs flushing too
  }
  // A rename is durable only once its folder is flushed; a bulk write flushes
  // all its folders once at its end instead.
  if (StoreInternals::noteBlobFolders(store, folder, !had_folder)) return base::Ok();
  TRY_STATUS(syncDir(folder));
  // A new subfolder is itself an entry of the blob folder, so without this flush a power loss
  // could take the subfolder and the blob in it.
  if (!had_folder) TRY_STATUS(syncDir(store.BlobDir()));
  return base::Ok();
}

// Lands the content but writes no row: the caller stores the returned BlobRow, whose Data is set
// for an inline blob and unset for one in a file. The file is in place before the row can be
// written, so a row does not name a file still to come.
base::Result<BlobRow> PrepareBlob(Store& store, const Reader& reader, const BlobOptions& options) {
  auto head = TRY(readHead(reader));

  if (head.bytes.size() <= kInlineMax) {
    std::string hash = head.sha.HexSum();
    TRY_STATUS(checkHash(options.ExpectSHA256, hash));
    BlobRow row;
    row.Blob =
        blobRecord(std::move(hash), static_cast<int64_t>(head.bytes.size()), options, head.bytes);
    row.Data = std::move(head.bytes);
    return row;
  }

  const std::string& blob_dir = store.BlobDir();
  TRY_STATUS(paths::EnsurePrivateDir(blob_dir));
  std::string hash;
  int64_t copied = 0;
  auto fill = [&](int fd, const std::string& temp) -> base::Status {
    // The head has already left the reader, so it goes into the file first and the rest follows.
    TRY_STATUS(writeAll(fd, head.bytes, temp));
    Bytes buf(kCopyChunk);
    for (;;) {
      const size_t n = TRY(reader(buf));
      if (n == 0) break;
      const auto chunk = std::span<const uint8_t>(buf.data(), std::min(n, buf.size()));
      head.sha.Update(chunk);
      TRY_STATUS(writeAll(fd, chunk, temp));
      copied += static_cast<int64_t>(chunk.size());
    }
    hash = head.sha.HexSum();
    // Checked before the file gets its name, so content that does not match the declared hash is
    // removed with the temporary file.
    TRY_STATUS(checkHash(options.ExpectSHA256, hash));
    // The bytes must be on disk before the rename, or a power loss could leave the final name on
    // an incomplete file.
    if (::fsync(fd) != 0) return base::Fail(base::PathErrno("sync", temp, errno));
    return base::Ok();
  };
  auto finish = [&](const std::string& temp) {
    // The file is named by its hash, which is known only after fill has read everything; finish
    // sees it through the shared variable.
    return moveIntoPlace(store, temp, paths::BlobPath(blob_dir, hash));
  };
  TRY_STATUS(writeBlobFile(blob_dir, fill, finish));

  BlobRow row;
  // The head is exactly kHeadMax bytes long on this path. Content of 150000 bytes gives 102401
  // plus 47599 copied.
  row.Blob =
      blobRecord(std::move(hash), static_cast<int64_t>(kHeadMax) + copied, options, head.bytes);
  return row;
}

// Inline blobs get a statement each, with their bytes bound as a value, while file-backed ones
// carry only short fields and travel together as JSON. The inline ones come first, so the result
// does not follow the order of rows. OR IGNORE leaves an existing row for the same hash as it is.
base::Result<std::vector<Statement>> blobStatements(const std::vector<BlobRow>& rows) {
  std::vector<Statement> out;
  std::vector<blobMeta> metas;
  for (const BlobRow& r : rows) {
    const Blob& b = r.Blob;
    if (!r.Data) {
      metas.push_back({b.Hash, b.Size, b.Mime, b.Width, b.Height, b.CreatedAt});
      continue;
    }
    out.push_back(
        Statement{"INSERT OR IGNORE INTO blobs(hash, size, mime, width, height, created_at, data) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?)",
                  {Arg(b.Hash), Arg(b.Size), Arg(b.Mime), Arg(b.Width), Arg(b.Height),
                   Arg(b.CreatedAt), Arg(*r.Data)}});
  }
  auto chunked =
      TRY(rowsStatements("INSERT OR IGNORE INTO blobs(hash, size, mime, width, height, created_at) "
                         "SELECT value->>'$.h', value->>'$.s', value->>'$.m', value->>'$.w', "
                         "value->>'$.t', value->>'$.c' "
                         "FROM json_each(?)",
                         metas));
  std::move(chunked.begin(), chunked.end(), std::back_inserter(out));
  return out;
}

base::Result<Blob> PutBlob(const base::Context& ctx, Store& store, const Reader& reader,
                           const BlobOptions& options) {
  auto row = TRY(PrepareBlob(store, reader, options));
  auto statements = TRY(blobStatements({row}));
  TRY(dbOf(store).write(ctx, std::move(statements)));
  // This is the record just prepared; if the hash already had a row, the stored one keeps its own
  // type and time.
  return std::move(row.Blob);
}

// Reads the row only, so an answer says nothing about whether the blob's file is there.
base::Result<Blob> GetBlob(const base::Context& ctx, Store& store, std::string_view hash) {
  auto rows = TRY(dbOf(store).query(
      ctx, "SELECT hash, size, mime, width, height, created_at FROM blobs WHERE hash = ?",
      {Arg(hash)}));
  if (rows.Values.empty()) return base::Fail(notFound(hash));
  return scanBlob(rows.Values[0]);
}

base::Result<bool> HasBlob(const base::Context& ctx, Store& store, std::string_view hash) {
  auto rows = TRY(dbOf(store).query(ctx, "SELECT 1 FROM blobs WHERE hash = ?", {Arg(hash)}));
  return !rows.Values.empty();
}

base::Result<std::unordered_set<std::string>> BlobHashes(const base::Context& ctx, Store& store) {
  auto rows = TRY(dbOf(store).query(ctx, "SELECT hash FROM blobs"));
  std::unordered_set<std::string> out;
  out.reserve(rows.Values.size());
  for (const auto& row : rows.Values) out.insert(str(row.at(0)));
  return out;
}

base::Result<Bytes> ReadBlob(const base::Context& ctx, Store& store, std::string_view hash) {
  Bytes bytes;
  if (store.IsCopy()) {
    // On a guest copy the file is fetched on first use, and the blobs table is not asked.
    const std::string path = TRY(copyBlob(ctx, store, hash));
    bytes = TRY(readFile(path));
  } else {
    Stored stored = TRY(storedBlob(ctx, store, hash));
    if (stored.data) {
      bytes = std::move(*stored.data);
    } else {
      auto read = readFile(paths::BlobPath(store.BlobDir(), hash));
      if (!read) {
        // The row exists but its file does not, which is lost content and not an unknown blob, so
        // it gets an error of its own.
        if (base::Is(read.error(), base::ErrNotExist)) {
          return base::Fail(base::Errorf("%w: %s", ErrBlobMissing, hash));
        }
        return base::Fail(read.error());
      }
      bytes = std::move(*read);
    }
  }
  // Covers all the ways above, including a copy's file that copyBlob accepted just because it
  // exists.
  if (hashOf(bytes) != hash) return base::Fail(base::Errorf("%w: %s", ErrBlobContent, hash));
  return bytes;
}

base::Result<std::string> BlobPath(const base::Context& ctx, Store& store, std::string_view hash) {
  if (store.IsCopy()) return copyBlob(ctx, store, hash);
  Stored stored = TRY(storedBlob(ctx, store, hash));
  // A file-backed blob already has its path; its file is checked by size and not read.
  if (!stored.data) return checkBlobFile(store, hash, stored.size);

  const Bytes& data = *stored.data;
  std::string path = paths::BlobPath(store.BlobDir(), hash);
  // One byte beyond the content is read, so a longer file differs as well: for 10 bytes of
  // content, a 12-byte file yields 11 and is written anew. A file that cannot be read is also
  // replaced.
  if (auto there = readFile(path, data.size() + 1); there && *there == data) return path;

  TRY_STATUS(paths::EnsurePrivateDir(paths::Dir(path)));
  // No flush is needed, because the row still holds the bytes and the comparison above replaces a
  // damaged file on the next call.
  auto fill = [&](int fd, const std::string& temp) { return writeAll(fd, data, temp); };
  auto finish = [&](const std::string& temp) -> base::Status {
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      return base::Fail(base::PathError("rename", temp + " " + path, base::ErrnoError(errno)));
    }
    return base::Ok();
  };
  TRY_STATUS(writeBlobFile(store.BlobDir(), fill, finish));
  return path;
}

// A cheaper test than ReadBlob, as no content is hashed: an inline blob needs only its row, a
// file-backed one a file of the right size. On a copy the blob is fetched if it is not there yet.
base::Status CheckBlob(const base::Context& ctx, Store& store, std::string_view hash) {
  if (store.IsCopy()) {
    TRY(copyBlob(ctx, store, hash));
    return base::Ok();
  }
  auto rows =
      TRY(dbOf(store).query(ctx, "SELECT data IS NOT NULL, size FROM blobs WHERE hash = ?", {Arg(hash)}));
  if (rows.Values.empty()) return base::Fail(notFound(hash));
  if (intOf(rows.Values[0].at(0)) == 1) return base::Ok();
  TRY(checkBlobFile(store, hash, intOf(rows.Values[0].at(1))));
  return base::Ok();
}

// Tells content that is gone or wrong from failures such as a read error, after which the blob may
// still be intact.
bool ContentLost(const base::Error& err) {
  return base::Is(err, ErrBlobMissing) || base::Is(err, ErrBlobContent);
}

base::Result<std::optional<BlobRow>> FindBlobFile(Store& store, std::string_view hash) {
  // Text that is not a hash is turned away before it can become part of a path.
  if (!paths::IsBlobHash(hash)) return std::nullopt;
  const std::string path = paths::BlobPath(store.BlobDir(), hash);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return base::Fail(base::PathErrno("open", path, errno));
  }

  // The scan is a lambda so that its many ways out all lead to the one close below.
  auto scan = [&]() -> base::Result<std::optional<BlobRow>> {
    // The row comes after this; a sweep spares a file modified within the
    // hour, so the file is made fresh first. Should a sweep have taken it
    // meanwhile, it is no longer at the path once the hash is known.
    struct stat held;
    if (::fstat(fd, &held) != 0) return base::Fail(base::PathErrno("stat", path, errno));
    if (::futimens(fd, nullptr) != 0) return base::Fail(base::PathErrno("touch", path, errno));
    const Reader reader = FdReader(fd);
    auto head = TRY(readHead(reader));
    int64_t rest = 0;
    Bytes buf(kCopyChunk);
    // Content that fitted into the head has already been read to its end, so this loop stops at
    // once with rest at 0.
    for (;;) {
      const size_t n = TRY(reader(buf));
      if (n == 0) break;
      head.sha.Update(std::span<const uint8_t>(buf.data(), n));
      rest += static_cast<int64_t>(n);
    }
    // A file whose content does not match its name is treated as not found, not as an error.
    if (head.sha.HexSum() != hash) return std::nullopt;
    struct stat there;
    if (::stat(path.c_str(), &there) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      return base::Fail(base::PathErrno("stat", path, errno));
    }
    // The device and inode show whether the path still leads to the file that was hashed, and not
    // to one put there since.
    if (there.st_dev != held.st_dev || there.st_ino != held.st_ino) return std::nullopt;
    BlobRow row;
    row.Blob = blobRecord(std::string(hash), static_cast<int64_t>(head.bytes.size()) + rest, {},
                          head.bytes);
    // Follows the same limit as PrepareBlob: a file of up to 102400 bytes gives an inline row, a
    // larger one a row without data.
    if (head.bytes.size() <= kInlineMax) row.Data = std::move(head.bytes);
    return row;
  };
  auto found = scan();
  if (::close(fd) != 0) {
    base::Error closed = base::PathErrno("close", path, errno);
    // Both errors are reported when the scan failed too; a failed close alone also discards a row
    // that was found.
    if (!found) return base::Fail(base::Join({found.error(), closed}));
    return base::Fail(closed);
  }
  return found;
}

// Goes through the table in pages of 500 by rising no and reads each blob in full. Only the inline
// flag is selected, so a page does not load 500 contents at once.
base::Result<std::vector<std::string>> VerifyBlobs(const base::Context& ctx, Store& store) {
  std::vector<std::string> lost;
  int64_t after = 0;
  for (;;) {
    auto page = TRY(dbOf(store).query(
        ctx, "SELECT no, hash, data IS NOT NULL FROM blobs WHERE no > ? ORDER BY no LIMIT 500",
        {Arg(after)}));
    if (page.Values.empty()) break;
    for (const auto& row : page.Values) {
      // Moved on before the blob is read, so a lost one cannot make the next page start at it
      // again.
      after = intOf(row.at(0));
      const std::string hash = str(row.at(1));
      auto read = ReadBlob(ctx, store, hash);
      if (!read) {
        // Lost content is collected and the run goes on; another error ends it, since it does not
        // show that the blob is lost.
        if (!ContentLost(read.error())) return base::Fail(read.error());
        lost.push_back(hash);
        continue;
      }
      // An inline blob may also have a file, written by BlobPath; it must hold the same content.
      if (intOf(row.at(2)) == 1) {
        auto file = readFile(paths::BlobPath(store.BlobDir(), hash));
        // A missing file is fine here, as the row has the content. The lost case above has already
        // continued, so a row adds its hash once at most.
        if (file && hashOf(*file) != hash) lost.push_back(hash);
      }
    }
  }
  return lost;
}

base::Result<std::string> copyBlob(const base::Context& ctx, Store& store, std::string_view hash) {
  if (!paths::IsBlobHash(hash)) return base::Fail(notFound(hash));
  const std::string& blob_dir = store.BlobDir();
  std::string path = paths::BlobPath(blob_dir, hash);
  // Being there is enough: files get this name only through a rename after their hash was checked,
  // and ReadBlob hashes them again.
  if (exists(path)) return path;

  TRY_STATUS(paths::EnsurePrivateDir(blob_dir));
  auto fill = [&](int fd, const std::string& temp) -> base::Status {
    base::Sha256 sha;
    int64_t total = 0;
    // Kept apart from the fetch's own result, so a fetch that ignores a refused write still fails.
    std::optional<base::Error> refused;
    auto sink = [&](std::span<const uint8_t> bytes) -> base::Status {
      if (refused) return base::Fail(*refused);
      // Comparing with what is left avoids an overflowing sum. With 268435400 bytes taken, 56 more
      // pass and 57 are refused.
      if (static_cast<int64_t>(bytes.size()) > kFetchMax - total) {
        refused = base::Errorf("a blob over %d bytes", kFetchMax);
      } else if (auto st = writeAll(fd, bytes, temp); !st) {
        refused = st.error();
      }
      if (refused) return base::Fail(*refused);
      // Hash and total move on only after the write succeeded, so they describe what the file
      // really holds.
      sha.Update(bytes);
      total += static_cast<int64_t>(bytes.size());
      return base::Ok();
    };
    auto fetched = StoreInternals::fetch(store)(ctx, hash, sink);
    if (!fetched)
      return base::Fail(base::Errorf("store: fetch blob %s: %w", hash, fetched.error()));
    if (refused) return base::Fail(base::Errorf("store: fetch blob %s: %w", hash, *refused));
    // What was fetched must hash to the name that was asked for, or the file is dropped before the
    // rename.
    if (sha.HexSum() != hash) return base::Fail(base::Errorf("%w: %s", ErrBlobContent, hash));
    return base::Ok();
  };
  auto finish = [&](const std::string& temp) { return moveIntoPlace(store, temp, path); };
  TRY_STATUS(writeBlobFile(blob_dir, fill, finish));
  return path;
}

}  // namespace tandrel::store
