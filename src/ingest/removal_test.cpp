// Removal of ingested source files: only the very file that was read goes,
// through a private name, and the folders emptied at the end of a run.
#include "ingest/removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "ingest/run.h"
#include "ingest/testing/fixture.h"

namespace tandrel::ingest {
namespace {

using namespace ingesttest;

// Checks removal at two levels: removal::remove and temporaryName called directly, then whole
// ingests through RunWith that show which sub-folders go with their files. The direct cases take a
// stat first, disturb the file, and only then call remove, so the stat stands for the look taken
// when the file was read. The ingest cases build a run folder with the fixture, land it in the
// store, and look at what is still on disk.
TEST(RemovalTest, OnlyTheFileThatWasReadIsRemoved) {
  struct Case {
    std::string_view name;
    std::function<void(const std::string& path)> meanwhile;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](const std::string&) {}, false},
      {"removed by someone else", [](const std::string& p) { std::filesystem::remove(p); }, false},
      {"rewritten, longer", [](const std::string& p) { WriteFile(p, "a longer content"); }, true},
      {"replaced by another file",
       [](const std::string& p) {
         // Both files hold the same four bytes, so the size cannot tell them apart. The new file
         // is written while the old one still exists, so the two have different inode numbers.
         WriteFile(p + ".new", "same");
         std::filesystem::rename(p + ".new", p);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    WriteFile(tmp / "sub/a.png", "same");
    auto root = Root::Open(tmp.Path());
    ASSERT_TRUE(root);
    auto seen = root->Lstat("sub/a.png");
    ASSERT_TRUE(seen);
    c.meanwhile(tmp / "sub/a.png");
    std::string left;
    auto s = removal{"sub/a.png", *seen}.remove(*root, left);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(left, "");
    // The rows that stay are turned away at the first look, before any rename; a file already gone
    // counts as success too.
    EXPECT_EQ(std::filesystem::exists(tmp / "sub/a.png"), c.stays);
    for (const auto& e : std::filesystem::directory_iterator(tmp / "sub")) {
      EXPECT_FALSE(e.path().filename().string().starts_with(std::string(kRemovingPrefix)));
    }
  }
}

TEST(RemovalTest, TemporaryNamesStayInTheFilesFolder) {
  std::string name = temporaryName("shots/a.png");
  // For shots/a.png this is 6 + 18 + 26 = 50 characters.
  ASSERT_EQ(name.size(), std::string("shots/").size() + kRemovingPrefix.size() + 26);
  EXPECT_TRUE(name.starts_with("shots/.tandrel-removing-"));
  for (char c : name.substr(name.size() - 26)) {
    EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7')) << c;
  }
  // 26 characters of 5 bits each make 130 random bits, so a chance match is out of the question.
  EXPECT_NE(temporaryName("a.png"), temporaryName("a.png"));
  EXPECT_TRUE(temporaryName("a.png").starts_with(".tandrel-removing-"));
}

class EmptiedFoldersTest : public StoreTest {};

TEST_F(EmptiedFoldersTest, OnlyEmptiedFirstLevelFoldersGoAtTheEnd) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "sources kept" : "sources removed");
    Folder f(runDir(keep ? "kept" : "removed"));
    std::filesystem::create_directories(f.path("empty/deeper"));
    std::filesystem::create_directories(f.path("also-empty"));
    f.file("notes/readme.txt", "stays");
    // The end record is what lets emptied folders go; the next test leaves it out.
    f.meta(Meta(keep ? "kept" : "removed"))
        .step(Step("s1", 1, "j1", {f.shot("shots/1.png", 1)}))
        .end()
        .write();
    Options opt;
    opt.KeepSource = keep;
    auto [res, err] = RunWith(kBg, *st_, f.dir(), opt);
    ASSERT_TRUE(err) << err.error().Message();
    EXPECT_TRUE(res.SourcesLeft.empty());
    EXPECT_EQ(std::filesystem::exists(f.path("shots/1.png")), keep);
    EXPECT_EQ(std::filesystem::exists(f.path("shots")), keep);
    EXPECT_EQ(std::filesystem::exists(f.path("also-empty")), keep);
    // Not empty at the first level: it stays, with what is inside it.
    EXPECT_TRUE(std::filesystem::exists(f.path("empty/deeper")));
    // No step names the readme, so it is no source to remove, and it keeps notes from being empty.
    EXPECT_TRUE(std::filesystem::exists(f.path("notes/readme.txt")));
    EXPECT_TRUE(std::filesystem::exists(f.path("trace.ndjson")));
  }
}

TEST_F(EmptiedFoldersTest, AFolderIsKeptWhileTheRunHasNoEnd) {
  Folder f(runDir("open"));
  f.meta(Meta("open")).step(Step("s1", 1, "j1", {f.shot("shots/1.png", 1)})).write();
  auto [res, err] = RunWith(kBg, *st_, f.dir(), {});
  ASSERT_TRUE(err) << err.error().Message();
  // The ingest itself succeeds; the status speaks of the run, whose trace has no end record.
  EXPECT_EQ(res.Status, "crashed");
  EXPECT_FALSE(std::filesystem::exists(f.path("shots/1.png")));
  EXPECT_TRUE(std::filesystem::exists(f.path("shots")));
}

}  // namespace
}  // namespace tandrel::ingest
