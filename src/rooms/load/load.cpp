// Opening the copy under its lease, and one Snapshot call read into it as a
// single transaction of the store's loaders.
#include "rooms/load/load.h"

#include <grpcpp/grpcpp.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/sha256.h"
#include "rooms/dial/dial.h"
#include "rooms/links/links.h"
#include "rooms/proto/session.grpc.pb.h"
#include "paths/files.h"
#include "platform/confined/remove_tree.h"
#include "upkeep/joined/prune.h"
#include "store/engine/aside.h"
#include "store/session/copy.h"
#include "store/store.h"
#include "store/session/snapshot.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::load {
namespace {

namespace fs = std::filesystem;

// An open that finds the lease taken costs this whole wait before the temporary copy is made; with
// a retry every 50 ms that is about forty tries.
constexpr auto kLeaseWait = std::chrono::seconds(2);
constexpr auto kLeaseRetry = std::chrono::milliseconds(50);

void logLine(const Place& place, const std::string& message) {
  if (place.log) {
    place.log("mp: " + message);
  } else {
    base::LogLine("mp", message);
  }
}

// Every missing folder of path made with mode 0700.
base::Status makeDirs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::PathErrno("mkdir", path, ENOTDIR));
  }
  const fs::path parent = fs::path(path).parent_path();
  // Parents come first: with only /a present, /a/b/c makes /a/b and then /a/b/c. The recursion
  // stops at a path that exists, at the empty parent of a relative path, or at the root, which is
  // its own parent.
  if (!parent.empty() && parent != fs::path(path)) TRY_STATUS(makeDirs(parent.string()));
  // EEXIST passes because another process may make the same folder between the stat and this call.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return base::Fail(base::PathErrno("mkdir", path, errno));
  return base::Ok();
}

std::string digestOf(std::string_view rows) {
  // The digest stays 32 raw bytes, not hex: the same bytes travel in cached_rows and come back in
  // rows_digest as the key to look up.
  std::string d(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(rows.data()), rows.size(), reinterpret_cast<unsigned char*>(d.data()));
  return d;
}

std::shared_ptr<store::Store> openStore(const base::Context& ctx, const Place& place, const std::string& room_dir,
                                        const std::string& dir, base::Status* failed) {
  // The database belongs to one copy but the blobs folder to the room, so a temporary copy shares
  // blobs with the retained one, and removing its folder leaves them in place.
  auto s = store::OpenCopy(ctx, (fs::path(dir) / "copy.db").string(), (fs::path(room_dir) / "blobs").string(),
                           place.fetch);
  if (!s) {
    *failed = base::Fail(s.error());
    return nullptr;
  }
  return *s;
}

// A Snapshot stream that is always finished: one that ends early (a loader
// failure, the caller leaving) is cancelled and drained first.
class Stream {
 public:
  Stream(const Link& link, const base::Context& ctx, const v1::SnapshotRequest& req)
      : stub_(v1::Session::NewStub(link.channel)) {
    dial::PrepareCall(call_, dial::Method::kSnapshot, link.room);
    if (auto d = ctx.Deadline()) {
      // gRPC is given a system_clock time here, so what is left on base::Clock is added to now:
      // 300 ms left becomes now plus 300 ms.
      call_.set_deadline(std::chrono::system_clock::now() +
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(*d - base::Clock::now()));
    }
    reader_ = stub_->Snapshot(&call_, req);
    onDone_ = ctx.OnDone([this] { call_.TryCancel(); });
  }
  ~Stream() {
    onDone_ = {};
    if (!finished_) {
      call_.TryCancel();
      // A synchronous reader is read to its end before Finish; the cancel above makes that end
      // come soon instead of after the rest of the snapshot.
      for (v1::SnapshotPart drop; reader_->Read(&drop);) {
      }
      (void)reader_->Finish();
    }
  }
  // The next message, or the end of the stream as store::ErrEOF, or its status.
  base::Status Read(v1::SnapshotPart& msg) {
    if (finished_) return base::Fail(store::ErrEOF);
    if (reader_->Read(&msg)) return base::Ok();
    // Finish may run only once for a call, so the flag keeps later Reads and the destructor from
    // calling it again.
    finished_ = true;
    const grpc::Status st = reader_->Finish();
    return base::Fail(st.ok() ? store::ErrEOF : dial::StatusError(st));
  }

 private:
  std::unique_ptr<v1::Session::Stub> stub_;
  grpc::ClientContext call_;
  std::unique_ptr<grpc::ClientReader<v1::SnapshotPart>> reader_;
  base::Context::Registration onDone_;
  bool finished_ = false;
};

// The server's words, cleaned, with the status kept: a load the connection's
// end cut short reads as the dropped connection it was.
base::Error loadFailed(const base::Error& err) {
  base::Error words = base::Errorf("load the project: %w", dial::plain(err));
  // The words alone would lose the gRPC code, so an RpcStatus found in err is attached again.
  // Errors without one, such as ErrUnknownBatch or the EOF of a missing header, are only wrapped.
  if (const auto* rpc = base::As<dial::RpcStatus>(err)) return base::WithPayload(words.Message(), *rpc, {words});
  return words;
}

}  // namespace

