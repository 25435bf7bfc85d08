// A project exported from one store and imported into a fresh one, and every
// refusal of a broken stream, blob or store along the way.
#include "store/session/transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/format.h"
#include "paths/paths.h"
#include "store/engine/errors.h"
#include "store/session/changes.h"
#include "store/session/testing/fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using sessiontest::kBg;
using sessiontest::partsFrom;

// The order matters to the tests: blobs[0] has 5 bytes and blobs[1] 102,400, both inline, and
// blobs[2] is the 200,000 bytes kept in a file.
struct Stream {
  std::vector<SnapshotPart> parts;
  std::vector<std::pair<std::string, std::string>> blobs;  // hash, content
};

base::Result<std::string> readAll(const Reader& r) {
  std::string out;
  uint8_t buf[4096];
  for (;;) {
    size_t n = TRY(r(buf));
    if (n == 0) return out;
    out.append(reinterpret_cast<char*>(buf), n);
  }
}

// on_part runs inside the export, after ExportSession has taken its first data version and before
// the part is kept, so a test can write to the store at just that moment.
base::Status exportTo(Store& s, Stream& out, const std::function<void()>& on_part = {}) {
  return ExportSession(
      kBg, s,
      [&](SnapshotPart p) -> base::Status {
        if (on_part) on_part();
        out.parts.push_back(std::move(p));
        return base::Ok();
      },
      [&](std::string_view hash, const Reader& r) -> base::Status {
        // The content is copied out during the call, because readStored closes a blob's file as
        // soon as the sink returns.
        out.blobs.emplace_back(std::string(hash), TRY(readAll(r)));
        return base::Ok();
      });
}

// Holds a reference to blobs and a position of its own: the vector must outlive the function, and
// each call of blobsFrom starts the stream from the beginning.
NextBlobFunc blobsFrom(const std::vector<std::pair<std::string, std::string>>& blobs) {
  return [&blobs, i = size_t{0}]() mutable -> base::Result<SessionBlob> {
    if (i == blobs.size()) return base::Fail(ErrEOF);
    const auto& [h, c] = blobs[i++];
    return SessionBlob{h, BytesReader(std::string_view(c))};
  };
}

std::string shell(const std::string& db, const std::string& sql) {
  auto ran = storetest::Shell(db, sql, "");
  EXPECT_EQ(ran.Status, 0) << ran.Stdout;
  return ran.Stdout;
}

// How the two files' dumps differ, the migration dates (each store's own) aside.
std::string dumpDiff(const std::string& a, const std::string& b) {
  // Process substitution is a bash feature, hence the bash -c below. An empty result means equal
  // dumps; a difference is cut to 40 lines of 300 characters.
  auto dump = [](const std::string& db) {
    return "<(sqlite3 " + db + " .dump | grep -v '^INSERT INTO schema_migrations')";
  };
  auto ran = base::testing::Run("bash -c " +
                                base::testing::ShellQuote("diff " + dump(a) + " " + dump(b) + " | cut -c1-300 | head -40"));
  return ran.Stdout;
}

class TransferTest : public storetest::StoreTest {
 protected:
  // Each test starts with a filled source, its export in memory and an empty target. The export is
  // taken here, before a test changes the source.
  void SetUp() override {
    StoreTest::SetUp();
    hashes_ = sessiontest::fill(store());
    ASSERT_TRUE(exportTo(store(), stream_));
    auto t = Store::OpenAt(kBg, targetDB(), dir_ / "target_blobs");
    ASSERT_TRUE(t) << t.error().Message();
    target_ = *t;
  }
  void TearDown() override {
    if (target_) {
      EXPECT_TRUE(target_->Close());
    }
    StoreTest::TearDown();
  }
  std::string targetDB() const { return dir_ / "target.db"; }
  std::string liveRows(const std::string& db) {
    return shell(db, "SELECT count(*) FROM handoffs; SELECT count(*) FROM blobs; SELECT * FROM derive_state;");
  }

