// The browser proxy against the same loopback server reached directly, in the
// same run: keep-alive GETs of 1 KiB (requests/s, "ratio" goal at least 0.5,
// with the added p50 and p99 latency), 256 MiB through a CONNECT tunnel
// (MB/s, "ratio" goal at least 0.8), and the added latency of small
// messages through a tunnel.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/proxy.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;

int listenLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) std::abort();
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

int dialLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void sendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) std::abort();
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// A keep-alive HTTP server answering every request with 1 KiB, a sink that
// reads until its peer stops sending and answers one byte, and an echo server.
class Upstream {
 public:
  Upstream() {
    http_fd_ = listenLoopback(&http_port_);
    sink_fd_ = listenLoopback(&sink_port_);
    echo_fd_ = listenLoopback(&echo_port_);
    threads_.emplace_back([this] { acceptLoop(http_fd_, serveHttp); });
    threads_.emplace_back([this] { acceptLoop(sink_fd_, serveSink); });
    threads_.emplace_back([this] { acceptLoop(echo_fd_, serveEcho); });
  }
  ~Upstream() {
    ::shutdown(http_fd_, SHUT_RDWR);
    ::shutdown(sink_fd_, SHUT_RDWR);
    ::shutdown(echo_fd_, SHUT_RDWR);
    for (auto& t : threads_) t.join();
    for (auto& t : conns_) t.join();
    ::close(http_fd_);
    ::close(sink_fd_);
    ::close(echo_fd_);
  }
  int HttpPort() const { return http_port_; }
  int SinkPort() const { return sink_port_; }
  int EchoPort() const { return echo_port_; }

 private:
  void acceptLoop(int lfd, void (*serve)(int)) {
    for (;;) {
      int c = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      conns_.emplace_back([c, serve] { serve(c); });
    }
  }
  static void serveHttp(int fd) {
    static const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'x');
    std::string buf;
    char chunk[8192];
    for (;;) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buf.append(chunk, static_cast<size_t>(n));
      size_t end;
      while ((end = buf.find("\r\n\r\n")) != std::string::npos) {
        buf.erase(0, end + 4);
        sendAll(fd, reply.data(), reply.size());
      }
    }
    ::close(fd);
  }
  static void serveSink(int fd) {
    // The first 8 bytes say how much follows.
    uint64_t want = 0, got = 0;
    std::vector<char> buf(1 << 18);
    size_t header = 0;
    while (header < sizeof want) {
      ssize_t n = ::recv(fd, reinterpret_cast<char*>(&want) + header, sizeof want - header, 0);
      if (n <= 0) return (void)::close(fd);
      header += static_cast<size_t>(n);
    }
    while (got < want) {
      ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      got += static_cast<uint64_t>(n);
    }
    sendAll(fd, "k", 1);
    ::close(fd);
  }

  static void serveEcho(int fd) {
    char chunk[16384];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) sendAll(fd, chunk, static_cast<size_t>(n));
    ::close(fd);
  }

  int http_fd_ = -1, sink_fd_ = -1, echo_fd_ = -1, http_port_ = 0, sink_port_ = 0, echo_port_ = 0;
  std::vector<std::thread> threads_;
  std::vector<std::thread> conns_;
};

// Reads one response with a Content-Length body.
void readResponse(int fd, std::string& buf) {
  char chunk[16384];
  for (;;) {
    size_t end = buf.find("\r\n\r\n");
    if (end != std::string::npos) {
      size_t cl = buf.find("Content-Length: ");
      size_t len = std::stoul(buf.substr(cl + 16));
      if (buf.size() >= end + 4 + len) {
        buf.erase(0, end + 4 + len);
        return;
      }
    }
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) std::abort();
    buf.append(chunk, static_cast<size_t>(n));
  }
}

