// Both ends of a parse worker: the child's loop of header, source, watched
// parse and answer; the parent's pool, which reuses sound workers, drops
// failed ones, and turns a watchdog or wall-clock death into a time-out.
#include "symbols/indexer/worker.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "base/format.h"
#include "procgroup/command.h"

namespace tandrel::symbols::indexer {

namespace {

using namespace std::chrono_literals;

constexpr auto kAwaitRequest = 200us;
constexpr auto kAwaitAnswer = 100us;
// The usual largest pipe an unprivileged process may ask for.
constexpr int kWorkerPipeBytes = 1 << 20;

// Requests and answers alternate within tens of microseconds, about what a
// sleeping thread (on a virtual machine, a halted processor) takes to wake:
// a reader that expects the other end soon looks for a short while before
// it sleeps in read.
void awaitSoon(const fdReader& r, std::chrono::nanoseconds budget) {
  if (r.Buffered() > 0) return;
  const auto until = std::chrono::steady_clock::now() + budget;
  pollfd p{r.FD(), POLLIN, 0};
  while (::poll(&p, 1, 0) == 0 && std::chrono::steady_clock::now() < until) {
  }
}

// Writes what the input pipe takes now of the kept rest of a request behind;
// whether none is left.
bool sendUnsent(parseWorker& w) {
  if (w.unsent.empty()) return true;
  auto n = procgroup::WriteSome(w.proc->In(), w.unsent);
  // A failed write leaves the rest: the worker is gone, and its next answer
  // read fails.
  if (!n) return false;
  w.unsent.erase(0, *n);
  return w.unsent.empty();
}

std::string requestBytes(treesitter::Language lang, std::string_view src,
                         std::chrono::nanoseconds timeout, int64_t max_memory) {
  workerRequest req;
  req.Language = static_cast<int64_t>(lang);
  req.TimeoutMs = timeout < 0ns ? -1 : (timeout.count() + 999'999) / 1'000'000;
  req.MaxMemory = max_memory;
  req.Size = static_cast<int64_t>(src.size());
  // Header and source in one write: the worker wakes once for both.
  std::string msg(sizeof req, '\0');
  std::memcpy(msg.data(), &req, sizeof req);
  msg.append(src);
  return msg;
}

base::Error badAnswer(const workerResponse& h) {
  return base::Errorf("indexer: a bad answer: {ErrorSize:%d Words:%d}", h.ErrorSize, h.Words);
}

}  // namespace

wallWatch::~wallWatch() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void wallWatch::start(std::chrono::nanoseconds limit, std::function<void()> on_fire) {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    deadline_ = std::chrono::steady_clock::now() + limit;
    fired_ = false;
    onFire_ = std::move(on_fire);
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    // A thread waiting for an earlier deadline finds this one when it wakes;
    // not waking it on every request saves a switch to it per request.
    wake = !waitingUntil_ || *deadline_ < *waitingUntil_;
  }
  if (wake) cv_.notify_all();
}

bool wallWatch::stop() {
  std::lock_guard lock(mu_);
  deadline_.reset();
  return std::exchange(fired_, false);
}

void wallWatch::loop() {
  std::unique_lock lock(mu_);
  while (!quit_) {
    if (!deadline_) {
      cv_.wait(lock);
      continue;
    }
    waitingUntil_ = *deadline_;
    cv_.wait_until(lock, *waitingUntil_,
                   [&] { return quit_ || !deadline_ || *deadline_ < *waitingUntil_; });
    waitingUntil_.reset();
    if (quit_ || !deadline_ || std::chrono::steady_clock::now() < *deadline_) continue;
    // Under the lock, so stop() returns only after the kill.
    deadline_.reset();
    fired_ = true;
    onFire_();
  }
}

base::Error makeWorkerStartError(base::Error cause) {
  std::string text = "start a parser worker: " + cause.Message();
  return base::WithPayload(text, workerStartError{text}, {std::move(cause)});
}

base::Result<std::vector<uint32_t>> parseWatched(const treesitter::Library& lib, cpuWatch& watch,
                                                 const workerRequest& req, std::string_view src) {
  std::chrono::nanoseconds t = std::chrono::milliseconds(req.TimeoutMs);
  if (req.TimeoutMs == 0) {
    t = std::chrono::milliseconds(treesitter::TimeoutMillis(0ns, src.size()));
  }
  watch.arm(cpuBudget(t));
  auto words = lib.ParseWords(static_cast<treesitter::Language>(req.Language), src, t,
                              req.MaxMemory, 0);
  watch.disarm();
  return words;
}

base::Status writeAnswer(int fd, const std::vector<uint32_t>& words, const base::Status& err) {
  const std::string text = err ? "" : err.error().Message();
  workerResponse h{static_cast<int64_t>(text.size()), static_cast<int64_t>(words.size())};
  std::string out(sizeof h, '\0');
  std::memcpy(out.data(), &h, sizeof h);
  out += text;
  out.append(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t));
  return writeAll(fd, out);
}

