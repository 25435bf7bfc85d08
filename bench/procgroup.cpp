// Starting and reaping a short command through a process group, against a
// bare posix_spawn + waitpid of the same program measured in the same run.
// The group's extra cost is the spawner thread's hand-over, the new group,
// and the /proc scans of Close that look for members and escapees.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>

#include "procgroup/procgroup.h"

extern char** environ;

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = "/bin/true";

void bareSpawn() {
  pid_t pid;
  char* argv[] = {const_cast<char*>("true"), nullptr};
  if (::posix_spawn(&pid, kProgram, nullptr, nullptr, argv, environ) != 0) std::abort();
  int status;
  ::waitpid(pid, &status, 0);
}

void throughGroup() {
  procgroup::Group group;
  procgroup::Cmd cmd(kProgram, {});
  if (!group.Start(cmd, 1)) std::abort();
  if (!group.WaitContext(base::Background(), cmd, std::chrono::seconds(3))) std::abort();
}

void singleCmd() {
  procgroup::Cmd cmd(kProgram, {});
  if (!cmd.Run()) std::abort();
}

void BM_PosixSpawn(benchmark::State& state) {
  for (auto _ : state) bareSpawn();
}
BENCHMARK(BM_PosixSpawn)->UseRealTime();

void BM_Cmd(benchmark::State& state) {
  for (auto _ : state) singleCmd();
}
BENCHMARK(BM_Cmd)->UseRealTime();

void BM_Group(benchmark::State& state) {
  for (auto _ : state) throughGroup();
}
BENCHMARK(BM_Group)->UseRealTime();

// Both, alternating in one loop so that machine noise hits them alike;
// "ratio" is the group's time per start over posix_spawn's.
void BM_GroupOverPosixSpawn(benchmark::State& state) {
  Clock::duration group{0}, bare{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    throughGroup();
    auto t1 = Clock::now();
    bareSpawn();
    auto t2 = Clock::now();
    group += t1 - t0;
    bare += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double g = std::chrono::duration<double, std::micro>(group).count() / n;
  const double b = std::chrono::duration<double, std::micro>(bare).count() / n;
  state.counters["group_us"] = g;
  state.counters["posix_spawn_us"] = b;
  state.counters["ratio"] = g / b;
}
BENCHMARK(BM_GroupOverPosixSpawn)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