  std::vector<std::string> hashes_;
  Stream stream_;
  std::shared_ptr<Store> target_;
};

TEST_F(TransferTest, ExportThenImportGivesTheSameProject) {
  // The rows go first, as each blob is looked up by its row for the size it must have.
  ASSERT_TRUE(ImportSession(kBg, *target_, partsFrom(stream_.parts)));
  auto blobs = ImportSessionBlobs(kBg, *target_, blobsFrom(stream_.blobs));
  ASSERT_TRUE(blobs) << blobs.error().Message();
  EXPECT_EQ(stream_.blobs.size(), 3u);

  // The source as the target should read it: local paths and author traces gone.
  ASSERT_TRUE(sessiontest::rawWrite(
      store(), {"UPDATE projects SET doc = json_remove(doc, '$.path')",
                "UPDATE ingest_state SET run_dir = ''",
                "UPDATE comments SET doc = json_remove(doc, '$.authorId')",
                "UPDATE comment_thread SET doc = json_remove(doc, '$.authorId', '$.byCollaborator')"}));
  // The source was changed after its export, so equal dumps mean that the transfer itself removed
  // these values.
  EXPECT_EQ(dumpDiff(targetDB(), dbPath()), "");
  // foreign_key_check prints a line for each broken reference, so a bare ok from integrity_check
  // means there is none.
  EXPECT_EQ(shell(targetDB(), "PRAGMA foreign_key_check; PRAGMA integrity_check;"), "ok\n");

  auto fresh = Store::OpenAt(kBg, dir_ / "fresh.db", dir_ / "fresh_blobs");
  ASSERT_TRUE(fresh);
  ASSERT_TRUE((*fresh)->Close());
  // The import ran with the triggers set aside; a store that never imported anything shows which
  // ones have to be back afterwards.
  const std::string triggers = "SELECT name, sql FROM sqlite_schema WHERE type = 'trigger' ORDER BY name";
  EXPECT_EQ(shell(targetDB(), triggers), shell(dir_ / "fresh.db", triggers));

  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / "target_blobs")) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Folder and file name joined give the whole hash back, 2 and 62 characters, to compare with
    // the digest that sha256sum prints first.
    const std::string name = e.path().parent_path().filename().string() + e.path().filename().string();
    EXPECT_EQ(shell(dbPath(), ".shell sha256sum " + e.path().string()).substr(0, 64), name);
  }
  // Only the 200,000-byte blob is a file; the one of 102,400 bytes is just small enough to stay in
  // its row.
  EXPECT_EQ(files, 1);
}

