// Resuming a run whose source files an earlier pass removed: a file two steps
// share is found again in the store, wherever the pass boundary fell, and the
// sweep removes what an earlier pass landed but left behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "ingest/run.h"
#include "ingest/testing/fixture.h"
#include "store/capture/runs.h"

namespace tandrel::ingest {
namespace {

using namespace ingesttest;

// Covers ingests where a source file is gone, changed or shared while its content may already be
// in the store. A first pass is cut short by letting OnBatch cancel its own context after a batch
// of one step; a second RunWith on the same folder, with a fresh context, then has to carry on
// from what was committed. Other tests land two folders that name the same picture, the second
// relying on what the first stored. The checks set the blob digests in the store against the files
// still on disk, which together show where the content came from.
class ResumeTest : public StoreTest {
 protected:
  // A first pass that commits one step and is then cut off.
  void firstStepOnly(const std::string& dir) {
    auto [ctx, cancel] = base::WithCancel(kBg);
    Options opt{.BatchSteps = 1};
    opt.OnBatch = [&](const store::IngestCounters&) { cancel(); };
    auto [res, err] = RunWith(ctx, *st_, dir, opt);
    // The pass has to fail, and with exactly one step counted: had it run to its end, nothing
    // would be left for the second pass to resume.
    ASSERT_FALSE(err);
    ASSERT_TRUE(base::Is(err.error(), base::ErrCanceled)) << err.error().Message();
    ASSERT_EQ(res.Steps, 1);
  }
};

TEST_F(ResumeTest, ASharedArtifactRemovedByAnEarlierPassIsFoundInTheStore) {
  struct Case {
    std::string_view name;
    std::string kind;
    std::string bytes;
    std::string phase;
  };
  const std::vector<Case> cases = {
      {"picture", "screenshot", PNG(32, 24, 5), "after"},
      {"tree", "tree", Tree({"Shared"}), "after"},
      {"before picture", "screenshot", PNG(16, 16, 6), "before"},
      {"evidence", "console", "console output\n", "after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f(runDir(c.name));
    const std::string blob = f.file("shared.bin", c.bytes);
    // No digest declared: only the path ties the second step to the content.
    trace::Artifact shared = Art(c.kind, c.phase, "shared.bin");
    trace::Meta meta = Meta(std::string(c.name));
    // Step s1 lands in the first pass and takes shared.bin off the disk; s2 names the same path
    // and is applied only in the second pass.
    f.meta(meta)
        .journey("j1")
        .step(Step("s1", 1, "j1", {shared}))
        .step(Step("s2", 2, "j2", {shared, f.shot("own.png", 7, "settled")}))
        .end()
        .write();
    firstStepOnly(f.dir());
    // With the file still there, s2 could read it from disk and the lookup in the store would go
    // untested.
    ASSERT_FALSE(std::filesystem::exists(f.path("shared.bin")));

    auto [res, err] = RunWith(kBg, *st_, f.dir(), {});
    ASSERT_TRUE(err) << err.error().Message();
    EXPECT_TRUE(res.Resumed);
    // One, not two: the count is of this pass, and s1 was committed by the earlier one.
    EXPECT_EQ(res.Steps, 1);
    EXPECT_TRUE(res.Issues.empty()) << res.Issues.front().Kind << ": " << res.Issues.front().Detail;
    const std::string s2 = std::string(c.name) + "/s2";
    // Console output is kept as evidence and not in a frame, so it is looked up by step; the phase
    // plays no part in its id.
    if (c.kind == "console") {
      store::EvidenceFilter of_s2;
      of_s2.StepID = s2;
      auto ev = store::ListEvidence(kBg, *st_, of_s2);
      ASSERT_TRUE(ev);
      ASSERT_EQ(ev->size(), 1u);
      EXPECT_EQ((*ev)[0].Blob, blob);
      EXPECT_EQ((*ev)[0].ID, s2 + "/e0");
      continue;
    }
    // A frame's id is run, step and phase: the third case asks for "before picture/s2/before".
    auto frame = store::GetFrame(kBg, *st_, s2 + "/" + c.phase);
    ASSERT_TRUE(frame) << frame.error().Message();
    if (c.kind == "tree") {
      ASSERT_TRUE(frame->Tree);
      EXPECT_EQ(frame->Tree->Blob, blob);
      EXPECT_EQ(frame->Tree->NodeCount, 2);
    } else {
      ASSERT_TRUE(frame->Image);
      EXPECT_EQ(frame->Image->Blob, blob);
      EXPECT_GT(frame->Image->W, 0);
    }
  }
}

TEST_F(ResumeTest, TheSweepRemovesWhatTheStoreHolds) {
  Folder f(runDir("sweep"));
  auto a = f.shot("a.png", 1);
  auto b = f.shot("b.png", 2);
  f.meta(Meta("sweep")).step(Step("s1", 1, "j1", {a, b})).step(Step("s2", 2, "j1")).end().write();
  auto [ctx, cancel] = base::WithCancel(kBg);
  Options keep{.KeepSource = true, .BatchSteps = 1};
  keep.OnBatch = [&](const store::IngestCounters&) { cancel(); };
  // Err is true on success, so this demands that the pass was cut off. By then s1 is committed,
  // and KeepSource has left both of its files on disk for the next pass to deal with.
  ASSERT_FALSE(RunWith(ctx, *st_, f.dir(), keep).Err);
  ASSERT_TRUE(std::filesystem::exists(f.path("a.png")));
  // b.png now holds content the store never had: it stays, unreported.
  f.file("b.png", PNG(10, 10, 99));

  auto [res, err] = RunWith(kBg, *st_, f.dir(), {});
  ASSERT_TRUE(err) << err.error().Message();
  EXPECT_FALSE(std::filesystem::exists(f.path("a.png")));
  EXPECT_TRUE(std::filesystem::exists(f.path("b.png")));
  EXPECT_TRUE(res.SourcesLeft.empty());
  for (const auto& e : std::filesystem::directory_iterator(f.dir())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".tandrel-removing-"));
  }
}

TEST_F(ResumeTest, ADuplicatesFilesAreListedAsLeft) {
  Folder f(runDir("dup"));
  f.meta(Meta("dup"))
      .step(Step("s1", 1, "j1", {f.shot("a.png", 1)}))
      .step(Step("s1", 2, "j1", {f.shot("b.png", 2)}))
      .end()
      .write();
  auto [res, err] = RunWith(kBg, *st_, f.dir(), {});
  ASSERT_TRUE(err) << err.error().Message();
  // Both steps carry the id s1. The first one's a.png is stored and removed; b.png belongs to the
  // repeat, so it stays and is named.
  EXPECT_EQ(res.SourcesLeft, std::vector<std::string>{"b.png"});
  EXPECT_FALSE(std::filesystem::exists(f.path("a.png")));
  EXPECT_TRUE(std::filesystem::exists(f.path("b.png")));
}

TEST_F(ResumeTest, AFileGoneWithItsDigestInTheStoreIsTakenFromIt) {
  Folder f(runDir("gone"));
  auto a = f.shot("a.png", 1);
  f.meta(Meta("first")).step(Step("s1", 1, "j1", {a})).end().write();
  // This run has to come first, as it puts the picture into the store that the second run takes it
  // from.
  ASSERT_TRUE(RunWith(kBg, *st_, f.dir(), {}).Err);

  Folder g(runDir("gone2"));
  // The artifact brings along the SHA256 it got from the first folder, and that digest is all the
  // second run has to find the content by.
  g.meta(Meta("second")).step(Step("s1", 1, "j1", {a})).end().write();  // a.png is not there
  auto [res, err] = RunWith(kBg, *st_, g.dir(), {});
  ASSERT_TRUE(err) << err.error().Message();
  EXPECT_TRUE(res.Issues.empty());
  auto frame = store::GetFrame(kBg, *st_, "second/s1/after");
  ASSERT_TRUE(frame && frame->Image);
  EXPECT_EQ(frame->Image->Blob, a.SHA256);
}

TEST_F(ResumeTest, ASharedCacheOnlyHashesAPictureTheStoreHolds) {
  auto cache = NewCache();
  Folder f(runDir("c1")), g(runDir("c2"));
  auto a = f.shot("a.png", 1);
  g.file("a.png", ReadFile(f.path("a.png")));
  f.meta(Meta("c1")).step(Step("s1", 1, "j1", {a})).end().write();
  g.meta(Meta("c2")).step(Step("s1", 1, "j1", {a})).end().write();
  ASSERT_TRUE(RunWith(kBg, *st_, f.dir(), BulkOptions(cache.get())).Err);
  // BulkOptions keeps the sources, so a.png can still be read here for the expected size. A
  // missing cache entry becomes -1, which no file size equals.
  EXPECT_EQ(cache->blobSize(a.SHA256).value_or(-1),
            static_cast<int64_t>(ReadFile(f.path("a.png")).size()));
  auto [res, err] = RunWith(kBg, *st_, g.dir(), BulkOptions(cache.get()));
  ASSERT_TRUE(err) << err.error().Message();
  EXPECT_TRUE(res.Issues.empty());
  auto frame = store::GetFrame(kBg, *st_, "c2/s1/after");
  ASSERT_TRUE(frame && frame->Image);
  EXPECT_EQ(frame->Image->Blob, a.SHA256);
  // Two runs show the picture, yet its content is stored once.
  EXPECT_EQ(count("SELECT count(*) FROM blobs WHERE hash = '" + a.SHA256 + "'"), 1);
}

}  // namespace
}  // namespace tandrel::ingest
