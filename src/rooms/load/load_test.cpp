// The guest's copy in the joined-room cache (its folder, the lease, the
// fallbacks and the prune around it) and loading it: from the loopback room
// server whole and then as a refresh, and from a scripted server for every
// answer a room should not give.
#include "rooms/load/load.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "base/testing/child.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "rooms/dial/dial.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/edit_queue/edit_queue.h"
#include "rooms/links/links.h"
#include "rooms/proto/session.grpc.pb.h"
#include "rooms/publish/publish.h"
#include "roomserver/room_server.h"
#include "store/session/copy.h"
#include "store/session/testing/fixture.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::load {
namespace {

namespace fs = std::filesystem;
using store::sessiontest::kBg;

// 36 lower-case hex digits, the form openCopy accepts as a room id.
const std::string kRoom(36, 'a');

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type but keeps the set-id and sticky bits, so a comparison with 0700
  // also fails when one of those is set.
  return st.st_mode & 07777;
}

// A joined-room cache and the place of one room in it; log lines are kept.
struct Cache {
  base::testing::TempDir dir;
  // Neither cache nor joined exists yet, so opening a copy has to make both. The member order
  // matters: dir must be constructed before this line uses it.
  std::string joined = dir.Path() + "/cache/joined";
  // Shared, because each Place's log function takes its own references and may be called after the
  // Cache it came from has gone, or from another thread.
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  Place Of(std::string room = kRoom, std::string fingerprint = "fp") const {
    Place p;
    p.joined = joined;
    p.fingerprint = std::move(fingerprint);
    p.room = std::move(room);
    p.root_commit = "c0ffee";
    // A blob fetch always fails here, so what these tests open and load must get by without
    // fetching one.
    p.fetch = [](const base::Context&, std::string_view, const auto&) { return base::Fail(base::Error("offline")); };
    p.log = [lines = lines, mu = mu](std::string_view line) {
      std::lock_guard lock(*mu);
      lines->emplace_back(line);
    };
    return p;
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(*mu);
    return *lines;
  }
};

Copy mustOpen(const Place& place) {
  auto c = openCopy(kBg, place);
  EXPECT_TRUE(c) << c.error().Message();
  // A failed open is recorded and an empty Copy returned, since a function with a return value
  // cannot use ASSERT. A caller that goes on to use copy.store needs the open to have worked.
  return c ? std::move(*c) : Copy{};
}

// The retained copy made once and left: the path of a file in its folder.
std::string leftBehind(const Cache& cache, const char* file) {
  Copy made = mustOpen(cache.Of());
  EXPECT_TRUE(closeCopy(kBg, made));
  // closeCopy resets the store but leaves dir as it was, and a retained folder stays on disk, so
  // the path is still good after the lease is free.
  return made.dir + "/" + file;
}

// For use while something else holds the lease of the default room: the open has to end up on a
// temporary copy, which is closed again.
void expectTemporary(const Cache& cache) {
  Copy copy = mustOpen(cache.Of());
  EXPECT_TRUE(copy.temp);
  EXPECT_TRUE(closeCopy(kBg, copy));
}

TEST(OpenCopy, TheRoomsFolderIsNamedByFingerprintRoomAndRootCommit) {
  Cache cache;
  Copy copy = mustOpen(cache.Of());
  // The hex is SHA-256 of "fp/", the 36 letters and "/c0ffee". It pins the key's format, because a
  // changed key would leave the existing folders behind unused.
  const std::string room_dir = cache.joined + "/9ea2815db3427d4c924ad1e9f0a8fb7e14e60147e7122f2e0815002566f75a45";
  EXPECT_EQ(copy.dir, room_dir + "/replica-v1");
  EXPECT_FALSE(copy.temp);
  EXPECT_EQ(modeOf(cache.joined), 0700u);
  EXPECT_EQ(modeOf(room_dir), 0700u);
  EXPECT_EQ(modeOf(copy.dir), 0700u);
  EXPECT_EQ(modeOf(copy.dir + "/lease"), 0600u);
  EXPECT_TRUE(fs::exists(copy.dir + "/copy.db"));
  ASSERT_TRUE(closeCopy(kBg, copy));
  EXPECT_TRUE(fs::exists(room_dir + "/replica-v1/copy.db"));  // retained

  // Another fingerprint for the same room is another folder.
  Copy other = mustOpen(cache.Of(kRoom, "fp2"));
  EXPECT_NE(fs::path(other.dir).parent_path(), fs::path(room_dir));
  EXPECT_TRUE(closeCopy(kBg, other));
}

