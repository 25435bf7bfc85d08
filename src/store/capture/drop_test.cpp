// Dropping replaced captures and sweeping blobs on real store files: the
// two-capture replacement down to the blob files, the edge cases of the drop
// scope, a blob landed again while the sweep runs, orphan files, and when a
// file is worth a vacuum.
#include "store/capture/drop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "identity/tokens.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "store/capture/derive.h"
#include "store/capture/ingest.h"
#include "store/capture/project_view.h"
#include "store/capture/runs.h"
#include "store/capture/internal/drop.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using storetest::landRun;
using storetest::makeFrame;
using storetest::makeJourney;
using storetest::makeRun;
using storetest::makeStep;
using storetest::TempDir;

namespace fs = std::filesystem;

// The runs carry these long device strings, while the drops below ask for the short id "phone". A
// run on kPhone falls within that id and one on kTablet does not. A name such as "Pixel 7" belongs
// to no preset, and DropScope uses it for runs of no known device.
constexpr std::string_view kPhone = "viewport-393x852@3";
constexpr std::string_view kTablet = "viewport-820x1180@2";

// Writing a blob takes two steps here: blob() puts the content in the folder and putBlobs() writes
// the row. A test can therefore stop in between, where a real ingest also stands for a moment, and
// run a sweep there. Files just written are too young for the sweep to delete, so a test that
// expects a deletion calls ageBlobFiles() first.
class DropTest : public storetest::StoreTest {
 protected:
  // On a failed query the result is -1, which no count(*) can equal, so the comparison in the
  // caller fails as well.
  int64_t count(std::string_view sql) {
    auto n = dbOf(*store_).queryInt(ctx_, sql);
    EXPECT_TRUE(n) << n.error().Message();
    return n.value_or(-1);
  }

  // The ASSERT returns from this helper only. The calling test goes on after a failure, so a
  // result whose value is needed later is asserted in the test itself.
  template <class T>
  void ok(const base::Result<T>& r) {
    ASSERT_TRUE(r) << r.error().Message();
  }

  // A run on a device with one journey's steps s1…sn, each ending on a frame.
  void capture(const std::string& run, std::string_view device, const std::string& journey,
               int steps, std::vector<std::string> images = {}, std::string core = "core1") {
    // The third argument of the run spec stays "native-tap" and the core defaults to "core1", so
    // two captures differ in scope only where a test passes another device or core.
    auto r = makeRun(run, "android", "native-tap", std::string(device));
    r.Core.ID = std::move(core);
    Batch b;
    b.Journeys = {makeJourney(journey, journey)};
    // Chains the steps: each one starts on the frame the previous one ended on, and the first
    // starts on none. capture("r1", …, 3) gives r1s1 to r1f1, r1s2 from r1f1 to r1f2, and r1s3
    // from r1f2 to r1f3.
    std::string before;
    for (int i = 1; i <= steps; ++i) {
      const std::string step = run + "s" + std::to_string(i), frame = run + "f" + std::to_string(i);
      b.Steps.push_back(makeStep({step, run, i, journey, before, frame, "Next"}));
      // The "app.s1" part has no run in it, so step 1 of two captures names the same screen
      // although the frame ids differ.
      storetest::FrameSpec f{frame, run, step, "after", "app.s" + std::to_string(i)};
      // Steps count from 1 and images from 0, so step 3 takes images[2]. A list shorter than the
      // steps leaves the later frames without an image.
      if (i <= static_cast<int>(images.size())) f.image = images[i - 1];
      b.Frames.push_back(makeFrame(f));
      before = frame;
    }
    ok(landRun(ctx_, *store_, r, b));
  }

