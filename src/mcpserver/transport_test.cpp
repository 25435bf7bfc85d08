// The id readers of an oversize message: a head cut anywhere, and a tail read
// from its closing brace back; the frame filter over input that arrives in
// pieces of any size. The program's wire test covers the refusal's words.
#include "mcpserver/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/format.h"
#include "base/slog.h"

namespace tandrel::mcpserver {
namespace {

// Cutting and reassembly of oversize lines are checked here in two layers. The id readers get
// fixed heads and tails and are judged on both the JSON text they return and the flag they set.
// The frame filter then runs over a scripted input that controls the size of each read and can
// fail at a chosen byte, while a collecting output keeps whatever the filter answers. Each filter
// case runs with three piece sizes, and the messages, the refused ids and the failure must come
// out the same.
TEST(IDFromHead, StopsCleanlyInsideACutValue) {
  struct Case {
    std::string_view head;
    std::optional<std::string> id;
    bool valid;
  };
  // The id comes back as the raw JSON text, so a string keeps its quotes and its escape. In the
  // second head the brace inside the string "}" must not close an object, and the id after the
  // nested params is still found. A null id is found but not valid, which is a different answer
  // from no id at all.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"x":"aaaa)", "7", true},
      {R"({"method":"x","params":{"a":[1,{"b":"}"}]},"id":"k\"1","x":"a)", R"("k\"1")", true},
      {R"({"id":null,"params":"aaa)", "null", false},
      {R"({"jsonrpc":"2.0","params":{"text":"aaaaaaaaa)", std::nullopt, false},
      {R"({"jsonrpc":"2.0","id":12)", std::nullopt, false},  // the number may go on
      {R"([{"id":1})", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    // Starts as true, so the cases that expect false also prove that the reader sets the flag when
    // it finds no id.
    bool valid = true;
    EXPECT_EQ(idFromHead(c.head, valid), c.id);
    EXPECT_EQ(valid, c.valid);
  }
}

// These tails begin in the middle of a string, so a reader cannot know from the first byte whether
// it is inside quotes. The closing brace of the message is the one firm point to start from.
TEST(IDFromTail, ReadsTheLastMembersBackFromTheBrace) {
  struct Case {
    std::string_view tail;
    std::optional<std::string> id;
    bool valid;
  };
  // The first tail has a line feed after the brace, which must be passed over to get the id 7. The
  // last has no closing brace, so there is nothing to read back from and no id is given.
  const Case cases[] = {
      {R"(aaaa"}},"id":7})"
       "\n",
       "7", true},
      {R"(aaaa"}},"id":"r-9","jsonrpc":"2.0"})", R"("r-9")", true},
      {R"(aaaa"}},"id":null})", "null", false},
      {R"(aaaa"}},"method":"tools/call"})", std::nullopt, false},
      {R"(aaaa"}})", std::nullopt, false},
      {R"(aaaa)", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    bool valid = true;
    EXPECT_EQ(idFromTail(c.tail, valid), c.id);
    EXPECT_EQ(valid, c.valid);
  }
}

