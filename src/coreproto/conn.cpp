// The protocol connection: the reading loop and its dispatch, calls waiting on
// one-slot queues keyed by the id's bytes, and handler threads ordered by a gate.
#include "coreproto/conn.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include "base/json_codec.h"
#include "coreproto/envelope.h"

namespace tandrel::coreproto {

// Carries JSON-RPC messages over two byte streams. Serve reads lines on its caller's thread, and
// dispatch passes each envelope to a waiting call or to a handler. CallRaw enters a Pending under
// its id before sending, then sleeps until deliver, the end of the stream or its context wakes it.
// serve takes the order gate on the reading thread, and the handler's thread gives it back when
// done. mu_ guards the tables, wmu_ keeps outgoing lines whole, and threads_mu_ guards the thread
// lists.
TANDREL_JSON_DEFINE(RPCError, (Code, "code"), (Message, "message"), (Data, "data", kOmitEmpty))
TANDREL_JSON_DEFINE(Wire, (JSONRPC, "jsonrpc"), (ID, "id", kOmitEmpty),
                    (Method, "method", kOmitEmpty), (Params, "params", kOmitEmpty),
                    (Result, "result", kOmitEmpty), (Error, "error", kOmitEmpty))

namespace {

// The params of "$/cancelRequest".
struct CancelParams {
  // Kept as raw bytes because inflight_ is keyed by the id's text.
  base::RawJson ID;
};
TANDREL_JSON_DEFINE(CancelParams, (ID, "id"))

const base::RawJson kNull{"null"};

}  // namespace

std::string RPCError::Text() const { return base::Sprintf("rpc error %d: %s", Code, Message); }

base::Error RPCError::AsError() const { return base::WithPayload(Text(), *this); }

// --- streams ---

base::Result<size_t> FdSource::Read(std::span<char> buf) {
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    // A signal that interrupts the read is no error, so the read is tried again; a return of 0
    // means the end of the stream.
    if (errno != EINTR) return base::Fail(base::PathErrno("read", "pipe", errno));
  }
}

base::Status FdSink::Write(std::string_view bytes) {
  // A pipe may take only part of the bytes, so the rest is offered again until none is left.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::PathErrno("write", "pipe", errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

base::Status ReadFull(Source& src, std::span<char> buf) {
  size_t got = 0;
  while (got < buf.size()) {
    size_t n = TRY(src.Read(buf.subspan(got)));
    // An end before the first byte is a plain end; an end after some bytes means a cut-off
    // message, and callers can tell the two apart.
    if (n == 0) return base::Fail(got == 0 ? ErrEOF : ErrUnexpectedEOF);
    got += n;
  }
  return base::Ok();
}

// --- the order gate ---

void OrderGate::LockShared() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !writer_; });
  ++readers_;
}

void OrderGate::UnlockShared() {
  std::lock_guard lock(mu_);
  // Only the last reader wakes the waiters, since those in LockShared wait for the writer alone.
  if (--readers_ == 0) cv_.notify_all();
}

void OrderGate::Lock() {
  std::unique_lock lock(mu_);
  // A waiting writer does not hold back new readers. In Conn that starves nobody, as the reading
  // thread is the one that takes the gate, and it is waiting here.
  cv_.wait(lock, [&] { return !writer_ && readers_ == 0; });
  writer_ = true;
}

void OrderGate::Unlock() {
  std::lock_guard lock(mu_);
  writer_ = false;
  cv_.notify_all();
}

// --- the connection ---

void Conn::Pending::Put(Wire w) {
  std::lock_guard lock(mu);
  answer = std::move(w);
  cv.notify_all();
}

void Conn::Pending::Close() {
  std::lock_guard lock(mu);
  closed = true;
  cv.notify_all();
}

Conn::Conn(Source& in, Sink& out) : r_(in), w_(out) {}

Conn::~Conn() {
  std::list<std::thread> threads;
  {
    // The list is swapped out so the joins run without threads_mu_: a finishing thread needs that
    // mutex to enter itself in finished_, and joining under it would deadlock.
    std::lock_guard lock(threads_mu_);
    threads.swap(threads_);
    finished_.clear();
  }
  for (std::thread& t : threads) t.join();
}

base::Status Conn::Err() const {
  std::lock_guard lock(mu_);
  if (read_err_) return base::Fail(*read_err_);
  return base::Ok();
}