TEST(OpenCopy, RefusesRoomIdsThatAreNoTokenBeforeTouchingAFile) {
  Cache cache;
  // One too short, one too long, one with a capital, one of the right length ending in a slash,
  // and none at all. The slash matters most, as a room id must not be able to shape a path.
  for (const std::string& room : {std::string(35, 'a'), std::string(37, 'a'), "A" + std::string(35, 'a'),
                                 std::string(35, 'a') + "/", std::string()}) {
    auto c = openCopy(kBg, cache.Of(room));
    ASSERT_FALSE(c) << room;
    EXPECT_TRUE(base::Is(c.error(), ErrOldInvite)) << room;
  }
  EXPECT_EQ(ErrOldInvite.Message(), "Use a current invite from the Tandrel server.");
  // Not even the outermost cache folder was made, so the refusal comes before makeDirs.
  EXPECT_FALSE(fs::exists(cache.dir.Path() + "/cache"));
}

TEST(OpenCopy, ASecondOpenOfTheRoomWorksOnATemporaryCopy) {
  Cache cache;
  Copy first = mustOpen(cache.Of());
  ASSERT_FALSE(first.temp);
  // The first copy stays open in this same process, and its lease must still keep the second open
  // out for the full wait.
  const auto start = std::chrono::steady_clock::now();
  Copy second = mustOpen(cache.Of());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));  // the lease wait
  ASSERT_TRUE(second.temp);
  const fs::path room_dir = fs::path(first.dir).parent_path();
  EXPECT_EQ(fs::path(second.dir).parent_path(), room_dir);
  EXPECT_TRUE(fs::path(second.dir).filename().string().starts_with("copy-"));
  EXPECT_EQ(modeOf(second.dir), 0700u);
  EXPECT_EQ(modeOf(second.dir + "/lease"), 0600u);
  EXPECT_FALSE(fs::exists(second.dir + "/edits.db"));
  // The copy is empty: its first load is a whole project.
  auto stamp = store::ReadReplicaStamp(kBg, *second.store);
  ASSERT_TRUE(stamp);
  // An empty stamp is what makes load offer no digests, so this comparison is enough to know that
  // the first load asks for everything.
  EXPECT_EQ(*stamp, store::ReplicaStamp{});

  // Leaving comes after the guest's context ended, and still removes every file.
  const std::string temp_dir = second.dir;
  // Files the store knows nothing about, and many of them, so closeCopy has to remove the whole
  // tree and not just the files it made itself.
  for (int i = 0; i < 300; ++i) std::ofstream(temp_dir + "/f" + std::to_string(i)) << i;
  // closeCopy gets a context that is already cancelled; the removal passes only because it runs
  // under WithoutCancel.
  auto [ended, cancel] = base::WithCancel(kBg);
  cancel();
  ASSERT_TRUE(closeCopy(ended, second));
  EXPECT_FALSE(fs::exists(temp_dir));
  ASSERT_TRUE(closeCopy(kBg, first));
  EXPECT_TRUE(fs::exists(room_dir / "replica-v1"));

  // Freed, the retained copy is the next open's again.
  Copy again = mustOpen(cache.Of());
  // This succeeds because closing first freed the lease; the temporary copy closed before it had a
  // lease file of its own.
  EXPECT_FALSE(again.temp);
  EXPECT_TRUE(closeCopy(kBg, again));
}

TEST(OpenCopy, ALeaseHeldByAnotherProcessGivesATemporaryCopy) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3 to hold the lease";
  Cache cache;
  // The lease file has to exist before the child starts, because the script opens it with r+,
  // which does not create it. Closing the copy leaves the file behind unlocked.
  const std::string lease = leftBehind(cache, "lease");
  // POSIX record locks of another process conflict with ours.
  base::testing::Child holder({"python3", "-c",
                               "import fcntl,sys,time\n"
                               "f=open(sys.argv[1],'r+')\n"
                               "fcntl.lockf(f, fcntl.LOCK_EX|fcntl.LOCK_NB, 1, 0)\n"
                               "print('held', flush=True)\n"
                               "time.sleep(60)\n",
                               lease});
  // The child prints only after it has the lock, so reading its line rules out a race with the
  // open below. Its 60 s sleep is far longer than the two-second lease wait.
  ASSERT_EQ(holder.ReadLine(), "held");
  expectTemporary(cache);
}

// The files of the retained copy's folder whose names start with prefix, sorted.
std::vector<std::string> namesIn(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  // directory_iterator gives no fixed order; sorted, the last name can be taken as the newest
  // aside, given stamps that sort in the order they were made.
  std::sort(out.begin(), out.end());
  return out;
}

