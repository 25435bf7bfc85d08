// The outline server: after its greeting, one JSON request line and its raw
// source bytes in, one JSON answer line out, strictly in turn, each parse
// under the process's CPU watch.
#include "symbols/indexer/serve.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "base/format.h"
#include "base/json_codec.h"
#include "symbols/helper_io.h"
#include "symbols/indexer/outline.h"

namespace tandrel::symbols::indexer {

namespace {

using namespace std::chrono_literals;
// Also bounds how late an overrun is noticed, as the budget is compared once per tick.
constexpr auto kTick = 200ms;

}  // namespace

std::chrono::nanoseconds processCPU() {
  timespec ts{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0ns;
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// An early or spurious wake merely checks the budget sooner. The process is ended with _exit
// because the parse holds another thread that can't be asked to stop, and no destructors should
// run under it.
cpuWatch::cpuWatch() {
  task_ = std::thread([this] {
    std::unique_lock lock(mu_);
    while (!done_) {
      wake_.wait_for(lock, kTick);
      if (done_) break;
      if (armed_ && processCPU() - begin_ > budget_) ::_exit(kCPUExitStatus);
    }
  });
}

void cpuWatch::arm(std::chrono::nanoseconds budget) {
  std::lock_guard lock(mu_);
  begin_ = processCPU();
  budget_ = budget;
  armed_ = budget > 0ns;
}

void cpuWatch::disarm() {
  std::lock_guard lock(mu_);
  armed_ = false;
}

// Joins outside the lock, which the thread needs to see done_ and leave. A second call, such as
// the destructor's after an explicit close, finds nothing to join.
void cpuWatch::close() {
  {
    std::lock_guard lock(mu_);
    done_ = true;
  }
  wake_.notify_all();
  if (task_.joinable()) task_.join();
}

std::chrono::nanoseconds cpuBudget(std::chrono::nanoseconds t) {
  if (t <= 0ns) return 0ns;
  // A time-out of 1 s gives 3 s, and one of 5 s gives 10 s.
  return t + std::max<std::chrono::nanoseconds>(t, 2s);
}

base::Result<serving> startServing(int fd) {
  const auto& lib = treesitter::Default();
  if (!lib) {
    ServeHello hello{false, "", lib.error().Message()};
    base::Status sent = sendLine(fd, hello);
    if (!sent) return base::Fail(base::Join({lib.error(), sent.error()}));
    return base::Fail(lib.error());
  }
  TRY_STATUS(sendLine(fd, ServeHello{true, ParserString(*lib), ""}));
  return serving{&*lib, std::make_unique<cpuWatch>()};
}

namespace {

// One answer, or the failure that leaves the stream out of step.
base::Result<ServeResponse> answer(fdReader& in, cpuWatch& watch, const std::string& line) {
  ServeRequest req;
  TRY_STATUS(base::FromJson(line, req));
  if (req.Size < 0) return base::Fail(base::Errorf("indexer: a request of %d bytes", req.Size));
  Outlined out;
  if (req.Size > kMaxSource) {
    // The source bytes follow the request line even when they are too many to parse. Reading them
    // off keeps the next line the start of a request.
    TRY_STATUS(in.Discard(req.Size));
    out = Oversized(req.Path, req.Size);
  } else {
    std::string src(static_cast<size_t>(req.Size), '\0');
    if (auto read = in.ReadFull(src.data(), src.size()); !read) {
      // An end of input inside the source is a broken request, unlike one between requests, which
      // ends Serve without an error.
      if (base::Is(read.error(), ErrEOF)) return base::Fail(ErrUnexpectedEOF);
      return base::Fail(read.error());
    }
    const auto t = std::chrono::milliseconds(
        treesitter::TimeoutMillis(0ns, static_cast<uint64_t>(src.size())));
    watch.arm(cpuBudget(t));
    out = OutlineFile(req.Path, src);
    watch.disarm();
  }
  ServeResponse resp;
  if (!out.Err) {
    resp.Error = out.Err.error().Message();
    // An error with a quality state still carries its outline, so the caller gets both.
    if (out.Outline.Quality.State.empty()) return resp;
  }
  resp.Outline = std::move(out.Outline);
  return resp;
}

}  // namespace

base::Status Serve(int in, int out) {
  serving s = TRY(startServing(out));
  fdReader reader(in, kServeReadBuffer);
  for (;;) {
    auto line = reader.ReadLine();
    if (!line) {
      if (base::Is(line.error(), ErrEOF)) return base::Ok();
      return base::Fail(line.error());
    }
    // A failed parse travels inside the response and the loop goes on; a failure returned here
    // ends the server, since the position in the stream is no longer known.
    ServeResponse resp = TRY(answer(reader, *s.watch, *line));
    TRY_STATUS(sendLine(out, resp));
  }
}

}  // namespace tandrel::symbols::indexer