base::Status ServeWorker(int in, int out) {
  serving s = TRY(startServing(out));
  fdReader reader(in, kHelperReadBuffer);
  for (;;) {
    workerRequest req;
    awaitSoon(reader, kAwaitRequest);
    if (auto read = reader.ReadFull(reinterpret_cast<char*>(&req), sizeof req); !read) {
      if (base::Is(read.error(), ErrEOF)) return base::Ok();
      return base::Fail(read.error());
    }
    if (static_cast<uint64_t>(req.Size) > static_cast<uint64_t>(kMaxRequestSize)) {
      return base::Fail(base::Errorf("indexer: a request of %d bytes", req.Size));
    }
    std::string src(static_cast<size_t>(req.Size), '\0');
    if (auto read = reader.ReadFull(src.data(), src.size()); !read) {
      if (base::Is(read.error(), ErrEOF)) return base::Fail(ErrUnexpectedEOF);
      return base::Fail(read.error());
    }
    base::Status err;
    std::vector<uint32_t> words;
    if (req.Language < 0 || req.Language > static_cast<int64_t>(treesitter::Language::kErb)) {
      err = base::Fail(base::Errorf("indexer: no language %d", req.Language));
    } else if (auto parsed = parseWatched(*s.library, *s.watch, req, src)) {
      words = std::move(*parsed);
    } else {
      err = base::Fail(parsed.error());
    }
    TRY_STATUS(writeAnswer(out, words, err));
  }
}

base::Status writeRequest(parseWorker& w, treesitter::Language lang, std::string_view src,
                          std::chrono::nanoseconds timeout, int64_t max_memory) {
  ++w.requests;
  if (!w.unsent.empty()) {
    TRY_STATUS(procgroup::WriteAll(w.proc->In(), w.unsent));
    w.unsent.clear();
  }
  return procgroup::WriteAll(w.proc->In(), requestBytes(lang, src, timeout, max_memory));
}

base::Result<std::vector<uint32_t>> readAnswer(parseWorker& w) {
  fdReader& r = w.proc->Reader();
  awaitSoon(r, kAwaitAnswer);
  workerResponse h;
  TRY_STATUS(r.ReadFull(reinterpret_cast<char*>(&h), sizeof h));
  if (h.ErrorSize < 0 || h.Words < 0 || h.ErrorSize > kMaxAnswerError ||
      h.Words > kMaxAnswerBytes / 4) {
    return base::Fail(badAnswer(h));
  }
  if (h.ErrorSize > 0) {
    std::string text(static_cast<size_t>(h.ErrorSize), '\0');
    TRY_STATUS(r.ReadFull(text.data(), text.size()));
    return base::Fail(base::WithPayload(text, parserAnswer{text}));
  }
  std::vector<uint32_t> words(static_cast<size_t>(h.Words));
  TRY_STATUS(r.ReadFull(reinterpret_cast<char*>(words.data()), words.size() * sizeof(uint32_t)));
  return words;
}

base::Result<std::vector<uint32_t>> roundTrip(parseWorker& w, treesitter::Language lang,
                                              std::string_view src,
                                              std::chrono::nanoseconds timeout,
                                              int64_t max_memory) {
  TRY_STATUS(writeRequest(w, lang, src, timeout, max_memory));
  return readAnswer(w);
}

workerPool::workerPool(base::Context ctx, std::string helper, std::vector<std::string> env,
                       std::chrono::nanoseconds wall_limit)
    : ctx_(std::move(ctx)),
      helper_(std::move(helper)),
      env_(std::move(env)),
      wallLimit_(wall_limit > 0ns ? wall_limit : kDefaultWallLimit) {}

base::Result<std::unique_ptr<parseWorker>> workerPool::start() {
  auto proc = StartHelper(ctx_, "start a parser worker", helper_, {"index", "--parse-worker"},
                          env_, std::min<std::chrono::nanoseconds>(wallLimit_, kMaxGreetingWait));
  if (!proc) return base::Fail(makeWorkerStartError(proc.error()));
  auto w = std::make_unique<parseWorker>();
  w->proc = std::move(*proc);
  // Pipes of a megabyte let most requests wait behind the one being parsed,
  // and most answers be written before this side reads them. Only advice:
  // a refused size (a user's pipe quota) leaves the default.
  (void)::fcntl(w->proc->In(), F_SETPIPE_SZ, kWorkerPipeBytes);
  (void)::fcntl(w->proc->Reader().FD(), F_SETPIPE_SZ, kWorkerPipeBytes);
  // Requests go behind through writes that never wait; the others wait in
  // poll instead of in write.
  const int flags = ::fcntl(w->proc->In(), F_GETFL);
  w->writesBehind = flags >= 0 && ::fcntl(w->proc->In(), F_SETFL, flags | O_NONBLOCK) == 0;
  return w;
}