TEST_F(TransferTest, RefusesABrokenStreamAndKeepsNothingOfIt) {
  auto with = [&](const std::function<void(std::vector<SnapshotPart>&)>& change) {
    auto parts = stream_.parts;
    change(parts);
    return parts;
  };
  auto partOf = [](std::vector<SnapshotPart>& parts, std::string_view table) -> SnapshotPart& {
    return *std::ranges::find(parts, table, &SnapshotPart::Table);
  };
  // The two cases made with drop pass the checks on each part and fail only in
  // finishSessionImport, after the rows went in, so they also show the rollback.
  auto drop = [&](std::string_view table) {
    return with([=](auto& p) { std::erase_if(p, [&](auto& x) { return x.Table == table; }); });
  };
  const std::string kNoTable = "store: the snapshot contains a table that cannot be transferred";
  // Table names are refused before columns are looked at, so a part under a refused name needs no
  // correct columns or rows. session_log exists in the store but is not among the snapshot's
  // tables.
  struct Case {
    std::string name;
    std::vector<SnapshotPart> parts;
    std::string message;
  } cases[] = {
      {"epic_actor", with([](auto& p) { p.push_back({"epic_actor", {"actor_kind", "actor"}, R"([["person","Ann"]])"}); }), kNoTable},
      {"dropping", with([](auto& p) { p.push_back({"dropping", {"run_id"}, R"([["r1"]])"}); }), kNoTable},
      {"an unknown table", with([](auto& p) { p.push_back({"nope", {"a"}, "[[1]]"}); }), kNoTable},
      {"the engine's own table", with([](auto& p) { p.push_back({"session_log", {"n", "tbl", "k"}, "[[1,\"a\",\"b\"]]"}); }), kNoTable},
      {"a column missing", with([&](auto& p) { partOf(p, "handoffs").Columns.pop_back(); }),
       R"(store: snapshot columns do not match table "handoffs")"},
      {"columns reordered", with([&](auto& p) { std::swap(partOf(p, "handoffs").Columns[0], partOf(p, "handoffs").Columns[1]); }),
       R"(store: snapshot columns do not match table "handoffs")"},
      {"a blob column", with([&](auto& p) { partOf(p, "blobs").Columns.push_back("data"); }),
       R"(store: snapshot columns do not match table "blobs")"},
      {"rows that are an object", with([&](auto& p) { partOf(p, "handoffs").Rows = R"({"no":1})"; }),
       R"(store: snapshot rows for "handoffs" must be a JSON array)"},
      {"rows that are not JSON", with([&](auto& p) { partOf(p, "handoffs").Rows = "[[1,"; }),
       R"(store: snapshot rows for "handoffs" must be a JSON array)"},
      {"a row of the wrong length", with([&](auto& p) { partOf(p, "handoffs").Rows = R"([[1,"h_1","new"]])"; }),
       R"(store: snapshot row does not match table "handoffs")"},
      {"a row that is an object", with([&](auto& p) { partOf(p, "handoffs").Rows = R"([{"no":1}])"; }),
       R"(store: snapshot row does not match table "handoffs")"},
      {"no project state", drop("derive_state"), "store: the snapshot has no project state"},
      {"a replay source without its step", drop("steps"),
       R"(store: the snapshot has a missing reference in "replay_sources")"},
  };
  // Taken once for all cases: a refused import has to leave the store exactly as it was, or the
  // later cases fail too.
  const std::string before = shell(targetDB(), ".dump");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = ImportSession(kBg, *target_, partsFrom(c.parts));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.message);
    EXPECT_TRUE(shell(targetDB(), ".dump") == before);
  }

  // A stream that breaks half-way.
  size_t given = 0;
  auto broken = [&]() -> base::Result<SnapshotPart> {
    // Three parts are already inserted when the error comes, so the unchanged dump shows that they
    // were rolled back.
    if (given == 3) return base::Fail(base::Errorf("connection reset"));
    return stream_.parts[given++];
  };
  auto st = ImportSession(kBg, *target_, broken);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "connection reset");
  EXPECT_TRUE(shell(targetDB(), ".dump") == before);
}

TEST_F(TransferTest, ImportsOnlyIntoAnEmptyIdleStore) {
  // The source holds comments; an armed log makes a store busy with a session.
  auto st = ImportSession(kBg, store(), partsFrom(stream_.parts));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "store: a session can only be imported into an empty project");
  // The target has no rows of its own, so what refuses it now is the armed log, which
  // emptySessionStore looks at first.
  ASSERT_TRUE(StartChanges(kBg, *target_));
  st = ImportSession(kBg, *target_, partsFrom(stream_.parts));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "store: the project already has a running session");
}

// The first run reads part of the stream and turns busy; a second run would
// commit only the rest, so it is refused and nothing stays.
TEST_F(TransferTest, NeverRunsTwiceOverOneStream) {
  const std::string before = shell(targetDB(), ".dump");
  size_t given = 0;
  auto busy = [&]() -> base::Result<SnapshotPart> {
    // The busy error makes writeTx start over. In the second run the flag in ImportSession is
    // already set, so ErrStreamRetried comes back before another part is read.
    if (given == 1) return base::Fail(MakeSqliteError(kSqliteBusy, "database is locked"));
    return stream_.parts[given++];
  };
  auto st = ImportSession(kBg, *target_, busy);
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrStreamRetried)) << st.error().Message();
  EXPECT_TRUE(shell(targetDB(), ".dump") == before);
  // The refusal belongs to that one call: a new call with a new stream succeeds on the same store.
  EXPECT_TRUE(ImportSession(kBg, *target_, partsFrom(stream_.parts)));
}

