// A guest's room session, measured against floors taken in the same run.
//
// BM_QueueSubmit: one submit of an edit (whose caller stops waiting at once,
// so only the durable row is timed) against a raw prepared SQLite insert of
// the same row into a table of the same shape, synchronous=FULL, in the same
// folder. Each iteration times one of each; the rows go again untimed.
// "vs_floor" is the submit's mean over the insert's (goal at most 1.3).
//
// The session figures run on loopback against the test room server, on a
// project of 20,000 comments and 100,000 steps:
// BM_Join: a first join (a whole replace of the copy) against ReplaceReplica
// of the same parts fed from memory into a fresh copy ("vs_floor", goal at
// most 1.5).
// BM_Rejoin: a join again after Leave, epoch and live rows unchanged:
// "rows_pct" is the snapshot rows sent for it as a share of the first join's
// (goal at most 2), "vs_first" its time over the first join's (goal at most
// 0.3).
// BM_Edits: 1,000 direct AddThreadEntry calls of guest A, each until the entry
// can be read in guest B's copy, against a floor of one unary round trip on a
// pinned connection plus the same operation through the store's write
// implementation on a local store plus ApplyChanges of its rows into a copy
// ("vs_floor" = p50 over the floor's p50, goal at most 2; p99 reported).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/format.h"
#include "base/hex.h"
#include "base/testing/temp_dir.h"
#include "rooms/dial/dial.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/edit_queue/edit_queue.h"
#include "rooms/guest/guest.h"
#include "rooms/links/links.h"
#include "rooms/proto/session.grpc.pb.h"
#include "rooms/publish/publish.h"
#include "project/write_interface.h"
#include "roomserver/intent_handler.h"
#include "roomserver/room_server.h"
#include "upkeep/joined/author_key.h"
#include "store/collab/comments.h"
#include "store/session/changes.h"
#include "store/session/copy.h"
#include "store/session/replica.h"
#include "store/session/snapshot.h"
#include "store/testing/raw_access.h"
#include "store_fixture.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;

const base::Context kBg = base::Background();

void die(const std::string& what) {
  std::fprintf(stderr, "room_guest bench: %s\n", what.c_str());
  std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  return s;
}

void step(sqlite3* db, sqlite3_stmt* s) {
  if (sqlite3_step(s) != SQLITE_DONE) die(sqlite3_errmsg(db));
  sqlite3_reset(s);
}

void BM_QueueSubmit(benchmark::State& state) {
  base::testing::TempDir dir;
  auto q = rooms::edit_queue::openEditQueue(kBg, dir.Path() + "/edits.db");
  if (!q) die(q.error().Message());
  sqlite3* raw = nullptr;
  if (sqlite3_open((dir.Path() + "/raw.db").c_str(), &raw) != SQLITE_OK) die("open raw.db");
  exec(raw, "PRAGMA synchronous=FULL");
  exec(raw,
       "CREATE TABLE pending_edits (position INTEGER PRIMARY KEY, edit_key TEXT NOT NULL UNIQUE, "
       "op TEXT NOT NULL, args BLOB NOT NULL)");
  sqlite3_stmt* insert = prepare(raw, "INSERT INTO pending_edits(edit_key, op, args) VALUES (?1, ?2, ?3)");
  sqlite3_stmt* clear = prepare(raw, "DELETE FROM pending_edits");

  const std::string op = "AddThreadEntry";
  const std::string args =
      R"(["c_0123456789abcdef0123","A reply that says what the person thinks of the change, in a sentence or two.",)"
      R"({"Author":"Ann","AuthorID":"a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b0c1d2e3f4a5b6c7d8e9f0a1b2","Kind":"person"}])";
  base::Signal over;
  over.Raise();
  Clock::duration submits{}, inserts{};
  for (auto _ : state) {
    const std::string key = rooms::links::randomToken();
    const auto t0 = Clock::now();
    sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, op.data(), static_cast<int>(op.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 3, args.data(), static_cast<int>(args.size()), SQLITE_TRANSIENT);
    step(raw, insert);
    const auto t1 = Clock::now();
    auto r = (*q)->submit(kBg, over, op, args);
    const auto t2 = Clock::now();
    if (r || !base::Is(r.error(), rooms::edit_queue::ErrSaved)) die("the submit did not stay queued");
    inserts += t1 - t0;
    submits += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());

    step(raw, clear);
    auto first = (*q)->first(kBg);
    if (!first || !*first) die("the edit is not queued");
    if (!(*q)->acknowledge(kBg, (*first)->edit_key(), nullptr)) die("acknowledge");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["submit_us"] = std::chrono::duration<double, std::micro>(submits).count() / n;
  state.counters["insert_us"] = std::chrono::duration<double, std::micro>(inserts).count() / n;
  state.counters["vs_floor"] = std::chrono::duration<double>(submits) / std::chrono::duration<double>(inserts);
  sqlite3_finalize(insert);
  sqlite3_finalize(clear);
  sqlite3_close(raw);
}


