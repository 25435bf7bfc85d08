// The pinned connection against gRPC's own TLS to the same loopback test room
// server, measured in the same run: streaming 256 one-MiB chunks
// ("ratio" = ours MB/s over gRPC TLS's, goal at least 0.8), a small unary
// ping-pong ("ratio" = ours p50 over theirs, goal at most 1.25), and a dial
// with TCP, TLS 1.3 and the pin against a bare OpenSSL TLS 1.3 handshake
// ("ratio" goal at most 1.2).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "rooms/dial/dial.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/links/links.h"
#include "rooms/proto/session.grpc.pb.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;

// Members are built in declaration order, and the later ones read the earlier: `server` takes
// `cert`, `tls` pins the fingerprint of `cert.der`, `conn` dials `server` with `tls`, and `floor`
// reads `cert` and `server`. Moving one above what it reads would use an unbuilt member.
struct Setup {
  rooms::testing::TestCert cert = rooms::testing::MakeCert("room.test");
  rooms::testing::RoomServer server{cert};
  rooms::dial::Pinned tls = *rooms::dial::pinned(rooms::links::fingerprint(cert.der));
  std::unique_ptr<rooms::dial::Conn> conn = *rooms::dial::Dial(base::Background(), server.Addr(), tls, rooms::dial::Use::kJoin);
  std::shared_ptr<grpc::Channel> floor = [this] {
    grpc::SslCredentialsOptions opts;
    // With the test certificate as root, gRPC checks the server against it instead of the default
    // root store.
    opts.pem_root_certs = cert.cert_pem;
    grpc::ChannelArguments args;
    // The limit is per message, not per stream: 64 MiB, against gRPC's default of 4 MiB.
    args.SetMaxReceiveMessageSize(64 << 20);
    return grpc::CreateCustomChannel(server.Addr(), grpc::SslCredentials(opts), args);
  }();
};

// Built on the first call and shared by the benchmarks, which call this before their loops, so
// building it is not timed.
Setup& setup() {
  static Setup* s = new Setup();  // lives for the program, like the server threads
  return *s;
}

double streamBlob(const std::shared_ptr<grpc::Channel>& ch) {
  auto stub = mp::v1::Session::NewStub(ch);
  grpc::ClientContext call;
  mp::v1::BlobRequest req;
  req.set_hash("256");
  const auto t0 = Clock::now();
  auto reader = stub->Blob(&call, req);
  size_t total = 0;
  // `Read` returns false both at the end of the stream and on failure; only `Finish` tells them
  // apart.
  for (mp::v1::Chunk c; reader->Read(&c);) total += c.data().size();
  // A short stream would pass for a fast one, so the total must be exactly 256 * 2^20 =
  // 268,435,456 bytes.
  if (!reader->Finish().ok() || total != size_t{256} << 20) std::abort();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_Stream256MiB(benchmark::State& state) {
  Setup& s = setup();
  double ours = 0, theirs = 0;
  // Both sides run in each iteration, so a drift in the machine's load falls on both.
  for (auto _ : state) {
    ours += streamBlob(s.conn->Channel());
    theirs += streamBlob(s.floor);
  }
  const double mib = 256.0 * static_cast<double>(state.iterations());
  state.counters["pinned_MiBps"] = mib / ours;
  state.counters["grpc_tls_MiBps"] = mib / theirs;
  // Both move the same bytes, so the inverted times give the throughput ratio: 2.0 s ours and 1.6
  // s theirs are 128 and 160 MiB/s, 0.8.
  state.counters["ratio"] = theirs / ours;
}
BENCHMARK(BM_Stream256MiB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

double pingPong(mp::v1::Session::Stub& stub) {
  // A `ClientContext` serves one call only, so each ping makes its own.
  grpc::ClientContext call;
  mp::v1::PreviewRequest req;
  req.set_token(std::string(100, 't'));
  mp::v1::Chunk chunk;
  const auto t0 = Clock::now();
  if (!stub.Preview(&call, req, &chunk).ok()) std::abort();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void BM_UnaryPingPong(benchmark::State& state) {
  Setup& s = setup();
  auto ours = mp::v1::Session::NewStub(s.conn->Channel());
  auto theirs = mp::v1::Session::NewStub(s.floor);
  std::vector<double> a, b;
  for (auto _ : state) {
    a.push_back(pingPong(*ours));
    b.push_back(pingPong(*theirs));
  }
  // Reorders the samples in place and needs at least one; for 2000 it takes index 1000, the upper
  // of the two middle values.
  auto p50 = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double pa = p50(a), pb = p50(b);
  state.counters["pinned_p50_us"] = pa;
  state.counters["grpc_tls_p50_us"] = pb;
  state.counters["ratio"] = pa / pb;
}
BENCHMARK(BM_UnaryPingPong)->Iterations(2000)->UseRealTime();

// TCP connect and a TLS 1.3 handshake with OpenSSL, checking nothing.
double bareHandshake(SSL_CTX* ctx, int port) {
  const auto t0 = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  // Without `TCP_NODELAY`, Nagle's algorithm could hold back small handshake writes and inflate
  // the floor.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) != 1) std::abort();
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  // `SSL_set_fd` leaves the socket with the caller, so `SSL_free` does not close it. Both come
  // after the clock is read.
  SSL_free(ssl);
  ::close(fd);
  return us;
}

void BM_Dial(benchmark::State& state) {
  Setup& s = setup();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // Rules out a TLS 1.2 handshake, which takes an extra round trip.
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  // ALPN's wire form: each protocol name follows its length byte, here 2 for "h2".
  static constexpr unsigned char kAlpn[] = {2, 'h', '2'};
  SSL_CTX_set_alpn_protos(ctx, kAlpn, sizeof kAlpn);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto conn = rooms::dial::Dial(base::Background(), s.server.Addr(), s.tls, rooms::dial::Use::kJoin);
    // Read before `conn` is checked or destroyed, so teardown is not counted; `conn` stays open
    // through the bare handshake.
    ours += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (!conn) std::abort();
    theirs += bareHandshake(ctx, s.server.Port());
  }
  SSL_CTX_free(ctx);
  const double n = static_cast<double>(state.iterations());
  state.counters["dial_us"] = ours / n;
  state.counters["openssl_us"] = theirs / n;
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_Dial)->Iterations(300)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
