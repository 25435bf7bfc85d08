// Pruning of anchor blobs and component crops: ages, names, links, emptied
// folders and dry runs.
#include "upkeep/fan_out.h"

#include <gtest/gtest.h>

#include "store/capture/testing/runs_fixture.h"
#include "store/collab/anchors.h"
#include "upkeep/testing/fixture.h"

namespace tandrel::upkeep {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using store::storetest::kBg;

const std::string kRef(40, 'a');
// Shares folder "bb" with kYoung, so one folder holds both a blob to delete and one to keep.
const std::string kOld = std::string(39, 'b') + "1";
const std::string kYoung = std::string(39, 'b') + "2";
// Right length but upper case, so isObjectID refuses it whatever its age.
const std::string kBad = std::string(39, 'B') + "3";

// Builds a store with one anchor pointing at kRef, and a blob folder in which each entry tests one
// reason to delete or keep.
class AnchorBlobs : public store::storetest::CaptureStore {
 protected:
  void SetUp() override {
    CaptureStore::SetUp();
    run("r1");
    // The anchor needs a comment, which is placed on a frame of a step of a run, so the whole
    // chain is stored first.
    steps({step("s1", "r1", 1, "j", "f1")});
    frames({frame("f1", "r1", "s1")});
    comment("c1", "f1");
    model::Anchor a;
    a.CommentID = "c1";
    a.Origin.Commit = "c0";
    a.Origin.Path = "a.kt";
    a.Origin.Range = {1, 2};
    a.Origin.Blob = kRef;
    ASSERT_TRUE(store::AddAnchor(kBg, store(), a));
    Put(file(kRef), "referenced", 2h);
    // 61 and 59 minutes lie on either side of the one-hour minimum used below.
    Put(file(kOld), "old", 61min);
    Put(file(kYoung), "young", 59min);
    Put(file(kBad), "upper case", 2h);
    // Together with "bb" this name has 44 characters and is not hexadecimal, so it is no object
    // ID.
    Put(root / "bb" / ("tmp-" + std::string(38, 'c')), "temporary", 2h);
    Put(root / "cc" / std::string(38, 'c'), "alone", 2h);
    // A linked folder with a valid two-character name; lstat reports a link, so the walk does not
    // enter it.
    fs::create_directory_symlink(outside.Path(), root / "dd");
    fs::create_symlink(outside.Path() / "precious.txt", root / "cc" / std::string(38, 'd'));
    // The walk goes one level deep, so "sub" is skipped as a folder. Ageing it to 2 hours rules
    // out youth as the reason it survives.
    Put(root / "ee" / "sub" / std::string(38, 'e'), "below the fan-out", 2h);
    Age(root / "ee" / "sub", 2h);
  }
  fs::path file(const std::string& id) { return root / id.substr(0, 2) / id.substr(2); }

  fs::path root = fs::path(dir_.Path()) / "anchor-blobs";
  Outside outside;
};

TEST_F(AnchorBlobs, RemovesUnreferencedBlobsOlderThanTheMinimumAge) {
  // The listing is compared after the dry run to show that nothing on disk changed.
  const std::string before = Listing(root);
  auto dry = PruneAnchorBlobs(kBg, store(), root.string(), 1h, true);
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(Listing(root), before);

  auto real = PruneAnchorBlobs(kBg, store(), root.string(), 1h, false);
  ASSERT_TRUE(real) << real.error().Message();
  EXPECT_EQ(real->Files, 2);  // the 61-minute blob and the lone one in cc
  // "old" has 3 bytes and "alone" has 5.
  EXPECT_EQ(real->Bytes, 3 + 5);
  EXPECT_EQ(dry->Files, real->Files);
  EXPECT_EQ(dry->Bytes, real->Bytes);
  EXPECT_FALSE(fs::exists(file(kOld)));
  EXPECT_TRUE(fs::exists(file(kYoung)));
  EXPECT_TRUE(fs::exists(file(kRef)));
  EXPECT_TRUE(fs::exists(file(kBad)));
  EXPECT_TRUE(fs::exists(root / "bb" / ("tmp-" + std::string(38, 'c'))));
  EXPECT_TRUE(fs::is_symlink(root / "cc" / std::string(38, 'd')));  // the link keeps cc
  EXPECT_TRUE(fs::is_symlink(root / "dd"));
  EXPECT_TRUE(fs::exists(root / "ee" / "sub"));
  EXPECT_TRUE(outside.Intact());

  // At age zero every unreferenced well-named file goes, and an emptied
  // fan-out folder with it.
  fs::remove(root / "cc" / std::string(38, 'd'));
  // The one file is kYoung, now that age no longer counts. Folder cc was already empty when the
  // walk reached it, and goes too.
  auto all = PruneAnchorBlobs(kBg, store(), root.string(), 0s, false);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->Files, 1);
  EXPECT_FALSE(fs::exists(root / "cc"));
}