std::string roomFolderKey(std::string_view fingerprint, std::string_view room, std::string_view root_commit) {
  // The separators keep the parts distinct: "ab" with "c" and "a" with "bc" hash differently. A
  // change of order or separator would move rooms to new folders, and their retained copies would
  // no longer be found.
  base::Sha256 h;
  h.Update(fingerprint);
  h.Update("/");
  h.Update(room);
  h.Update("/");
  h.Update(root_commit);
  return h.HexSum();
}

base::Result<Copy> openCopy(const base::Context& ctx, const Place& place) {
  if (!links::IsToken(place.room)) return base::Fail(ErrOldInvite);
  const std::string room_dir =
      (fs::path(place.joined) / roomFolderKey(place.fingerprint, place.room, place.root_commit)).string();
  TRY_STATUS(makeDirs(room_dir));
  Copy copy;
  // Failing to get the retained copy is no error for the caller; only a failed temporary one is
  // returned.
  if (!openReplica(ctx, place, room_dir, copy)) TRY_STATUS(openTempCopy(ctx, place, room_dir, copy));
  upkeep::joined::PruneOptions prune;
  prune.Current = room_dir;
  if (auto pruned = upkeep::joined::Prune(place.joined, prune); !pruned) {
    logLine(place, base::Sprintf("prune joined cache: %v", pruned.error()));
  }
  return copy;
}

bool openReplica(const base::Context& ctx, const Place& place, const std::string& room_dir, Copy& out) {
  const std::string dir = (fs::path(room_dir) / "replica-v1").string();
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  auto lease = filelock::OpenLockFile((fs::path(dir) / "lease").string(), 0600);
  if (!lease) return false;
  auto [wait, cancel] = base::WithTimeout(ctx, kLeaseWait);
  const base::Status held = filelock::Wait(wait, *lease, kLeaseRetry);
  cancel();
  if (!held) return false;
  base::Status failed;
  std::shared_ptr<store::Store> s = openStore(ctx, place, room_dir, dir, &failed);
  // A damaged copy is set aside, under the lease, and made again empty: the
  // next load fills it from the room, and the queue beside it stays usable.
  const std::string db = (fs::path(dir) / "copy.db").string();
  // Only an error that Damaged recognises moves the file; a blobs path that is no folder, for one,
  // leaves copy.db where it is.
  if (!s && store::Damaged(failed.error(), db)) {
    auto moved = store::SetAside(db, "damaged", store::AsideStamp());
    if (moved) {
      logLine(place, base::Sprintf("open retained copy: %v; set aside as %s", failed.error(), *moved));
      s = openStore(ctx, place, room_dir, dir, &failed);
    } else {
      failed = base::Fail(base::Join({failed.error(), moved.error()}));
    }
  }
  if (!s) {
    (void)lease->Close();
    logLine(place, base::Sprintf("open retained copy: %v", failed.error()));
    return false;
  }
  out.store = std::move(s);
  out.dir = dir;
  out.lease = std::move(*lease);
  out.temp = false;
  return true;
}

base::Status openTempCopy(const base::Context& ctx, const Place& place, const std::string& room_dir, Copy& out) {
  const std::string dir = TRY(paths::MakeTempDir(room_dir, "copy-"));
  filelock::File lease;
  // Each failure from here on goes through this, so removal of the new folder is tried even when
  // ctx has ended, and an error from it is joined to the first.
  auto fail = [&](base::Error err) -> base::Status {
    (void)lease.Close();
    if (auto removed = platform::RemoveTree(base::WithoutCancel(ctx), dir); !removed) {
      return base::Fail(base::Join({err, removed.error()}));
    }
    return base::Fail(err);
  };
  auto opened = filelock::OpenLockFile((fs::path(dir) / "lease").string(), 0600);
  if (!opened) return fail(opened.error());
  lease = std::move(*opened);
  if (auto locked = filelock::TryLock(lease); !locked) return fail(locked.error());
  base::Status failed;
  std::shared_ptr<store::Store> s = openStore(ctx, place, room_dir, dir, &failed);
  if (!s) return fail(failed.error());
  out.store = std::move(s);
  out.dir = dir;
  out.lease = std::move(lease);
  out.temp = true;
  return base::Ok();
}

base::Status closeCopy(const base::Context& ctx, Copy& copy) {
  std::vector<base::Error> errs;
  if (copy.store) {
    // The store closes before the lease is freed, so the next holder does not meet a database
    // still in use, and the folder goes last. A failed step does not stop the ones after it.
    if (auto st = copy.store->Close(); !st) errs.push_back(st.error());
    copy.store.reset();
  }
  if (auto st = copy.lease.Close(); !st) errs.push_back(st.error());
  if (copy.temp && !copy.dir.empty()) {
    // Leaving runs after the guest's life context ended; the folder must still go.
    if (auto st = platform::RemoveTree(base::WithoutCancel(ctx), copy.dir); !st) errs.push_back(st.error());
  }
  if (errs.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(errs)));
}

