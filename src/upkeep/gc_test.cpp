// Garbage collection over data and cache folders holding every kind of
// leftover, links planted to a folder outside, in a dry run and a real run.
#include "upkeep/gc.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/json.h"
#include "base/testing/background.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "store/capture/ingest.h"
#include "store/capture/runs.h"
#include "store/store.h"
#include "upkeep/testing/fixture.h"

namespace tandrel::upkeep {
namespace {

using namespace std::chrono_literals;
using namespace testing;

using base::testing::kBg;
// The ids repeat one digit 40 or 64 times. The dry run test counts exactly these four as projects;
// the folder called named also holds a project.db, yet is not among them.
const std::string kSwept(40, '1');    // a store with an unreferenced blob
const std::string kRunning(40, '2');  // a store with a running ingest
const std::string kEmpty(64, '3');    // an empty store
const std::string kRecent(64, '4');   // an empty store listed in recents.json

// Measures a folder independently of the report, to check its byte totals. The iterator does not
// descend into linked folders, and symlink_status leaves out links to files, so the outside folder
// never adds to the sum.
int64_t regularBytes(const fs::path& root) {
  int64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.symlink_status().type() == fs::file_type::regular) n += static_cast<int64_t>(e.file_size());
  }
  return n;
}

// Each test builds its own tree on disk. The order of the members matters: data and cache are made
// from dir, and projects from data, in the order they are declared.
struct Folders {
  base::testing::TempDir dir;
  Outside outside;
  fs::path data = fs::path(dir.Path()) / "data";
  fs::path cache = fs::path(dir.Path()) / "cache";
  fs::path projects = data / "projects";

  // Opens the store of one id, making it when the folder is new. The constructor closes each store
  // it opens here, so no handle of the test is open while GC runs.
  std::shared_ptr<store::Store> open(const std::string& id) {
    auto s = store::Store::OpenAt(kBg, (projects / id / "project.db").string(),
                                  (projects / id / "blobs" / "sha256").string());
    EXPECT_TRUE(s) << s.error().Message();
    return *s;
  }

