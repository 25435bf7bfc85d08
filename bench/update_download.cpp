// DownloadVerified of a 256 MiB installer from an in-process loopback HTTP
// server, against the floor measured in the same run: libcurl reading the
// same body into a discarding callback, plus SHA-256 of the same bytes in
// memory, plus writing them to a file in the same folder ("ratio", goal at
// most 1.25; "progress_calls" per download, at most one per 50 ms). And
// Relaunch's re-verification of the staged file into the sealed copy against
// SHA-256 of the same file read in 1 MiB blocks ("ratio", goal at most 1.3).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "base/sha256.h"
#include "updater/download.h"
#include "updater/engine_linux.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;

// 268,435,456 bytes, a multiple of 8, so the fill loop below reaches every byte of the payload.
constexpr size_t kSize = size_t(256) << 20;
// Goes into the payload's trailer and is what CopySealed is later given; dest() spells the same
// number out in its file name.
constexpr const char* kVersion = "2.0.0";

// Holds the signed payload, its public key, a scratch folder and the server that hands the payload
// out. The handlers and the thread keep a pointer to this object, so it must stay at one address
// until the destructor has joined the thread.
struct Fixture {
  std::string payload;
  std::string signature;
  std::vector<uint8_t> key;
  std::string dir;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  Fixture() {
    payload.resize(kSize);
    // The fixed seed gives the same payload bytes in every run.
    std::mt19937_64 rng(7);
    for (size_t i = 0; i + 8 <= kSize; i += 8) {
      uint64_t v = rng();
      std::memcpy(payload.data() + i, &v, 8);
    }
    // An installer ends by naming its version.
    const std::string trailer = updater::VersionTrailer(kVersion);
    // Overwrites the last bytes, so the length stays kSize. This has to come before the hashing
    // below, because the signature covers the trailer too.
    payload.replace(kSize - trailer.size(), trailer.size(), trailer);
    // A key made here; the signature is over the payload's raw digest.
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(kctx);
    EVP_PKEY_keygen(kctx, &pkey);
    EVP_PKEY_CTX_free(kctx);
    key.resize(32);
    // On input this is the buffer's capacity; a raw Ed25519 public key is exactly 32 bytes.
    size_t klen = 32;
    EVP_PKEY_get_raw_public_key(pkey, key.data(), &klen);
    base::Sha256 sha;
    sha.Update(payload);
    std::vector<uint8_t> digest = updater::SumBytes(sha);
    unsigned char sig[64];
    size_t slen = sizeof sig;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // The digest type must be null for Ed25519, which does its own hashing and signs the whole
    // message in one call.
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, pkey);
    EVP_DigestSign(md, sig, &slen, digest.data(), digest.size());
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(pkey);
    // A 64-byte signature encodes to 88 characters plus a closing NUL, which fits. The returned
    // count leaves the NUL out.
    unsigned char b64[128];
    int n = EVP_EncodeBlock(b64, sig, static_cast<int>(slen));
    signature.assign(reinterpret_cast<char*>(b64), static_cast<size_t>(n));

    std::string tmpl = (std::filesystem::temp_directory_path() / "tandrel-bench-XXXXXX").string();
    // mkdtemp edits the template in place and returns a pointer into it, so dir takes a copy.
    dir = ::mkdtemp(tmpl.data());
    server.Get("/setup.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(payload.size(), "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // The server calls this again with a new offset until the body is
                                 // complete. At 1 MiB or less a call, one download takes at least
                                 // 256 calls.
                                 sink.write(payload.data() + offset, std::min<size_t>(length, 1 << 20));
                                 return true;
                               });
    });
    // Binding before the thread starts means port is known, and url() usable, without any handover
    // between threads.
    port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), hence the thread. The constructor then waits for the
    // server to run, so no benchmark can send a request too early.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Fixture() {
    // stop() must come before join(), which would otherwise wait forever.
    server.stop();
    thread.join();
    std::filesystem::remove_all(dir);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/setup.bin"; }
  std::string dest() const { return dir + "/tandrel-setup-2.0.0-amd64"; }
};

Fixture& fixture() {
  // Made on first use, ahead of the timed loops, so neither filling nor signing the payload is
  // measured.
  static Fixture f;
  return f;
}

// Returning the full byte count tells libcurl that everything was taken; a smaller number would
// abort the transfer.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

