// WriteTasks' worker for 200 comments on 1170 x 2532 screenshots into an
// empty tasks folder, against agents::PinnedScreen of the same comments plus
// one write and one rename for each task file and picture in the same run
// ("ratio"; the goal is at most 1.3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "agents/comment_bundle.h"
#include "agents/pinned_screen.h"
#include "app/review/agents_source.h"
#include "app/review/comments_ops.h"
#include "app/root/project.h"
#include "app/review/task_read.h"
#include "app/review/task_write.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "app_comments_fixture.h"
#include "app_open.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kComments = 200;


// The bytes go to a dot-named file in the same folder and are then renamed, so the final name
// appears only once the content is in place. O_EXCL refuses a temporary file that already exists,
// and a failed open skips that file without a report.
void writeAndRename(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::string tmp = dir + "/." + name + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  ::rename(tmp.c_str(), (dir + "/" + name).c_str());
}

// Adding the comments and loading their bundles happens once, before the loop, so neither clock
// pays for it. The floor is then only the drawing of each picture and the file calls.
void BM_WriteTasks(benchmark::State& state) {
  bench::CommentFixture& fx = bench::PhoneShots();
  auto opened = bench::OpenFixture(state, fx.err, fx.repo);
  if (!opened) return;
  app::Project& p = *opened->project;
  const std::string frame = bench::CommentFixture::S1After(p);
  const base::Context ctx = base::Background();
  std::vector<std::string> ids;
  std::map<std::string, int64_t> numbers;
  std::map<std::string, std::string> stems;  // the names the tasks get
  std::vector<agents::CommentBundle> bundles;
  app::agentsSource source(p.Store());
  for (int i = 0; i < kComments; ++i) {
    app::CommentDraft d;
    d.FrameID = frame;
    d.X = 0.5;
    // Pins run down the middle of the screen from 0.25 to 0.7475: i = 100 gives 0.25 + 50.0 / 200
    // = 0.5. The 0.5 comes first so that the division isn't done in integers.
    d.Y = 0.25 + 0.5 * i / kComments;
    d.Text = "Comment " + std::to_string(i) + " about the total";
    auto c = p.comments().addComment(ctx, "Bench", d, p.writes(), false);
    if (!c) {
      state.SkipWithError(c.error().Message().c_str());
      return;
    }
    ids.push_back(c->ID);
    // Numbers start at 1 and are keyed by comment id. The floor's i + 1 gives the same number,
    // because ids and bundles are filled in the same order.
    numbers[c->ID] = i + 1;
    stems[c->ID] = app::ownStem(i + 1, d.Text);
    auto b = agents::LoadComment(ctx, source, c->ID);
    // The timed loop dereferences Picture without a check, so a bundle without one has to end the
    // benchmark here.
    if (!b || !b->Picture) {
      state.SkipWithError("a comment's picture wasn't loaded");
      return;
    }
    bundles.push_back(std::move(*b));
  }
  std::string tasks = fx.repo + "/agents/tasks";
  std::string floor_dir = fx.dir / "floor";
  std::mutex writing;
  Clock::duration wrote{}, floor{};
  size_t files = 0;
  for (auto _ : state) {
    // Both folders are cleared before the clock starts, so each pass writes into an empty place
    // and pays nothing for the removal. Only the floor's folder is made again here.
    std::filesystem::remove_all(tasks);
    std::filesystem::remove_all(floor_dir);
    std::filesystem::create_directories(floor_dir);
    auto t0 = Clock::now();
    auto [out, st] = app::writeTasks(ctx, fx.repo, p.Store(), writing, ids, numbers, stems);
    auto t1 = Clock::now();
    for (size_t i = 0; i < bundles.size(); ++i) {
      auto pic = agents::PinnedScreen(*bundles[i].Picture, static_cast<int64_t>(i + 1), bundles[i].Comment);
      std::string n = std::to_string(i + 1);
      writeAndRename(floor_dir, n + ".png", pic ? *pic : "");
      writeAndRename(floor_dir, n + ".md", bundles[i].Comment.Text);
    }
    auto t2 = Clock::now();
    // The result is looked at after both clocks have stopped, and a failed pass adds nothing to
    // the totals.
    if (!st) {
      state.SkipWithError(st.error().Message().c_str());
      return;
    }
    wrote += t1 - t0;
    floor += t2 - t1;
    files = out.Paths.size();
  }
  bench::RatioCounters(state, "write", wrote, floor);
  state.counters["tasks"] = static_cast<double>(files);
}
// A fixed count keeps the library from searching for one of its own, which would repeat the whole
// setup of 200 comments.
BENCHMARK(BM_WriteTasks)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