  // A file-backed blob of random bytes, the same for the same seed; its row
  // is not written.
  std::string blob(std::vector<BlobRow>& rows, unsigned seed) {
    std::vector<uint8_t> bytes(150'000);
    // The standard fixes the sequence of mt19937, so a second call with the same seed yields the
    // same bytes and thus the same hash. The tests use that to land one content twice.
    std::mt19937 gen(seed);
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
    auto row = PrepareBlob(*store_, BytesReader(std::span<const uint8_t>(bytes)));
    if (!row) {
      // An ASSERT would not compile in a function that returns a string, so the failure is
      // recorded and an empty hash returned.
      ADD_FAILURE() << row.error().Message();
      return "";
    }
    rows.push_back(*row);
    return row->Blob.Hash;
  }

  void putBlobs(const std::vector<BlobRow>& rows) {
    auto stmts = blobStatements(rows);
    ASSERT_TRUE(stmts);
    ok(dbOf(*store_).write(ctx_, std::move(*stmts)));
  }

  // Every file of the blob folder, by the hash its path names.
  std::vector<std::string> blobFiles() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(store_->BlobDir())) {
      if (!e.is_regular_file()) continue;
      // A blob's path is a folder named by the first two digits of the hash and a file named by
      // the other 62, so joining the two names gives the hash back: "ab/cd…" becomes "abcd…".
      out.push_back(e.path().parent_path().filename().string() + e.path().filename().string());
    }
    // Directory iteration has no defined order. Callers sort what they expect in the same way
    // before comparing.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Makes every blob file look written two hours ago.
  void ageBlobFiles() {
    // Two hours is well past the one hour for which a sweep spares a file.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const auto& e : fs::recursive_directory_iterator(store_->BlobDir())) {
      if (e.is_regular_file()) fs::last_write_time(e.path(), old);
    }
  }

};

// After both captures, r1f1 holds only_old, r1f2 and r2f1 both hold shared, r1f3 holds commented
// and r2f2 holds only_new. Dropping r1 removes r1f1 and r1f2 but not the commented r1f3, so
// only_old alone loses its last reference.
TEST_F(DropTest, TwoCaptureReplacementKeepsTheCommentedRunAndSweepsItsBlobs) {
  std::vector<BlobRow> rows;
  const std::string only_old = blob(rows, 1), shared = blob(rows, 2), commented = blob(rows, 3);
  const std::string only_new = blob(rows, 4);
  putBlobs(rows);
  capture("r1", kPhone, "j1", 3, {only_old, shared, commented});
  ok(storetest::addComment(ctx_, *store_, "cm_1", "r1f3", "r1s3", "j1"));
  // Taken between the two captures, so that r1 is at or below the mark and r2 above it. With a
  // mark taken after r2 there would be no newer run to replace r1.
  auto mark = RunMark(ctx_, *store_);
  ASSERT_TRUE(mark);
  capture("r2", kPhone, "j1", 2, {shared, only_new});

  auto dropped = Drop(ctx_, *store_, *mark, true, "phone");
  ASSERT_TRUE(dropped) << dropped.error().Message();
  EXPECT_TRUE(dropped->Runs.empty());  // the commented frame keeps its run
  // Empty() reads the deleted flag and not the counts, so it is false here although no run row
  // went: the steps and two frames of r1 did.
  EXPECT_FALSE(dropped->Empty());
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM steps WHERE run_id = 'r1'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM frames WHERE run_id = 'r1'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM frames WHERE id = 'r1f3'"), 1);
  // The screens were derived again without the dropped frames.
  EXPECT_EQ(count("SELECT count(*) FROM frame_screen WHERE frame_id IN ('r1f1', 'r1f2')"), 0);

  // Without this the files would be minutes old at most and the sweep would leave only_old in
  // place.
  ageBlobFiles();
  auto swept = Sweep(ctx_, *store_);
  ASSERT_TRUE(swept) << swept.error().Message();
  EXPECT_EQ(swept->Blobs, 1);
  EXPECT_EQ(swept->Bytes, 150'000);
  std::vector<std::string> want = {shared, commented, only_new};
  // The hashes sort in an order unrelated to the names of the variables, and blobFiles() returns
  // them sorted.
  std::sort(want.begin(), want.end());
  ASSERT_EQ(blobFiles(), want);

  // Each file left still holds the content its name says.
  for (const std::string& h : want) {
    const std::string path = paths::BlobPath(store_->BlobDir(), h);
    auto sum = base::testing::Output("sha256sum " + base::testing::ShellQuote(path));
    ASSERT_TRUE(sum.has_value());
    // sha256sum prints the 64 hex digits first and the path after them, so only the prefix is
    // compared.
    EXPECT_EQ(sum->substr(0, 64), h);
  }
  EXPECT_EQ(count("SELECT count(*) FROM blobs"), 3);
}

TEST_F(DropTest, BlobLandedAgainDuringTheSweepStays) {
  // The ingest has renamed the content into place but not yet written its
  // row when the sweep deletes the old, unreferenced row.
  std::vector<BlobRow> rows;
  const std::string h = blob(rows, 1);
  putBlobs(rows);
  ageBlobFiles();
  std::vector<BlobRow> again;
  // Landing the content again makes the aged file fresh, which is what must save it. The old row
  // is still there and nothing refers to it.
  ASSERT_EQ(blob(again, 1), h);

  auto swept = Sweep(ctx_, *store_);
  ASSERT_TRUE(swept) << swept.error().Message();
  // The row went and the file stayed. The batch below brings the row back along with a frame that
  // refers to it, and ReadBlob then needs both the row and the file.
  EXPECT_EQ(count("SELECT count(*) FROM blobs"), 0);
  Batch b;
  b.Blobs = again;
  b.Steps = {makeStep({"x1", "rx", 1, "", "", "xf", ""})};
  b.Frames = {makeFrame({"xf", "rx", "x1", "after", "", "", "", 0, "typed", h})};
  ok(landRun(ctx_, *store_, makeRun("rx", "web", "typed-only"), b));
  auto bytes = ReadBlob(ctx_, *store_, h);
  EXPECT_TRUE(bytes) << bytes.error().Message();
}

TEST_F(DropTest, ConcurrentIngestAndSweepNeverLoseContent) {
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::vector<BlobRow> rows;
    // A new seed and run id per round give the race content that no earlier round has referred to.
    const unsigned seed = 100 + static_cast<unsigned>(round);
    const std::string h = blob(rows, seed);
    putBlobs(rows);
    ageBlobFiles();
    const std::string run = "rc" + std::to_string(round);
    // Both sides start from an old file with an unreferenced row, which the sweep may delete.
    // Whichever side gets ahead, the content must be readable once both are done. The lambda holds
    // copies of h, run and seed, and uses the store and context by reference.
    std::jthread ingest([&, h, run, seed] {
      std::vector<BlobRow> again;
      EXPECT_EQ(blob(again, seed), h);
      Batch b;
      b.Blobs = again;
      b.Steps = {makeStep({run + "s", run, 1, "", "", run + "f", ""})};
      b.Frames = {makeFrame({run + "f", run, run + "s", "after", "", "", "", 0, "typed", h})};
      EXPECT_TRUE(landRun(ctx_, *store_, makeRun(run, "web", "typed-only"), b));
    });
    auto swept = Sweep(ctx_, *store_);
    EXPECT_TRUE(swept) << swept.error().Message();
    // The row may be missing until the ingest has committed, so the read must wait for it.
    ingest.join();
    auto bytes = ReadBlob(ctx_, *store_, h);
    EXPECT_TRUE(bytes) << bytes.error().Message();
  }
}

