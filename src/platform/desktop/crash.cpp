// Only async-signal-safe calls run in the handlers: write(2), backtrace into a
// stack buffer (primed at install, so it never loads libgcc then), raw
// getdents64 over procfs, tgkill, and clock_gettime.
#include "platform/desktop/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace tandrel::platform::desktop {
namespace {

int g_fd = -1;
// Set by the first thread to crash and not cleared again, so one report at most is written.
std::atomic<bool> g_crashing{false};
// Counts the threads that have finished writing their stack; otherStacks compares it with the
// number it asked.
std::atomic<int> g_dumped{0};
// Lets onFatal tell a second fault in the reporting thread, which must end the program, from a
// crash in another thread, which must wait.
std::atomic<pid_t> g_crasher{0};
int g_stack_signal = 0;

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

void say(const char* s) {
  size_t n = std::strlen(s);
  if (g_fd >= 0) (void)!::write(g_fd, s, n);
  (void)!::write(2, s, n);
}

// Fills the buffer from its end: for -42 it puts 2, then 4, then the sign in front. 24 bytes hold
// the 20 digits of the largest 64-bit value, a sign and the final zero. Negating as unsigned also
// gives the lowest long its right magnitude.
void sayNumber(long v) {
  char buf[24];
  int i = sizeof buf - 1;
  buf[i] = 0;
  bool neg = v < 0;
  unsigned long u = neg ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  // The body runs at least once, so zero prints as "0".
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u && i > 1);
  if (neg) buf[--i] = '-';
  say(buf + i);
}

void stack() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  if (g_fd >= 0) ::backtrace_symbols_fd(frames, n, g_fd);
  ::backtrace_symbols_fd(frames, n, 2);
}

const char* nameOf(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
  }
}

long nowMs() {
  // A monotonic clock, so setting the system time cannot stretch or cut the wait in otherStacks.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000 + ts.tv_nsec / 1'000'000;
}

// Another thread, asked by the crashing one for its stack.
void onStackRequest(int) {
  // The signal may land between a failed call and the interrupted code's look at errno, so the
  // value is put back at the end.
  int saved = errno;
  say("\nthread ");
  sayNumber(static_cast<long>(::syscall(SYS_gettid)));
  say(":\n");
  stack();
  g_dumped.fetch_add(1);
  errno = saved;
}

// Asks each other thread of the process for its stack, waiting at most 1 s.
void otherStacks() {
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  int asked = 0;
  alignas(8) char buf[4096];
  for (;;) {
    long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      // Laid out as the kernel's directory record: the name starts at byte 19 (8 + 8 + 2 + 1) and
      // runs on past the declared single character. Records differ in length, so reclen leads to
      // the next.
      struct Entry {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      auto* e = reinterpret_cast<Entry*>(buf + at);
      at += e->reclen;
      // Passes over "." and "..", leaving the thread ids.
      if (e->name[0] < '0' || e->name[0] > '9') continue;
      pid_t tid = static_cast<pid_t>(std::atol(e->name));
      if (tid == self) continue;
      // A thread that ended since the listing makes tgkill fail and is not counted, so nobody
      // waits for it.
      if (::syscall(SYS_tgkill, ::getpid(), tid, g_stack_signal) == 0) ++asked;
    }
  }
  ::close(dir);
  const long until = nowMs() + 1000;
  // The deadline matters for a thread that blocks the signal: it never answers, and must not keep
  // the crashed program alive.
  while (g_dumped.load() < asked && nowMs() < until) {
    timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
}

void report(const char* what) {
  say("\n");
  say(what);
  say(" in thread ");
  sayNumber(static_cast<long>(::syscall(SYS_gettid)));
  say(":\n");
  stack();
  otherStacks();
}

void onFatal(int sig) {
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  bool expected = false;
  if (g_crashing.compare_exchange_strong(expected, true)) {
    g_crasher = tid;
    report(nameOf(sig));
  } else if (g_crasher.load() != tid) {
    // A second thread crashing while the first reports: let the first finish.
    for (;;) pause();
  }
  // A different fatal signal raised by the report itself arrives here directly, since g_crasher is
  // already this thread. The signal being handled is blocked until the handler returns, so raise
  // leaves it pending and the default action then ends the program.
  signal(sig, SIG_DFL);
  raise(sig);
}

void onTerminate() {
  bool expected = false;
  if (g_crashing.compare_exchange_strong(expected, true)) {
    g_crasher = static_cast<pid_t>(::syscall(SYS_gettid));
    report("std::terminate");
  }
  // Without this, abort would enter onFatal; the default action ends the program with SIGABRT and
  // no second handler.
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

void CatchCrashes(int fd) {
  g_fd = fd;
  // SIGRTMIN is found at run time, so the number is worked out here and kept for otherStacks. It
  // must be set before the fatal handlers are installed.
  g_stack_signal = SIGRTMIN + 3;
  // Loads libgcc's unwinder now rather than in a handler.
  void* prime[1];
  ::backtrace(prime, 1);

  // Static because the kernel uses it long after this call returns. A stack overflow leaves no
  // room for a handler on the normal stack. sigaltstack applies to the calling thread alone.
  static char alt[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt;
  ss.ss_size = sizeof alt;
  sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_handler = onFatal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  for (int sig : kFatal) sigaction(sig, &sa, nullptr);

  struct sigaction st {};
  st.sa_handler = onStackRequest;
  sigemptyset(&st.sa_mask);
  // Lets restartable system calls in the threads asked for a stack carry on instead of failing
  // with EINTR.
  st.sa_flags = SA_RESTART;
  sigaction(g_stack_signal, &st, nullptr);

  std::set_terminate(onTerminate);
}

}  // namespace tandrel::platform::desktop
