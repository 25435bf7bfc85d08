// The level-2 core process: ensure, spawn, initialize, the two watchers,
// crashes and their back-off, stops, calls and the session's shutdown.
#include "corehost/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <regex>

#include "base/format.h"
#include "base/join.h"
#include "base/json_codec.h"
#include "corejob/log.h"

namespace tandrel::corehost {

namespace {

// Runs one long-lived core child for a session and exchanges JSON-RPC with it over its stdin and
// stdout. Entry points come through ensure, which asks the trust gates, reuses or replaces the
// process and otherwise calls spawn; spawn builds the pipes and connection, starts the two
// watchers and then runs initialize. When the child ends, watch tears it down, tells its jobs and
// hands an unexpected end to noteCrash, which may schedule a restart. start_sem_ serialises
// starts, while mu_ guards proc_, the counters and the flags and is not held across process waits.
// Shutdown bars new starts before it stops what runs.
const base::Error ErrInitTooLong = base::Sentinel("initialize took longer than the start allows");


// "{core}" and "{root}" filled; every other brace-enclosed name stays.
std::string fillPlaceholders(const std::string& arg, const std::string& core, const std::string& root) {
  static const std::regex name(R"(\{([A-Za-z]+)\})");
  std::string out;
  auto begin = std::sregex_iterator(arg.begin(), arg.end(), name);
  // `last` is the end of the text already copied, so replacements are never scanned again: a
  // folder whose own path contains "{root}" goes in as it is. With core "/c", "--lib={core}/x
  // {foo}" becomes "--lib=/c/x {foo}".
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out.append(arg, last, it->position() - last);
    std::string n = (*it)[1];
    out += n == "core" ? core : n == "root" ? root : it->str();
    last = it->position() + it->length();
  }
  out.append(arg, last);
  return out;
}

// A folder that already exists is no error, so each start can call this again.
base::Status makeDir0755(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::Fail(base::Errorf("mkdir %s: %s", dir, ec.message()));
  // The mode is set explicitly because the umask may have narrowed it at creation. Only the last
  // folder of the path is changed, not parents made on the way.
  std::filesystem::permissions(dir, std::filesystem::perms(0755), ec);
  return base::Ok();
}

}  // namespace

// A dead core shows up as an end of stream when reading and as EPIPE or EBADF when writing; both
// become one error. It wraps ErrCoreExited with %w, which is how crashNote recognises it later.
// Other errors pass through unchanged.
base::Error describeCallError(const base::Error& err) {
  const base::Errno* no = base::As<base::Errno>(err);
  if (base::Is(err, coreproto::ErrUnexpectedEOF) || base::Is(err, coreproto::ErrEOF) ||
      base::Is(err, coreproto::ErrClosedPipe) || (no && (no->code == EPIPE || no->code == EBADF))) {
    return base::Errorf("%w before answering", ErrCoreExited);
  }
  return err;
}

// The connection goes first because it works through the gate and sink built on these descriptors.
// closeStdin leaves -1 behind, so stdin is not closed a second time here.
coreProcess::~coreProcess() {
  conn.reset();
  if (stdin_fd >= 0) ::close(stdin_fd);
  if (stdout_fd >= 0) ::close(stdout_fd);
}

// Both watch and shutdownLevel2 call this, possibly at once. The once flag makes one of them close
// the descriptor, and both get the same stored result; a second close could hit a number the
// system has since reused.
base::Status coreProcess::closeStdin() {
  std::call_once(stdin_once, [this] {
    if (stdin_fd >= 0 && ::close(stdin_fd) != 0) stdin_err = base::Fail(base::ErrnoError(errno));
    stdin_fd = -1;
  });
  return stdin_err;
}

// A process takes calls only after initialize has succeeded, while its leader still runs and while
// its stdout is still being read. Any one of these failing makes ensure replace it.
bool Session::usable(const coreProcess& p) const {
  return p.ready.load() && !p.group->exited() && !p.served.Raised();
}

// Shutdown cancels the contexts that callers wait on, so a plain "canceled" may really mean the
// session has stopped. This takes mu_, so the caller must not hold it.
base::Error Session::stoppedOr(const base::Error& err) {
  std::lock_guard lock(mu_);
  return stopped_ ? ErrShutDown : err;
}

base::Status Session::waitPredecessor(const base::Context& ctx) {
  if (!predecessor_) return base::Ok();
  if (base::Select({predecessor_->Case(), ctx.Case()}) == 0) return base::Ok();
  return base::Fail(stoppedOr(ctx.Err().error()));
}

// The time is copied under the lock and waited for outside it, so crashes and status reads aren't
// held up. A negative result from Select means the time was reached, and a context that ends first
// gives an error.
base::Status Session::waitBackoff(const base::Context& ctx) {
  std::optional<Clock::time_point> until;
  {
    std::lock_guard lock(mu_);
    until = not_before_;
  }
  if (!until || *until <= Clock::now()) return base::Ok();
  if (base::Select({ctx.Case()}, *until) < 0) return base::Ok();
  return base::Fail(stoppedOr(ctx.Err().error()));
}