  Folders() {
    // Ten bytes, which the report must give as the size of the legacy-rigs item.
    Put(data / "rigs" / "rig.json", "0123456789");
    fs::create_directories(cache);
    // Must go as a link: the folder it points to has to be intact afterwards.
    fs::create_directory_symlink(outside.Path(), cache / "rails-rigs");
    // Strays: a person's code folder and notes stay, our own leftovers go.
    Put(projects / "code" / ".git" / "HEAD", "ref: refs/heads/main\n");
    Put(projects / "code" / "main.c", "int main(void) { return 0; }\n");
    Put(projects / "notes.txt", "my notes");
    // The size reported for old-layout is the sum of its files: 3 bytes of "wal" and 4 of "blob"
    // make 7.
    Put(projects / "old-layout" / "project.db-wal", "wal");
    Put(projects / "old-layout" / "blobs" / "sha256" / "ab" / "cdef", "blob");
    Put(projects / "project.db-journal", "journal");
    Put(projects / ".hidden" / "x", "hidden");
    // A project.db with content in a folder whose name is not a project id; it has to stay.
    Put(projects / "named" / "project.db", "not empty");
    fs::create_directories(projects);
    // Three links that carry the names of leftovers or stand among them. All are kept as links,
    // and plain/blobs must not make its parent pass for an old project folder by way of the link.
    fs::create_directory_symlink(outside.Path(), projects / "linked");
    fs::create_symlink(outside.Path() / "precious.txt", projects / "project.db-shm");
    fs::create_directories(projects / "plain");
    fs::create_directory_symlink(outside.Path(), projects / "plain" / "blobs");

    {
      auto s = open(kSwept);
      // No run refers to this blob, so it is the one the sweep must count in SweptBlobs.
      auto blob = store::PutBlob(kBg, *s, store::BytesReader(std::string(200000, 'z')));
      EXPECT_TRUE(blob) << blob.error().Message();
      // The landed run gives this store a record of its own. The test expects it to stay under
      // PruneEmptyProjects, while kEmpty, which has no run, is removed.
      model::Run run;
      run.ID = "landed";
      EXPECT_TRUE(store::AddRun(kBg, *s, run));
      EXPECT_TRUE(s->Close());
    }
    // The two ages lie on either side of one hour: the file of 61 minutes is swept and the one of
    // 59 minutes stays, so AnchorBlobs is 1.
    Put(projects / kSwept / "anchor-blobs" / "aa" / std::string(38, 'a'), "61 min", 61min);
    Put(projects / kSwept / "anchor-blobs" / "aa" / std::string(38, 'b'), "59 min", 59min);
    Put(projects / kSwept / "discovery", "left over");
    {
      // The ingest is begun and never finished, so the run stays "running" after the store is
      // closed. It names the held job folder in the cache, which ties that folder's fate to this
      // store.
      auto s = open(kRunning);
      model::Run run;
      run.ID = "live";
      run.Status = "running";
      auto begun = store::BeginIngest(kBg, *s, (cache / "runs" / "held" / "run").string(), "", run,
                                      {});
      EXPECT_TRUE(begun) << begun.error().Message();
      // Nothing refers to this blob either, but SweptBlobs must be 0 here because a capture is in
      // progress.
      EXPECT_TRUE(store::PutBlob(kBg, *s, store::BytesReader(std::string(150000, 'y'))));
      EXPECT_TRUE(s->Close());
    }
    // Both stores are made alike; only the entry in recents.json sets kRecent apart and keeps it.
    for (const std::string& id : {kEmpty, kRecent}) EXPECT_TRUE(open(id)->Close());
    // The second entry has no rootCommit, so the reader of the list has to cope with entries that
    // name no project.
    Put(data / "recents.json", R"([{"rootCommit":")" + kRecent + R"(","name":"x"},{}])");

    // At ten days this is older than the job "old", which is removed, so only the running ingest
    // can be what keeps it. Files are put first and folders aged after, since adding an entry
    // renews a folder's mtime.
    Put(cache / "runs" / "held" / "run" / "trace.ndjson", "{}\n", 10 * 24h);
    Age(cache / "runs" / "held" / "run", 10 * 24h);
    Age(cache / "runs" / "held", 10 * 24h);
    Put(cache / "runs" / "old" / "run" / "trace.ndjson", "{}\n", 9 * 24h);
    Age(cache / "runs" / "old" / "run", 9 * 24h);
    Age(cache / "runs" / "old", 9 * 24h);
    // Adding the link renews the mtime of the old folder itself, and the job must still be removed
    // as an old one. Its removal must not reach through the link.
    fs::create_directory_symlink(outside.Path(), cache / "runs" / "old" / "outside");
    Age(cache / "runs" / "old" / "outside", 9 * 24h);
    fs::create_directories(cache / "runs" / "fresh");
    Age(cache / "runs" / "fresh", 5min);
    // The room in the data folder and the one put into the cache below have the same age. Only the
    // first goes, so its place decides and not its age.
    Put(data / "joined" / std::string(64, 'a') / "replica-v1" / "copy.db", "legacy", 24h);
    Put(data / "joined" / ".author-key", std::string(32, 'k'));
    Put(cache / "joined" / std::string(64, 'b') / "replica-v1" / "copy.db", "current", 24h);
    // No store here has a project or blob of this name, and the folder is aged by two hours. Its 5
    // bytes and the 4 of the crop below are the totals expected later.
    Put(cache / "thumbs" / std::string(64, 'f') / "t.jpg", "thumb");
    Age(cache / "thumbs" / std::string(64, 'f'), 2h);
    Put(cache / "components" / "ff" / (std::string(64, 'f') + "-0-0-1-1.png"), "crop");
  }

  // Now stays zero, so GC uses the clock, which fits files whose ages were set relative to the
  // present. PruneGrants stays off and tests that need it set it themselves.
  GCOptions options(bool dry) {
    GCOptions o;
    o.DataDir = data.string();
    o.CacheDir = cache.string();
    o.DryRun = dry;
    o.PruneEmptyProjects = true;
    return o;
  }
};

// The pointer leads into r.Projects and holds only while the report lives unchanged. It is null
// for an unknown id, so callers assert on it before reading.
const ProjectGC* project(const GCReport& r, const std::string& id) {
  for (const ProjectGC& p : r.Projects) {
    if (p.ID == id) return &p;
  }
  return nullptr;
}

// Compares whole lines. Where a warning ends in the text of a system or store error, the tests
// check its beginning instead.
bool hasWarning(const GCReport& r, const std::string& text) {
  return std::find(r.Warnings.begin(), r.Warnings.end(), text) != r.Warnings.end();
}

