// The live display connection: the "mirror/display" handshake, the token
// line over IPv4 loopback, the frame reader and the input writer.
#include "app/live/live_display.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include "app/map/map.h"
#include "app/root/problem.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "coreproto/messages.h"
#include "coreproto/stream.h"
#include "store/capture/project_view.h"

namespace tandrel::app {

namespace {

using Steady = std::chrono::steady_clock;
// Covers the whole connection attempt, however many polls it takes.
constexpr auto kConnectWait = std::chrono::seconds(5);
constexpr auto kWriteWait = std::chrono::seconds(3);
constexpr auto kClipboardWait = std::chrono::seconds(5);
// The exact length of a token in bytes; dialLiveDisplay refuses an answer with a shorter or longer
// one.
constexpr size_t kTokenSize = 48;

base::Error errnoError(std::string_view what, int err) {
  return base::Errorf("%s: %s", what, std::strerror(err));
}

// The port of "127.0.0.1:PORT"; nothing for any other host or a bad port.
std::optional<uint16_t> loopbackPort(std::string_view address) {
  constexpr std::string_view host = "127.0.0.1:";
  if (!address.starts_with(host)) return std::nullopt;
  std::string_view port = address.substr(host.size());
  // Five digits at most keep n below 100000, so the sum can't overflow before the range check.
  // Leading zeros pass: "00080" is port 80.
  if (port.empty() || port.size() > 5) return std::nullopt;
  uint32_t n = 0;
  for (char ch : port) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(ch - '0');
  }
  if (n == 0 || n > 65535) return std::nullopt;
  return static_cast<uint16_t>(n);
}

// On success the caller owns the returned descriptor; each failure after the socket is made closes
// it here.
base::Result<int> connectLoopback(const base::Context& ctx, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return base::Fail(errnoError("dial tcp: socket", errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string where = base::Sprintf("dial tcp 127.0.0.1:%d", port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) {
      // The error is built before close, which may change errno.
      base::Error e = errnoError(where + ": connect", errno);
      ::close(fd);
      return base::Fail(e);
    }
    const auto until = Steady::now() + kConnectWait;
    for (;;) {
      // Err() tests false once the context has ended, here and throughout the file.
      if (!ctx.Err()) {
        ::close(fd);
        return base::Fail(ctx.Err().error());
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now());
      if (left.count() <= 0) {
        ::close(fd);
        return base::Fail(base::Errorf("%s: i/o timeout", where));
      }
      pollfd p{fd, POLLOUT, 0};
      // Waits at most 100 ms at a time, so the end of the context is noticed long before the
      // deadline; with 30 ms left it waits 30.
      int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        base::Error e = errnoError(where + ": poll", errno);
        ::close(fd);
        return base::Fail(e);
      }
      if (n == 0) continue;
      // A socket also turns writable when the connection fails, so the outcome has to be read from
      // SO_ERROR.
      int soerr = 0;
      socklen_t len = sizeof soerr;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
      if (soerr != 0) {
        ::close(fd);
        return base::Fail(errnoError(where + ": connect", soerr));
      }
      break;
    }
  }
  // Reads block until a frame comes or the connection is shut down; writes
  // wait on POLLOUT themselves and never block.
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Writes all of bytes, waiting for room until the given time at most.
base::Status writeWithin(int fd, std::string_view bytes, Steady::time_point until) {
  while (!bytes.empty()) {
    // The deadline covers all the bytes, not each send. The rest is cut to whole milliseconds, so
    // less than one left counts as a timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now());
    if (left.count() <= 0) return base::Fail(base::Errorf("write live display: i/o timeout"));
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(errnoError("write live display: poll", errno));
    if (n == 0) continue;
    // The descriptor is in blocking mode, so MSG_DONTWAIT keeps a send from outlasting the
    // deadline. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end
    // the process.
    ssize_t w = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return base::Fail(errnoError("write live display", errno));
    }
    // A send may take only part of the line; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  return base::Ok();
}

}  // namespace

// An empty answer means the input may be sent. The Android rule is tried first, so text that
// breaks both rules gets the ASCII message.
std::string liveTypingRefusal(std::string_view platform, bool text_safe_only, const coreproto::DisplayInput& in) {
  if (in.Kind != "text") return "";
  if (platform == "android") {
    bool plain = in.Text.size() <= kLiveAndroidText;
    // Checks bytes, not characters: a newline (10) fails, and so does "é", whose UTF-8 bytes are
    // both above 126.
    for (unsigned char ch : in.Text) plain = plain && ch >= 32 && ch <= 126;
    if (!plain) return std::string(kLiveAsciiOnly);
  }
  if (!in.Safe && text_safe_only) return std::string(kLiveKeepTyped);
  return "";
}

// Finds the run's step with the highest Seq that has a frame of its own, then that frame on the
// map. out is reset first, so it is empty whenever the answer is false.
bool latestLiveFrame(const store::ProjectView* view, const Map* map, std::string_view run_id, MapFrame& out) {
  out = MapFrame{};
  if (run_id.empty() || !view || !map) return false;
  // Steps appear in several walks (replays borrow them); each counts once.
  std::unordered_set<std::string_view> seen;
  const store::StepView* best = nullptr;
  auto consider = [&](const store::Walk& w) {
    for (const store::StepView& st : w.Steps) {
      if (!seen.insert(st.ID).second || st.RunID != run_id) continue;
      const store::FrameView* after = st.After.get();
      if (!after) continue;
      // The frame's own run is checked as well as the step's, and only the two phases that follow
      // an action count.
      if (after->RunID != run_id || (after->Phase != model::kPhaseAfter && after->Phase != model::kPhaseSettled)) continue;
      if (!best || st.Seq > best->Seq) best = &st;
    }
  };
  for (const store::JourneyView& j : view->Journeys) {
    for (const store::Walk& w : j.Walks) consider(w);
  }
  for (const store::Walk& w : view->Unassigned) consider(w);
  if (!best) return false;
  for (const MapFrame& f : map->Frames) {
    // If the newest frame isn't on the map, the answer is false; an older frame isn't tried.
    if (f.FrameID == best->After->ID) {
      out = f;
      return true;
    }
  }
  return false;
}

// --- the picture pool

LiveFrame framePool::take() {
  std::lock_guard lock(mu_);
  for (LiveFrame& s : slots_) {
    // Moving the pointer out leaves the slot null, which is how offer recognises a free one.
    if (s) return std::move(s);
  }
  return nullptr;
}

void framePool::offer(LiveFrame f) {
  // A frame without pixels holds no memory worth reusing. When all slots are full, the offered
  // frame is freed as f goes out of scope.
  if (!f || f->Image.Pix.empty()) return;
  std::lock_guard lock(mu_);
  for (LiveFrame& s : slots_) {
    if (!s) {
      s = std::move(f);
      return;
    }
  }
}

// --- one connection

displayClient::~displayClient() { delete latest.exchange(nullptr); }

base::Status displayClient::read(const base::Context& ctx) {
  coreproto::FdSource src(conn);
  for (;;) {
    // After the end the core's frames may still be readable; none is wanted.
    if (!ctx.Err()) return base::Ok();
    // A recycled frame brings its pixel buffer along for the next read; a new one is made only
    // when the pool is empty.
    LiveFrame f = free.take();
    if (!f) f = std::make_unique<coreproto::DisplayFrame>();
    auto got = coreproto::ReadDisplayFrame(src, &f->Image);
    if (!got) {
      // The end of the context shuts the socket's read side, so an error after it is the expected
      // way out and not a failure.
      if (!ctx.Err()) return base::Ok();
      return base::Fail(base::Errorf("read live display: %w", got.error()));
    }
    *f = std::move(*got);
    // Copied now, because once the frame is in the slot another thread may take and free it.
    const uint64_t seq = f->Seq;
    // A frame the window never took is replaced, and its picture read into again.
    latestSeq.store(seq);
    // The slot holds a bare pointer that owns its frame. The exchange hands over the new one and
    // takes back the old, so each frame has one owner at a time.
    if (coreproto::DisplayFrame* old = latest.exchange(f.release())) free.offer(LiveFrame(old));
    // A frame below the floor still goes into the slot, but nobody is told of it.
    if (seq >= floor.load()) shows();
  }
}

// Nothing should arrive on this channel, so the one-byte read serves to notice its end, and a byte
// that does arrive is an error.
base::Status displayClient::readNative(const base::Context& ctx) {
  char b;
  for (;;) {
    ssize_t n = ::recv(conn, &b, 1, 0);
    // Checked before n, since the shutdown at the end of the context makes recv return 0, which
    // would otherwise be reported as a closed channel.
    if (!ctx.Err()) return base::Ok();
    if (n == 1) return base::Fail(base::Errorf("the native Live input channel received pixel data"));
    if (n == 0) return base::Fail(base::Errorf("the native Live input channel closed"));
    if (errno == EINTR) continue;
    return base::Fail(errnoError("read live display", errno));
  }
}

// Runs on the writer's thread and sends the queued inputs in order, one line of JSON each, until
// the display has ended and the queue is empty.
base::Status displayClient::write() {
  std::vector<coreproto::DisplayInput> batch;
  std::string line;
  for (;;) {
    {
      std::unique_lock lock(mu);
      wake.wait(lock, [&] { return woken || ended; });
      // Input queued before the end is still sent, so the end alone doesn't stop the loop.
      if (ended && inputs.empty()) return base::Ok();
      woken = false;
      // Takes the whole queue under the lock and sends it outside, so SendLive never waits for the
      // socket.
      batch.swap(inputs);
    }
    for (const coreproto::DisplayInput& in : batch) {
      auto json = base::ToJson(in);
      if (!json) return base::Fail(json.error());
      line = std::move(*json);
      line += '\n';
      // Each line gets its own three seconds. After the end they are capped by endBy, so all that
      // is left shares the three seconds counted from the end.
      Steady::time_point until = Steady::now() + kWriteWait;
      bool after_end = false;
      {
        std::lock_guard lock(mu);
        after_end = ended;
        if (ended) until = std::min(until, endBy);
      }
      // After the end, a device that stopped taking input only loses what it refused.
      if (base::Status st = writeWithin(conn, line, until); !st) return after_end ? base::Ok() : st;
    }
    batch.clear();
  }
}

void displayClient::showFrom(uint64_t f) {
  // The floor is stored before the slot is looked at, while read() fills the slot before it loads
  // the floor. Whichever comes second sees the other's write, so a frame at or past the floor is
  // announced.
  floor.store(f);
  // The frame may be replaced or taken meanwhile; a stale show only wakes a
  // take that finds nothing. Frames in the slot are never read from here:
  // the reader may be filling a replaced one again.
  if (latest.load() && latestSeq.load() >= f) shows();
}

// --- the handshake

base::Result<dialedDisplay> dialLiveDisplay(const base::Context& ctx, const LiveRun& run) {
  coreproto::MirrorDisplayParams params{run.JobID, 540, 30, run.InputOnly};
  auto body = base::ToJson(params);
  if (!body) return base::Fail(body.error());
  base::RawJson answer = TRY(run.Call(ctx, "mirror/display", base::RawJson{*body}));
  coreproto::MirrorDisplayResult res;
  if (!base::FromJson(answer.text, res)) return base::Fail(base::Errorf("invalid live display address"));
  std::optional<uint16_t> port = loopbackPort(res.Address);
  if (!port || res.Token.size() != kTokenSize) return base::Fail(base::Errorf("invalid live display address"));
  // The two sides must agree on the mode: readNative treats a single byte of picture data as an
  // error.
  if (res.InputOnly != run.InputOnly) {
    return base::Fail(base::Errorf("the web core does not support native Live rendering"));
  }
  int fd = TRY(connectLoopback(ctx, *port));
  // The token line has to be the first thing on the connection, so it is sent here, before any
  // reader or writer exists. The JSON writer takes care of quoting the token.
  std::string line = "{\"token\":";
  base::JsonWriter w(line);
  w.String(res.Token);
  (void)w.Finish();
  line += "}\n";
  if (base::Status sent = writeWithin(fd, line, Steady::now() + kWriteWait); !sent) {
    ::close(fd);
    return base::Fail(base::Errorf("authenticate live display: %w", sent.error()));
  }
  return dialedDisplay{fd, res.InputOnly};
}

// --- the run's display

std::shared_ptr<LiveDisplay> LiveDisplay::Make(LiveRun run) {
  // The object must be owned by a shared_ptr, because weak_from_this is used for the callbacks.
  return std::shared_ptr<LiveDisplay>(new LiveDisplay(std::move(run)));
}

LiveDisplay::~LiveDisplay() { End(); }

void LiveDisplay::startLiveDisplay() {
  // started_ isn't cleared again, so a display connects once at most, and not at all after End.
  if (stopped_ || started_) return;
  started_ = true;
  // The context is set before the thread starts, since followLiveDisplay copies it first thing.
  std::tie(ctx_, cancel_) = base::WithCancel(run_.Context);
  worker_ = std::jthread([this] {
    base::Status st = followLiveDisplay();
    if (!st && !stopped_) liveError(st.error());
  });
}

base::Status LiveDisplay::followLiveDisplay() {
  const base::Context ctx = ctx_;
  auto dialed = dialLiveDisplay(ctx, run_);
  if (!dialed) {
    cancel_();
    return base::Fail(dialed.error());
  }
  auto c = std::make_shared<displayClient>();
  c->conn = dialed->conn;
  c->ordered = dialed->inputOnly;
  displayClient* raw = c.get();
  // The reader never holds the display itself, so its last owner is never a worker.
  c->shows = [self = weak_from_this(), raw, client = std::weak_ptr<displayClient>(c), post = run_.Post] {
    // While one post is under way, further frames add none; a burst of ten frames wakes the window
    // once, and it takes the newest.
    if (raw->queued.exchange(true)) return;  // one post about frames at a time
    post([self, client] {
      if (auto c = client.lock()) {
        // Cleared before the frame is taken, so a frame that arrives from here on posts again
        // instead of being missed.
        c->queued = false;
        // The floor may have moved past the frame since (a preview's jump).
        if (c->latestSeq.load() < c->floor.load()) return;
      }
      auto d = self.lock();
      if (!d || d->stopped_) return;
      if (d->run_.Shown) d->run_.Shown();
    });
  };
  // The end of the context unblocks the reader, and the writer once it has
  // sent what was queued before the end.
  base::Context::Registration onEnd = ctx.OnDone([raw] {
    ::shutdown(raw->conn, SHUT_RD);
    // Only the read side was shut, so the writer can still send what is queued; ended and endBy
    // change together under the lock, where the writer reads them.
    std::lock_guard lock(raw->mu);
    raw->ended = true;
    raw->endBy = Steady::now() + kWriteWait;
    raw->wake.notify_all();
  });
  {
    // Published once the callbacks are in place, because from here other threads can reach the
    // client.
    std::lock_guard lock(mu_);
    display_ = c;
  }
  base::Status wrote = base::Ok();
  std::jthread writer([&] {
    if (run_.WriterStarts) run_.WriterStarts(ctx);
    // Written by this thread and read only after the join below. The cancel that follows lets a
    // failed write end the reader too.
    wrote = c->write();
    cancel_();
  });
  base::Status readSt = base::Ok();
  if (c->ordered) {
    // No frames come on an input-only connection, so this one call tells the window that the
    // display is ready.
    c->shows();
    readSt = c->readNative(ctx);
  } else {
    readSt = c->read(ctx);
  }
  // Must come before the join: a writer waiting for input is woken only by the end of the context.
  cancel_();
  writer.join();
  base::Status result = base::Ok();
  // The order picks the cause. A stop from outside is no error; a failed write makes the reader
  // return Ok, so the write's error is looked at before the reader's.
  if (!run_.Context.Err()) {
    result = base::Ok();
  } else if (!wrote) {
    result = base::Fail(base::Errorf("send live input: %w", wrote.error()));
  } else {
    result = readSt;
  }
  {
    std::lock_guard lock(mu_);
    display_.reset();
  }
  // The callback uses the descriptor, so its registration is dropped before the descriptor is
  // closed.
  onEnd = {};
  if (::close(c->conn) != 0 && result) result = base::Fail(errnoError("close live display", errno));
  c->conn = -1;
  return result;
}

void LiveDisplay::liveError(base::Error err) {
  // Runs on the worker, so the sentence is posted; the weak pointer lets the display go away
  // before the post runs.
  std::weak_ptr<LiveDisplay> self = weak_from_this();
  run_.Post([self, sentence = "Live display: " + PlainError(err)] {
    auto d = self.lock();
    if (!d || d->stopped_) return;
    if (d->run_.Stop) d->run_.Stop(sentence);
  });
}

std::shared_ptr<displayClient> LiveDisplay::client() {
  // Hands out a shared copy under the lock, so a caller can finish with the client after the
  // worker has dropped it.
  std::lock_guard lock(mu_);
  return display_;
}

bool LiveDisplay::Connected() { return client() != nullptr; }

size_t LiveDisplay::Waiting() {
  auto c = client();
  if (!c) return 0;
  std::lock_guard lock(c->mu);
  return c->inputs.size();
}

LiveFrame LiveDisplay::TakeLiveFrame() {
  if (!run_.Context.Err()) return nullptr;
  auto c = client();
  if (!c) return nullptr;
  // Taken out first, so its sequence is read from a frame this side owns.
  coreproto::DisplayFrame* f = c->latest.exchange(nullptr);
  if (!f) return nullptr;
  // A frame below the floor stays hidden: with the floor at 10, frame 7 goes back to the slot, or
  // to the pool if a newer one is there by now.
  if (f->Seq < c->floor.load()) {
    // Put back unless the reader put a newer one there meanwhile.
    coreproto::DisplayFrame* none = nullptr;
    if (!c->latest.compare_exchange_strong(none, f)) c->free.offer(LiveFrame(f));
    return nullptr;
  }
  return LiveFrame(f);
}

void LiveDisplay::ReleaseLiveFrame(LiveFrame f) {
  if (!f || !run_.Context.Err()) return;
  if (auto c = client()) c->free.offer(std::move(f));
}

bool LiveDisplay::SendLive(coreproto::DisplayInput in) {
  if (stopped_ || !run_.Context.Err()) return false;
  if (!in.Validate()) return false;
  auto c = client();
  if (!c) return false;
  {
    std::unique_lock lock(c->mu);
    if (c->ended) return false;
    // A move straight after a queued move replaces it and keeps its number, so the sequence has no
    // gap: a new move over move 4 is still 4. This also works when the queue is full.
    if (in.Kind == "move" && !c->inputs.empty() && c->inputs.back().Kind == "move") {
      in.Sequence = c->inputs.back().Sequence;
      c->inputs.back() = std::move(in);
    } else if (c->inputs.size() >= kLiveInputQueue) {
      // Unlocked first, because Stop runs the caller's code and the end of the context takes this
      // same mutex.
      lock.unlock();
      // Dropping input would leave the device in a state the person never made.
      if (run_.Stop) run_.Stop("");
      return false;
    } else {
      in.Sequence = c->ordered ? ++c->nextSequence : 0;
      c->inputs.push_back(std::move(in));
    }
    // Set under the lock the writer waits with, so a wake-up can't fall between its check and its
    // sleep.
    c->woken = true;
  }
  c->wake.notify_one();
  return true;
}

void LiveDisplay::CopyLive(bool cut, std::function<void(std::string, base::Status)> done) {
  if (stopped_ || !run_.Context.Err()) {
    done("", base::Fail(Problem{"Live has stopped.", "", ""}.Err()));
    return;
  }
  auto c = client();
  if (!c || run_.JobID.empty() || !run_.Call) {
    done("", base::Fail(Problem{"Live is still starting.", "", ""}.Err()));
    return;
  }
  // The number of the last input queued goes along with the request. It stays 0 on a connection
  // that isn't ordered.
  uint64_t after = 0;
  {
    std::lock_guard lock(c->mu);
    after = c->nextSequence;
  }
  std::weak_ptr<LiveDisplay> self = weak_from_this();
  // The thread may use this because End joins it before the display is gone. The posted answer can
  // run later than that, so it goes through the weak pointer.
  copies_.emplace_back([this, self, cut, after, done = std::move(done)]() mutable {
    // Derived from the display's context, so End cuts the call short instead of waiting out the
    // five seconds.
    auto [ctx, cancel] = base::WithTimeout(ctx_, kClipboardWait);
    std::string text;
    base::Status st = base::Ok();
    auto body = base::ToJson(coreproto::MirrorClipboardParams{run_.JobID, cut, after});
    if (!body) {
      st = base::Fail(body.error());
    } else if (auto answer = run_.Call(ctx, "mirror/clipboard", base::RawJson{*body}); !answer) {
      st = base::Fail(answer.error());
    } else {
      coreproto::MirrorClipboardResult res;
      st = base::FromJson(answer->text, res);
      text = std::move(res.Text);
    }
    cancel();
    run_.Post([self, done = std::move(done), text = std::move(text), st = std::move(st)]() mutable {
      // A run that stopped meanwhile still answers, so no caller waits forever.
      auto d = self.lock();
      if (!d || d->stopped_) {
        done("", base::Fail(Problem{"Live has stopped.", "", ""}.Err()));
        return;
      }
      done(std::move(text), std::move(st));
    });
  });
}

void LiveDisplay::showFrom(uint64_t floor) {
  if (auto c = client()) c->showFrom(floor);
}

void LiveDisplay::End() {
  // Set before the cancel, so that errors caused by the ending aren't reported and later posts
  // find the display stopped.
  stopped_ = true;
  // Empty when the display never started. A second End, such as the destructor's, finds nothing
  // left to join.
  if (cancel_) cancel_();
  if (worker_.joinable()) worker_.join();
  for (std::jthread& t : copies_) {
    if (t.joinable()) t.join();
  }
  copies_.clear();
}

}  // namespace tandrel::app