// Doubles the first delay for each earlier crash in a row, up to Max. With Initial 500 and Max
// 30000, n = 0 gives 500, n = 3 gives 4000, and n = 6 would give 32000, so Max is used. The limit
// of 20 keeps the shift in range, and a result that isn't positive also falls back to Max.
Duration Session::backoffDelay(const Backoff& b, int64_t n) {
  n = std::min<int64_t>(n, 20);
  int64_t d = b.Initial.count() << n;
  if (d > 0 && d <= b.Max.count()) return Duration(d);
  return b.Max;
}

// Raising the signal wakes the waiting task, which then returns without restarting. The caller
// holds mu_.
void Session::cancelRestartLocked() {
  if (restart_timer_) restart_timer_->Raise();
  restart_timer_.reset();
}

// Counts one crash, sets the earliest time of the next start and, if allowed, schedules that
// start. p is null when the process could not be started at all. not_before_ is set even when no
// restart follows, so a start asked for by a caller waits out the back-off too.
void Session::noteCrash(Duration uptime, std::string_view what, coreProcess* p) {
  const Backoff& b = sup_->options().Backoff;
  std::lock_guard lock(mu_);
  crashes_++;
  last_error_ = "core " + std::string(what);
  if (p) p->crash_noted = true;
  // Only a long enough run clears the row of crashes; a successful initialize doesn't, so a core
  // that starts well and dies soon after still backs off further each time.
  if (uptime >= b.StableAfter) consecutive_ = 0;
  Duration wait = backoffDelay(b, consecutive_);
  consecutive_++;
  not_before_ = Clock::now() + wait;
  if (stopped_ || permanent_) return;
  // With MaxConsecutive 3, the first three crashes schedule a restart and the fourth gives up.
  // That ends automatic restarts only: ensure doesn't look at gave_up_, and a start that succeeds
  // clears it.
  if (consecutive_ > b.MaxConsecutive) {
    gave_up_ = true;
    return;
  }
  cancelRestartLocked();
  base::Signal timer;
  restart_timer_ = timer;
  tasks_.go([this, timer, wait] {
    // True means the timer was raised, so the restart was cancelled.
    if (timer.WaitFor(wait)) return;
    {
      std::lock_guard l(mu_);
      // Checked again under the lock, since a cancel or shutdown may have come between the end of
      // the wait and here.
      if (!restart_timer_ || restart_timer_->Raised() || stopped_) return;
      restart_timer_.reset();
    }
    autoRestart();
  });
}

// Nobody waits for this start, so it runs under the shutdown context with its own time limit, and
// its result is dropped. It asks for no project grant beyond what ensure itself demands.
void Session::autoRestart() {
  auto [ctx, cancel] = base::WithTimeout(shutdown_ctx_, sup_->options().InitTimeout);
  (void)ensure(ctx, false);
  cancel();
}

// The exit is marked as expected before any signal goes out; otherwise watch could see the end
// first and count it as a crash.
void Session::stopProcess(const std::shared_ptr<coreProcess>& p) {
  p->group->expectExit();
  if (!p->group->escalate(graces())) p->survivors = true;
}

// Called after a gate has refused, to stop a process started under a grant that no longer holds.
// Errors of other kinds leave it running.
void Session::stopIfTrustLost(const base::Error& err) {
  const coreproc::NotTrustedError* nt = base::As<coreproc::NotTrustedError>(err);
  if (!nt) return;
  std::shared_ptr<coreProcess> p;
  {
    std::lock_guard lock(mu_);
    p = proc_;
  }
  if (!p) return;
  const std::string& gate = nt->request.Gate;
  // A missing install grant stops any process, trusted or not. A missing project grant stops only
  // a trusted one, as an untrusted one was started without that grant. The stop runs as a task so
  // that the caller gets its refusal without waiting.
  if (p->trusted || gate == "install-core" || gate == "install-rig") {
    tasks_.go([this, p] { stopProcess(p); });
  }
}

// Every line is counted, but only the first kNotedLogLines reach the log, so a chatty core can't
// fill it. The sample is the first line seen and is kept for Status and error texts.
void Session::noteStdout(coreProcess* p, std::string_view line, bool junk) {
  int64_t count;
  {
    std::lock_guard lock(mu_);
    if (junk) stdout_junk_++;
    if (stdout_sample_.empty()) stdout_sample_ = sampleOf(line);
    count = ++stdout_logged_;
  }
  if (count <= kNotedLogLines) logOnLane(p, "on stdout, and not JSON-RPC 2.0: " + sampleOf(line));
}

std::string Session::stdoutNote(const coreProcess& p) {
  if (p.gate && p.gate->faulted()) return "\nreading its stdout was given up, because " + p.gate->fault();
  std::lock_guard lock(mu_);
  if (stdout_junk_ == 0) return "";
  return base::Sprintf("\nit has written %d line(s) on stdout that aren't JSON-RPC, such as: %s", stdout_junk_,
                       stdout_sample_);
}

