// The unpacker against a hostile archive corpus made by a Python script:
// each case is refused with its message, skipped without a trace, or made.
#include "agentcatalog/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.h"

namespace tandrel::agentcatalog {
namespace {

namespace fs = std::filesystem;

// Each run unpacks into a new numbered folder, so cases don't see one another's files; exists and
// read look into the latest one. The corpus is made once for the suite and shared by its tests.
class Unpack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    corpus_ = new base::testing::TempDir();
    const std::string cmd = std::string("python3 ") + HOSTILE_ARCHIVES + " " + corpus_->Path();
    // The cases mean nothing without a complete corpus, so a failing script stops the set-up here.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() { delete corpus_; }

  // Unpacks a corpus archive into a fresh folder beside a canary folder.
  std::string run(const std::string& archive, const std::string& kind, UnpackBounds b = {}) {
    // Only the name is chosen here; unpack makes the folder itself. The "bin/agent" passed below
    // matters only for the raw kind.
    dest_ = tmp_ / ("out-" + std::to_string(++n_));
    fs::create_directories(tmp_ / "canary");
    auto st = unpack(base::Background(), kind, *corpus_ / archive, dest_, "bin/agent", b);
    return st ? "" : st.error().Message();
  }
  // symlink_status doesn't follow the link, so a dangling one still counts as present; a plain
  // exists would miss it.
  bool exists(const std::string& rel) const { return fs::exists(fs::symlink_status(dest_ + "/" + rel)); }
  // A missing file reads as empty text, so this only proves something when compared with non-empty
  // contents.
  std::string read(const std::string& rel) const {
    std::ifstream f(dest_ + "/" + rel);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // A pointer, so that the folder is made and deleted with the suite and not with the program's
  // static objects.
  static base::testing::TempDir* corpus_;
  base::testing::TempDir tmp_;
  std::string dest_;
  int n_ = 0;
};
base::testing::TempDir* Unpack::corpus_ = nullptr;

TEST_F(Unpack, Refusals) {
  const std::string pre = "The download couldn't be unpacked: ";
  struct Case {
    std::string archive, kind, want;
  };
  // 4096 >> 20 is 0, which is why the budget cases expect "more than 0 MB".
  UnpackBounds small{.MaxEntries = 10, .MaxBytes = 4096};
  const Case cases[] = {
      {"dotdot.tar.gz", "tar.gz", "the archive has a path outside its folder: \"../x\""},
      {"abs.tar.gz", "tar.gz", "the archive has a path outside its folder: \"/abs\""},
      {"drive.tar.gz", "tar.gz", "the archive has a path outside its folder: \"C:x\""},
      {"backslash.tar.gz", "tar.gz", "the archive has an odd path: \"a\\\\b\""},
      {"device-name.tar.gz", "tar.gz", "the archive has a path outside its folder: \"NUL\""},
      {"dot-file.tar.gz", "tar.gz", "the archive's file has no name"},
      {"hard-later.tar.gz", "tar.gz", "the archive has a link to something it doesn't hold: \"bin/agent\""},
      {"hard-dir.tar.gz", "tar.gz", "the archive has a link to something it doesn't hold: \"d\""},
      {"hard-sym.tar.gz", "tar.gz", "the archive has a link to something it doesn't hold: \"s\""},
      {"hard-out.tar.gz", "tar.gz",
       "the archive has a path outside its folder: \"../x\"\nthe archive has a link with no name"},
      {"many.tar.gz", "tar.gz", "the archive has more than 10 entries"},
      {"zip-many.zip", "zip", "the archive has more than 10 entries"},
      {"bomb.tar.gz", "tar.gz", "the archive unpacks to more than 0 MB"},
      {"zip-long-link.zip", "zip", "symlink \"long\" target exceeds 4096 bytes"},
      {"zip-dotdot.zip", "zip", "the archive has a path outside its folder: \"../x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    // The whole message is compared, so a case refused for some other reason fails as well.
    EXPECT_EQ(run(c.archive, c.kind, small), pre + c.want);
    // The output folders lie directly in tmp_, so this is where an entry named "../x" would land.
    EXPECT_FALSE(fs::exists(tmp_ / "x"));
    EXPECT_TRUE(fs::is_empty(tmp_ / "canary"));
  }
  // The zip's count is checked before anything is written.
  run("zip-many.zip", "zip", small);
  // The eleventh entry is met on the listing pass, when unpack has made only the empty folder.
  EXPECT_TRUE(fs::is_empty(dest_));
  const std::string file_over_dir = run("file-over-dir.tar.gz", "tar.gz");
  // Only the prefix is compared here and for the damaged archives, which leaves the wording of the
  // underlying error open.
  EXPECT_TRUE(file_over_dir.starts_with(pre)) << file_over_dir;
  for (std::string damaged : {"truncated.tar.gz", "corrupt.tar.bz2"}) {
    SCOPED_TRACE(damaged);
    const std::string got = run(damaged, damaged.ends_with("bz2") ? "tar.bz2" : "tar.gz");
    EXPECT_TRUE(got.starts_with(pre)) << got;
  }
  // What follows the tar's end is drained: within the budget, with the gzip checks.
  EXPECT_EQ(run("trailing.tar.gz", "tar.gz"), "");
  // The same archive passes under the default bounds, so this shows that the drained bytes are
  // charged to the budget.
  EXPECT_EQ(run("trailing.tar.gz", "tar.gz", UnpackBounds{.MaxBytes = 4096}),
            pre + "the archive unpacks to more than 0 MB");
  // The tar has been read by then; the missing gzip trailer shows up only because the drain goes
  // on to the end of the stream.
  EXPECT_EQ(run("no-trailer.tar.gz", "tar.gz"), pre + "gzip: unexpected EOF");
}

// These runs must all give an empty message, so the checks on disk carry the weight. Each check
// applies to the run just before it.
TEST_F(Unpack, MadeAndSkipped) {
  UnpackBounds small{.MaxEntries = 10, .MaxBytes = 4096};
  // Guards the extra byte that file and drain ask for: filling the budget must pass, and only
  // going over it may fail.
  EXPECT_EQ(run("budget-exact.tar.gz", "tar.gz", small), "");
  EXPECT_EQ(run("duplicate.tar.gz", "tar.gz"), "");
  // The later entry wins because file removes what stands at the name before it writes.
  EXPECT_EQ(read("bin/agent"), "second");
  EXPECT_EQ(run("dot-dir.tar.gz", "tar.gz"), "");
  EXPECT_TRUE(exists("bin/agent"));
  EXPECT_EQ(run("hard-ok.tar.gz", "tar.gz"), "");
  // Read through the hard link's own name, which shares the contents of the file unpacked before
  // it.
  EXPECT_EQ(read("bin/copy"), "#!/bin/sh\n");
  EXPECT_EQ(run("devices.tar.gz", "tar.gz"), "");
  // Entry types other than files, folders and links fall to the default case, which makes nothing
  // and reports nothing.
  EXPECT_FALSE(exists("pipe"));
  EXPECT_FALSE(exists("null"));

  // Links leading out are skipped without an error; a sibling link is made.
  EXPECT_EQ(run("sym-up.tar.gz", "tar.gz"), "");
  EXPECT_FALSE(exists("up"));
  EXPECT_EQ(run("sym-abs.tar.gz", "tar.gz"), "");
  EXPECT_FALSE(exists("abs"));
  EXPECT_EQ(run("sym-via-link.tar.gz", "tar.gz"), "");
  // Rules out only a link at "out"; a folder or file of that name would pass.
  EXPECT_FALSE(fs::is_symlink(dest_ + "/out"));
  EXPECT_EQ(run("sym-sibling.tar.gz", "tar.gz"), "");
  // The target is kept as the archive spells it, not as a resolved path.
  EXPECT_EQ(fs::read_symlink(dest_ + "/bin/alias"), "agent");
  // Made in the first pass, then deleted once the chain leads out.
  EXPECT_EQ(run("sym-chain.tar.gz", "tar.gz"), "");
  EXPECT_FALSE(exists("a"));
  // Only the link that really leads out is removed; d/b resolves inside the root and stays.
  EXPECT_TRUE(fs::is_symlink(dest_ + "/d/b"));

  EXPECT_EQ(run("ok.tar.bz2", "tar.bz2"), "");
  EXPECT_EQ(read("bin/agent"), "#!/bin/sh\n");
  EXPECT_EQ(run("ok.zip", "zip"), "");
  EXPECT_EQ(read("bin/agent"), "#!/bin/sh\n");
  EXPECT_EQ(fs::read_symlink(dest_ + "/bin/alias"), "agent");

  // The bare program is stored under the plan's path with mode 0755.
  EXPECT_EQ(run("ok.zip", "raw"), "");
  struct stat st {};
  // The kind decides the handling, not the contents, so the zip itself was copied unopened to
  // bin/agent.
  ASSERT_EQ(::stat((dest_ + "/bin/agent").c_str(), &st), 0);
  // The mask drops the file type bits that stat puts in st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(fs::is_empty(tmp_ / "canary"));
}

// Tests the name helpers alone, with no archive. Endings match in either case, after a trailing
// slash, query or fragment has been left out, and a lone ".gz" doesn't count as a tar.
TEST_F(Unpack, Kinds) {
  struct Case {
    std::string address, want;
  };
  const Case cases[] = {
      {"https://h/a.tar.gz", "tar.gz"}, {"https://h/a.TGZ", "tar.gz"},
      {"https://h/a.tar.gz?x=1#f", "tar.gz"}, {"https://h/a.tbz2", "tar.bz2"},
      {"https://h/a.tar.bz2/", "tar.bz2"}, {"https://h/A.ZIP", "zip"},
      {"https://h/a.exe", "raw"}, {"https://h/a.gz", "raw"},
      {"https://h", "raw"}, {"::bad", "raw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(archiveKind(c.address), c.want);
  }
  EXPECT_EQ(entryName("./a//b/").value(), "a/b");
  EXPECT_EQ(entryName("./").value(), "");
  // The name is refused for its tab, and the message shows the path with the tab taken out.
  EXPECT_EQ(entryName("a\tb").error().Message(), "the archive has an odd path: \"ab\"");
}

}  // namespace
}  // namespace tandrel::agentcatalog
