// The pinned connection: dial and handshake bounded by the context, then a
// pump thread that owns the TLS session and copies between it and gRPC's end
// of a socket pair. Only this thread touches the SSL object, since TLS 1.3
// reads may also write.
#include "rooms/dial/dial.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grpcpp/create_channel_posix.h>
#include <grpcpp/grpcpp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/duration.h"
#include "base/format.h"
#include "base/log.h"
#include "rooms/links/links.h"
#include "rooms/people/people.h"

namespace tandrel::rooms::dial {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kAlpn[] = {2, 'h', '2'};
constexpr size_t kBufferSize = 256 << 10;
// Poll slices while waiting on the network, so the context's cancellation
// is seen soon even when it has no deadline.
constexpr int kSliceMs = 50;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Reset(); }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A socket BIO that writes with MSG_NOSIGNAL: a peer that closes must give
// EPIPE, not a SIGPIPE that ends the process.
int bioWrite(BIO* b, const char* data, size_t len, size_t* done) {
  BIO_clear_retry_flags(b);
  const ssize_t n = ::send(static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))), data, len, MSG_NOSIGNAL);
  if (n >= 0) {
    *done = static_cast<size_t>(n);
    return 1;
  }
  if (errno == EAGAIN || errno == EINTR) BIO_set_retry_write(b);
  return 0;
}

int bioRead(BIO* b, char* data, size_t len, size_t* done) {
  BIO_clear_retry_flags(b);
  const ssize_t n = ::recv(static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))), data, len, 0);
  if (n > 0) {
    *done = static_cast<size_t>(n);
    return 1;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) BIO_set_retry_read(b);
  return 0;
}

long bioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

const BIO_METHOD* socketMethod() {
  static const BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tandrel socket");
    BIO_meth_set_write_ex(m, bioWrite);
    BIO_meth_set_read_ex(m, bioRead);
    BIO_meth_set_ctrl(m, bioCtrl);
    return m;
  }();
  return method;
}

// The pin is checked where chain verification would run: it replaces it.
// The leaf is the certificate the server presented first.
int checkPin(X509_STORE_CTX* store, void* arg) {
  const auto* want = static_cast<const std::string*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (leaf == nullptr) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  unsigned char* der = nullptr;
  const int size = i2d_X509(leaf, &der);
  if (size <= 0) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  const std::string got = links::fingerprint(std::span<const uint8_t>(der, static_cast<size_t>(size)));
  OPENSSL_free(der);
  if (got != *want) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
  }
  return 1;
}

// Waits until fd is ready for events, the context ends or its deadline
// passes; the context's error in the last two cases.
base::Status waitFd(const base::Context& ctx, int fd, short events) {
  for (;;) {
    TRY_STATUS(ctx.Err());
    int slice = kSliceMs;
    if (auto deadline = ctx.Deadline()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      slice = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, kSliceMs));
    }
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, slice);
    if (n > 0) return base::Ok();
    if (n < 0 && errno != EINTR) return base::Fail(base::ErrnoError(errno));
  }
}

// "dial ADDR: cause", marked as a server no connection reached.
base::Error unreached(std::string_view addr, base::Error cause) {
  std::string words = base::Sprintf("dial %s: %s", addr, cause.Message());
  return base::WithPayload(std::move(words), Unreached{std::string(addr)}, {std::move(cause)});
}

base::Result<Fd> connectTcp(const base::Context& ctx, const std::string& host, const std::string& port,
                            std::string_view addr) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return base::Fail(unreached(addr, base::Error(::gai_strerror(rc))));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
  std::optional<base::Error> last;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    Fd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
    if (fd.Get() < 0) {
      last = base::ErrnoError(errno);
      continue;
    }
    if (::connect(fd.Get(), ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last = base::ErrnoError(errno);
        continue;
      }
      if (auto st = waitFd(ctx, fd.Get(), POLLOUT); !st) return base::Fail(unreached(addr, st.error()));
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        last = base::ErrnoError(err);
        continue;
      }
    }
    const int one = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  return base::Fail(unreached(addr, last.value_or(base::Error("no address"))));
}