// A retained copy SQLite can't read is set aside under a name that says so,
// kept as it was, and made again empty in its place: the join keeps the
// retained copy (and the queue beside it) instead of a temporary one. Twice,
// the second aside beside the first.
TEST(OpenCopy, ADamagedRetainedCopyIsSetAsideKeptAndMadeAgain) {
  struct Case {
    std::string_view name;
    std::function<void(const std::string& db)> damage;
  };
  // The first damage replaces the content with 4096 letters, so no SQLite header is left. The
  // second keeps the first 3000 bytes and drops the rest, so the header is still there but the
  // file is too short.
  for (const Case& c : {Case{"no database", [](const std::string& db) { std::ofstream(db) << std::string(4096, 'x'); }},
                        Case{"cut short", [](const std::string& db) { fs::resize_file(db, 3000); }}}) {
    SCOPED_TRACE(c.name);
    Cache cache;
    const std::string db = leftBehind(cache, "copy.db");
    const std::string dir = fs::path(db).parent_path().string();
    // Plain text stands in the queue's place. Nothing opens it here; the test only checks that
    // setting copy.db aside leaves its neighbour alone.
    std::ofstream(dir + "/edits.db") << "the queue";
    for (size_t round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      // A leftover write-ahead log could bring pages back and hide the damage. fs::remove gives no
      // error for a file that is not there.
      for (const char* f : {"copy.db-wal", "copy.db-shm"}) fs::remove(fs::path(dir) / f);
      c.damage(db);
      // Taken before the open, to show later that the aside is the damaged file itself and not
      // something rewritten.
      const auto damaged_size = fs::file_size(db);

      Copy copy = mustOpen(cache.Of());
      EXPECT_FALSE(copy.temp);
      EXPECT_EQ(copy.dir, dir);
      const auto lines = cache.Lines();
      // Lines pile up over the rounds: one after the first, two after the second. An extra line
      // would mean that the second openStore or the prune failed as well.
      ASSERT_EQ(lines.size(), round);
      EXPECT_TRUE(lines.back().starts_with("mp: open retained copy: ")) << lines.back();
      EXPECT_NE(lines.back().find("; set aside as " + db + ".damaged-"), std::string::npos) << lines.back();
      const auto asides = namesIn(dir, "copy.db.damaged-");
      ASSERT_EQ(asides.size(), round) << ::testing::PrintToString(asides);
      EXPECT_NE(lines.back().find(asides.back()), std::string::npos) << lines.back();
      EXPECT_EQ(fs::file_size(fs::path(dir) / asides.back()), damaged_size);
      EXPECT_TRUE(closeCopy(kBg, copy));
      std::ifstream queue(dir + "/edits.db");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(queue), {}), "the queue");
    }
    // The copy made again opens as it is.
    Copy again = mustOpen(cache.Of());
    EXPECT_FALSE(again.temp);
    // Still the two lines of the damaged rounds, so this open found nothing to set aside.
    EXPECT_EQ(cache.Lines().size(), 2u);
    EXPECT_TRUE(closeCopy(kBg, again));
  }
}