TEST_F(TransferTest, AWriteDuringTheExportFailsIt) {
  Stream again;
  bool wrote = false;
  auto st = exportTo(store(), again, [&] {
    // One write is enough, on the first part; wrote also records that it really succeeded.
    if (!wrote) wrote = static_cast<bool>(sessiontest::rawWrite(store(), {"UPDATE handoffs SET state = 'done'"}));
  });
  ASSERT_TRUE(wrote);
  // The stream can be complete by now, since the versions are compared only after the last blob
  // went out.
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "the project changed during the transfer. Try again when its writes are finished");
}

// Inline contents go to the writer 64 to a transaction, the rest in a last one.
TEST_F(TransferTest, WritesSmallBlobsSixtyFourToATransaction) {
  // With the fixture's two inline blobs, 130 small ones.
  for (int i = 0; i < 128; ++i) {
    const std::string bytes = "small blob " + std::to_string(i);
    ASSERT_TRUE(PutBlob(kBg, store(), BytesReader(std::string_view(bytes))));
  }
  Stream stream;
  ASSERT_TRUE(exportTo(store(), stream));
  ASSERT_EQ(stream.blobs.size(), 131u);
  ASSERT_TRUE(ImportSession(kBg, *target_, partsFrom(stream.parts)));

  const auto seen = storetest::TracedSQL(*target_, [&] {
    auto st = ImportSessionBlobs(kBg, *target_, blobsFrom(stream.blobs));
    ASSERT_TRUE(st) << st.error().Message();
  });
  std::vector<int> batches;
  for (const auto& sql : seen) {
    // Each BEGIN opens a new count, so a transaction without an update would show up as a 0 in the
    // list.
    if (sql.starts_with("BEGIN")) batches.push_back(0);
    if (sql.starts_with("UPDATE blobs SET data")) {
      ASSERT_FALSE(batches.empty()) << "an update outside a transaction";
      ++batches.back();
    }
  }
  // 130 inline updates: the queue is flushed at 64 twice and 2 are left. The file blob queues
  // nothing.
  EXPECT_EQ(batches, (std::vector<int>{64, 64, 2}));
  EXPECT_EQ(shell(targetDB(), "SELECT count(*) FROM blobs WHERE data IS NOT NULL"), "130\n");
}

TEST_F(TransferTest, RefusesBlobsThatAreNotWhatTheirRowsSay) {
  ASSERT_TRUE(ImportSession(kBg, *target_, partsFrom(stream_.parts)));
  const auto& small = stream_.blobs[0];
  const auto& file = stream_.blobs[2];
  // IsBlobHash takes lower case only, so the same digest in capitals is refused before a row is
  // looked up.
  std::string upper = small.first;
  std::ranges::transform(upper, upper.begin(), ::toupper);
  // Well formed, so it passes the check of the hash's form and fails at the row lookup.
  const std::string absent(64, '0');
  using Blobs = std::vector<std::pair<std::string, std::string>>;
  // Small blobs are compared by length first, and zzzzz has the right 5 bytes, so that case gets
  // as far as the hash. For file blobs PrepareBlob checks the hash before the sizes are compared,
  // so a byte short or long is reported as a hash mismatch.
  struct Case {
    std::string name;
    Blobs blobs;
    std::string message;
  } cases[] = {
      {"a small blob a byte short", {{small.first, small.second.substr(1)}},
       base::Sprintf("store: blob's content does not match its hash: blob %s has 4 bytes, want 5", small.first)},
      {"a small blob a byte long", {{small.first, small.second + "x"}},
       base::Sprintf("store: blob's content does not match its hash: blob %s has 6 bytes, want 5", small.first)},
      {"a small blob of another content", {{small.first, "zzzzz"}}, "store: content does not match its declared sha256"},
      {"a file blob a byte short", {{file.first, file.second.substr(1)}}, "store: content does not match its declared sha256"},
      {"a file blob a byte long", {{file.first, file.second + "x"}}, "store: content does not match its declared sha256"},
      {"an upper-case hash", {{upper, small.second}}, "store: invalid snapshot blob hash"},
      {"a hash without a row", {{absent, ""}}, "store: not found: blob " + absent},
      {"a stream without the file blob", {small, stream_.blobs[1]},
       "store: blob file is missing from the folder: " + file.first},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = ImportSessionBlobs(kBg, *target_, blobsFrom(c.blobs));
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Message().starts_with(c.message)) << st.error().Message();
  }
  // The failed runs left nothing in the way: the right contents still go in over what the last
  // case had already written.
  EXPECT_TRUE(ImportSessionBlobs(kBg, *target_, blobsFrom(stream_.blobs)));
}

