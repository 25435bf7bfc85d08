// The DevTools connection on Beast's WebSocket: one I/O thread runs the
// socket (a read loop and a queue of writes); callers hand messages over and
// wait on their own slot, so a caller's context never blocks the socket.
#include "browser/cdp/conn.h"
#include "browser/cdp/message.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

#include "base/format.h"
#include "weburl/url.h"

namespace tandrel::browser::cdp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Far above Beast's 16 MiB: whole documents and screenshots are bigger.
constexpr uint64_t kReadLimit = uint64_t{1} << 30;

// Where one call's reply lands.
struct CallSlot {
  // Guards reply. The writer stores the reply before it raises done, so a caller woken by done
  // finds it there.
  std::mutex mu;
  base::Signal done;
  std::optional<base::Result<nlohmann::json>> reply;
};

}  // namespace

// Sorts a message by its members. One with an integer id is a reply and is returned before the
// method is looked at, and one with a method is an event. One with neither comes back with an
// empty method, which route ignores.
base::Result<Message> ReadMessage(std::string_view text) {
  Message m;
  // The last argument turns exceptions off, so broken text gives a discarded value, which the next
  // line checks.
  m.body = nlohmann::json::parse(text, nullptr, false);
  if (m.body.is_discarded() || !m.body.is_object()) return base::Fail(base::Error("cdp: malformed message"));
  if (auto id = m.body.find("id"); id != m.body.end() && id->is_number_integer()) {
    m.id = id->get<int64_t>();
    return m;
  }
  auto method = m.body.find("method");
  if (method == m.body.end() || !method->is_string()) return m;
  m.method = method->get<std::string>();
  if (auto s = m.body.find("sessionId"); s != m.body.end() && s->is_string()) m.session = s->get<std::string>();
  return m;
}

// Turns a reply into its result or its error, and an error object wins over a result. The result
// is moved out of m, so this can be called only once per message. A reply with neither gives an
// empty object.
base::Result<nlohmann::json> TakeReply(Message& m) {
  if (auto e = m.body.find("error"); e != m.body.end() && e->is_object()) {
    // A member of the wrong type reads as absent rather than throwing on the I/O thread.
    ProtocolError pe;
    if (auto c = e->find("code"); c != e->end() && c->is_number_integer()) {
      pe.code = c->get<int64_t>();
    } else if (c != e->end() && c->is_number_float() && std::abs(c->get<double>()) < 9e18) {
      pe.code = static_cast<int64_t>(c->get<double>());
    }
    if (auto m = e->find("message"); m != e->end() && m->is_string()) pe.message = m->get<std::string>();
    // The text reads like "message (code)", and the payload keeps both parts for callers that need
    // to tell errors apart.
    return base::Fail(base::WithPayload(base::Sprintf("%s (%d)", pe.message, pe.code), pe));
  }
  if (auto r = m.body.find("result"); r != m.body.end()) return std::move(*r);
  return nlohmann::json::object();
}

std::string EventParams(const Message& m) {
  if (auto p = m.body.find("params"); p != m.body.end()) return p->dump();
  return "{}";
}

// Shared by the Subscription, which reads the queue, and the connection's map, which fills it. The
// link back to the connection is weak, so the two do not keep each other alive.
struct Subscription::State {
  std::mutex mu;
  std::deque<std::string> queue;
  bool ended = false;
  std::optional<base::Error> err;
  base::Signal wake;
  std::weak_ptr<Conn::State> conn;
  std::string key;

  void Push(std::string params) {
    std::lock_guard lock(mu);
    if (ended) return;
    queue.push_back(std::move(params));
    // Raising wakes those who wait on the current signal, and the fresh one makes later waiters
    // block again. If the raised signal stayed, Next would spin on an empty queue.
    wake.Raise();
    wake = base::Signal();
  }
  // Only the first end counts. The signal stays raised, as nothing more will come, and events
  // already queued can still be read.
  void End(std::optional<base::Error> e) {
    std::lock_guard lock(mu);
    if (ended) return;
    ended = true;
    err = std::move(e);
    wake.Raise();
  }
};

