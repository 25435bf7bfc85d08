// The recording daemon over loopback HTTP with an injected driver that
// answers at once:
//   /v1/attribution posts over keep-alive from 8 client threads, against a
//   bare Beast server on loopback answering the same reply with no work
//   ("ratio" = daemon / bare requests per second, goal at least 0.7);
//   snapshot steps over HTTP, against the same Session::Step calls in
//   process ("ratio", goal at least 0.5). "ceiling" is the ratio HTTP would
//   reach with no work of its own: one bare loopback round trip per step
//   ("bare_round_trip_us", the bare server's) on top of the in-process step.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"
#include "recorder/daemon.h"
#include "recorder/session.h"
#include "recorder/testing/fake_driver.h"

using namespace tandrel;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

const base::Context kBg = base::Background();
using Clock = std::chrono::steady_clock;
// One postRate call sends 8 × 2000 = 16,000 posts.
constexpr int kClients = 8;
constexpr int kPostsPerClient = 2000;
constexpr int kSteps = 300;
const std::string kAttribution = R"({"requestId":"wvk_nobody_st_1","file":"server/handler.mjs","line":12})";
const std::string kReply = "{\"ok\":true,\"matched\":0}\n";

// One kept-alive connection; the reply's status, -1 on a failure.
class client {
 public:
  // The connect overload without an error code throws, so a client that exists is connected.
  explicit client(int port) : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  }
  // Blocks until the whole reply is read, so posts on one client go strictly one after another,
  // and a client must stay with one thread at a time.
  int post(const std::string& target, const std::string& token, const std::string& body, std::string* out = nullptr) {
    // 11 means HTTP/1.1, where connections are kept alive by default; that lets one socket carry
    // all of a client's posts.
    http::request<http::string_body> req{http::verb::post, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::authorization, "Bearer " + token);
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    req.prepare_payload();
    beast::error_code ec;
    http::write(socket_, req, ec);
    if (ec) return -1;
    http::response<http::string_body> res;
    http::read(socket_, buf_, res, ec);
    if (ec) return -1;
    // Filled whatever the status is, so a caller can show the body of a refused request.
    if (out != nullptr) *out = res.body();
    return static_cast<int>(res.result_int());
  }

 private:
  // Declared before the socket, which is built on it and must be destroyed first.
  asio::io_context io_;
  tcp::socket socket_;
  // Kept between posts because a read may take in bytes past the end of the current reply.
  beast::flat_buffer buf_;
};

// Answers every request on a connection with kReply, a thread a connection,
// over the same kept-alive client as the daemon's.
class bareServer {
 public:
  // Port 0 lets the system pick a free port, which is then read back from the acceptor.
  bareServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    // Started in the constructor's body, when all members are already built, since the thread uses
    // conns_ and stopping_, declared around it.
    thread_ = std::thread([this] {
      for (;;) {
        tcp::socket s(io_);
        beast::error_code ec;
        acceptor_.accept(s, ec);
        // Checked after the accept returns, so the destructor's waking connection is dropped and
        // not served.
        if (ec || stopping_) return;
        s.set_option(tcp::no_delay(true), ec);  // as the daemon's, so both sides send alike
        // The thread owns its socket and ends when a read or write fails, which is also how a
        // client's closing shows up.
        conns_.emplace_back([sock = std::move(s)]() mutable {
          beast::flat_buffer buf;
          for (;;) {
            http::request<http::string_body> req;
            beast::error_code rec;
            http::read(sock, buf, req, rec);
            if (rec) return;
            http::response<http::string_body> res{http::status::ok, 11};
            res.set(http::field::content_type, "application/json");
            res.body() = kReply;
            res.keep_alive(req.keep_alive());
            res.prepare_payload();
            http::write(sock, res, rec);
            if (rec) return;
          }
        });
      }
    });
  }
  // Clients must be closed before this runs: a connection's thread sits in a read until its peer
  // goes away, and the joins below wait for it.
  ~bareServer() {
    // Set before the connection below, so the woken accept loop sees it and returns.
    stopping_ = true;
    {
      // Wakes the accept with one last connection.
      beast::error_code ec;
      tcp::socket s(io_);
      s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)), ec);
    }
    // Joined first because the accept thread is the one that appends to conns_; after this the
    // list can be walked without a lock.
    thread_.join();
    for (std::thread& t : conns_) t.join();
  }
  int port() const { return port_; }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> conns_;
};

int portOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// Requests per second of kClients threads each posting kPostsPerClient; 0 on a failure.
double postRate(int port, const std::string& token) {
  // Held by pointer because a client contains an io_context, which can be neither copied nor
  // moved.
  std::vector<client*> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(new client(port));
  std::atomic<bool> failed{false};
  // The clients are connected by now, so the time covers starting the threads and posting, not
  // connecting.
  auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (client* c : clients) {
    // c is captured by value, as the loop variable changes for the next thread; the rest may be
    // references since the threads are joined before return.
    threads.emplace_back([&, c] {
      for (int i = 0; i < kPostsPerClient; ++i) {
        if (c->post("/v1/attribution", token, kAttribution) != 200) failed = true;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  // Closes the connections, which lets the bare server's threads finish.
  for (client* c : clients) delete c;
  // With 16,000 posts in 2 s this gives 8,000 requests per second.
  return failed ? 0 : kClients * kPostsPerClient / secs;
}

// A daemon that fails to start leaves the pointer null, which both benchmarks check before use.
// The folder is declared first so that it outlives the daemon.
struct daemonFixture {
  base::testing::TempDir dir;
  std::unique_ptr<recorder::Daemon> daemon;
  daemonFixture() {
    recorder::DaemonOptions opts;
    opts.RepoRoot = dir.Path();
    opts.CacheDir = dir / "cache";
    opts.Commit = "c0ffee1";
    opts.Driver = std::make_shared<recorder::testing::FakeDriver>();
    if (auto d = recorder::StartDaemon(opts)) daemon = std::move(*d);
  }
  ~daemonFixture() {
    if (daemon) (void)daemon->Close();
  }
};

// Both servers get the same load in turn within each iteration, so a change in the machine's speed
// touches both figures.
void BM_AttributionPosts(benchmark::State& state) {
  daemonFixture f;
  bareServer bare;
  if (!f.daemon) {
    state.SkipWithError("the daemon did not start");
    return;
  }
  double daemon_rps = 0, bare_rps = 0;
  for (auto _ : state) {
    daemon_rps += postRate(portOf(f.daemon->URL()), f.daemon->Token());
    bare_rps += postRate(bare.port(), "x");
  }
  if (daemon_rps == 0 || bare_rps == 0) {
    state.SkipWithError("a post failed");
    return;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["daemon_rps"] = daemon_rps / n;
  state.counters["bare_rps"] = bare_rps / n;
  state.counters["ratio"] = daemon_rps / bare_rps;
}

// Each iteration times three runs of kSteps in turn: bare posts, steps over HTTP, and steps on a
// session in this process. Starting and finishing sessions stays outside the clocks.
void BM_StepsOverHTTP(benchmark::State& state) {
  daemonFixture f;
  bareServer bare;
  if (!f.daemon) {
    state.SkipWithError("the daemon did not start");
    return;
  }
  double http_rate = 0, direct_rate = 0, bare_secs = 0;
  for (auto _ : state) {
    {
      client b(bare.port());
      auto t = Clock::now();
      for (int i = 0; i < kSteps; ++i) {
        if (b.post("/v1/attribution", "x", kAttribution) != 200) {
          state.SkipWithError("a bare post failed");
          return;
        }
      }
      // Adds this iteration's mean seconds per round trip; the sum is divided by the iterations at
      // the end.
      bare_secs += std::chrono::duration<double>(Clock::now() - t).count() / kSteps;
    }
    client c(portOf(f.daemon->URL()));
    std::string started;
    if (c.post("/v1/sessions", f.daemon->Token(), R"({"baseUrl":"http://127.0.0.1:3000"})", &started) != 200) {
      state.SkipWithError(("start session: " + started).c_str());
      return;
    }
    const std::string key = "\"sessionId\":\"";
    // Moves past the key to the id's first character; the id then runs to the next quote, so
    // {"sessionId":"ab1"} gives ab1. The key must appear exactly like this, with no space after
    // the colon.
    size_t at = started.find(key) + key.size();
    const std::string id = started.substr(at, started.find('"', at) - at);
    auto t0 = Clock::now();
    for (int i = 0; i < kSteps; ++i) {
      if (c.post("/v1/sessions/" + id + "/step", f.daemon->Token(), R"({"kind":"snapshot"})") != 200) {
        state.SkipWithError("a step failed");
        return;
      }
    }
    http_rate += kSteps / std::chrono::duration<double>(Clock::now() - t0).count();
    (void)c.post("/v1/sessions/" + id + "/finish", f.daemon->Token(), R"({"status":"passed"})");

    // Uses the same folders, base URL, commit and kind of driver as the HTTP session, so the two
    // rates differ by the way the steps are called.
    recorder::SessionConfig cfg;
    cfg.CacheDir = f.dir / "cache";
    cfg.RepoRoot = f.dir.Path();
    cfg.BaseURL = "http://127.0.0.1:3000";
    cfg.Commit = "c0ffee1";
    cfg.Driver = std::make_shared<recorder::testing::FakeDriver>();
    auto session = recorder::StartSession(kBg, cfg);
    if (!session) {
      state.SkipWithError(session.error().Message().c_str());
      return;
    }
    recorder::StepInput in;
    in.Kind = "snapshot";
    auto t1 = Clock::now();
    for (int i = 0; i < kSteps; ++i) {
      if (!(*session)->Step(kBg, in)) {
        state.SkipWithError("an in-process step failed");
        return;
      }
    }
    direct_rate += kSteps / std::chrono::duration<double>(Clock::now() - t1).count();
    (void)(*session)->Finish(kBg, "passed", "");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["http_steps_per_s"] = http_rate / n;
  state.counters["direct_steps_per_s"] = direct_rate / n;
  state.counters["ratio"] = http_rate / direct_rate;
  // Turns the mean rate back into seconds per step. At 2,000 steps per second that is 0.0005 s;
  // with a round trip of 0.0001 s the ceiling is 0.0005 / 0.0006, about 0.83.
  const double direct_secs = n / direct_rate, round_trip = bare_secs / n;
  state.counters["bare_round_trip_us"] = round_trip * 1e6;
  state.counters["ceiling"] = direct_secs / (direct_secs + round_trip);
}

}  // namespace

// Real time is used because the posting happens on other threads, which the main thread's CPU time
// would not count.
BENCHMARK(BM_AttributionPosts)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StepsOverHTTP)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
