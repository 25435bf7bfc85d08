// Buffered reading: lines cut at the limit, exact counts across refills.
#include "gitx/reading.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tandrel::gitx {
namespace {

// Hands out at most `chunk` bytes per read, as a pipe does.
class Trickle : public ByteSource {
 public:
  Trickle(std::string data, size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
  base::Result<size_t> Read(std::span<char> buf) override {
    // The third bound shrinks to 0 once pos_ reaches the end of the data, so a read then returns 0
    // bytes, and keeps doing so.
    size_t n = std::min({buf.size(), chunk_, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

TEST(GitBufferedReader, ReadsLinesCutAtTheLimit) {
  struct Case {
    std::string_view name;
    std::string input;
    size_t buffer, max;
    std::vector<std::string> want;
    bool last_ended;
  };
  const std::string long_line(100, 'x');
  const Case cases[] = {
      {"plain lines", "a\nbb\n\nc\n", 4, 100, {"a", "bb", "", "c"}, true},
      {"last line without newline", "a\nlast", 4, 100, {"a", "last"}, false},
      {"long line cut, rest skipped",
       long_line + "\nnext\n",
       8,
       10,
       {std::string(10, 'x'), "next"},
       true},
      {"line longer than the buffer kept whole", long_line + "\n", 8, 1000, {long_line}, true},
      {"empty input", "", 4, 100, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reads of 3 bytes are smaller than either buffer size in the table, 4 or 8, so one refill
    // never fills the buffer and the long lines need many of them.
    Trickle src(c.input, 3);
    BufferedReader in(src, c.buffer);
    std::vector<std::string> got;
    std::string line;
    // Both flags start true because empty input never enters the loop, and its case expects
    // last_ended to be true.
    bool ended = true, last_ended = true;
    while (*in.ReadLine(line, c.max, &ended)) {
      got.push_back(line);
      // Copied inside the loop, so the final call, which delivers no line, has no influence on it.
      last_ended = ended;
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(last_ended, c.last_ended);
  }
}

TEST(GitBufferedReader, ReadsExactCountsAcrossRefills) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data += static_cast<char>('a' + i % 26);
  // The three counts 5 + 500 + 495 use up the 1000 letters and leave the newline for ReadByte. The
  // last two are far larger than the 16-byte buffer and are not multiples of the 7-byte reads.
  Trickle src(data + "\n", 7);
  BufferedReader in(src, 16);
  std::string head(5, '\0');
  ASSERT_TRUE(in.ReadFull(head.data(), head.size()));
  EXPECT_EQ(head, data.substr(0, 5));
  ASSERT_TRUE(in.Discard(500));
  std::string big(495, '\0');
  ASSERT_TRUE(in.ReadFull(big.data(), big.size()));
  // 505 is the 5 bytes read plus the 500 discarded, so a Discard that is off by one shows up here
  // as shifted letters.
  EXPECT_EQ(big, data.substr(505));
  EXPECT_EQ(*in.ReadByte(), '\n');
  auto past = in.ReadByte();
  ASSERT_FALSE(past);
  EXPECT_TRUE(base::Is(past.error(), ErrUnexpectedEOF));
  EXPECT_TRUE(base::Is(in.Discard(1).error(), ErrUnexpectedEOF));
}

}  // namespace
}  // namespace tandrel::gitx
