// The Kotlin lexer's tokens, written as their texts ("*" marks a word, "^" a
// token that starts a line).
#include "symbols/indexer/kotlin_lexer.h"

#include <gtest/gtest.h>

#include <string>

namespace tandrel::symbols::indexer {
namespace {

// Renders tokens as text, with "^" placed before "*", so a wrong offset, a wrong flag or a missing
// token shows up as a readable difference.
std::vector<std::string> texts(std::string_view src) {
  std::vector<std::string> out;
  for (const ktToken& t : lexKotlin(src)) {
    out.push_back(std::string(t.newline ? "^" : "") + std::string(t.ident ? "*" : "") +
                  std::string(src.substr(t.start, t.end - t.start)));
  }
  return out;
}

using V = std::vector<std::string>;

// One table of sources and expected tokens. The unclosed cases pin down where each skipper gives
// up: a plain string leaves its line feed, so the next token has "^", while a character or a
// backticked name swallows it, so the next token has none.
TEST(KotlinLexer, Tokens) {
  struct Case {
    const char* name;
    std::string src;
    V want;
  };
  const Case cases[] = {
      {"template with braces and nested quotes", "val s = \"a ${ m({ \"x}\" }) } b\" + 1",
       {"^*val", "*s", "=", "\"a ${ m({ \"x}\" }) } b\"", "+", "1"}},
      {"raw string ending in four quotes", "x(\"\"\"a \"q\" \"\"\"\", y)",
       {"^*x", "(", "\"\"\"a \"q\" \"\"\"\"", ",", "*y", ")"}},
      {"raw string with a template and a backslash", "\"\"\"a\\${\"}\"}\"\"\" z", {"^\"\"\"a\\${\"}\"}\"\"\"", "*z"}},
      {"character with an escaped quote", "c = '\\'' + 'x'", {"^*c", "=", "'\\''", "+", "'x'"}},
      {"plain string open at the end of its line", "a(\"open\nb()", {"^*a", "(", "\"open", "^*b", "(", ")"}},
      {"nested block comments", "a /* x /* y */ z */ b", {"^*a", "*b"}},
      {"a token after a comment spanning lines", "a /* x\ny */ b\nc", {"^*a", "*b", "^*c"}},
      {"line comment", "a // b c\nd", {"^*a", "^*d"}},
      {"backticked name with spaces", "fun `a test`() {}", {"^*fun", "*`a test`", "(", ")", "{", "}"}},
      {"numbers", "1L 0xFFu 1_000 3.14 1..2", {"^1L", "0xFFu", "1_000", "3.14", "1", ".", ".", "2"}},
      {"two-byte tokens", "a?.b::c->d ?: e!! == f >= g && h || i >> j",
       {"^*a", "?.", "*b", "::", "*c", "->", "*d", "?", ":", "*e", "!", "!", "=", "=", "*f", ">", "=",
        "*g", "&", "&", "*h", "|", "|", "*i", ">", ">", "*j"}},
      {"names in any script", "val \xc3\xa9t\xc3\xa9 = \xe5\x90\x8d\xe5\x89\x8d",
       {"^*val", "*\xc3\xa9t\xc3\xa9", "=", "*\xe5\x90\x8d\xe5\x89\x8d"}},
      {"vertical tab is a token", "a\vb", {"^*a", "\v", "*b"}},
      {"carriage returns are blanks", "a\r\nb", {"^*a", "^*b"}},
      {"unclosed character swallows its line feed", "a 'x\nb", {"^*a", "'x\n", "*b"}},
      {"unclosed backticks swallow their line feed", "a `x\nb", {"^*a", "*`x\n", "*b"}},
      {"unclosed block comment", "a /* b", {"^*a"}},
      {"unclosed raw string", "a \"\"\"b\nc", {"^*a", "\"\"\"b\nc"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure, as the assertion is shared by them all.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(c.src), c.want);
  }
}

TEST(KotlinLexer, SkippersStopAtTheEnd) {
  EXPECT_EQ(skipKotlinString("\"abc", 0), 4u);
  // The string opened inside the template is unclosed too, so the skip runs to the end, 5 bytes
  // in.
  EXPECT_EQ(skipKotlinString("\"${ \"", 0), 5u);
  EXPECT_EQ(skipKotlinBlockComment("/* /* */", 0), 8u);
  EXPECT_EQ(skipKotlinBlockComment("/* a */ b", 0), 7u);
  // "12.5f" is taken; the next dot stands before a letter and is left.
  EXPECT_EQ(skipKotlinNumber("12.5f.x", 0), 5u);
  EXPECT_EQ(skipKotlinNumber("7", 0), 1u);
}

// Each round opens a string and a template, so the stack reaches 100 modes, far beyond its inline
// slots, and must then unwind in the right order.
TEST(KotlinLexer, DeepTemplatesGrowTheStack) {
  std::string s;
  for (int i = 0; i < 50; ++i) s += "\"${";
  for (int i = 0; i < 50; ++i) s += "}\"";
  s += " x";
  const auto toks = lexKotlin(s);
  ASSERT_EQ(toks.size(), 2u);
  // The whole nest is one token, ending just before the space and the "x".
  EXPECT_EQ(toks[0].end, s.size() - 2);
}

}  // namespace
}  // namespace tandrel::symbols::indexer
