// A guest's pictures through the model's queue: 500 smallest previews of a
// joined project's map asked with RequestScreenshot from the loopback test
// room server, against Guest::Preview on four threads of our own for the
// same pictures ("share" = floor time / queue time; the goal is at least
// 0.9). Each pass starts with no preview kept on disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/map/map_ops.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/open/session.h"
#include "app/testing/open.h"
#include "base/context.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/guest/guest.h"
#include "rooms/links/links.h"
#include "roomserver/intent_handler.h"
#include "roomserver/room_server.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPictures = 500;
// Used both as the argument of the two fetching calls and as the index into the queue's waiting
// lists and a picture's paths, so both halves fetch the same size.
constexpr int kTier = 0;
constexpr int kThreads = 4;

// A project of kPictures screens, landed, opened and shared into the test
// room, so the open project is the guest's copy.
struct Joined {
  base::testing::TempDir dir;
  std::unique_ptr<roomtest::RoomServer> server;
  std::unique_ptr<app::testing::Opened> opened;
  std::shared_ptr<app::Project> guest;
  std::vector<std::string> pictures;
  // Empty when the whole set-up worked. Otherwise it holds the failure that stopped it, and
  // members set by later steps are still null, so it is read before guest is touched.
  std::string err;

  Joined() {
    ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
    const std::string repo = dir / "shop";
    auto q = base::testing::ShellQuote;
    // The steps are chained with &&, so "landed" is printed only when all of them succeeded. The
    // ingest's output is discarded because the check below wants that one word and nothing else.
    // The command inherits the two directories set above, so it lands the run where the app will
    // look.
    auto made = base::testing::Run(
        "mkdir -p " + q(repo) + " && cd " + q(repo) + " && git init -q . && echo one > a.txt && git add -A && " +
        "git -c user.name=b -c user.email=b@x commit -qm first && python3 " + q(TANDREL_MAP_RUNS) + " " +
        q(dir / "runs") + " $(git rev-parse HEAD) many " + std::to_string(kPictures) + " && " TANDREL_PROGRAM +
        " ingest --project . " + q(dir / "runs/many") + " >/dev/null 2>&1 && echo landed");
    if (made.Stdout != "landed\n") {
      err = "the fixture run wasn't landed";
      return;
    }
    opened = app::testing::OpenRepo(repo);
    if (!opened->err.empty()) {
      err = opened->err;
      return;
    }
    const auto cert = rooms::testing::MakeCert("room.test");
    auto s = roomtest::RoomServer::Start({dir / "rooms", cert.cert_pem, cert.key_pem, ""});
    if (!s) {
      err = s.error().Message();
      return;
    }
    // Kept in the struct because the guest goes on fetching from this server in every pass, long
    // after the constructor returns.
    server = std::move(*s);
    server->HandleIntents(roomtest::IntentCallHandler(roomtest::ApplyIntent));
    auto at = rooms::links::ParseEndpoint(server->Link());
    if (!at) {
      err = at.error().Message();
      return;
    }
    // Two variables tell three outcomes apart: done alone is success, failed holds the error's
    // message, and neither set means the wait ran out, reported as "no answer".
    bool done = false;
    std::optional<std::string> failed;
    opened->app->ShareProject(*at, "Ada", [&](rooms::links::Invite, base::Status st) {
      done = true;
      if (!st) failed = st.error().Message();
    });
    if (!opened->loop.RunUntil([&] { return done; }, "the share", std::chrono::minutes(2)) || failed) {
      err = "share: " + failed.value_or("no answer");
      return;
    }
    // Taken only after the share has answered, since the project open before it is not the guest's
    // copy.
    guest = opened->app->Project();
    if (!guest || !app::Joined(*guest) || !guest->Snapshot().Map) {
      err = "the shared project isn't open as a guest";
      return;
    }
    std::unordered_set<std::string> seen;
    for (const app::MapFrame& f : guest->Snapshot().Map->Frames) {
      // Frames without a picture are skipped and a picture shown by several frames is kept once,
      // so the count checked below is of distinct pictures.
      if (!f.Image.empty() && seen.insert(f.Image).second) pictures.push_back(f.Image);
    }
    if (static_cast<int>(pictures.size()) != kPictures) err = "the map shows " + std::to_string(pictures.size()) +
                                                              " pictures";
  }