void Conn::Handle(std::string method, Handler handler) {
  std::lock_guard lock(mu_);
  // A method registered earlier as ordered becomes concurrent again.
  in_order_.erase(method);
  handlers_.insert_or_assign(std::move(method), std::move(handler));
}

void Conn::HandleInOrder(std::string method, Handler handler) {
  std::lock_guard lock(mu_);
  in_order_.insert(method);
  handlers_.insert_or_assign(std::move(method), std::move(handler));
}

void Conn::OnUnhandled(Fallback fallback) {
  // An empty function clears the fallback. The shared pointer lets serve call it without mu_, even
  // if it is replaced meanwhile.
  auto shared = fallback ? std::make_shared<const Fallback>(std::move(fallback)) : nullptr;
  std::lock_guard lock(mu_);
  fallback_ = std::move(shared);
}

base::Status Conn::send(const Wire& w) {
  // Encoding happens before wmu_ is taken, and the line feed goes out in the same Write, so lines
  // from different threads cannot mix.
  std::string bytes = TRY(base::ToJson(w));
  bytes.push_back('\n');
  std::lock_guard lock(wmu_);
  return w_.Write(bytes);
}

base::Status Conn::Serve(const base::Context& ctx) {
  base::Status result = r_.FramesLines() ? serveLines(ctx) : serveBytes(ctx);
  std::vector<base::CancelFunc> cancels;
  {
    std::lock_guard lock(mu_);
    // closed_ is set under the same lock that empties pending_: a call has either registered and
    // is woken here, or finds closed_ set and gives ErrClosedPipe.
    closed_ = true;
    for (auto& [id, p] : pending_) p->Close();
    pending_.clear();
    for (auto& [id, cancel] : inflight_) cancels.push_back(cancel);
    if (!result) read_err_ = result.error();
  }
  // Run without mu_, which handler threads woken by the cancellation need to leave inflight_.
  for (auto& cancel : cancels) cancel();
  // Raised last, so whoever waits on Done finds the read error already stored.
  done_.Raise();
  return result;
}

namespace {

// Empties an envelope for the next line, keeping its strings' storage.
void clearForReuse(Wire& w) {
  w.JSONRPC.clear();
  w.ID.text.clear();
  w.Method.clear();
  w.Params.text.clear();
  w.Result.text.clear();
  w.Error.reset();
  w.ParamsJobID.reset();
}

}  // namespace

base::Status Conn::serveLines(const base::Context& ctx) {
  // One envelope serves every line: its storage is taken again unless a
  // handler's thread or a caller took the envelope away.
  Wire w;
  for (;;) {
    clearForReuse(w);
    bool decoded = false;
    base::Result<std::string_view> line = r_.ReadLine(w, decoded);
    if (!line) return base::Fail(line.error());
    if (!decoded) clearForReuse(w);  // what a declining quick reader left
    dispatch(*line, ctx, w, decoded);
  }
}

// Splits chunks into lines. Reading "ab\ncd" and then "e\n" dispatches "ab\n" straight from the
// buffer, keeps "cd" in carry, and then dispatches "cde\n".
base::Status Conn::serveBytes(const base::Context& ctx) {
  std::vector<char> buf(64 * 1024);
  std::string carry;  // the start of a line that has no line feed yet
  base::Status result;
  for (;;) {
    base::Result<size_t> n = r_.Read(buf);
    if (!n) {
      if (!carry.empty()) dispatch(carry, ctx);
      result = base::Fail(n.error());
      break;
    }
    if (*n == 0) {
      if (!carry.empty()) dispatch(carry, ctx);
      break;
    }
    std::string_view chunk(buf.data(), *n);
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        carry.append(chunk);
        break;
      }
      if (carry.empty()) {
        dispatch(chunk.substr(0, nl + 1), ctx);
      } else {
        carry.append(chunk.substr(0, nl + 1));
        dispatch(carry, ctx);
        carry.clear();
      }
      chunk.remove_prefix(nl + 1);
    }
  }
  return result;
}

void Conn::dispatch(std::string_view line, const base::Context& ctx) {
  Wire w;
  const bool decoded = r_.TakeDecoded(line, w);
  dispatch(line, ctx, w, decoded);
}

