// Core process groups over procgroup's groups.
#include "corejob/group.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/format.h"
#include "corejob/keys.h"
#include "coreproc/display.h"
#include "platform/process/exit_status.h"

// Starts a program in a process group of its own, with a fresh token in its environment, and looks
// after it until the group is closed. A reaper thread waits for the program, sets the reaped flag
// and only then raises done_; exitStatus asks for the status only behind that flag. signal, which
// escalate goes through, first notes the processes that left the group. mu_ guards the signal
// names and those notes, stop_mu_ lets one escalation run at a time, and release, also run by the
// destructor, does its work once.
extern char** environ;

namespace tandrel::corejob {
namespace {

std::string readProc(pid_t pid, const char* what) {
  std::ifstream in(base::Sprintf("/proc/%d/%s", pid, what), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The start time in clock ticks, field 22 of /proc/PID/stat, as text.
std::string startTime(pid_t pid) {
  const std::string stat = readProc(pid, "stat");
  // The name in parentheses may itself hold spaces or ')', so counting starts behind the last one:
  // in "7 (a) b) S 1" the text from paren + 2 begins at S, field 3.
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return "";
  std::istringstream rest(stat.substr(paren + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
  }
  return field;
}

std::string commandLine(pid_t pid) {
  // Arguments are separated and ended by NUL bytes: sleep NUL 300 NUL becomes "sleep 300".
  std::string cmdline = readProc(pid, "cmdline");
  while (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  return cmdline;
}

procgroup::Input inputOf(int fd) {
  return fd >= 0 ? procgroup::Input::Fd(fd) : procgroup::Input::Null();
}
procgroup::Output outputOf(int fd) {
  return fd >= 0 ? procgroup::Output::Fd(fd) : procgroup::Output::Null();
}

}  // namespace

std::string exitInfo::String() const { return exitText(Code, Signal); }

base::Result<std::unique_ptr<procGroup>> procGroup::startGroup(
    const std::vector<std::string>& argv, std::string dir,
    std::optional<std::vector<std::string>> env, int in_fd, int out_fd, int err_fd) {
  if (argv.empty()) return base::Fail(base::Errorf("no program to start"));
  std::unique_ptr<procGroup> g(new procGroup());
  g->token_ = newRunToken();
  std::vector<std::string> vars;
  if (env) {
    vars = std::move(*env);
  } else {
    for (char** e = environ; *e != nullptr; ++e) vars.emplace_back(*e);
  }
  vars.push_back(std::string(kCoreRunVar) + "=" + g->token_);
  g->cmd_ = std::make_unique<procgroup::Cmd>(
      argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
  g->cmd_->dir = std::move(dir);
  g->cmd_->env = std::move(vars);
  g->cmd_->stdin_from = inputOf(in_fd);
  g->cmd_->stdout_to = outputOf(out_fd);
  g->cmd_->stderr_to = outputOf(err_fd);
  // A failed start leaves no reaper thread, so destroying g only closes the group, with no kill
  // and no wait.
  TRY_STATUS(g->native_.Start(*g->cmd_, 1));
  g->pgid_ = g->native_.Id();
  g->holds_->store(1);
  // The thread keeps a plain pointer to the object, which holds because release joins it before
  // the members are destroyed.
  procGroup* self = g.get();
  g->reaper_ = std::thread([self] {
    (void)self->cmd_->Wait();
    // Set before done_ is raised, so whoever wakes on done() finds exited() true. fetch_or keeps
    // an earlier kExpected bit: 1 becomes 3.
    self->exit_.fetch_or(kReaped);
    self->done_.Raise();
  });
  return g;
}

procGroup::~procGroup() { release(); }

void procGroup::started() {
  if (start_hold_.exchange(false)) holds_->fetch_sub(1);
}

std::function<void()> procGroup::busy() {
  holds_->fetch_add(1);
  auto once = std::make_shared<std::atomic<bool>>(true);
  return [holds = holds_, once] {
    if (once->exchange(false)) holds->fetch_sub(1);
  };
}

void procGroup::expectExit() {
  int none = 0;
  // The exchange succeeds only from 0, so a reaped program's end stays unexpected.
  exit_.compare_exchange_strong(none, kExpected);
}

bool procGroup::groupAlive() {
  auto members = native_.Processes();
  if (members) return !members->empty();
  return !base::Is(members.error(), procgroup::ErrProcessDone);
}

bool procGroup::alive() {
  if (gone_.load()) return false;
  if (groupAlive()) return true;
  gone_.store(true);
  return false;
}

void procGroup::signal(int sig, std::string_view name) {
  if (gone_.load()) return;
  noteOutsiders();
  {
    std::lock_guard lock(mu_);
    signals_.emplace_back(name);
  }
  (void)native_.Signal(sig);
}

bool procGroup::waitGone(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (alive()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool procGroup::settle() {
  if (waitGone(std::chrono::milliseconds(200))) return true;
  if (groupAlive()) return false;
  return waitGone(std::chrono::seconds(5));
}

bool procGroup::escalate(const Graces& g) {
  std::lock_guard lock(stop_mu_);
  // A second caller waits for the lock; if the first emptied the group, it returns here and adds
  // no second name to signals_.
  if (!alive()) return true;
  // The whole group ends at once: there is no gentler step before it.
  signal(procgroup::kSignalKill, kTerminateJob);
  return waitGone(g.kill);
}

std::vector<std::string> procGroup::signalsSent() {
  std::lock_guard lock(mu_);
  return signals_;
}

std::vector<std::string> procGroup::leftGroup() {
  std::lock_guard lock(mu_);
  return left_;
}

void procGroup::noteOutsiders() {
  // procgroup finds the processes that left the group by its run token.
  for (const std::string& desc : native_.LeftGroup()) {
    int pid = 0;
    if (std::sscanf(desc.c_str(), "pid %d", &pid) != 1 || pid <= 0) continue;
    std::string start = startTime(pid);
    std::lock_guard lock(mu_);
    // A known pid keeps its entry. A different start time means the pid was given to another
    // process, so the entry goes back to not noted.
    auto [it, added] = outside_.try_emplace(pid, start, false);
    if (!added && it->second.first != start) it->second = {start, false};  // a new process
  }
  std::vector<pid_t> fresh;
  size_t notes = 0;
  {
    std::lock_guard lock(mu_);
    for (auto& [pid, entry] : outside_) {
      if (entry.second) continue;
      // Marked under the lock before any note is written, so two calls at once cannot both take
      // the same process.
      entry.second = true;
      fresh.push_back(pid);
    }
    notes = left_.size();
  }
  std::sort(fresh.begin(), fresh.end());
  // Notes already there count: with 14 of them and five fresh pids, only the first two pass.
  // noteLeft checks again under the lock, as another thread may have added some.
  for (size_t i = 0; i < fresh.size() && notes + i < kMaxLeftNotes; ++i) noteLeft(fresh[i]);
}

void procGroup::noteLeft(pid_t pid) {
  std::string note = base::Sprintf("pid %d: %s", pid, coreproc::shortCommand(commandLine(pid)));
  std::lock_guard lock(mu_);
  if (left_.size() < kMaxLeftNotes) left_.push_back(std::move(note));
}

void procGroup::release() {
  std::call_once(released_, [this] {
    // The reaper waits for the program; the group's close reaps it too, so
    // the program is ended (as the close would) and reaped first.
    if (reaper_.joinable() && !exited()) {
      (void)native_.Signal(procgroup::kSignalKill);
      done_.Wait();
    }
    native_.Close();
    if (reaper_.joinable()) reaper_.join();
  });
}

exitInfo procGroup::exitStatus() const {
  exitInfo info;
  // Before the reaping the default stands: Code -1 and no signal.
  if (!exited()) return info;
  const auto status = cmd_->Exit();
  if (!status) return info;
  if (status->signal != 0) {
    info.Signal = platform::SignalName(status->signal);
  } else {
    info.Code = status->code;
  }
  return info;
}

}  // namespace tandrel::corejob
