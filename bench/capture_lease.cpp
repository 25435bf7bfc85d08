// Lease cycles through the capture service run in this process (connect,
// offer with its namespace descriptor, exemption, done), against the same
// kernel work done directly in the same run: the workspace with its access
// lists, the search entries on its ancestors, the user namespace with its
// maps, the fence's chain and rules added and deleted, the folder removed.
// Also how long a stop takes with eight live leases.
//
// Needs root and a network namespace of its own (made at start, so the fences
// never touch the machine's); otherwise every benchmark is skipped saying why.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/sync.h"
#include "base/testing/temp_dir.h"
#include "capturesvc/identity.h"
#include "capturesvc/service.h"
#include "platform/userns/userns.h"
#include "netfence/fence.h"

namespace {

using namespace tandrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace svcmgr = platform::svcmgr;
using platform::unixsock::Conn;
using platform::unixsock::Listener;

std::string skipped;  // why the benchmarks cannot run; empty: they can

// A service run in this process on a socket in a temporary folder.
class InProcess {
 public:
  InProcess() {
    capturesvc::Options options;
    socket_ = dir_ / "s.sock";
    options.listen = [this]() -> base::Result<std::unique_ptr<Listener>> {
      auto l = TRY(Listener::Listen(socket_, 0666));
      return std::make_unique<Listener>(std::move(l));
    };
    service_ = std::make_unique<capturesvc::captureService>(dir_ / "store", options);
    loop_ = std::jthread([this] { code_ = service_->Execute(requests_, [this](svcmgr::State s) { states_.Send(s); }); });
    for (auto s = states_.Recv(); s && *s != svcmgr::kRunning; s = states_.Recv()) {
    }
  }
  ~InProcess() { Stop(); }
  // Returns once every lease is released.
  void Stop() {
    if (!loop_.joinable()) return;
    requests_.Send(svcmgr::Control::kStop);
    while (states_.TryRecv()) {
    }
    loop_.join();
  }
  // Connects and takes a lease up to the exemption's answer.
  Conn Take() {
    auto c = platform::unixsock::Dial(base::Background(), socket_, 3s);
    if (!c || !c->Write("\x01")) std::abort();
    std::string line;
    platform::UniqueFd ns;
    char buf[512];
    while (line.empty() || line.back() != '\n') {
      auto got = c->ReadWithFd(buf);
      if (!got || got->first == 0) std::abort();
      line.append(buf, got->first);
      if (got->second) ns = std::move(got->second);
    }
    if (!ns || !c->Write("\x01") || c->ReadByte().value_or(0) != 0x01) std::abort();
    return std::move(*c);
  }
  // One whole lease cycle.
  void Cycle() {
    Conn c = Take();
    if (!c.Write("\x01") || c.ReadByte().value_or(0) != 0x01) std::abort();
  }
  const std::string& Storage() const { return storage_; }

 private:
  base::testing::TempDir dir_;
  std::string socket_;
  std::string storage_ = dir_ / "store";
  base::Chan<svcmgr::Control> requests_{4};
  base::Chan<svcmgr::State> states_{16};
  std::unique_ptr<capturesvc::captureService> service_;
  std::jthread loop_;
  uint32_t code_ = 0;
};

// The kernel work of one lease done directly, for a root client.
void direct(const std::string& storage) {
  std::string token = capturesvc::randomToken();
  uid_t uid = capturesvc::profileUid(capturesvc::containerName(token));
  std::string ws = storage + "/w-" + token;
  if (!capturesvc::makeWorkspace(ws, 0, uid)) std::abort();
  auto fence = netfence::openFence(uid);
  if (!fence) std::abort();
  auto grant = std::make_shared<capturesvc::TraversalGrant>();
  fence->releasePaths = [grant] { return grant->Revoke(); };
  if (!capturesvc::grantTraversal(ws, uid, *grant)) std::abort();
  auto ns = platform::userns::MakeLeaseNamespace(0, uid);
  if (!ns) std::abort();
  ns->Reset();
  if (!fence->Close() || ::rmdir(ws.c_str()) != 0) std::abort();
}

void BM_LeaseCycle(benchmark::State& state) {
  if (!skipped.empty()) return state.SkipWithError(skipped.c_str());
  InProcess service;
  for (auto _ : state) service.Cycle();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LeaseCycle)->UseRealTime();

void BM_DirectKernelWork(benchmark::State& state) {
  if (!skipped.empty()) return state.SkipWithError(skipped.c_str());
  InProcess service;  // for the same storage folder and its checks
  for (auto _ : state) direct(service.Storage());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectKernelWork)->UseRealTime();

// Both, alternating in one loop so that machine noise hits them alike;
// "ratio" is the service's rate over the direct rate (goal at least 0.7).
void BM_LeaseOverDirect(benchmark::State& state) {
  if (!skipped.empty()) return state.SkipWithError(skipped.c_str());
  InProcess service;
  Clock::duration through{0}, bare{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    service.Cycle();
    auto t1 = Clock::now();
    direct(service.Storage());
    auto t2 = Clock::now();
    through += t1 - t0;
    bare += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double s = std::chrono::duration<double, std::micro>(through).count() / n;
  const double d = std::chrono::duration<double, std::micro>(bare).count() / n;
  state.counters["lease_us"] = s;
  state.counters["direct_us"] = d;
  state.counters["leases_per_s"] = 1e6 / s;
  state.counters["direct_per_s"] = 1e6 / d;
  state.counters["ratio"] = d / s;
}
BENCHMARK(BM_LeaseOverDirect)->UseRealTime();

// The time from the stop request until the service returns, with eight
// leases live (past the exemption): every connection ends, every release
// finishes.
void BM_StopWith8Leases(benchmark::State& state) {
  if (!skipped.empty()) return state.SkipWithError(skipped.c_str());
  for (auto _ : state) {
    InProcess service;
    std::vector<Conn> leases;
    for (int i = 0; i < 8; ++i) leases.push_back(service.Take());
    auto t0 = Clock::now();
    service.Stop();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    for (Conn& c : leases) {
      if (c.ReadByte()) std::abort();  // each worker sees its connection end
    }
  }
}
BENCHMARK(BM_StopWith8Leases)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    skipped = "the capture service runs as root";
  } else if (::unshare(CLONE_NEWNET) != 0) {
    skipped = "no network namespace of its own can be made here";
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
