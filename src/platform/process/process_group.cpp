// Process groups over setpgid, killpg and scans of /proc.
#include "platform/process/process_group.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>

#include "base/random.h"
#include "platform/process/pidfd.h"
#include "platform/process/unique_fd.h"

namespace tandrel::platform {

namespace {

struct ProcStat {
  char state = '?';
  pid_t pgrp = 0;
  unsigned long long start_ticks = 0;
  std::string name;
};

bool readSmallFile(const std::string& path, std::string& out, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

// /proc/PID/stat: "pid (name) state ppid pgrp session ... starttime(22) ...";
// the name may hold spaces and parentheses, so fields count from the last ")".
// One read suffices: the line is far shorter than a page (the name is at most
// 16 bytes), and each scan reads one per process, so syscalls are counted.
std::optional<ProcStat> readStat(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[4096];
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
  st.name = std::string(text.substr(open + 1, close - open - 1));
  std::vector<std::string_view> fields;
  std::string_view rest(text);
  rest.remove_prefix(close + 1);
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const size_t end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  // fields[0] is field 3 (state).
  if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
  st.state = fields[0][0];
  st.pgrp = static_cast<pid_t>(std::strtol(std::string(fields[2]).c_str(), nullptr, 10));
  st.start_ticks = std::strtoull(std::string(fields[19]).c_str(), nullptr, 10);
  return st;
}

bool alive(const ProcStat& st) { return st.state != 'Z' && st.state != 'X' && st.state != 'x'; }

std::vector<pid_t> listPids() {
  std::vector<pid_t> out;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long v = std::strtol(e->d_name, &end, 10);
    if (end != e->d_name && *end == '\0' && v > 0) out.push_back(static_cast<pid_t>(v));
  }
  ::closedir(d);
  return out;
}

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

// A process outside the group that carries the token, held by a pidfd opened
// before its environment was read, so a reused pid is never signalled.
struct Escapee {
  ProcessInfo info;
  int pidfd;
};

// One pass over /proc: the group's live members and the escapees. Each costs
// a read of its stat file, so the callers scan as few times as they can.
struct Scan {
  std::vector<ProcessInfo> members;
  std::vector<Escapee> escapees;

  Scan() = default;
  Scan(Scan&& o) noexcept = default;
  Scan& operator=(Scan&&) = delete;
  ~Scan() {
    for (auto& e : escapees) ::close(e.pidfd);
  }
  bool Empty() const { return members.empty() && escapees.empty(); }
};

Scan scan(pid_t pgid, unsigned long long since, std::string_view token) {
  Scan out;
  const pid_t self = ::getpid();
  for (pid_t pid : listPids()) {
    if (pid == self) continue;
    auto st = readStat(pid);
    if (!st || !alive(*st)) continue;
    if (st->pgrp == pgid) {
      out.members.push_back({pid, st->name});
      continue;
    }
    // Nothing started before the leader can carry its token.
    if (st->start_ticks < since) continue;
    const int pidfd = detail::PidfdOpen(pid);
    if (pidfd < 0) continue;
    std::string environ;
    if (readSmallFile("/proc/" + std::to_string(pid) + "/environ", environ, 1 << 20) &&
        carriesToken(environ, token)) {
      out.escapees.push_back({{pid, st->name}, pidfd});
    } else {
      ::close(pidfd);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> WithRunToken(std::vector<std::string> env, std::string_view token) {
  const std::string prefix = std::string(kRunTokenVar) + "=";
  for (auto& entry : env) {
    if (entry.starts_with(prefix)) {
      entry += (entry.size() > prefix.size() ? ":" : "") + std::string(token);
      return env;
    }
  }
  env.push_back(prefix + std::string(token));
  return env;
}

ProcessGroup::ProcessGroup() : token_(base::RandomHex(12)) {}

ProcessGroup::~ProcessGroup() { Close(); }

base::Result<std::shared_ptr<Child>> ProcessGroup::Start(SpawnSpec launch) {
  launch.new_group = true;
  launch.env = WithRunToken(std::move(launch.env), token_);
  auto child = Spawn(launch);
  if (!child) return child;
  leader_ = *child;
  pgid_ = leader_->Pid();
  if (auto st = readStat(pgid_)) start_ticks_ = st->start_ticks;
  return child;
}

base::Status ProcessGroup::Signal(int sig) {
  if (!leader_ || closed_.load()) return base::Fail(ErrProcessDone);
  // Noted first: a member that dies of it is then already known as ended by us.
  ledger_->NoteSent(sig);
  base::Status result;
  if (::killpg(pgid_, sig) != 0 && errno != ESRCH) result = base::Fail(base::ErrnoError(errno));
  const Scan found = scan(pgid_, start_ticks_, token_);
  noteScan(found.Empty());
  for (const auto& e : found.escapees) detail::PidfdSendSignal(e.pidfd, sig);
  return result;
}

base::Result<std::vector<ProcessInfo>> ProcessGroup::Members() const {
  std::vector<ProcessInfo> out;
  if (!leader_ || closed_.load()) return out;
  if (::access("/proc/self/stat", R_OK) != 0) return base::Fail(base::PathErrno("open", "/proc", errno));
  Scan found = scan(pgid_, start_ticks_, token_);
  noteScan(found.Empty());
  out = std::move(found.members);
  for (const auto& e : found.escapees) out.push_back(e.info);
  return out;
}

std::vector<ProcessInfo> ProcessGroup::Escapees() const {
  std::vector<ProcessInfo> out;
  if (!leader_ || closed_.load()) return out;
  const Scan found = scan(pgid_, start_ticks_, token_);
  noteScan(found.Empty());
  for (const auto& e : found.escapees) out.push_back(e.info);
  return out;
}

bool ProcessGroup::noteScan(bool empty) const {
  if (empty) seen_empty_.store(true);
  return empty;
}

void ProcessGroup::killAll() {
  using namespace std::chrono_literals;
  ledger_->NoteSent(SIGKILL);
  // A scan already found the group and its escapees gone: the group's kill
  // stays (it is cheap), the scan of /proc, most of the cost of a short
  // command's group, is not repeated.
  if (seen_empty_.load()) {
    ::killpg(pgid_, SIGKILL);
    return;
  }
  // A process may fork (or leave the group) between a scan and the kill, so
  // repeat until a scan finds nobody alive; a process stuck in the kernel
  // gets about two seconds before Close gives up waiting for it.
  auto pause = 1ms;
  const auto give_up = std::chrono::steady_clock::now() + 2s;
  // An escapee that is exiting has lost its environment before it is a
  // zombie, so a later scan no longer knows it: its pidfd, kept from the scan
  // that found it, tells when it is gone.
  std::vector<UniqueFd> killed;
  while (true) {
    ::killpg(pgid_, SIGKILL);
    const Scan found = scan(pgid_, start_ticks_, token_);
    if (noteScan(found.Empty()) || std::chrono::steady_clock::now() > give_up) break;
    for (const auto& e : found.escapees) {
      detail::PidfdSendSignal(e.pidfd, SIGKILL);
      killed.emplace_back(::fcntl(e.pidfd, F_DUPFD_CLOEXEC, 0));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  for (const UniqueFd& fd : killed) {
    if (!fd.Valid()) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    pollfd p{.fd = fd.Get(), .events = POLLIN, .revents = 0};
    while (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) < 0 &&
           errno == EINTR) {
    }
  }
}

void ProcessGroup::Close() {
  if (!leader_ || closed_.exchange(true)) return;
  killAll();
  leader_->Reap();
}

}  // namespace tandrel::platform
