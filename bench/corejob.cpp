// A job following a 1,000,000-line trace (about 300 bytes a line) to a
// counting subscriber, against the floor of reading the same file in 256 KiB
// pieces with trace::ParseLine on every line in the same run ("vs_floor",
// goal at least 0.7); the same with every record also on the stream
// (reported); and the growth of the peak memory behind a subscriber that
// sleeps on its first record ("peak_growth_mib").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corejob/job.h"
#include "trace/parse.h"

using namespace tandrel;

namespace {

constexpr int kLines = 1000000;
constexpr size_t kPiece = size_t{256} << 10;

struct Fixture {
  std::string dir;
  std::string trace;
  int64_t size = 0;

  Fixture() {
    dir = (std::filesystem::temp_directory_path() / ("corejob-bench-" + std::to_string(::getpid())))
              .string();
    std::filesystem::create_directories(dir + "/run");
    trace = dir + "/run/trace.ndjson";
    std::ofstream out(trace, std::ios::binary);
    out << R"({"type":"meta","schema":"tandrel.trace/1","run":"bench"})" << '\n';
    const std::string pad(170, 'x');
    for (int i = 1; i < kLines - 1; ++i) {
      out << R"({"type":"step","id":"s)" << i << R"(","seq":)" << i
          << R"(,"journey":"checkout","status":"passed","action":{"kind":"tap","target":{"role":"button","label":")"
          << pad << R"("}}})" << '\n';
    }
    out << R"({"type":"end","status":"passed"})" << '\n';
    out.close();
    size = static_cast<int64_t>(std::filesystem::file_size(trace));
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The floor: 256 KiB reads, line splitting and ParseLine on every line.
int64_t readAndParse(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string buf;
  std::vector<char> piece(kPiece);
  int64_t records = 0;
  for (ssize_t n; (n = ::read(fd, piece.data(), piece.size())) > 0;) {
    buf.append(piece.data(), static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = buf.find('\n', start)) != std::string::npos; start = nl + 1) {
      if (trace::ParseLine(std::string_view(buf).substr(start, nl - start))) ++records;
    }
    buf.erase(0, start);
  }
  ::close(fd);
  return records;
}

double secondsOf(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class benchOwner : public corejob::JobOwner {
 public:
  std::chrono::milliseconds pollInterval() const override { return std::chrono::milliseconds(5); }
  corejob::Graces graces() const override { return {}; }
  void leaveJob(const corejob::Job&) override {}
  void logLine(std::string_view) override {}
};

// Runs one job over the fixture's folder; the core reports its end at once,
// so the final pass reads the whole trace.
int64_t runJob(bool stream, std::vector<trace::Record>* records,
               const std::function<void()>& on_first = {}) {
  benchOwner owner;
  std::atomic<int64_t> seen{0};
  corejob::JobSpec job_def;
  job_def.verb = "capture";
  job_def.params.OutDir = fixture().dir;
  job_def.dedupe = stream;
  job_def.subscriber = [&](const corejob::Event& ev) {
    if (ev.Kind == corejob::kEventRecord && seen.fetch_add(1) == 0 && on_first) on_first();
  };
  corejob::Job job(owner, std::move(job_def));
  job.begin();
  if (stream && records != nullptr) {
    for (trace::Record& r : *records) job.addStreamRecord(std::move(r), 300);
  }
  job.finishedByCore("", "passed", "run", "");
  (void)job.Wait(base::Background());
  return seen.load();
}

void BM_ReadAndParseFloor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readAndParse(fixture().trace));
  state.SetBytesProcessed(fixture().size * state.iterations());
}

// Each iteration times the floor right before the job, so that both see the
// same load on a shared machine.
void BM_JobFollow(benchmark::State& state) {
  double seconds = 0, floor = 0;
  for (auto _ : state) {
    state.PauseTiming();
    floor += secondsOf([] { benchmark::DoNotOptimize(readAndParse(fixture().trace)); });
    state.ResumeTiming();
    seconds += secondsOf([] { benchmark::DoNotOptimize(runJob(false, nullptr)); });
  }
  state.SetBytesProcessed(fixture().size * state.iterations());
  state.counters["vs_floor"] = floor / seconds;
}

// The stream's records are decoded before the clock runs and handed over as
// a session hands over the records it decoded.
void BM_JobFollowWithStream(benchmark::State& state) {
  double seconds = 0, floor = 0;
  for (auto _ : state) {
    state.PauseTiming();
    floor += secondsOf([] { benchmark::DoNotOptimize(readAndParse(fixture().trace)); });
    std::vector<trace::Record> records;
    std::ifstream in(fixture().trace);
    for (std::string line; std::getline(in, line);) records.push_back(*trace::ParseLine(line));
    state.ResumeTiming();
    seconds += secondsOf([&] { benchmark::DoNotOptimize(runJob(true, &records)); });
  }
  state.SetBytesProcessed(fixture().size * state.iterations());
  state.counters["vs_floor"] = floor / seconds;
}

int64_t peakKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
  }
  return 0;
}

void BM_PeakBehindASleepingSubscriber(benchmark::State& state) {
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
    const int64_t before = peakKiB();
    // The subscriber sleeps on its first record while the follower reads on.
    runJob(false, nullptr, [] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    state.counters["peak_growth_mib"] = static_cast<double>(peakKiB() - before) / 1024;
  }
}

BENCHMARK(BM_ReadAndParseFloor)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_JobFollow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JobFollowWithStream)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakBehindASleepingSubscriber)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
