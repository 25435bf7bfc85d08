// A link check: reanchor of 2,000 anchors of 500 comments three commits
// later, against the engine's Reanchor of the same anchors plus one
// UpdateAnchors in the same run ("ratio" = check / floor; the goal is at
// most 1.2).
#include <benchmark/benchmark.h>

#include <chrono>

#include "anchors/fallback_outliner.h"
#include "app/review/comments_ops.h"
#include "app/review/links.h"
#include "app/root/project.h"
#include "app_comments_fixture.h"
#include "app_open.h"
#include "store/collab/anchors.h"
#include "store/collab/comments.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;

// Each round times the app's own check first, then the same work done straight on an engine that
// this function makes for itself. That engine has its own blob directory, floor-blobs.
void BM_LinkCheck(benchmark::State& state) {
  static bench::CommentFixture fx;
  auto opened = bench::OpenFixture(state, fx.err, fx.repo);
  if (!opened) return;
  app::Project& p = *opened->project;
  const base::Context ctx = base::Background();
  const std::string frame = bench::CommentFixture::S1After(p);
  auto eng = anchors::Engine::New(p.Root, std::make_shared<app::anchorBlobs>(fx.dir / "floor-blobs"),
                                  anchors::FallbackOutliner, {});
  if (!eng) {
    state.SkipWithError("the floor's engine wasn't made");
    return;
  }
  // 500 comments of four anchors each, made once at the first commit.
  static bool made = false;
  // Both this flag and fx are static, so if the library calls the function again, it neither adds
  // a second set of anchors nor moves the repository on again.
  if (!made) {
    made = true;
    for (int c = 0; c < 500; ++c) {
      model::Comment plain;
      plain.FrameID = frame;
      plain.Text = "c" + std::to_string(c);
      plain.Author = "Bench";
      auto stored = store::AddComment(ctx, *p.Store(), plain);
      if (!stored) continue;
      for (int k = 0; k < 4; ++k) {
        // Lines run from 10 to 49 and then repeat: comment 0 takes 10 to 13, and comment 10 starts
        // at 10 again, so 50 anchors share each line.
        int64_t line = 10 + (c * 4 + k) % 40;
        anchors::Request r{app::newAnchorID(), stored->ID, "renders", "lines", fx.first, "app/views/cart.rb", {line, line}};
        if (auto a = (*eng)->Create(ctx, r)) (void)store::AddAnchor(ctx, *p.Store(), std::move(*a));
      }
    }
    // This must follow the loop, as the anchors have to be made before the repository moves on.
    fx.Move(3);
  }
  auto all = store::ListAnchors(ctx, *p.Store(), "");
  // A failed AddComment, Create or AddAnchor above is skipped silently, and this count is what
  // catches it.
  if (!all || all->size() != 2000) {
    state.SkipWithError("the anchors weren't made");
    return;
  }
  Clock::duration checked{}, floor{};
  int64_t found = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    app::LinkCheck out;
    auto st = p.comments().reanchor(ctx, "HEAD", out);
    auto t1 = Clock::now();
    std::vector<store::AnchorUpdate> updates;
    for (const model::Anchor& a : *all) {
      // An anchor whose Reanchor fails or gives no Current adds no update.
      if (auto r = (*eng)->Reanchor(ctx, a, "HEAD"); r && r->Current) updates.push_back({a.ID, *r->Current});
    }
    (void)store::UpdateAnchors(ctx, *p.Store(), std::move(updates));
    (*eng)->Forget();
    // Read after UpdateAnchors and Forget, so both count towards the floor.
    auto t2 = Clock::now();
    checked += t1 - t0;
    floor += t2 - t1;
    // A failed check shows as -1 in the counter, which keeps the last round's value.
    found = st ? out.Checked : -1;
  }
  bench::RatioCounters(state, "check", checked, floor);
  state.counters["checked"] = static_cast<double>(found);
  (void)(*eng)->Close();
}
BENCHMARK(BM_LinkCheck)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
