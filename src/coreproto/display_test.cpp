// Display input checks by kind, and frames read from bytes and from a Node writer.
#include "coreproto/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/sha256.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"

namespace tandrel::coreproto {
namespace {

class StringSource : public Source {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  base::Result<size_t> Read(std::span<char> buf) override {
    size_t n = std::min(buf.size(), data_.size() - pos_);
    std::memcpy(buf.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

TEST(DisplayInput, ValidateByKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string_view name;
    DisplayInput in;
    std::string_view err;  // empty: valid
  };
  auto with = [](DisplayInput in, auto fn) {
    fn(in);
    return in;
  };
  const Case cases[] = {
      {"a plain tap", {.Kind = "down", .X = 1, .Y = 2}, ""},
      {"x not a number before the buttons", {.Kind = "move", .X = nan, .Button = 9}, "display point is not finite"},
      {"button 5", {.Kind = "up", .Button = 5}, "invalid display button"},
      {"buttons 32", {.Kind = "up", .Buttons = 32}, "invalid display button"},
      {"negative button", {.Kind = "cancel", .Button = -1}, "invalid display button"},
      {"wheel at a million", {.Kind = "wheel", .DX = 1e6}, ""},
      {"wheel past a million", {.Kind = "wheel", .DX = 1000001}, "invalid display scroll"},
      {"scroll checked on any pointer kind", {.Kind = "down", .DY = -2e6}, "invalid display scroll"},
      {"a known key", {.Kind = "key", .Key = "enter"}, ""},
      {"an unknown key", {.Kind = "key", .Key = "Enter"}, "unknown display key \"Enter\""},
      {"empty text", {.Kind = "text"}, "display text must contain between 1 and 16384 bytes"},
      {"text of 16384 bytes", {.Kind = "text", .Text = std::string(16384, 'a')}, ""},
      {"text of 16385 bytes", {.Kind = "text", .Text = std::string(16385, 'a')},
       "display text must contain between 1 and 16384 bytes"},
      {"keyUp with only a 64-byte code", {.Kind = "keyUp", .Code = std::string(64, 'K')}, ""},
      {"keyDown with a 65-byte key", {.Kind = "keyDown", .Key = std::string(65, 'k')}, "invalid display key"},
      {"keyDown with neither", {.Kind = "keyDown"}, "invalid display key"},
      {"a command", {.Kind = "command", .Key = "selectAll"}, ""},
      {"an unknown command", {.Kind = "command", .Key = "paste"}, "unknown display command \"paste\""},
      {"empty composition at 0", {.Kind = "compose"}, ""},
      {"empty composition at 1", {.Kind = "compose", .Caret = 1}, "invalid display composition"},
      {"caret at the character count", {.Kind = "compose", .Text = "héé", .Caret = 3}, ""},
      {"caret past it", {.Kind = "compose", .Text = "héé", .Caret = 4}, "invalid display composition"},
      {"an invalid byte counts as one", {.Kind = "compose", .Text = "a\xff", .Caret = 2}, ""},
      {"negative caret", {.Kind = "compose", .Caret = -1}, "invalid display composition"},
      {"an unknown kind", {.Kind = "Down"}, "unknown display input \"Down\""},
      {"four modifiers", {.Kind = "key", .Key = "tab", .Modifiers = {"Alt", "Meta", "Shift", "Control"}}, ""},
      {"five valid modifiers", {.Kind = "down", .Modifiers = {"Alt", "Meta", "Shift", "Control", "Alt"}},
       "too many display modifiers"},
      {"a lower-case modifier", {.Kind = "text", .Text = "a", .Modifiers = {"shift"}},
       "unknown display modifier \"shift\""},
      {"a modifier twice", {.Kind = "command", .Key = "undo", .Modifiers = {"Meta", "Meta"}},
       "duplicate display modifier \"Meta\""},
      {"the kind's check comes first", with(DisplayInput{.Kind = "key", .Key = "x"}, [](DisplayInput& in) { in.Modifiers = {"x"}; }),
       "unknown display key \"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Status s = c.in.Validate();
    if (c.err.empty()) {
      EXPECT_TRUE(s.has_value()) << s.error().Message();
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().Message(), c.err);
    }
  }
}

TEST(DisplayInput, PrivateInputs) {
  struct Case {
    DisplayInput in;
    bool is_private;
  };
  const Case cases[] = {
      {{.Kind = "keyDown", .Key = "a"}, true},
      {{.Kind = "keyDown", .Key = "é"}, true},
      {{.Kind = "keyDown", .Key = "Space"}, true},
      {{.Kind = "keyDown", .Key = "Enter"}, false},
      {{.Kind = "keyUp", .Key = "a"}, false},
      {{.Kind = "text", .Text = "pw"}, true},
      {{.Kind = "compose"}, true},
      {{.Kind = "text", .Text = "pw", .Safe = true}, false},
      {{.Kind = "keyDown", .Key = "a", .Safe = true}, false},
      {{.Kind = "down"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.Kind + " " + c.in.Key);
    EXPECT_EQ(c.in.Private(), c.is_private);
  }
}

std::string header(std::string_view magic, uint32_t count, uint32_t w, uint32_t h, uint32_t iw,
                   uint32_t ih, uint64_t seq) {
  std::string out(magic);
  auto put = [&](auto v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(count), put(w), put(h), put(iw), put(ih), put(seq);
  return out;
}

TEST(ReadDisplayFrame, HeaderChecks) {
  struct Case {
    std::string_view name;
    std::string head;
    bool ok;
  };
  const Case cases[] = {
      {"4096 x 1024", header("QZD1", 4096 * 1024 * 4, 4096, 1024, 16384, 16384, 1), true},
      {"4096 x 1025", header("QZD1", 4096 * 1025 * 4, 4096, 1025, 1, 1, 1), false},
      {"width 4097", header("QZD1", 4097 * 4, 4097, 1, 1, 1, 1), false},
      {"zero width", header("QZD1", 0, 0, 1, 1, 1, 1), false},
      {"zero height", header("QZD1", 0, 1, 0, 1, 1, 1), false},
      {"zero input width", header("QZD1", 4, 1, 1, 0, 1, 1), false},
      {"zero input height", header("QZD1", 4, 1, 1, 1, 0, 1), false},
      {"input height 16385", header("QZD1", 4, 1, 1, 1, 16385, 1), false},
      {"a byte count one short", header("QZD1", 2 * 2 * 4 - 1, 2, 2, 1, 1, 1), false},
      {"a byte count one long", header("QZD1", 2 * 2 * 4 + 1, 2, 2, 1, 1, 1), false},
      {"magic in lower case", header("qzd1", 4, 1, 1, 1, 1, 1), false},
      {"magic reversed", header("1DZQ", 4, 1, 1, 1, 1, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the header: a bad one is refused before any pixel is wanted.
    StringSource src(c.head);
    base::Result<DisplayFrame> f = ReadDisplayFrame(src);
    ASSERT_FALSE(f.has_value());
    if (c.ok) {
      EXPECT_TRUE(base::Is(f.error(), ErrUnexpectedEOF)) << f.error().Message();
    } else {
      EXPECT_EQ(f.error().Message(), "invalid display frame header");
    }
  }
}

TEST(ReadDisplayFrame, StreamEnds) {
  std::string one = header("QZD1", 8, 2, 1, 20, 10, 7) + "abcdefgh";
  StringSource src(one);
  base::Result<DisplayFrame> f = ReadDisplayFrame(src);
  ASSERT_TRUE(f.has_value()) << f.error().Message();
  EXPECT_EQ(f->W, 20);
  EXPECT_EQ(f->H, 10);
  EXPECT_EQ(f->Seq, 7u);
  EXPECT_EQ(f->Image.Width, 2);
  EXPECT_EQ(std::string(f->Image.Pix.begin(), f->Image.Pix.end()), "abcdefgh");
  base::Result<DisplayFrame> next = ReadDisplayFrame(src);
  ASSERT_FALSE(next.has_value());
  EXPECT_TRUE(base::Is(next.error(), ErrEOF));

  struct Case {
    std::string_view name;
    std::string bytes;
  };
  const Case cut[] = {
      {"a short header", one.substr(0, 20)},
      {"short pixels", one.substr(0, 35)},
      {"no pixels", one.substr(0, 32)},
  };
  for (const Case& c : cut) {
    SCOPED_TRACE(c.name);
    StringSource s(c.bytes);
    base::Result<DisplayFrame> r = ReadDisplayFrame(s);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(base::Is(r.error(), ErrUnexpectedEOF)) << r.error().Message();
  }
}

TEST(ReadDisplayFrame, NodeWritersFramesReadBackWithTheirHashes) {
  if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  base::testing::TempDir dir;
  std::string script = std::string(std::getenv("TANDREL_TESTDATA")) + "/coreproto/frames.js";
  std::optional<std::string> bytes = base::testing::Output(
      "node " + base::testing::ShellQuote(script) + " " + base::testing::ShellQuote(dir / "sums"));
  ASSERT_TRUE(bytes.has_value());
  std::optional<std::string> sums = base::testing::Output("cat " + base::testing::ShellQuote(dir / "sums"));
  ASSERT_TRUE(sums.has_value());

  StringSource src(*bytes);
  DisplayImage keep;
  std::string got;
  const uint8_t* first_pixels = nullptr;
  for (int i = 0; i < 3; ++i) {
    base::Result<DisplayFrame> f = ReadDisplayFrame(src, &keep);
    ASSERT_TRUE(f.has_value()) << f.error().Message();
    EXPECT_EQ(f->Seq, 41u + static_cast<uint64_t>(i));
    base::Sha256 sum;
    sum.Update(f->Image.Pix);
    got += sum.HexSum() + "\n";
    if (i == 0) first_pixels = f->Image.Pix.data();
    if (i == 1) {
      EXPECT_EQ(f->Image.Pix.data(), first_pixels) << "a picture of the same size is reused";
    }
    keep = std::move(f->Image);
  }
  EXPECT_EQ(got, *sums);
  EXPECT_TRUE(base::Is(ReadDisplayFrame(src, &keep).error(), ErrEOF));
}

}  // namespace
}  // namespace tandrel::coreproto