constexpr int kRoomComments = 20000;
constexpr int kRoomSteps = 100000;

struct GuestRoom {
  bench::StoreFixture source;  // the published source, later the floor's local store
  base::testing::TempDir data;
  rooms::testing::TestCert cert = rooms::testing::MakeCert("room.test");
  std::unique_ptr<roomtest::RoomServer> server;
  rooms::links::Endpoint endpoint;
  rooms::links::Invite owner;
  std::vector<store::SnapshotPart> parts;  // the hosted store's whole snapshot
  std::string err;

  GuestRoom() {
    if (!source.err.empty()) {
      err = source.err;
      return;
    }
    auto filled = store::storetest::WriteTx(*source.s, [](store::Tx& tx) -> base::Status {
      for (const std::string& sql : {
               std::string("INSERT INTO runs (id, doc, status) VALUES ('r1', '{}', 'finished')"),
               base::Sprintf("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
                             "INSERT INTO steps (id, run_id, seq, signature, doc) "
                             "SELECT 's' || i, 'r1', i, 'sig' || (i %% 97), "
                             "'{\"action\":\"click\",\"target\":\"button ' || i || '\"}' FROM n",
                             kRoomSteps),
               std::string("INSERT INTO frames (id, run_id, step_id, doc) VALUES ('f1', 'r1', 's1', '{}')"),
               base::Sprintf("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
                             "INSERT INTO comments (no, id, frame_id, status, status_actor_kind, status_at, doc) "
                             "SELECT i, 'c_' || i, 'f1', 'open', 'person', 't', "
                             "'{\"text\":\"The total under the basket is cut off, note ' || i || '\"}' FROM n",
                             kRoomComments),
           })
        TRY(tx.Exec({sql, {}}));
      return base::Ok();
    });
    if (!filled) {
      err = filled.error().Message();
      return;
    }
    auto started = roomtest::RoomServer::Start({data.Path() + "/rooms", cert.cert_pem, cert.key_pem, ""});
    if (!started) {
      err = started.error().Message();
      return;
    }
    server = std::move(*started);
    server->HandleIntents(roomtest::IntentCallHandler(roomtest::ApplyIntent));
    endpoint = *rooms::links::ParseEndpoint(server->Link());
    auto invite = rooms::publish::Publish(base::Background(), endpoint, *source.s, "shop", "c0ffee");
    if (!invite) {
      err = invite.error().Message();
      return;
    }
    owner = *invite;
    auto read = store::Snapshot(base::Background(), *server->Rooms().at(0).store, [&](store::SnapshotPart p) {
      parts.push_back(std::move(p));
      return base::Ok();
    });
    if (!read) err = read.error().Message();
  }

  // A member's configuration; the same who gives the same folders.
  rooms::guest::JoinConfig Config(const rooms::links::Invite& invite, const std::string& who) const {
    rooms::guest::JoinConfig cfg;
    cfg.Invite = invite;
    cfg.Name = who;
    cfg.Dir = data.Path() + "/members/" + who + "/joined";
    cfg.KeyDir = data.Path() + "/members/" + who + "/data";
    cfg.Log = [](std::string_view) {};
    return cfg;
  }
};

