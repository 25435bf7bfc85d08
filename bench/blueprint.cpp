// Blueprint hashing, importing and loading on a generated 64 MiB blueprint of
// 2,000 files, each against a floor measured in the same run:
//   BM_TreeSHA256: "of_raw" = MB/s of TreeSHA256 over MB/s of base's SHA-256
//     over the same bytes read in 64 KiB pieces (goal at least 0.8);
//   BM_ImportZip: "of_floor" = Import of the blueprint as a .zip over a plain
//     libarchive extraction of it plus TreeSHA256 (goal at most 1.5);
//   BM_Load: "of_hash" = Load over TreeSHA256 alone (goal at most 1.1).
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "base/testing/temp_dir.h"
#include "blueprint/library.h"
#include "blueprint/manifest.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kFiles = 1999;  // with the manifest, the 2,000 entries an archive may hold
constexpr int64_t kBytes = int64_t(64) << 20;

void die(const std::string& what) {
  std::fprintf(stderr, "blueprint bench: %s\n", what.c_str());
  std::exit(1);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The generated blueprint: a manifest and 2,000 files of random bytes in 40
// folders, 64 MiB in all, as a folder and as a .zip.
struct Fixture {
  base::testing::TempDir dir;
  fs::path folder = fs::path(dir.Path()) / "bp";
  fs::path zip = fs::path(dir.Path()) / "bp.zip";
  fs::path data = fs::path(dir.Path()) / "data";
  std::vector<fs::path> files;

  Fixture() {
    ::setenv("TANDREL_DATA_DIR", data.c_str(), 1);
    std::mt19937_64 rng(7);
    const int64_t each = (kBytes - 4096) / kFiles;
    std::string content(static_cast<size_t>(each), '\0');
    files.push_back(folder / "blueprint.json");
    fs::create_directories(folder);
    std::ofstream(files.back()) << R"({"schema":"tandrel.blueprint/1","id":"bench","name":"Bench","version":"1",)"
                                << R"("stacks":{"web":{"name":"Web","templates":"t0"}}})";
    for (int i = 0; i < kFiles; ++i) {
      for (size_t k = 0; k + 8 <= content.size(); k += 8) {
        const uint64_t v = rng();
        std::memcpy(content.data() + k, &v, 8);
      }
      const fs::path p = folder / ("t" + std::to_string(i % 40)) / ("f" + std::to_string(i) + ".bin");
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << content;
      files.push_back(p);
    }
    writeZip();
  }

  void writeZip() {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression=store");
    if (archive_write_open_filename(a, zip.c_str()) != ARCHIVE_OK) die(archive_error_string(a));
    std::vector<char> buf;
    for (const fs::path& p : files) {
      std::ifstream in(p, std::ios::binary);
      buf.assign(std::istreambuf_iterator<char>(in), {});
      archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, fs::relative(p, folder).c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, static_cast<la_int64_t>(buf.size()));
      archive_write_header(a, e);
      archive_write_data(a, buf.data(), buf.size());
      archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
  }
};

const Fixture& fixture() {
  static const Fixture f;  // removed at exit
  return f;
}

// base's SHA-256 over every file's bytes read in 64 KiB pieces.
std::string rawHash(const std::vector<fs::path>& files) {
  base::Sha256 sum;
  std::array<char, 64 * 1024> buf;
  for (const fs::path& p : files) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) die("open " + p.string());
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) {
      sum.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
    ::close(fd);
  }
  return sum.HexSum();
}

std::string treeHash(const fs::path& folder) {
  auto h = blueprint::TreeSHA256(folder.string());
  if (!h) die(h.error().Message());
  return *h;
}

// A plain libarchive extraction of the zip into to.
void extract(const fs::path& zip, const fs::path& to) {
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  archive* w = archive_write_disk_new();
  archive_write_disk_set_options(w, ARCHIVE_EXTRACT_PERM);
  if (archive_read_open_filename(a, zip.c_str(), 64 * 1024) != ARCHIVE_OK) die(archive_error_string(a));
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    const std::string dest = (to / archive_entry_pathname(e)).string();
    archive_entry_set_pathname(e, dest.c_str());
    if (archive_write_header(w, e) != ARCHIVE_OK) die(archive_error_string(w));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (archive_read_data_block(a, &block, &size, &offset) == ARCHIVE_OK) {
      archive_write_data_block(w, block, size, offset);
    }
    archive_write_finish_entry(w);
  }
  archive_read_free(a);
  archive_write_free(w);
}

void BM_TreeSHA256(benchmark::State& state) {
  const Fixture& f = fixture();
  double tree = 0, raw = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(treeHash(f.folder));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(rawHash(f.files));
    tree += seconds(t1 - t0);
    raw += seconds(Clock::now() - t1);
  }
  state.counters["tree_mb_s"] = 64.0 * static_cast<double>(state.iterations()) / tree;
  state.counters["of_raw"] = raw / tree;
}
BENCHMARK(BM_TreeSHA256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ImportZip(benchmark::State& state) {
  const Fixture& f = fixture();
  const fs::path plain = fs::path(f.dir.Path()) / "plain";
  double import = 0, floor = 0;
  for (auto _ : state) {
    // A first import each time: replacing the version would add its removal.
    (void)blueprint::Remove("bench", "");
    auto t0 = Clock::now();
    auto entry = blueprint::Import(f.zip.string());
    auto t1 = Clock::now();
    if (!entry) die(entry.error().Message());
    fs::remove_all(plain);
    fs::create_directories(plain);
    auto t2 = Clock::now();
    extract(f.zip, plain);
    benchmark::DoNotOptimize(treeHash(plain));
    floor += seconds(Clock::now() - t2);
    import += seconds(t1 - t0);
  }
  state.counters["of_floor"] = import / floor;
}
BENCHMARK(BM_ImportZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Load(benchmark::State& state) {
  const Fixture& f = fixture();
  if (auto entry = blueprint::Import(f.folder.string()); !entry) die(entry.error().Message());
  const fs::path installed = blueprint::Folder("bench", "1");
  double load = 0, hash = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto loaded = blueprint::Load("bench", "1");
    auto t1 = Clock::now();
    if (!loaded) die(loaded.error().Message());
    benchmark::DoNotOptimize(treeHash(installed));
    hash += seconds(Clock::now() - t1);
    load += seconds(t1 - t0);
  }
  state.counters["of_hash"] = load / hash;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
