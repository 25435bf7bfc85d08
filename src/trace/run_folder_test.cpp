/*
 * Checks which paths a run folder will open as artifacts or as its trace, and which error each
 * refused path gets. One test judges path text alone through CheckArtifactPath and needs no files.
 * The others build a real folder holding links, a FIFO and a hard link beside a file that lies
 * outside, then open it with RunFolder. The tree is built anew for each of these tests, so one of
 * them can replace trace.ndjson without affecting another.
 */
#include "trace/run_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/format.h"
#include "trace/errors.h"
#include "trace/testing/support.h"

namespace tandrel::trace {
namespace {

using tracetest::TempDir;

TEST(CheckArtifactPath, LexicalRule) {
  struct Case {
    std::string_view path;
    bool ok;
  };
  // ".." is judged by where the path ends up: "./shots/../shot.png" goes down one and back up, so
  // it stays inside, while "shots/../../x" ends one level above. Device names are refused in any
  // case, below a folder and with an extension, but "COM10" is an ordinary name. The last case
  // gives its length, since a plain literal would end at the NUL.
  const Case cases[] = {
      {"shot.png", true},
      {"shots/1/before.png", true},
      {"./shots/../shot.png", true},
      {"a\\..\\b", true},  // "\" is no separator here: one name inside the folder
      {"\\share\\x", false},  // rooted, by the rule Windows gives local paths
      {"console.log", true},
      {"COM10", true},
      {"", false},
      {"/etc/passwd", false},
      {"..", false},
      {"../x", false},
      {"shots/../../x", false},
      {"C:shot.png", false},
      {"c:/x", false},
      {"NUL", false},
      {"shots/con.txt", false},
      {"aux .png", false},
      {"lpt1", false},
      {"COM\u00b9", false},
      {"CONOUT$", false},
      {std::string_view("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    base::Status s = CheckArtifactPath(c.path);
    EXPECT_EQ(s.has_value(), c.ok);
    if (!s) {
      EXPECT_TRUE(base::Is(s.error(), ErrLeavesRunFolder));
    }
  }
}

// A run folder with a trace, artifacts, and every kind of hostile entry next to it.
class RunFolderTest : public ::testing::Test {
 protected:
  // WriteFile creates parent folders, so run_ exists before links are placed in it. The trace must
  // be written before the hard link to it can be made.
  void SetUp() override {
    run_ = dir_ / "run";
    tracetest::WriteFile(run_ + "/trace.ndjson", "{}\n");
    tracetest::WriteFile(run_ + "/shots/1.png", "png");
    tracetest::WriteFile(dir_ / "secret.txt", "outside");
    std::filesystem::create_directories(run_ + "/empty");
    // A relative target is resolved from the folder holding the link, so this reaches the file
    // next to run_.
    std::filesystem::create_symlink("../secret.txt", run_ + "/up.txt");
    std::filesystem::create_symlink(dir_ / "secret.txt", run_ + "/abs.txt");
    // Through this link "out/secret.txt" leaves the folder although its text has no "..", so the
    // lexical rule alone can't refuse it.
    std::filesystem::create_directory_symlink(dir_.Path(), run_ + "/out");
    std::filesystem::create_directory_symlink("shots", run_ + "/pictures");
    std::filesystem::create_symlink("shots/1.png", run_ + "/link.png");
    // The same file under a second name: refusing it as the trace takes more than comparing names.
    std::filesystem::create_hard_link(run_ + "/trace.ndjson", run_ + "/copy.ndjson");
    ASSERT_EQ(::mkfifo((run_ + "/pipe").c_str(), 0644), 0);
  }

  TempDir dir_;
  std::string run_;
};

TEST_F(RunFolderTest, OpensOnlyPlainFilesInside) {
  auto folder = RunFolder::Open(run_);
  ASSERT_TRUE(folder.has_value()) << folder.error().Message();
  struct Case {
    std::string_view path;
    const base::Error* error;  // null: opens
  };
  const Case cases[] = {
      {"shots/1.png", nullptr},
      {"./shots//1.png", nullptr},
      {"pictures/1.png", nullptr},  // a link on the way that stays inside
      {"../secret.txt", &ErrLeavesRunFolder},
      {"/etc/passwd", &ErrLeavesRunFolder},
      {"out/secret.txt", &ErrLeavesRunFolder},
      {"up.txt", &ErrNotPlainFile},  // links at the end are never followed
      {"abs.txt", &ErrNotPlainFile},
      {"link.png", &ErrNotPlainFile},
      {"empty", &ErrNotPlainFile},
      {"pipe", &ErrNotPlainFile},
      {"trace.ndjson", &ErrNamesTrace},
      {"./trace.ndjson", &ErrNamesTrace},
      {"copy.ndjson", &ErrNamesTrace},
      {"shots/2.png", &base::ErrNotExist},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = folder->OpenArtifact(c.path);
    if (!c.error) {
      ASSERT_TRUE(file.has_value()) << file.error().Message();
      char buf[8];
      // The opening cases all lead to shots/1.png, whose content "png" is 3 bytes; the larger
      // buffer would show extra bytes.
      EXPECT_EQ(::read(file->Fd(), buf, sizeof buf), 3);
      EXPECT_EQ(file->Size(), 3);
      continue;
    }
    ASSERT_FALSE(file.has_value());
    EXPECT_TRUE(base::Is(file.error(), *c.error)) << file.error().Message();
    // The message quotes the path as the caller gave it, "./" included.
    EXPECT_TRUE(file.error().Message().starts_with("trace: artifact " + base::Quote(c.path) + ": "))
        << file.error().Message();
  }
}

TEST_F(RunFolderTest, TraceMustBeAPlainFile) {
  auto folder = RunFolder::Open(run_);
  ASSERT_TRUE(folder.has_value());
  auto trace = folder->OpenTrace();
  ASSERT_TRUE(trace.has_value()) << trace.error().Message();
  EXPECT_EQ(trace->Size(), 3);

  // The folder object stays open while its trace is replaced, so OpenTrace has to judge the file
  // that is there at each call.
  std::filesystem::remove(run_ + "/trace.ndjson");
  ASSERT_EQ(::mkfifo((run_ + "/trace.ndjson").c_str(), 0644), 0);
  auto fifo = folder->OpenTrace();
  ASSERT_FALSE(fifo.has_value());
  EXPECT_TRUE(base::Is(fifo.error(), ErrNotPlainFile));
  EXPECT_EQ(fifo.error().Message(), "trace: " + run_ + "/trace.ndjson: not a plain file");

  std::filesystem::remove(run_ + "/trace.ndjson");
  // A trace that links outside gives ErrLeavesRunFolder, whereas the artifact link abs.txt, with
  // the same target, gives ErrNotPlainFile.
  std::filesystem::create_symlink(dir_ / "secret.txt", run_ + "/trace.ndjson");
  auto outside = folder->OpenTrace();
  ASSERT_FALSE(outside.has_value());
  EXPECT_TRUE(base::Is(outside.error(), ErrLeavesRunFolder)) << outside.error().Message();
}

}  // namespace
}  // namespace tandrel::trace