// With a single blob the removal climbs: the file, then bb, then the root itself. The second call
// finds no root and returns zero counts.
TEST_F(AnchorBlobs, AnEmptiedFolderGoesAndAMissingOneIsNoError) {
  fs::remove_all(root);
  Put(file(kOld), "old", 2h);
  auto got = PruneAnchorBlobs(kBg, store(), root.string(), 1h, false);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Files, 1);
  EXPECT_FALSE(fs::exists(root));
  auto missing = PruneAnchorBlobs(kBg, store(), root.string(), 1h, false);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Files, 0);
}

TEST(ComponentCrops, KeepsCropsOfKnownPicturesAndForeignNames) {
  base::testing::TempDir dir;
  Outside outside;
  const fs::path root = fs::path(dir.Path()) / "components";
  // Crop names start with a 64-digit hash and a dash; only the hash is compared with the keep set.
  const std::string kept(64, 'a'), gone(64, 'b');
  Put(root / "aa" / (kept + "-0-0-10-10.png"), "kept");
  Put(root / "bb" / (gone + "-0-0-10-10.png"), "gone!");
  Put(root / "bb" / (gone + "-5-5-10-10.png"), "gone");
  Put(root / "cc" / "notes.png", "foreign");
  Put(root / "cc" / (std::string(63, 'c') + "-1.png"), "short hash");
  // The hash is not kept, yet the entry is a link and no regular file, so it stays and holds
  // folder aa in place.
  fs::create_symlink(outside.Path() / "precious.txt", root / "aa" / (gone + "-9.png"));

  auto dry = PruneComponentCrops(root.string(), {kept}, true);
  ASSERT_TRUE(dry);
  EXPECT_EQ(dry->Files, 2);
  // "gone!" has 5 bytes and "gone" has 4.
  EXPECT_EQ(dry->Bytes, 9);
  EXPECT_TRUE(fs::exists(root / "bb"));

  auto real = PruneComponentCrops(root.string(), {kept}, false);
  ASSERT_TRUE(real);
  EXPECT_EQ(real->Files, 2);
  EXPECT_FALSE(fs::exists(root / "bb"));
  EXPECT_TRUE(fs::exists(root / "aa" / (kept + "-0-0-10-10.png")));
  // An iterator equal to the default one means an empty folder, so false shows that the foreign
  // names in cc are still there.
  EXPECT_EQ(fs::directory_iterator(root / "cc") == fs::directory_iterator(), false);
  EXPECT_TRUE(outside.Intact());

  // An empty keep set removes the last well-named crop as well.
  auto all = PruneComponentCrops(root.string(), {}, false);
  ASSERT_TRUE(all);
  EXPECT_TRUE(fs::exists(root));  // the crops folder itself stays
  auto missing = PruneComponentCrops((root / "none").string(), {}, false);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Files, 0);
}

}  // namespace
}  // namespace tandrel::upkeep