void holdBatch(Batches& held, size_t& bytes, std::string rows) {
  // Checked before hashing, so rows that cannot be held cost no digest. The byte limit is
  // inclusive, and a part that is too big does not end the collecting: a smaller later one may
  // still fit.
  if (held.size() >= kMaxBatches || bytes + rows.size() > kMaxBatchBytes) return;
  std::string digest = digestOf(rows);
  if (held.contains(digest)) return;
  bytes += rows.size();
  held.emplace(std::move(digest), std::move(rows));
}

std::optional<Batches> liveBatches(const base::Context& ctx, store::Store& copy) {
  Batches held;
  size_t bytes = 0;
  const base::Status st = store::SnapshotLive(ctx, copy, [&](store::SnapshotPart p) -> base::Status {
    holdBatch(held, bytes, std::move(p.Rows));
    return base::Ok();
  });
  // Batches gathered before the failure are dropped too; the request then carries the stamp but no
  // digests.
  if (!st) return std::nullopt;
  return held;
}

void fillRequest(const std::string& token, const store::ReplicaStamp& stamp, const Batches* batches,
                 v1::SnapshotRequest& req) {
  req.set_token(token);
  req.set_replica_generation(stamp.Generation);
  req.set_replica_epoch(stamp.Epoch);
  if (stamp.Generation.empty() || batches == nullptr) return;
  for (const auto& [digest, rows] : *batches) req.add_cached_rows(digest);
  req.set_cache_rows(req.cached_rows_size() > 0);
}

Received receiveReplica(const base::Context& parent, const Link& link, store::Store& copy,
                        const store::ReplicaStamp& stamp) {
  auto [ctx, cancel] = base::WithCancel(parent);
  // Each return below runs cancel, so the child context does not outlive the call. Declared before
  // stream, the guard is destroyed after it.
  struct Cancel {
    base::CancelFunc fn;
    ~Cancel() { fn(); }
  } cancelled{cancel};

  // Read before the call and kept until the loader is done: digests in the answer are filled from
  // this memory, not from the copy while it is being rewritten.
  std::optional<Batches> batches;
  if (!stamp.Generation.empty()) batches = liveBatches(ctx, copy);
  v1::SnapshotRequest req;
  fillRequest(link.token, stamp, batches ? &*batches : nullptr, req);
  if (!link.channel) return {base::Fail(base::Error("no connection to the room")), false};
  Stream stream(link, ctx, req);

  v1::SnapshotPart header;
  // Without a header retain is reported false, so load makes no second call after a refusal or a
  // lost connection.
  if (auto st = stream.Read(header); !st) return {base::Fail(loadFailed(st.error())), false};
  const bool retain = header.retain_capture();
  const store::ReplicaStamp got{header.replica_generation(), header.epoch()};

  store::NextFunc next = [&]() -> base::Result<store::SnapshotPart> {
    v1::SnapshotPart msg;
    TRY_STATUS(stream.Read(msg));
    store::SnapshotPart part{msg.table(), {msg.columns().begin(), msg.columns().end()}, {}};
    // Empty rows with a 32-byte digest stand for a batch the copy offered. Any other part is taken
    // as sent, also one whose rows are simply empty.
    if (retain && msg.rows().empty() && msg.rows_digest().size() == SHA256_DIGEST_LENGTH) {
      const auto it = batches ? batches->find(msg.rows_digest()) : Batches::const_iterator{};
      if (!batches || it == batches->end()) return base::Fail(ErrUnknownBatch);
      // Copied, not moved: two parts with identical rows share one held batch, so the same digest
      // may be asked for again.
      part.Rows = it->second;
    } else {
      part.Rows = std::move(*msg.mutable_rows());
    }
    return part;
  };
  // Both loaders pull parts through next, which hands on the stream's ErrEOF as the end of the
  // parts; any other error makes the load fail.
  const base::Status st =
      retain ? store::RefreshReplica(ctx, copy, got, next) : store::ReplaceReplica(ctx, copy, got, next);
  if (!st) return {base::Fail(loadFailed(st.error())), retain};
  return {Loaded{header.epoch(), header.seq()}, retain};
}

base::Result<Loaded> load(const base::Context& ctx, const Link& link, store::Store& copy) {
  auto stamp = store::ReadReplicaStamp(ctx, copy);
  if (!stamp) return base::Fail(base::Errorf("read the local copy's stamp: %w", stamp.error()));
  Received first = receiveReplica(ctx, link, copy, *stamp);
  // Only a refresh is tried again. A failed replace already was the whole project, and under an
  // ended context a second call could not succeed.
  if (!first.loaded && first.retain && !ctx.Ended()) {
    // The empty stamp offers no digests and so asks for everything. This result stands either way,
    // which keeps load at two calls at most.
    return receiveReplica(ctx, link, copy, store::ReplicaStamp{}).loaded;
  }
  return std::move(first.loaded);
}

}  // namespace tandrel::rooms::load
