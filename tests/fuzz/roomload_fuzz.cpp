// Arbitrary bytes as a room's snapshot stream, as a guest loads it: parts in
// the protocol's binary form, each after a two-byte length (first byte even),
// or in its text form between "%%" lines (first byte odd, which the
// dictionary reaches more easily). The first part is the stream's header.
// The parts replace or refresh a guest's copy of the project, and those the
// copy took go into an empty store through ImportSession; parts of the table "@blob" (a hash as
// their one column, the content as their rows) then arrive as the import's
// blob contents and are read back through ReadSessionBlob.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/text_format.h>
#include <sqlite3.h>

#include "base/context.h"
#include "fuzz_support.h"
#include "rooms/proto/session.pb.h"
#include "store/blobs.h"
#include "store/session/copy.h"
#include "store/session/replica.h"
#include "store/session/snapshot.h"
#include "store/session/transfer.h"
#include "store/store.h"

using namespace tandrel;
namespace v1 = tandrel::mp::v1;

namespace {

struct World {
  fuzz::Scratch scratch;
  std::shared_ptr<store::Store> copy, target;
  World() {
    auto s = store::OpenCopy(base::Background(), scratch.Root() + "/copy.db", scratch.Root() + "/copy-blobs",
                             [](const base::Context&, std::string_view, const auto&) -> base::Status {
                               return base::Fail(base::Error("no blobs while fuzzing"));
                             });
    if (!s) __builtin_trap();
    copy = std::move(*s);
    fresh();
  }
  // The target made afresh after an import landed (which leaves a store that
  // takes no other): a copy of an empty store migrated once, since opening a
  // new store takes a migration's time each run.
  void fresh() {
    if (target && !target->Close()) __builtin_trap();
    target.reset();
    std::error_code ec;
    for (const char* f : {"/target.db", "/target.db-wal", "/target.db-shm", "/target.db-journal", "/target-blobs"}) {
      std::filesystem::remove_all(scratch.Root() + f, ec);
    }
    const std::string pristine = scratch.Root() + "/pristine.db";
    if (!std::filesystem::exists(pristine)) {
      auto s = store::Store::OpenAt(base::Background(), pristine, scratch.Root() + "/pristine-blobs");
      if (!s || !(*s)->Close()) __builtin_trap();
    }
    std::filesystem::copy_file(pristine, scratch.Root() + "/target.db", ec);
    if (ec) __builtin_trap();
    auto s = store::Store::OpenAt(base::Background(), scratch.Root() + "/target.db", scratch.Root() + "/target-blobs");
    if (!s) __builtin_trap();
    target = std::move(*s);
  }
};

std::vector<v1::SnapshotPart> partsOf(const uint8_t* data, size_t size) {
  std::vector<v1::SnapshotPart> out;
  if (size < 1) return out;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    google::protobuf::TextFormat::Parser parser;
    parser.AllowPartialMessage(true);
    while (out.size() < 64) {
      size_t cut = rest.find("\n%%\n");
      v1::SnapshotPart p;
      if (!parser.ParseFromString(std::string(rest.substr(0, cut)), &p)) break;
      out.push_back(std::move(p));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 4);
    }
    return out;
  }
  while (rest.size() >= 2 && out.size() < 64) {
    size_t n = static_cast<uint8_t>(rest[0]) | static_cast<size_t>(static_cast<uint8_t>(rest[1])) << 8;
    rest.remove_prefix(2);
    n = std::min(n, rest.size());
    v1::SnapshotPart p;
    if (!p.ParseFromArray(rest.data(), static_cast<int>(n))) break;
    out.push_back(std::move(p));
    rest.remove_prefix(n);
  }
  return out;
}

// The parts after the header as a stream; "@blob" parts are left to the blobs.
store::NextFunc stream(const std::vector<v1::SnapshotPart>& parts) {
  return [&parts, i = size_t{1}]() mutable -> base::Result<store::SnapshotPart> {
    while (i < parts.size() && parts[i].table() == "@blob") ++i;
    if (i >= parts.size()) return base::Fail(store::ErrEOF);
    const v1::SnapshotPart& m = parts[i++];
    return store::SnapshotPart{m.table(), {m.columns().begin(), m.columns().end()}, m.rows()};
  };
}

}  // namespace

// SQLite's allocations come from one heap taken once: through the
// sanitizer's allocator, its many small ones took most of an input's time.
// Protobuf's words about each refused part are kept quiet: writing them out
// cost more than reading the part.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
  constexpr size_t kHeap = size_t{256} << 20;
  static void* heap = std::malloc(kHeap);
  if (!heap || sqlite3_config(SQLITE_CONFIG_HEAP, heap, static_cast<int>(kHeap), 64) != SQLITE_OK) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  const base::Context ctx = base::Background();
  std::vector<v1::SnapshotPart> parts = partsOf(data, size);
  if (parts.empty()) return 0;
  const v1::SnapshotPart& header = parts[0];
  const store::ReplicaStamp stamp{header.replica_generation(), header.epoch()};
  bool taken = false;
  if (header.retain_capture()) {
    taken = store::RefreshReplica(ctx, *w.copy, stamp, stream(parts)).has_value();
  } else if (store::ReplaceReplica(ctx, *w.copy, stamp, stream(parts))) {
    // What replaced the copy is its stamp now, and refreshing from the same stream holds.
    auto got = store::ReadReplicaStamp(ctx, *w.copy);
    if (!got || got->Generation != stamp.Generation || got->Epoch != stamp.Epoch) __builtin_trap();
    (void)store::RefreshReplica(ctx, *w.copy, stamp, stream(parts));
    taken = true;
  }

  // An import reads every table's columns and leaves a store to make afresh:
  // only streams the replica took, under headers of an odd seq, take that
  // path, so most inputs stay quick.
  if (!taken || header.seq() % 2 == 0 || !store::ImportSession(ctx, *w.target, stream(parts))) return 0;
  std::vector<std::pair<std::string, std::string>> blobs;
  for (const auto& p : parts) {
    if (p.table() == "@blob" && p.columns_size() == 1) blobs.emplace_back(p.columns(0), p.rows());
  }
  size_t next = 0;
  (void)store::ImportSessionBlobs(ctx, *w.target, [&]() -> base::Result<store::SessionBlob> {
    if (next == blobs.size()) return base::Fail(store::ErrEOF);
    const auto& [hash, content] = blobs[next++];
    return store::SessionBlob{hash, store::BytesReader(std::string_view(content))};
  });
  for (const auto& [hash, content] : blobs) {
    (void)store::ReadSessionBlob(ctx, *w.target, hash, [](int64_t, const store::Reader& r) -> base::Status {
      uint8_t buf[4096];
      for (;;) {
        size_t n = TRY(r(buf));
        if (n == 0) return base::Ok();
      }
    });
  }
  w.fresh();
  return 0;
}