TEST(OpenCopy, FailuresToMakeACopyReachTheCallerAndLeaveNoTemporaryFolder) {
  {
    Cache cache;  // the joined folder is a file
    fs::create_directories(fs::path(cache.joined).parent_path());
    std::ofstream(cache.joined) << "x";
    auto c = openCopy(kBg, cache.Of());
    ASSERT_FALSE(c);
    // The stat of the room's folder fails, so makeDirs goes up to joined. That exists but is a
    // file, which gives ENOTDIR under the name of joined and not of the room's folder.
    EXPECT_EQ(c.error().Message(), "mkdir " + cache.joined + ": Not a directory");
  }
  {
    Cache cache;  // the room's blob folder is a file: neither copy opens
    // From replica-v1/copy.db two parents up is the room's folder, where blobs lies next to
    // replica-v1.
    const fs::path room_dir = fs::path(leftBehind(cache, "copy.db")).parent_path().parent_path();
    fs::remove_all(room_dir / "blobs");
    std::ofstream(room_dir / "blobs") << "x";
    // The retained copy fails first and is logged, then the temporary one fails on the same blobs
    // path. That second error is the one returned.
    auto c = openCopy(kBg, cache.Of());
    ASSERT_FALSE(c);
    ASSERT_EQ(cache.Lines().size(), 1u);
    EXPECT_TRUE(cache.Lines()[0].starts_with("mp: open retained copy: ")) << cache.Lines()[0];
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(room_dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // No name with copy- is left, so the fail path of openTempCopy removed its folder. replica-v1
    // stays, and so does the file at blobs.
    EXPECT_EQ(left, (std::vector<std::string>{"blobs", "replica-v1"}));
  }
}

TEST(OpenCopy, ThePruneKeepsThisRoomAndEvictsOthersByTheDefaults) {
  Cache cache;
  // Idle rooms last used one to five days ago; the oldest still has an unsent edit.
  std::vector<std::string> rooms;
  for (int days = 1; days <= 5; ++days) {
    // 63 zeros and one digit make 64 characters, the length of the hex names roomFolderKey gives.
    const std::string dir = cache.joined + "/" + std::string(63, '0') + std::to_string(days);
    fs::create_directories(dir + "/replica-v1");
    std::ofstream(dir + "/replica-v1/copy.db") << "rows";
    if (days == 5) {
      auto q = edit_queue::openBeside(kBg, dir + "/replica-v1");
      ASSERT_TRUE(q) << q.error().Message();
      base::Signal over;
      // Raised before the submit, so the call returns without success instead of waiting for a
      // sender. The edit stays in the queue as unsent.
      over.Raise();
      ASSERT_FALSE((*q)->submit(kBg, over, "AddComment", "[]"));
    }
    // Times are set after the files are written, and the room's folder last, because creating
    // something inside a folder renews its time.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * days);
    for (const auto& e : fs::recursive_directory_iterator(dir)) fs::last_write_time(e.path(), when);
    fs::last_write_time(dir, when);
    rooms.push_back(dir);
  }
  std::ofstream(cache.joined + "/notes.txt") << "not a room";
  Copy copy = mustOpen(cache.Of());
  // Three kept: this room, the one with the unsent edit, and the most recent other.
  EXPECT_TRUE(fs::exists(copy.dir));
  EXPECT_TRUE(fs::exists(rooms[4]));
  EXPECT_TRUE(fs::exists(rooms[0]));
  // rooms[i] was last used i + 1 days ago, so these are the ones of two to four days. rooms[4] is
  // older than all of them and stays only for its unsent edit.
  for (int i : {1, 2, 3}) EXPECT_FALSE(fs::exists(rooms[i])) << i;
  EXPECT_TRUE(fs::exists(cache.joined + "/notes.txt"));
  // Silence means that the retained copy opened at once and the prune reported no error.
  EXPECT_TRUE(cache.Lines().empty());
  EXPECT_TRUE(closeCopy(kBg, copy));
}

TEST(LiveBatches, HoldsAtMostTheCountAndTheBytesAndEachDigestOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    size_t held;
  };
  std::vector<std::string> many;
  // All 9000 differ and together stay far below 8 MiB, so only the count limit can stop them.
  for (int i = 0; i < 9000; ++i) many.push_back("[[" + std::to_string(i) + "]]");
  // 8388608 - 10 = 8388598 bytes, which leaves room for exactly ten more.
  const std::string big((8 << 20) - 10, 'x');
  // In the second case 5 bytes and big make 8388603. The six y would make 8388609, one too many,
  // and are passed over; the last 5 bytes reach 8388608 exactly and are held. That gives three.
  const Case cases[] = {
      {"9000 small parts", many, 8192},
      {"a part past 8 MiB is left out, a smaller later one held", {"[[1]]", big, std::string(6, 'y'), "[[2]]"}, 3},
      {"exactly 8 MiB in all", {big, std::string(10, 'z')}, 2},
      {"identical rows", {"[[1]]", "[[1]]", "[[2]]"}, 2},
  };
  for (const auto& c : cases) {
    Batches held;
    size_t bytes = 0;
    for (const auto& p : c.parts) holdBatch(held, bytes, p);
    EXPECT_EQ(held.size(), c.held) << c.name;
    // 32 is the raw SHA-256 length; receiveReplica tells a digest by this size, so hex keys of 64
    // characters would never match.
    for (const auto& [digest, rows] : held) EXPECT_EQ(digest.size(), 32u) << c.name;
  }
}

// A Session service whose Snapshot answers follow a script, one per call.
struct Scripted final : v1::Session::Service {
  struct Answer {
    std::vector<v1::SnapshotPart> parts;
    grpc::Status end = grpc::Status::OK;
    bool stall = false;  // then waits for the client to go (10 s at most)
  };
  // Handlers run on gRPC's own threads. The tests read requests and rooms without the lock, which
  // works because they do so after their call has returned.
  std::mutex mu;
  std::vector<Answer> script;
  std::vector<v1::SnapshotRequest> requests;
  std::vector<std::string> rooms;  // "tandrel-room" of each call

