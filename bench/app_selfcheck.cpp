// tandrel-app's self-check, run as an installed copy runs it (TANDREL_SELFCHECK,
// no display): its own "tookMs" from the report, against the sqlite3 shell
// running the same smoke statements on a scratch file in the same run.
// "selfcheck_ms" and "sqlite3_ms" per run, "ratio" = selfcheck / sqlite3; the
// goal is a ratio of at most 2.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"
#include "store/engine/smoke.h"

extern char** environ;

using namespace tandrel;

namespace {

namespace fs = std::filesystem;

int64_t monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// This process's environment without DISPLAY, with the XDG folders under root
// and the report path set.
std::vector<std::string> checkEnv(const fs::path& root, const fs::path& report) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (kv.starts_with("DISPLAY=") || kv.starts_with("XDG_") || kv.starts_with("TANDREL_")) continue;
    env.push_back(kv);
  }
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const fs::path dir = root / name;
    fs::create_directories(dir);
    env.push_back(std::string(name) + "=" + dir.string());
  }
  env.push_back("TANDREL_SELFCHECK=" + report.string());
  return env;
}

// Runs argv with env and waits; false when it could not start or failed.
bool runAndWait(std::vector<std::string> argv, const std::vector<std::string>& env) {
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The sqlite3 shell running the smoke statements on a new file in dir; the
// wall time in nanoseconds, or -1 when the shell failed.
int64_t sqliteShell(const fs::path& dir, const std::string& script) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string command = "sqlite3 '" + (dir / "smoke.db").string() + "' > /dev/null";
  const int64_t start = monotonicNs();
  FILE* shell = ::popen(command.c_str(), "w");
  if (!shell) return -1;
  const bool wrote = std::fwrite(script.data(), 1, script.size(), shell) == script.size();
  const int status = ::pclose(shell);
  const int64_t took = monotonicNs() - start;
  return wrote && status == 0 ? took : -1;
}

void BM_SelfCheck(benchmark::State& state) {
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  const fs::path report = root / "report.json";
  const std::vector<std::string> env = checkEnv(root, report);
  const std::string script = store::SmokeScript();
  double check_ms = 0, shell_ms = 0;
  for (auto _ : state) {
    fs::remove(report);
    if (!runAndWait({TANDREL_APP}, env)) {
      state.SkipWithError("the self-check did not exit 0");
      return;
    }
    const auto r = nlohmann::json::parse(base::testing::ReadFile(report.string()), nullptr, false);
    if (r.is_discarded() || !r.value("ok", false)) {
      state.SkipWithError("the self-check's report is not ok");
      return;
    }
    check_ms += r.value("tookMs", 0.0);
    const int64_t shell = sqliteShell(root / "shell", script);
    if (shell < 0) {
      state.SkipWithError("the sqlite3 shell failed on the smoke statements");
      return;
    }
    shell_ms += static_cast<double>(shell) / 1e6;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["selfcheck_ms"] = check_ms / n;
  state.counters["sqlite3_ms"] = shell_ms / n;
  state.counters["ratio"] = shell_ms > 0 ? check_ms / shell_ms : 0;
}
BENCHMARK(BM_SelfCheck)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
