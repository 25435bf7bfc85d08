// The growing-file line reader: partial lines kept, over-long lines refused
// once with their number, the file's limits.
#include "corejob/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/testing/temp_dir.h"
#include "platform/process/unique_fd.h"

namespace tandrel::corejob {
namespace {

struct Got {
  std::string line;
  int64_t number;
  bool got;
  bool over;
};

Got take(LineReader& r) {
  LineReader::Next n = r.next();
  EXPECT_TRUE(!n.err || base::Is(*n.err, ErrLineOverLimit)) << n.err->Message();
  return Got{std::string(n.line), n.number, n.got, n.err.has_value()};
}

void appendBytes(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

platform::UniqueFd openRead(const std::string& path) {
  return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(LineReader, KeepsAnUnfinishedLineUntilItIsWritten) {
  base::testing::TempDir dir;
  const std::string p = dir.Write("t", "one\r\n\ntwo");
  auto fd = openRead(p);
  LineReader r(fd.Get(), 4);  // a tiny buffer makes it grow and move
  Got a = take(r);
  EXPECT_EQ(a.line, "one\r");
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(take(r).line, "");
  Got none = take(r);
  EXPECT_FALSE(none.got);
  EXPECT_FALSE(none.over);
  appendBytes(p, "-and-more\nthree\n");
  Got b = take(r);
  EXPECT_EQ(b.line, "two-and-more");
  EXPECT_EQ(b.number, 3);
  EXPECT_EQ(take(r).line, "three");
  EXPECT_FALSE(take(r).got);
}

TEST(LineReader, RefusesALineOverTheLimitOnceAndGoesOn) {
  base::testing::TempDir dir;
  const std::string p = dir / "t";
  {
    std::ofstream f(p, std::ios::binary);
    f << "first\n";
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) f << chunk;  // 100 MiB
    f << "\nafter\n" << std::string(kMaxLine + 100, 'y') << "\nlast\n";
  }
  auto fd = openRead(p);
  LineReader r(fd.Get());
  EXPECT_EQ(take(r).line, "first");
  Got over = take(r);
  EXPECT_TRUE(over.over);
  EXPECT_FALSE(over.got);
  EXPECT_EQ(over.number, 2);
  EXPECT_EQ(ErrLineOverLimit.Message(), "a line is over the limit of 64 MB");
  Got after = take(r);
  EXPECT_EQ(after.line, "after");
  EXPECT_EQ(after.number, 3);
  // Just past 64 MiB, with its line feed in the same read: still a line.
  Got big = take(r);
  EXPECT_TRUE(big.got);
  EXPECT_EQ(big.line.size(), kMaxLine + 100);
  EXPECT_EQ(take(r).line, "last");
  EXPECT_LE(r.BufferSize(), kMaxLineBuffer);
}

TEST(LineReader, SaysWhenTheFileIsOverItsLineLimit) {
  base::testing::TempDir dir;
  const std::string p = dir.Write("t", std::string(kMaxTraceLines, '\n'));
  auto fd = openRead(p);
  LineReader r(fd.Get());
  while (r.next().got) {
  }
  EXPECT_EQ(r.Line(), kMaxTraceLines);
  EXPECT_FALSE(r.overLimit());
  appendBytes(p, "\n");
  EXPECT_TRUE(r.next().got);
  ASSERT_TRUE(r.overLimit());
  EXPECT_EQ(r.overLimit()->Message(), "it is over the limit of 4194304 records");
}

}  // namespace
}  // namespace tandrel::corejob
