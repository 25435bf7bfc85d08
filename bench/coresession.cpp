// A session's speed against floors measured in the same run:
// - 200,000 "capture/step" notes of one job from a C++ level-2 core, counted
//   where they reach the subscriber (pipe, stdout gate, connection, routing,
//   de-duplicating job), against the same bytes read from a pipe with each
//   line's envelope decoded once and its params parsed by trace::ParseLine
//   ("vs_floor", goal at least 0.5);
// - runVerb of a program printing 1 KiB of JSON, against posix_spawn, read
//   and wait of the same program ("vs_spawn", reported; goal at least 0.4).
// A ratio is the floor's time over the session's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/json_codec.h"
#include "corehost/host.h"
#include "coreproto/envelope.h"
#include "trace/parse.h"

// Two benchmarks share one fixture, built on first use: a temporary folder with two cores, a trust
// store, a supervisor and a ready session for each core. The steps benchmark starts a capture job,
// checks and times the records in the subscriber, then sends the same lines through a plain pipe
// as its floor. The verb benchmark alternates a session call with a direct spawn of cat on the
// same file. Both report the session's time as the iteration time and build their ratios from sums
// kept across iterations.
extern char** environ;

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;

// Used three ways: as the core's "steps" option, as the number of floor lines and as the count
// both sides must reach.
constexpr long kSteps = 200000;

// The lines the bench core sends, built the same way.
std::string stepLines() {
  // The core's own padding and the label checked in the subscriber have this same length and
  // letter; change all three together.
  const std::string pad(120, 'x');
  std::string all;
  // Numbering starts at 1, so the record counted as n from zero carries seq n+1 and id "s" plus
  // n+1.
  for (long i = 1; i <= kSteps; ++i) {
    all +=
        R"({"jsonrpc":"2.0","method":"capture/step","params":{"type":"step","jobId":"j1","id":"s)" +
        std::to_string(i) + R"(","seq":)" + std::to_string(i) +
        R"(,"journey":"checkout","status":"passed","action":{"kind":"tap","target":{"role":"button","label":")" +
        pad + "\"}}}}\n";
  }
  return all;
}

// Owns the folder tree and everything opened on it. Members are destroyed after the destructor
// body, so level1 and level2 still hold their sessions while the supervisor is reset and the
// folder removed.
struct fixture {
  std::string dir;
  std::shared_ptr<coreproc::TrustStore> store;
  std::unique_ptr<corehost::Supervisor> sup;
  std::shared_ptr<corehost::Session> level2;
  std::shared_ptr<corehost::Session> level1;

  fixture() {
    dir = (std::filesystem::temp_directory_path() /
           ("coresession-bench-" + std::to_string(::getpid())))
              .string();
    std::filesystem::create_directories(dir + "/proj");
    std::filesystem::create_directories(dir + "/core2");
    std::filesystem::create_directories(dir + "/core1");
    // The macro is the path of the built core program, supplied by the build. The copy's name has
    // to match the command in the manifest below.
    std::filesystem::copy_file(TANDREL_CORESESSION_CORE, dir + "/core2/bench-core");
    // Keys shared by both manifests. In TOML a key after a table header belongs to that table, so
    // these and the level stand before [run] and [commands].
    const std::string head =
        "schema = 1\nversion = \"0.1.0\"\napp.compatible = \">=0.1 <2\"\n"
        "detect.any_files = [\"build.gradle\"]\npermissions.network = \"none\"\n";
    std::ofstream(dir + "/core2/tandrel-core.toml")
        << "id = \"bench\"\n"
        << head << "level = 2\nprotocol = 1\n[run]\ncommand = [\"bench-core\"]\n";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // session() loads the folder.
    std::ofstream(dir + "/core1/answer.json") << answerJson();
    std::ofstream(dir + "/core1/tandrel-core.toml")
        << "id = \"bench1\"\n"
        << head << "level = 1\n[commands]\ndoctor = [\"cat\", \"{core}/answer.json\"]\n";
    store = std::make_shared<coreproc::TrustStore>(dir + "/trust");
    corehost::Options o;
    o.Trust = store;
    o.LogDir = dir + "/logs";
    o.OutRoot = dir + "/runs";
    o.CacheRoot = dir + "/cache";
    o.CaptureRoot = dir + "/captures";
    sup = std::make_unique<corehost::Supervisor>(o);
    // Made last, because session() needs the core folders, the store and the supervisor.
    level2 = session("core2", "capture");
    level1 = session("core1", "doctor");
  }
  ~fixture() {
    (void)sup->Shutdown(base::Background());
    sup.reset();
    std::filesystem::remove_all(dir);
  }

