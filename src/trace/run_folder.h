// A run folder: "trace.ndjson" and the artifact files its records name. The
// paths come from the trace, so none is trusted: every open goes through the
// folder's handle, never leaves it (links included), and takes only regular
// files, opened without blocking so a FIFO cannot hang the reader.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/confined/root.h"

namespace tandrel::trace {

inline constexpr std::string_view kTraceFileName = "trace.ndjson";

// An open regular file, read-only; closes itself.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(int fd, int64_t size, dev_t dev, ino_t ino)
      : fd_(fd), size_(size), dev_(dev), ino_(ino) {}
  FileHandle(FileHandle&& o) noexcept { *this = std::move(o); }
  FileHandle& operator=(FileHandle&& o) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int Fd() const { return fd_; }
  int64_t Size() const { return size_; }  // when opened
  bool SameFile(dev_t dev, ino_t ino) const { return dev_ == dev && ino_ == ino; }
  // Hands the descriptor over to the caller, who closes it.
  int Release();
  base::Status Close();

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Opens a path the caller trusts (links followed) as a regular file; anything
// else is "trace: PATH: not a plain file" (ErrNotPlainFile).
base::Result<FileHandle> OpenRegular(std::string_view path);

// The lexical rule for an artifact path: not empty, relative, no NUL, no ":"
// (so no drive letter), no element naming a reserved device (CON, NUL, COM1,
// ...), and not climbing out once "." and ".." are resolved. Else ErrLeavesRunFolder.
base::Status CheckArtifactPath(std::string_view path);

class RunFolder {
 public:
  static base::Result<RunFolder> Open(std::string_view dir);

  RunFolder(RunFolder&& o) noexcept = default;
  RunFolder& operator=(RunFolder&& o) noexcept = default;

  const std::string& Dir() const { return root_.Name(); }

  // The folder's "trace.ndjson", a regular file inside the folder.
  base::Result<FileHandle> OpenTrace() const;

  // Opens an artifact's file for reading. Refusals, each wrapped as
  // "trace: artifact %q: %w" and matchable: ErrLeavesRunFolder (the lexical
  // rule, or a link on the way leading out), ErrNotPlainFile (a folder, a
  // link at the end, a FIFO, a device, a socket), ErrNamesTrace (the
  // folder's trace file, however the path spells it). A file that is not
  // there matches base::ErrNotExist.
  base::Result<FileHandle> OpenArtifact(std::string_view path) const;

 private:
  explicit RunFolder(platform::Root root) : root_(std::move(root)) {}
  base::Result<FileHandle> openInside(std::string_view path, bool follow_last) const;

  platform::Root root_;
};

}  // namespace tandrel::trace