// Adds the end of stderr and any stdout trouble to a call's error, but only when the core exited
// under the call. The short wait gives its last words time to reach the log before the tail is
// read.
std::string Session::crashNote(const coreProcess& p, const base::Error& err) {
  if (!base::Is(err, ErrCoreExited)) return "";
  if (p.stderr_sink) p.stderr_sink->waitDrained(Duration(200));
  std::string out;
  std::string tail = log_->tail(10);
  if (!tail.empty()) out = "\nits stderr ends with:\n" + tail;
  return out + stdoutNote(p);
}

// The call runs as a task so that the caller can leave as soon as its context ends, even if
// CallRaw is slow to return. The task holds its own reference to p, which keeps the connection
// alive until then.
base::Result<base::RawJson> Session::callRPC(const base::Context& ctx, const std::shared_ptr<coreProcess>& p,
                                             std::string method, base::RawJson params) {
  using answer = std::pair<base::RawJson, std::optional<base::Error>>;
  // Room for one answer lets the task finish even when the caller has already gone and nobody
  // receives.
  base::Chan<answer> q(1);
  tasks_.go([p, q, ctx, method = std::move(method), params = std::move(params)] {
    base::RawJson out;
    base::Status s = p->conn->CallRaw(ctx, method, params, &out);
    q.TrySend(answer{std::move(out), s ? std::nullopt : std::optional<base::Error>(s.error())});
  });
  std::optional<answer> got;
  if (base::Select({q.RecvCase(&got), ctx.Case()}) != 0 || !got) return base::Fail(ctx.Err().error());
  if (got->second) return base::Fail(*got->second);
  return std::move(got->first);
}

// Returns a process that matches the present trust and core digest, starting one if needed. The
// start slot is held from the gates to the end of initialize, so concurrent callers wait and then
// find the finished process. need_grant means the caller's work may not run without the project
// grant.
base::Result<std::shared_ptr<coreProcess>> Session::ensure(const base::Context& caller, bool need_grant) {
  sessionContext bound(caller, shutdown_ctx_);
  const base::Context& ctx = bound.ctx;

  bool took = false;
  if (base::Select({start_sem_.SendCase(1, &took), ctx.Case()}) != 0 || !took) {
    return base::Fail(stoppedOr(ctx.Err() ? ErrShutDown : ctx.Err().error()));
  }
  struct release {
    base::Chan<int>& sem;
    // Taking the token back frees the slot on every way out, including the early returns inside
    // TRY.
    ~release() { sem.TryRecv(); }
  } give_back{start_sem_};

  // The grants decide whether the process may start and whether it runs trusted.
  bool trusted = false;
  std::string code;
  // Wrapped in a lambda so that each TRY ends only the gate checks; every failure then passes
  // through one place that records it. One digest is handed to both the install and the project
  // gate.
  base::Status gates = [&]() -> base::Status {
    coreproc::CoreDigest digest;
    gateResult install = TRY(installGate(ctx, &digest));
    if (install.needed) return base::Fail(coreproc::MakeNotTrusted(install.request));
    gateResult rig = TRY(rigGate(ctx));
    if (rig.needed) return base::Fail(coreproc::MakeNotTrusted(rig.request));
    gateResult project = TRY(projectGate(ctx, "", &digest));
    if (project.request.Core) code = project.request.Core->SHA256;
    trusted = !project.needed;
    // Without the project grant a core may still run untrusted, but only if its permissions are
    // limited and the caller doesn't need the grant. Capabilities can thus start such a core,
    // while a call outside the limited verbs is refused here.
    if (!trusted && (need_grant || !core_.Manifest->Permissions.Limited())) {
      return base::Fail(coreproc::MakeNotTrusted(project.request));
    }
    return base::Ok();
  }();
  if (!gates) {
    base::Error err = stoppedOr(gates.error());
    {
      std::lock_guard lock(mu_);
      last_error_ = err.Message();
    }
    stopIfTrustLost(err);
    return base::Fail(err);
  }

  std::shared_ptr<coreProcess> p;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return base::Fail(ErrShutDown);
    // A permanent failure belongs to one digest of the core. Once the digest differs the core has
    // changed, so the failure is dropped and a start is tried again.
    if (permanent_ && permanent_for_ != code) permanent_.reset();
    if (permanent_) return base::Fail(*permanent_);
    p = proc_;
  }
  if (p) {
    if (usable(*p) && p->trusted == trusted && p->code == code) return p;
    // A usable process with the wrong trust or digest is stopped first. One that isn't usable is
    // already on its way out, and only its end is awaited.
    if (usable(*p)) stopProcess(p);
    // gone is raised at the very end of watch, so the old process's pipes and group are finished
    // with before a new one starts.
    if (base::Select({p->gone.Case(), ctx.Case()}) != 0) return base::Fail(stoppedOr(ctx.Err().error()));
  }
  TRY_STATUS(waitPredecessor(ctx));
  TRY_STATUS(waitBackoff(ctx));
  return spawn(ctx, trusted, code);
}