GuestRoom& guestRoom() {
  static GuestRoom* room = new GuestRoom();  // lives for the program, like the server's threads
  return *room;
}


double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::unique_ptr<rooms::guest::Guest> join(const rooms::guest::JoinConfig& cfg) {
  auto g = rooms::guest::Join(kBg, cfg);
  if (!g) die("join: " + g.error().Message());
  return std::move(*g);
}

// A fresh copy in dir with the parts replaced in; the seconds of the replace alone.
std::shared_ptr<store::Store> replaced(const std::string& dir, const std::vector<store::SnapshotPart>& parts,
                                       double& seconds) {
  auto copy = store::OpenCopy(kBg, dir + "/copy.db", dir + "/blobs",
                              [](const base::Context&, std::string_view, const auto&) -> base::Status {
                                return base::Fail(base::Error("no blobs here"));
                              });
  if (!copy) die("open copy: " + copy.error().Message());
  size_t i = 0;
  const auto t0 = Clock::now();
  auto st = store::ReplaceReplica(kBg, **copy, {"bench", 1}, [&]() -> base::Result<store::SnapshotPart> {
    if (i == parts.size()) return base::Fail(store::ErrEOF);
    return parts[i++];
  });
  seconds = since(t0);
  if (!st) die("replace: " + st.error().Message());
  return *copy;
}

void BM_Join(benchmark::State& state) {
  GuestRoom& room = guestRoom();
  if (!room.err.empty()) return state.SkipWithError(room.err.c_str());
  double joins = 0, floor = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string who = base::Sprintf("joiner%d", ++n);
    const auto cfg = room.Config(room.owner, who);
    const auto t0 = Clock::now();
    auto g = join(cfg);
    const double joined = since(t0);
    if (g->TempCopy()) die("the first join got a temporary copy");
    g->Leave();
    g.reset();
    double replace = 0;
    base::testing::TempDir dir;
    (void)replaced(dir.Path(), room.parts, replace);
    joins += joined;
    floor += replace;
    state.SetIterationTime(joined + replace);
    std::filesystem::remove_all(room.data.Path() + "/members/" + who);
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["join_ms"] = joins * 1e3 / it;
  state.counters["replace_ms"] = floor * 1e3 / it;
  state.counters["vs_floor"] = joins / floor;
}

void BM_Rejoin(benchmark::State& state) {
  GuestRoom& room = guestRoom();
  if (!room.err.empty()) return state.SkipWithError(room.err.c_str());
  double first = 0, again = 0;
  int64_t firstBytes = 0, againBytes = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string who = base::Sprintf("rejoiner%d", ++n);
    const auto cfg = room.Config(room.owner, who);
    int64_t b0 = room.server->SnapshotRowBytes();
    auto t0 = Clock::now();
    auto g = join(cfg);
    first += since(t0);
    firstBytes += room.server->SnapshotRowBytes() - b0;
    g->Leave();
    g.reset();
    b0 = room.server->SnapshotRowBytes();
    t0 = Clock::now();
    g = join(cfg);
    const double rejoined = since(t0);
    again += rejoined;
    againBytes += room.server->SnapshotRowBytes() - b0;
    g->Leave();
    g.reset();
    state.SetIterationTime(rejoined);
    std::filesystem::remove_all(room.data.Path() + "/members/" + who);
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["first_ms"] = first * 1e3 / it;
  state.counters["rejoin_ms"] = again * 1e3 / it;
  state.counters["first_rows_MB"] = static_cast<double>(firstBytes) / 1e6 / it;
  state.counters["rejoin_rows_KB"] = static_cast<double>(againBytes) / 1e3 / it;
  state.counters["rows_pct"] = 100.0 * static_cast<double>(againBytes) / static_cast<double>(firstBytes);
  state.counters["vs_first"] = again / first;
}