// The TLS handshake on a connected socket, bounded by the context.
base::Result<std::unique_ptr<SSL, SslFree>> handshake(const base::Context& ctx, int fd, const Pinned& tls,
                                                      const std::string& host, std::string_view addr) {
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(tls.Get()));
  BIO* bio = ssl ? BIO_new(socketMethod()) : nullptr;
  if (bio == nullptr) return base::Fail(base::Errorf("tls %s: no session", addr));
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl.get(), bio, bio);
  in6_addr ip{};
  if (::inet_pton(AF_INET, host.c_str(), &ip) != 1 && ::inet_pton(AF_INET6, host.c_str(), &ip) != 1) {
    SSL_set_tlsext_host_name(ssl.get(), host.c_str());
  }
  ERR_clear_error();
  for (;;) {
    const int rc = SSL_connect(ssl.get());
    if (rc == 1) break;
    const int why = SSL_get_error(ssl.get(), rc);
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
      if (auto st = waitFd(ctx, fd, why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT); !st) {
        return base::Fail(base::Errorf("tls %s: %w", addr, st.error()));
      }
      continue;
    }
    if (SSL_get_verify_result(ssl.get()) == X509_V_ERR_CERT_REJECTED) {
      return base::Fail(ErrNotPinned);
    }
    char text[256] = "the connection closed during the handshake";
    if (const unsigned long e = ERR_get_error(); e != 0) ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return base::Fail(base::WithPayload(base::Sprintf("tls %s: %s", addr, text), Dropped{std::string(addr)}));
  }
  // No certificate at all is a refusal too (the verify step saw nothing).
  if (SSL_get0_peer_certificate(ssl.get()) == nullptr) return base::Fail(ErrNotPinned);
  const unsigned char* proto = nullptr;
  unsigned int proto_len = 0;
  SSL_get0_alpn_selected(ssl.get(), &proto, &proto_len);
  if (proto_len != 2 || std::memcmp(proto, "h2", 2) != 0) {
    return base::Fail(base::Errorf("tls %s: the server did not agree to HTTP/2", addr));
  }
  return ssl;
}

}  // namespace

// The TLS session, gRPC's peer end of the socket pair and the thread that
// copies between them; stop wakes the thread through an eventfd.
struct Conn::Pump {
  Fd tcp, mine, wake;
  Pinned tls;  // keeps the context and the pin's argument alive
  std::unique_ptr<SSL, SslFree> ssl;
  std::string addr;
  std::jthread thread;

  void Stop() {
    const uint64_t one = 1;
    if (wake.Get() >= 0) (void)::write(wake.Get(), &one, sizeof one);
    if (thread.joinable()) thread.join();
  }

  void Run();
};

