// The DevTools protocol connection: one WebSocket to the browser carrying
// flat sessions, commands that wait for their reply under a context, and
// subscriptions to one event of one session, delivered in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace tandrel::browser::cdp {

// A command's error reply, kept as the protocol gave it (found with
// base::As<ProtocolError>); the error's text is "message (code)".
struct ProtocolError {
  int64_t code = 0;
  std::string message;
};

// The connection ended (closed here, by the browser, or broken).
inline const base::Error ErrClosed = base::Sentinel("cdp: connection closed");

// One command as it was sent, for tests that check what went to the browser.
struct SentCommand {
  std::string session;  // empty for the browser session
  std::string method;
  std::string params;  // the parameters' JSON text
};

class Conn;

// Events of one method on one session, queued from the moment Subscribe
// returned, without bound, until the subscription is dropped.
class Subscription {
 public:
  struct State;
  explicit Subscription(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  // The next event's parameters as JSON text. Once the connection has closed
  // and the queue is empty: nullopt when it closed cleanly, else its error.
  // The end of ctx is reported as its error.
  base::Result<std::optional<std::string>> Next(const base::Context& ctx);

 private:
  std::shared_ptr<State> state_;
};

class Conn {
 public:
  struct State;
  explicit Conn(std::shared_ptr<State> state);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Connects to a "ws://127.0.0.1:PORT/devtools/browser/ID" endpoint. The
  // handshake sends no Origin header, which the browser would refuse.
  static base::Result<std::unique_ptr<Conn>> Dial(const base::Context& ctx, std::string_view ws_url);

  // Sends method with params (a JSON object text; empty means {}) on session
  // (empty: the browser) and returns the reply's result as JSON text. A reply
  // that comes after ctx ended is dropped.
  base::Result<std::string> CallRaw(const base::Context& ctx, std::string_view session,
                                    std::string_view method, std::string_view params);
  // The same, with the result as the value the reader already parsed (big
  // replies such as whole documents are parsed once).
  base::Result<nlohmann::json> CallJson(const base::Context& ctx, std::string_view session,
                                        std::string_view method, std::string_view params);

  // Sends method without waiting for its reply, which is dropped when it
  // comes: for a command whose reply can only come after the caller's next
  // move (stopping a script that waits on a dialog the caller answers).
  base::Status Send(std::string_view session, std::string_view method, std::string_view params);

  // A typed command: P is written and R read through their JSON field lists.
  template <class R, class P>
  base::Result<R> Call(const base::Context& ctx, std::string_view session, std::string_view method,
                       const P& params) {
    std::string text = TRY(base::ToJson(params));
    std::string result = TRY(CallRaw(ctx, session, method, text));
    R out{};
    TRY_STATUS(base::FromJson(result, out));
    return out;
  }

  // Opens a subscription before the command that causes its events is sent.
  std::unique_ptr<Subscription> Subscribe(std::string_view session, std::string_view method);
  // The same for the events of method on every session, the ones attached later included.
  std::unique_ptr<Subscription> SubscribeAll(std::string_view method);

  // Closes the socket; pending calls end with ErrClosed, subscriptions cleanly.
  void Close();
  // Raised once the connection has ended.
  base::Signal Done() const;

  // Keeps every command sent from now on in memory (parameters never go to a log).
  void RecordCommands(bool on);
  std::vector<SentCommand> Recorded() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tandrel::browser::cdp
