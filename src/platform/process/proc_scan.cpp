// The /proc scan behind process groups and their guardians.
#include "platform/process/proc_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>

#include "platform/process/pidfd.h"

namespace tandrel::platform::detail {

long long NowNs(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

namespace {

struct ProcStat {
  char state = '?';
  pid_t pgrp = 0;
  unsigned long long start_ticks = 0;
  std::string_view name;  // points into the buffer the stat line was read to
};

// Writes "PID/LEAF", or "PID" for no leaf (a path under /proc), NUL-terminated.
void procPath(pid_t pid, std::string_view leaf, char (&out)[64]) {
  auto [end, ec] = std::to_chars(out, out + 24, pid);
  if (!leaf.empty()) *end++ = '/';
  end = std::copy(leaf.begin(), leaf.end(), end);
  *end = '\0';
}

bool readSmallFile(int proc, pid_t pid, std::string_view leaf, std::string& out, size_t limit) {
  char path[64];
  procPath(pid, leaf, path);
  const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[4096];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// The next space-separated field of rest, which it then leaves after it.
std::string_view nextField(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const size_t end = std::min(rest.find(' '), rest.size());
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

// /proc/PID/stat: "pid (name) state ppid pgrp session ... starttime(22) ...";
// the name may hold spaces and parentheses, so fields count from the last ")".
// Each scan reads one per process, so a read is one openat (relative to /proc),
// one read into buf (the fields used end well within its first 1024 bytes)
// and one close, and parsing takes no allocation.
std::optional<ProcStat> readStat(int proc, pid_t pid, char (&buf)[1024]) {
  char path[64];
  procPath(pid, "stat", path);
  const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  const std::string_view text(buf, static_cast<size_t>(n));
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcStat st;
  st.name = text.substr(open + 1, close - open - 1);
  std::string_view rest = text.substr(close + 1);
  // Field 3 (state), then 5 (pgrp) and 22 (starttime).
  const std::string_view state = nextField(rest);
  if (state.empty()) return std::nullopt;
  st.state = state[0];
  std::string_view field;
  for (int i = 4; i <= 22; ++i) {
    field = nextField(rest);
    if (field.empty()) return std::nullopt;
    if (i == 5) std::from_chars(field.data(), field.data() + field.size(), st.pgrp);
  }
  std::from_chars(field.data(), field.data() + field.size(), st.start_ticks);
  return st;
}

bool alive(const ProcStat& st) { return st.state != 'Z' && st.state != 'X' && st.state != 'x'; }

// The pid of a /proc entry's name, or 0 for the entries that are not processes.
pid_t pidOf(const char* name) {
  if (*name < '1' || *name > '9') return 0;
  pid_t v = 0;
  const char* end = name + std::strlen(name);
  auto [stop, ec] = std::from_chars(name, end, v);
  return ec == std::errc() && stop == end ? v : 0;
}

// Calls each(pid) for every process in /proc, reading the directory by
// getdents64 straight into a buffer of our own.
template <typename Each>
void forEachPid(int proc, Each&& each) {
  struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
  };
  alignas(Dirent64) char buf[16384];
  while (true) {
    const long n = ::syscall(SYS_getdents64, proc, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      const auto* e = reinterpret_cast<const Dirent64*>(buf + at);
      at += e->d_reclen;
      if (const pid_t pid = pidOf(e->d_name); pid > 0) each(pid);
    }
  }
}

UniqueFd openProc() { return UniqueFd(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

bool carriesToken(std::string_view environ, std::string_view token) {
  const std::string prefix = std::string(kRunTokenVar) + "=";
  size_t pos = 0;
  while (pos < environ.size()) {
    size_t end = environ.find('\0', pos);
    if (end == std::string_view::npos) end = environ.size();
    std::string_view entry = environ.substr(pos, end - pos);
    if (entry.starts_with(prefix)) {
      std::string_view list = entry.substr(prefix.size());
      while (true) {
        const size_t colon = list.find(':');
        if (list.substr(0, colon) == token) return true;
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
      }
    }
    pos = end + 1;
  }
  return false;
}


// The time before which a /proc/PID inode proves its process older than the
// leader, or nullopt when the real-time clock was set since the leader started.
// procfs stamps a process's inode when it is first looked up (no earlier than
// the process started) and keeps it while the process lives, so a live process
// whose inode is older than the leader's start is older too; such a process,
// looked up by an earlier scan or any other reader of /proc, costs one fstatat
// instead of a read of its stat file. A real-time step of up to a second (a
// leap second) is covered by the margin, a larger one by comparing the clock
// with CLOCK_BOOTTIME; a new inode simply falls back to the stat file.
std::optional<long long> oldBefore(const GroupStart& since) {
  constexpr long long kSecond = 1'000'000'000;
  if (since.real_ns == 0) return std::nullopt;
  const long long drift =
      (NowNs(CLOCK_REALTIME_COARSE) - since.real_ns) - (NowNs(CLOCK_BOOTTIME) - since.boot_ns);
  if (drift > kSecond || drift < -kSecond) return std::nullopt;
  return since.real_ns - 2 * kSecond;
}

bool inodeOlder(int proc, pid_t pid, long long before) {
  char path[64];
  procPath(pid, "", path);
  struct stat st{};
  if (::fstatat(proc, path, &st, 0) != 0) return false;
  return static_cast<long long>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec < before;
}

}  // namespace

Scan::~Scan() {
  for (auto& e : escapees) ::close(e.pidfd);
}

GroupStart ClocksNow() {
  return {.ticks = 0, .real_ns = NowNs(CLOCK_REALTIME_COARSE), .boot_ns = NowNs(CLOCK_BOOTTIME)};
}

unsigned long long StartTicks(pid_t pid) {
  char buf[1024];
  const UniqueFd proc = openProc();
  if (!proc) return 0;
  const auto st = readStat(proc.Get(), pid, buf);
  return st ? st->start_ticks : 0;
}

Scan ScanGroup(pid_t pgid, const GroupStart& since, std::string_view token) {
  Scan out;
  const UniqueFd proc = openProc();
  if (!proc) return out;
  const pid_t self = ::getpid();
  const std::optional<long long> old_before = oldBefore(since);
  char buf[1024];
  std::string environ;
  forEachPid(proc.Get(), [&](pid_t pid) {
    if (pid == self) return;
    // getpgid is far cheaper than the stat file: the members, and the others
    // not known old, are then read as before.
    if (old_before && ::getpgid(pid) != pgid && inodeOlder(proc.Get(), pid, *old_before)) return;
    auto st = readStat(proc.Get(), pid, buf);
    if (!st || !alive(*st)) return;
    // Kernel threads sit in group 0, which is no group of ours.
    if (pgid > 0 && st->pgrp == pgid) {
      out.members.push_back({pid, std::string(st->name)});
      return;
    }
    // Nothing started before the leader can carry its token.
    if (st->start_ticks < since.ticks) return;
    const int pidfd = PidfdOpen(pid);
    if (pidfd < 0) return;
    if (readSmallFile(proc.Get(), pid, "environ", environ, 1 << 20) &&
        carriesToken(environ, token)) {
      out.escapees.push_back({{pid, std::string(st->name)}, pidfd});
    } else {
      ::close(pidfd);
    }
  });
  return out;
}

bool KillUntilNoneFound(pid_t pgid, const GroupStart& since, std::string_view token,
                        std::chrono::steady_clock::time_point give_up,
                        std::vector<UniqueFd>& killed) {
  // A process may fork (or leave the group) between a scan and the kill, so
  // repeat until a scan finds nobody alive; a process stuck in the kernel
  // gets until give_up.
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    if (pgid > 0) ::killpg(pgid, SIGKILL);
    const Scan found = ScanGroup(pgid, since, token);
    if (found.Empty()) return true;
    if (std::chrono::steady_clock::now() > give_up) return false;
    for (const auto& e : found.escapees) {
      PidfdSendSignal(e.pidfd, SIGKILL);
      killed.emplace_back(::fcntl(e.pidfd, F_DUPFD_CLOEXEC, 0));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace tandrel::platform::detail
