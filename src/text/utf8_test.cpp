/*
 * Checks decoding and encoding against fixed examples and against utf8proc as an independent
 * reference. A table pins the edge cases by name, then near-exhaustive loops compare DecodeRune
 * with utf8proc's decoder on short byte strings. The encoder is run over every scalar value,
 * compared with utf8proc's bytes and read back through DecodeRune, so the two functions are also
 * held to each other. The loops use ASSERT, which stops at the first mismatch instead of reporting
 * millions.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::text {
namespace {

TEST(DecodeRune, ReadsTheFirstCharacter) {
  struct Case {
    std::string_view name;
    std::string_view s;
    char32_t rune;
    std::size_t size;
  };
  // Some literals are split in two because a hex escape takes as many hex digits as follow it:
  // "\x80a" would be read as one escape, not as byte 80 and the letter a. The NUL case needs an
  // explicit length, since a view made from a plain literal ends at the first NUL.
  const Case cases[] = {
      {"empty text", "", kReplacement, 0},
      {"ASCII", "Ab", U'A', 1},
      {"NUL", std::string_view("\0x", 2), U'\0', 1},
      {"two bytes", "\u00e9t\u00e9", U'\u00e9', 2},
      {"three bytes", "\u20ac", U'\u20ac', 3},
      {"four bytes", "\U0001F600", U'\U0001F600', 4},
      {"last code point", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      {"the replacement character itself", "\uFFFD", kReplacement, 3},
      {"lone continuation byte",
       "\x80"
       "a",
       kReplacement, 1},
      {"overlong slash", "\xC0\xAF", kReplacement, 1},
      {"overlong two-byte form", "\xC1\xBF", kReplacement, 1},
      {"overlong three-byte form", "\xE0\x80\xAF", kReplacement, 1},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF", kReplacement, 1},
      {"surrogate", "\xED\xA0\x80", kReplacement, 1},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kReplacement, 1},
      {"no lead byte past F4", "\xF5\x80\x80\x80", kReplacement, 1},
      {"byte FF", "\xFF", kReplacement, 1},
      {"cut short", "\xE2\x82", kReplacement, 1},
      {"interrupted by ASCII",
       "\xE2\x82"
       "A",
       kReplacement, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = DecodeRune(c.s);
    EXPECT_EQ(static_cast<std::uint32_t>(d.rune), static_cast<std::uint32_t>(c.rune));
    EXPECT_EQ(d.size, c.size);
  }
}

// utf8proc's validating decoder is the reference: every text of one to three
// bytes, and four-byte texts around every boundary of the second byte, decode
// to the same character and length, or to one byte of U+FFFD where it refuses.
TEST(DecodeRune, AgreesWithUtf8proc) {
  // Needs n of at least 1: a refusal is expected to have size 1, while DecodeRune gives size 0 for
  // empty text.
  auto check = [](const unsigned char* b, std::size_t n) {
    utf8proc_int32_t cp = -1;
    utf8proc_ssize_t len = utf8proc_iterate(b, static_cast<utf8proc_ssize_t>(n), &cp);
    Decoded d = DecodeRune(std::string_view(reinterpret_cast<const char*>(b), n));
    Decoded want = len > 0 ? Decoded{static_cast<char32_t>(cp), static_cast<std::size_t>(len)}
                           : Decoded{kReplacement, 1};
    return d.rune == want.rune && d.size == want.size;
  };
  unsigned char b[4];
  // v packs three bytes, first byte highest, so 0xE282AC tests E2 82 AC. Counting to 2^24 covers
  // every three-byte text.
  for (unsigned v = 0; v < (1u << 24); ++v) {
    b[0] = v >> 16;
    b[1] = v >> 8 & 0xFF;
    b[2] = v & 0xFF;
    ASSERT_TRUE(check(b, 3)) << std::hex << v;
    // With the low 16 bits zero, each first byte comes up once, so the one-byte texts are tested
    // 256 times and not 2^24 times. The two-byte test below does the same with the low 8 bits.
    if ((v & 0xFFFF) == 0) {
      ASSERT_TRUE(check(b, 1)) << std::hex << v;
    }
    if ((v & 0xFF) == 0) {
      ASSERT_TRUE(check(b, 2)) << std::hex << v;
    }
  }
  for (unsigned lead = 0xF0; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      // The tails sit on both sides of each end of the continuation range: 7F and C0 are just
      // outside, 80 and BF just inside.
      for (unsigned tail : {0x7Fu, 0x80u, 0xBFu, 0xC0u}) {
        b[0] = lead, b[1] = second, b[2] = 0x80, b[3] = tail;
        ASSERT_TRUE(check(b, 4)) << std::hex << lead << " " << second << " " << tail;
      }
    }
  }
}

TEST(AppendRune, WritesWhatDecodeRuneReadsForEveryScalarValue) {
  for (char32_t r = 0; r <= kMaxRune; ++r) {
    if (r >= 0xD800 && r <= 0xDFFF) continue;
    std::string out;
    AppendRune(out, r);
    utf8proc_uint8_t want[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(r), want);
    // The length n is passed because utf8proc writes no terminating zero into want.
    ASSERT_EQ(out, std::string(reinterpret_cast<const char*>(want), n))
        << std::hex << static_cast<std::uint32_t>(r);
    Decoded d = DecodeRune(out);
    ASSERT_EQ(static_cast<std::uint32_t>(d.rune), static_cast<std::uint32_t>(r));
    ASSERT_EQ(d.size, out.size());
  }
}

TEST(AppendRune, WritesNoCharacterAsTheReplacement) {
  // The first and last surrogates, the first value past the maximum and the largest value the type
  // can hold.
  for (char32_t r :
       {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(static_cast<unsigned>(r));
    std::string out;
    AppendRune(out, r);
    EXPECT_EQ(out, "\uFFFD");
  }
}

}  // namespace
}  // namespace tandrel::text
