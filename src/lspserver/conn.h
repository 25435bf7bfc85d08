// One JSON-RPC connection with the editor: framed messages read from the
// input, frames written whole under one lock, and the server's three ways of
// sending (a reply, a notification, a request it does not wait on).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "lspserver/stream.h"

namespace tandrel::lspserver {

// The error member of an answer; as an error value it reads "%s (code %d)".
struct rpcError {
  int64_t Code = 0;
  std::string Message;
  bool operator==(const rpcError&) const = default;
};
TANDREL_JSON_DECLARE(rpcError);
std::string FormatValue(const rpcError& e);

// One message either way. ID, Params and Result keep their JSON text as it
// came, so a reply echoes the request's id byte for byte.
struct message {
  std::string JSONRPC;
  base::RawJson ID;
  std::string Method;
  base::RawJson Params;
  base::RawJson Result;
  std::optional<rpcError> Error;
};
TANDREL_JSON_DECLARE(message);

// A method and an id: a request. A method alone: a notification. No method: an answer.
inline bool isRequest(const message& m) { return !m.Method.empty() && !m.ID.text.empty(); }

// The end of the input, as read() answers it before a header block, and as
// the cause it wraps when the input ends inside one or before a body.
inline const base::Error ErrEOF = base::Sentinel("EOF");
// The input ended inside a body.
inline const base::Error ErrUnexpectedEOF = base::Sentinel("unexpected EOF");

inline constexpr int64_t kMaxBody = int64_t{32} << 20;
// A body over kMaxBody; it was read and thrown away.
extern const base::Error ErrOverLimit;

// JSON-RPC error codes the server answers with.
inline constexpr int64_t kParseError = -32700;
inline constexpr int64_t kInvalidRequest = -32600;
inline constexpr int64_t kMethodNotFound = -32601;
inline constexpr int64_t kInvalidParams = -32602;
inline constexpr int64_t kInternalError = -32603;
inline constexpr int64_t kServerNotInitialized = -32002;

// The rpcError a failed read carries when its body is not a message
// (base::As<rpcError>); null for every other failure.
const rpcError* parseFailure(const base::Error& err);

class conn {
 public:
  conn(Input& in, Output& out);
  conn(const conn&) = delete;
  conn& operator=(const conn&) = delete;

  // The next message. Only one thread reads.
  base::Result<message> read();
  // Frames and writes one message; "jsonrpc" is set to "2.0".
  base::Status write(message m);

  // Answers a request: with failure the error, else the result's compact
  // JSON text ("null" for none), written as it is; a result that could not be
  // encoded is answered -32603.
  base::Status reply(const base::RawJson& id, const base::Result<std::string>& result,
                     const std::optional<rpcError>& failure);
  // params is the encoded JSON of the parameters.
  base::Status notify(std::string_view method, const base::Result<std::string>& params);
  // A request of the server's own, id "tandrel-N"; nothing waits for the answer.
  base::Status ask(std::string_view method, const base::Result<std::string>& params);

 private:
  base::Result<std::string> header();
  // A header line without its line end; ErrEOF wrapped when the input ends first.
  base::Status line(std::string& out);
  base::Status fill();
  base::Status readFull(char* dst, size_t n, bool& any);
  base::Status discard(int64_t n);
  // Frames an encoded body and writes it under the lock.
  base::Status writeBody(std::string_view body);
  // A notification (id empty) or a request of the server's own.
  base::Status send(std::string_view method, const base::Result<std::string>& params,
                    std::string id);

  Input* in_;
  Output* out_;
  std::mutex mu_;  // held around one write call: frames never interleave
  std::atomic<int64_t> nextID_{0};
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

}  // namespace tandrel::lspserver
