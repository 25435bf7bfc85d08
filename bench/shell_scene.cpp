// The canvas scene built from a map of 2,000 and 8,000 frames with comment
// pins (so task rings), against a plain copy of the same records in the same
// run, and the re-mark path that hands only pins and rings to a canvas.
// Goals: a build at most 4 times the copy ("ratio"), a re-mark at most 0.2
// times a build (compare the two rows' times). BM_Remark and BM_RemarkTasks
// re-mark one canvas again and again, each re-mark after the first sending
// only what moved since the last; BM_RemarkAfterScene is the first re-mark
// after a new scene.
#include <benchmark/benchmark.h>

#include <string>

#include "ui/canvas/canvas.h"
#include "ui/shell/map/rings.h"
#include "ui/shell/map/scene.h"
#include "ui/shell/map/scene_marks.h"
#include "ui/theme/tokens.h"

namespace shell = tandrel::ui::shell;
namespace app = tandrel::app;
namespace canvas = tandrel::ui::canvas;
namespace theme = tandrel::ui::theme;

namespace {

app::Map mapOf(int frames) {
  static const char* kStatus[] = {"open", "sent", "working", "blocked", "failed", "resolved"};
  app::Map m;
  for (int i = 0; i < frames; ++i) {
    app::MapFrame f;
    f.ID = "frame-" + std::to_string(i);
    f.FrameID = "stored-" + std::to_string(i);
    f.Key = "screen-" + std::to_string(i);
    f.Journey = "journey-" + std::to_string(i / 10);
    f.Rect = {double(i % 10) * 200, double(i / 10) * 400, 180, 360};
    f.Title = "Screen " + std::to_string(i);
    f.Badge = "Real tap";
    f.BadgeHelp = "Tapped on the device.";
    f.Proof = i % 2 ? "native-tap" : "server-asserted";
    f.Image = "not-a-hash-" + std::to_string(i);
    f.Path = "/pictures/" + std::to_string(i) + ".png";
    m.Frames.push_back(std::move(f));
    if (i % 3 == 0)
      for (int k = 0; k < 2; ++k) {
        app::MapPin p;
        p.ID = "c" + std::to_string(i) + "-" + std::to_string(k);
        p.Frame = m.Frames.back().ID;
        p.X = p.Y = 0.5;
        p.Status = kStatus[(i + k) % 6];
        m.Pins.push_back(std::move(p));
      }
  }
  for (int j = 0; j < frames / 10; ++j) {
    app::MapJourney jr;
    jr.ID = "journey-" + std::to_string(j);
    jr.Title = "Journey " + std::to_string(j);
    for (int k = 0; k < 10; ++k) jr.Frames.push_back("frame-" + std::to_string(j * 10 + k));
    m.Journeys.push_back(std::move(jr));
  }
  return m;
}

struct copied {
  std::vector<app::MapFrame> frames;
  std::vector<app::MapPin> pins;
  std::vector<app::MapJourney> journeys;
};

void BM_SceneOf(benchmark::State& state) {
  const app::Map m = mapOf(int(state.range(0)));
  const theme::Tokens& tk = theme::BaseFor(false, false);
  shell::cardShow show;
  for (auto _ : state) benchmark::DoNotOptimize(shell::sceneOf(tk, {}, show, m));
}
BENCHMARK(BM_SceneOf)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// The same build noting what its marks were made from, as the window's
// map panes build (for handScene).
void BM_SceneOfWithMarks(benchmark::State& state) {
  const app::Map m = mapOf(int(state.range(0)));
  const theme::Tokens& tk = theme::BaseFor(false, false);
  shell::cardShow show;
  shell::handedMarks marks;
  for (auto _ : state) benchmark::DoNotOptimize(shell::sceneOf(tk, {}, show, m, marks));
}
BENCHMARK(BM_SceneOfWithMarks)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State& state) {
  const app::Map m = mapOf(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(copied{m.Frames, m.Pins, m.Journeys});
}
BENCHMARK(BM_PlainCopy)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// A canvas holding the map's scene, as the window's map pane holds it.
std::unique_ptr<canvas::Canvas> sceneCanvas(const theme::Tokens& tk, const app::Map& m) {
  canvas::Options o;
  o.Tuning.DecodeWorkers = 2;
  auto cv = canvas::New(o);
  cv->SetScene(shell::sceneOf(tk, {}, {}, m));
  return cv;
}

void BM_Remark(benchmark::State& state) {
  const app::Map m = mapOf(int(state.range(0)));
  const theme::Tokens& tk = theme::BaseFor(false, false);
  auto cv = sceneCanvas(tk, m);
  std::set<std::string> asking;
  int n = 0;
  for (auto _ : state) {
    // Each round asks about another comment, so the rings change.
    asking = {m.Pins[size_t(n++) % m.Pins.size()].ID};
    shell::markTasks(*cv, tk, {}, asking, m);
  }
  cv->Close();
}
BENCHMARK(BM_Remark)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// A re-mark where task files move: every other round the open comments'
// tasks are done, so their pins change colour and tip and their rings move.
void BM_RemarkTasks(benchmark::State& state) {
  const app::Map m = mapOf(int(state.range(0)));
  const theme::Tokens& tk = theme::BaseFor(false, false);
  auto cv = sceneCanvas(tk, m);
  bool done = false;
  shell::taskLookup tasks = [&done](const std::string&) -> std::optional<shell::taskState> {
    return shell::taskState{done ? "done" : "open"};
  };
  for (auto _ : state) {
    done = !done;
    shell::markTasks(*cv, tk, tasks, std::set<std::string>{}, m);
  }
  cv->Close();
}
BENCHMARK(BM_RemarkTasks)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// The first re-mark after a new scene: with the scene put plainly (the
// re-mark compares with what the canvas holds), and handed with its marks
// as the window does (the re-mark compares with what the build counted).
void BM_RemarkAfterScene(benchmark::State& state) {
  const app::Map m = mapOf(int(state.range(0)));
  const theme::Tokens& tk = theme::BaseFor(false, false);
  const bool withMarks = state.range(1) != 0;
  shell::handedMarks marks;
  const canvas::CanvasScene scene = shell::sceneOf(tk, {}, {}, m, marks);
  canvas::Options o;
  o.Tuning.DecodeWorkers = 2;
  auto cv = canvas::New(o);
  std::set<std::string> asking;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (withMarks) shell::handScene(*cv, scene, marks);
    else cv->SetScene(scene);
    asking = {m.Pins[size_t(n++) % m.Pins.size()].ID};
    state.ResumeTiming();
    shell::markTasks(*cv, tk, {}, asking, m);
  }
  cv->Close();
}
BENCHMARK(BM_RemarkAfterScene)
    ->ArgsProduct({{2000, 8000}, {0, 1}})
    ->ArgNames({"frames", "handed"})
    ->Iterations(200)  // each round also puts a scene, outside the timing
    ->Unit(benchmark::kMillisecond);

// The rings alone, without handing them to a canvas.
void BM_CardRings(benchmark::State& state) {
  const app::Map m = mapOf(int(state.range(0)));
  const theme::Tokens& tk = theme::BaseFor(false, false);
  for (auto _ : state) benchmark::DoNotOptimize(shell::cardRings(tk, {}, {}, m));
}
BENCHMARK(BM_CardRings)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
