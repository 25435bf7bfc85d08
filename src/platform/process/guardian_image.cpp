// The guardian program's bytes (TANDREL_GUARDIAN_FILE, built first) and the
// in-memory file they are run from.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/process/guardian.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

extern "C" const unsigned char tandrel_guardian_image[];
extern "C" const unsigned char tandrel_guardian_image_end[];

asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".globl tandrel_guardian_image\n"
    "tandrel_guardian_image:\n"
    ".incbin \"" TANDREL_GUARDIAN_FILE "\"\n"
    ".globl tandrel_guardian_image_end\n"
    "tandrel_guardian_image_end:\n"
    ".popsection\n");

namespace tandrel::platform::detail {

namespace {

int makeImage() {
  // A kernel that restricts executable memory files honours MFD_EXEC; an
  // older one refuses the flag, and every memory file is executable there.
  int fd = ::memfd_create(kGuardianName, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create(kGuardianName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  const unsigned char* at = tandrel_guardian_image;
  while (at < tandrel_guardian_image_end) {
    const ssize_t n = ::write(fd, at, static_cast<size_t>(tandrel_guardian_image_end - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      ::close(fd);
      errno = e;
      return -1;
    }
    at += n;
  }
  // Sealed, so nothing in this program can change what every group runs.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

struct Image {
  int fd;
  int error;
};

}  // namespace

int GuardianImage() {
  static const Image image = [] {
    const int fd = makeImage();
    return Image{fd, fd < 0 ? errno : 0};
  }();
  if (image.fd < 0) errno = image.error;
  return image.fd;
}

}  // namespace tandrel::platform::detail