// State shared by the public object, the I/O thread and the handlers. Handlers hold a shared
// pointer to it, so it outlives each read or write in flight. Members marked (io thread) need no
// lock because only handlers running there touch them.
struct Conn::State : std::enable_shared_from_this<Conn::State> {
  asio::io_context io;
  // Keeps the I/O thread running until Close, whatever the socket does.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{asio::make_work_guard(io)};
  websocket::stream<tcp::socket> ws{io};
  std::thread io_thread;
  beast::flat_buffer rbuf;
  std::deque<std::string> outbox;  // (io thread)
  bool writing = false;            // (io thread)

  mutable std::mutex mu;
  int64_t next_id = 0;                                                  // (mu)
  std::unordered_map<int64_t, std::shared_ptr<CallSlot>> pending;       // (mu)
  std::multimap<std::string, std::shared_ptr<Subscription::State>> subs;  // (mu)
  bool ended = false;                                                   // (mu)
  bool closing = false;                                                 // (mu)
  std::optional<base::Error> end_err;                                   // (mu)
  bool record = false;                                                  // (mu)
  std::vector<SentCommand> recorded;                                    // (mu)
  // Raised once, by end, after the waiting calls and subscriptions have been told.
  base::Signal done;

  static std::string subKey(std::string_view session, std::string_view method) {
    // The zero byte keeps the two parts apart, so session "ab" with method "c" and session "a"
    // with method "bc" give different keys.
    return std::string(session) + '\0' + std::string(method);
  }
  // Session ids are hexadecimal, so this one names none: it stands for all.
  static constexpr std::string_view kEverySession = "*";

  base::Result<int64_t> reserve(std::string_view session, std::string_view method, std::string_view params,
                                std::shared_ptr<CallSlot> slot);

