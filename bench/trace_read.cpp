// MB/s reading a generated 200 MB trace with the Reader and with the Follower
// (parsing included), against raw line splitting of the same file with the
// same 64 KiB reads and memchr, as `wc -l` does. The goal is at least 0.3 of
// the raw figure; `vs_raw` reports the fraction. BM_ParseInMemory parses the
// same lines already held in memory, with no reads at all: the part of the
// Reader's time that is decoding and building records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trace/errors.h"
#include "trace/follower.h"
#include "trace/parse.h"
#include "trace/reader.h"
#include "trace/writer.h"

using namespace tandrel;

namespace {

// 200 << 20 is 209,715,200 bytes. It is a lower bound: the size is checked only between batches of
// steps, so the finished file is somewhat larger, and rates use the real size.
constexpr int64_t kTraceBytes = int64_t{200} << 20;

// A trace the shape a recorder writes: per step one step record with two
// artifacts and a screen claim, then eight attribution records.
struct Fixture {
  std::string path;
  // Read back from disk after the writer closes, since every throughput figure is computed from
  // it.
  int64_t size = 0;
  // Set only when the trace cannot be created; size then stays 0 and no record exists. Each
  // benchmark tests it before anything else and skips with this message.
  std::string error;

  Fixture() {
    // mkstemp fills in the X's in place, so the template must be a writable string. Only the
    // unique name is wanted: the empty file is removed again before Create gets the path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "trace-bench-XXXXXX").string();
    int fd = ::mkstemp(tmpl.data());
    ::close(fd);
    path = tmpl;
    std::filesystem::remove(path);
    auto w = trace::Create(path);
    if (!w) {
      error = w.error().Message();
      return;
    }
    trace::Meta meta;
    meta.Run = "run_bench";
    meta.Commit = "0123456789abcdef0123456789abcdef01234567";
    meta.Source = "agent";
    meta.DataSource = "fixture";
    meta.ProofLevel = "native-tap";
    meta.Core.ID = "web";
    meta.Facets.Platform = "web";
    (void)(*w)->Write(meta);
    // The header has no step of its own; the inner loop advances i. Asking for the size once per
    // 256 steps, which is 2,304 records, keeps a file system call out of every write.
    for (int64_t i = 0; std::filesystem::file_size(path) < static_cast<uintmax_t>(kTraceBytes);) {
      for (int k = 0; k < 256; ++k, ++i) {
        std::string id = "s" + std::to_string(i);
        trace::Step s;
        s.ID = id;
        s.Seq = i;
        s.Journey = "checkout";
        // Steps never overlap: step 2 starts at 80 and ends at 115, and step 3 starts at 120.
        s.T = i * 40;
        s.Dur = 35;
        s.Status = "passed";
        s.Action.Kind = "tap";
        // Target and Screen start out empty, so each must be given a value before its fields are
        // set through the arrow.
        s.Action.Target.emplace();
        s.Action.Target->Role = "button";
        // The label and Nav.After below use the same remainder, so they name the same item; step
        // 97 is back at item 0.
        s.Action.Target->Label = "Add item " + std::to_string(i % 97) + " to the <cart>";
        s.Nav.Before = "/shop/list";
        s.Nav.After = "/shop/item/" + std::to_string(i % 97);
        s.Screen.emplace();
        s.Screen->Name = "Item";
        s.Screen->Identity.Method = "typed";
        s.Screen->Identity.Key = "route:/shop/item";
        for (std::string_view kind : {"screenshot", "tree"}) {
          trace::Artifact a;
          a.Kind = kind;
          // Step 5 gets screenshot/s5.png and tree/s5.json. Only the names go into the trace; no
          // such files are made.
          a.Path = std::string(kind) + "/" + id + (kind == "tree" ? ".json" : ".png");
          a.SHA256 = std::string(64, 'a');
          a.W = 1170;
          a.H = 2532;
          s.Artifacts.push_back(a);
        }
        s.Counters = {{"requests", 3}, {"renders", 12}};
        (void)(*w)->Write(s);
        // These follow the step they name through its ID, so a reader has already met the step
        // when they arrive.
        for (int j = 0; j < 8; ++j) {
          trace::Attribution at;
          at.Step = id;
          at.File = "src/components/item/Item" + std::to_string(j) + ".tsx";
          at.Symbol = "ItemView.render";
          at.Lines = "12F,13F,14P,15,40F,41F,42F";
          at.Count = j + 1;
          at.Confidence = 0.9;
          at.Tier = "composable";
          at.Source = "v8-coverage";
          (void)(*w)->Write(at);
        }
      }
    }
    trace::End end;
    end.Status = "passed";
    (void)(*w)->Write(end);
    (void)(*w)->Close();
    // Taken after Close, so the end record is counted too.
    size = static_cast<int64_t>(std::filesystem::file_size(path));
  }
  ~Fixture() { std::filesystem::remove(path); }
};

Fixture& fixture() {
  // Built on first use. Every benchmark calls this for its error check ahead of its loop, so
  // writing the trace is never timed. The file is removed when the process exits.
  static Fixture f;
  return f;
}

// Lines of the file by 64 KiB reads and memchr: the raw reference.
int64_t splitLines(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  auto buf = std::make_unique<char[]>(64 << 10);
  int64_t lines = 0;
  for (ssize_t n; (n = ::read(fd, buf.get(), 64 << 10)) > 0;) {
    // p moves to one past each newline, and the length shrinks with it. For "a\nb\n" the hits are
    // at 0-based offsets 1 and 3, then p is at the end, the length is 0 and memchr answers null. A
    // line split across two reads still counts once, by its newline.
    for (const char* p = buf.get();
         (p = static_cast<const char*>(std::memchr(p, '\n', buf.get() + n - p))); ++p) {
      ++lines;
    }
  }
  ::close(fd);
  return lines;
}

// The raw figure in bytes per second, measured once per process (best of 3).
double rawBytesPerSecond() {
  // Runs at the first report call, which comes after that benchmark's loop, so these passes stay
  // out of its time.
  static double best = [] {
    double b = 0;
    for (int i = 0; i < 3; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(splitLines(fixture().path));
      std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
      // Keeps the fastest pass, the one least disturbed by other work on the machine.
      b = std::max(b, static_cast<double>(fixture().size) / s.count());
    }
    return b;
  }();
  return best;
}

// seconds is the caller's own total over all iterations. With a 200 MB file, 2 iterations in 1
// second make 400 MB/s; against a raw 1,000 MB/s, vs_raw is 0.4.
void report(benchmark::State& state, double seconds, int64_t iterations) {
  double bytes = static_cast<double>(fixture().size) * static_cast<double>(iterations);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["vs_raw"] = (bytes / seconds) / rawBytesPerSecond();
}

void BM_RawLineSplit(benchmark::State& state) {
  if (!fixture().error.empty()) return state.SkipWithError(fixture().error.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(splitLines(fixture().path));
  state.SetBytesProcessed(fixture().size * state.iterations());
}

void BM_ReaderNext(benchmark::State& state) {
  if (!fixture().error.empty()) return state.SkipWithError(fixture().error.c_str());
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Opened anew each time so that every pass starts at the first byte; opening and closing are
    // part of the measured time.
    int fd = ::open(fixture().path.c_str(), O_RDONLY | O_CLOEXEC);
    trace::Reader r = trace::NewReader(fd);
    int64_t records = 0;
    // Only ErrEOF ends the pass. Any other error is counted like a record and reading goes on.
    for (auto rec = r.Next(); rec || !base::Is(rec.error(), trace::ErrEOF); rec = r.Next())
      ++records;
    ::close(fd);
    benchmark::DoNotOptimize(records);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  report(state, seconds, state.iterations());
}

void BM_FollowerNext(benchmark::State& state) {
  if (!fixture().error.empty()) return state.SkipWithError(fixture().error.c_str());
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto f = trace::Follow(fixture().path);
    int64_t records = 0;
    // The trace is already complete and nobody appends to it, so the first ErrEOF marks the end of
    // the whole file.
    for (auto rec = (*f)->Next(); rec || !base::Is(rec.error(), trace::ErrEOF);
         rec = (*f)->Next()) {
      ++records;
    }
    benchmark::DoNotOptimize(records);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  report(state, seconds, state.iterations());
}

void BM_ParseInMemory(benchmark::State& state) {
  if (!fixture().error.empty()) return state.SkipWithError(fixture().error.c_str());
  std::string text(static_cast<size_t>(fixture().size), '\0');
  int fd = ::open(fixture().path.c_str(), O_RDONLY | O_CLOEXEC);
  // One read may return fewer bytes than asked for, so this continues from where the last one
  // stopped.
  for (size_t got = 0; got < text.size();) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  std::vector<std::string_view> lines;
  // The views point into text, which must stay unchanged while they are used. A last line without
  // a newline is kept: in "a\nbc" the second search finds nothing, lf becomes 4 and the line is
  // "bc".
  for (size_t at = 0, lf; at < text.size(); at = lf + 1) {
    lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    lines.emplace_back(text.data() + at, lf - at);
  }
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int64_t records = 0;
    // Adds 1 for a parsed line and 0 for a failed one.
    for (std::string_view line : lines) records += trace::ParseLine(line).has_value();
    benchmark::DoNotOptimize(records);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  report(state, seconds, state.iterations());
}

BENCHMARK(BM_RawLineSplit)->Unit(benchmark::kMillisecond);
// Two passes are fixed here, while the library picks the count for the raw split.
BENCHMARK(BM_ReaderNext)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FollowerNext)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ParseInMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// This defines main, which needs external linkage and so stays outside the unnamed namespace.
BENCHMARK_MAIN();