// n keep-alive GETs on one connection; the latency of each.
std::vector<double> gets(int port, const std::string& request, int n) {
  int fd = dialLoopback(port);
  std::vector<double> us;
  us.reserve(static_cast<size_t>(n));
  std::string buf;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    sendAll(fd, request.data(), request.size());
    readResponse(fd, buf);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  ::close(fd);
  return us;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// A proxy that admits loopback hosts.
std::unique_ptr<browser::Proxy> startProxy() {
  auto proxy = browser::NewProxy(base::Background(), {"http://app.example"}, {});
  if (!proxy) std::abort();
  (*proxy)->SetAllowLoopback(true);
  return std::move(*proxy);
}

constexpr int kGets = 20000;
constexpr uint64_t kTunnelBytes = 256ull << 20;

void BM_KeepAliveGets(benchmark::State& state) {
  Upstream up;
  auto proxy = startProxy();
  int proxy_port = std::stoi(proxy->URL().substr(proxy->URL().rfind(':') + 1));
  std::string host = "127.0.0.1:" + std::to_string(up.HttpPort());
  std::string direct_req = "GET /x HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  std::string proxy_req = "GET http://" + host + "/x HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  double direct_s = 0, proxy_s = 0;
  std::vector<double> direct_lat, proxy_lat;
  for (auto _ : state) {
    auto t0 = Clock::now();
    direct_lat = gets(up.HttpPort(), direct_req, kGets);
    auto t1 = Clock::now();
    proxy_lat = gets(proxy_port, proxy_req, kGets);
    auto t2 = Clock::now();
    direct_s += std::chrono::duration<double>(t1 - t0).count();
    proxy_s += std::chrono::duration<double>(t2 - t1).count();
  }
  double iters = static_cast<double>(state.iterations());
  state.counters["proxy_rps"] = kGets * iters / proxy_s;
  state.counters["direct_rps"] = kGets * iters / direct_s;
  state.counters["ratio"] = direct_s / proxy_s;  // goal: at least 0.5
  state.counters["added_p50_us"] = percentile(proxy_lat, 0.5) - percentile(direct_lat, 0.5);
  state.counters["added_p99_us"] = percentile(proxy_lat, 0.99) - percentile(direct_lat, 0.99);
  (void)proxy->Close();
}
BENCHMARK(BM_KeepAliveGets)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Sends kTunnelBytes on fd and waits for the sink's one-byte answer. The
// client sends with Reno on both paths, as the proxy does on its loopback
// sockets: with a pacing system default (BBR) the direct floor would be a
// flow held back by its own pacing, and the ratio would compare congestion
// controls rather than what the tunnel costs.
void pump(int fd) {
  static constexpr char kReno[] = "reno";
  ::setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, kReno, sizeof kReno - 1);
  static const std::vector<char> block(1 << 18, 'y');
  uint64_t want = kTunnelBytes;
  sendAll(fd, reinterpret_cast<const char*>(&want), sizeof want);
  for (uint64_t sent = 0; sent < kTunnelBytes; sent += block.size()) sendAll(fd, block.data(), block.size());
  char k;
  if (::recv(fd, &k, 1, 0) != 1) std::abort();
}

// A connection to the proxy tunnelled to 127.0.0.1:port.
int dialTunnel(int proxy_port, int port) {
  int p = dialLoopback(proxy_port);
  std::string req = "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n\r\n";
  sendAll(p, req.data(), req.size());
  std::string reply;
  char c;
  while (reply.find("\r\n\r\n") == std::string::npos && ::recv(p, &c, 1, 0) == 1) reply += c;
  if (reply.rfind("HTTP/1.1 200", 0) != 0) std::abort();
  return p;
}

void BM_ConnectTunnel(benchmark::State& state) {
  Upstream up;
  auto proxy = startProxy();
  int proxy_port = std::stoi(proxy->URL().substr(proxy->URL().rfind(':') + 1));
  double direct_s = 0, proxy_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    int d = dialLoopback(up.SinkPort());
    pump(d);
    ::close(d);
    auto t1 = Clock::now();
    int p = dialTunnel(proxy_port, up.SinkPort());
    pump(p);
    ::close(p);
    auto t2 = Clock::now();
    direct_s += std::chrono::duration<double>(t1 - t0).count();
    proxy_s += std::chrono::duration<double>(t2 - t1).count();
  }
  double mb = static_cast<double>(kTunnelBytes) / 1e6 * static_cast<double>(state.iterations());
  state.counters["proxy_MBps"] = mb / proxy_s;
  state.counters["direct_MBps"] = mb / direct_s;
  state.counters["ratio"] = direct_s / proxy_s;  // goal: at least 0.8
  (void)proxy->Close();
}
BENCHMARK(BM_ConnectTunnel)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// n round trips of a 64-byte message on fd, as a tunnelled TLS record or
// WebSocket frame makes them; the latency of each.
std::vector<double> echoes(int fd, int n) {
  char msg[64];
  std::memset(msg, 'z', sizeof msg);
  std::vector<double> us;
  us.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    sendAll(fd, msg, sizeof msg);
    for (size_t got = 0; got < sizeof msg;) {
      ssize_t r = ::recv(fd, msg + got, sizeof msg - got, 0);
      if (r <= 0) std::abort();
      got += static_cast<size_t>(r);
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return us;
}

constexpr int kEchoes = 5000;

// Small messages through a tunnel against the same echo server directly.
void BM_TunnelRoundTrips(benchmark::State& state) {
  Upstream up;
  auto proxy = startProxy();
  int proxy_port = std::stoi(proxy->URL().substr(proxy->URL().rfind(':') + 1));
  double direct_s = 0, proxy_s = 0;
  std::vector<double> direct_lat, proxy_lat;
  for (auto _ : state) {
    int d = dialLoopback(up.EchoPort());
    int p = dialTunnel(proxy_port, up.EchoPort());
    auto t0 = Clock::now();
    direct_lat = echoes(d, kEchoes);
    auto t1 = Clock::now();
    proxy_lat = echoes(p, kEchoes);
    auto t2 = Clock::now();
    ::close(d);
    ::close(p);
    direct_s += std::chrono::duration<double>(t1 - t0).count();
    proxy_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = direct_s / proxy_s;
  state.counters["added_p50_us"] = percentile(proxy_lat, 0.5) - percentile(direct_lat, 0.5);
  state.counters["added_p99_us"] = percentile(proxy_lat, 0.99) - percentile(direct_lat, 0.99);
  (void)proxy->Close();
}
BENCHMARK(BM_TunnelRoundTrips)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