void Conn::dispatch(std::string_view line, const base::Context& ctx, Wire& w, bool decoded) {
  reapFinished();
  if (!decoded && !readEnvelopeFast(line, w)) {
    // The full parser starts from an empty envelope, so nothing the quick attempt wrote can mix
    // with its result.
    w = Wire{};
    if (base::Status s = base::FromJson(line, w); !s) {
      Wire reply;
      reply.JSONRPC = "2.0";
      reply.ID = kNull;
      reply.Error = RPCError{-32700, base::Sprintf("bad json: %v", s.error()), {}};
      (void)send(reply);
      return;
    }
  }
  if (w.Method.empty()) {
    if (!w.ID.text.empty()) deliver(std::move(w));
    return;
  }
  // Handled without the gate, so a cancel read right after an ordered request reaches that handler
  // while it runs.
  if (w.Method == "$/cancelRequest") return cancelIncoming(w);
  serve(w, ctx);
}

void Conn::deliver(Wire w) {
  std::shared_ptr<Pending> p;
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(w.ID.text);
    if (it == pending_.end()) return;
    p = std::move(it->second);
    // Erased before the answer is handed over, so a second answer with the same id finds no entry
    // and is dropped.
    pending_.erase(it);
  }
  p->Put(std::move(w));
}

void Conn::cancelIncoming(const Wire& w) {
  CancelParams params;
  // Params that do not decode leave an empty id, which matches nothing: inflight_ holds only
  // requests with an id.
  if (!w.Params.text.empty() && !base::FromJson(w.Params.text, params)) params.ID.text.clear();
  base::CancelFunc cancel;
  {
    std::lock_guard lock(mu_);
    auto it = inflight_.find(params.ID.text);
    if (it != inflight_.end()) cancel = it->second;
  }
  if (cancel) cancel();
}

void Conn::serve(Wire& w, const base::Context& ctx) {
  Handler handler;
  bool ordered = false;
  std::shared_ptr<const Fallback> fallback;
  {
    std::lock_guard lock(mu_);
    if (auto it = handlers_.find(w.Method); it != handlers_.end()) handler = it->second;
    ordered = in_order_.contains(w.Method);
    fallback = fallback_;
  }
  // Taken on the reading thread, so the gate follows the order of arrival: an ordered handler
  // waits for those before it, and the next message waits until it is done.
  if (ordered) {
    order_.Lock();
  } else {
    order_.LockShared();
  }
  auto release = [this, ordered] {
    if (ordered) {
      order_.Unlock();
    } else {
      order_.UnlockShared();
    }
  };

  const bool request = !w.ID.text.empty();
  if (!handler) {
    if (request) {
      answer(w.ID, base::Fail(Errorf(-32601, "method %q not found", w.Method)));
    } else if (fallback) {
      (*fallback)(w);
    }
    release();
    return;
  }

  auto [hctx, cancel] = base::WithCancel(ctx);
  if (request) {
    // Entered before the thread starts, so a cancel on the next line already finds it.
    std::lock_guard lock(mu_);
    inflight_.insert_or_assign(w.ID.text, cancel);
  }
  startHandler([this, w = std::move(w), handler = std::move(handler), hctx = hctx,
                cancel = cancel, release, request] {
    base::Result<base::RawJson> result = handler(hctx, w.Params);
    if (request) {
      {
        std::lock_guard lock(mu_);
        // Removed before the answer goes out: a peer may reuse the id once it sees the answer, and
        // a later erase could hit the new request.
        inflight_.erase(w.ID.text);
      }
      answer(w.ID, result);
    }
    cancel();
    // Given back after the answer is written, so an ordered handler's answer precedes those of
    // later messages.
    release();
  });
}

void Conn::answer(const base::RawJson& id, const base::Result<base::RawJson>& result) {
  Wire reply;
  reply.JSONRPC = "2.0";
  reply.ID = id;
  if (!result) {
    // An RPCError inside the error keeps its own code and data; other errors become -32603 with
    // their message.
    if (const RPCError* e = base::As<RPCError>(result.error())) {
      reply.Error = *e;
    } else {
      reply.Error = RPCError{-32603, result.error().Message(), {}};
    }
  } else {
    // An empty result is sent as null, because the encoder omits empty fields and the reply would
    // have neither result nor error.
    reply.Result = result->text.empty() ? kNull : *result;
  }
  base::Result<std::string> bytes = base::ToJson(reply);
  if (!bytes) {
    reply.Result = {};
    reply.Error = RPCError{-32603, base::Sprintf("bad result: %v", bytes.error()), {}};
    bytes = base::ToJson(reply);
    if (!bytes) return;
  }
  bytes->push_back('\n');
  std::lock_guard lock(wmu_);
  (void)w_.Write(*bytes);  // a lost answer ends nothing: the handler's thread just ends
}

