// Publishing a generated project (2,000 PNG blobs of about 100 KB, 200 MB in
// all, and 20,000 comments) to the loopback test room server, each figure
// against a floor measured in the same run:
// - Publish to the server in its discarding mode against a raw gRPC client
//   stream of the same PublishPart messages built in memory beforehand, over
//   the same kind of pinned connection with gzip ("ratio" = ours MB/s over
//   the floor's, goal at least 0.8);
// - the same two without gzip: PNG does not shrink, so the difference is the
//   CPU the mandated compression costs;
// - the server's full publish (import and blob files) against a local
//   ImportSession and ImportSessionBlobs of the same stream fed from memory
//   ("ratio" = server / local, goal at most 1.4).
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/testing/temp_dir.h"
#include "rooms/dial/dial.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/links/links.h"
#include "rooms/proto/session.grpc.pb.h"
#include "rooms/publish/publish.h"
#include "roomserver/room_server.h"
#include "store/blobs.h"
#include "store/session/changes.h"
#include "store/session/transfer.h"
#include "store/testing/raw_access.h"
#include "store_fixture.h"

using namespace tandrel;

namespace {

namespace v1 = mp::v1;
using Clock = std::chrono::steady_clock;
const base::Context kBg = base::Background();

constexpr int kPictures = 2000;
constexpr int kSide = 182;  // 182 × 182 RGB: about 100 KB a picture
constexpr int kComments = 20000;

void chunk(std::string& png, const char* type, const std::string& data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(n >> shift);
  const std::string body = type + data;
  png += body;
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(crc >> shift);
}

// A PNG of noise, its pixels stored without deflate (noise would not shrink
// anyway), so making 200 MB of them is quick.
std::string noisePNG(std::mt19937_64& rng) {
  std::string raw;
  raw.reserve(static_cast<size_t>(kSide) * (kSide * 3 + 1));
  for (int y = 0; y < kSide; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < kSide * 3; x += 8) {
      const uint64_t v = rng();
      raw.append(reinterpret_cast<const char*>(&v), std::min(8, kSide * 3 - x));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string idat(size, '\0');
  compress2(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), Z_NO_COMPRESSION);
  idat.resize(size);
  std::string ihdr;
  for (int i = 0; i < 2; ++i)
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>(kSide >> shift);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", idat);
  chunk(png, "IEND", "");
  return png;
}

struct Project : bench::StoreFixture {
  std::vector<v1::PublishPart> parts;  // the stream Publish sends, recorded
  double mb = 0;                       // its size in MB

  Project() {
    if (!err.empty()) return;
    auto filled = store::storetest::WriteTx(*s, [](store::Tx& tx) -> base::Status {
      for (const std::string& sql : {
               std::string("INSERT INTO runs (id, doc, status) VALUES ('r1', '{}', 'finished')"),
               std::string("INSERT INTO steps (id, run_id, seq, signature, doc) VALUES ('s1', 'r1', 1, 'sig', '{}')"),
               std::string("INSERT INTO frames (id, run_id, step_id, doc) VALUES ('f1', 'r1', 's1', '{}')"),
               base::Sprintf("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
                             "INSERT INTO comments (no, id, frame_id, status, status_actor_kind, status_at, doc) "
                             "SELECT i, 'c_' || i, 'f1', 'open', 'person', 't', "
                             "'{\"text\":\"The total under the basket is cut off, note ' || i || '\"}' FROM n",
                             kComments),
           })
        TRY(tx.Exec({sql, {}}));
      return base::Ok();
    });
    if (!filled) {
      err = filled.error().Message();
      return;
    }
    std::mt19937_64 rng(42);
    for (int i = 0; i < kPictures; ++i) {
      const std::string png = noisePNG(rng);
      if (auto b = store::PutBlob(kBg, *s, store::BytesReader(std::string_view(png))); !b) {
        err = b.error().Message();
        return;
      }
    }
    auto sent = rooms::publish::sendProject(kBg, [&](const v1::PublishPart& p) -> base::Status {
      parts.push_back(p);
      mb += static_cast<double>(p.ByteSizeLong()) / 1e6;
      return base::Ok();
    }, "shop", "c0ffee", *s);
    if (!sent) err = sent.error().Message();
  }
};

struct Setup {
  Project project;
  base::testing::TempDir data;
  rooms::testing::TestCert cert = rooms::testing::MakeCert("room.test");
  std::unique_ptr<roomtest::RoomServer> server;
  rooms::links::Endpoint endpoint;
  rooms::dial::Pinned tls;