  grpc::Status Snapshot(grpc::ServerContext* ctx, const v1::SnapshotRequest* req,
                        grpc::ServerWriter<v1::SnapshotPart>* writer) override {
    Answer a;
    {
      // The lock covers only recording the call and taking its answer, so a stalled answer does
      // not hold it while it waits.
      std::lock_guard lock(mu);
      requests.push_back(*req);
      auto it = ctx->client_metadata().find("tandrel-room");
      // Metadata values are not null-terminated, so the string is built from pointer and length. A
      // missing room is recorded as an empty string, which keeps rooms in step with requests.
      rooms.push_back(it == ctx->client_metadata().end() ? "" : std::string(it->second.data(), it->second.size()));
      // A call beyond the script is still counted in requests before it fails, so an unwanted
      // retry shows up in the number of calls.
      if (script.empty()) return {grpc::StatusCode::INTERNAL, "no more answers"};
      a = std::move(script.front());
      script.erase(script.begin());
    }
    for (const auto& p : a.parts) writer->Write(p);
    // 2000 rounds of 5 ms make the 10 s. It normally ends earlier, when the client's TryCancel
    // reaches the server.
    for (int i = 0; a.stall && i < 2000 && !ctx->IsCancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return a.end;
  }
};

struct ScriptedServer {
  // Declared before server, so it is destroyed after it and outlives the handlers that use it.
  Scripted service;
  std::unique_ptr<grpc::Server> server;
  std::shared_ptr<grpc::Channel> channel;
  ScriptedServer() {
    grpc::ServerBuilder b;
    b.RegisterService(&service);
    server = b.BuildAndStart();
    // An in-process channel needs no port and no certificate, so these tests see only what load
    // does with the answers.
    channel = server->InProcessChannel(grpc::ChannelArguments());
  }
  ~ScriptedServer() { server->Shutdown(); }
  Link link() { return {channel, kRoom, "tok"}; }
};

// The first message of a snapshot, which receiveReplica reads by itself before the loader asks for
// parts. It has no table or rows.
v1::SnapshotPart header(std::string generation, uint64_t epoch, uint64_t seq, bool retain) {
  v1::SnapshotPart h;
  h.set_replica_generation(std::move(generation));
  h.set_epoch(epoch);
  h.set_seq(seq);
  h.set_retain_capture(retain);
  return h;
}

std::vector<v1::SnapshotPart> wire(const std::vector<store::SnapshotPart>& parts) {
  std::vector<v1::SnapshotPart> out;
  for (const auto& p : parts) {
    v1::SnapshotPart m;
    m.set_table(p.Table);
    for (const auto& c : p.Columns) m.add_columns(c);
    // Rows travel in full here, with no digest set, so receiveReplica takes them as sent whatever
    // the header's retain flag says.
    m.set_rows(p.Rows);
    out.push_back(std::move(m));
  }
  return out;
}

// The host's project and a copy already loaded from it at generation g1, epoch 5.
struct Loaded5 {
  Cache cache;
  std::shared_ptr<store::Store> host;
  Copy copy;
  std::vector<store::SnapshotPart> whole, live;
  // The copy is filled straight through ReplaceReplica, with no server, so a failing load in a
  // test cannot have spoiled its starting point.
  Loaded5() {
    auto h = store::Store::openAt(kBg, cache.dir.Path() + "/host/project.db", cache.dir.Path() + "/host/blobs",
                                  store::OpenMode::kNormal);
    EXPECT_TRUE(h) << h.error().Message();
    host = *h;
    store::sessiontest::fill(*host);
    whole = store::sessiontest::partsOf(*host);
    live = store::sessiontest::partsOf(*host, true);
    copy = mustOpen(cache.Of());
    EXPECT_TRUE(store::ReplaceReplica(kBg, *copy.store, {"g1", 5}, store::sessiontest::partsFrom(whole)));
  }
  // The body runs before the members go, so both stores are closed while the cache's temporary
  // folder still exists.
  ~Loaded5() {
    EXPECT_TRUE(closeCopy(kBg, copy));
    EXPECT_TRUE(host->Close());
  }
  // A stamp that cannot be read becomes "?", which equals no expected stamp, so the comparison
  // fails instead of the read going unnoticed.
  store::ReplicaStamp stamp() { return store::ReadReplicaStamp(kBg, *copy.store).value_or(store::ReplicaStamp{"?", 0}); }
  std::vector<store::SnapshotPart> held() { return store::sessiontest::partsOf(*copy.store); }
};

TEST(Load, AnEmptyCopyAsksForTheWholeProject) {
  Cache cache;
  Copy copy = mustOpen(cache.Of());
  ScriptedServer srv;
  // Only a header and then OK: a whole project with no parts is a valid answer, and the result
  // comes from the header's epoch and seq.
  srv.service.script.push_back({{header("g1", 3, 7, false)}});
  auto got = load(kBg, srv.link(), *copy.store);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (Loaded{3, 7}));
  ASSERT_EQ(srv.service.requests.size(), 1u);
  const auto& req = srv.service.requests[0];
  EXPECT_EQ(req.token(), "tok");
  EXPECT_EQ(req.replica_generation(), "");
  EXPECT_EQ(req.replica_epoch(), 0u);
  EXPECT_EQ(req.cached_rows_size(), 0);
  // cache_rows follows from the number of digests, so without a generation in the stamp both stay
  // at nothing.
  EXPECT_FALSE(req.cache_rows());
  EXPECT_EQ(srv.service.rooms[0], kRoom);
  // The copy takes the generation and epoch of the header, not those of the request. The next load
  // would offer g1 at epoch 3.
  EXPECT_EQ(*store::ReadReplicaStamp(kBg, *copy.store), (store::ReplicaStamp{"g1", 3}));
  EXPECT_TRUE(closeCopy(kBg, copy));
}