Clock::duration curlDiscard(const std::string& url) {
  auto start = Clock::now();
  // A fresh handle each time means a new connection for every transfer, and its setup counts
  // toward the floor.
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_perform(c);
  curl_easy_cleanup(c);
  return Clock::now() - start;
}

Clock::duration hashInMemory(const std::string& bytes) {
  auto start = Clock::now();
  base::Sha256 sha;
  sha.Update(bytes);
  // Using the result keeps the hashing from being optimized away.
  benchmark::DoNotOptimize(sha.HexSum());
  return Clock::now() - start;
}

Clock::duration writeFile(const std::string& path, const std::string& bytes) {
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  for (size_t off = 0; off < bytes.size();) {
    // A write may take less than it was offered, so the offset moves by what was actually written.
    ssize_t w = ::write(fd, bytes.data() + off, std::min<size_t>(bytes.size() - off, 1 << 20));
    if (w <= 0) std::abort();
    off += static_cast<size_t>(w);
  }
  ::close(fd);
  // The clock stops after close and before the unlink, so deleting the file costs the floor
  // nothing.
  auto took = Clock::now() - start;
  ::unlink(path.c_str());
  return took;
}

Clock::duration hashFile(const std::string& path) {
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buf(1 << 20);
  base::Sha256 sha;
  // Hashes only the n bytes just read, since a read may fill less than the whole buffer.
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) sha.Update(std::string_view(buf.data(), n));
  ::close(fd);
  benchmark::DoNotOptimize(sha.HexSum());
  return Clock::now() - start;
}

// Both, alternating in one loop so that machine noise hits them alike.
void BM_DownloadVerifiedOverFloor(benchmark::State& state) {
  Fixture& f = fixture();
  Clock::duration ours{0}, floor{0};
  int64_t progress_calls = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto st = updater::DownloadVerified(base::Background(), nullptr, f.url(), static_cast<int64_t>(kSize),
                                        f.signature, [&](int64_t, int64_t) { ++progress_calls; }, f.key, f.dest());
    ours += Clock::now() - start;
    if (!st) state.SkipWithError(st.error().Message().c_str());
    ::unlink(f.dest().c_str());
    // The three parts run one after another and each times itself. If they take 200, 180 and 120
    // ms, the floor is 500 ms, and a download of 600 ms gives a ratio of 1.2.
    floor += curlDiscard(f.url()) + hashInMemory(f.payload) + writeFile(f.dir + "/floor.bin", f.payload);
  }
  // Converted to floating-point seconds first; dividing the clock's integer durations would cut
  // 1.2 down to 1.
  state.counters["ratio"] = std::chrono::duration<double>(ours) / std::chrono::duration<double>(floor);
  // The count covers all iterations; kAvgIterations turns it into calls per download.
  state.counters["progress_calls"] = benchmark::Counter(static_cast<double>(progress_calls), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
// Wall time is used because the server works on another thread and the download partly waits for
// it.
BENCHMARK(BM_DownloadVerifiedOverFloor)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReverifyOverHashFile(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string staged = f.dir + "/staged.bin";
  {
    // Written once, outside the loop, so both sides read the same file and its creation is not
    // timed.
    int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (size_t off = 0; off < kSize; off += static_cast<size_t>(::write(fd, f.payload.data() + off, kSize - off))) {
    }
    ::close(fd);
  }
  updater::SignedDownload installer{f.url(), static_cast<int64_t>(kSize), f.signature};
  Clock::duration ours{0}, floor{0};
  for (auto _ : state) {
    {
      // The copy's release is the relauncher's business, not the check's.
      updater::SealedCopy copy;
      // Started after copy is constructed. The enclosing block destroys copy before hashFile runs,
      // so its release falls in neither measured time.
      auto start = Clock::now();
      // kVersion matches the trailer the fixture put at the end of the payload, and f.key is the
      // public half of the key that signed it.
      auto st = updater::CopySealed(staged, installer, kVersion, f.key, copy);
      ours += Clock::now() - start;
      if (!st) state.SkipWithError(st.error().Message().c_str());
    }
    floor += hashFile(staged);
  }
  state.counters["ratio"] = std::chrono::duration<double>(ours) / std::chrono::duration<double>(floor);
  ::unlink(staged.c_str());
}
BENCHMARK(BM_ReverifyOverHashFile)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
