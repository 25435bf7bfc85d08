// Starting the agent in its group, the stop ladder, the pipes' ends and the tail.
#include "acp/process.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "base/format.h"
#include "base/scope_exit.h"

// Runs a child program in its own process group and takes the group down again. startProcess
// builds the environment, starts the group and hands the three pipes to pipeEnd objects; a waiting
// thread then stores the exit result and raises exited_, which exitStatus checks before it reads
// that result. stop closes the input, then signals the group in two steps, polling with waitGone
// after each. pipeEnd counts its users so that a descriptor is closed only when none is inside a
// call, and tail is a separate locked buffer for error text.
extern char** environ;

namespace tandrel::acp {

using namespace std::chrono_literals;

namespace {

// The coding-agent client's terminal mode of the group.
constexpr procgroup::TerminalMode kAgentTerminalMode = 0;

// One entry per name, the last one given winning, in the order names first appear.
std::vector<std::string> dedupeEnv(std::vector<std::string> entries) {
  std::vector<std::string> out;
  std::unordered_map<std::string, size_t> at;
  for (std::string& e : entries) {
    std::string name = e.substr(0, e.find('='));
    // The index is out.size() before the push, so it is the entry's own place. A=1, B=2, A=3
    // becomes A=3, B=2: the later A replaces the first in its old position.
    auto [it, fresh] = at.try_emplace(std::move(name), out.size());
    if (fresh) {
      out.push_back(std::move(e));
    } else {
      out[it->second] = std::move(e);
    }
  }
  return out;
}

}  // namespace

Grace Grace::withDefaults() const {
  auto pick = [](std::chrono::nanoseconds v, std::chrono::nanoseconds def) {
    return v > std::chrono::nanoseconds::zero() ? v : def;
  };
  return Grace{pick(Stdin, 2s), pick(Term, 3s), pick(Cancel, 10s)};
}

// --- tail ---

size_t tail::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  // A chunk of kSize or more replaces everything: of 20000 bytes the last 16384 stay.
  if (bytes.size() >= kSize) {
    buf_.assign(bytes.substr(bytes.size() - kSize));
  } else {
    buf_.append(bytes);
    if (buf_.size() > kSize) buf_.erase(0, buf_.size() - kSize);
  }
  return bytes.size();
}

// Trimming works on bytes and can leave the rest of a cut character in front; those continuation
// bytes, 10xxxxxx in UTF-8, are skipped.
std::string tail::String() const {
  std::lock_guard lock(mu_);
  size_t start = 0;
  while (start < buf_.size() && (static_cast<unsigned char>(buf_[start]) & 0xC0) == 0x80) ++start;
  return buf_.substr(start);
}

void tail::note(std::string_view line) {
  std::string entry = "stdout: ";
  entry.append(line.substr(0, kNoiseHead));
  entry += '\n';
  Write(entry);
}

// --- pipeEnd ---

pipeEnd::pipeEnd(procgroup::UniqueFd fd) : fd_(fd.Release()), wake_(::eventfd(0, EFD_CLOEXEC)) {}

pipeEnd::~pipeEnd() {
  Close();
  if (wake_ >= 0) ::close(wake_);
}

int pipeEnd::acquire() {
  std::lock_guard lock(mu_);
  if (closed_ || fd_ < 0) return -1;
  ++users_;
  return fd_;
}

void pipeEnd::release() {
  std::lock_guard lock(mu_);
  // The last user closes the descriptor if Close came while it was in use; closing earlier could
  // let a reused number receive its read or write.
  if (--users_ == 0 && closed_ && fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

base::Result<size_t> pipeEnd::Read(char* buf, size_t n) {
  const int fd = acquire();
  if (fd < 0) return 0;
  base::ScopeExit done([this] { release(); });
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrnoError(errno));
    }
    // Checked before reading, so after Close the remaining pipe data is not returned. The event is
    // never read back, so it stays set and wakes every reader.
    if (p[1].revents != 0) return 0;
    const ssize_t got = ::read(fd, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR || errno == EAGAIN) continue;
    return base::Fail(base::Errorf("read: %w", base::ErrnoError(errno)));
  }
}

