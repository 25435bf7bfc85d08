// Core logs: rotation at 8 MiB, floods cut to their end, problems instead of
// failures, the tail over both files, and the sink's bounded finish.
#include "corejob/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/format.h"
#include "base/testing/temp_dir.h"
#include "procgroup/command.h"

namespace tandrel::corejob {
namespace {

using namespace std::chrono_literals;

// A failed stat gives -1, so a check can tell an absent file from an empty one.
int64_t sizeOf(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

// A file that cannot be opened reads as an empty string, so the tests compare with text that is
// not empty.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RotatingLog, AFloodKeepsItsEndAndAFullFileRotatesFirst) {
  base::testing::TempDir dir;
  const std::string path = dir / "logs/core.log";
  rotatingLog log(path);
  std::string flood(9 << 20, 'a');
  // The flood is 9 MiB, 1 MiB over the limit; the distinct last three bytes show which end of it
  // survived.
  flood.replace(flood.size() - 3, 3, "end");
  log.Write(flood);
  EXPECT_EQ(sizeOf(path), kRotateAt);
  EXPECT_EQ(sizeOf(path + ".1"), -1) << "the file was empty: no rotation";
  EXPECT_TRUE(slurp(path).ends_with("end"));
  // The file now stands at exactly kRotateAt, so a single byte more has to move it to ".1" and
  // start a new one.
  log.Write("b");
  EXPECT_EQ(sizeOf(path + ".1"), kRotateAt);
  EXPECT_EQ(slurp(path), "b");
  // The total counts the bytes handed in, including the ones cut from the flood: 9437184 + 1 =
  // 9437185.
  EXPECT_EQ(log.total(), (9 << 20) + 1);
  EXPECT_EQ(log.failure(), "");

  // A file of exactly 8 MiB opened afresh rotates before one more byte too.
  log.close();
  dir.Write("logs/core.log", std::string(kRotateAt, 'c'));
  log.Write("d");
  EXPECT_EQ(slurp(path), "d");
  EXPECT_EQ(sizeOf(path + ".1"), kRotateAt);
}

TEST(RotatingLog, TailCases) {
  base::testing::TempDir dir;
  rotatingLog missing(dir / "none.log");
  EXPECT_EQ(missing.tail(10), "");

  // 3 KiB now and 20 KiB before: the last 13 KiB of the previous file first.
  std::string previous, current;
  for (int i = 0; previous.size() < 20480; ++i) previous += "p" + std::to_string(i) + std::string(90, '.') + "\n";
  previous.resize(20480);
  // The resize cuts the last line short, so its final byte becomes the newline the file must end
  // with.
  previous.back() = '\n';
  for (int i = 0; current.size() < 3072; ++i) current += "c" + std::to_string(i) + std::string(40, '-') + "\n";
  current.resize(3072);
  current.back() = '\n';
  dir.Write("two.log.1", previous);
  dir.Write("two.log", current);
  rotatingLog two(dir / "two.log");
  // The byte limit covers both files: 16384 - 3072 leaves 13312 bytes, so the previous file counts
  // from byte 7168 of 20480. That is inside a line, and the partial line is expected as it stands.
  std::string want = previous.substr(previous.size() - (kTailBytes - 3072)) + current;
  // The tail comes back without its final newline.
  want.pop_back();
  EXPECT_EQ(two.tail(100000), want);
  const std::string last = want.substr(want.rfind('\n') + 1);
  EXPECT_EQ(two.tail(1), last);
  EXPECT_EQ(two.tail(0), "");

  // A folder that cannot be made: writes still succeed, the tail is the problem.
  dir.Write("file", "");
  // "file" is a plain file, so making a folder below it fails with ENOTDIR whatever the user's
  // rights.
  rotatingLog blocked(dir / "file/sub/core.log");
  blocked.Write("lost\n");
  EXPECT_EQ(blocked.total(), 5);
  EXPECT_EQ(blocked.failure(), "log I/O: create log folder: Not a directory");
  EXPECT_EQ(blocked.tail(10), "log I/O: create log folder: Not a directory");

  // tail(2) with a problem: the last line, then the problem.
  dir.Write("p.log.1", "one\ntwo\n");
  // Writes to /dev/full fail with ENOSPC, while the previous file beside it stays readable.
  ASSERT_EQ(::symlink("/dev/full", (dir / "p.log").c_str()), 0);
  rotatingLog full(dir / "p.log");
  full.Write("x");
  // The problem takes one of the two lines asked for, which leaves room for "two" but not "one".
  EXPECT_EQ(full.tail(2), "two\nlog I/O: write log: No space left on device");
}

TEST(LogIOProblem, NamesTheOperationNeverTheFile) {
  // The operation is cut from 60 characters to 48, and of the error only the errno text remains,
  // without its path.
  EXPECT_EQ(logIOProblem(std::string(60, 'o'), base::PathErrno("open", "/secret/path", ENOSPC)),
            "log I/O: " + std::string(48, 'o') + ": No space left on device");
  EXPECT_EQ(logIOProblem("write log", base::Errorf("odd")), "log I/O: write log: I/O failed");
}

TEST(OutputSink, CarriesOutputAndFinishesDespiteALingeringDescendant) {
  base::testing::TempDir dir;
  rotatingLog log(dir / "core.log");
  auto sink = outputSink::make(log);
  ASSERT_TRUE(sink);
  // The sleep outlives the shell and inherits both outputs, so the sink's write end is still open
  // after Wait returns.
  procgroup::Cmd cmd("/bin/sh", {"-c", "echo to-stderr >&2; echo to-stdout; (sleep 5 &)"});
  cmd.stdout_to = procgroup::Output::Fd((*sink)->writeFd());
  cmd.stderr_to = procgroup::Output::Fd((*sink)->writeFd());
  ASSERT_TRUE(cmd.Start());
  (*sink)->started();
  ASSERT_TRUE(cmd.Wait());
  const auto before = std::chrono::steady_clock::now();
  (*sink)->finish(1s);
  const auto took = std::chrono::steady_clock::now() - before;
  // The lower bound shows that finish waits out its second while sleep holds the output; the upper
  // one, that it does not wait the 5 s for sleep to end.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(slurp(dir / "core.log"), "to-stderr\nto-stdout\n");

  auto unstarted = outputSink::make(log);
  ASSERT_TRUE(unstarted);
  (*unstarted)->abort();
  // With a zero timeout nothing can be waited for, so abort must already have left the sink
  // drained.
  EXPECT_TRUE((*unstarted)->waitDrained(0ms));
}

}  // namespace
}  // namespace tandrel::corejob
