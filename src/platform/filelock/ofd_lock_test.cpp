#include "platform/filelock/ofd_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/testing/temp_dir.h"

namespace tandrel::platform {
namespace {

namespace fs = std::filesystem;

// A classic record lock, as other programs (Python's fcntl.lockf) take them;
// it conflicts with an OFD lock even inside one process, so it can probe which
// bytes ours covers.
bool classicLockFree(int fd, off_t start) {
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = start;
  region.l_len = 1;
  if (::fcntl(fd, F_SETLK, &region) == 0) {
    region.l_type = F_UNLCK;
    ::fcntl(fd, F_SETLK, &region);
    return true;
  }
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << errno;
  return false;
}

TEST(LockExclusive, CoversExactlyByteZeroOfAnEmptyFile) {
  base::testing::TempDir dir;
  const std::string path = dir / "lock";
  int ours = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  int probe = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(ours, 0);
  ASSERT_GE(probe, 0);

  for (LockWait wait : {LockWait::kFailImmediately, LockWait::kBlock}) {
    ASSERT_TRUE(LockExclusive(ours, wait).has_value());
  }
  EXPECT_FALSE(classicLockFree(probe, 0));
  EXPECT_TRUE(classicLockFree(probe, 1));
  EXPECT_EQ(fs::file_size(path), 0u);

  auto busy = LockExclusive(probe, LockWait::kFailImmediately);
  ASSERT_FALSE(busy.has_value());
  EXPECT_TRUE(busy.error().SameAs(ErrLockViolation));

  ::close(ours);
  EXPECT_TRUE(classicLockFree(probe, 0));
  ::close(probe);
}

}  // namespace
}  // namespace tandrel::platform
