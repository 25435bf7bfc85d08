// tandrel-app's start on the X server of DISPLAY (run it under
// scripts/with-xvfb): from exec to the first frame of the start page on the
// screen, with the recents holding the 100,000-step project, against the
// floor of first_frame_floor, a bare SDL2 window presenting one cairo-cleared
// frame, started the same way in the same run. "app_ms" and "floor_ms" per
// start, "over_ms" = app - floor; the goals are app at most 300 ms and over
// at most 200 ms. The app's frame time comes from its UI driver.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/recents.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "big_project.h"
#include "paths/paths.h"

extern char** environ;

using namespace tandrel;

namespace {

int64_t monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The fixture project as the only recent one, in the data folder the
// fixture set.
struct Started : bench::BigProject {
  std::string drive = dir / "drive/ui.sock";
  Started() {
    if (!err.empty()) return;
    std::string text;
    base::JsonWriter w(text);
    base::WriteJson(w, std::vector<app::Recent>{{repo, "repo", kKey, "2026-12-01T00:00:00Z"}});
    std::filesystem::create_directories(paths::DataDir());
    std::ofstream(paths::Join(paths::DataDir(), "recents.json")) << text;
    ::setenv("TANDREL_NO_UPDATES", "1", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 0);
  }
};

Started& fixture() {
  static Started& f = *new Started;
  return f;
}

pid_t spawn(const std::string& program, int out_fd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// One line of the driver's answer to {"cmd":"presented"}, or nothing while
// the program's socket is not up yet.
std::optional<std::string> askPresented(const std::string& sock) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string cmd = "{\"cmd\":\"presented\"}\n";
  (void)::send(fd, cmd.data(), cmd.size(), MSG_NOSIGNAL);
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  ::close(fd);
  return line;
}

// When the app's first frame reached the screen, in monotonic nanoseconds;
// zero when it never did within 30 s.
int64_t appFirstFrame(const std::string& sock) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto answer = askPresented(sock)) {
      auto j = base::JsonValue::parse(*answer, nullptr, false);
      if (!j.is_discarded() && j.value("frames", 0) > 0) return j.value("firstNs", int64_t{0});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

void BM_FirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X server: run it under scripts/with-xvfb");
    return;
  }
  Started& f = fixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  int64_t app = 0, floor = 0;
  for (auto _ : state) {
    // The floor first: a bare window printing its frame's time.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    int64_t t0 = monotonicNs();
    pid_t pid = spawn(TANDREL_FLOOR, fds[1]);
    ::close(fds[1]);
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (line.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the floor program showed no frame");
      return;
    }
    floor += std::stoll(line) - t0;

    // The app, with its driver socket, quit by a hang-up once it answered.
    std::filesystem::remove_all(std::filesystem::path(f.drive).parent_path());
    ::setenv("TANDREL_UI_DRIVE", f.drive.c_str(), 1);
    t0 = monotonicNs();
    pid = spawn(TANDREL_APP, -1);
    const int64_t first = appFirstFrame(f.drive);
    ::kill(pid, SIGHUP);
    ::waitpid(pid, &status, 0);
    if (first == 0) {
      state.SkipWithError("tandrel-app showed no frame within 30 s");
      return;
    }
    app += first - t0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["app_ms"] = static_cast<double>(app) / n / 1e6;
  state.counters["floor_ms"] = static_cast<double>(floor) / n / 1e6;
  state.counters["over_ms"] = static_cast<double>(app - floor) / n / 1e6;
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