void Conn::startHandler(std::function<void()> body) {
  // Held until the new thread is stored in its list slot; the thread needs the same mutex to
  // report that slot as finished.
  std::lock_guard lock(threads_mu_);
  auto it = threads_.emplace(threads_.end());
  *it = std::thread([this, it, body = std::move(body)] {
    body();
    std::lock_guard done(threads_mu_);
    finished_.push_back(it);
    any_finished_.store(true, std::memory_order_release);
  });
}

void Conn::reapFinished() {
  if (!any_finished_.load(std::memory_order_acquire)) return;
  std::list<std::thread> done;
  {
    std::lock_guard lock(threads_mu_);
    // Cleared under the lock: a thread that finishes later must wait for it, then sets the flag
    // again for the next line.
    any_finished_.store(false, std::memory_order_relaxed);
    for (auto it : finished_) done.splice(done.end(), threads_, it);
    finished_.clear();
  }
  for (std::thread& t : done) t.join();
}

base::Status Conn::CallRaw(const base::Context& ctx, std::string_view method,
                           const base::RawJson& params, base::RawJson* result) {
  auto p = std::make_shared<Pending>();
  Wire req;
  req.JSONRPC = "2.0";
  req.Method = method;
  req.Params = params.text.empty() ? kNull : params;
  {
    std::lock_guard lock(mu_);
    if (closed_) return base::Fail(ErrClosedPipe);
    req.ID.text = std::to_string(++next_id_);
    // Entered before sending, as the answer may be read before send returns.
    pending_.emplace(req.ID.text, p);
  }
  if (base::Status s = send(req); !s) {
    std::lock_guard lock(mu_);
    pending_.erase(req.ID.text);
    return s;
  }

  std::optional<Wire> got;
  {
    // Woken by the answer, the end of the stream, or the context (its
    // cancellation by callback, its deadline by the wait's own limit).
    base::Context::Registration reg = ctx.OnDone([p] {
      std::lock_guard lock(p->mu);
      p->cancelled = true;
      p->cv.notify_all();
    });
    std::optional<base::Clock::time_point> deadline = ctx.Deadline();
    // Locked after the registration is made and released before it is dropped, because the
    // callback takes p->mu too.
    std::unique_lock lock(p->mu);
    auto ready = [&] { return p->answer || p->closed || p->cancelled; };
    if (deadline) {
      p->cv.wait_until(lock, *deadline, ready);
    } else {
      p->cv.wait(lock, ready);
    }
    // Looked at first, so an answer that came together with a cancellation or the end of the
    // stream still counts.
    if (p->answer) {
      got = std::move(p->answer);
    } else if (p->closed) {
      return base::Fail(ErrUnexpectedEOF);
    }
  }
  if (!got) {
    {
      std::lock_guard lock(mu_);
      // With the entry gone, an answer that comes late is dropped by deliver.
      pending_.erase(req.ID.text);
    }
    Wire cancel;
    cancel.JSONRPC = "2.0";
    cancel.Method = "$/cancelRequest";
    cancel.Params.text = TRY(base::ToJson(CancelParams{req.ID}));
    (void)send(cancel);
    base::Status ended = ctx.Err();
    // The timed wait can end a moment before the context reports its own end; the deadline error
    // then stands in for the missing one.
    return ended ? base::Fail(base::ErrDeadlineExceeded) : ended;
  }
  if (got->Error) return base::Fail(got->Error->AsError());
  if (result && !got->Result.text.empty()) *result = std::move(got->Result);
  return base::Ok();
}

base::Status Conn::NotifyRaw(std::string_view method, const base::RawJson& params) {
  Wire n;
  n.JSONRPC = "2.0";
  n.Method = method;
  n.Params = params.text.empty() ? kNull : params;
  return send(n);
}

}  // namespace tandrel::coreproto