  Setup() {
    if (!project.err.empty()) return;
    auto started = roomtest::RoomServer::Start({data.Path(), cert.cert_pem, cert.key_pem, ""});
    if (!started) {
      project.err = started.error().Message();
      return;
    }
    server = std::move(*started);
    endpoint = *rooms::links::ParseEndpoint(server->Link());
    tls = *rooms::dial::pinned(endpoint.Fingerprint);
  }
};

Setup& setup() {
  static Setup* s = new Setup();  // lives for the program, like the server's threads
  return *s;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// One Publish call's stream over a fresh pinned connection, as Publish opens
// it; fill writes the messages. The seconds from the dial to the reply.
double stream(Setup& s, bool gzip, const std::function<base::Status(const rooms::publish::SendFunc&)>& fill) {
  const auto t0 = Clock::now();
  auto conn = rooms::dial::Dial(kBg, s.endpoint.Addr, s.tls, rooms::dial::Use::kPublish);
  if (!conn) std::abort();
  auto stub = v1::Session::NewStub((*conn)->Channel());
  grpc::ClientContext call;
  rooms::dial::PrepareCall(call, rooms::dial::Method::kPublish, s.endpoint.Key);
  if (!gzip) call.set_compression_algorithm(GRPC_COMPRESS_NONE);
  v1::PublishReply reply;
  auto writer = stub->Publish(&call, &reply);
  if (!fill([&](const v1::PublishPart& p) -> base::Status {
        if (!writer->Write(p)) return base::Fail(rooms::publish::ErrSendClosed);
        return base::Ok();
      }))
    std::abort();
  writer->WritesDone();
  if (!writer->Finish().ok()) std::abort();
  return since(t0);
}

base::Status fromMemory(Setup& s, const rooms::publish::SendFunc& send) {
  for (const auto& p : s.project.parts) TRY_STATUS(send(p));
  return base::Ok();
}

base::Status fromStore(Setup& s, const rooms::publish::SendFunc& send) {
  return rooms::publish::sendProject(kBg, send, "shop", "c0ffee", *s.project.s);
}

void report(benchmark::State& state, const Setup& s, double ours, double floor) {
  const double mb = s.project.mb * static_cast<double>(state.iterations());
  state.counters["publish_MBps"] = mb / ours;
  state.counters["floor_MBps"] = mb / floor;
  state.counters["ratio"] = floor / ours;
}

void BM_PublishGzip(benchmark::State& state) {
  Setup& s = setup();
  if (!s.project.err.empty()) return state.SkipWithError(s.project.err.c_str());
  s.server->DiscardPublishes(true);
  double ours = 0, floor = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!rooms::publish::Publish(kBg, s.endpoint, *s.project.s, "shop", "c0ffee")) std::abort();
    ours += since(t0);
    floor += stream(s, true, [&](const auto& send) { return fromMemory(s, send); });
  }
  report(state, s, ours, floor);
}
BENCHMARK(BM_PublishGzip)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The publish stream as Publish makes it from the store, only without gzip.
void BM_PublishPlain(benchmark::State& state) {
  Setup& s = setup();
  if (!s.project.err.empty()) return state.SkipWithError(s.project.err.c_str());
  s.server->DiscardPublishes(true);
  double ours = 0, floor = 0;
  for (auto _ : state) {
    ours += stream(s, false, [&](const auto& send) { return fromStore(s, send); });
    floor += stream(s, false, [&](const auto& send) { return fromMemory(s, send); });
  }
  report(state, s, ours, floor);
}
BENCHMARK(BM_PublishPlain)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The recorded stream into a fresh hosted store, as the server imports it.
double importLocally(Setup& s, const std::string& dir) {
  const auto& parts = s.project.parts;
  const auto t0 = Clock::now();
  auto hosted = store::Store::openAt(kBg, dir + "/project.db", dir + "/blobs", store::OpenMode::kHosted);
  if (!hosted) std::abort();
  size_t i = 1;  // after the header
  auto st = store::ImportSession(kBg, **hosted, [&]() -> base::Result<store::SnapshotPart> {
    if (!parts[i].has_snapshot()) return base::Fail(store::ErrEOF);
    const auto& p = parts[i++].snapshot();
    return store::SnapshotPart{p.table(), {p.columns().begin(), p.columns().end()}, p.rows()};
  });
  size_t off = 0;
  bool read = false;  // the blob's last chunk is taken
  if (st) st = store::ImportSessionBlobs(kBg, **hosted, [&]() -> base::Result<store::SessionBlob> {
      if (!parts[i].has_blob()) return base::Fail(store::ErrEOF);
      off = 0;
      read = false;
      return store::SessionBlob{parts[i].blob().hash(), [&](std::span<uint8_t> buf) -> base::Result<size_t> {
        while (!read) {
          const auto& b = parts[i].blob();
          if (off < b.data().size()) {
            const size_t n = std::min(buf.size(), b.data().size() - off);
            std::copy_n(b.data().data() + off, n, buf.data());
            off += n;
            return n;
          }
          ++i;
          off = 0;
          read = b.last();
        }
        return size_t{0};
      }};
    });
  if (st) st = store::StartChanges(kBg, **hosted);
  if (!st) std::abort();
  const double out = since(t0);
  (void)(*hosted)->Close();
  return out;
}

void BM_ServerImport(benchmark::State& state) {
  Setup& s = setup();
  if (!s.project.err.empty()) return state.SkipWithError(s.project.err.c_str());
  s.server->DiscardPublishes(false);
  base::testing::TempDir local;
  double server = 0, floor = 0;
  int n = 0;
  for (auto _ : state) {
    // Without gzip, which would make the client's compression the slowest step.
    server += stream(s, false, [&](const auto& send) { return fromMemory(s, send); });
    floor += importLocally(s, local.Path() + "/" + std::to_string(n++));
  }
  state.counters["server_s"] = server / static_cast<double>(state.iterations());
  state.counters["local_s"] = floor / static_cast<double>(state.iterations());
  state.counters["ratio"] = server / floor;
}
BENCHMARK(BM_ServerImport)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
