// Copies of a generated 20,000-file repository: buildCopy against
// `git archive | tar -x` of the same commit ("vs_git_tar", goal at least
// 0.8), copyTree against `cp -a` of the same folder ("vs_cp", goal at least
// 0.6), and claims of copy slots by 8 concurrent claimers (reported).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "copies/project.h"
#include "copies/slots.h"
#include "copies/tree.h"

using namespace tandrel;
namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 20000;

// With set -e the shell stops at the first failing command, and the result is then not 0. In a
// pipe only the last command's status counts.
int sh(const std::string& script) { return std::system(("set -e; " + script).c_str()); }

struct Fixture {
  std::string dir, project, hash, error;
  Fixture() {
    // The process id keeps two benchmark processes running at once out of each other's folder.
    dir = (fs::temp_directory_path() / ("corecopy-bench-" + std::to_string(::getpid()))).string();
    project = dir + "/project";
    for (int i = 0; i < kFiles; ++i) {
      const std::string sub = project + "/src/m" + std::to_string(i % 200);
      // The first 200 indexes name every folder once, so file 200, which goes back to m0, finds it
      // there. Each folder ends up with 100 files.
      if (i < 200) fs::create_directories(sub);
      // The row of slashes varies the file size: 200 to 2,000 of them in steps of 300, so i = 10
      // gets 1,100.
      std::ofstream(sub + "/f" + std::to_string(i) + ".kt")
          << "package m" << i % 200 << "\n\nfun f" << i << "() = " << i << "\n"
          << std::string(static_cast<size_t>(200 + (i % 7) * 300), '/') << "\n";
    }
    // Name, email and signing are set on the command line, so the commit does not depend on the
    // git settings of the machine.
    if (sh("cd " + project + " && git init -q && git add -A && git -c user.name=b -c user.email=b@b " +
           "-c commit.gpgsign=false commit -qm bench") != 0) {
      error = "making the repository failed";
    }
    // The full hash is what both buildCopy and the git archive reference are given, so they copy
    // the same commit.
    auto h = projectGit().revParse(base::Background(), project, "HEAD");
    if (h) hash = *h;
    else error = h.error().Message();
  }
  // Inside the fixture this function hides the type of the same name, which is why the type is
  // written with copies::.
  static copies::projectGit projectGit() {
    copies::projectGit g;
    g.path = "/usr/bin/git";
    return g;
  }
  // The fixture is a static, so this runs at normal process exit and also takes away the copies
  // and lock files made under dir.
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

template <class F>
double timed(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs the work twice and keeps the shorter time in seconds, so one disturbed run does not set the
// reference. The index lets each run use its own folder.
double best(const std::function<void(int)>& run) {
  double b = 1e9;
  for (int i = 0; i < 2; ++i) b = std::min(b, timed([&] { run(i); }));
  return b;
}

void BM_BuildCopy(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  // Static, so the numbering goes on if the library calls this function again, and no two copies
  // get the same final folder.
  static int n = 0;
  const double floor = best([&](int i) {
    const std::string to = f.dir + "/ref" + std::to_string(i);
    fs::create_directories(to);
    sh("git -C " + f.project + " archive --format=tar " + f.hash + " | tar -x -C " + to);
    fs::remove_all(to);
  });
  double seconds = 0;
  for (auto _ : state) {
    const std::string root = f.dir + "/root", final_dir = root + "/copy" + std::to_string(n++);
    fs::create_directories(root);
    // Only buildCopy counts towards seconds. The removal below is left out of it, though the
    // library's own time per iteration includes it.
    seconds += timed([&] {
      auto built = copies::buildCopy(base::Background(), f.project, root, final_dir, f.hash,
                                     Fixture::projectGit());
      if (!built) state.SkipWithError(built.error().Message().c_str());
    });
    fs::remove_all(final_dir);
  }
  // Reference time over mean copy time, so higher is better: a floor of 1.2 s and two copies
  // taking 3 s together give 0.8.
  state.counters["vs_git_tar"] = floor * static_cast<double>(state.iterations()) / seconds;
}

void BM_CopyTree(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  // cp -a copies .git too; copyTree leaves it out, so the floor copies src alone.
  const double floor = best([&](int i) {
    const std::string to = f.dir + "/cp" + std::to_string(i);
    fs::create_directories(to);
    sh("cp -a " + f.project + "/src " + to + "/");
    fs::remove_all(to);
  });
  // May start at 0 in every call, because each copy is removed before the next one is made.
  int n = 0;
  double seconds = 0;
  for (auto _ : state) {
    const std::string to = f.dir + "/tree" + std::to_string(n++);
    seconds += timed([&] {
      auto copied = copies::copyTree(base::Background(), f.project, to);
      if (!copied) state.SkipWithError(copied.error().Message().c_str());
    });
    fs::remove_all(to);
  }
  state.counters["vs_cp"] = floor * static_cast<double>(state.iterations()) / seconds;
}

// Eight threads each do 200 rounds on the same lock folder, and every round tries to get one slot.
void BM_ClaimSlot8(benchmark::State& state) {
  const std::string locks = fixture().dir + "/locks";
  fs::create_directories(locks);
  constexpr int kRounds = 200;
  for (auto _ : state) {
    std::vector<std::thread> claimers;
    std::atomic<int64_t> claims{0};
    for (int t = 0; t < 8; ++t) {
      claimers.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
          // Slots are tried from 1 upwards, and the round ends at the first one won. The result
          // has two layers: whether the call worked, and whether it got the slot. A round that
          // finds none free adds no claim.
          for (int n = 1; n <= copies::kSlots; ++n) {
            auto claimed = copies::claimSlot(locks + "/" + copies::slotName("c", "core", n));
            if (claimed && claimed->has_value()) {
              ++claims;
              break;
            }
          }
        }
      });
    }
    // The threads use claims by reference, so they are joined before it is read and before it goes
    // out of scope.
    for (auto& c : claimers) c.join();
    // Set anew in each iteration, so the last one is reported. It is at most 1,600, one per round.
    state.counters["claims"] = static_cast<double>(claims.load());
  }
  // Counts rounds, 1,600 per iteration, whether or not they won a slot.
  state.SetItemsProcessed(state.iterations() * 8 * kRounds);
}

BENCHMARK(BM_BuildCopy)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CopyTree)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ClaimSlot8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