// Expects the start slot to be held. It returns only once initialize has succeeded, or after it
// has tried to stop the process that failed.
base::Result<std::shared_ptr<coreProcess>> Session::spawn(const base::Context& ctx, bool trusted,
                                                          const std::string& code) {
  const std::string& id = core_.Manifest->ID;
  base::Result<coreproc::Argv> cmd = commandFor("");
  // Without a command no retry can help, so the error is kept for this digest and ensure returns
  // it until the digest changes.
  if (!cmd) {
    std::lock_guard lock(mu_);
    permanent_ = cmd.error();
    permanent_for_ = code;
    return base::Fail(cmd.error());
  }
  coreproc::Argv argv = *cmd;
  // Starts at 1 because the program in argv[0] has already been resolved to a path.
  for (size_t i = 1; i < argv.size(); ++i) argv[i] = fillPlaceholders(argv[i], core_.Dir, workDir());
  TRY_STATUS(makeDir0755(outDir()));
  TRY_STATUS(makeDir0755(cacheDir()));

  int in[2], out[2];
  // O_CLOEXEC keeps these ends out of other children. A stray copy of the write end of stdin or
  // stdout would keep the stream open after this side or the core had closed it.
  if (::pipe2(in, O_CLOEXEC) != 0) return base::Fail(base::Errorf("pipe: %w", base::ErrnoError(errno)));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(in[0]);
    ::close(in[1]);
    return base::Fail(base::Errorf("pipe: %w", base::ErrnoError(e)));
  }
  base::Result<std::unique_ptr<corejob::outputSink>> sink = corejob::outputSink::make(*log_);
  if (!sink) {
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return base::Fail(sink.error());
  }
  int64_t earlier;
  {
    std::lock_guard lock(mu_);
    starting_ = true;
    earlier = starts_;
  }
  base::Result<std::unique_ptr<corejob::procGroup>> group =
      corejob::procGroup::startGroup(argv, workDir(), childEnv({}), in[0], out[1], (*sink)->writeFd());
  // The parent drops its copies of the child's ends, whether or not the start worked. Keeping
  // out[1] open would stop the reader from ever seeing the end of stdout. The single | makes both
  // closes run even if the first fails.
  int closed = ::close(in[0]) | ::close(out[1]);
  if (closed != 0) logLine(base::Sprintf("close inherited core pipes: %v", base::ErrnoError(errno)));
  if (!group) {
    (*sink)->abort();
    ::close(in[1]);
    ::close(out[0]);
    {
      std::lock_guard lock(mu_);
      starting_ = false;
    }
    // A start that fails outright counts as a crash with no uptime, so it backs off and is retried
    // like one.
    noteCrash(Duration(0), "could not start: " + group.error().Message());
    return base::Fail(base::Errorf("core %s: could not start %s: %w", id, argv[0], group.error()));
  }
  (*sink)->started();

  auto p = std::make_shared<coreProcess>();
  p->group = std::move(*group);
  p->stderr_sink = std::move(*sink);
  p->stdin_fd = in[1];
  p->stdout_fd = out[0];
  p->pipe = std::make_unique<stoppableFd>(out[0]);
  // The callbacks hold a plain pointer because the gate and lane live inside the process; a
  // shared_ptr would make a cycle and keep it alive for good.
  p->gate = std::make_unique<stdoutGate>(
      *p->pipe, [this, pp = p.get()](std::string_view line, bool junk) { noteStdout(pp, line, junk); });
  p->lane = std::make_unique<deliveryLane>(
      *p->records, [this, pp = p.get()](corejob::Job& job, std::span<const deliveryLane::stepNote> notes) {
        deliverSteps(pp, job, notes);
      });
  // The lane is woken before the reading thread may wait for the core, and
  // has run everything before the end of the stream reaches the callers.
  deliveryLane* lane = p->lane.get();
  p->gate->setHooks([lane] { lane->flush(); }, [lane] { lane->drain(); });
  p->sink = std::make_unique<coreproto::FdSink>(in[1]);
  p->conn = std::make_unique<coreproto::Conn>(*p->gate, *p->sink);
  p->startedAt = Clock::now();
  p->trusted = trusted;
  p->code = code;
  p->pid = p->group->pgid();
  // Handlers go in before the serving task starts, so the core's first message already finds them.
  installHandlers(p);
  {
    std::lock_guard lock(mu_);
    // Published before initialize, so Status can show the pid and a lost grant can stop a process
    // that is still starting.
    proc_ = p;
    starts_++;
    // Only starts after an earlier one count as restarts: the first leaves this at 0, the second
    // makes it 1.
    if (earlier > 0) restarts_++;
  }
  logLine(base::Sprintf("started pid %d: %s", p->pid, base::Join(argv, " ")));

  // Serving hangs on a context of its own, not the caller's, because the connection must outlive
  // the call that happened to start it. watch ends it through stop_serving.
  auto [serve_ctx, stop_serving] = base::WithCancel(base::Background());
  p->stop_serving = stop_serving;
  // Captured by copy under a name of its own: clang before 16 captures no structured binding.
  tasks_.go([p, ctx = serve_ctx] {
    (void)p->conn->Serve(ctx);
    p->lane->close();
    p->served.Raise();
  });
  tasks_.go([this, p] { watch(p); });
  tasks_.go([this, p] { watchStdout(p); });

  base::Status init = initialize(ctx, p);
  p->group->started();
  {
    std::lock_guard lock(mu_);
    starting_ = false;
    if (init) {
      gave_up_ = false;
      last_error_.clear();
      return p;
    }
  }
  const base::Error& err = init.error();
  // Tells a caller who left from a core that failed. ctx.Err() is ok while the caller still waits,
  // so a caller's own cancel or deadline makes the exit an expected one and no crash is counted;
  // running over InitTimeout is left for the watcher to judge.
  bool gave_up = ctx.Err() ? false : !base::Is(ctx.Err().error(), ErrInitTooLong);
  if (gave_up && (base::Is(err, base::ErrCanceled) || base::Is(err, base::ErrDeadlineExceeded))) {
    p->group->expectExit();
  } else {
    // A core that died while it was being initialised may already have been
    // counted as a crash by its watcher; the crash's words are the last error
    // then, whichever of the two got here first.
    std::lock_guard lock(mu_);
    if (!p->crash_noted) last_error_ = err.Message();
  }
  if (!p->group->escalate(graces())) p->survivors = true;
  // Gives watch time to finish the teardown, but not without limit, as processes that survive the
  // signals could otherwise hold the start slot.
  p->gone.WaitFor(sup_->options().ShutdownWait + Duration(1000));
  return base::Fail(err);
}

