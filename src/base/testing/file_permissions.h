// Running test code that file permissions bind, even when the tests run as
// root: an unreadable folder is then unreadable to the code under test too.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace tandrel::base::testing {

// Runs `fn` on a thread of its own whose effective capabilities lack
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH. Linux keeps capabilities per
// thread (the raw capset call, not glibc's process-wide setuid), and threads
// `fn` starts inherit them, so the rest of the test program keeps its own.
// False when the capabilities could not be read or dropped.
inline bool WithFilePermissionsEnforced(const std::function<void()>& fn) {
  bool dropped = false;
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    }
    if (::syscall(SYS_capset, &header, data) != 0) return;
    dropped = true;
    fn();
  }).join();
  return dropped;
}

}  // namespace tandrel::base::testing
