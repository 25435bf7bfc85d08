// One key press in a multi-line text input holding 10,000 words in 100
// paragraphs with 2,000 attributed ranges: the press, then the frame's build,
// layout, recording and painting (one band, 800x400), against re-laying out
// the same text with the same ranges as one pango layout alone
// ("vs_relayout" is the press's time over that floor). The argument is the
// words' script: 0 Latin, 1 CJK, 2 emoji (families joined by zero-width
// joiners and flags), the last two in the machine's fallback faces.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "ui/fw/controls/text_input.h"
#include "ui/fw/painter.h"

namespace fw = tandrel::ui::fw;

namespace {

constexpr int kWords = 10000, kParagraphs = 100, kRanges = 2000;

struct Fixture {
  std::string text;
  std::vector<fw::TextAttribute> attrs;
  std::vector<fw::Span> spans;
  int middle = 0;  // a code point in the middle paragraph
};

int CodePoints(const std::string& s) {
  int n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

Fixture Make(int script = 0) {
  static const char* latin[] = {"the", "map", "shows", "every", "screen", "of", "a", "journey", "with",
                                "arrows", "between", "them", "and", "notes", "written", "beside"};
  static const char* cjk[] = {"地図", "は", "画面", "を", "すべて", "旅程", "矢印", "그리고", "메모",
                              "北京", "商店", "写真", "一覧", "東京", "설정", "漢字"};
  static const char* emoji[] = {"👨\u200D👩\u200D👧", "🇯🇵", "🏠", "🛒", "👍🏽", "🇫🇷", "❤\uFE0F", "🎉",
                                "👩\u200D💻", "🚀", "🇰🇷", "😀", "🔥", "📷", "✅", "🌏"};
  const char** words = script == 1 ? cjk : script == 2 ? emoji : latin;
  Fixture f;
  int cp = 0;
  for (int w = 0; w < kWords; ++w) {
    if (w > 0) {
      const char* sep = w % (kWords / kParagraphs) == 0 ? "\n" : " ";
      f.text += sep;
      ++cp;
    }
    std::string word = words[(w * 7 + w / 13) % 16];
    if (w % (kWords / kRanges) == 0) {
      fw::TextAttribute a;
      a.start = cp;
      a.end = cp + CodePoints(word);
      switch ((w / 5) % 4) {
        case 0: a.wavy_underline = fw::Color::Rgb(0xe0342c); break;
        case 1: a.color = fw::Color::Rgb(0x1b5fb8); a.weight = 600; break;
        case 2: a.background = fw::Color::Rgb(0xdce9fb); a.background_radius = 3; break;
        default: a.italic = true; a.strikethrough = true; break;
      }
      f.attrs.push_back(a);
      f.spans.push_back({a.start, a.end, a.color, a.weight, a.italic, a.size, std::nullopt});
    }
    if (w == kWords / 2) f.middle = cp;
    f.text += word;
    cp += CodePoints(word);
  }
  return f;
}

double RelayoutMs(const Fixture& f, int rounds) {
  auto layout = fw::TextSystem::ForThread().Layout(f.text, {}, 600, f.spans);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    layout->SetWidth(600 + static_cast<float>(i % 2) * 0.5f);
    benchmark::DoNotOptimize(layout->Metrics().size.h);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

void BM_KeyPress(benchmark::State& state) {
  const Fixture f = Make(static_cast<int>(state.range(0)));
  std::string text = f.text;
  // The ranges follow the text as its owner would colour it afresh: after a
  // typed letter those past the caret move on by one.
  std::vector<fw::TextAttribute> moved = f.attrs;
  for (fw::TextAttribute& a : moved)
    if (a.start >= f.middle) ++a.start, ++a.end;
  bool place = true;
  fw::Tree tree([&](fw::Ui& ui) {
    fw::TextInputOptions o;
    o.multi_line = true;
    o.attributes = text.size() == f.text.size() ? f.attrs : moved;
    o.style.width = 600;
    fw::TextInputHandle h = fw::TextInput(ui, "input", &text, o);
    // The caret to the middle paragraph: a press there re-lays out only it.
    if (place) h.Select(f.middle, f.middle);
    place = false;
  });
  fw::FrameInfo info;
  info.size = {800, 400};
  tree.Build(info);
  tree.Focus({tree.Find("input")->id});
  tree.Build(info);
  tree.Build(info);
  fw::Renderer renderer(1);
  fw::LabelCache labels;
  const fw::KeyEvent backspace = *fw::ParseChord("Backspace");
  double total = 0, parts[4] = {0, 0, 0, 0};
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (n % 2 == 0) tree.Text("a");
    else tree.Key(backspace);
    auto t1 = std::chrono::steady_clock::now();
    info.time_ms += 16;
    tree.Build(info);
    auto t2 = std::chrono::steady_clock::now();
    fw::Painter p(&labels);
    fw::PaintTree(tree, p);
    auto t3 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(renderer.Render(p.list(), 800, 400).pixels.data());
    auto t4 = std::chrono::steady_clock::now();
    parts[0] += std::chrono::duration<double, std::milli>(t1 - t0).count();
    parts[1] += std::chrono::duration<double, std::milli>(t2 - t1).count();
    parts[2] += std::chrono::duration<double, std::milli>(t3 - t2).count();
    parts[3] += std::chrono::duration<double, std::milli>(t4 - t3).count();
    labels.NextFrame();
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  const double floor = RelayoutMs(f, 20);
  state.counters["press_ms"] = total / n;
  // Its parts: the key's own handling, build and layout, recording, painting.
  state.counters["key_ms"] = parts[0] / n;
  state.counters["build_ms"] = parts[1] / n;
  state.counters["record_ms"] = parts[2] / n;
  state.counters["paint_ms"] = parts[3] / n;
  state.counters["relayout_ms"] = floor;
  state.counters["vs_relayout"] = (total / n) / floor;
}
BENCHMARK(BM_KeyPress)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_RelayoutAlone(benchmark::State& state) {
  const Fixture f = Make(static_cast<int>(state.range(0)));
  auto layout = fw::TextSystem::ForThread().Layout(f.text, {}, 600, f.spans);
  int i = 0;
  for (auto _ : state) {
    layout->SetWidth(600 + static_cast<float>(++i % 2) * 0.5f);
    benchmark::DoNotOptimize(layout->Metrics().size.h);
  }
}
BENCHMARK(BM_RelayoutAlone)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