base::Result<std::unique_ptr<parseWorker>> workerPool::get() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto w = std::move(idle_.back());
      idle_.pop_back();
      return w;
    }
  }
  return start();
}

void workerPool::put(std::unique_ptr<parseWorker> w) {
  std::lock_guard lock(mu_);
  idle_.push_back(std::move(w));
}

void workerPool::close() {
  std::vector<std::unique_ptr<parseWorker>> idle;
  {
    std::lock_guard lock(mu_);
    idle.swap(idle_);
  }
  for (auto& w : idle) w->proc->Stop();
}

void workerPool::guard(parseWorker& w) {
  parseWorker* raw = &w;
  w.watch.start(wallLimit_, [raw] {
    raw->overrun.store(true);
    raw->proc->Kill();
  });
}

base::Result<sentParse> workerPool::send(const std::string& path, treesitter::Language lang,
                                         std::string_view src,
                                         std::chrono::nanoseconds timeout, int64_t max_memory) {
  sentParse sent{TRY(get()), path, base::Ok()};
  guard(*sent.worker);
  sent.written = writeRequest(*sent.worker, lang, src, timeout, max_memory);
  sent.number = sent.worker->requests;
  return sent;
}

std::optional<sentParse> workerPool::sendBehind(const sentParse& first, const std::string& path,
                                                treesitter::Language lang, std::string_view src,
                                                std::chrono::nanoseconds timeout,
                                                int64_t max_memory) {
  if (!first.worker || !first.written || !first.worker->writesBehind) return std::nullopt;
  parseWorker& w = *first.worker;
  if (!sendUnsent(w)) return std::nullopt;
  std::string msg = requestBytes(lang, src, timeout, max_memory);
  auto n = procgroup::WriteSome(w.proc->In(), msg);
  if (n && *n == 0) return std::nullopt;
  sentParse behind{nullptr, path, base::Ok(), ++w.requests};
  if (!n) {
    // The worker is gone; the request goes again once the first is received.
    behind.written = base::Fail(n.error());
  } else if (*n < msg.size()) {
    msg.erase(0, *n);
    w.unsent = std::move(msg);
    w.unsentOf = behind.number;
  }
  return behind;
}

base::Result<std::vector<uint32_t>> workerPool::receive(sentParse sent, bool* overran) {
  return finish(std::move(sent), nullptr, overran);
}

base::Result<std::vector<uint32_t>> workerPool::receive(sentParse sent, sentParse& behind,
                                                        bool* overran) {
  auto words = finish(std::move(sent), &behind.worker, overran);
  if (behind.worker) guard(*behind.worker);
  return words;
}

base::Result<std::vector<uint32_t>> workerPool::finish(sentParse sent,
                                                       std::unique_ptr<parseWorker>* keep,
                                                       bool* overran) {
  std::unique_ptr<parseWorker>& w = sent.worker;
  if (sent.written && !w->unsent.empty()) {
    if (w->unsentOf == sent.number) {
      // This request's own rest. Every answer before it has been read, so the
      // worker reads on until it has the whole request, and this write ends.
      sent.written = procgroup::WriteAll(w->proc->In(), w->unsent);
      w->unsent.clear();
    } else {
      // A later request's: the worker writes this answer without reading
      // more, so only what fits now goes.
      (void)sendUnsent(*w);
    }
  }
  base::Result<std::vector<uint32_t>> words = base::Fail(base::Error("not sent"));
  if (sent.written) {
    words = readAnswer(*w);
  } else {
    words = base::Fail(sent.written.error());
  }
  const bool fired = w->watch.stop();
  if (overran != nullptr) *overran = fired || w->overrun.load();
  const parserAnswer* answer = words ? nullptr : base::As<parserAnswer>(words.error());
  if (words || answer != nullptr) {
    if (fired) {
      w->proc->Stop();
    } else if (keep != nullptr) {
      *keep = std::move(w);
    } else {
      put(std::move(w));
    }
    if (answer != nullptr) return base::Fail(base::Error(answer->message));
    return words;
  }
  base::Error failed = w->proc->Fail("parse " + sent.path, words.error());
  if (w->overrun.load() || w->proc->ExitCode() == kCPUExitStatus) {
    return base::Fail(treesitter::ErrParseTimeout);
  }
  return base::Fail(failed);
}

base::Result<std::vector<uint32_t>> workerPool::parse(const base::Context& ctx,
                                                      const std::string& path,
                                                      treesitter::Language lang,
                                                      std::string_view src,
                                                      std::chrono::nanoseconds timeout,
                                                      int64_t max_memory, bool* overran) {
  (void)ctx;  // the workers are bound to the pass's context, which kills them
  return receive(TRY(send(path, lang, src, timeout, max_memory)), overran);
}

}  // namespace tandrel::symbols::indexer
