// Helper children from the parent's side: started on procgroup's command with
// pipes, stderr copied into a bounded tail, a waiter that notes the exit, and
// the greeting read beside a timer.
#include "symbols/helper.h"

#include <cerrno>
#include <future>

#include "base/duration.h"
#include "base/format.h"
#include "base/log.h"
#include "text/unicode.h"

namespace tandrel::symbols {

namespace {

using namespace std::chrono_literals;
// How long Stop waits for the child to exit by itself before it kills it.
constexpr auto kStopGrace = 2s;

// True for errors that only tell that the pipe to the helper has gone: end of input, EPIPE, EBADF.
// Summary leaves these out, since the exit status and stderr say more about why.
bool sayNothing(const base::Error& err) {
  if (base::Is(err, ErrEOF) || base::Is(err, ErrUnexpectedEOF)) return true;
  const base::Errno* e = base::As<base::Errno>(err);
  return e != nullptr && (e->code == EPIPE || e->code == EBADF);
}

}  // namespace

// Keeps the first half of limit_ for good and the latest half in a sliding tail, so both the start
// of a crash and its last words survive. With a limit of 10, writing "abcdefghijkl" leaves "abcde"
// in head_ and "hijkl" in tail_. Returns the full size, dropped bytes included.
size_t StderrTail::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  const size_t half = limit_ / 2;
  const size_t n = bytes.size();
  if (head_.size() < half) {
    const size_t take = std::min(half - head_.size(), bytes.size());
    head_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
  tail_.append(bytes);
  if (tail_.size() > half) tail_.erase(0, tail_.size() - half);
  return n;
}

std::string StderrTail::String() const {
  std::lock_guard lock(mu_);
  return head_ + tail_;
}

std::string stderrSummary(std::string_view text) {
  text = text::TrimSpace(text);
  if (text.empty()) return "";
  std::vector<std::string_view> lines;
  while (true) {
    const size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  // The prefixes are the outer loop, so their order outranks the order of lines: a "fatal error:"
  // line wins over a "panic:" line printed before it. With no match the last line is used, which
  // is not blank because the text was trimmed.
  for (std::string_view prefix : {"fatal error:", "panic:", "SIG", "tandrel"}) {
    for (std::string_view line : lines) {
      if (line.starts_with(prefix)) return std::string(text::TrimSpace(line));
    }
  }
  return std::string(text::TrimSpace(lines.back()));
}

std::string HelperError::Summary() const {
  std::vector<std::string> parts;
  if (!Exit.empty()) parts.push_back(Exit);
  std::string cause;
  if (Err && !sayNothing(*Err)) cause = Err->Message();
  // A cause the error-output line already holds is said once, by that line.
  const std::string tail = stderrSummary(Stderr);
  if (!cause.empty() && (tail.empty() || tail.find(cause) == std::string::npos)) {
    parts.push_back(cause);
  }
  if (!tail.empty()) parts.push_back(tail);
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ": ") + p;
  return out;
}

std::string HelperError::Error() const {
  const std::string summary = Summary();
  if (summary.empty()) return "tandrel helper failed during " + Op;
  return base::Sprintf("tandrel helper failed during %s: %s", Op, summary);
}

base::Error MakeHelperError(HelperError e) {
  std::vector<base::Error> causes;
  if (e.Err) causes.push_back(*e.Err);
  // The text is built before e is moved into the payload, as it reads e's fields.
  std::string text = e.Error();
  return base::WithPayload(std::move(text), std::move(e), std::move(causes));
}

// The wait checks stopped_ under the lock, so a stop that comes before the thread starts waiting
// is still seen.
killTimer::killTimer(std::chrono::nanoseconds limit, std::function<void()> on_fire) {
  task_ = std::thread([this, limit, on_fire = std::move(on_fire)] {
    std::unique_lock lock(mu_);
    if (cv_.wait_for(lock, limit, [&] { return stopped_; })) return;
    fired_ = true;
    // on_fire runs without mu_, so a stop called meanwhile can set its flag and then wait in join.
    lock.unlock();
    on_fire();
  });
}

// Returns whether the limit ran out first. The join means on_fire has finished by then, so on_fire
// must not call stop itself.
bool killTimer::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
  if (task_.joinable()) task_.join();
  std::lock_guard lock(mu_);
  return fired_;
}

HelperProcess::~HelperProcess() { Stop(); }

bool HelperProcess::waitDone(std::optional<std::chrono::nanoseconds> limit) {
  std::unique_lock lock(mu_);
  if (!limit) {
    doneCv_.wait(lock, [&] { return done_; });
    return true;
  }
  return doneCv_.wait_for(lock, *limit, [&] { return done_; });
}

bool HelperProcess::exited() const {
  std::lock_guard lock(mu_);
  return done_;
}

// Gives -1 while the child has not been reaped; after that a recorded status is preferred to the
// error from Wait.
int HelperProcess::ExitCode() const {
  std::lock_guard lock(mu_);
  if (!done_) return -1;
  if (status_) return status_->code;
  if (!exit_) return 0;
  return procgroup::ExitCodeOf(*exit_);
}

