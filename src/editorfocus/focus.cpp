// Reading and encoding the editor focus file.
#include "editorfocus/focus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "paths/files.h"
#include "paths/paths.h"

namespace tandrel::editorfocus {

TANDREL_JSON_DEFINE(Focus,
                    (StepID, "stepId", kOmitEmpty),
                    (FrameID, "frameId", kOmitEmpty),
                    (Repos, "repos", kOmitEmpty))

std::string File(std::string_view root_commit) {
  return paths::Join(paths::ProjectDir(root_commit), "editor-focus.json");
}

base::Result<Focus> Read(std::string_view root_commit) {
  const std::string path = File(root_commit);
  // O_NONBLOCK keeps the open from hanging if a named pipe without a writer lies at this path.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only a missing file counts as nothing chosen. Other failures, such as a denied permission,
    // are reported, so they can't pass for an empty choice.
    if (errno == ENOENT) return Focus{};
    return base::Fail(
        base::Errorf("read the chosen step: %w", base::PathErrno("open", path, errno)));
  }
  // Closes the descriptor on every return below; the second fstat still needs it open.
  base::ScopeExit close_fd([fd] { ::close(fd); });
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return base::Fail(
        base::Errorf("read the chosen step: %w", base::PathErrno("stat", path, errno)));
  }
  // Exactly 65536 bytes still pass. Looking at the size first refuses a large file before any of
  // it is read.
  if (st.st_size > kMaxFileSize) {
    return base::Fail(base::Errorf("read the chosen step: %s is %d bytes, over %d", path,
                                   static_cast<int64_t>(st.st_size), kMaxFileSize));
  }
  // The size may have changed since fstat, so the read has its own limit.
  auto got = paths::ReadUpTo(fd, kMaxFileSize);
  if (!got) return base::Fail(base::Errorf("read the chosen step: %w", got.error()));
  // The second fstat is there for the message, which should give the grown size. If it fails,
  // 65537 stands in, so the text still names a size over the limit.
  if (!got->complete) {
    // It grew between the look at its size and the read.
    if (::fstat(fd, &st) != 0) st.st_size = kMaxFileSize + 1;
    return base::Fail(base::Errorf("read the chosen step: %s is %d bytes, over %d", path,
                                   static_cast<int64_t>(st.st_size), kMaxFileSize));
  }
  Focus focus;
  if (base::Status decoded = base::FromJson(got->bytes, focus); !decoded) {
    return base::Fail(base::Errorf("read the chosen step: %w", decoded.error()));
  }
  return focus;
}

base::Result<std::string> Encode(const Focus& focus) { return base::ToJson(focus); }

}  // namespace tandrel::editorfocus