  // Forgets what the queue fetched and removes the kept previews, so the next
  // pass asks the room for every picture again.
  void forget(const std::vector<std::string>& files) {
    // A picture that never arrived has an empty path here; remove returns false for a file that
    // isn't there, so the pass carries on.
    for (const std::string& f : files) std::filesystem::remove(f);
    guest->map().screenshots.files.clear();
    guest->map().screenshots.asked.clear();
  }
};

// The set-up runs on the first call only, and a failed one is kept too, so later callers see the
// same err.
Joined& joined() {
  static Joined* j = new Joined();  // lives for the program: the room server's threads outlast main's benches
  return *j;
}

// Queues every picture before running the loop, then returns the paths in the order of pictures.
// The wait needs both conditions: the waiting list is already empty while the last fetches are
// still active.
std::vector<std::string> viaQueue(Joined& j) {
  for (const std::string& h : j.pictures) j.guest->map().RequestScreenshot(h, kTier);
  auto& sh = j.guest->map().screenshots;
  (void)j.opened->loop.RunUntil([&] { return sh.active == 0 && sh.waiting[kTier].empty(); }, "the queue",
                                std::chrono::minutes(2));
  std::vector<std::string> files;
  for (const std::string& h : j.pictures) files.push_back(j.guest->map().ScreenshotPaths(h)[kTier]);
  return files;
}

std::vector<std::string> direct(Joined& j) {
  // Sized up front so that each worker writes only the slots whose index it drew, which needs no
  // lock. A failed preview leaves its slot empty.
  std::vector<std::string> files(j.pictures.size());
  std::atomic<size_t> next{0};
  base::Context ctx = base::Background();
  {
    // The inner scope joins the threads before files is returned; without it the return value
    // would be formed while workers could still be writing.
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&] {
        // The atomic counter hands out each index once. Each of the four workers stops on its
        // first index past the end, so next finishes at 504 for 500 pictures.
        for (size_t i = next++; i < j.pictures.size(); i = next++) {
          if (auto got = j.guest->guest->Preview(ctx, j.pictures[i], kTier)) files[i] = std::move(*got);
        }
      });
    }
  }
  return files;
}

void BM_GuestPictures(benchmark::State& state) {
  Joined& j = joined();
  if (!j.err.empty()) {
    state.SkipWithError(j.err.c_str());
    return;
  }
  Clock::duration queued{}, floor{};
  int missing = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::vector<std::string> got = viaQueue(j);
    queued += Clock::now() - t0;
    // The library's own time therefore covers the queue half alone; the counters below come from
    // the clock readings instead.
    state.PauseTiming();
    for (const std::string& f : got) missing += f.empty();
    // Run after each half, so neither finds previews the other left on disk.
    j.forget(got);
    t0 = Clock::now();
    got = direct(j);
    floor += Clock::now() - t0;
    for (const std::string& f : got) missing += f.empty();
    j.forget(got);
    state.ResumeTiming();
  }
  // Checked before the counters are set, because a half that lost pictures had less to fetch and
  // its time means nothing.
  if (missing > 0) {
    state.SkipWithError("some pictures didn't arrive");
    return;
  }
  const double n = static_cast<double>(state.iterations());
  // The floor is on top here, so higher is better: 90 ms direct against 100 ms queued gives 0.9.
  state.counters["share"] = std::chrono::duration<double>(floor) / std::chrono::duration<double>(queued);
  state.counters["queue_ms"] = std::chrono::duration<double, std::milli>(queued).count() / n;
  state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
}
BENCHMARK(BM_GuestPictures)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
