// File helpers the whole system shares: whole-file atomic writes, reads with
// a byte limit, containment tests that follow links, and folder creation that
// keeps the per-user top folders private.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::paths {

// Writes content to a temporary file beside path and renames it over path, so
// readers see the old content or the new, never a mixture. Missing folders are
// made as EnsurePrivateDir makes them. Nothing is flushed to the disk.
base::Status WriteFileAtomic(std::string_view path, std::string_view content, mode_t mode);
inline base::Status WriteFileAtomic(std::string_view path, std::span<const uint8_t> content,
                                    mode_t mode) {
  return WriteFileAtomic(
      path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()), mode);
}

// What a limited read got; complete is false when more than the limit was there.
struct LimitedRead {
  std::string bytes;
  bool complete = false;
};

// Reads the file descriptor to its end, keeping at most limit bytes. A read
// error gives no bytes. The descriptor stays open.
base::Result<LimitedRead> ReadUpTo(int fd, int64_t limit);

// Reads a regular file (links followed) with ReadUpTo; anything else is the
// error "read PATH: it is not a regular file". When only closing the file
// fails, the error carries the bytes read as a LimitedRead payload
// (base::As<LimitedRead>).
base::Result<LimitedRead> ReadRegularFileUpTo(std::string_view path, int64_t limit);
// The same, with a file over the limit an error:
// "read PATH: it is larger than the limit of LIMIT bytes".
base::Result<std::string> ReadRegularFile(std::string_view path, int64_t limit);

// Lexically: target is folder itself or below it. No disk access.
bool Within(std::string_view folder, std::string_view target);
// The path made absolute, with its longest existing prefix resolved through
// links and the missing tail appended unchanged.
std::string Resolve(std::string_view path);
// True when path, once resolved, lies in folder, which is recognised by file
// identity however its path is written; when folder does not exist, the
// lexical test on both resolved paths decides.
bool Under(std::string_view path, std::string_view folder);

// Makes path and its missing ancestors with mode 0755, except that the data
// folder and the cache folder themselves (DataDir, CacheDir), when this call
// makes them, get 0700: other local users must not read a user's stores.
base::Status EnsurePrivateDir(std::string_view path);

// A new folder in dir named prefix and random digits, mode 0700; an existing
// name is tried again with other digits.
base::Result<std::string> MakeTempDir(std::string_view dir, std::string_view prefix);

}  // namespace tandrel::paths
