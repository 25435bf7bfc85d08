// One JSON-RPC 2.0 peer over a pair of byte streams carrying one message per
// line: it sends requests and notifications and serves the peer's, through
// handlers registered by method name. Ids travel as their exact bytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "base/format.h"
#include "base/json.h"
#include "base/sync.h"
#include "coreproto/stream.h"

namespace tandrel::coreproto {

// A JSON-RPC error object, also carried as the payload of an error value.
struct RPCError {
  int64_t Code = 0;
  std::string Message;
  base::RawJson Data;

  // "rpc error %d: %s".
  std::string Text() const;
  // An error value carrying this object (found again with base::As<RPCError>).
  base::Error AsError() const;
  bool operator==(const RPCError&) const = default;
};
TANDREL_JSON_DECLARE(RPCError);

// An error value holding an RPCError with a formatted message.
template <class... A>
base::Error Errorf(int64_t code, std::string_view format, const A&... args) {
  return RPCError{code, base::Sprintf(format, args...), {}}.AsError();
}

// The one envelope of every message.
struct Wire {
  std::string JSONRPC;
  base::RawJson ID;
  std::string Method;
  base::RawJson Params;
  base::RawJson Result;
  std::optional<RPCError> Error;
  // Not on the wire: the params' top-level "jobId" as a full parser reads it
  // (empty when absent or not a string), when the quick reader could tell it
  // in its one pass; unset otherwise.
  std::optional<std::string> ParamsJobID;
};
TANDREL_JSON_DECLARE(Wire);

// A handler's result: the value already encoded (empty for none) or an error.
using Handler = std::function<base::Result<base::RawJson>(const base::Context&, const base::RawJson&)>;
// Gets a notification no handler takes, its envelope as decoded; it may take
// the envelope's strings (their storage comes back for the next line's).
using Fallback = std::function<void(Wire& note)>;

// Orders handlers: shared for concurrent ones, exclusive for ordered ones. It
// is taken on the reading thread and given back on the handler's, which a
// std::shared_mutex does not allow.
class OrderGate {
 public:
  void LockShared();
  void UnlockShared();
  void Lock();
  void Unlock();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t readers_ = 0;
  bool writer_ = false;
};

class Conn {
 public:
  // The streams outlive the connection; the owner closes the outgoing one.
  Conn(Source& in, Sink& out);
  // Waits for every handler thread still running.
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // The reading loop, on the calling thread, until the incoming stream ends:
  // none at a clean end, else the read error. `ctx` is the parent of every
  // handler's context.
  base::Status Serve(const base::Context& ctx);

  // Sends a request and waits for its answer or the end of `ctx`. `params` is
  // the encoded params (empty: null); the result's bytes go to `result` when given.
  base::Status CallRaw(const base::Context& ctx, std::string_view method,
                       const base::RawJson& params, base::RawJson* result);
  base::Status NotifyRaw(std::string_view method, const base::RawJson& params);

  // The typed forms: params encoded by our writer, the result decoded into `result`.
  template <class P, class R = std::nullptr_t>
  base::Status Call(const base::Context& ctx, std::string_view method, const P& params,
                    R* result = nullptr);
  template <class P>
  base::Status Notify(std::string_view method, const P& params);

  void Handle(std::string method, Handler handler);
  void HandleInOrder(std::string method, Handler handler);
  void OnUnhandled(Fallback fallback);

  base::Signal Done() const { return done_; }
  base::Status Err() const;

 private:
  // The one-slot queue a call waits on: its answer, or the end of the stream.
  struct Pending {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Wire> answer;
    bool closed = false;
    bool cancelled = false;
    void Put(Wire w);
    void Close();
  };

  base::Status send(const Wire& w);
  base::Status serveLines(const base::Context& ctx);
  base::Status serveBytes(const base::Context& ctx);
  void dispatch(std::string_view line, const base::Context& ctx);
  // `w` holds the line's envelope when `decoded`, else it is empty.
  void dispatch(std::string_view line, const base::Context& ctx, Wire& w, bool decoded);
  void deliver(Wire w);
  void cancelIncoming(const Wire& w);
  // Takes `w` away only for a handler's thread.
  void serve(Wire& w, const base::Context& ctx);
  void answer(const base::RawJson& id, const base::Result<base::RawJson>& result);
  void startHandler(std::function<void()> body);
  void reapFinished();

  Source& r_;
  std::mutex wmu_;
  Sink& w_;
  mutable std::mutex mu_;
  int64_t next_id_ = 0;
  std::map<std::string, std::shared_ptr<Pending>, std::less<>> pending_;
  std::map<std::string, Handler, std::less<>> handlers_;
  std::set<std::string, std::less<>> in_order_;
  std::map<std::string, base::CancelFunc, std::less<>> inflight_;
  std::shared_ptr<const Fallback> fallback_;
  bool closed_ = false;
  std::optional<base::Error> read_err_;
  base::Signal done_;
  OrderGate order_;

  // Handler threads: each is joined by the reading loop once it has finished,
  // or by the destructor.
  std::mutex threads_mu_;
  std::list<std::thread> threads_;
  std::list<std::list<std::thread>::iterator> finished_;
  // Whether finished_ may hold a thread: the reading loop looks at it per
  // line and takes the lock only then.
  std::atomic<bool> any_finished_{false};
};

// Decodes a handler's params: empty params give the zero T; params that do
// not decode give an RPCError -32602 "bad params: %v".
template <class T>
base::Result<T> Bind(const base::RawJson& params) {
  T v{};
  if (params.text.empty()) return v;
  if (base::Status s = base::FromJson(params.text, v); !s) {
    return base::Fail(Errorf(-32602, "bad params: %v", s.error()));
  }
  return v;
}

// A handler from a typed function of (context, params) → Result<R>.
template <class P, class R>
Handler Typed(std::function<base::Result<R>(const base::Context&, const P&)> fn) {
  return [fn = std::move(fn)](const base::Context& ctx,
                              const base::RawJson& raw) -> base::Result<base::RawJson> {
    P params = TRY(Bind<P>(raw));
    R result = TRY(fn(ctx, params));
    base::Result<std::string> text = base::ToJson(result);
    if (!text) return base::Fail(Errorf(-32603, "bad result: %v", text.error()));
    return base::RawJson{std::move(*text)};
  };
}

template <class P, class R>
base::Status Conn::Call(const base::Context& ctx, std::string_view method, const P& params,
                        R* result) {
  base::RawJson raw;
  raw.text = TRY(base::ToJson(params));
  if constexpr (std::same_as<R, std::nullptr_t>) {
    return CallRaw(ctx, method, raw, nullptr);
  } else {
    base::RawJson out;
    TRY_STATUS(CallRaw(ctx, method, raw, result ? &out : nullptr));
    if (result && !out.text.empty()) return base::FromJson(out.text, *result);
    return base::Ok();
  }
}

template <class P>
base::Status Conn::Notify(std::string_view method, const P& params) {
  base::RawJson raw;
  raw.text = TRY(base::ToJson(params));
  return NotifyRaw(method, raw);
}

}  // namespace tandrel::coreproto
