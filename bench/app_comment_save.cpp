// Saving a drawn comment: addComment with pinHit and anchorComment (24 area
// sites, 6 handler attributions) against the store's AddComment plus 30
// engine Create and 30 store AddAnchor calls in the same run ("ratio" = save
// / floor; the goal is at most 1.3).
#include <benchmark/benchmark.h>

#include <chrono>

#include "anchors/fallback_outliner.h"
#include "app/review/comments_ops.h"
#include "app/review/links.h"
#include "app/root/project.h"
#include "app_comments_fixture.h"
#include "app_open.h"
#include "store/capture/runs.h"
#include "store/collab/anchors.h"
#include "store/collab/comments.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;

void BM_CommentSave(benchmark::State& state) {
  // The repository and landed run are made once, while the project is opened anew on each call of
  // this function.
  static bench::CommentFixture fx;
  auto opened = bench::OpenFixture(state, fx.err, fx.repo);
  if (!opened) return;
  app::Project& p = *opened->project;
  const std::string frame = bench::CommentFixture::S1After(p);
  const base::Context ctx = base::Background();
  app::CommentDraft d;
  d.FrameID = frame;
  // The centre of this area is (0.5, 0.375), the pin the floor's comment is given below.
  d.Areas = {{0, 0, 1, 0.75}};
  d.Text = "all of these";
  auto frame_rec = store::GetFrame(ctx, *p.Store(), frame);
  // The floor's engine, with its own blob folder.
  auto eng = anchors::Engine::New(p.Root, std::make_shared<app::anchorBlobs>(fx.dir / "floor-blobs"),
                                  anchors::FallbackOutliner, {});
  // Both results are checked here, before the loop reads the frame's StepID and calls the engine.
  if (!eng || !frame_rec) {
    state.SkipWithError("the floor's engine or frame wasn't made");
    return;
  }
  std::vector<anchors::Request> reqs;
  for (int i = 0; i < 24; ++i) reqs.push_back({"", "", "renders", "lines", fx.first, "app/views/cart.rb", {10 + i, 10 + i}});
  for (int i = 1; i <= 6; ++i) {
    reqs.push_back({"", "", "handles-action", "lines", fx.first, "app/handlers/h" + std::to_string(i) + ".rb", {2, 2}});
  }
  Clock::duration saved{}, floor{};
  int64_t anchors_made = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Both halves write to the same store and nothing is removed between iterations, so each
    // iteration leaves it larger for the next.
    auto c = p.comments().addComment(ctx, "Bench", d, p.writes(), false);
    auto t1 = Clock::now();
    model::Comment plain;
    plain.FrameID = frame;
    plain.StepID = frame_rec->StepID;
    plain.Pin = {0.5, 0.375};
    plain.Areas = d.Areas;
    plain.Text = d.Text;
    plain.Author = "Bench";
    plain.Intent = "fix";
    auto stored = store::AddComment(ctx, *p.Store(), plain);
    // Taken by value: the requests are templates reused in every iteration, and each stored anchor
    // needs its own ID and the comment just made.
    for (anchors::Request r : reqs) {
      r.ID = app::newAnchorID();
      r.CommentID = stored ? stored->ID : "";
      // A request whose Create fails adds no anchor, and the loop goes on with the next.
      if (auto a = (*eng)->Create(ctx, r)) (void)store::AddAnchor(ctx, *p.Store(), std::move(*a));
    }
    auto t2 = Clock::now();
    saved += t1 - t0;
    floor += t2 - t1;
    // Counted after t2, so the listing is in neither time. The counter shows the anchors of the
    // last comment addComment saved, to compare with the floor's 30.
    if (c) anchors_made = static_cast<int64_t>(store::ListAnchors(ctx, *p.Store(), c->ID)->size());
  }
  bench::RatioCounters(state, "save", saved, floor);
  state.counters["anchors"] = static_cast<double>(anchors_made);
  (void)(*eng)->Close();
}
BENCHMARK(BM_CommentSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