// A file the sweep moved aside and then judged fresh goes back to its path,
// also where the file system has no no-replace rename and where another
// sweep removed the emptied hash folder meanwhile; nothing stays aside.
TEST_F(DropTest, AFileTheSweepKeepsGoesBackToItsPath) {
  // Fails the way a rename does on a file system that doesn't know the no-replace flag: -1 with
  // errno set to EINVAL. This forces removeUnlessFresh onto its other way of putting the file
  // back.
  auto unsupported = [](const char*, const char*) {
    errno = EINVAL;
    return -1;
  };
  struct Case {
    std::string_view name;
    noReplaceRename rename;  // empty: the real one
    bool folder_removed;     // another sweep removed the emptied folder
    bool arrived;            // an ingest landed the same content meanwhile
  };
  const Case cases[] = {
      {"no-replace rename", nullptr, false, false},
      {"a file arrived meanwhile", nullptr, false, true},
      {"the folder went meanwhile", nullptr, true, false},
      {"no no-replace rename", unsupported, false, false},
      {"no no-replace rename, a file arrived", unsupported, false, true},
      {"no no-replace rename, the folder went", unsupported, true, false},
  };
  unsigned seed = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BlobRow> rows;
    const std::string h = blob(rows, ++seed);
    const std::string path = paths::BlobPath(store_->BlobDir(), h);
    // Called while the file is aside and its path is free, which is the moment when another sweep
    // or an ingest could interfere. Both are played here, in the middle of the removal.
    auto keep = [&](const struct stat&) {
      if (c.folder_removed) {
        // rmdir removes only an empty folder, so its success also shows that the file had really
        // been moved out.
        EXPECT_EQ(::rmdir(fs::path(path).parent_path().c_str()), 0);
      }
      if (c.arrived) {
        std::vector<BlobRow> again;
        // The same seed puts the same content at the path again, so the file moved aside finds its
        // place taken when it is to go back.
        EXPECT_EQ(blob(again, seed), h);
      }
      // True means fresh, whatever the file's real age, so the result must be removal::kept.
      return true;
    };
    // A value no file size can have. It must still be there afterwards, because the size is not
    // reported for a file that was kept.
    int64_t size = -1;
    auto r = c.rename ? removeUnlessFresh(store_->BlobDir(), path, keep, &size, c.rename)
                      : removeUnlessFresh(store_->BlobDir(), path, keep, &size);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, removal::kept);
    EXPECT_EQ(size, -1);
    // The row is written only now, since ReadBlob needs it. The cases before this point concern
    // the file alone.
    putBlobs(rows);
    auto bytes = ReadBlob(ctx_, *store_, h);
    EXPECT_TRUE(bytes) << bytes.error().Message();
    // Looks at the top level of the blob folder, where a file left aside would show by its
    // ".incoming-" name.
    for (const auto& e : fs::directory_iterator(store_->BlobDir())) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".incoming-")) << e.path();
    }
  }
}

