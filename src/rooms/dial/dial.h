// The connection to a room server: TCP, then TLS 1.3 that trusts exactly the
// certificate a link names, then gRPC on it. gRPC 1.51's TLS options have no
// minimum version, so the TLS runs here (OpenSSL) and gRPC talks plain
// HTTP/2 over one end of a socket pair; a pump thread copies between the two.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace grpc {
class Channel;
class ClientContext;
class Status;
}  // namespace grpc
struct ssl_ctx_st;

namespace tandrel::rooms::dial {

// The pin's refusal.
inline constexpr std::string_view kNotPinned = "the server's certificate isn't the one the invite names";
inline const base::Error ErrNotPinned = base::Sentinel(std::string(kNotPinned));

// A join: keepalive pings after 5 s without traffic (only with a call open),
// the connection dropped when one stays unanswered 5 s, 64 MiB per message
// and 4 MiB and 16 bytes for a Preview answer. Publishing: gRPC's defaults.
enum class Use { kJoin, kPublish };

inline constexpr size_t kJoinReceiveLimit = 64 << 20;
inline constexpr size_t kPreviewLimit = (4 << 20) + 16;

// TLS settings for a room server: TLS 1.3 only, ALPN "h2", no client
// certificate, no system trust; the peer's leaf certificate (DER) must have
// the given SHA-256 fingerprint (lower-case hex, compared exactly).
class Pinned {
 public:
  ssl_ctx_st* Get() const { return ctx_.get(); }

 private:
  friend base::Result<Pinned> pinned(std::string_view fingerprint);
  std::shared_ptr<const std::string> fingerprint_;  // the check's argument, kept alive with ctx_
  std::shared_ptr<ssl_ctx_st> ctx_;
};
base::Result<Pinned> pinned(std::string_view fingerprint);

// One pinned connection and the gRPC channel on it. The destructor ends the
// pump and joins it; calls still open on the channel then fail.
class Conn {
 public:
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  const std::shared_ptr<grpc::Channel>& Channel() const { return channel_; }

  struct Pump;  // the TLS session, the socket pair and the thread

 private:
  friend base::Result<std::unique_ptr<Conn>> Dial(const base::Context&, std::string_view, const Pinned&, Use,
                                                  std::chrono::milliseconds);
  Conn() = default;
  std::unique_ptr<Pump> pump_;
  std::shared_ptr<grpc::Channel> channel_;
};

// The dial's own limit: the connect and the TLS handshake of one dial end
// after this long whatever the caller's context allows, as one connection
// attempt of gRPC does (its minimum connect time-out), so a server that takes
// the connection and never answers cannot hold a join or a reconnect.
inline constexpr std::chrono::milliseconds kDialTimeout{20000};

// Connects to addr (host:port, checked as a link's address is; a host is only
// ever a name to resolve) and completes the pinned TLS handshake, all within
// the context and within limit. Errors name the server by its address only and
// carry the cause (the system's error, or the limit that passed).
base::Result<std::unique_ptr<Conn>> Dial(const base::Context& ctx, std::string_view addr, const Pinned& tls,
                                         Use use, std::chrono::milliseconds limit = kDialTimeout);

// The room protocol's methods, for the call settings below.
enum class Method { kPublish, kPlay, kSnapshot, kBlob, kPreview };

// Metadata "tandrel-publish" (Publish, key = the publish key) or
// "tandrel-room" (the others, key = the room id); gzip requests on Publish
// and Snapshot; a 30 s deadline on Preview.
void PrepareCall(grpc::ClientContext& call, Method method, std::string_view key);

// The payload of a dial that reached no server at the address (no name, no
// answer to the connection, the connection refused), before any TLS.
struct Unreached {
  std::string addr;
};

// The payload of a dial whose server took the connection but did not answer
// the TLS handshake within the dial's limit.
struct Unanswered {
  std::string addr;
  std::chrono::milliseconds limit{0};
};

// The payload of a connection the server took that closed before the
// session answered: during the TLS handshake, or a call's stream before the
// server's first answer (publish's reply, a join's welcome).
struct Dropped {
  std::string addr;
};
// Whether an RPC's code is one the connection's end gives (cancelled,
// deadline exceeded, unavailable), as against an answer of the server.
bool DropCode(int code);

// An RPC status as an error: the payload keeps code and message.
struct RpcStatus {
  int code = 0;
  std::string message;
};
base::Error StatusError(const grpc::Status& status);

// The package's error cleaner: an error carrying an RPC status with a message
// becomes an error of that message alone (cleaned as server words); any
// other error is returned unchanged.
base::Error plain(const base::Error& err);

}  // namespace tandrel::rooms::dial