  // Only one read may be outstanding on the stream, so the next one is started from onRead.
  void startRead() {
    ws.async_read(rbuf, [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      bool ours;
      {
        std::lock_guard lock(mu);
        // After Close the read fails because the socket was shut, so that error is a clean end,
        // just like a close frame from the browser.
        ours = closing;
      }
      if (ours || ec == websocket::error::closed) {
        end(std::nullopt);
      } else {
        end(base::Errorf("cdp: read: %s", ec.message()));
      }
      return;
    }
    std::string msg = beast::buffers_to_string(rbuf.data());
    // The buffer must be emptied, or the next message would be appended to this one.
    rbuf.consume(rbuf.size());
    // A malformed message ends the whole connection, and no further read is started.
    if (auto st = route(msg); !st) {
      end(st.error());
      closeSocket();
      return;
    }
    startRead();
  }

  // Hands a reply to the call that waits for its id, and an event to its subscribers. In both
  // cases the targets are taken out under mu and served after it is released, so mu is never held
  // together with a slot's or a subscription's lock here.
  base::Status route(const std::string& text) {
    Message msg = TRY(ReadMessage(text));
    if (msg.id) {
      std::shared_ptr<CallSlot> slot;
      {
        std::lock_guard lock(mu);
        auto it = pending.find(*msg.id);
        if (it == pending.end()) return base::Ok();  // its caller gave up
        slot = std::move(it->second);
        pending.erase(it);
      }
      base::Result<nlohmann::json> reply = TakeReply(msg);
      std::lock_guard lock(slot->mu);
      slot->reply = std::move(reply);
      slot->done.Raise();
      return base::Ok();
    }
    if (msg.method.empty()) return base::Ok();
    // Shared pointers keep a subscription's state valid if its owner goes away between the lookup
    // and the push.
    std::vector<std::shared_ptr<Subscription::State>> targets;
    {
      std::lock_guard lock(mu);
      // An event without a session looks under the empty session and then under the one that
      // stands for all.
      for (std::string_view who : {std::string_view(msg.session), kEverySession}) {
        auto [b, e] = subs.equal_range(subKey(who, msg.method));
        for (auto it = b; it != e; ++it) targets.push_back(it->second);
      }
    }
    if (targets.empty()) return base::Ok();
    std::string params = EventParams(msg);
    for (auto& t : targets) t->Push(params);
    return base::Ok();
  }

  // Ends every waiting call with an error and every subscription with err
  // (none: cleanly).
  void end(std::optional<base::Error> err) {
    std::unordered_map<int64_t, std::shared_ptr<CallSlot>> calls;
    std::multimap<std::string, std::shared_ptr<Subscription::State>> ended_subs;
    {
      std::lock_guard lock(mu);
      // A read error, a write error and Close can each lead here, and the first one decides the
      // outcome. Once ended is set, reserve and Subscribe add nothing more, so the swapped maps
      // stay empty.
      if (ended) return;
      ended = true;
      end_err = err;
      calls.swap(pending);
      ended_subs.swap(subs);
    }
    // Both errors are wrapped, so a caller can test for ErrClosed and still see the cause.
    base::Error call_err = err ? base::Errorf("%w: %w", ErrClosed, *err) : ErrClosed;
    for (auto& [_, slot] : calls) {
      std::lock_guard lock(slot->mu);
      slot->reply = base::Fail(call_err);
      slot->done.Raise();
    }
    for (auto& [_, s] : ended_subs) s->End(err);
    done.Raise();
  }

  // Shuts the TCP socket without a WebSocket closing handshake. Reads and writes in flight then
  // complete with an error, which is how onRead learns of it. Errors of the shutdown itself go
  // into ec and are ignored.
  void closeSocket() {
    beast::error_code ec;
    ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
    ws.next_layer().close(ec);
  }

  // Runs on the I/O thread only. The stream allows one write at a time, so a message that arrives
  // during a write waits in the queue.
  void write(std::string msg) {
    outbox.push_back(std::move(msg));
    if (!writing) writeNext();
  }

  void writeNext() {
    if (outbox.empty()) {
      writing = false;
      return;
    }
    writing = true;
    // The buffer only points at the front message, so that message stays in the queue until the
    // write is done. Adding to the back of a deque does not move it.
    ws.async_write(asio::buffer(outbox.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->outbox.pop_front();
      if (ec) {
        // Ending comes before closing, so the write error is kept as the cause and not the read
        // error that the closed socket brings.
        self->end(base::Errorf("cdp: write: %s", ec.message()));
        self->closeSocket();
        self->outbox.clear();
        self->writing = false;
        return;
      }
      self->writeNext();
    });
  }
};

Subscription::~Subscription() {
  // The connection's state may already be gone, and then there is nothing to unregister from.
  if (auto conn = state_->conn.lock()) {
    std::lock_guard lock(conn->mu);
    auto [b, e] = conn->subs.equal_range(state_->key);
    for (auto it = b; it != e; ++it) {
      // Several subscriptions can share one key, so the entry is found by its pointer. After the
      // connection has ended the map is empty and the loop finds nothing.
      if (it->second == state_) {
        conn->subs.erase(it);
        break;
      }
    }
  }
}

// Gives queued events first, then the end, and waits only when there is neither. An empty optional
// means a clean end, and an error means that the connection failed.
base::Result<std::optional<std::string>> Subscription::Next(const base::Context& ctx) {
  for (;;) {
    base::Signal wake;
    {
      std::lock_guard lock(state_->mu);
      if (!state_->queue.empty()) {
        std::string e = std::move(state_->queue.front());
        state_->queue.pop_front();
        return std::optional<std::string>(std::move(e));
      }
      if (state_->ended) {
        if (state_->err) return base::Fail(*state_->err);
        return std::optional<std::string>();
      }
      // Copied under the same lock that saw the empty queue, so an event pushed before the wait
      // begins raises this very signal and is not missed.
      wake = state_->wake;
    }
    // Index 0 is the context. A wake-up only leads to another look at the queue, since another
    // reader may have taken the event.
    if (base::Select({ctx.Case(), wake.Case()}) == 0) {
      TRY_STATUS(ctx.Err());
    }
  }
}

Conn::Conn(std::shared_ptr<State> state) : state_(std::move(state)) {}

Conn::~Conn() {
  Close();
  // Close only posts its work, so the join waits until the last handler is done. The object must
  // therefore not be destroyed on its own I/O thread.
  if (state_->io_thread.joinable()) state_->io_thread.join();
}

base::Result<std::unique_ptr<Conn>> Conn::Dial(const base::Context& ctx, std::string_view ws_url) {
  weburl::URL u = TRY(weburl::Parse(ws_url));
  if (u.scheme != "ws" || u.host.empty()) {
    return base::Fail(base::Errorf("cdp: not a DevTools endpoint: %q", ws_url));
  }
  // The browser announces a loopback address literal; no name is looked up.
  beast::error_code ec;
  // make_address accepts only address literals, so a name such as localhost is refused here.
  auto ip = asio::ip::make_address(u.Hostname(), ec);
  if (ec || !ip.is_loopback()) {
    return base::Fail(base::Errorf("cdp: not a loopback DevTools endpoint: %q", ws_url));
  }
  unsigned port = 80;
  if (!u.Port().empty()) {
    std::string p = u.Port();
    auto [end, perr] = std::from_chars(p.data(), p.data() + p.size(), port);
    // The range is checked before the cast to 16 bits, where 70000 would turn into port 4464.
    if (perr != std::errc() || port > 65535) {
      return base::Fail(base::Errorf("cdp: not a loopback DevTools endpoint: %q", ws_url));
    }
  }
  tcp::endpoint ep(ip, static_cast<uint16_t>(port));

  auto state = std::make_shared<State>();
  state->ws.read_message_max(kReadLimit);
  state->ws.text(true);

  // Connect and handshake run on the I/O thread so that the context can cut them short.
  auto slot = std::make_shared<CallSlot>();
  // Called once per dial, either when connecting fails or when the handshake ends. An empty JSON
  // value stands for success.
  auto finish = [slot](std::string_view step, beast::error_code hec) {
    std::lock_guard lock(slot->mu);
    if (hec) {
      slot->reply = base::Fail(base::Errorf("cdp: %s: %s", step, hec.message()));
    } else {
      slot->reply = nlohmann::json();
    }
    slot->done.Raise();
  };
  // The handlers and the thread use a plain pointer, which holds because the failing paths join
  // the thread in stop before state is released.
  State* raw = state.get();
  std::string host = u.host;
  std::string target = u.RequestURI();
  state->ws.next_layer().async_connect(ep, [raw, finish, host, target](beast::error_code cec) {
    if (cec) return finish("connect", cec);
    raw->ws.async_handshake(host, target, [finish](beast::error_code hec) { finish("handshake", hec); });
  });
  state->io_thread = std::thread([raw] { raw->io.run(); });
  // Closing the socket makes the step in flight fail, its handler calls finish, and so the wait
  // below ends. With the guard gone the thread runs out of work and can be joined.
  auto stop = [&] {
    asio::post(state->io, [raw] {
      raw->closeSocket();
      raw->guard.reset();
    });
    slot->done.Wait();
    state->io_thread.join();
  };
  if (base::Select({ctx.Case(), slot->done.Case()}) == 0) {
    stop();
    TRY_STATUS(ctx.Err());
  }
  std::optional<base::Error> failed;
  {
    std::lock_guard lock(slot->mu);
    if (!*slot->reply) failed = slot->reply->error();
  }
  if (failed) {
    stop();
    return base::Fail(*failed);
  }
  // Reading starts only after the handshake, and on the I/O thread, where the stream is used from
  // now on.
  asio::post(state->io, [self = state] { self->startRead(); });
  return std::make_unique<Conn>(state);
}

base::Result<std::string> Conn::CallRaw(const base::Context& ctx, std::string_view session,
                                        std::string_view method, std::string_view params) {
  nlohmann::json result = TRY(CallJson(ctx, session, method, params));
  return result.dump();
}

namespace {
// The command's message text, with its id.
std::string commandText(int64_t id, std::string_view session, std::string_view method, std::string_view params) {
  std::string msg = base::Sprintf(R"({"id":%d,"method":)", id);
  {
    std::string quoted;
    base::JsonWriter w(quoted);
    w.String(method);
    msg += quoted;
  }
  msg += R"(,"params":)";
  // The parameters go in as they are, so they must already be JSON text. With id 7, method
  // Page.enable, no parameters and no session, the message is
  // {"id":7,"method":"Page.enable","params":{}}.
  msg += params.empty() ? std::string_view("{}") : params;
  // Without a session id the command is addressed to the browser itself.
  if (!session.empty()) {
    std::string quoted;
    base::JsonWriter w(quoted);
    w.String(session);
    msg += R"(,"sessionId":)" + quoted;
  }
  msg += '}';
  return msg;
}
}  // namespace

// Takes the next id under mu, keeping slot (when given) for the reply; fails
// once the connection has ended.
base::Result<int64_t> Conn::State::reserve(std::string_view session, std::string_view method, std::string_view params,
                                           std::shared_ptr<CallSlot> slot) {
  // One lock covers both the check and the insertion. Otherwise end could run in between and leave
  // a slot that nobody fills.
  std::lock_guard lock(mu);
  if (ended) {
    if (end_err) return base::Fail(base::Errorf("%w: %w", ErrClosed, *end_err));
    return base::Fail(ErrClosed);
  }
  int64_t id = ++next_id;
  // Send passes no slot, so its reply finds no entry and route drops it.
  if (slot) pending.emplace(id, std::move(slot));
  if (record) {
    recorded.push_back({std::string(session), std::string(method), params.empty() ? std::string("{}") : std::string(params)});
  }
  return id;
}

// Success means only that the message was queued. A later write error shows up as the end of the
// connection.
base::Status Conn::Send(std::string_view session, std::string_view method, std::string_view params) {
  int64_t id = TRY(state_->reserve(session, method, params, nullptr));
  asio::post(state_->io, [self = state_, m = commandText(id, session, method, params)]() mutable {
    self->write(std::move(m));
  });
  return base::Ok();
}

base::Result<nlohmann::json> Conn::CallJson(const base::Context& ctx, std::string_view session,
                                            std::string_view method, std::string_view params) {
  TRY_STATUS(ctx.Err());
  auto slot = std::make_shared<CallSlot>();
  // The slot is registered before the message is posted, so even the fastest reply finds it.
  int64_t id = TRY(state_->reserve(session, method, params, slot));
  std::string msg = commandText(id, session, method, params);
  asio::post(state_->io, [self = state_, m = std::move(msg)]() mutable { self->write(std::move(m)); });

  if (base::Select({ctx.Case(), slot->done.Case()}) == 0) {
    // Abandoned: a late reply finds no slot and is dropped.
    std::lock_guard lock(state_->mu);
    // Erasing is harmless if the reply or the end of the connection has already taken the slot
    // out.
    state_->pending.erase(id);
    TRY_STATUS(ctx.Err());
  }
  std::lock_guard lock(slot->mu);
  return std::move(*slot->reply);
}

std::unique_ptr<Subscription> Conn::SubscribeAll(std::string_view method) {
  return Subscribe(State::kEverySession, method);
}

// Events that nobody has subscribed to are dropped, so subscribe before sending the command that
// causes them.
std::unique_ptr<Subscription> Conn::Subscribe(std::string_view session, std::string_view method) {
  auto s = std::make_shared<Subscription::State>();
  s->conn = state_;
  s->key = State::subKey(session, method);
  std::lock_guard lock(state_->mu);
  // Checked under the lock that end takes, so a new subscription is either ended by it or starts
  // out ended here. Its own lock is not needed, as no one else has it yet.
  if (state_->ended) {
    s->ended = true;
    s->err = state_->end_err;
  } else {
    state_->subs.emplace(s->key, s);
  }
  return std::make_unique<Subscription>(s);
}

// Returns at once and may be called again. The flag is set before the socket closes, so the read
// error that follows counts as a clean end.
void Conn::Close() {
  {
    std::lock_guard lock(state_->mu);
    if (state_->closing) return;
    state_->closing = true;
  }
  asio::post(state_->io, [self = state_] {
    self->closeSocket();
    // Without the guard, run returns once the remaining handlers have finished, which the
    // destructor's join relies on.
    self->guard.reset();
  });
}

base::Signal Conn::Done() const { return state_->done; }

// Turning recording off keeps what was recorded, and turning it on again adds to it.
void Conn::RecordCommands(bool on) {
  std::lock_guard lock(state_->mu);
  state_->record = on;
}

std::vector<SentCommand> Conn::Recorded() const {
  std::lock_guard lock(state_->mu);
  // Returns a copy, so the caller can go through it while other commands are being sent.
  return state_->recorded;
}

}  // namespace tandrel::browser::cdp