TEST_F(TransferTest, ExportRefusesWhatIsNotABlobFile) {
  const std::string& hash = hashes_[2];
  const std::string path = paths::BlobPath(blobDir(), hash);
  const std::string kept = path + ".kept";
  // The real file is moved aside, not deleted: the link points to it and the last case copies it.
  ASSERT_EQ(::rename(path.c_str(), kept.c_str()), 0);
  // The link leads to the right content and is refused all the same. A FIFO opened for reading in
  // the ordinary way would block until a writer came, so the test would hang there instead of
  // failing.
  struct Case {
    std::string name;
    std::function<void()> plant;
  } cases[] = {
      {"a folder", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
      {"a link", [&] { ASSERT_EQ(::symlink(kept.c_str(), path.c_str()), 0); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a file of another size", [&] { std::filesystem::copy_file(kept, path); ::truncate(path.c_str(), 10); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    Stream out;
    auto st = exportTo(store(), out);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "store: blob's content does not match its hash: " + hash);
    std::filesystem::remove(path);
  }
  ASSERT_EQ(::rename(kept.c_str(), path.c_str()), 0);

  // One byte over the limit. checkSessionBlob refuses it from the row, though the file itself is
  // back and whole.
  ASSERT_TRUE(sessiontest::rawWrite(store(), {"UPDATE blobs SET size = 268435457 WHERE hash = '" + hash + "'"}));
  Stream out;
  auto st = exportTo(store(), out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "store: blob's content does not match its hash: invalid snapshot blob metadata");
}

TEST_F(TransferTest, ReadsOneBlobCheckedAgainstItsHash) {
  // Covers both ways through ReadSessionBlob: two inline blobs and one in the folder.
  for (const auto& [hash, bytes] : stream_.blobs) {
    std::string got;
    auto st = ReadSessionBlob(kBg, store(), hash, [&](int64_t size, const Reader& r) -> base::Status {
      EXPECT_EQ(size, static_cast<int64_t>(bytes.size()));
      got = TRY(readAll(r));
      return base::Ok();
    });
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(got, bytes);
  }
  const std::string& hash = hashes_[2];
  std::string upper = hash;
  std::ranges::transform(upper, upper.begin(), ::toupper);
  auto none = ReadSessionBlob(kBg, store(), upper, [](int64_t, const Reader&) { return base::Ok(); });
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "store: not found");
  auto half = ReadSessionBlob(kBg, store(), hash, [](int64_t, const Reader& r) -> base::Status {
    uint8_t buf[1000];
    // Takes at most 1,000 of 200,000 bytes and reports success, so the digest of what was read
    // can't match.
    TRY(r(buf));
    return base::Ok();
  });
  ASSERT_FALSE(half);
  EXPECT_TRUE(base::Is(half.error(), ErrContentMismatch)) << half.error().Message();
  auto failing = ReadSessionBlob(kBg, store(), hash, [](int64_t, const Reader&) -> base::Status {
    // Nothing was read, so the hash would not match either; the callback's own error has to win.
    return base::Fail(base::Errorf("sink gone"));
  });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().Message(), "sink gone");
}

}  // namespace
}  // namespace tandrel::store
