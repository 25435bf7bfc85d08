// Commands: pipes, the copying thread that feeds and drains them and watches
// the context, and the exit report.
#include "procgroup/command.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include "base/format.h"
#include "platform/process/process_group.h"
#include "platform/process/spawn.h"

extern char** environ;

namespace tandrel::procgroup {

// Matches a bare name that lookPath could not find, and also an exec that failed with ENOENT or
// ENOTDIR, which is how a program given with a slash turns out to be missing. The step is checked
// so that ENOENT from another step of the spawn does not match.
const base::Error ErrNotFound = base::SentinelMatching("executable file not found in $PATH", [](const base::Error& e) {
  const auto* f = e.Payload<platform::SpawnFailure>();
  return f && f->step == platform::SpawnStep::kExec && (f->code == ENOENT || f->code == ENOTDIR);
});

namespace detail {

// A stream the copying thread reads from the child.
struct Drain {
  platform::UniqueFd fd;
  Output output;
  std::string kept;
  // Atomic because StdoutFull and StderrFull may be called while the copying thread runs. kept has
  // no such guard, so it is to be read after Wait has joined the thread.
  std::atomic<bool> full{false};
};

// The copying thread holds a reference to this, so it must stay in place until runner has been
// joined; Wait and the destructor both do that.
struct CmdState {
  bool started = false;
  bool waited = false;
  std::shared_ptr<platform::Child> child;
  std::shared_ptr<platform::GroupLedger> ledger;  // set when started in a group
  platform::UniqueFd stdin_pipe, stdout_pipe, stderr_pipe;  // the caller's ends

  // The copying thread and what it owns while it runs.
  platform::UniqueFd feed;  // writing end for Input::Bytes
  std::string feed_bytes;
  Drain out, err;
  std::optional<base::Context> ctx;
  std::function<base::Status()> cancel;
  std::chrono::nanoseconds wait_delay{0};
  std::shared_ptr<platform::UniqueFd> wake;  // eventfd; shared with the ctx callback
  std::atomic<bool> abort{false};
  base::Context::Registration ctx_reg;
  std::jthread runner;

  // Written by the copying thread before it ends.
  std::optional<base::Error> ctx_error;
  std::optional<base::Error> io_error;
  std::optional<ExitStatus> exit;
};

}  // namespace detail

namespace {

using detail::CmdState;
using detail::Drain;
using platform::UniqueFd;

bool isExecutable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// The last PATH entry wins: {"PATH=/a", "PATH=/b"} gives "/b". Without one the result is empty and
// lookPath finds no bare name.
std::string pathOf(const std::vector<std::string>& env) {
  std::string out;
  for (const auto& e : env) {
    if (e.starts_with("PATH=")) out = e.substr(5);
  }
  return out;
}

// A bare program name found on PATH; relative PATH entries are never searched.
base::Result<std::string> lookPath(const std::string& name, const std::string& path_list) {
  if (name.find('/') != std::string::npos) return name;
  size_t pos = 0;
  // For "/bin:/usr/bin", 13 characters long, pos runs 0, 5, 14: the step past the end of the last
  // entry goes beyond the size and ends the loop.
  while (pos <= path_list.size()) {
    size_t end = path_list.find(':', pos);
    if (end == std::string::npos) end = path_list.size();
    const std::string dir = path_list.substr(pos, end - pos);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
      if (isExecutable(candidate)) return candidate;
    }
    pos = end + 1;
  }
  return base::Fail(base::Errorf("exec: %q: %w", name, ErrNotFound));
}

std::vector<std::string> processEnv() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

// O_CLOEXEC keeps both ends out of other programs started meanwhile; a stray writing end there
// would hold a drain open after the child had gone.
base::Status makePipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::Fail(base::Errorf("pipe: %w", base::ErrnoError(errno)));
  read_end.Reset(fds[0]);
  write_end.Reset(fds[1]);
  return base::Ok();
}

// The flag belongs to this end of the pipe alone, so the child still sees an ordinary blocking
// one.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool copied(const Output& o) {
  return o.kind == Output::Kind::kCapture || o.kind == Output::Kind::kSink;
}