  // Adds checks until the text has at least 1000 bytes, then closes it: 31 checks give 1023 bytes,
  // 1025 with the ending. That keeps it above the 1000-byte minimum the verb benchmark demands.
  static std::string answerJson() {
    std::string s = R"({"checks":[)";
    for (int i = 0; s.size() < 1000; ++i) {
      s += (i ? "," : "") + std::string(R"({"name":"check)") + std::to_string(i) +
           R"(","status":"ok"})";
    }
    return s + "]}";
  }

  // Loads a core, opens its session and allows in the store whatever that session says the given
  // verb needs. Only this verb is asked about, so a benchmark using another verb has to have it
  // allowed here too. Any failure aborts, as there would be nothing to measure.
  std::shared_ptr<corehost::Session> session(const std::string& core, std::string_view verb) {
    coreproc::CoreLoad load = coreproc::LoadCore(dir + "/" + core, "installed");
    if (!load.core) std::abort();
    auto s = sup->Session(*load.core, corehost::Project{dir + "/proj", "", nullptr, std::nullopt});
    if (!s) std::abort();
    auto needed = (*s)->TrustNeeded(verb, {});
    if (!needed) std::abort();
    for (const auto& r : *needed) {
      if (!store->Allow(r, "person:bench")) std::abort();
    }
    return *s;
  }
};

// Built inside the first benchmark that calls it, outside the manually reported times, and
// destroyed at program exit.
fixture& shared() {
  static fixture f;
  return f;
}