// Sends the first request and checks the answer before the process is marked ready. The time
// allowed is the shorter of InitTimeout and what the caller has left.
base::Status Session::initialize(const base::Context& ctx, const std::shared_ptr<coreProcess>& p) {
  const Options& o = sup_->options();
  auto [ictx, cancel] = base::WithTimeout(ctx, o.InitTimeout);
  coreproto::InitializeParams params;
  params.Protocol = kProtocol;
  params.Root = workDir();
  if (project_.Options) params.Options = *project_.Options;
  params.Paths.Out = outDir();
  params.Paths.Cache = cacheDir();
  params.Trust.Project = p->trusted;
  base::RawJson raw;
  raw.text = TRY(base::ToJson(params));
  base::Result<base::RawJson> answer = callRPC(ictx, p, "initialize", raw);
  cancel();
  const std::string& id = core_.Manifest->ID;
  if (!answer) {
    base::Error err = answer.error();
    // If the inner context ended while the caller's is still live, it was InitTimeout that ran
    // out, so the error says so and spawn doesn't take it for a caller who gave up.
    if ((base::Is(err, base::ErrDeadlineExceeded) || base::Is(err, base::ErrCanceled)) && ctx.Err()) {
      err = ErrInitTooLong;
    }
    if (p->stderr_sink) p->stderr_sink->waitDrained(Duration(200));
    err = describeCallError(err);
    std::string tail = log_->tail(10);
    return base::Fail(base::Errorf("core %s: initialize: %w%s%s", id, err,
                                   tail.empty() ? "" : "\nits stderr ends with:\n" + tail, stdoutNote(*p)));
  }
  coreproto::InitializeResult info;
  // An empty answer leaves info at its defaults, which must still pass the protocol check below.
  if (!answer->text.empty()) {
    if (base::Status s = base::FromJson(answer->text, info); !s) {
      return base::Fail(base::Errorf("core %s: initialize: bad answer to initialize: %w", id, s.error()));
    }
  }
  if (info.Protocol != kProtocol) {
    // A wrong protocol is no crash: the exit is expected, and the error becomes permanent for this
    // digest, since starting the same core again would give the same answer.
    p->group->expectExit();
    base::Error err = base::Errorf("core %s speaks protocol %d, and this app speaks %d", id, info.Protocol, kProtocol);
    std::lock_guard lock(mu_);
    permanent_ = err;
    permanent_for_ = p->code;
    return base::Fail(err);
  }
  p->info = info;
  for (const std::string& c : info.Capabilities) p->caps.names.insert(c);
  // Set last: whoever sees ready as true may read info and caps without a lock, because both were
  // filled in before.
  p->ready = true;
  return base::Ok();
}

