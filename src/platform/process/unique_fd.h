// An owned file descriptor, closed when it goes out of scope.
#pragma once

#include <unistd.h>

#include <utility>

namespace tandrel::platform {

class UniqueFd {
 public:
  // An empty holder keeps -1, so destroying it closes nothing.
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  // Descriptor 0 counts as held; a failed system call's -1 does not.
  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }
  // The caller now has to close the returned descriptor, because this object is left at -1.
  int Release() { return std::exchange(fd_, -1); }
  // The old descriptor is closed before the new one is stored, so fd must not be the one already
  // held.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace tandrel::platform
