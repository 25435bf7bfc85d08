// One typed character (alternately a letter and Backspace) at the end of a
// 10,000-word Markdown comment in the prose area: the key, then the frame's
// build (with Ranges and the spelling assistant's sync on the fake service),
// layout, recording and painting of one 800x400 band. Against it, the
// framework's bare multi-line input with the same text and no ranges (the
// floor). Counters: "area_ms" and "bare_ms" per keystroke, "ratio" of the two
// (goal: area_ms at most 2, ratio at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "ui/fw/controls/text_input.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/spelling.h"
#include "ui/prose/area.h"

namespace fw = tandrel::ui::fw;
namespace prose = tandrel::ui::prose;

namespace {

std::string Comment() {
  static const char* words[] = {"the", "map", "shows", "every", "screen", "of", "a", "journey", "with",
                                "arrows", "between", "them", "and", "notes", "written", "beside"};
  std::string text;
  for (int w = 0; w < 10000; ++w) {
    if (w % 100 == 0) {
      if (w > 0) text += "\n";
      switch ((w / 100) % 5) {
        case 0: text += "## "; break;
        case 1: text += "- [x] "; break;
        case 2: text += "> "; break;
        case 3: text += "1. "; break;
        default: break;
      }
    } else {
      text += " ";
    }
    std::string word = words[(w * 7 + w / 13) % 16];
    if (w % 37 == 0) word = "**" + word + "**";
    if (w % 53 == 0) word = "`" + word + "`";
    text += word;
  }
  return text;
}

struct Run {
  fw::Tree tree;
  fw::FrameInfo info;
  fw::Renderer renderer{1};
  fw::LabelCache labels;
  int n = 0;

  explicit Run(fw::Tree::View view, std::string_view focus_key) : tree(std::move(view)) {
    info.size = {800, 400};
    tree.Build(info);
    tree.Focus({tree.Find(focus_key)->id});
    tree.Build(info);
    tree.Key(*fw::ParseChord("Ctrl+End"));
    tree.Build(info);
  }
  double Keystroke() {
    auto t0 = std::chrono::steady_clock::now();
    if (n++ % 2 == 0) {
      tree.Text("a");
    } else {
      tree.Key(*fw::ParseChord("Backspace"));
    }
    info.time_ms += 16;
    tree.Build(info);
    fw::Painter p(&labels);
    fw::PaintTree(tree, p);
    benchmark::DoNotOptimize(renderer.Render(p.list(), 800, 400).pixels.data());
    labels.NextFrame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
};

void BM_Keystroke(benchmark::State& state) {
  std::string area_text = Comment(), bare_text = area_text;
  fw::testing::FakeSpelling service(std::map<std::string, std::vector<std::string>>{{"wrnog", {"wrong"}}});
  prose::SpellWorker worker;
  prose::SpellingEnv env{&service, &worker, {}};
  Run area(
      [&](fw::Ui& ui) {
        prose::Options o;
        o.MaxLines = 12;
        o.Spelling = &env;
        prose::Area(ui, "area", &area_text, o);
      },
      "prose-input");
  Run bare(
      [&](fw::Ui& ui) {
        fw::TextInputOptions o;
        o.multi_line = true;
        o.framed = false;
        o.style.grow = 1;
        fw::TextInput(ui, "input", &bare_text, o);
      },
      "input");
  double area_ms = 0, bare_ms = 0;
  int64_t n = 0;
  for (auto _ : state) {
    area_ms += area.Keystroke();
    bare_ms += bare.Keystroke();
    ++n;
  }
  state.counters["area_ms"] = area_ms / n;
  state.counters["bare_ms"] = bare_ms / n;
  state.counters["ratio"] = area_ms / bare_ms;
}

}  // namespace

BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_MAIN();