// Follows one process from its start to its end and is the one place that clears proc_. The steps
// are in order: the group's end, stderr, stdin, the reading loop, the session's records, the jobs,
// and last of all gone.
void Session::watch(std::shared_ptr<coreProcess> p) {
  const corejob::Graces stop_graces = graces();
  p->group->done().Wait();
  // The leader has exited, but children of its may remain in the group; they are recorded as
  // leftovers and stopped.
  if (!p->group->settle()) {
    p->leftovers = true;
    if (!p->group->escalate(stop_graces)) p->survivors = true;
  }
  p->stderr_sink->finish(Duration(1000));
  if (base::Status s = p->closeStdin(); !s) logLine(base::Sprintf("close core stdin: %v", s.error()));
  // A descendant may still hold stdout open, so the end of the stream might never come. After a
  // short wait the pipe is stopped, which lets the reading loop return.
  if (!p->served.WaitFor(Duration(1000))) p->pipe->stop();
  p->served.Wait();
  p->group->release();
  corejob::exitInfo ex = p->group->exitStatus();
  logLine(base::Sprintf("pid %d %s, signals [%s]", p->pid, ex.String(), base::Join(p->group->signalsSent(), " ")));
  std::vector<std::shared_ptr<corejob::Job>> its_jobs;
  {
    std::lock_guard lock(mu_);
    // Cleared only if it still names this process.
    if (proc_ == p) proc_.reset();
    last_exit_ = ex.String();
    for (auto& [id, r] : jobs_) {
      if (r.proc == p.get()) its_jobs.push_back(r.job);
    }
  }
  const bool expected = p->group->expectedExit();
  if (!expected) noteCrash(std::chrono::duration_cast<Duration>(Clock::now() - p->startedAt), ex.String(), p.get());
  // Told only after served, when the lane has delivered every note that was read, so a result sent
  // just before the exit still counts. Each job gets a task of its own, outside mu_.
  for (const std::shared_ptr<corejob::Job>& job : its_jobs) {
    tasks_.go([job, ex, expected, signals = p->group->signalsSent()] {
      job->processGone(ex.Code, ex.Signal, expected, signals);
    });
  }
  p->stop_serving();
  // Raised last, as ensure, spawn and shutdownLevel2 take it to mean that the teardown is
  // complete.
  p->gone.Raise();
}

// Covers a core that still runs although nobody reads its stdout any more. It either broke the
// stream's rules or closed stdout and didn't exit soon after. This path doesn't call expectExit,
// so unless the exit was expected already, watch takes it for a crash.
void Session::watchStdout(std::shared_ptr<coreProcess> p) {
  p->served.Wait();
  const corejob::Graces stop_graces = graces();
  if (p->gate->faulted()) {
    logLine("stopping the core: " + p->gate->fault());
    if (!p->group->escalate(stop_graces)) p->survivors = true;
  } else if (!p->group->done().WaitFor(Duration(1000)) && !p->group->expectedExit()) {
    logLine(base::Sprintf("pid %d closed its stdout and kept running; stopping it", p->pid));
    if (!p->group->escalate(stop_graces)) p->survivors = true;
  }
}

void Session::installHandlers(const std::shared_ptr<coreProcess>& sp) {
  coreProcess* p = sp.get();  // the connection, and so its handlers, live inside the process
  p->conn->Handle("app/secret", [this, p](const base::Context& ctx,
                                          const base::RawJson& raw) -> base::Result<base::RawJson> {
    // fetch_add gives the count before this call: with a limit of 4, the fifth call at once reads
    // 4, takes its own count back and is refused. Past this point `held` gives the place back on
    // every return.
    if (p->secret_calls.fetch_add(1) >= kSecretPlaces) {
      p->secret_calls.fetch_sub(1);
      return base::Fail(coreproto::Errorf(-32603, "too many calls at once: the limit is %d", kSecretPlaces));
    }
    struct place {
      std::atomic<int>& n;
      ~place() { n.fetch_sub(1); }
    } held{p->secret_calls};
    coreproto::SecretParams params = TRY(coreproto::Bind<coreproto::SecretParams>(raw));
    const std::shared_ptr<Secrets>& provider = sup_->options().Host.Secrets;
    if (!provider) return base::Fail(coreproto::Errorf(-32001, "this app has no secrets to offer"));
    // Checked before the provider is asked, so an untrusted process never makes it prompt or look
    // anything up.
    if (!p->trusted) return base::Fail(coreproto::Errorf(-32001, "the person has not trusted this project"));
    SecretRequest req{core_.Ref(), project_.Root, params.Name, params.Prompt};
    base::Result<std::string> value = provider->Secret(ctx, req);
    if (!value) {
      if (base::Is(value.error(), ErrSecretDenied)) return base::Fail(coreproto::Errorf(-32001, "the person declined"));
      return base::Fail(value.error());
    }
    base::RawJson out;
    out.text = TRY(base::ToJson(coreproto::SecretResult{*value}));
    return out;
  });
  p->conn->OnUnhandled([this, p](coreproto::Wire& note) { onNotification(p, note); });
}

// --- entry points ---

base::Result<corehost::Capabilities> Session::Capabilities(const base::Context& ctx) {
  const coreproc::Manifest& m = *core_.Manifest;
  corehost::Capabilities caps;
  // Levels 0 and 1 are answered from the manifest alone. Only a level 2 core has to be started,
  // because it names its capabilities in its answer to initialize.
  if (m.Level == 0) {
    if (!runCommand().empty()) caps.names.insert("capture");
    return caps;
  }
  if (m.Level == 1) {
    for (const auto& [verb, argv] : m.Commands) {
      if (coreproc::isIn(coreproc::knownVerbs(), verb)) caps.names.insert(verb);
    }
    return caps;
  }
  if (m.Level != 2) return caps;
  TRY_STATUS(waitPredecessor(ctx));
  std::shared_ptr<coreProcess> p = TRY(ensure(ctx, false));
  return p->caps;
}

