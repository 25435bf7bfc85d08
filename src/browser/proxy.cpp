// The origin-filtering proxy: one thread per browser connection reading
// requests with Beast's parser, admission on the request target alone, CONNECT
// tunnels spliced both ways, plain requests relayed to a pooled upstream, and a
// shutdown that cancels dials, closes every connection and waits for handlers.
#include "browser/proxy.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "base/format.h"
#include "browser/dial.h"
#include "browser/loopback.h"
#include "browser/proxy_request.h"
#include "weburl/url.h"

namespace tandrel::browser {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

const base::Error ErrNetClosing = base::Sentinel("use of closed network connection");
const base::Error ErrEOF = base::Sentinel("EOF");

constexpr std::string_view kClosedBody = "Browser proxy closed";
constexpr std::string_view kRefusedBody = "The browser cannot connect outside this run's origins.";
constexpr std::string_view kServerUnreachable = "The run's server could not be reached.";
constexpr std::string_view kTLSUnreachable = "The run's TLS server could not be reached.";
// How long a connection's thread polls for the next request or a reply
// before it sleeps (see spinUntilReadable).
constexpr std::chrono::microseconds kReadSpin{50};
constexpr size_t kCopyBuffer = 256 << 10;
constexpr size_t kRelayBuffer = 64 << 10;

// Beast 1.74 speaks boost::string_view.
std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }
beast::string_view bsv(std::string_view s) { return {s.data(), s.size()}; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool sameFolded(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// A socket error as a base error; end of stream is ErrEOF and a system error
// keeps its number, which the peer-disconnect test looks at.
base::Error netError(std::string_view op, const boost::system::error_code& ec) {
  if (ec == asio::error::eof || ec == http::error::end_of_stream) return ErrEOF;
  if (ec.category() == boost::system::system_category()) {
    return base::Errorf("%s: %w", op, base::ErrnoError(ec.value()));
  }
  return base::Error(base::Sprintf("%s: %s", op, ec.message()));
}

bool proxyPeerDisconnected(const base::Error& err) {
  const base::Errno* e = base::As<base::Errno>(err);
  return e != nullptr && (e->code == ECONNRESET || e->code == EPIPE || e->code == ECONNABORTED);
}

class WaitGroup {
 public:
  void Add() {
    std::lock_guard lock(mu_);
    ++n_;
  }
  void Done() {
    std::lock_guard lock(mu_);
    if (--n_ == 0) cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return n_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

template <class F>
struct Cleanup {
  F f;
  ~Cleanup() { f(); }
};
template <class F>
Cleanup(F) -> Cleanup<F>;

// Headers that describe one hop and are never passed on.
constexpr std::string_view kHopHeaders[] = {
    "Connection", "Proxy-Connection", "Keep-Alive", "Proxy-Authenticate", "Proxy-Authorization",
    "Te",         "Trailer",          "Transfer-Encoding", "Upgrade"};

// The names a Connection header lists, trimmed.
std::vector<std::string> connectionNames(const http::fields& h) {
  std::vector<std::string> names;
  for (auto it = h.find(http::field::connection); it != h.end() && it->name() == http::field::connection;
       ++it) {
    std::string_view v = sv(it->value());
    size_t start = 0;
    while (start <= v.size()) {
      size_t comma = v.find(',', start);
      std::string_view part = v.substr(start, comma == std::string_view::npos ? v.npos : comma - start);
      part = trimSpace(part);
      if (!part.empty()) names.emplace_back(part);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return names;
}

bool namedIn(const std::vector<std::string>& names, std::string_view field) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return sameFolded(n, field); });
}

// The Upgrade type when the header asks for a protocol switch, else empty.
std::string upgradeType(const http::fields& h, const std::vector<std::string>& names) {
  if (!namedIn(names, "upgrade")) return {};
  auto it = h.find(http::field::upgrade);
  return it == h.end() ? std::string() : std::string(sv(it->value()));
}

void removeHopHeaders(http::fields& h, const std::vector<std::string>& names) {
  for (const std::string& n : names) h.erase(bsv(n));
  for (std::string_view n : kHopHeaders) h.erase(bsv(n));
}

}  // namespace

base::Result<Origin> proxyOrigin(std::string_view text) {
  weburl::URL u = TRY(weburl::Parse(text));
  std::string hostname = u.Hostname();
  if (u.user || hostname.empty()) return base::Fail(base::Errorf("invalid origin %q", text));
  std::string scheme = lower(u.scheme);
  if (scheme == "ws") {
    scheme = "http";
  } else if (scheme == "wss") {
    scheme = "https";
  } else if (scheme != "http" && scheme != "https") {
    return base::Fail(base::Errorf("unsupported origin scheme %q", u.scheme));
  }
  std::string port = u.Port();
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  Origin o;
  o.host = lower(hostname);
  std::string host = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
  o.key = scheme + "://" + host + ":" + port;
  return o;
}

std::optional<RequestTarget> requestTarget(bool is_connect, std::string_view raw) {
  RequestTarget t;
  if (is_connect) {
    auto u = weburl::Parse("http://" + std::string(raw));
    if (!u || raw.starts_with("/")) return std::nullopt;
    t.authority = u->host;
    t.target = "https://" + t.authority;
    return t;
  }
  auto u = weburl::ParseRequestURI(raw);
  if (!u) return std::nullopt;
  t.target = u->String();
  t.url = std::move(*u);
  return t;
}

void rewriteRequest(http::request<http::buffer_body>& out, const std::string& peer_ip, weburl::URL& url) {
  std::vector<std::string> names = connectionNames(out.base());
  std::string upgrade = upgradeType(out.base(), names);
  std::vector<std::string> xff;
  if (!namedIn(names, "X-Forwarded-For")) {
    for (auto it = out.find("X-Forwarded-For"); it != out.end() && sameFolded(sv(it->name_string()), "X-Forwarded-For");
         ++it) {
      xff.emplace_back(sv(it->value()));
    }
  }
  bool chunked = out.chunked();
  removeHopHeaders(out.base(), names);
  out.erase("X-Forwarded-For");
  if (const std::string& ip = peer_ip; !ip.empty()) {
    std::string joined;
    for (const std::string& v : xff) joined += (joined.empty() ? "" : ", ") + v;
    out.set("X-Forwarded-For", bsv(joined.empty() ? ip : joined + ", " + ip));
  }
  if (!upgrade.empty()) {
    out.set(http::field::connection, "Upgrade");
    out.set(http::field::upgrade, bsv(upgrade));
  }
  if (chunked) out.chunked(true);
  if (url.scheme == "ws") url.scheme = "http";
  if (url.scheme == "wss") url.scheme = "https";
  // The request line of an absolute-form request names the host, which wins
  // over any Host header the browser sent.
  out.set(http::field::host, bsv(url.host));
  out.target(bsv(url.RequestURI()));
  out.version(11);
}


namespace {

struct ProxyConn;

}  // namespace

struct Proxy::State {
  std::string url;
  std::set<std::string> allowed;
  std::map<std::string, std::string> via;

  mutable std::mutex mu;
  bool allow_loopback = false;                                            // (mu)
  std::unordered_map<ProxyConn*, std::shared_ptr<ProxyConn>> connections;  // (mu)
  std::map<uint64_t, base::CancelFunc> dial_cancels;                      // (mu)
  uint64_t next_dial = 0;                                                 // (mu)
  bool closed = false;                                                    // (mu)
  std::optional<base::Error> err;                                         // (mu)
  RefusedFunc on_refused;                                                 // (mu)
  std::function<void()> closing_hook;  // set before Close, run by it
  base::Signal stop;                                                      // ends the context watch
  base::Signal done;
  WaitGroup handlers;
  WaitGroup dialing;
  base::Once once;

  asio::io_context io;  // sockets need one; every operation here is synchronous
  tcp::acceptor acceptor{io};
  std::thread serving;
  std::thread watch;

  // Idle upstream connections of the transport, by dial address.
  std::mutex idle_mu;
  std::map<std::string, std::vector<std::shared_ptr<ProxyConn>>> idle;

  // The thread of each browser connection; finished ones are joined as new ones come.
  struct Worker {
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  std::mutex workers_mu;
  std::list<std::unique_ptr<Worker>> workers;

  void serve();
  void serveConn(const std::shared_ptr<ProxyConn>& c);
  // Handles one request whose header is read; false when the connection ends.
  bool ServeHTTP(const std::shared_ptr<ProxyConn>& c, beast::flat_buffer& buf,
                 http::request_parser<http::buffer_body>& p);
  void connect(const std::shared_ptr<ProxyConn>& c, beast::flat_buffer& buf, const std::string& authority);
  bool forward(const std::shared_ptr<ProxyConn>& c, beast::flat_buffer& buf,
               http::request_parser<http::buffer_body>& p, weburl::URL url);
  void splice(const std::shared_ptr<ProxyConn>& a, beast::flat_buffer& a_buf,
              const std::shared_ptr<ProxyConn>& b, beast::flat_buffer& b_buf);
  base::Result<std::shared_ptr<ProxyConn>> dial(const base::Context& ctx, std::string_view address);
  base::Result<std::shared_ptr<ProxyConn>> own(tcp::socket sock);
  void noteError(const std::optional<base::Error>& e);
  void closeConn(const std::shared_ptr<ProxyConn>& c);
  void tunnelError(const std::optional<base::Error>& e);
  void closeIdle();
  std::shared_ptr<ProxyConn> takeIdle(const std::string& address);
  void putIdle(const std::string& address, std::shared_ptr<ProxyConn> c);
  void close();
  void joinWorkers(bool all);
};

namespace {

// A live connection. Closing shuts the socket down, which wakes any thread
// blocked on it; the descriptor itself is released with the last holder, so
// no thread ever reads a number the system has given to another file.
struct ProxyConn {
  tcp::socket sock;
  Proxy::State* proxy;
  std::atomic<bool> closed{false};
  bool peer_read_ = false;  // (the connection's own thread)
  std::string peer_ip_;

  ProxyConn(tcp::socket s, Proxy::State* p) : sock(std::move(s)), proxy(p) {}

  // The peer's IP address, read once; empty when it cannot be read.
  const std::string& PeerIP() {
    if (!peer_read_) {
      peer_read_ = true;
      boost::system::error_code ec;
      auto peer = sock.remote_endpoint(ec);
      if (!ec) peer_ip_ = peer.address().to_string();
    }
    return peer_ip_;
  }

  base::Status Close() {
    if (closed.exchange(true)) return base::Ok();
    base::Status st = base::Ok();
    if (::shutdown(sock.native_handle(), SHUT_RDWR) != 0 && errno != ENOTCONN) {
      st = base::Fail(base::ErrnoError(errno));
    }
    std::lock_guard lock(proxy->mu);
    proxy->connections.erase(this);
    return st;
  }
};

// Waits up to spin for bytes (or the end) on a socket before the caller's
// blocking read. On loopback the next request or a reply mostly comes within
// tens of microseconds, and a thread that sleeps for it pays a sleep and a
// wake-up, the bulk of a relayed request's time; yielding between polls
// leaves the processor to the peer when it runs on the same one.
void spinUntilReadable(ProxyConn& c, std::chrono::microseconds spin) {
  auto until = std::chrono::steady_clock::now() + spin;
  char b;
  do {
    ssize_t n = ::recv(c.sock.native_handle(), &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return;
    sched_yield();
  } while (std::chrono::steady_clock::now() < until);
}

// A tunnel's sockets to loopback peers send with Reno. BBR, a common system
// default, paces a flow at the rate it last saw delivered and bounds its
// window by the round trip; on loopback both only measure how soon the reader
// ran, and the two flows chained through a tunnel hold each other back (bulk
// data moved at about half the rate it does with Reno). Reno's window grows
// until the reader's window bounds it. Reno is built into every kernel and
// allowed to every user by default; where it cannot be set the socket keeps
// the system's choice.
void sendUnpacedOnLoopback(ProxyConn& c) {
  static constexpr std::string_view kReno = "reno";
  if (IsLoopbackHost(c.PeerIP())) {
    ::setsockopt(c.sock.native_handle(), IPPROTO_TCP, TCP_CONGESTION, kReno.data(), kReno.size());
  }
}

void writeAll(ProxyConn& c, std::string_view data, boost::system::error_code& ec) {
  asio::write(c.sock, asio::buffer(data.data(), data.size()), ec);
}

// A plain-text reply: the message and a line feed, sniffing off.
void writeError(ProxyConn& c, unsigned status, std::string_view message, bool keep_alive) {
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body() = std::string(message) + "\n";
  res.keep_alive(keep_alive);
  res.prepare_payload();
  boost::system::error_code ec;
  http::write(c.sock, res, ec);
}

// What Go's server writes for a request it cannot read.
void writeBadRequest(ProxyConn& c, std::string_view status_line) {
  std::string s = base::Sprintf(
      "HTTP/1.1 %s\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n%s", status_line,
      status_line);
  boost::system::error_code ec;
  writeAll(c, s, ec);
}

// Copies src to dst, sending what src's buffer already holds first; the
// copy's error, none at the end of src's stream. The kernel moves the bytes
// through a pipe (splice), so they never pass through this process.
std::optional<base::Error> copyStream(ProxyConn& src, beast::flat_buffer& pending, ProxyConn& dst) {
  boost::system::error_code ec;
  if (pending.size() > 0) {
    asio::write(dst.sock, pending.data(), ec);
    if (ec) return netError("write", ec);
    pending.consume(pending.size());
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) == 0) {
    ::fcntl(pipe_fds[1], F_SETPIPE_SZ, 1 << 20);
    std::optional<base::Error> err;
    for (;;) {
      ssize_t n = ::splice(src.sock.native_handle(), nullptr, pipe_fds[1], nullptr, 1 << 20, SPLICE_F_MOVE);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        err = base::Errorf("read: %w", base::ErrnoError(errno));
        break;
      }
      // No SPLICE_F_MORE here: it holds back a short last segment until
      // more comes, which stalls a small message (a TLS record, a WebSocket
      // frame) for a retransmission timeout on an idle tunnel.
      while (n > 0) {
        ssize_t w = ::splice(pipe_fds[0], nullptr, dst.sock.native_handle(), nullptr, static_cast<size_t>(n),
                             SPLICE_F_MOVE);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          err = base::Errorf("write: %w", base::ErrnoError(w < 0 ? errno : EPIPE));
          break;
        }
        n -= w;
      }
      if (err) break;
    }
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return err;
  }
  std::vector<char> buf(kCopyBuffer);
  for (;;) {
    size_t n = src.sock.read_some(asio::buffer(buf), ec);
    if (ec) {
      if (ec == asio::error::eof) return std::nullopt;
      return netError("read", ec);
    }
    asio::write(dst.sock, asio::buffer(buf.data(), n), ec);
    if (ec) return netError("write", ec);
  }
}

// Relays the body of a message whose header is already read from `in` to
// `out` through the serializer of the same message. Errors are the first of
// either side.
template <bool isRequest>
std::optional<base::Error> relayBody(ProxyConn& in, beast::flat_buffer& in_buf,
                                     http::parser<isRequest, http::buffer_body>& p,
                                     http::serializer<isRequest, http::buffer_body>& sr, ProxyConn& out,
                                     bool* read_failed) {
  // Not zero-filled: a buffer is made for every message relayed.
  std::unique_ptr<char[]> storage(new char[kRelayBuffer]);
  struct {
    char* p;
    size_t n;
    char* data() { return p; }
    size_t size() const { return n; }
  } buf{storage.get(), kRelayBuffer};
  boost::system::error_code ec;
  *read_failed = false;
  do {
    if (!p.is_done()) {
      // A body that is slow to start (an event stream) must not hold back
      // the header: it goes out alone when the next read may wait.
      if (!sr.is_header_done() && in_buf.size() == 0) {
        http::write_header(out.sock, sr, ec);
        if (ec) return netError("write", ec);
      }
      p.get().body().data = buf.data();
      p.get().body().size = buf.size();
      http::read_some(in.sock, in_buf, p, ec);
      if (ec == http::error::need_buffer) ec = {};
      if (ec) {
        *read_failed = true;
        return netError("read", ec);
      }
      p.get().body().size = buf.size() - p.get().body().size;
      p.get().body().data = buf.data();
      p.get().body().more = !p.is_done();
      // A read can parse only framing (a chunk header or its line end). An
      // empty buffer with more to come would be written as the last chunk,
      // ending the body, so nothing is written until there are bytes.
      if (p.get().body().size == 0 && !p.is_done()) continue;
    }
    if (p.is_done() && p.get().body().size == 0) {
      p.get().body().data = nullptr;
      p.get().body().size = 0;
      p.get().body().more = false;
    }
    http::write(out.sock, sr, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return netError("write", ec);
  } while (!p.is_done() || !sr.is_done());
  return std::nullopt;
}

}  // namespace

void Proxy::State::noteError(const std::optional<base::Error>& e) {
  if (!e || base::Is(*e, ErrNetClosing)) return;
  std::lock_guard lock(mu);
  err = err ? base::Join({*err, *e}) : *e;
}

void Proxy::State::closeConn(const std::shared_ptr<ProxyConn>& c) {
  if (auto st = c->Close(); !st) noteError(base::Errorf("close browser proxy connection: %w", st.error()));
}

void Proxy::State::tunnelError(const std::optional<base::Error>& e) {
  if (!e || base::Is(*e, ErrEOF) || proxyPeerDisconnected(*e)) return;
  noteError(base::Errorf("copy browser proxy tunnel: %w", *e));
}

base::Result<std::shared_ptr<ProxyConn>> Proxy::State::own(tcp::socket sock) {
  auto c = std::make_shared<ProxyConn>(std::move(sock), this);
  {
    std::lock_guard lock(mu);
    if (!closed) {
      connections.emplace(c.get(), c);
      return c;
    }
  }
  closeConn(c);
  return base::Fail(ErrNetClosing);
}

base::Result<std::shared_ptr<ProxyConn>> Proxy::State::dial(const base::Context& parent,
                                                           std::string_view address) {
  auto [ctx, cancel] = base::WithCancel(parent);
  uint64_t n = 0;
  {
    std::lock_guard lock(mu);
    if (closed) {
      cancel();
      return base::Fail(ErrNetClosing);
    }
    n = ++next_dial;
    dial_cancels.emplace(n, cancel);
    dialing.Add();
  }
  Cleanup release{[&, n, cancel = cancel] {
    cancel();
    {
      std::lock_guard lock(mu);
      dial_cancels.erase(n);
    }
    dialing.Done();
  }};
  std::string key = lower(address);
  auto relay = via.find(key);
  int fd = TRY(detail::DialTCP(ctx, relay != via.end() ? std::string_view(relay->second) : address));
  tcp::socket sock(io);
  boost::system::error_code ec;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  sock.assign(ss.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return base::Fail(netError("dial", ec));
  }
  return own(std::move(sock));
}

std::shared_ptr<ProxyConn> Proxy::State::takeIdle(const std::string& address) {
  std::vector<std::shared_ptr<ProxyConn>> dead;
  Cleanup closing{[&] {
    for (auto& c : dead) closeConn(c);
  }};
  std::lock_guard lock(idle_mu);
  auto it = idle.find(address);
  while (it != idle.end() && !it->second.empty()) {
    std::shared_ptr<ProxyConn> c = std::move(it->second.back());
    it->second.pop_back();
    if (c->closed) continue;
    // An idle connection has nothing to read: anything there is the
    // server's close (or bytes no request asked for), and it is dropped.
    pollfd pfd{c->sock.native_handle(), POLLIN | POLLRDHUP, 0};
    if (::poll(&pfd, 1, 0) != 0) {
      dead.push_back(std::move(c));
      continue;
    }
    return c;
  }
  return nullptr;
}

void Proxy::State::putIdle(const std::string& address, std::shared_ptr<ProxyConn> c) {
  bool shutting;
  {
    std::lock_guard lock(mu);
    shutting = closed;
  }
  if (shutting) {
    closeConn(c);
    return;
  }
  std::lock_guard lock(idle_mu);
  idle[address].push_back(std::move(c));
}

void Proxy::State::closeIdle() {
  std::map<std::string, std::vector<std::shared_ptr<ProxyConn>>> taken;
  {
    std::lock_guard lock(idle_mu);
    taken.swap(idle);
  }
  for (auto& [_, list] : taken) {
    for (auto& c : list) closeConn(c);
  }
}

void Proxy::State::joinWorkers(bool all) {
  std::list<std::unique_ptr<Worker>> finished;
  {
    std::lock_guard lock(workers_mu);
    for (auto it = workers.begin(); it != workers.end();) {
      if (all || (*it)->finished) {
        finished.push_back(std::move(*it));
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : finished) w->thread.join();
}

void Proxy::State::serve() {
  for (;;) {
    tcp::socket sock(io);
    boost::system::error_code ec;
    acceptor.accept(sock, ec);
    if (ec) {
      bool shutting;
      {
        std::lock_guard lock(mu);
        shutting = closed;
      }
      if (!shutting) noteError(netError("accept browser proxy connection", ec));
      break;
    }
    int one = 1;
    ::setsockopt(sock.native_handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = own(std::move(sock));
    if (!c) continue;
    joinWorkers(false);
    auto w = std::make_unique<Worker>();
    Worker* raw = w.get();
    std::lock_guard lock(workers_mu);
    w->thread = std::thread([this, conn = *c, raw] {
      serveConn(conn);
      raw->finished = true;
    });
    workers.push_back(std::move(w));
  }
  done.Raise();
}

void Proxy::State::serveConn(const std::shared_ptr<ProxyConn>& c) {
  beast::flat_buffer buf;
  buf.reserve(16 << 10);
  for (;;) {
    http::request_parser<http::buffer_body> p;
    p.header_limit(kProxyHeaderLimit);
    p.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::system::error_code ec;
    if (buf.size() == 0) spinUntilReadable(*c, kReadSpin);
    http::read_header(c->sock, buf, p, ec);
    if (ec) {
      if (ec == http::error::header_limit) {
        writeBadRequest(*c, "431 Request Header Fields Too Large");
      } else if (ec.category() != boost::system::system_category() && ec != http::error::end_of_stream &&
                 ec != http::error::partial_message && ec != asio::error::eof) {
        writeBadRequest(*c, "400 Bad Request");
      }
      break;
    }
    if (!ServeHTTP(c, buf, p)) break;
  }
  closeConn(c);
}

bool Proxy::State::ServeHTTP(const std::shared_ptr<ProxyConn>& c, beast::flat_buffer& buf,
                             http::request_parser<http::buffer_body>& p) {
  const auto& req = p.get();
  bool has_body = p.chunked() || (p.content_length() && *p.content_length() > 0);
  bool keep_alive = p.keep_alive() && !has_body;  // an unread body ends the connection
  {
    std::lock_guard lock(mu);
    if (closed) {
      writeError(*c, 503, kClosedBody, false);
      return false;
    }
    handlers.Add();
  }
  Cleanup handled{[&] { handlers.Done(); }};

  // The target admission looks at; a Host header never counts.
  bool is_connect = req.method() == http::verb::connect;
  std::optional<RequestTarget> named = requestTarget(is_connect, sv(req.target()));
  if (!named) {
    writeBadRequest(*c, "400 Bad Request");
    return false;
  }
  const std::string& target = named->target;
  const std::string& authority = named->authority;
  std::optional<weburl::URL>& url = named->url;

  auto origin = proxyOrigin(target);
  bool admitted = origin && allowed.contains(origin->key);
  if (!admitted && is_connect && origin) {
    // A tunnel may reach an origin allowed only over http (ws:// through CONNECT).
    std::string key = origin->key;
    key.replace(key.find("https://"), 8, "http://");
    admitted = allowed.contains(key);
  }
  if (!admitted && origin) {
    std::lock_guard lock(mu);
    admitted = allow_loopback && IsLoopbackHost(origin->host);
  }
  if (!admitted) {
    RefusedFunc fn;
    {
      std::lock_guard lock(mu);
      fn = on_refused;
    }
    if (fn) fn(sv(req.method_string()), target);
    writeError(*c, 403, kRefusedBody, keep_alive);
    return keep_alive;
  }
  if (is_connect) {
    connect(c, buf, authority);
    return false;
  }
  return forward(c, buf, p, std::move(*url));
}

void Proxy::State::connect(const std::shared_ptr<ProxyConn>& c, beast::flat_buffer& buf,
                           const std::string& authority) {
  auto up = dial(base::Background(), authority);
  if (!up) {
    writeError(*c, 502, kTLSUnreachable, false);
    return;
  }
  Cleanup closing{[&] {
    closeConn(*up);
    closeConn(c);
  }};
  boost::system::error_code ec;
  writeAll(*c, "HTTP/1.1 200 Connection Established\r\n\r\n", ec);
  if (ec) return;
  beast::flat_buffer none;
  splice(c, buf, *up, none);
}

void Proxy::State::splice(const std::shared_ptr<ProxyConn>& a, beast::flat_buffer& a_buf,
                          const std::shared_ptr<ProxyConn>& b, beast::flat_buffer& b_buf) {
  sendUnpacedOnLoopback(*a);
  sendUnpacedOnLoopback(*b);
  std::optional<base::Error> forward_err;
  std::thread browser_to_upstream([&] {
    forward_err = copyStream(*a, a_buf, *b);
    closeConn(a);
    closeConn(b);
  });
  std::optional<base::Error> back_err = copyStream(*b, b_buf, *a);
  closeConn(a);
  closeConn(b);
  tunnelError(back_err);
  browser_to_upstream.join();
  tunnelError(forward_err);
}


bool Proxy::State::forward(const std::shared_ptr<ProxyConn>& c, beast::flat_buffer& buf,
                           http::request_parser<http::buffer_body>& p, weburl::URL url) {
  auto& req = p.get();
  bool browser_keep = p.keep_alive();
  bool has_body = p.chunked() || (p.content_length() && *p.content_length() > 0);
  bool is_head = req.method() == http::verb::head;
  rewriteRequest(req, c->PeerIP(), url);
  if (url.scheme != "http") {
    // Browsers send https only through CONNECT; a plain https request has no
    // upstream this proxy can speak to.
    writeError(*c, 502, kServerUnreachable, false);
    return false;
  }
  std::string port = url.Port();
  std::string address = weburl::JoinHostPort(url.Hostname(), port.empty() ? "80" : port);

  // A request may be sent again on a new connection when the server may get
  // it twice and it can be written again whole: no body, or one that came
  // with the header and is still held.
  bool idempotent = req.method() == http::verb::get || is_head || req.method() == http::verb::options ||
                    req.method() == http::verb::trace || req.method() == http::verb::put ||
                    req.method() == http::verb::delete_;
  std::optional<std::string> held;
  if (idempotent && has_body && !p.chunked() &&
      *p.content_length() <= std::min<uint64_t>(buf.size(), kRelayBuffer)) {
    size_t n = static_cast<size_t>(*p.content_length());
    held.emplace(static_cast<const char*>(buf.data().data()), n);
    buf.consume(n);
  }

  for (int attempt = 0;; ++attempt) {
    http::request_serializer<http::buffer_body> req_sr{req};
    // A second attempt never takes another idle connection: it may have
    // been closed by the same server at the same moment.
    std::shared_ptr<ProxyConn> up = attempt == 0 ? takeIdle(address) : nullptr;
    bool reused = up != nullptr;
    if (!up) {
      auto d = dial(base::Background(), address);
      if (!d) {
        writeError(*c, 502, kServerUnreachable, false);
        return false;
      }
      up = *d;
    }
    // A reused connection the server closed meanwhile fails before any byte
    // of the answer; such a request is sent once more on a new one.
    bool retry_ok = reused && attempt == 0 && idempotent && (!has_body || held);
    bool read_failed = false;
    std::optional<base::Error> werr;
    if (held) {
      req.body().data = held->data();
      req.body().size = held->size();
      req.body().more = false;
      boost::system::error_code wec;
      http::write(up->sock, req_sr, wec);
      if (wec) werr = netError("write", wec);
    } else {
      werr = relayBody<true>(*c, buf, p, req_sr, *up, &read_failed);
    }
    if (werr) {
      closeConn(up);
      if (read_failed) return false;
      if (retry_ok) continue;
      writeError(*c, 502, kServerUnreachable, false);
      return false;
    }

    beast::flat_buffer up_buf;
    up_buf.reserve(16 << 10);  // a small reply arrives in one read
    std::optional<http::response_parser<http::buffer_body>> rp_slot;
    bool answered = false;  // some byte of the answer came back
    auto readHead = [&](boost::system::error_code& ec) {
      rp_slot.emplace();
      rp_slot->header_limit(kProxyHeaderLimit);
      rp_slot->body_limit(std::numeric_limits<std::uint64_t>::max());
      if (is_head) rp_slot->skip(true);
      if (up_buf.size() == 0) spinUntilReadable(*up, kReadSpin);
      http::read_header(up->sock, up_buf, *rp_slot, ec);
      if (up_buf.size() > 0 || rp_slot->got_some()) answered = true;
    };
    boost::system::error_code ec;
    readHead(ec);
    // Interim replies other than a protocol switch are passed on as they come.
    while (!ec && rp_slot->get().result_int() >= 100 && rp_slot->get().result_int() < 200 &&
           rp_slot->get().result_int() != 101) {
      http::response<http::empty_body> interim;
      interim.base() = rp_slot->get().base();
      http::write(c->sock, interim, ec);
      if (!ec) readHead(ec);
    }
    if (ec) {
      closeConn(up);
      if (retry_ok && !answered) continue;
      writeError(*c, 502, kServerUnreachable, false);
      return false;
    }

    auto& rp = *rp_slot;
    auto& res = rp.get();
    bool upstream_keep = rp.keep_alive();
    std::vector<std::string> names = connectionNames(res.base());
    std::string res_upgrade = upgradeType(res.base(), names);
    bool chunked = rp.chunked();
    bool known_length = rp.content_length().has_value();
    removeHopHeaders(res.base(), names);

    if (res.result_int() == 101) {
      if (!res_upgrade.empty()) {
        res.set(http::field::connection, "Upgrade");
        res.set(http::field::upgrade, bsv(res_upgrade));
      }
      http::response<http::empty_body> head;
      head.base() = res.base();
      http::write(c->sock, head, ec);
      if (!ec) splice(c, buf, up, up_buf);
      closeConn(up);
      return false;
    }

    unsigned status = res.result_int();
    bool bodiless = is_head || status == 204 || status == 304;
    if (bodiless) {
      if (!browser_keep) res.set(http::field::connection, "close");
      http::response<http::empty_body> head;
      head.base() = res.base();
      http::write(c->sock, head, ec);
      if (upstream_keep) {
        putIdle(address, up);
      } else {
        closeConn(up);
      }
      return !ec && browser_keep;
    }
    if (chunked || !known_length) {
      // A body that ends with the upstream connection goes on chunked.
      res.chunked(true);
      if (!chunked) upstream_keep = false;
    }
    if (!browser_keep) res.set(http::field::connection, "close");
    http::response_serializer<http::buffer_body> res_sr{res};
    bool up_read_failed = false;
    auto rerr = relayBody<false>(*up, up_buf, rp, res_sr, *c, &up_read_failed);
    if (rerr) {
      closeConn(up);
      return false;
    }
    if (upstream_keep && up_buf.size() == 0) {
      putIdle(address, up);
    } else {
      closeConn(up);
    }
    return browser_keep;
  }
}

void Proxy::State::close() {
  // 1. Stop taking anything new; take what is live.
  std::vector<std::shared_ptr<ProxyConn>> conns;
  std::vector<base::CancelFunc> cancels;
  {
    std::lock_guard lock(mu);
    closed = true;
    for (auto& [_, c] : connections) conns.push_back(c);
    for (auto& [_, cancel] : dial_cancels) cancels.push_back(cancel);
  }
  if (closing_hook) closing_hook();
  // 2. Pending dials end; the creation context no longer matters.
  for (auto& cancel : cancels) cancel();
  stop.Raise();
  // 3. The listener: waking the accept ends serving.
  if (::shutdown(acceptor.native_handle(), SHUT_RDWR) != 0 && errno != ENOTCONN) {
    noteError(base::Errorf("close browser proxy listener: %w", base::ErrnoError(errno)));
  }
  // 4, 5. Idle upstream connections, then every live connection.
  closeIdle();
  for (auto& c : conns) closeConn(c);
  // 6. Serving and every handler end.
  done.Wait();
  if (serving.joinable()) serving.join();
  handlers.Wait();
  // 7. Connections the handlers just gave back.
  closeIdle();
  // 8. Every dial returns; then the connection threads are joined.
  dialing.Wait();
  joinWorkers(true);
  boost::system::error_code ec;
  acceptor.close(ec);
}

void detail::SetClosingHook(Proxy& p, std::function<void()> fn) { p.state_->closing_hook = std::move(fn); }

Proxy::Proxy(std::shared_ptr<State> state) : state_(std::move(state)) {}

Proxy::~Proxy() {
  (void)Close();
  if (state_->watch.joinable()) state_->watch.join();
}

const std::string& Proxy::URL() const { return state_->url; }

std::vector<std::string> Proxy::Args() const {
  return {"--proxy-server=" + state_->url, "--proxy-bypass-list=<-loopback>", "--disable-quic",
          "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"};
}

void Proxy::SetOnRefused(RefusedFunc fn) {
  std::lock_guard lock(state_->mu);
  state_->on_refused = std::move(fn);
}

void Proxy::SetAllowLoopback(bool on) {
  std::lock_guard lock(state_->mu);
  state_->allow_loopback = on;
}

base::Status Proxy::Err() const {
  std::lock_guard lock(state_->mu);
  if (state_->err) return base::Fail(*state_->err);
  return base::Ok();
}

base::Status Proxy::Close() {
  state_->once.Do([&] { state_->close(); });
  return Err();
}

base::Result<std::unique_ptr<Proxy>> NewProxy(const base::Context& ctx,
                                              const std::vector<std::string>& origins,
                                              const std::map<std::string, std::string>& aliases) {
  auto state = std::make_shared<Proxy::State>();
  for (const std::string& o : origins) {
    auto origin = proxyOrigin(o);
    if (!origin) return base::Fail(base::Errorf("browser proxy origin: %w", origin.error()));
    state->allowed.insert(origin->key);
  }
  if (state->allowed.empty()) return base::Fail(base::Error("browser proxy has no allowed origins"));
  for (const auto& [alias, relay] : aliases) {
    if (auto hp = weburl::SplitHostPort(alias); !hp) {
      return base::Fail(base::Errorf("browser proxy alias %s: %w", alias, hp.error()));
    }
    auto relay_hp = weburl::SplitHostPort(relay);
    if (!relay_hp) return base::Fail(base::Errorf("browser proxy relay %s: %w", relay, relay_hp.error()));
    if (!IsLoopbackHost(relay_hp->first)) {
      return base::Fail(base::Errorf("browser proxy relay %s is not on this machine", relay));
    }
    state->via[lower(alias)] = relay;
  }

  boost::system::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
  state->acceptor.open(ep.protocol(), ec);
  if (!ec) state->acceptor.bind(ep, ec);
  if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::Fail(base::Errorf("listen for browser proxy: %w", netError("listen tcp 127.0.0.1:0", ec)));
  auto local = state->acceptor.local_endpoint(ec);
  state->url = "http://127.0.0.1:" + std::to_string(local.port());

  state->serving = std::thread([s = state.get()] { s->serve(); });
  state->watch = std::thread([s = state.get(), ctx] {
    if (base::Select({ctx.Case(), s->stop.Case()}) == 0) s->once.Do([s] { s->close(); });
  });
  return std::make_unique<Proxy>(state);
}

}  // namespace tandrel::browser
