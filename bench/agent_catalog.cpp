// The agent catalog's reading and the installed-program check.
//
// BM_Load builds the catalog from a 500-agent Zed settings file, a 500-record
// feed and a 500-entry own agents file; "of_floor" is its time over nlohmann
// parsing the same three texts, measured in the same run (goal at most 3).
// BM_Verify checks a 100 MiB program; "of_sha256" is base's SHA-256 of the
// same file over Verify's time, so a speed ratio (goal at least 0.9).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "agentcatalog/read.h"
#include "agentcatalog/verify.h"
#include "agentcatalog/zed.h"
#include "base/format.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;

// Applies to each of the three texts, so one Load handles 1,500 entries. The feed and the own file
// both use the ids a0 to a499, so every id in one also occurs in the other.
constexpr int kAgents = 500;

struct texts {
  std::string zed, feed, own;
};

// The zed text carries a comment and trailing commas, so it is not strict JSON. The feed and own
// texts are strict, because sep puts a comma before every entry but the first.
texts makeTexts() {
  texts t;
  t.zed = "{\n  // agents\n  \"agent_servers\": {\n";
  t.feed = "{\"agents\":[";
  t.own = "{\"schema\":\"tandrel.agents/1\",\"agents\":[";
  for (int i = 0; i < kAgents; ++i) {
    const char* sep = i ? "," : "";
    t.zed += base::Sprintf(
        "    \"zed-%d\": {\"command\": \"/usr/bin/agent\", \"args\": [\"--acp\", \"--x\"], "
        "\"env\": {\"KEY\": \"v\"}, \"default_config_options\": {\"model\": \"m\", \"fast\": true},},\n",
        i);
    // The four numbers are all i: entry 7 gets id "a7", name "Agent 7", version "1.7.0" and
    // package "@a/a7".
    t.feed += base::Sprintf(
        "%s{\"id\":\"a%d\",\"name\":\"Agent %d\",\"version\":\"1.%d.0\",\"description\":\"An agent.\","
        "\"authors\":[\"A\"],\"license\":\"MIT\",\"distribution\":{\"npx\":{\"package\":\"@a/a%d\","
        "\"args\":[\"--acp\"]},\"binary\":{\"linux-x86_64\":{\"archive\":\"https://h/a.tar.gz\","
        "\"cmd\":\"bin/a\",\"sha256\":\"ab\"}}}}",
        sep, i, i, i, i);
    t.own += base::Sprintf("%s{\"id\":\"a%d\",\"name\":\"A\",\"version\":\"1.0\",\"kind\":\"npx\","
                           "\"package\":\"@a/a%d\",\"args\":[\"--acp\"],\"env\":{\"K\":\"v\"}}",
                           sep, i, i);
  }
  t.zed += "  },\n}\n";
  t.feed += "]}";
  t.own += "]}";
  return t;
}

// Answers every name with a path under /usr/bin and never looks at the disk, so the finder adds no
// file system time to Load.
agentcatalog::Finder finder() {
  return [](std::string_view name) -> base::Result<std::string> { return "/usr/bin/" + std::string(name); };
}

void BM_Load(benchmark::State& state) {
  const texts t = makeTexts();
  // nlohmann's default parse throws on comments and trailing commas, so the floor needs the
  // stripped text. Stripping happens once, outside both timings, while Load is handed the raw
  // text.
  const std::string zed_json = agentcatalog::stripJSONC(t.zed);
  auto floor = [&] {
    auto a = nlohmann::json::parse(zed_json);
    auto b = nlohmann::json::parse(t.feed);
    auto c = nlohmann::json::parse(t.own);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
  };
  Clock::duration floor_time{}, load_time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto c = agentcatalog::Load(t.zed, t.feed, t.own, finder());
    benchmark::DoNotOptimize(c);
    const auto t1 = Clock::now();
    floor();
    load_time += t1 - t0;
    floor_time += Clock::now() - t1;
  }
  // A ratio of sums over all iterations: 30 ms of loading against 10 ms of parsing gives 3.
  state.counters["of_floor"] = static_cast<double>(load_time.count()) / static_cast<double>(floor_time.count());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_Verify(benchmark::State& state) {
  base::testing::TempDir dir;
  std::filesystem::create_directories(dir / "agent/bin");
  const std::string program = dir / "agent/bin/agent";
  {
    // The braces matter: the stream's destructor flushes and closes the file before hashFile reads
    // it below.
    std::ofstream f(program, std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) f << block;
  }
  // Taken from the file just written, so Verify has a matching sum to compare with and its success
  // path is what gets timed.
  const std::string sum = agentcatalog::hashFile(program).value();
  agentcatalog::Agent a{.Name = "A", .Executable = agentcatalog::Executable{dir / "agent", "bin/agent", sum}};
  Clock::duration verify_time{}, sha_time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!a.Verify()) state.SkipWithError("verify failed");
    const auto t1 = Clock::now();
    base::Sha256 h;
    const int fd = ::open(program.c_str(), O_RDONLY);
    std::string buf(1 << 20, '\0');
    // Only the n bytes just read are hashed, so a short last read does not bring in old bytes from
    // buf. Zero at the end of the file, or a negative result, stops the loop.
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) h.Update(std::string_view(buf.data(), n));
    ::close(fd);
    benchmark::DoNotOptimize(h.HexSum());
    verify_time += t1 - t0;
    sha_time += Clock::now() - t1;
  }
  // Verify's time is the divisor here, the reverse of of_floor: 90 ms of hashing against 100 ms of
  // Verify gives 0.9, and higher is better.
  state.counters["of_sha256"] = static_cast<double>(sha_time.count()) / static_cast<double>(verify_time.count());
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
