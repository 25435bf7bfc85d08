// Opening a run folder's files through the folder's confined handle
// (platform/confined/root.h), with the refusals worded as an ingest records them.
#include "trace/run_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/format.h"
#include "paths/paths.h"
#include "trace/errors.h"

namespace tandrel::trace {


namespace {

base::Error refuse(std::string_view path, const base::Error& why) {
  return base::Errorf("trace: artifact %q: %w", path, why);
}

FileHandle handleOf(platform::RegularFile file) {
  return FileHandle(file.fd.Release(), file.info.st_size, file.info.st_dev, file.info.st_ino);
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    size_ = o.size_;
    dev_ = o.dev_;
    ino_ = o.ino_;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

int FileHandle::Release() { return std::exchange(fd_, -1); }

base::Status FileHandle::Close() {
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0)
    return base::Fail(base::Errorf("close: %w", base::ErrnoError(errno)));
  return base::Ok();
}

base::Result<FileHandle> OpenRegular(std::string_view path) {
  auto file = platform::OpenRegularFile(path, true);
  if (!file && base::Is(file.error(), platform::ErrNotRegularFile)) {
    return base::Fail(base::Errorf("trace: %s: %w", path, ErrNotPlainFile));
  }
  if (!file) return base::Fail(file.error());
  return handleOf(std::move(*file));
}

base::Status CheckArtifactPath(std::string_view path) {
  if (!paths::IsLocal(path)) return base::Fail(ErrLeavesRunFolder);
  return base::Ok();
}

base::Result<RunFolder> RunFolder::Open(std::string_view dir) {
  return RunFolder(TRY(platform::Root::Open(dir)));
}

// A regular file below the folder, opened for reading; a device or FIFO is
// never opened.
base::Result<FileHandle> RunFolder::openInside(std::string_view path, bool follow_last) const {
  auto file = root_.OpenRegular(path, follow_last);
  if (file) return handleOf(std::move(*file));
  if (base::Is(file.error(), platform::ErrPathEscapes)) return base::Fail(ErrLeavesRunFolder);
  if (base::Is(file.error(), platform::ErrNotRegularFile)) return base::Fail(ErrNotPlainFile);
  return base::Fail(file.error());
}

base::Result<FileHandle> RunFolder::OpenTrace() const {
  // A link to a file elsewhere in the folder is followed; out of it, refused.
  auto file = openInside(kTraceFileName, true);
  if (!file)
    return base::Fail(
        base::Errorf("trace: %s: %w", paths::Join(Dir(), kTraceFileName), file.error()));
  return file;
}

base::Result<FileHandle> RunFolder::OpenArtifact(std::string_view path) const {
  if (base::Status s = CheckArtifactPath(path); !s) return base::Fail(refuse(path, s.error()));
  auto file = openInside(path, false);
  if (!file) return base::Fail(refuse(path, file.error()));
  // Compared by identity, so "./trace.ndjson" or a hard link is caught too.
  struct stat st;
  std::string trace_path(kTraceFileName);
  if (::fstatat(root_.Fd(), trace_path.c_str(), &st, 0) == 0 && file->SameFile(st.st_dev, st.st_ino)) {
    return base::Fail(refuse(path, ErrNamesTrace));
  }
  return file;
}

}  // namespace tandrel::trace