base::Status pipeEnd::Write(std::string_view data) {
  const int fd = acquire();
  if (fd < 0) return base::Fail(base::Errorf("write: %w", base::ErrnoError(EPIPE)));
  base::ScopeExit done([this] { release(); });
  return procgroup::WriteAll(fd, data);
}

void pipeEnd::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  const uint64_t one = 1;
  if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  if (users_ == 0 && fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// --- process ---

base::Result<std::unique_ptr<process>> startProcess(const std::vector<std::string>& argv,
                                                    const std::vector<std::string>& env,
                                                    const std::string& dir) {
  if (argv.empty()) return base::Fail(base::Error("start agent: no command"));
  std::unique_ptr<process> p(new process());
  p->cmd_ = std::make_unique<procgroup::Cmd>(
      argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
  procgroup::Cmd& cmd = *p->cmd_;
  cmd.dir = dir;
  std::vector<std::string> whole;
  for (char** e = environ; e && *e; ++e) whole.emplace_back(*e);
  whole.insert(whole.end(), env.begin(), env.end());
  cmd.env = dedupeEnv(std::move(whole));
  cmd.stdin_from = procgroup::Input::Pipe();
  cmd.stdout_to = procgroup::Output::Pipe();
  cmd.stderr_to = procgroup::Output::Pipe();
  if (base::Status st = p->group_.Start(cmd, kAgentTerminalMode); !st) {
    return base::Fail(base::Errorf("start agent: %w", st.error()));
  }
  p->pgid_ = cmd.Pid();
  p->stdin_ = std::make_unique<pipeEnd>(cmd.StdinPipe());
  p->stdout_ = std::make_unique<pipeEnd>(cmd.StdoutPipe());
  p->stderr_ = std::make_unique<pipeEnd>(cmd.StderrPipe());
  process* self = p.get();
  p->waiter_ = std::jthread([self] {
    // The result must be stored before the signal is raised, since exitStatus reads it without a
    // lock once the signal is up.
    self->waitErr_ = self->cmd_->Wait();
    self->exited_.Raise();
  });
  return p;
}

process::~process() {
  // Close first: the waiting thread returns only when the program has ended.
  group_.Close();
  if (waiter_.joinable()) waiter_.join();
}

std::string process::exitStatus() const {
  if (!exited_.Raised()) return "";
  if (waitErr_) return "exit status 0";
  if (auto es = procgroup::ExitStatusOf(waitErr_.error())) return es->String();
  return waitErr_.error().Message();
}

bool process::waitGone(std::chrono::nanoseconds d) {
  const auto deadline = base::Clock::now() + d;
  for (;;) {
    auto ids = group_.Processes();
    // A failed listing counts as not empty, so it is tried again until the deadline.
    if (ids && ids->empty()) return true;
    if (base::Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

void process::stop(const Grace& grace) {
  // The group is empty once the leader is a zombie, before the waiting thread
  // has read its exit; waiting for that thread here means a caller that asks
  // for the exit status after stopping always gets it. Close reaps the
  // leader, so the wait is short.
  base::ScopeExit close_group([this] {
    group_.Close();
    exited_.Wait();
  });
  // With no Write under way this closes the descriptor, so the agent reads end of file. With
  // default grace the three waits add up to about 2 + 3 + 5 = 10 s at most.
  stdin_->Close();
  if (waitGone(grace.Stdin)) return;
  (void)group_.Signal(procgroup::kSignalTerminate);
  if (waitGone(grace.Term)) return;
  (void)group_.Signal(procgroup::kSignalKill);
  (void)waitGone(kKillGrace);
}

}  // namespace tandrel::acp