// Hands a text out in pieces of at most `piece` bytes, then the end of input
// or, when failAt is set, an error once that many bytes were given.
class piecesInput : public Input {
 public:
  // With the default failAt the failure is out of reach, and the text simply runs out.
  piecesInput(std::string text, size_t piece, size_t failAt = std::string::npos)
      : text_(std::move(text)), piece_(piece), failAt_(failAt) {}
  base::Result<size_t> Read(std::span<char> buf) override {
    // Must come before the subtraction below: once pos_ has passed this check, failAt_ - pos_
    // cannot wrap round.
    if (pos_ >= failAt_) return base::Fail(base::Errorf("read failed"));
    // The smallest of four bounds: the caller's room, the piece size, the text left and the bytes
    // left before the failure. When the text is used up this gives 0, which is the end of input. A
    // failure point is reached exactly, so the bytes before it are handed out first and the next
    // Read fails.
    const size_t n = std::min({buf.size(), piece_, text_.size() - pos_, failAt_ - pos_});
    std::memcpy(buf.data(), text_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string text_;
  size_t piece_, failAt_, pos_ = 0;
};

class keptOutput : public Output {
 public:
  base::Status Write(std::string_view bytes) override {
    text += bytes;
    return base::Ok();
  }
  std::string text;
};

// The three piece sizes move the places where a line is split between reads, so the buffered path
// and the long-line path both have to agree on the same messages.
TEST(FrameFilter, HandsOnWholeMessagesWhateverPiecesTheyCameIn) {
  constexpr int64_t kLimit = 200 * 1024;
  auto line = [](int id, size_t size) {  // a request of exactly size bytes, its line feed included
    std::string head = R"({"id":)" + std::to_string(id) + R"(,"pad":")";
    // The 3 bytes taken off are the closing quote, the brace and the line feed. For id 1 the head
    // is 15 bytes, so a size of 40 gets 22 x's: 15 + 22 + 3 = 40. A size below the head plus 3
    // would wrap round, as the arithmetic is unsigned.
    return head + std::string(size - head.size() - 3, 'x') + "\"}\n";
  };
  // The limit counts the line feed: a line of 204800 bytes passes and one of 204801 is refused.
  // The id stands at the front of each line, so it lies within the head that is kept of a refused
  // one.
  const std::string big = line(1, 150 * 1024), exact = line(2, kLimit), over = line(7, kLimit + 1),
                    huge = line(8, 3 * kLimit), small = line(3, 40);
  struct Case {
    std::string name, text;
    size_t failAt;
    std::vector<std::string> messages;
    std::string answered;  // the ids refused, in order
    bool failed;
  };
  // The last message of an input may lack its line feed; it must then be handed on as it is, with
  // none added.
  const std::string unended = big.substr(0, big.size() - 1);
  const std::vector<Case> cases{
      {"a long message and the next in one read", big + small, std::string::npos, {big, small}, "", false},
      {"exactly the limit, then one byte over", exact + over + small, std::string::npos, {exact, small}, "7", false},
      {"far over the limit", huge + small + big, std::string::npos, {small, big}, "8", false},
      {"a long last line without a line feed", small + unended, std::string::npos, {small, unended}, "", false},
      {"a read failing inside a long line", small + big, small.size() + 100 * 1024,
       {small, big.substr(0, 100 * 1024)}, "", true},
  };
  for (const Case& c : cases) {
    // The last size is larger than any text here, so the room the reader offers decides how much
    // each Read gives.
    for (size_t piece : {size_t{7 * 1024}, size_t{65536}, size_t{1} << 30}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece));
      piecesInput in(c.text, piece, c.failAt);
      keptOutput out;
      lockedWriter writer(out);
      base::Logger quiet;
      // The filter keeps pointers to the input, the writer and the logger, so they are declared
      // before it and outlive it.
      frameFilter filter(in, kLimit, writer, quiet);
      std::vector<std::string> got;
      bool failed = false;
      for (;;) {
        auto m = filter.Next();
        // Two checks on one result: no value in the outer one is a read or write error, and an
        // empty optional within it is the normal end of input.
        if (!m) {
          failed = true;
          break;
        }
        if (!*m) break;
        // Copied at once, because the bytes are only valid until the next call of Next.
        got.emplace_back(**m);
      }
      // Asserted rather than expected, since the loop below indexes both lists by the same k. That
      // loop compares inside EXPECT_TRUE so that a mismatch does not print messages of 150 KiB and
      // more.
      ASSERT_EQ(got.size(), c.messages.size());
      for (size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(got[k] == c.messages[k]) << "message " << k;
      EXPECT_EQ(failed, c.failed);
      std::string answered;
      // Takes the one character after each "id": in the output, which is enough because the ids
      // here have a single digit. Refusals of 7 and then 8 would give "78".
      for (size_t at = 0; (at = out.text.find(R"("id":)", at)) != std::string::npos; at += 5) {
        answered += out.text[at + 5];
      }
      EXPECT_EQ(answered, c.answered) << out.text;
    }
  }
}

}  // namespace
}  // namespace tandrel::mcpserver
