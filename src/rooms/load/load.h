// A guest's copy of the room's project: where it lives in the joined-room
// cache (a retained copy under one lease, or a temporary one when that is
// held), and how the room's snapshot replaces it or refreshes its live set,
// the batches the copy already holds travelling as digests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "filelock/filelock.h"
#include "store/session/replica.h"
#include "store/store.h"

namespace grpc {
class Channel;
}
namespace tandrel::mp::v1 {
class SnapshotRequest;
}

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::load {

inline const base::Error ErrOldInvite = base::Sentinel("Use a current invite from the Tandrel server.");
inline const base::Error ErrUnknownBatch =
    base::Sentinel("the server referenced a live batch the copy does not have");

// Where a live batch of the copy's own goes at most, and how much of it.
inline constexpr size_t kMaxBatches = 8192;
inline constexpr size_t kMaxBatchBytes = 8 << 20;

// The room's folder name in the joined-room cache: hex SHA-256 of
// fingerprint "/" room "/" root commit. (The invite's Code is another key.)
std::string roomFolderKey(std::string_view fingerprint, std::string_view room, std::string_view root_commit);

// What opening the copy needs of the join.
struct Place {
  std::string joined;       // the joined-room cache folder
  std::string fingerprint;  // of the invite
  std::string room;         // the invite's room id
  std::string root_commit;  // as the first Welcome sent it; only hashed
  store::Fetch fetch;       // the guest's blob fetch, for the copy (required)
  // Gets each "mp: " log line whole; absent: the program's log.
  std::function<void(std::string_view line)> log;
};

// The guest's copy fields: the copy, its folder (replica-v1 or a copy-
// folder), the lease held while it is in use, and whether it is temporary.
struct Copy {
  std::shared_ptr<store::Store> store;
  std::string dir;
  filelock::File lease;
  bool temp = false;
};

// Makes the room's folder, opens the retained copy or else a temporary one,
// then prunes the joined-room cache around it. A room id that is not 36
// lower-case hex is refused (ErrOldInvite) before any file is touched.
base::Result<Copy> openCopy(const base::Context& ctx, const Place& place);
// The retained copy, when its lease comes within 2 s and its database opens.
// A database that is damaged is set aside as "copy.db.damaged-<stamp>"
// (kept) and an empty copy made in its place.
bool openReplica(const base::Context& ctx, const Place& place, const std::string& room_dir, Copy& out);
// A fresh copy- folder with its own lease and an empty copy.
base::Status openTempCopy(const base::Context& ctx, const Place& place, const std::string& room_dir,
                          Copy& out);
// Closes the copy and frees its lease; a temporary copy's folder goes too
// (never following a link), also under a context that has ended. The
// errors of every step, joined.
base::Status closeCopy(const base::Context& ctx, Copy& copy);

// The connection the room's calls go over, as the guest holds it now.
struct Link {
  std::shared_ptr<grpc::Channel> channel;
  std::string room;   // for "tandrel-room"
  std::string token;  // the latest Welcome's
};

// Where a load left the copy: the room's epoch and the last change it holds.
struct Loaded {
  uint64_t epoch = 0;
  uint64_t seq = 0;
  bool operator==(const Loaded&) const = default;
};

// Brings the copy up to date with the room. A refused refresh (the room's
// stamp turned out other than the copy's, or a digest it lacks) is followed
// by one whole-project load.
base::Result<Loaded> load(const base::Context& ctx, const Link& link, store::Store& copy);

struct Received {
  base::Result<Loaded> loaded;
  bool retain = false;  // the header asked to keep the captured rows
};
// One Snapshot call with the stamp, read into the copy in one transaction.
Received receiveReplica(const base::Context& ctx, const Link& link, store::Store& copy,
                        const store::ReplicaStamp& stamp);

// Digest (32 bytes) to rows of the copy's own live parts, within the limits
// above; nothing when the copy cannot be read.
using Batches = std::map<std::string, std::string>;
std::optional<Batches> liveBatches(const base::Context& ctx, store::Store& copy);
// Holds rows under their digest while fewer than kMaxBatches are held and
// bytes (the rows held so far) stays within kMaxBatchBytes; rows already
// held, or that do not fit, are passed over.
void holdBatch(Batches& held, size_t& bytes, std::string rows);

// The request receiveReplica sends: token and stamp, and the digests of the
// live batches when the stamp names a generation.
void fillRequest(const std::string& token, const store::ReplicaStamp& stamp, const Batches* batches,
                 v1::SnapshotRequest& req);

}  // namespace tandrel::rooms::load