void deliver(Drain& d, const char* data, size_t n) {
  if (d.output.kind == Output::Kind::kSink) {
    if (d.output.sink) d.output.sink(std::string_view(data, n));
    return;
  }
  // A negative limit keeps everything. With a limit of 10, 8 bytes kept and 5 arriving, room is 2
  // and 3 bytes are dropped; filling the limit exactly does not count as full.
  size_t room = n;
  if (d.output.limit >= 0) {
    const auto limit = static_cast<size_t>(d.output.limit);
    room = d.kept.size() >= limit ? 0 : std::min(n, limit - d.kept.size());
  }
  d.kept.append(data, room);
  // Past the limit the rest is swallowed, never failed, so the child is not
  // stopped by a write error before the caller decides what to do.
  if (room < n && !d.full.exchange(true) && d.output.on_full) d.output.on_full();
}

// If the child had already finished, ctx_error stays unset and its own exit decides the result.
void cancelChild(CmdState& st) {
  base::Status s = st.cancel ? st.cancel() : st.child->Kill(SIGKILL);
  if (s) {
    auto e = st.ctx->Err();
    st.ctx_error = e ? base::ErrCanceled : e.error();
  } else if (!base::Is(s.error(), ErrProcessDone)) {
    st.ctx_error = base::Errorf("exec: canceling Cmd: %w", s.error());
  }
}

// Takes the earlier moment and rounds up, so 0.4 ms left polls for 1 ms instead of spinning at 0.
// With neither moment set, -1 lets poll wait without end.
int pollTimeout(std::optional<base::Clock::time_point> a, std::optional<base::Clock::time_point> b) {
  std::optional<base::Clock::time_point> t = a;
  if (b && (!t || *b < *t)) t = b;
  if (!t) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*t - base::Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
}