constexpr int kEdits = 1000;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_Edits(benchmark::State& state) {
  GuestRoom& room = guestRoom();
  if (!room.err.empty()) return state.SkipWithError(room.err.c_str());
  // A's retained copy is held by its first window, so A itself sends directly.
  auto holder = join(room.Config(room.owner, "Ann"));
  const auto ann_cfg = room.Config(room.owner, "Ann");
  auto a = join(ann_cfg);
  if (!a->TempCopy()) die("the second window has no temporary copy, so it would queue its edits");
  auto b = join(room.Config(*holder->ShareInvite(), "Bob"));
  auto token = upkeep::joined::authorToken(ann_cfg.KeyDir, ann_cfg.Dir, room.owner);
  if (!token) die(token.error().Message());
  const std::string author = base::LowerHex(*token);

  // The floor's parts: a pinned connection of its own, the source project as
  // the local store with its change log, and a copy of the room's parts.
  auto conn = rooms::dial::Dial(kBg, room.endpoint.Addr, *rooms::dial::pinned(room.endpoint.Fingerprint),
                             rooms::dial::Use::kJoin);
  if (!conn) die(conn.error().Message());
  auto stub = mp::v1::Session::NewStub((*conn)->Channel());
  store::Store& local = *room.source.s;
  if (!store::StartChanges(kBg, local)) die("start the local change log");
  project::StoreWrites writes(room.source.s);
  base::testing::TempDir copy_dir;
  double unused = 0;
  auto copy = replaced(copy_dir.Path(), room.parts, unused);

  std::vector<double> edits, floors, trips, ops, applies;
  int next = 0;
  for (auto _ : state) {
    for (int i = 0; i < kEdits; ++i) {
      const std::string id = base::Sprintf("c_%d", ++next);
      const model::ThreadEntry entry{"Ann", base::Sprintf("Seen on the phone too, %d", next), "", false, author};

      auto t0 = Clock::now();
      if (auto st = a->Writes().AddThreadEntry(kBg, id, entry); !st) die(st.error().Message());
      for (;;) {
        auto c = store::GetComment(kBg, *b->Store(), id);
        if (c && !c->Thread.empty()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
      edits.push_back(since(t0));

      t0 = Clock::now();
      grpc::ClientContext call;
      rooms::dial::PrepareCall(call, rooms::dial::Method::kPreview, room.owner.Room);
      mp::v1::PreviewRequest req;
      mp::v1::Chunk out;
      (void)stub->Preview(&call, req, &out);  // refused at once: no token
      const double trip = since(t0);
      t0 = Clock::now();
      if (auto st = writes.AddThreadEntry(kBg, id, entry); !st) die(st.error().Message());
      const double op = since(t0);
      auto rows = store::TakeChanges(kBg, local, 1000);
      if (!rows) die(rows.error().Message());
      t0 = Clock::now();
      if (auto st = store::ApplyChanges(kBg, *copy, rows->Rows); !st) die(st.error().Message());
      const double apply = since(t0);
      trips.push_back(trip);
      ops.push_back(op);
      applies.push_back(apply);
      floors.push_back(trip + op + apply);
    }
    state.SetIterationTime(percentile(edits, 0.5) * kEdits);
  }
  const double p50 = percentile(edits, 0.5), floor = percentile(floors, 0.5);
  state.counters["p50_us"] = p50 * 1e6;
  state.counters["p99_us"] = percentile(edits, 0.99) * 1e6;
  state.counters["floor_us"] = floor * 1e6;
  state.counters["trip_us"] = percentile(trips, 0.5) * 1e6;
  state.counters["op_us"] = percentile(ops, 0.5) * 1e6;
  state.counters["apply_us"] = percentile(applies, 0.5) * 1e6;
  state.counters["vs_floor"] = p50 / floor;
  b->Leave();
  a->Leave();
  holder->Leave();
}

}  // namespace

BENCHMARK(BM_QueueSubmit)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Join)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rejoin)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Edits)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
