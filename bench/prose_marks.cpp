// Spelling marks over a long pasted text in the prose area: 115 KB of words
// in one paragraph, 45 % of them misspelt (the fake service refuses them).
// Each round types one key at the end (the frame: build, layout, recording
// and painting of one 800x400 band), lets the typing pause until the check
// runs, and times the frame that draws the check's marks. Against it, the
// same rounds over the same text spelt right (the floor: no marks come).
// Counters: "marks_ms" (the frame the marks arrive in), "key_ms" (the typed
// key's frame), "plain_ms" (the floor's frame after its pause), and "ratio"
// of the marks' frame to the floor's key frame (goal: marks_ms at most 100
// at every size, growing no faster than the text).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "ui/fw/painter.h"
#include "ui/fw/testing/spelling.h"
#include "ui/prose/area.h"
#include "ui/prose/assistant.h"

namespace fw = tandrel::ui::fw;
namespace prose = tandrel::ui::prose;

namespace {

const char* kRight[] = {"the", "map", "shows", "every", "screen", "of", "a", "journey", "with",
                        "arrows", "between", "them", "and", "notes", "written", "beside"};
const char* kWrong[] = {"teh", "mpa", "shwos", "evrey", "screne", "fo", "journy", "wiht", "arows", "betwen", "thme"};

// Words to bytes, every twentieth of 44 misspelt when wrong (9 of 20).
std::string Words(size_t bytes, bool wrong) {
  std::string text;
  for (int w = 0; text.size() < bytes; ++w) {
    if (w) text += ' ';
    text += wrong && (w % 20) < 9 ? kWrong[(w * 7) % 11] : kRight[(w * 5 + w / 16) % 16];
  }
  return text;
}

struct Run {
  std::string text;
  fw::testing::FakeSpelling service;
  prose::SpellWorker worker;
  prose::SpellingEnv env{&service, &worker, {}};
  fw::Tree tree;
  fw::FrameInfo info;
  fw::Renderer renderer{1};
  fw::LabelCache labels;
  int n = 0;

  Run(std::string t, std::map<std::string, std::vector<std::string>> wrong)
      : text(std::move(t)), service(std::move(wrong)), tree([this](fw::Ui& ui) {
          prose::Options o;
          o.MaxLines = 12;
          o.Spelling = &env;
          prose::Area(ui, "area", &text, o);
        }) {
    info.size = {800, 400};
    tree.Build(info);
    tree.Focus({tree.Find("prose-input")->id});
    tree.Build(info);
    tree.Key(*fw::ParseChord("Ctrl+End"));
    Pause();
  }
  double Frame() {
    auto t0 = std::chrono::steady_clock::now();
    tree.Build(info);
    fw::Painter p(&labels);
    fw::PaintTree(tree, p);
    benchmark::DoNotOptimize(renderer.Render(p.list(), 800, 400).pixels.data());
    labels.NextFrame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  double Key() {
    if (n++ % 2 == 0) tree.Text("a");
    else tree.Key(*fw::ParseChord("Backspace"));
    info.time_ms += 16;
    return Frame();
  }
  // The typing pauses: the frame that asks for the check, then (once the
  // worker has answered) the frame that draws what it found.
  double Pause() {
    info.time_ms += prose::kSpellQuietMs + 1;
    tree.Build(info);
    worker.WaitIdle();
    info.time_ms += 16;
    return Frame();
  }
};

std::map<std::string, std::vector<std::string>> WrongWords() {
  std::map<std::string, std::vector<std::string>> out;
  for (const char* w : kWrong) out[w] = {"word"};
  return out;
}

void BM_Marks(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0)) * 1024;
  Run marked(Words(bytes, true), WrongWords());
  Run plain(Words(bytes, false), WrongWords());
  double marks_ms = 0, key_ms = 0, plain_ms = 0, plain_key_ms = 0;
  int64_t n = 0;
  for (auto _ : state) {
    key_ms += marked.Key();
    marks_ms += marked.Pause();
    plain_key_ms += plain.Key();
    plain_ms += plain.Pause();
    ++n;
  }
  state.counters["marks_ms"] = marks_ms / n;
  state.counters["key_ms"] = key_ms / n;
  state.counters["plain_ms"] = plain_ms / n;
  state.counters["ratio"] = marks_ms / plain_key_ms;
}

}  // namespace

BENCHMARK(BM_Marks)->Arg(29)->Arg(57)->Arg(115)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