// The copying thread: feeds standard input, drains the copied outputs, ends
// the child when the context ends, and bounds the wait by wait_delay.
void runCopies(CmdState& st) {
  // Writing to a child that has gone must give EPIPE here, not kill the program.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);

  size_t fed = 0;
  bool exited = false;
  bool cancelled = false;
  // The moment wait_delay runs out; max while it is not running.
  constexpr auto kUnarmed = base::Clock::time_point::max();
  auto delay_at = kUnarmed;
  bool delay_fired = false;
  // Armed by the first of cancellation and exit and not extended by the second; delay_fired stops
  // it starting again when the child it killed is seen to exit. A wait_delay of zero leaves the
  // wait unbounded.
  auto arm_delay = [&] {
    if (st.wait_delay.count() > 0 && delay_at == kUnarmed && !delay_fired) {
      delay_at = base::Clock::now() + std::chrono::duration_cast<base::Clock::duration>(st.wait_delay);
    }
  };
  auto streams_open = [&] { return st.feed.Valid() || st.out.fd.Valid() || st.err.fd.Valid(); };

  while (true) {
    // Without a context there is nothing left to watch once the streams are closed, and Wait
    // collects the exit. With one, the thread stays until the exit so that it can still cancel the
    // child.
    if (!streams_open() && (exited || !st.ctx)) break;

    pollfd fds[5];
    int n = 0;
    int i_feed = -1, i_out = -1, i_err = -1, i_pid = -1;
    if (st.feed.Valid()) fds[i_feed = n++] = {st.feed.Get(), POLLOUT, 0};
    if (st.out.fd.Valid()) fds[i_out = n++] = {st.out.fd.Get(), POLLIN, 0};
    if (st.err.fd.Valid()) fds[i_err = n++] = {st.err.fd.Get(), POLLIN, 0};
    // A pidfd turns readable when the process ends and stays so; left in the set it would make
    // each later poll return at once.
    if (!exited) fds[i_pid = n++] = {st.child->Pidfd(), POLLIN, 0};
    const int i_wake = n;
    fds[n++] = {st.wake->Get(), POLLIN, 0};

    std::optional<base::Clock::time_point> ctx_at;
    // Left out after cancelling: a deadline that has passed would make the timeout 0 on each turn.
    if (st.ctx && !cancelled) ctx_at = st.ctx->Deadline();
    std::optional<base::Clock::time_point> delay_wake;
    if (delay_at != kUnarmed) delay_wake = delay_at;
    const int rc = ::poll(fds, static_cast<nfds_t>(n), pollTimeout(ctx_at, delay_wake));
    // After EINTR the revents are still the zeros set above, so the turn just rechecks abort, the
    // context and the delay.
    if (rc < 0 && errno != EINTR) break;

    if (fds[i_wake].revents & POLLIN) {
      uint64_t v;
      (void)!::read(st.wake->Get(), &v, sizeof v);
    }
    if (st.abort.load()) break;
    if (st.ctx && !cancelled && st.ctx->Ended()) {
      cancelled = true;
      cancelChild(st);
      arm_delay();
    }
    if (i_pid >= 0 && (fds[i_pid].revents & POLLIN)) {
      exited = true;
      arm_delay();
    }
    // A grandchild may hold the pipes open after the child has gone; closing our ends here is what
    // lets Wait return then. ErrWaitDelay is recorded when a stream was still open, not for the
    // kill alone.
    if (delay_at != kUnarmed && base::Clock::now() >= delay_at) {
      delay_at = kUnarmed;
      delay_fired = true;
      if (!exited) (void)st.child->Kill(SIGKILL);
      if (streams_open()) {
        st.feed.Reset();
        st.out.fd.Reset();
        st.err.fd.Reset();
        if (!st.io_error) st.io_error = ErrWaitDelay;
      }
    }

    // A reader that has gone shows up as POLLERR, and the write then gives EPIPE. With no bytes to
    // feed, a zero-length write leaves fed equal to the size and closes the pipe, so the child
    // reads end of file.
    if (i_feed >= 0 && st.feed.Valid() && (fds[i_feed].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = ::write(st.feed.Get(), st.feed_bytes.data() + fed, st.feed_bytes.size() - fed);
      if (w > 0) fed += static_cast<size_t>(w);
      if (w < 0 && errno == EPIPE) {
        // The child stopped reading; what it did not take is not an error.
        siginfo_t info;
        const timespec zero{0, 0};
        ::sigtimedwait(&pipe_set, &info, &zero);
        st.feed.Reset();
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        if (!st.io_error) st.io_error = base::Errorf("write stdin: %w", base::ErrnoError(errno));
        st.feed.Reset();
      } else if (fed == st.feed_bytes.size()) {
        st.feed.Reset();
      }
    }
    // One read per stream and turn, so a busy output does not keep the context or the other
    // streams waiting. After a hang-up, what is left in the pipe is still read until read gives 0.
    for (auto [idx, drain] : {std::pair{i_out, &st.out}, std::pair{i_err, &st.err}}) {
      if (idx < 0 || !drain->fd.Valid() || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t r = ::read(drain->fd.Get(), buf, sizeof buf);
      if (r > 0) {
        deliver(*drain, buf, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        drain->fd.Reset();
      }
    }
  }
  st.feed.Reset();
  st.out.fd.Reset();
  st.err.fd.Reset();
}

base::Error exitError(const ExitStatus& es) { return base::WithPayload(es.String(), es); }

}  // namespace

Cmd::Cmd(std::string program, std::vector<std::string> arguments)
    : path(std::move(program)), args(std::move(arguments)), st_(std::make_unique<CmdState>()) {}

Cmd::~Cmd() {
  if (!st_->started || st_->waited) return;
  st_->ctx_reg = {};
  if (st_->runner.joinable()) {
    // Set before the wake write, so the woken thread finds it. The join has to come before st_ is
    // freed, since the thread works on it.
    st_->abort = true;
    uint64_t one = 1;
    (void)!::write(st_->wake->Get(), &one, sizeof one);
    st_->runner.join();
  }
  (void)st_->child->Kill(SIGKILL);
  // The Child reaps itself when its last owner lets go (the group keeps it
  // until it closes).
}

base::Status Cmd::Start() { return start(nullptr); }

base::Status Cmd::start(platform::ProcessGroup* group) {
  CmdState& st = *st_;
  if (st.started) return base::Fail(ErrAlreadyStarted);
  if (ctx) {
    if (auto e = ctx->Err(); !e) return base::Fail(e.error());
  }

  platform::SpawnSpec launch;
  launch.env = env ? *env : processEnv();
  // When env is set, the name is searched on the PATH the child will get, not on this process's.
  // argv[0] below stays as the caller wrote it, not the file found.
  launch.path = TRY(lookPath(path, env ? pathOf(*env) : pathOf(processEnv())));
  launch.argv.push_back(argv0.empty() ? path : argv0);
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.dir = dir;

  // The child's ends, closed here once it has them.
  UniqueFd child_in, child_out, child_err;
  switch (stdin_from.kind) {
    case Input::Kind::kNull:
      break;
    case Input::Kind::kBytes:
      TRY_STATUS(makePipe(child_in, st.feed));
      setNonBlocking(st.feed.Get());
      st.feed_bytes = stdin_from.bytes;
      break;
    case Input::Kind::kPipe:
      TRY_STATUS(makePipe(child_in, st.stdin_pipe));
      break;
    case Input::Kind::kFd:
      launch.stdin_fd = stdin_from.fd;
      break;
  }
  auto route = [&](const Output& o, UniqueFd& child_end, UniqueFd& caller_end, Drain& drain,
                   int& spec_fd) -> base::Status {
    switch (o.kind) {
      case Output::Kind::kNull:
        return base::Ok();
      case Output::Kind::kCapture:
      case Output::Kind::kSink:
        TRY_STATUS(makePipe(drain.fd, child_end));
        setNonBlocking(drain.fd.Get());
        drain.output = o;
        return base::Ok();
      case Output::Kind::kPipe:
        return makePipe(caller_end, child_end);
      case Output::Kind::kFd:
        spec_fd = o.fd;
        return base::Ok();
    }
    return base::Ok();
  };
  TRY_STATUS(route(stdout_to, child_out, st.stdout_pipe, st.out, launch.stdout_fd));
  TRY_STATUS(route(stderr_to, child_err, st.stderr_pipe, st.err, launch.stderr_fd));
  // These numbers are borrowed: the child's ends stay open through the spawn and close on return.
  // If a writing end were kept here, its drain would not see end of file when the child exits.
  if (child_in) launch.stdin_fd = child_in.Get();
  if (child_out) launch.stdout_fd = child_out.Get();
  if (child_err) launch.stderr_fd = child_err.Get();

  auto child = group != nullptr ? group->Start(std::move(launch)) : platform::Spawn(launch);
  if (!child) {
    st.feed.Reset();
    st.out.fd.Reset();
    st.err.fd.Reset();
    st.stdin_pipe.Reset();
    st.stdout_pipe.Reset();
    st.stderr_pipe.Reset();
    return base::Fail(child.error());
  }
  st.child = *child;
  if (group != nullptr) st.ledger = group->Ledger();
  st.started = true;

  // With no stream to copy and no context there is nothing to run in the background, and
  // wait_delay then has no effect.
  const bool copies = st.feed.Valid() || copied(stdout_to) || copied(stderr_to);
  if (!copies && !ctx) return base::Ok();

  st.ctx = ctx;
  st.cancel = cancel;
  st.wait_delay = wait_delay;
  st.wake = std::make_shared<UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (ctx) {
    // The callback holds its own share of wake, so a late call still writes to the eventfd and not
    // to a reused number.
    st.ctx_reg = ctx->OnDone([wake = st.wake] {
      uint64_t one = 1;
      (void)!::write(wake->Get(), &one, sizeof one);
    });
  }
  st.runner = std::jthread([&st] { runCopies(st); });
  return base::Ok();
}

base::Status Cmd::Wait() {
  CmdState& st = *st_;
  if (!st.started) return base::Fail(ErrNotStarted);
  if (st.waited) return base::Fail(base::Errorf("exec: Wait was already called"));
  // Joined before the exit is collected: the thread may still signal the child, and after the join
  // the kept output, ctx_error and io_error are complete.
  if (st.runner.joinable()) st.runner.join();
  st.ctx_reg = {};
  const platform::RawExit raw = st.ledger ? st.child->Await() : st.child->Reap();
  const ExitStatus es = st.ledger ? st.ledger->Decide(raw) : platform::DecideExit(raw, 0);
  st.exit = es;
  st.waited = true;
  // The exit comes first: a child that ended badly after a cancel reports its exit status, and
  // ctx_error is returned only when the exit itself counts as success.
  if (!es.Success()) return base::Fail(exitError(es));
  if (st.ctx_error) return base::Fail(*st.ctx_error);
  if (st.io_error) return base::Fail(*st.io_error);
  return base::Ok();
}

base::Status Cmd::Run() {
  TRY_STATUS(Start());
  return Wait();
}

void Cmd::AwaitExit() {
  // Does not mark the command as waited, so Wait still has to follow.
  if (st_->started && st_->child) (void)st_->child->Await();
}

pid_t Cmd::Pid() const { return st_->child ? st_->child->Pid() : 0; }
std::optional<ExitStatus> Cmd::Exit() const { return st_->exit; }
const std::string& Cmd::Stdout() const { return st_->out.kept; }
const std::string& Cmd::Stderr() const { return st_->err.kept; }
bool Cmd::StdoutFull() const { return st_->out.full; }
bool Cmd::StderrFull() const { return st_->err.full; }
// Moves the descriptor out, so a second call gives an empty one. The caller must close it for the
// child to see the end of its input.
UniqueFd Cmd::StdinPipe() { return std::move(st_->stdin_pipe); }
UniqueFd Cmd::StdoutPipe() { return std::move(st_->stdout_pipe); }
UniqueFd Cmd::StderrPipe() { return std::move(st_->stderr_pipe); }

base::Status Cmd::Signal(int sig) {
  if (!st_->started) return base::Fail(ErrNotStarted);
  return st_->child->Kill(sig);
}

namespace {

// Writes to fd with SIGPIPE held back, so a reader that has gone gives EPIPE;
// a full pipe under O_NONBLOCK is waited for only when `wait` is set.
// Returns how much was written.
base::Result<size_t> writeHeld(int fd, std::string_view data, bool wait) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  base::Status result;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait) break;
      pollfd p{fd, POLLOUT, 0};
      (void)::poll(&p, 1, -1);
      continue;
    }
    if (w < 0) {
      const int e = errno;
      // If the caller already had SIGPIPE blocked, a pending one is left alone, since it may have
      // been there before this write.
      if (e == EPIPE && !sigismember(&old, SIGPIPE)) {
        // Take back the SIGPIPE this write raised, so it does not fire once
        // the mask is restored.
        siginfo_t info;
        const timespec zero{0, 0};
        ::sigtimedwait(&pipe_set, &info, &zero);
      }
      result = base::Fail(base::Errorf("write: %w", base::ErrnoError(e)));
      break;
    }
    done += static_cast<size_t>(w);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!result) return base::Fail(result.error());
  return done;
}

}  // namespace

base::Status WriteAll(int fd, std::string_view data) {
  auto written = writeHeld(fd, data, true);
  if (!written) return base::Fail(written.error());
  return base::Ok();
}

// With room for 65536 bytes in a non-blocking pipe, 100000 bytes give 65536, and a full pipe gives
// 0 without an error. fd must be non-blocking, or the write itself waits. An error does not tell
// how much was written before it.
base::Result<size_t> WriteSome(int fd, std::string_view data) {
  return writeHeld(fd, data, false);
}

int ExitCodeOf(const base::Error& err) {
  if (const ExitStatus* es = base::As<ExitStatus>(err)) return es->code;
  // -1 stands for an error that carries no exit status, such as a failed start.
  return -1;
}

std::optional<ExitStatus> ExitStatusOf(const base::Error& err) {
  if (const ExitStatus* es = base::As<ExitStatus>(err)) return *es;
  return std::nullopt;
}

}  // namespace tandrel::procgroup