void Conn::Pump::Run() {
  std::vector<char> to_grpc, to_tls;
  size_t grpc_off = 0, tls_off = 0;
  std::vector<char> chunk(kBufferSize);
  bool tls_eof = false, grpc_eof = false, failed = false;
  while (!failed) {
    bool tcp_in = false, tcp_out = false, mine_in = false, mine_out = false;
    for (bool progress = true; progress && !failed;) {
      progress = false;
      // TLS to gRPC, while gRPC's side has room.
      if (!tls_eof && to_grpc.size() - grpc_off < kBufferSize) {
        const int n = SSL_read(ssl.get(), chunk.data(), static_cast<int>(chunk.size()));
        if (n > 0) {
          to_grpc.insert(to_grpc.end(), chunk.data(), chunk.data() + n);
          progress = true;
        } else {
          const int why = SSL_get_error(ssl.get(), n);
          if (why == SSL_ERROR_WANT_READ) tcp_in = true;
          else if (why == SSL_ERROR_WANT_WRITE) tcp_out = true;
          else if (why == SSL_ERROR_ZERO_RETURN) tls_eof = true;
          else failed = true;
        }
      }
      if (grpc_off < to_grpc.size()) {
        const ssize_t w = ::send(mine.Get(), to_grpc.data() + grpc_off, to_grpc.size() - grpc_off, MSG_NOSIGNAL);
        if (w > 0) {
          grpc_off += static_cast<size_t>(w);
          if (grpc_off == to_grpc.size()) to_grpc.clear(), grpc_off = 0;
          progress = true;
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
          mine_out = true;
        } else {
          failed = true;
        }
      }
      // gRPC to TLS.
      if (!grpc_eof && to_tls.size() - tls_off < kBufferSize) {
        const ssize_t r = ::recv(mine.Get(), chunk.data(), chunk.size(), 0);
        if (r > 0) {
          to_tls.insert(to_tls.end(), chunk.data(), chunk.data() + r);
          progress = true;
        } else if (r == 0) {
          grpc_eof = true;
        } else if (errno == EAGAIN || errno == EINTR) {
          mine_in = true;
        } else {
          failed = true;
        }
      }
      if (tls_off < to_tls.size()) {
        const int n = SSL_write(ssl.get(), to_tls.data() + tls_off, static_cast<int>(to_tls.size() - tls_off));
        if (n > 0) {
          tls_off += static_cast<size_t>(n);
          if (tls_off == to_tls.size()) to_tls.clear(), tls_off = 0;
          progress = true;
        } else {
          const int why = SSL_get_error(ssl.get(), n);
          if (why == SSL_ERROR_WANT_READ) tcp_in = true;
          else if (why == SSL_ERROR_WANT_WRITE) tcp_out = true;
          else failed = true;
        }
      }
    }
    // Either side done: the other learns it, and the pump ends once nothing
    // is left to hand on.
    if (tls_eof && grpc_off == to_grpc.size()) break;
    if (grpc_eof && tls_off == to_tls.size()) {
      SSL_shutdown(ssl.get());
      break;
    }
    pollfd p[3] = {{tcp.Get(), static_cast<short>((tcp_in ? POLLIN : 0) | (tcp_out ? POLLOUT : 0)), 0},
                   {mine.Get(), static_cast<short>((mine_in ? POLLIN : 0) | (mine_out ? POLLOUT : 0)), 0},
                   {wake.Get(), POLLIN, 0}};
    if (::poll(p, 3, -1) < 0 && errno != EINTR) break;
    if (p[2].revents != 0) break;
  }
  // gRPC sees the end as its socket closing.
  ::shutdown(mine.Get(), SHUT_RDWR);
}