void BM_StepsThroughTheSession(benchmark::State& state) {
  fixture& f = shared();
  const std::string lines = stepLines();
  const std::string label(120, 'x');
  double chain_s = 0, floor_s = 0;
  int64_t records = 0;
  for (auto _ : state) {
    std::atomic<int64_t> seen{0};
    std::atomic<bool> out_of_order{false};
    // Plain time points written in the subscriber; reading them below relies on Wait returning
    // after the last delivery.
    Clock::time_point first{};
    Clock::time_point last{};
    coreproto::JobParams p;
    p.Options = {{"steps", std::to_string(kSteps)}};
    auto job = f.level2->StartJob(base::Background(), "capture", p, [&](const corejob::Event& ev) {
      if (!ev.Record) return;
      const int64_t n = seen.fetch_add(1);
      // Timing from the first record to the last leaves out the job's start and the core's 100 ms
      // pause.
      if (n == 0) first = Clock::now();
      // Every step arrives once, in the order sent, with what was sent.
      const auto& step = ev.Record->Step;
      // For n = 0 this expects seq 1 and id "s1". The null tests come first because the later
      // terms dereference step and Target.
      if (!step || step->Seq != n + 1 || step->ID != "s" + std::to_string(n + 1) ||
          !step->Action.Target || step->Action.Target->Label != label) {
        out_of_order = true;
      }
      last = Clock::now();
    });
    if (!job) {
      state.SkipWithError(job.error().Message().c_str());
      return;
    }
    (void)(*job)->Wait(base::Background());
    // A step lost or repeated midway shifts the count against seq and shows here: without step 5,
    // n = 4 meets seq 6. Steps missing at the tail show only in the count below.
    if (out_of_order.load()) {
      state.SkipWithError("a step arrived out of order or changed");
      return;
    }
    if (seen.load() != kSteps) {
      state.SkipWithError(("records reached: " + std::to_string(seen.load())).c_str());
      return;
    }
    const double took = std::chrono::duration<double>(last - first).count();
    chain_s += took;
    records += seen.load();

    // The floor: the same bytes from a pipe, each envelope decoded once and its params parsed.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    // The lines are far larger than a pipe's buffer, so writing them on the reading thread would
    // block for good.
    std::thread writer([&] {
      std::string_view rest = lines;
      while (!rest.empty()) {
        ssize_t n = ::write(fds[1], rest.data(), std::min<size_t>(rest.size(), 1 << 16));
        if (n <= 0) std::abort();
        rest.remove_prefix(static_cast<size_t>(n));
      }
      ::close(fds[1]);
    });
    const auto start = Clock::now();
    int64_t parsed = 0;
    std::string buf(size_t{64} << 10, '\0');
    std::string carry;
    for (;;) {
      ssize_t n = ::read(fds[0], buf.data(), buf.size());
      if (n <= 0) break;
      carry.append(buf.data(), static_cast<size_t>(n));
      size_t at = 0;
      // Handles every complete line and leaves a partial one in carry for the next read. The erase
      // comes after the loop because line points into carry.
      for (size_t nl; (nl = carry.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string_view line(carry.data() + at, nl - at);
        coreproto::Wire w;
        // The general decoder runs only when the fast one declines the line.
        if (!coreproto::readEnvelopeFast(line, w) && !base::FromJson(line, w)) std::abort();
        if (trace::ParseLine(w.Params.text)) parsed++;
      }
      carry.erase(0, at);
    }
    floor_s += std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    ::close(fds[0]);
    // A read error or an unparsed line ends up here, so the ratio always compares equal numbers of
    // records.
    if (parsed != kSteps) std::abort();
    state.SetIterationTime(took);
  }
  state.counters["records_per_s"] = static_cast<double>(records) / chain_s;
  state.counters["floor_records_per_s"] = static_cast<double>(records) / floor_s;
  // Floor time over session time, higher being better: 0.3 s against 0.5 s gives 0.6.
  state.counters["vs_floor"] = floor_s / chain_s;
}
BENCHMARK(BM_StepsThroughTheSession)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_VerbAgainstSpawn(benchmark::State& state) {
  fixture& f = shared();
  const std::string answer_path = f.dir + "/core1/answer.json";
  // posix_spawn does not search PATH, so the program needs its full path.
  const std::string cat = "/usr/bin/cat";
  double verb_s = 0, spawn_s = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto got = f.level1->Call(base::Background(), "doctor", {});
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    if (!got || got->text.size() < 1000) {
      state.SkipWithError(got ? "short answer" : got.error().Message().c_str());
      return;
    }
    verb_s += took;

    start = Clock::now();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t acts;
    posix_spawn_file_actions_init(&acts);
    // The duplicate on descriptor 1 survives the exec, while both original pipe ends close in the
    // child through O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&acts, fds[1], 1);
    char* argv[] = {const_cast<char*>(cat.c_str()), const_cast<char*>(answer_path.c_str()),
                    nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, cat.c_str(), &acts, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&acts);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // End of file arrives only because the parent has closed its own write end; otherwise this
    // read would wait forever.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    // Reaping the child is part of the floor's time and keeps zombies from piling up over 200
    // iterations.
    int status = 0;
    ::waitpid(pid, &status, 0);
    spawn_s += std::chrono::duration<double>(Clock::now() - start).count();
    // Byte equality means the session has to hand back the program's output unchanged.
    if (out != got->text) std::abort();
    calls++;
    state.SetIterationTime(took);
  }
  state.counters["calls_per_s"] = static_cast<double>(calls) / verb_s;
  state.counters["spawn_per_s"] = static_cast<double>(calls) / spawn_s;
  state.counters["vs_spawn"] = spawn_s / verb_s;
}
BENCHMARK(BM_VerbAgainstSpawn)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