int HelperProcess::signal() const {
  std::lock_guard lock(mu_);
  return status_ ? status_->signal : 0;
}

void HelperProcess::Kill() {
  killed_.store(true);
  if (!cmd_) return;
  // A child that exited just before the kill is no failure, so ErrProcessDone is not logged.
  if (auto s = cmd_->Kill(); !s && !base::Is(s.error(), procgroup::ErrProcessDone)) {
    base::Log("symbols", "symbols: kill helper: %v", s.error());
  }
}

// stopMu_ is held throughout, so a second caller returns only once the first has finished the
// shutdown. Calling it again does nothing.
void HelperProcess::Stop() {
  std::lock_guard stop(stopMu_);
  if (stopped_) return;
  stopped_ = true;
  in_.Reset();
  if (waiter_.joinable()) {
    if (!waitDone(kStopGrace)) {
      Kill();
      waitDone(std::nullopt);
    }
    waiter_.join();
  }
  // The greeter reads through out_'s descriptor, so it is joined before out_ is released.
  if (greeter_.joinable()) greeter_.join();
  out_.Reset();
}

// Stops the helper first: the waiter has then been joined and status_ is final. Exit stays empty
// for a successful status.
base::Error HelperProcess::Fail(std::string op, base::Error err) {
  Stop();
  HelperError e;
  e.Op = std::move(op);
  e.Helper = helper_;
  e.Stderr = stderr_->String();
  e.Err = std::move(err);
  {
    std::lock_guard lock(mu_);
    if (status_ && !status_->Success()) e.Exit = status_->String();
  }
  return MakeHelperError(std::move(e));
}

base::Result<std::unique_ptr<HelperProcess>> StartHelper(const base::Context& ctx, std::string op,
                                                         std::string helper,
                                                         std::vector<std::string> args,
                                                         std::vector<std::string> env,
                                                         std::chrono::nanoseconds wait) {
  auto failed = [&](base::Error err) {
    HelperError e;
    e.Op = op;
    e.Helper = helper;
    e.Err = std::move(err);
    return base::Fail(MakeHelperError(std::move(e)));
  };
  if (helper.empty()) return failed(base::Error("no helper path was given"));
  std::unique_ptr<HelperProcess> p(new HelperProcess());
  p->helper_ = helper;
  p->cmd_ = std::make_unique<procgroup::Cmd>(helper, std::move(args));
  procgroup::Cmd& cmd = *p->cmd_;
  if (!env.empty()) cmd.env = std::move(env);
  cmd.stdin_from = procgroup::Input::Pipe();
  cmd.stdout_to = procgroup::Output::Pipe();
  // The sink captures its own copy of stderr_, not p.
  cmd.stderr_to = procgroup::Output::Sink(
      [tail = p->stderr_](std::string_view chunk) { tail->Write(chunk); });
  cmd.ctx = ctx;
  if (auto started = cmd.Start(); !started) {
    // Without cmd_, Kill has nothing to signal when p is destroyed.
    p->cmd_.reset();
    return failed(started.error());
  }
  p->pid_ = cmd.Pid();
  p->in_ = cmd.StdinPipe();
  p->out_ = cmd.StdoutPipe();
  p->reader_ = std::make_unique<fdReader>(p->out_.Get(), kHelperReadBuffer);
  // The threads hold a bare pointer. It stays valid when the unique_ptr is returned, and the
  // destructor's Stop joins both threads before the members go.
  HelperProcess* raw = p.get();
  p->waiter_ = std::thread([raw] {
    base::Status st = raw->cmd_->Wait();
    std::lock_guard lock(raw->mu_);
    if (!st) raw->exit_ = st.error();
    raw->status_ = raw->cmd_->Exit();
    // Set in the same locked section as exit_ and status_, so whoever sees done_ sees the results
    // too.
    raw->done_ = true;
    raw->doneCv_.notify_all();
  });
  struct said {
    ServeHello hello;
    base::Status err;
  };
  auto promise = std::make_shared<std::promise<said>>();
  std::future<said> greeting = promise->get_future();
  p->greeter_ = std::thread([raw, promise] {
    said s;
    s.err = readJSONLine(*raw->reader_, s.hello);
    promise->set_value(std::move(s));
  });
  // On a timeout Fail still has to stop the child, so the call can outlast wait: with a wait of 5s
  // and a child that ignores its closed stdin, about 7s.
  if (greeting.wait_for(wait) != std::future_status::ready) {
    return base::Fail(p->Fail(
        op, base::Errorf("no answer from the helper in %s", base::FormatDuration(wait))));
  }
  said s = greeting.get();
  if (!s.err) return base::Fail(p->Fail(op, s.err.error()));
  // A helper that answers but is not ready supplies the cause in its own words.
  if (!s.hello.Ready) return base::Fail(p->Fail(op, base::Error(s.hello.Error)));
  p->hello_ = std::move(s.hello);
  return p;
}

}  // namespace tandrel::symbols
