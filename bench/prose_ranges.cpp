// Ranges and CodeSpans over 10 KB and 100 KB of mixed Markdown (headings,
// lists, tasks, quotes, inline code, emphasis, links and fenced blocks),
// against one pass of std::string_view::find('\n') over the same text (the
// floor any line reader pays). Reported as bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "ui/prose/ranges.h"
#include "ui/theme/tokens.h"

namespace prose = tandrel::ui::prose;
namespace theme = tandrel::ui::theme;

namespace {

std::string Markdown(size_t bytes) {
  static constexpr std::string_view kBlock =
      "## Findings on the login screen\n"
      "The **submit** button stays _disabled_ after a `paste`, see [the note](https://example.com/n).\n"
      "- [x] reproduce on ~~staging~~ production\n"
      "- [ ] write the fix for `LoginForm`\n"
      "1. open the app\n"
      "2. paste a password with \\*stars\\*\n"
      "> The field *never* reports the change.\n"
      "```\nform.onPaste(() => validate());\n```\n"
      "Plain words about what happens next, with café and naïve in them.\n\n";
  std::string out;
  while (out.size() < bytes) out += kBlock;
  out.resize(bytes);
  return out;
}

void BM_Ranges(benchmark::State& state) {
  std::string text = Markdown(state.range(0));
  const theme::Tokens& t = theme::Set(theme::SetName::Light);
  for (auto _ : state) benchmark::DoNotOptimize(prose::Ranges(text, &t, true, 13));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_CodeSpans(benchmark::State& state) {
  std::string text = Markdown(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(prose::CodeSpans(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_FindLines(benchmark::State& state) {
  std::string text = Markdown(state.range(0));
  for (auto _ : state) {
    std::string_view v(text);
    size_t lines = 0;
    for (size_t at = v.find('\n'); at != std::string_view::npos; at = v.find('\n', at + 1)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

}  // namespace

BENCHMARK(BM_Ranges)->Arg(10 << 10)->Arg(100 << 10);
BENCHMARK(BM_CodeSpans)->Arg(10 << 10)->Arg(100 << 10);
BENCHMARK(BM_FindLines)->Arg(10 << 10)->Arg(100 << 10);
BENCHMARK_MAIN();
