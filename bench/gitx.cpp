// Blobs per second through the persistent object reader for the 10,000 blobs
// of a generated repository, against a raw `git cat-file --batch` child
// driven over the same ids with bare reads and writes: one request at a time
// (the reader's own protocol, the reference for the goal) and pipelined (all
// ids written ahead, the most git itself can give).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"
#include "gitx/reader.h"
#include "gitx/repo.h"

// Three benchmarks fetch the same blob ids from git, and main compares two of them. The repository
// is built once, on the first call to fixture(), and a failure there is kept as text that each
// benchmark checks before it starts. BM_Reader goes through gitx::Reader, while the other two
// drive a RawBatch, which owns the child process, its pipes and a read buffer. BM_Reader and
// BM_RawBatchOneAtATime leave their speeds in rates(), which main reads once the benchmarks have
// run.
extern char** environ;

using namespace tandrel;

namespace {

using base::testing::TempDir;

constexpr int kBlobs = 10000;

// A repository of kBlobs files of 64 to about 4 KiB, made by git fast-import,
// and the ids of its blobs in tree order.
struct Fixture {
  TempDir dir;
  std::vector<std::string> ids;
  std::string error;

  Fixture() {
    std::string stream;
    for (int i = 1; i <= kBlobs; ++i) {
      std::string body;
      // Sizes run from 64 to 4096 bytes: i = 1 gives 7919 % 4033 = 3886, so 3950. The number in
      // the first line lies within the first 64 bytes, so cutting the body to size leaves no two
      // blobs alike.
      size_t size = 64 + static_cast<size_t>(i * 7919 % 4033);
      while (body.size() < size)
        body += "line " + std::to_string(i) + " of generated source text\n";
      body.resize(size);
      stream += "blob\nmark :" + std::to_string(i) + "\ndata " + std::to_string(body.size()) +
                "\n" + body + "\n";
    }
    // A mark must be defined before a commit names it, hence the blobs first. The 4 counts the
    // bytes of the message, "gen" and its newline.
    stream +=
        "commit refs/heads/main\ncommitter Bench <bench@example.com> 1700000000 +0000\ndata "
        "4\ngen\n";
    for (int i = 1; i <= kBlobs; ++i) {
      stream += "M 100644 :" + std::to_string(i) + " src/d" + std::to_string(i % 100) + "/f" +
                std::to_string(i) + ".txt\n";
    }
    std::string cmd = "cd '" + dir.Path() + "' && git init -q . && git fast-import --quiet";
    FILE* f = ::popen(cmd.c_str(), "w");
    // pclose waits for the shell, whose status is 0 only if every command in the && chain
    // succeeded; the tree can be listed only after that.
    if (f == nullptr || fwrite(stream.data(), 1, stream.size(), f) != stream.size() ||
        ::pclose(f) != 0) {
      error = "git fast-import failed";
      return;
    }
    auto tree = gitx::LsTree(base::Background(), dir.Path(), "main");
    if (!tree) {
      error = tree.error().Message();
      return;
    }
    for (const auto& e : *tree) ids.push_back(e.ID);
    if (ids.size() != kBlobs) error = "unexpected tree size";
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The framework may call a benchmark function several times while it settles the iteration count.
// Each call overwrites its entry, so the last figure stays.
std::map<std::string, double>& rates() {
  static std::map<std::string, double> r;
  return r;
}

void BM_Reader(benchmark::State& state) {
  Fixture& fx = fixture();
  if (!fx.error.empty()) return state.SkipWithError(fx.error.c_str());
  gitx::Reader reader(fx.dir.Path());
  int64_t bytes = 0, reads = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const auto& id : fx.ids) {
      auto obj = reader.Read(base::Background(), id);
      if (!obj) return state.SkipWithError(obj.error().Message().c_str());
      bytes += obj->Size;
      ++reads;
    }
  }
  if (reader.Starts() != 1) return state.SkipWithError("the reader started git more than once");
  state.counters["blobs/s"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
  state.counters["starts"] = reader.Starts();
  state.SetBytesProcessed(bytes);
  rates()["reader"] =
      reads / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A bare `git cat-file --batch` child on two pipes.
struct RawBatch {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::vector<char> buf = std::vector<char>(65536);
  size_t r = 0, w = 0;

  explicit RawBatch(const std::string& dir) {
    int to_child[2], from_child[2];
    // O_CLOEXEC keeps git from inheriting the parent's pipe ends, while the copies dup2 puts on 0
    // and 1 stay open. If git held the write end of its own input, closing in would never give it
    // an end of file.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from_child[1], 1);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    char* argv[] = {const_cast<char*>("git"), const_cast<char*>("cat-file"),
                    const_cast<char*>("--batch"), nullptr};
    if (::posix_spawnp(&pid, "git", &fa, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in = to_child[1];
    out = from_child[0];
  }
  // Closing in has to come before waitpid: end of input is what makes git exit.
  ~RawBatch() {
    ::close(in);
    ::close(out);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }

  // Moves the unread bytes, r to w, to the front and reads as much as fits behind them. False
  // means end of file, an error or a full buffer, where a read of 0 bytes returns 0.
  bool fill() {
    if (r > 0) {
      std::memmove(buf.data(), buf.data() + r, w - r);
      w -= r;
      r = 0;
    }
    ssize_t n = ::read(out, buf.data() + w, buf.size() - w);
    if (n <= 0) return false;
    w += static_cast<size_t>(n);
    return true;
  }
  // Reads one answer; its content size, or -1.
  int64_t answer(std::string& data) {
    char* nl;
    while ((nl = static_cast<char*>(std::memchr(buf.data() + r, '\n', w - r))) == nullptr) {
      if (!fill()) return -1;
    }
    // The view points into buf, so r must move past it before the next fill(). The size follows
    // the last space, and strtoll stops at the newline: a 40-digit id with " blob 3950" is 50
    // characters, and r moves by 51.
    std::string_view header(buf.data() + r, static_cast<size_t>(nl - (buf.data() + r)));
    int64_t size = std::strtoll(header.substr(header.rfind(' ') + 1).data(), nullptr, 10);
    r += header.size() + 1;
    data.resize(static_cast<size_t>(size));
    size_t got = 0;
    // Content may exceed what is buffered, or buf itself, so it is copied in pieces, refilling
    // only when nothing unread is left.
    while (got < data.size()) {
      if (r == w && !fill()) return -1;
      size_t n = std::min(data.size() - got, w - r);
      std::memcpy(data.data() + got, buf.data() + r, n);
      got += n;
      r += n;
    }
    if (r == w && !fill()) return -1;
    ++r;  // the newline after the content
    return size;
  }
};

void BM_RawBatchOneAtATime(benchmark::State& state) {
  Fixture& fx = fixture();
  if (!fx.error.empty()) return state.SkipWithError(fx.error.c_str());
  RawBatch raw(fx.dir.Path());
  std::string data, line;
  int64_t bytes = 0, reads = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const auto& id : fx.ids) {
      line = id + "\n";
      if (::write(raw.in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return state.SkipWithError("write failed");
      }
      int64_t n = raw.answer(data);
      if (n < 0) return state.SkipWithError("read failed");
      bytes += n;
      ++reads;
    }
  }
  state.counters["blobs/s"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(bytes);
  rates()["raw"] =
      reads / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RawBatchPipelined(benchmark::State& state) {
  Fixture& fx = fixture();
  if (!fx.error.empty()) return state.SkipWithError(fx.error.c_str());
  RawBatch raw(fx.dir.Path());
  std::string all;
  for (const auto& id : fx.ids) all += id + "\n";
  std::string data;
  int64_t bytes = 0, reads = 0;
  for (auto _ : state) {
    // With 40-digit ids this is 410,000 bytes, more than a pipe usually holds. Written from the
    // reading thread, it could leave git blocked on its output and this side blocked on git's
    // input. The jthread joins at the end of the iteration, so two writers never overlap.
    std::jthread writer([&] {
      size_t off = 0;
      while (off < all.size()) {
        ssize_t n = ::write(raw.in, all.data() + off, all.size() - off);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
      }
    });
    for (size_t i = 0; i < fx.ids.size(); ++i) {
      int64_t n = raw.answer(data);
      if (n < 0) return state.SkipWithError("read failed");
      bytes += n;
      ++reads;
    }
  }
  state.counters["blobs/s"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_Reader)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawBatchOneAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawBatchPipelined)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& r = rates();
  // A filter on the command line can leave out either benchmark. As an example, 36,000 blobs a
  // second against 40,000 raw prints 0.90.
  if (r.contains("reader") && r.contains("raw") && r["raw"] > 0) {
    std::printf("reader / raw one-at-a-time (same ids, same protocol): %.2f (goal >= 0.8)\n",
                r["reader"] / r["raw"]);
  }
  return 0;
}