// Both runs use the same tree, the dry one first. That works only because it changes nothing,
// which the two listings prove before the real run starts.
TEST(GC, DryRunChangesNothingAndListsWhatTheRealRunRemoves) {
  Folders f;
  const std::string before = Listing(f.dir.Path());
  auto [dry, dry_status] = GC(kBg, f.options(true));
  ASSERT_TRUE(dry_status);
  EXPECT_EQ(Listing(f.dir.Path()), before);
  EXPECT_TRUE(dry.DryRun);
  EXPECT_EQ(dry.DataBytesBefore, regularBytes(f.data));
  EXPECT_EQ(dry.DataBytesAfter, dry.DataBytesBefore);
  EXPECT_EQ(dry.CacheBytesAfter, dry.CacheBytesBefore);
  ASSERT_EQ(dry.Projects.size(), 4u);
  for (const ProjectGC& p : dry.Projects) EXPECT_EQ(p.Skipped, "dry-run") << p.ID;
  EXPECT_EQ(dry.Thumbs, PrunedCount{});
  EXPECT_EQ(dry.Components, PrunedCount{});

  auto [real, real_status] = GC(kBg, f.options(false));
  ASSERT_TRUE(real_status);
  EXPECT_EQ(real.LegacyRemoved, dry.LegacyRemoved);
  EXPECT_EQ(real.StrayProjects, dry.StrayProjects);
  EXPECT_EQ(real.LegacyJoined, dry.LegacyJoined);
  // The dry run reports the key as migrated without moving it, so the real run still finds it to
  // move and reports the same.
  EXPECT_TRUE(dry.AuthorKeyMigrated);
  EXPECT_TRUE(real.AuthorKeyMigrated);
  EXPECT_EQ(real.Joined, dry.Joined);
  // A dry run opens no store, so it cannot know that the held job folder's
  // run is still being landed: only that folder is counted beyond the real run.
  EXPECT_EQ(dry.Runs.Jobs, real.Runs.Jobs + 1);
  // In numbers, the dry run counts two job folders, held and old, and the real run only old. The
  // fresh one counts in neither.
  EXPECT_EQ(real.Runs.Jobs, 1);
  // symlink_status looks at the entry itself. Plain exists would follow a link, and one left
  // behind with a missing target would pass as removed.
  for (const RemovedItem& item : real.LegacyRemoved) EXPECT_FALSE(fs::exists(fs::symlink_status(item.Path)));
  for (const RemovedItem& item : real.StrayProjects) EXPECT_FALSE(fs::exists(fs::symlink_status(item.Path)));
}

// The count is one staging folder and the 7 bytes of "partial". The finished version 1.0 beside it
// has to survive, and the dry run must report the same numbers while leaving the folder there.
TEST(GC, RemovesWhatAKilledAgentInstallLeft) {
  Folders f;
  Put(f.data / "agents" / "tool" / ".install-7" / "download", "partial");
  Put(f.data / "agents" / "tool" / "1.0" / "bin" / "agent", "agent");
  auto [dry, dry_status] = GC(kBg, f.options(true));
  ASSERT_TRUE(dry_status);
  EXPECT_EQ(dry.AgentInstalls, (PrunedCount{1, 7}));
  EXPECT_TRUE(fs::exists(f.data / "agents" / "tool" / ".install-7"));
  auto [r, status] = GC(kBg, f.options(false));
  ASSERT_TRUE(status);
  EXPECT_EQ(r.AgentInstalls, (PrunedCount{1, 7}));
  EXPECT_FALSE(fs::exists(f.data / "agents" / "tool" / ".install-7"));
  EXPECT_TRUE(fs::exists(f.data / "agents" / "tool" / "1.0" / "bin" / "agent"));
}

// Opening a store can create files next to the database. After the failed open project.db must be
// the only entry, while the project is still reported, with the reason in Skipped, and GC as a
// whole succeeds.
TEST(GC, AProjectItCannotOpenGetsNothingWritten) {
  Folders f;
  const std::string id(40, '5');
  Put(f.projects / id / "project.db", "not a database, but not empty either");
  auto [r, status] = GC(kBg, f.options(false));
  ASSERT_TRUE(status);
  const ProjectGC* p = project(r, id);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->Skipped, "");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(f.projects / id)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"project.db"});
}

