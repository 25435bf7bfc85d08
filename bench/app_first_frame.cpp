// tandrel-app's start on the X server of DISPLAY (run it under
// scripts/with-xvfb): from exec to the first frame of the start page on the
// screen, with the recents holding the 100,000-step project, against the
// floor of first_frame_floor, a bare SDL2 window presenting one cairo-cleared
// frame, started the same way in the same run. "app_ms" and "floor_ms" per
// start, "over_ms" = app - floor; the goals are app at most 300 ms and over
// at most 200 ms. The app's frame time comes from its UI driver.
// BM_LinkStart: a start with a tandrel://frame/ link into that project, from
// exec until the driver's tree shows the map's frames, against the model's
// snapshot load of the same store in the same run ("load_ms"); the goal is
// "over_ms" = start - load at most 300 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "app/open/compose.h"
#include "app/open/project_open.h"
#include "app/root/app.h"
#include "app/root/recents.h"
#include "app/testing/loop.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "big_project.h"
#include "paths/paths.h"
#include "store/store.h"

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
  static Started f;  // destroyed at exit, which removes its folder
  return f;
}

pid_t spawn(const std::string& program, int out_fd, const std::string& arg = "") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(program.c_str()), arg.empty() ? nullptr : const_cast<char*>(arg.c_str()),
                  nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// One line of the driver's answer to a command, or nothing while the
// program's socket is not up yet.
std::optional<std::string> ask(const std::string& sock, const std::string& cmd) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  (void)::send(fd, cmd.data(), cmd.size(), MSG_NOSIGNAL);
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  ::close(fd);
  return line;
}

// Asks the driver cmd until answered(its answer) gives a time, in monotonic
// nanoseconds; zero when none came within the limit.
int64_t untilAnswered(const std::string& sock, const std::string& cmd, std::chrono::seconds limit,
                      const std::function<int64_t(const base::JsonValue&)>& answered) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto answer = ask(sock, cmd)) {
      auto j = base::JsonValue::parse(*answer, nullptr, false);
      if (!j.is_discarded())
        if (int64_t at = answered(j)) return at;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

// When the app's first frame reached the screen, by the app's own clock.
int64_t appFirstFrame(const std::string& sock) {
  return untilAnswered(sock, "{\"cmd\":\"presented\"}\n", std::chrono::seconds(30), [](const base::JsonValue& j) {
    return j.value("frames", 0) > 0 ? j.value("firstNs", int64_t{0}) : int64_t{0};
  });
}

// The fixture, or null with the benchmark skipped when there is no X server
// or no fixture.
Started* readyFixture(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X server: run it under scripts/with-xvfb");
    return nullptr;
  }
  Started& f = fixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return nullptr;
  }
  return &f;
}

void BM_FirstFrame(benchmark::State& state) {
  Started* ready = readyFixture(state);
  if (!ready) return;
  Started& f = *ready;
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

// Whether a node with this key holds, under a canvas, an image element: a
// frame the map shows.
bool showsFrames(const base::JsonValue& n, bool in_pane, bool in_canvas) {
  const std::string key = n.value("key", "");
  in_pane = in_pane || key == "pane-map";
  in_canvas = in_canvas || (in_pane && key == "tandrel-canvas");
  if (in_canvas && n.value("role", "") == "image") return true;
  if (auto kids = n.find("children"); kids != n.end() && kids->is_array())
    for (const auto& c : *kids)
      if (showsFrames(c, in_pane, in_canvas)) return true;
  return false;
}

// When the driver's tree first showed the map's frames.
int64_t mapShown(const std::string& sock) {
  return untilAnswered(sock, "{\"cmd\":\"tree\"}\n", std::chrono::seconds(60), [](const base::JsonValue& j) {
    if (j.contains("windows") && j["windows"].is_array())
      for (const auto& w : j["windows"])
        if (w.contains("tree") && showsFrames(w["tree"], false, false)) return monotonicNs();
    return int64_t{0};
  });
}

// The id of one stored frame of the fixture, through SQLite itself.
std::string someFrame(const std::string& key) {
  const std::string db = paths::Join(paths::ProjectDir(key), "project.db");
  sqlite3* h = nullptr;
  std::string id;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "select id from frames order by no limit 1", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      id = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return id;
}

// The model's snapshot load of the fixture's store, in nanoseconds (the mean
// of three after one to warm up); zero when it failed.
int64_t snapshotLoad(const Started& f) {
  const base::Context bg = base::Background();
  app::testing::Loop loop;
  app::Options opts;
  opts.Post = loop.Poster();
  auto made = app::NewApp(std::move(opts));
  if (!made) return 0;
  int64_t total = 0;
  {
    auto p = app::loadProject(bg, made->get(), f.repo, f.kKey, false);
    if (!p) return 0;
    for (int i = 0; i < 4; ++i) {
      const int64_t t0 = monotonicNs();
      auto snap = (*p)->load(bg, "", app::MapChoices{});
      if (!snap) return 0;
      if (i > 0) total += monotonicNs() - t0;
    }
    (void)(*p)->Store()->Close();
  }
  auto [ctx, cancel] = base::WithTimeout(bg, std::chrono::seconds(8));
  (*made)->Shutdown(ctx);
  cancel();
  loop.RunUntilIdle();
  return total / 3;
}

void BM_LinkStart(benchmark::State& state) {
  Started* ready = readyFixture(state);
  if (!ready) return;
  Started& f = *ready;
  const std::string frame = someFrame(f.kKey);
  const int64_t load = snapshotLoad(f);
  if (frame.empty() || load == 0) {
    state.SkipWithError("the fixture's store could not be read");
    return;
  }
  const std::string link = "tandrel://frame/" + frame + "?project=" + f.kKey;
  int64_t shown = 0, faults = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(std::filesystem::path(f.drive).parent_path());
    ::setenv("TANDREL_UI_DRIVE", f.drive.c_str(), 1);
    const int64_t t0 = monotonicNs();
    pid_t pid = spawn(TANDREL_APP, -1, link);
    const int64_t at = mapShown(f.drive);
    ::kill(pid, SIGHUP);
    int status = 0;
    rusage used{};
    ::wait4(pid, &status, 0, &used);
    if (at == 0) {
      state.SkipWithError("tandrel-app showed no map within 60 s");
      return;
    }
    shown += at - t0;
    faults += used.ru_minflt;
  }
  const double n = static_cast<double>(state.iterations());
  // The program's page faults over its whole run, start to quit.
  state.counters["faults"] = static_cast<double>(faults) / n;
  state.counters["start_ms"] = static_cast<double>(shown) / n / 1e6;
  state.counters["load_ms"] = static_cast<double>(load) / 1e6;
  state.counters["over_ms"] = (static_cast<double>(shown) / n - static_cast<double>(load)) / 1e6;
}
BENCHMARK(BM_LinkStart)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