base::Result<coreproto::InitializeResult> Session::Info(const base::Context& ctx) {
  if (core_.Manifest->Level != 2) return base::Fail(MakeUnsupported(core_.Manifest->ID, "initialize"));
  TRY_STATUS(waitPredecessor(ctx));
  std::shared_ptr<coreProcess> p = TRY(ensure(ctx, false));
  return p->info;
}

base::Result<base::RawJson> Session::Call(const base::Context& ctx, std::string_view verb,
                                          const base::RawJson& params) {
  if (isJobVerb(verb)) return base::Fail(base::Errorf("coreproc: %s is a job; use StartJob", verb));
  {
    std::lock_guard lock(mu_);
    if (stopped_) return base::Fail(ErrShutDown);
  }
  // Gates are asked before any waiting, so a missing grant is reported at once. ensure asks again
  // for level 2, since a grant can change in between and decides how the process runs.
  if (base::Status s = checkGates(ctx, verb, params); !s) {
    stopIfTrustLost(s.error());
    return base::Fail(s.error());
  }
  const std::string& id = core_.Manifest->ID;
  TRY_STATUS(waitPredecessor(ctx));
  if (core_.Manifest->Level == 1) return runVerb(ctx, verb, params);
  if (core_.Manifest->Level != 2) return base::Fail(MakeUnsupported(id, std::string(verb)));
  // A limited verb may run in an untrusted process, while others require the project grant.
  // "doctor" passes false here and "detect" passes true.
  std::shared_ptr<coreProcess> p = TRY(ensure(ctx, !limitedVerb(verb, params)));
  if (!p->caps.Has(verb)) return base::Fail(MakeUnsupported(id, std::string(verb)));
  // The group is held for the length of the call, given back once however it ends.
  struct held {
    std::function<void()> release;
    ~held() { release(); }
  } busy{p->group->busy()};
  base::Result<base::RawJson> answer = callRPC(ctx, p, std::string(verb), params);
  if (!answer) {
    base::Error err = describeCallError(answer.error());
    return base::Fail(base::Errorf("core %s: %s: %w%s", id, verb, err, crashNote(*p, err)));
  }
  return answer;
}

template <class Result, class Params>
base::Result<Result> Session::callTyped(const base::Context& ctx, std::string_view verb, const Params& params) {
  base::RawJson raw;
  raw.text = TRY(base::ToJson(params));
  base::RawJson answer = TRY(Call(ctx, verb, raw));
  Result out;
  // An empty answer counts as a Result with its defaults, not as an error.
  if (answer.text.empty()) return out;
  if (base::Status s = base::FromJson(answer.text, out); !s) {
    const std::string& id = core_.Manifest->ID;
    if (core_.Manifest->Level == 1) {
      return base::Fail(base::Errorf("core %s: %s: stdout is not the JSON expected: %w", id, verb, s.error()));
    }
    return base::Fail(base::Errorf("core %s: %s: bad answer to %s: %w", id, verb, verb, s.error()));
  }
  return out;
}

base::Result<std::vector<coreproto::DoctorCheck>> Session::Doctor(const base::Context& ctx, std::string scope) {
  coreproto::DoctorParams params;
  params.Scope = std::move(scope);
  coreproto::DoctorResult result = TRY(callTyped<coreproto::DoctorResult>(ctx, "doctor", params));
  return std::move(result.Checks);
}

base::Result<coreproto::DetectResult> Session::DetectStack(const base::Context& ctx) {
  coreproto::DetectParams params;
  params.Root = workDir();
  return callTyped<coreproto::DetectResult>(ctx, "detect", params);
}

base::Result<coreproto::DiscoverResult> Session::Discover(const base::Context& ctx,
                                                          const coreproto::DiscoverParams& params) {
  return callTyped<coreproto::DiscoverResult>(ctx, "discover", params);
}

// --- shutdown ---

void Session::askToStop(const base::Context& ctx, const std::shared_ptr<coreProcess>& p, ShutdownReport& report) {
  // Asks politely first: a "shutdown" request, then the "exit" note, which is sent even if the
  // request failed. A process that can't take calls is only described in the report.
  if (usable(*p)) {
    base::Result<base::RawJson> answer = callRPC(ctx, p, "shutdown", base::RawJson{"{}"});
    if (!answer) report.AnswerError = describeCallError(answer.error()).Message();
    base::Signal written;
    // Writing can block when the core no longer reads its stdin, so it runs as a task and the wait
    // for it ends with the context.
    tasks_.go([p, written] {
      (void)p->conn->NotifyRaw("exit", base::RawJson{"{}"});
      written.Raise();
    });
    base::Select({written.Case(), ctx.Case()});
  } else if (p->group->exited()) {
    report.AnswerError = "it had exited by itself before it was asked";
  } else if (p->ready.load()) {
    report.AnswerError = "it had closed its stdout before it was asked";
  }
}