TEST(Load, WhatTheRoomAnswersAndWhereTheCopyEnds) {
  // 32 bytes long, so it passes the size check in receiveReplica and fails at the lookup, which is
  // where ErrUnknownBatch comes from.
  std::string unknown(32, '\x01');
  struct Case {
    const char* name;
    // The answers, made from the host's whole and live parts.
    std::function<std::vector<Scripted::Answer>(const Loaded5&)> script;
    std::string err;  // empty: success
    size_t calls;
    store::ReplicaStamp stamp;  // afterwards
  };
  // Turns each part into its digest form: holdBatch on a fresh map gives the same digest the guest
  // computes, the map's one key is put in, and the rows are cleared.
  auto digestsOf = [](const std::vector<store::SnapshotPart>& parts) {
    auto out = wire(parts);
    for (auto& m : out) {
      Batches b;
      size_t n = 0;
      holdBatch(b, n, m.rows());
      m.set_rows_digest(b.begin()->first);
      m.clear_rows();
    }
    return out;
  };
  auto with = [](v1::SnapshotPart h, std::vector<v1::SnapshotPart> rest, grpc::Status end = grpc::Status::OK) {
    // The header has to come first, because receiveReplica takes whatever message arrives first as
    // the header.
    rest.insert(rest.begin(), std::move(h));
    return Scripted::Answer{std::move(rest), std::move(end)};
  };
  const Case cases[] = {
      {"a refresh by digests",
       [&](const Loaded5& l) { return std::vector{with(header("g1", 5, 9, true), digestsOf(l.live))}; },
       "", 1, {"g1", 5}},
      {"a changed generation replaces the copy",
       [&](const Loaded5& l) { return std::vector{with(header("g2", 6, 1, false), wire(l.whole))}; },
       "", 1, {"g2", 6}},
      {"retain_capture against another stamp, then the whole project",
       [&](const Loaded5& l) {
         // The live rows are sent in full, so no digest can be missing. The refusal comes from g9
         // standing against the copy's g1, and because the header said retain, load asks again.
         return std::vector{with(header("g9", 5, 9, true), wire(l.live)), with(header("g9", 5, 9, false), wire(l.whole))};
       },
       "", 2, {"g9", 5}},
      {"a digest the copy lacks, then the whole project",
       [&](const Loaded5& l) {
         auto parts = digestsOf(l.live);
         // Only the first digest is spoiled, so one unknown batch is enough to give up the
         // refresh. The second answer has epoch 7 where the first had 5, which shows whose stamp
         // the copy ends with.
         parts[0].set_rows_digest(unknown);
         return std::vector{with(header("g1", 5, 9, true), parts), with(header("g1", 7, 9, false), wire(l.whole))};
       },
       "", 2, {"g1", 7}},
      {"a replace that breaks half-way",
       [&](const Loaded5& l) {
         auto parts = wire(l.whole);
         // Half the parts arrive before the error. The copy must still hold its old rows and
         // stamp, so nothing of the half may remain. With retain false there is one call and no
         // retry.
         parts.resize(parts.size() / 2);
         return std::vector{with(header("g2", 6, 1, false), parts, {grpc::StatusCode::UNAVAILABLE, "the room went away"})};
       },
       "load the project: the room went away", 1, {"g1", 5}},
      {"a refresh whose retry breaks too",
       [&](const Loaded5& l) {
         auto parts = digestsOf(l.live);
         parts[0].set_rows_digest(unknown);
         // The retry gets a header and then a status without a message, so the text falls back to
         // the code's name. Both attempts failed, and the copy is still at g1, epoch 5.
         return std::vector{with(header("g1", 5, 9, true), parts),
                            with(header("g1", 7, 9, false), {}, {grpc::StatusCode::UNAVAILABLE, ""})};
       },
       "load the project: rpc error: code = Unavailable desc = ", 2, {"g1", 5}},
      {"a refused snapshot",
       [&](const Loaded5&) {
         // The status comes before a header, so retain stays false and load does not ask a second
         // time.
         return std::vector{Scripted::Answer{{}, {grpc::StatusCode::PERMISSION_DENIED, "This session is not a member of the room."}}};
       },
       "load the project: This session is not a member of the room.", 1, {"g1", 5}},
      {"a stream without a header", [&](const Loaded5&) { return std::vector{Scripted::Answer{}}; },
       "load the project: EOF", 1, {"g1", 5}},
  };
  for (const auto& c : cases) {
    Loaded5 l;
    ScriptedServer srv;
    srv.service.script = c.script(l);
    // Kept to compare with afterwards: a refresh, a replace and a failure must all leave these
    // same parts, as the answers are made from the same host.
    const auto before = l.held();
    auto got = load(kBg, srv.link(), *l.copy.store);
    if (c.err.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().Message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Message(), c.err) << c.name;
    }
    EXPECT_EQ(srv.service.requests.size(), c.calls) << c.name;
    EXPECT_EQ(l.stamp(), c.stamp) << c.name;
    EXPECT_EQ(l.held(), before) << c.name;  // the host's project either way
    // The first request names the copy's stamp and every batch it holds.
    const auto& req = srv.service.requests.at(0);
    EXPECT_EQ(req.replica_generation(), "g1") << c.name;
    EXPECT_EQ(req.replica_epoch(), 5u) << c.name;
    EXPECT_TRUE(req.cache_rows()) << c.name;
    // Counted after the load, which works because the copy's content is the same before and after
    // in all cases.
    EXPECT_EQ(static_cast<size_t>(req.cached_rows_size()), liveBatches(kBg, *l.copy.store)->size()) << c.name;
    // The second call goes out with the empty stamp: no generation and no digests, which asks for
    // the whole project.
    if (c.calls == 2) {
      EXPECT_EQ(srv.service.requests[1].replica_generation(), "") << c.name;
      EXPECT_EQ(srv.service.requests[1].cached_rows_size(), 0) << c.name;
    }
  }
}