// Goes through the report step by step and checks each figure against what is left on disk.
TEST(GC, RemovesLeftoversAndKeepsWhatIsInUse) {
  Folders f;
  EXPECT_TRUE(fs::exists(f.data / "joined" / ".author-key"));
  EXPECT_FALSE(fs::exists(f.data / "author.key"));
  auto [r, status] = GC(kBg, f.options(false));
  ASSERT_TRUE(status);
  // The totals are measured after the last change, so they include author.key, which the run
  // itself adds to the data folder.
  EXPECT_EQ(r.DataBytesAfter, regularBytes(f.data));
  EXPECT_EQ(r.CacheBytesAfter, regularBytes(f.cache));
  EXPECT_TRUE(f.outside.Intact());

  ASSERT_EQ(r.LegacyRemoved.size(), 2u);
  EXPECT_EQ(r.LegacyRemoved[0], (RemovedItem{(f.data / "rigs").string(), "legacy-rigs", 10}));
  EXPECT_EQ(r.LegacyRemoved[1].Kind, "legacy-rails-rigs");
  // The whole list is compared, so a kept stray such as code or notes.txt appearing in it would
  // fail here as well.
  EXPECT_EQ(r.StrayProjects,
            (std::vector<RemovedItem>{{(f.projects / "old-layout").string(), "stray-project-dir", 7},
                                      {(f.projects / "project.db-journal").string(),
                                       "stray-project-file", 7}}));
  EXPECT_TRUE(fs::exists(f.projects / "code" / "main.c"));
  EXPECT_TRUE(fs::exists(f.projects / "notes.txt"));
  EXPECT_TRUE(fs::exists(f.projects / ".hidden"));
  EXPECT_TRUE(fs::exists(f.projects / "named" / "project.db"));
  EXPECT_TRUE(fs::is_symlink(f.projects / "linked"));
  EXPECT_TRUE(fs::is_symlink(f.projects / "project.db-shm"));
  EXPECT_TRUE(fs::is_symlink(f.projects / "plain" / "blobs"));
  EXPECT_TRUE(hasWarning(r, "keep " + (f.projects / "code").string() + ": Tandrel did not make it"));
  EXPECT_TRUE(hasWarning(r, "keep " + (f.projects / "notes.txt").string() + ": Tandrel did not make it"));

  const ProjectGC* swept = project(r, kSwept);
  ASSERT_NE(swept, nullptr);
  EXPECT_EQ(swept->Skipped, "");
  EXPECT_EQ(swept->SweptBlobs, 1);
  EXPECT_EQ(swept->AnchorBlobs, 1);
  EXPECT_FALSE(fs::exists(f.projects / kSwept / "anchor-blobs" / "aa" / std::string(38, 'a')));
  EXPECT_TRUE(fs::exists(f.projects / kSwept / "anchor-blobs" / "aa" / std::string(38, 'b')));
  EXPECT_FALSE(fs::exists(f.projects / kSwept / "discovery"));

  const ProjectGC* running = project(r, kRunning);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->Skipped, "capture in progress");
  EXPECT_EQ(running->SweptBlobs, 0);
  // A project with a capture in progress is left as it was, to the byte.
  EXPECT_EQ(running->BytesAfter, running->BytesBefore);
  EXPECT_TRUE(fs::exists(f.cache / "runs" / "held" / "run" / "trace.ndjson"));

  const ProjectGC* empty = project(r, kEmpty);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->RemovedEmpty);
  EXPECT_FALSE(fs::exists(f.projects / kEmpty));
  EXPECT_TRUE(fs::exists(f.projects / kRecent / "project.db"));

  EXPECT_EQ(r.LegacyJoined, (joined::Pruned{1, 0, 0, 6}));  // every room of the older folder
  EXPECT_EQ(r.Joined, joined::Pruned{});
  EXPECT_TRUE(r.AuthorKeyMigrated) << ::testing::PrintToString(r.Warnings);
  EXPECT_EQ(fs::status(f.data / "author.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The key has arrived whole before the older folder is gone; losing it would change the author
  // tokens derived from it.
  EXPECT_EQ(fs::file_size(f.data / "author.key"), 32u);
  EXPECT_FALSE(fs::exists(f.data / "joined"));  // retired once only the older key was left
  EXPECT_TRUE(fs::exists(f.cache / "joined" / std::string(64, 'b')));
  EXPECT_EQ(r.Runs.Jobs, 1);
  EXPECT_FALSE(fs::exists(f.cache / "runs" / "old"));
  EXPECT_TRUE(fs::exists(f.cache / "runs" / "fresh"));
  EXPECT_EQ(r.Thumbs, (PrunedCount{1, 5}));
  EXPECT_EQ(r.Components, (PrunedCount{1, 4}));
  EXPECT_EQ(r.Grants, coreproc::GrantsPruned{});

  // The projects are ordered largest first.
  for (size_t i = 1; i < r.Projects.size(); ++i) {
    EXPECT_GE(r.Projects[i - 1].BytesBefore, r.Projects[i].BytesBefore);
  }
}

// Thumbnails can be judged only when every store can be read: one that cannot be opened might
// still need them. So the same old thumbnail folder that the test above sees removed has to stay.
TEST(GC, ABrokenStoreWithholdsThumbnailPruningAndCancellingStopsBetweenSteps) {
  Folders f;
  Put(f.projects / std::string(40, '9') / "project.db", "this is not a store at all, no.");
  // A folder in the place of the grants file makes that step fail, which must give a warning and
  // leave the status good.
  fs::create_directories(f.data / "trust" / "grants.json");
  GCOptions o = f.options(false);
  o.PruneGrants = true;
  auto [r, status] = GC(kBg, o);
  ASSERT_TRUE(status);
  EXPECT_TRUE(std::any_of(r.Warnings.begin(), r.Warnings.end(), [](const std::string& w) {
    return w.starts_with("prune trust grants: ");
  }));
  EXPECT_TRUE(std::any_of(r.Warnings.begin(), r.Warnings.end(), [](const std::string& w) {
    return w.starts_with("open project " + std::string(40, '9') + ": ");
  }));
  const ProjectGC* broken = project(r, std::string(40, '9'));
  ASSERT_NE(broken, nullptr);
  EXPECT_NE(broken->Skipped, "");
  EXPECT_EQ(r.Thumbs, PrunedCount{});
  EXPECT_TRUE(fs::exists(f.cache / "thumbs" / std::string(64, 'f')));

  Folders g;
  // The context is cancelled before the call, so not even the first removal happens and rigs is
  // still there. The sizes after the run are filled in all the same.
  auto [cctx, cancel] = base::WithCancel(kBg);
  cancel();
  auto [cut, cut_status] = GC(cctx, g.options(false));
  EXPECT_FALSE(cut_status);
  EXPECT_TRUE(fs::exists(g.data / "rigs"));
  EXPECT_EQ(cut.DataBytesAfter, regularBytes(g.data));
}

TEST(GC, JsonKeysInOrderWithEmptyOptionalsLeftOut) {
  GCReport r;
  r.DataDir = "/d";
  r.CacheDir = "/c";
  r.Projects.push_back({.ID = "demo", .Name = "", .BytesBefore = 5, .BytesAfter = 5, .Skipped = "dry-run"});
  auto text = base::ToJson(r);
  ASSERT_TRUE(text);
  // A false authorKeyMigrated, an empty name, the empty lists and the zero agentInstalls are left
  // out, while dryRun, thumbs and freedBytes appear even at zero. A reader has to take a missing
  // key as false, zero or empty.
  EXPECT_EQ(*text,
            R"({"dataDir":"/d","cacheDir":"/c","dryRun":false,"dataBytesBefore":0,)"
            R"("dataBytesAfter":0,"cacheBytesBefore":0,"cacheBytesAfter":0,)"
            R"("legacyJoined":{"rooms":0,"orphans":0,"copies":0,"bytes":0},)"
            R"("joined":{"rooms":0,"orphans":0,"copies":0,"bytes":0},)"
            R"("runs":{"jobs":0,"traces":0,"bytes":0},)"
            R"("projects":[{"id":"demo","bytesBefore":5,"bytesAfter":5,"skipped":"dry-run"}],)"
            R"("thumbs":{"count":0,"bytes":0},"components":{"count":0,"bytes":0},)"
            R"("grants":{"Superseded":0,"LegacyRigs":0,"MissingProject":0},"freedBytes":0})");
}

// These are real folders of the machine, so DryRun is set to keep them unharmed even if the
// refusal should break. The refusal is a warning for each folder, not a failed status.
TEST(GC, NeverCollectsTheHomeFolderOrTheRoot) {
  GCOptions o;
  o.DataDir = "/";
  o.CacheDir = paths::HomeDir();
  o.DryRun = true;
  auto [r, status] = GC(kBg, o);
  ASSERT_TRUE(status);
  EXPECT_TRUE(hasWarning(r, "skip /: it is not a Tandrel folder"));
  EXPECT_TRUE(hasWarning(r, "skip " + o.CacheDir + ": it is not a Tandrel folder"));
  EXPECT_TRUE(r.Projects.empty());
}

}  // namespace
}  // namespace tandrel::upkeep
