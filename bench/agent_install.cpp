// Installing a downloaded agent over HTTPS on 127.0.0.1, served by a server
// the benchmark starts: a 256 MiB tar.gz and a 256 MiB zip, each holding one
// program of incompressible bytes.
//
// Each iteration also measures the floor in the same run: a plain libcurl GET
// of the same address into a file, base's SHA-256 of that file, and a plain
// libarchive extraction of the archive with no checks. "of_floor" is
// Install's time over the floor's (goal at most 1.3).
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "agentcatalog/install.h"
#include "agentcatalog/verify.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"
#include "httpget/testing/tls_server.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// 268,435,456 bytes, a whole number of the 1 MiB blocks writeArchive writes, so its loop stops
// exactly at the size the entry header declares.
constexpr size_t kProgramBytes = size_t{256} << 20;

// Ends the whole process, so the helpers below can return void and need no benchmark state to
// report through.
void die(const std::string& what) {
  std::fprintf(stderr, "agent_install bench: %s\n", what.c_str());
  std::exit(1);
}

// Writes an archive holding bin/agent of 256 MiB of xorshift bytes.
void writeArchive(const std::string& path, bool zip) {
  struct archive* a = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(a);
    // Stores the bytes uncompressed; deflate would gain nothing on such data. The gzip branch
    // takes the cheapest level for the same reason.
    archive_write_set_options(a, "zip:compression=store");
  } else {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    archive_write_set_options(a, "gzip:compression-level=1");
  }
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) die(archive_error_string(a));
  struct archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "bin/agent");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0755);
  // Has to be set before archive_write_header, since the header records the size ahead of the
  // data.
  archive_entry_set_size(e, static_cast<la_int64_t>(kProgramBytes));
  archive_write_header(a, e);
  std::string block(1 << 20, '\0');
  // An xorshift state must not be zero, or it would stay zero. The fixed seed gives the same bytes
  // on each run, and x carries on from block to block, so the blocks are not copies of each other.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t done = 0; done < kProgramBytes; done += block.size()) {
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(block.data() + i, &x, 8);
    }
    archive_write_data(a, block.data(), block.size());
  }
  archive_entry_free(e);
  // Closing writes the archive's trailer, so it must happen before the file is hashed or served.
  archive_write_close(a);
  archive_write_free(a);
}

// libcurl's write callback, with p pointing at the descriptor given as CURLOPT_WRITEDATA.
// Returning 0 for a non-empty chunk makes the transfer fail, and curlGet then ends the run.
size_t toFile(char* data, size_t size, size_t n, void* p) {
  return ::write(*static_cast<int*>(p), data, size * n) < 0 ? 0 : size * n;
}

// Each call makes a new handle, so each GET pays for its own connection and TLS handshake. ca must
// name the test server's CA file, or certificate checking refuses the connection.
void curlGet(const std::string& url, const std::string& ca, const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toFile);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &fd);
  if (curl_easy_perform(c) != CURLE_OK) die("curl GET failed");
  curl_easy_cleanup(c);
  ::close(fd);
}

void sha256File(const std::string& path) {
  base::Sha256 h;
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::string buf(1 << 20, '\0');
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) h.Update(std::string_view(buf.data(), n));
  ::close(fd);
  benchmark::DoNotOptimize(h.HexSum());
}

void extract(const std::string& archive_path, const std::string& dest) {
  struct archive* a = archive_read_new();
  // With all formats and filters enabled, the same code reads both the tar.gz and the zip.
  archive_read_support_format_all(a);
  archive_read_support_filter_all(a);
  if (archive_read_open_filename(a, archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) die("extract open");
  struct archive* out = archive_write_disk_new();
  struct archive_entry* e;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    // Entry names are relative, so without the prefix the files would land in the working
    // directory. The entry belongs to the reader, which reuses it for the next header; it is not
    // freed here.
    archive_entry_set_pathname(e, (dest + "/" + archive_entry_pathname(e)).c_str());
    archive_write_header(out, e);
    const void* buf;
    size_t size;
    la_int64_t off;
    while (archive_read_data_block(a, &buf, &size, &off) == ARCHIVE_OK) archive_write_data_block(out, buf, size, off);
  }
  // Freeing the disk writer also closes it, which finishes the last file.
  archive_write_free(out);
  archive_read_free(a);
}

void BM_Install(benchmark::State& state, const std::string& name, bool zip) {
  base::testing::TempDir dir;
  const std::string archive = dir / name;
  writeArchive(archive, zip);
  httpget::testing::TLSServer srv([&](httplib::Server& s) {
    // Serves the temporary directory itself, so the archive at dir/agent.zip is reached as
    // /files/agent.zip.
    s.set_mount_point("/files", dir.Path());
  });
  ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
  const std::string url = srv.URL("/files/" + name);
  const std::string sum = agentcatalog::hashFile(archive).value();
  agentcatalog::Plan plan{.ID = "bench", .Name = "Bench", .Version = "1.0", .Kind = "binary", .URL = url};
  // SHA256 is the archive's real sum, and Cmd repeats the path writeArchive gives its single
  // entry; the two must stay in step.
  plan.entry = agentcatalog::Entry{.ID = "bench", .Name = "Bench", .Version = "1.0", .Kind = "binary",
                                   .URL = url, .SHA256 = sum, .Cmd = "bin/agent"};
  Clock::duration install_time{}, floor_time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (auto st = agentcatalog::Install(base::Background(), httpget::Client{srv.CAFile()}, {}, plan); !st) {
      die(st.error().Message());
    }
    const auto t1 = Clock::now();
    curlGet(url, srv.CAFile(), dir / "floor.download");
    sha256File(dir / "floor.download");
    // Clears the previous iteration's output so that every extraction creates its file anew. This
    // runs after t1 and so counts towards the floor.
    fs::remove_all(dir / "floor");
    fs::create_directories(dir / "floor");
    extract(dir / "floor.download", dir / "floor");
    install_time += t1 - t0;
    floor_time += Clock::now() - t1;
  }
  state.counters["of_floor"] = static_cast<double>(install_time.count()) / static_cast<double>(floor_time.count());
}
// The file name and the zip flag must agree, because writeArchive picks the format from the flag
// alone.
BENCHMARK_CAPTURE(BM_Install, tar_gz, std::string("agent.tar.gz"), false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Install, zip, std::string("agent.zip"), true)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