TEST(Load, TheCallersContextEndsAStalledSnapshot) {
  // Cancelled, or past its deadline: no second load follows a refresh cut short.
  for (bool deadline : {false, true}) {
    Loaded5 l;
    ScriptedServer srv;
    // The header says retain and then nothing follows, so the load is stuck inside a refresh, the
    // one kind of failure that load would otherwise try again.
    srv.service.script.push_back({{header("g1", 5, 9, true)}, grpc::Status::OK, true});
    const auto before = l.held();
    auto [ctx, cancel] = deadline ? base::WithTimeout(kBg, std::chrono::milliseconds(300)) : base::WithCancel(kBg);
    std::thread canceller;
    if (!deadline) {
      canceller = std::thread([&, cancel = cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    auto got = load(ctx, srv.link(), *l.copy.store);
    // The server would stall for up to 10 s, so ending within 5 s shows that the context ended the
    // call and not the script.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << deadline;
    // Joined before the ASSERT below: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the program.
    if (canceller.joinable()) canceller.join();
    cancel();
    ASSERT_FALSE(got) << deadline;
    EXPECT_TRUE(got.error().Message().starts_with("load the project: ")) << got.error().Message();
    // One request only. Without the check for an ended context in load, a second call could be
    // made here, since the header did say retain.
    EXPECT_EQ(srv.service.requests.size(), 1u) << deadline;
    EXPECT_EQ(l.stamp(), (store::ReplicaStamp{"g1", 5}));
    EXPECT_EQ(l.held(), before);
  }
}

// One member of a room on the loopback server, holding its Play stream open.
struct Member {
  // The order of members matters for teardown: the stream goes first, then its context, then the
  // stub and the connection they ran on.
  std::unique_ptr<dial::Conn> conn;
  std::unique_ptr<v1::Session::Stub> stub;
  grpc::ClientContext call;
  std::unique_ptr<grpc::ClientReaderWriter<v1::ClientMsg, v1::ServerMsg>> stream;
  std::string token;
  Member(const links::Invite& invite) {
    auto tls = dial::pinned(invite.Fingerprint);
    // The ten seconds cover the dial alone; cancel is called right after it, and the Play stream
    // below has no deadline.
    auto [ctx, cancel] = base::WithTimeout(kBg, std::chrono::seconds(10));
    auto c = dial::Dial(ctx, invite.Addr, *tls, dial::Use::kJoin);
    cancel();
    EXPECT_TRUE(c) << c.error().Message();
    conn = std::move(*c);
    stub = v1::Session::NewStub(conn->Channel());
    dial::PrepareCall(call, dial::Method::kPlay, invite.Room);
    stream = stub->Play(&call);
    v1::ClientMsg hello;
    hello.mutable_hello()->set_protocol(4);
    hello.mutable_hello()->set_schema(21);
    hello.mutable_hello()->set_name("Ann");
    hello.mutable_hello()->set_code(invite.Code);
    stream->Write(hello);
    v1::ServerMsg m;
    // The server's first answer has to be the Welcome, as it brings the token that the Snapshot
    // calls are made with.
    EXPECT_TRUE(stream->Read(&m) && m.has_welcome());
    token = m.welcome().token();
  }
  ~Member() {
    // An open Play stream does not end by itself, so it is cancelled first; the reads then run out
    // and Finish can return.
    call.TryCancel();
    for (v1::ServerMsg m; stream->Read(&m);) {
    }
    (void)stream->Finish();
  }
};

TEST(Load, FromTheRoomServerWholeThenAsARefreshOfTheRetainedCopy) {
  Cache cache;
  auto src = store::Store::openAt(kBg, cache.dir.Path() + "/src/project.db", cache.dir.Path() + "/src/blobs",
                                  store::OpenMode::kNormal);
  ASSERT_TRUE(src);
  store::sessiontest::fill(**src);
  base::testing::TempDir data;
  auto cert = testing::MakeCert("room.test");
  auto server = roomtest::RoomServer::Start({data.Path(), cert.cert_pem, cert.key_pem, ""});
  ASSERT_TRUE(server) << server.error().Message();
  auto invite = publish::Publish(kBg, *links::ParseEndpoint((*server)->Link()), **src, "shop", "c0ffee");
  ASSERT_TRUE(invite) << invite.error().Message();
  // The source is closed once it is published. What the guest loads is compared with the room's
  // own store from here on.
  ASSERT_TRUE((*src)->Close());
  const auto room = (*server)->Rooms().at(0);
  Member ann(*invite);
  // Both the channel and the token come from ann, who therefore has to live as long as the link is
  // used.
  const Link link{ann.conn->Channel(), invite->Room, ann.token};
  Place place = cache.Of(invite->Room, invite->Fingerprint);

  Copy copy = mustOpen(place);
  auto first = load(kBg, link, *copy.store);
  // The server's count of row bytes after one full load. It serves as the baseline for the second
  // snapshot and as the size that one has to stay under.
  const int64_t whole = (*server)->SnapshotRowBytes();
  ASSERT_TRUE(first) << first.error().Message();
  // No change has been made since the room was published, so the first load ends at change 0.
  EXPECT_EQ(first->seq, 0u);
  const store::ReplicaStamp stamp = *store::ReadReplicaStamp(kBg, *copy.store);
  EXPECT_FALSE(stamp.Generation.empty());
  EXPECT_EQ(stamp.Epoch, first->epoch);
  EXPECT_EQ(store::sessiontest::partsOf(*copy.store, true), store::sessiontest::partsOf(*room.store, true));
  ASSERT_TRUE(closeCopy(kBg, copy));

  // The room changes one live table while nobody holds the copy.
  ASSERT_TRUE((*server)->Write(room.id, [](store::Store& s) {
    // Written straight into the room's store, so comments is the one table whose rows no longer
    // match a digest the guest holds.
    return store::sessiontest::rawWrite(
        s, {R"(INSERT INTO comments(no, id, frame_id, status, status_actor_kind, status_at, doc) VALUES (3, 'c_3', 'f1', 'open', 'person', 't', '{"text":"new"}'))"});
  }));

  // Rejoining: only the changed batch travels as rows, the rest as digests.
  copy = mustOpen(place);
  ASSERT_FALSE(copy.temp);
  {
    // The same request receiveReplica would send, but read by hand and not stored. This shows
    // which parts carry rows, and leaves the copy as it was for the real refresh below.
    v1::SnapshotRequest req;
    auto batches = liveBatches(kBg, *copy.store);
    ASSERT_TRUE(batches);
    fillRequest(ann.token, stamp, &*batches, req);
    grpc::ClientContext call;
    dial::PrepareCall(call, dial::Method::kSnapshot, invite->Room);
    auto stub = v1::Session::NewStub(ann.conn->Channel());
    auto reader = stub->Snapshot(&call, req);
    std::vector<std::string> with_rows;
    size_t parts = 0;
    int64_t row_bytes = 0;
    for (v1::SnapshotPart p; reader->Read(&p); ++parts) {
      // The header and the parts sent as digests have empty rows. They count as parts but add
      // neither a name nor bytes.
      if (!p.rows().empty()) with_rows.push_back(p.table());
      row_bytes += static_cast<int64_t>(p.rows().size());
    }
    ASSERT_TRUE(reader->Finish().ok());
    EXPECT_GT(parts, 3u);
    EXPECT_EQ(with_rows, (std::vector<std::string>{"comments"}));
    // The server counts the rows it sent, and none for a digest.
    EXPECT_EQ((*server)->SnapshotRowBytes() - whole, row_bytes);
    EXPECT_LT(row_bytes, whole);
  }
  // Called directly instead of through load, because load would hide a failed refresh behind a
  // whole-project load that ends with the same rows.
  Received again = receiveReplica(kBg, link, *copy.store, stamp);
  ASSERT_TRUE(again.loaded) << again.loaded.error().Message();
  EXPECT_TRUE(again.retain);
  // The room's change altered neither generation nor epoch, so the stamp the copy was left with
  // still fits and a refresh was possible.
  EXPECT_EQ(*store::ReadReplicaStamp(kBg, *copy.store), stamp);
  EXPECT_EQ(store::sessiontest::partsOf(*copy.store, true), store::sessiontest::partsOf(*room.store, true));
  EXPECT_TRUE(closeCopy(kBg, copy));
}

}  // namespace
}  // namespace tandrel::rooms::load
