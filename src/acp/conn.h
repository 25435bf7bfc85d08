// The line connection to one coding-agent program: JSON-RPC 2.0, one message
// per line, on the program's standard input and output. It matches answers to
// waiting calls, hands the agent's own requests and notifications to the
// client's handlers, counts lines that are not protocol messages, and keeps
// its first failure. It knows none of the protocol's methods.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "base/sync.h"

namespace tandrel::acp {

// The longest line the agent may send, its newline included.
inline constexpr size_t kMaxLine = 16 * 1024 * 1024;
// Room in the outgoing queue, in lines.
inline constexpr size_t kOutQueue = 256;
// A request id whose JSON text is longer than this is not answered.
inline constexpr size_t kMaxRequestID = 256;

// The end of the agent's standard output.
inline const base::Error ErrEndOfOutput = base::Sentinel("EOF");
// What wait returns when its stop signal came first; call and Prompt act on
// it and never pass it on.
inline const base::Error ErrStoppedWaiting = base::Sentinel("stopped waiting");
inline const base::Error ErrAgentNotReading =
    base::Sentinel("the agent does not read what we send it");

// An error object of the protocol, in both directions.
struct RPCError {
  int64_t code = 0;
  std::string message;
  base::RawJson data;

  // "the agent refused: MESSAGE (code N)", then ": " and the detail drawn from data.
  std::string Error() const;
  bool operator==(const RPCError&) const = default;
};
TANDREL_JSON_DECLARE(RPCError);
// The error as a value that keeps the record reachable (base::As<RPCError>).
base::Error AsError(const RPCError& e);

// The readable detail of an error's data (empty: none).
std::string formatRPCData(std::string_view data);
// A list of validation issues ({"path": [...], "message": "..."}) as one text.
std::string formatRPCIssues(std::string_view data);
// Valid UTF-8, no control characters, single spaces, at most 240 bytes and "…".
std::string cleanRPCDetail(std::string_view s);

// s without the ASCII white space at both ends.
std::string_view trimLine(std::string_view s);

// The client's three handlers; all run on the reading thread.
struct handlers {
  // The id's JSON text, the method and the params' JSON text; an error ends serve.
  std::function<base::Status(const std::string& id, const std::string& method,
                             const std::string& params)>
      request;
  std::function<void(const std::string& method, const std::string& params)> notify;
  std::function<void(std::string_view line)> noise;
};

// Reads up to n bytes of the agent's output; 0 at its end.
using readFunc = std::function<base::Result<size_t>(char* buf, size_t n)>;
// Writes one whole line to the agent's input.
using writeFunc = std::function<base::Status(std::string_view line)>;

struct reply {
  std::string result;  // the result member's JSON text
  std::optional<RPCError> err;
};

// A request waiting for its answer.
struct pendingCall {
  int64_t id = 0;
  // Runs on the reading thread with the result text, before the reply is
  // handed over and before the agent's next line is read.
  std::function<void(const std::string& result)> hook;
  base::Chan<reply> slot{1};
};
using callRef = std::shared_ptr<pendingCall>;

class conn {
 public:
  conn(readFunc r, handlers h);
  conn(const conn&) = delete;
  conn& operator=(const conn&) = delete;

  // Reads and dispatches lines until reading or a request handler fails.
  base::Status serve();

  base::Result<std::string> call(const base::Context& ctx, std::string_view method,
                                 std::string_view params,
                                 std::function<void(const std::string&)> hook = {});
  base::Result<callRef> start(const base::Context& ctx, std::string_view method,
                              std::string_view params,
                              std::function<void(const std::string&)> hook = {});
  // Waits for the answer, the connection's failure or `stop` (ErrStoppedWaiting).
  base::Result<std::string> wait(const callRef& c, std::string_view method,
                                 const base::SelectCase& stop);
  // Removes the call from the pending table; true when it was still there.
  bool forget(const callRef& c);

  base::Status notify(const base::Context& ctx, std::string_view method, std::string_view params);
  // An answer to an agent request; result is JSON text.
  base::Status respond(const base::Context& ctx, std::string_view id, std::string_view result);
  // An answer that never waits: it fails when the outgoing queue is full.
  base::Status answerNow(std::string_view id, std::optional<std::string_view> result,
                         std::optional<RPCError> err);

  // The writing thread's body: until `halt`, or the first write failure.
  base::Status writeLoop(const writeFunc& write, const base::Signal& halt);

  // Records the first failure and raises done; later ones are ignored.
  void fail(base::Error err);
  base::Status Err() const;
  const base::Signal& done() const { return done_; }
  uint64_t noiseCount() const { return noise_.load(); }

  // One line of the agent's output with its newline (none at the very end),
  // valid until the next read.
  base::Result<std::string_view> readLine();
  base::Status dispatch(std::string_view line);

 private:
  base::Status send(const base::Context& ctx, std::string line);
  // False when the id matches no waiting call.
  bool answer(std::string_view id, std::string result, std::optional<RPCError> err);
  void noteNoise(std::string_view line);

  readFunc r_;
  handlers h_;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  std::string line_;

  base::Chan<std::string> out_{kOutQueue};
  base::Signal done_;
  std::atomic<uint64_t> noise_{0};

  mutable std::mutex mu_;
  int64_t nextID_ = 0;
  std::map<int64_t, callRef> pending_;
  std::optional<base::Error> err_;
};

}  // namespace tandrel::acp