// An ingest that finds a blob's file without its row writes the row after
// the find: the find makes the file fresh, so a sweep in between spares it.
TEST_F(DropTest, AFileFoundWithoutItsRowOutlivesASweep) {
  std::vector<BlobRow> rows;
  const std::string h = blob(rows, 7);
  // Ageing comes before the find, so only the find can have made the file fresh when the sweep
  // looks at it.
  ageBlobFiles();
  auto found = FindBlobFile(*store_, h);
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_TRUE(found->has_value());
  auto swept = Sweep(ctx_, *store_);
  ASSERT_TRUE(swept) << swept.error().Message();
  EXPECT_EQ(swept->Blobs, 0);
  // The first star opens the result and the second the optional inside it, which is empty when
  // there is no such file.
  putBlobs({**found});
  auto bytes = ReadBlob(ctx_, *store_, h);
  EXPECT_TRUE(bytes) << bytes.error().Message();
}

// Ingests re-adding the rows of old files they found, while sweeps run: a row
// that lands always has its file.
TEST_F(DropTest, ConcurrentFindAndSweepNeverLoseContent) {
  // Two endings are right. If the sweep wins, the file is gone, the find comes back empty and no
  // row is written. If the find wins, the file is fresh and outlives the sweep.
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    std::vector<BlobRow> rows;
    const std::string h = blob(rows, 900 + static_cast<unsigned>(round));
    ageBlobFiles();
    std::jthread ingest([&, h] {
      auto found = FindBlobFile(*store_, h);
      EXPECT_TRUE(found) << found.error().Message();
      if (found && *found) putBlobs({**found});
    });
    std::jthread sweeper([&] {
      auto swept = Sweep(ctx_, *store_);
      EXPECT_TRUE(swept) << swept.error().Message();
    });
    ingest.join();
    sweeper.join();
    auto held = HasBlob(ctx_, *store_, h);
    ASSERT_TRUE(held) << held.error().Message();
    // No row is a valid ending: the sweep removed the file first, or it deleted the new row, which
    // no frame refers to. Only a row without its file is an error.
    if (*held) {
      auto bytes = ReadBlob(ctx_, *store_, h);
      EXPECT_TRUE(bytes) << bytes.error().Message();
    }
  }
}