base::Result<Pinned> pinned(std::string_view fingerprint) {
  SSL_CTX* raw = SSL_CTX_new(TLS_client_method());
  if (raw == nullptr) return base::Fail(base::Error("tls: no context"));
  Pinned p;
  p.ctx_.reset(raw, SSL_CTX_free);
  p.fingerprint_ = std::make_shared<const std::string>(fingerprint);
  SSL_CTX_set_min_proto_version(raw, TLS1_3_VERSION);
  SSL_CTX_set_alpn_protos(raw, kAlpn, sizeof kAlpn);
  // No trust store is loaded: the pin replaces chain and name checks whole.
  SSL_CTX_set_verify(raw, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(raw, checkPin, const_cast<std::string*>(p.fingerprint_.get()));
  SSL_CTX_set_mode(raw, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return p;
}

Conn::~Conn() {
  channel_.reset();
  if (pump_) pump_->Stop();
}

base::Result<std::unique_ptr<Conn>> Dial(const base::Context& ctx, std::string_view addr, const Pinned& tls,
                                         Use use, std::chrono::milliseconds limit) {
  TRY_STATUS(links::ValidateEndpointAddress(addr));
  const size_t colon = addr.rfind(':');
  std::string host(addr.substr(0, colon));
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  const std::string port(addr.substr(colon + 1));

  auto pump = std::make_unique<Conn::Pump>();
  pump->addr = std::string(addr);
  pump->tls = tls;
  {
    auto [dial_ctx, cancel] = base::WithTimeout(ctx, limit);
    // The dial's own limit passing is named as such; the caller's end keeps its error.
    auto within = [&](base::Error err) {
      if (!base::Is(err, base::ErrDeadlineExceeded) || !ctx.Err()) return err;
      return base::Error::Make(base::Sprintf("%s (no answer within %s)", err.Message(), base::FormatDuration(limit)),
                               {err});
    };
    auto tcp = connectTcp(dial_ctx, host, port, addr);
    if (!tcp) {
      cancel();
      return base::Fail(within(tcp.error()));
    }
    pump->tcp = std::move(*tcp);
    auto ssl = handshake(dial_ctx, pump->tcp.Get(), tls, host, addr);
    cancel();
    if (!ssl) {
      base::Error err = within(ssl.error());
      // The limit passed with the connection taken: a server there that never answered.
      if (base::Is(err, base::ErrDeadlineExceeded) && ctx.Err()) {
        std::string words = err.Message();
        err = base::WithPayload(std::move(words), Unanswered{std::string(addr), limit}, {std::move(err)});
      }
      return base::Fail(std::move(err));
    }
    pump->ssl = std::move(*ssl);
  }

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return base::Fail(base::Wrap("socketpair", base::ErrnoError(errno)));
  }
  pump->mine = Fd(pair[0]);
  Fd theirs(pair[1]);
  const int buf = 1 << 20;
  for (int fd : pair) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  }
  setNonBlocking(pump->mine.Get());
  pump->wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (pump->wake.Get() < 0) return base::Fail(base::Wrap("eventfd", base::ErrnoError(errno)));

  grpc::ChannelArguments args;
  args.SetString(GRPC_ARG_DEFAULT_AUTHORITY, std::string(addr));
  if (use == Use::kJoin) {
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 5000);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 5000);
    args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
    args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
    args.SetMaxReceiveMessageSize(static_cast<int>(kJoinReceiveLimit));
    // Preview's lower limit on the same connection; the channel arguments'
    // service config holds on a descriptor channel too (the tests show it).
    args.SetServiceConfigJSON(base::Sprintf(
        R"({"methodConfig":[{"name":[{"service":"tandrel.mp.v1.Session","method":"Preview"}],)"
        R"("maxResponseMessageBytes":"%d"}]})",
        static_cast<int64_t>(kPreviewLimit)));
  }
  auto conn = std::unique_ptr<Conn>(new Conn());
  Conn::Pump* p = pump.get();
  pump->thread = std::jthread([p] { p->Run(); });
  conn->pump_ = std::move(pump);
  // gRPC owns its end from here on.
  conn->channel_ = grpc::CreateCustomInsecureChannelFromFd(std::string(addr), theirs.Release(), args);
  return conn;
}

void PrepareCall(grpc::ClientContext& call, Method method, std::string_view key) {
  if (method == Method::kPublish) {
    call.AddMetadata("tandrel-publish", std::string(key));
  } else {
    call.AddMetadata("tandrel-room", std::string(key));
  }
  if (method == Method::kPublish || method == Method::kSnapshot) {
    call.set_compression_algorithm(GRPC_COMPRESS_GZIP);
  }
  if (method == Method::kPreview) call.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
}

namespace {
constexpr std::string_view kCodeNames[] = {
    "OK",       "Canceled",          "Unknown",          "InvalidArgument", "DeadlineExceeded", "NotFound",
    "AlreadyExists", "PermissionDenied", "ResourceExhausted", "FailedPrecondition", "Aborted", "OutOfRange",
    "Unimplemented", "Internal",       "Unavailable",      "DataLoss",        "Unauthenticated"};
}

base::Error StatusError(const grpc::Status& status) {
  const int code = static_cast<int>(status.error_code());
  const std::string_view name =
      code >= 0 && code < static_cast<int>(std::size(kCodeNames)) ? kCodeNames[code] : "Unknown";
  return base::WithPayload(base::Sprintf("rpc error: code = %s desc = %s", name, status.error_message()),
                           RpcStatus{code, status.error_message()});
}

bool DropCode(int code) {
  constexpr int kCancelled = 1, kDeadlineExceeded = 4, kUnavailable = 14;
  return code == kCancelled || code == kDeadlineExceeded || code == kUnavailable;
}

base::Error plain(const base::Error& err) {
  if (const RpcStatus* s = base::As<RpcStatus>(err); s != nullptr && !s->message.empty()) {
    return base::Error(people::Words(s->message));
  }
  return err;
}

}  // namespace tandrel::rooms::dial