void Session::shutdownLevel2(const base::Context& ctx, const std::shared_ptr<coreProcess>& p,
                             ShutdownReport& report) {
  const Options& o = sup_->options();
  // Marked before the core is asked, so that its exit isn't counted as a crash and restarted. The
  // steps then grow firmer: a request, the end of stdin, a wait up to ShutdownWait, and signals.
  p->group->expectExit();
  std::function<void()> hold = p->group->busy();
  auto [sctx, cancel] = base::WithTimeout(ctx, o.ShutdownWait);
  askToStop(sctx, p, report);
  if (base::Status s = p->closeStdin(); !s) logLine(base::Sprintf("close core stdin: %v", s.error()));
  base::Select({p->group->done().Case(), sctx.Case()});
  if (!p->group->exited()) {
    if (!p->group->escalate(graces())) p->survivors = true;
  }
  // The exit status is read next, so the end is awaited, except when survivors mean it might never
  // come.
  if (!p->survivors.load()) p->group->done().Wait();
  corejob::exitInfo ex{};
  if (p->group->exited()) {
    ex = p->group->exitStatus();
    report.Exit = ex.String();
  }
  // Leftovers are known for certain only once watch has finished. If the caller's context ends
  // first, the report says it was cut short.
  if (base::Select({p->gone.Case(), ctx.Case()}) == 0) {
    report.Leftovers = p->leftovers.load();
  } else {
    report.CutShort = true;
  }
  report.Signals = p->group->signalsSent();
  report.Survivors = p->survivors.load();
  report.Escaped = p->group->leftGroup();
  // Clean means the core left by itself when asked. Exit code 0 after a signal had been sent is
  // not clean; processes that left the group are reported but don't count here.
  report.Clean = !report.Exit.empty() && ex.Code == 0 && ex.Signal.empty() && report.Signals.empty() &&
                 !report.Leftovers && !report.Survivors && !report.CutShort && report.AnswerError.empty();
  cancel();
  hold();
}

// Safe to call again: stop_ runs only the first time. Jobs are cancelled before the process is
// stopped, because a job that lost its process first would read as failed.
ShutdownReport Session::Shutdown(const base::Context& ctx) {
  ShutdownReport report;
  report.CoreID = core_.Manifest->ID;
  report.Project = project_.Root;
  std::vector<commandJob> commands;
  std::vector<std::shared_ptr<corejob::Job>> snapshot;
  {
    std::lock_guard lock(mu_);
    if (!stopped_) {
      // Set together with the cancel under one lock, so anyone woken by it finds stopped_ true in
      // stoppedOr and reports a shutdown.
      stopped_ = true;
      stop_();
    }
    cancelRestartLocked();
    for (auto& [ptr, c] : cmd_jobs_) {
      commands.push_back(c);
      snapshot.push_back(c.job);
    }
    for (auto& [id, r] : jobs_) snapshot.push_back(r.job);
  }
  // Asked to stop: their ends read as those of cancelled jobs.
  for (const auto& job : snapshot) job->requestCancel();
  bool took = false;
  // Takes the start slot and gives it straight back, which waits for a start in progress to
  // finish. After that proc_ is final, since ensure refuses new starts once stopped_ is set.
  if (base::Select({start_sem_.SendCase(1, &took), ctx.Case()}) == 0 && took) start_sem_.TryRecv();
  std::shared_ptr<coreProcess> p;
  {
    std::lock_guard lock(mu_);
    p = proc_;
  }
  if (p) shutdownLevel2(ctx, p, report);
  stopJobGroups(commands, report);
  // The running verbs and job command starts end with the shutdown context.
  {
    // The condition variable isn't woken when ctx ends, so the wait is cut into short pieces that
    // look at both.
    std::unique_lock lock(mu_);
    while (verbs_ > 0 && ctx.Err()) verbs_cv_.wait_for(lock, Duration(10));
  }
  std::vector<commandJob> later;
  {
    std::lock_guard lock(mu_);
    // A command job may have been added after the first snapshot by a start that was already
    // running. Those are found here by comparing with the snapshot and stopped in a second round.
    jobs_taken_ = true;
    for (auto& [ptr, c] : cmd_jobs_) {
      if (std::find(snapshot.begin(), snapshot.end(), c.job) == snapshot.end()) later.push_back(c);
    }
  }
  for (const commandJob& c : later) {
    c.job->requestCancel();
    snapshot.push_back(c.job);
  }
  stopJobGroups(later, report);
  // The log is closed after these waits, so that what the jobs write while ending can still reach
  // it.
  for (const auto& job : snapshot) (void)job->Wait(ctx);
  log_->close();
  return report;
}

}  // namespace tandrel::corehost