TEST_F(DropTest, DropScope) {
  struct Case {
    std::string_view name;
    // Functions and not ready data, because the captures must land in the store opened for the
    // case, which does not exist yet when the table is built.
    std::function<void()> before;  // the captures up to the mark
    std::function<void()> after;   // the newer capture
    bool whole;
    std::string_view device;
    std::vector<std::string> runs_dropped;
    int64_t walks, journeys;
    int64_t runs_left;
  };
  // A journey row without steps, which a whole drop deletes once a newer run exists.
  auto stale_journey = [this] {
    Batch b;
    b.JourneyStubs = {"j_stale"};
    ok(Commit(ctx_, *store_, b));
  };
  const Case cases[] = {
      {"a capture that made no run drops nothing",
       [&] {
         // r1 is itself the highest run at the mark and nothing follows. Even with whole set, both
         // the run and j_stale stay, hence 0 journeys and 1 run left.
         capture("r1", kPhone, "j1", 2);
         stale_journey();
       },
       [] {}, true, "", {}, 0, 0, 1},
      {"newer runs of no preset scope nothing; stale journeys still go",
       [&] {
         // r2 is newer but not a "phone" run, so it replaces nothing and both runs stay. That a
         // newer run exists at all is enough for j_stale to go, hence 1 journey.
         capture("r1", kPhone, "j1", 2);
         stale_journey();
       },
       [this] { capture("r2", "Pixel 7", "j1", 1); }, true, "phone", {}, 0, 1, 2},
      {"an older run of no known device counts for any device",
       [this] { capture("r1", "Pixel 7", "j1", 2); },
       [this] { capture("r2", kPhone, "j1", 1); }, true, "phone", {"r1"}, 0, 0, 1},
      {"another core is not replaced",
       [this] { capture("r1", kPhone, "j1", 2, {}, "core0"); },
       [this] { capture("r2", kPhone, "j1", 1); }, true, "phone", {}, 0, 0, 2},
      {"another device is not replaced",
       [this] { capture("r1", kTablet, "j1", 2); },
       [this] { capture("r2", kPhone, "j1", 1); }, true, "phone", {}, 0, 0, 2},
      {"a partial drop that leaves no step drops the run",
       [this] { capture("r1", kPhone, "j1", 2); },
       [this] { capture("r2", kPhone, "j1", 1); }, false, "", {"r1"}, 0, 0, 1},
      {"a partial drop of a journey not walked again keeps the run",
       [this] { capture("r1", kPhone, "j1", 2); },
       [this] { capture("r2", kPhone, "j2", 1); }, false, "", {}, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto s = Store::OpenAt(ctx_, dir / "project.db", dir / "blobs");
    ASSERT_TRUE(s);
    // count() and capture() work on store_, so the case's own store takes its place and s holds
    // the fixture's store meanwhile.
    std::swap(store_, *s);
    c.before();
    auto mark = RunMark(ctx_, *store_);
    ASSERT_TRUE(mark);
    c.after();
    auto got = Drop(ctx_, *store_, *mark, c.whole, c.device);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Runs, c.runs_dropped);
    // Walks counts only what was taken from runs that stayed. In the partial case where r1 loses
    // its last step, the loss shows as a dropped run and the walks are 0.
    EXPECT_EQ(got->Walks, c.walks);
    EXPECT_EQ(got->Journeys, c.journeys);
    EXPECT_EQ(count("SELECT count(*) FROM runs"), c.runs_left);
    // No row may be left in the dropping table once a drop has returned, also when it dropped
    // nothing.
    EXPECT_EQ(count("SELECT count(*) FROM dropping"), 0);
    // Puts the fixture's store back and closes the case's store before its temporary folder goes.
    std::swap(store_, *s);
    ASSERT_TRUE((*s)->Close());
  }
}

