// A second process for the ingest tests: an ingest that can be killed between
// its batches, and a writer that grows a trace at a set pace (splitting its
// lines across writes) and can die before its end record.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "ingest/run.h"
#include "ingest/testing/fixture.h"
#include "store/store.h"

namespace ingest = tandrel::ingest;
namespace it = tandrel::ingest::ingesttest;
using tandrel::base::Background;

namespace {

bool flag(int argc, char** argv, std::string_view name) {
  for (int i = 0; i < argc; ++i) {
    if (name == argv[i]) return true;
  }
  return false;
}

long number(int argc, char** argv, std::string_view name, long fallback) {
  for (int i = 0; i + 1 < argc; ++i) {
    if (name == argv[i]) return std::strtol(argv[i + 1], nullptr, 10);
  }
  return fallback;
}

// run DB BLOBS DIR [--keep] [--batch N] [--pause MS]
int run(int argc, char** argv) {
  auto st = tandrel::store::Store::OpenAt(Background(), argv[2], argv[3]);
  if (!st) {
    std::printf("error: %s\n", st.error().Message().c_str());
    return 1;
  }
  ingest::Options opt;
  opt.KeepSource = flag(argc, argv, "--keep");
  opt.BatchSteps = number(argc, argv, "--batch", 0);
  long pause = number(argc, argv, "--pause", 0);
  opt.OnBatch = [pause](const tandrel::store::IngestCounters& c) {
    std::printf("batch %lld\n", static_cast<long long>(c.Steps));
    std::fflush(stdout);
    if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  };
  auto [res, err] = ingest::RunWith(Background(), **st, argv[4], opt);
  std::printf("%s\n", tandrel::base::ToJson(res)->c_str());
  std::printf("%s\n", err ? "ok" : ("error: " + err.error().Message()).c_str());
  (void)(*st)->Close();
  return err ? 0 : 1;
}

void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n <= 0) std::exit(3);
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// write DIR STEPS PACE_MS [--no-end] [--hang]: meta, one journey, STEPS steps
// each with its own picture, then the end record.
int write(int argc, char** argv) {
  it::Folder f(argv[2]);
  int steps = std::atoi(argv[3]);
  auto pace = std::chrono::milliseconds(std::atol(argv[4]));
  int fd = ::open(f.path("trace.ndjson").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 2;
  auto emit = [&] {
    // Half a line, a pause, the rest: the follower must wait for the line feed.
    std::string lines = f.lines();
    size_t half = lines.size() / 2;
    writeAll(fd, std::string_view(lines).substr(0, half));
    std::this_thread::sleep_for(pace / 4);
    writeAll(fd, std::string_view(lines).substr(half));
    f = it::Folder(argv[2]);
  };
  f.meta(it::Meta("live")).journey("j1");
  emit();
  for (int i = 1; i <= steps; ++i) {
    std::this_thread::sleep_for(pace);
    auto shot = f.shot("shots/" + std::to_string(i) + ".png", static_cast<uint32_t>(i));
    f.step(it::Step("s" + std::to_string(i), i, "j1", {shot}));
    emit();
    std::printf("step %d\n", i);
    std::fflush(stdout);
  }
  if (flag(argc, argv, "--hang")) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (!flag(argc, argv, "--no-end")) {
    f.end("passed");
    emit();
  }
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string_view(argv[1]) == "run") return run(argc, argv);
  if (argc >= 5 && std::string_view(argv[1]) == "write") return write(argc, argv);
  std::fprintf(stderr, "usage: ingest_peer run DB BLOBS DIR [--keep] [--batch N] [--pause MS]\n"
                       "       ingest_peer write DIR STEPS PACE_MS [--no-end] [--hang]\n");
  return 2;
}