// An older run walked two journeys and the second replays the first's first
// step; a newer run walks the first journey again.
TEST_F(DropTest, PartialDropKeepsStepsTheOtherWalkReplays) {
  Batch old;
  old.Journeys = {makeJourney("j1", "One"), makeJourney("j2", "Two")};
  // s3 of j2 starts on f1, the frame s1 ended on, and names s1 as the step it replays. Dropping
  // the walk of j1 from r1 may therefore take s2 but not s1, without which the walk of j2 would
  // have no beginning.
  old.Steps = {makeStep({"s1", "r1", 1, "j1", "f0", "f1", "Open"}),
               makeStep({"s2", "r1", 2, "j1", "f1", "f2", "Next"}),
               makeStep({"s3", "r1", 3, "j2", "f1", "f3", "Pay", {"s1"}})};
  old.Frames = {makeFrame({"f0", "r1", "s1", "before", "app.start", "Start", "/"}),
                makeFrame({"f1", "r1", "s1", "after", "app.a", "A", "/a"}),
                makeFrame({"f2", "r1", "s2", "after", "app.b", "B", "/b"}),
                makeFrame({"f3", "r1", "s3", "after", "app.c", "C", "/c"})};
  ok(landRun(ctx_, *store_, makeRun("r1", "android", "native-tap", std::string(kPhone)), old));
  auto mark = RunMark(ctx_, *store_);
  ASSERT_TRUE(mark);
  capture("r2", kPhone, "j1", 1);

  auto got = Drop(ctx_, *store_, *mark, false, "");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(got->Runs.empty());
  // One walk, that of j1, left a run that stays because s3 is still in it.
  EXPECT_EQ(got->Walks, 1);
  auto steps = dbOf(*store_).query(ctx_, "SELECT group_concat(id, ' ' ORDER BY no) FROM steps WHERE run_id = 'r1'");
  ASSERT_TRUE(steps);
  EXPECT_EQ(str(steps->Values[0][0]), "s1 s3");
  // The row that marks s1 as kept for replay only. It is also why s1 no longer counts as a walk of
  // j1 in the view below.
  EXPECT_EQ(count("SELECT count(*) FROM replay_sources"), 1);

  auto view = LoadProject(ctx_, *store_);
  ASSERT_TRUE(view) << view.error().Message();
  // j1 now has only its walk from r2, and j2 still has the one from r1. That walk shows two steps:
  // the replayed one, whose parent is s1, and then s3.
  ASSERT_EQ(view->Journeys.size(), 2u);
  ASSERT_EQ(view->Journeys[0].Walks.size(), 1u);
  EXPECT_EQ(view->Journeys[0].Walks[0].RunID, "r2");
  ASSERT_EQ(view->Journeys[1].Walks.size(), 1u);
  ASSERT_EQ(view->Journeys[1].Walks[0].Steps.size(), 2u);
  EXPECT_EQ(view->Journeys[1].Walks[0].Steps[0].ParentStepID, "s1");

  // The replayed step's edge counts for the journey of the step replaying it.
  struct Case {
    std::string from, to;
    std::vector<std::string> journeys;
  };
  // s1 made the first edge and was walked for j1, yet after the drop the edge belongs to j2 alone.
  // The new walk of j1 ends on "app.s1", so it adds nothing to either edge.
  const Case edges[] = {{"app.start", "app.a", {"j2"}}, {"app.a", "app.c", {"j2"}}};
  for (const Case& c : edges) {
    SCOPED_TRACE(c.from + " to " + c.to);
    auto got = ListEdges(ctx_, *store_, {identity::ScreenID(c.from), identity::ScreenID(c.to)});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].Journeys, c.journeys);
  }
}

TEST_F(DropTest, DropJourneys) {
  auto none = DropJourneys(ctx_, *store_, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Empty());

  capture("r1", kPhone, "j1", 2);
  Batch stub;
  stub.JourneyStubs = {"j_unwalked"};
  ok(Commit(ctx_, *store_, stub));
  // The journey has no steps, so only its row goes and both steps of j1 must be untouched.
  auto only_rows = DropJourneys(ctx_, *store_, {"j_unwalked"});
  ASSERT_TRUE(only_rows) << only_rows.error().Message();
  EXPECT_EQ(only_rows->Journeys, 1);
  EXPECT_TRUE(only_rows->Runs.empty());
  EXPECT_EQ(count("SELECT count(*) FROM steps"), 2);

  auto walked = DropJourneys(ctx_, *store_, {"j1"});
  ASSERT_TRUE(walked) << walked.error().Message();
  // r1 walked nothing but j1, so losing that walk leaves it without steps and the run goes too,
  // along with the screens derived from its frames.
  EXPECT_EQ(walked->Runs, std::vector<std::string>{"r1"});
  EXPECT_EQ(walked->Journeys, 1);
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM frame_screen"), 0);
}

TEST_F(DropTest, TraceBlobsOfFinishedRunsAreSwept) {
  std::vector<BlobRow> rows;
  const std::string finished = blob(rows, 1), crashed = blob(rows, 2);
  putBlobs(rows);
  // Both runs are begun before either is finished, so the two Finish records below have a run to
  // close.
  ok(BeginIngest(ctx_, *store_, "/runs/a", "", makeRun("ra", "web", "typed-only"), {}));
  ok(BeginIngest(ctx_, *store_, "/runs/b", "", makeRun("rb", "web", "typed-only"), {}));
  Batch end;
  end.Finish = Finish{"ra", "passed", finished, "", true};
  ok(Commit(ctx_, *store_, end));
  // The same batch is used again with another Finish. The trace of the crashed run has to survive
  // the sweep while that of the passed run goes.
  end.Finish = Finish{"rb", "crashed", crashed, "", false};
  ok(Commit(ctx_, *store_, end));
  ageBlobFiles();
  auto swept = Sweep(ctx_, *store_);
  ASSERT_TRUE(swept) << swept.error().Message();
  EXPECT_EQ(blobFiles(), std::vector<std::string>{crashed});
}

TEST_F(DropTest, OrphanBlobFiles) {
  std::vector<BlobRow> rows;
  const std::string kept = blob(rows, 1);
  putBlobs(rows);  // listed in blobs, and referenced by no frame: swept as a row
  struct File {
    std::string name;  // under the blob folder
    bool old;
    bool stays;
  };
  // 64 hex digits, the length of a real hash, so the names alone make these two look like blobs.
  // They differ only in age.
  const std::string orphan(64, 'a'), young(64, 'b');
  const File files[] = {
      {orphan.substr(0, 2) + "/" + orphan.substr(2), true, false},
      {young.substr(0, 2) + "/" + young.substr(2), false, true},
      {"cc/not-a-hash", true, true},
      {"dd/" + std::string(62, 'D'), true, true},  // capitals are no hash
  };
  for (const File& f : files) {
    const fs::path p = fs::path(store_->BlobDir()) / f.name;
    fs::create_directories(p.parent_path());
    std::FILE* out = std::fopen(p.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("orphan", out);
    // Closing flushes the text and sets the modification time, so the file must be closed before
    // its time is set back.
    std::fclose(out);
    if (f.old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
  auto got = sweepOrphanBlobFiles(ctx_, *store_, std::chrono::hours(1), std::chrono::system_clock::now());
  ASSERT_TRUE(got) << got.error().Message();
  // Only the old file with a valid hash name goes, and its content "orphan" is the 6 bytes
  // counted.
  EXPECT_EQ(got->files, 1);
  EXPECT_EQ(got->bytes, 6);
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(fs::exists(fs::path(store_->BlobDir()) / f.name), f.stays);
  }
  // The folder held nothing else, so it goes with its last file.
  EXPECT_FALSE(fs::exists(fs::path(store_->BlobDir()) / orphan.substr(0, 2)));
  EXPECT_TRUE(fs::exists(paths::BlobPath(store_->BlobDir(), kept)));
}

TEST(Vacuum, OnlyAMostlyFreeFile) {
  constexpr int64_t kMiB = 1 << 20;
  struct Case {
    std::string_view name;
    int64_t total_mib, free_mib;
    bool vacuum;
  };
  // The free share alone does not decide. 60 of 100 MiB is 60 % and still not worth a vacuum,
  // while 300 of 2000 MiB is 15 % and is, so the free amount counts as well. 100 of 1000 MiB shows
  // that the amount alone is not enough either.
  const Case cases[] = {
      {"100 of 1000 free", 1000, 100, false},
      {"300 of 2000 free", 2000, 300, true},
      {"70 of 200 free", 200, 70, true},
      {"60 of 100 free", 100, 60, false},
      {"empty file", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Turns MiB into pages of 4096 bytes, 256 to the MiB: 70 MiB free is 17920 pages. The empty
    // file has 0 of both and must give false.
    DBStats s{c.total_mib * kMiB / 4096, c.free_mib * kMiB / 4096, 4096};
    EXPECT_EQ(mostlyFree(s), c.vacuum);
  }
}

}  // namespace
}  // namespace tandrel::store
