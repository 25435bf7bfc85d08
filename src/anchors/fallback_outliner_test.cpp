/*
 * Runs FallbackOutliner on short sources and checks the symbols it reports. The first test feeds
 * each source through outline, which flattens the result to text, so kinds, names, line ranges and
 * parents are compared in one string and a failure prints the source beside it. The second test
 * takes broken or very large input and asks only that a result comes back, whatever symbols it
 * holds. The tests share no state, and the path given with a source chooses the language.
 */
#include "anchors/fallback_outliner.h"

#include <gtest/gtest.h>

#include <string>

namespace tandrel::anchors {
namespace {

// "kind name first-last parent" per symbol, one line each.
std::string outline(std::string_view path, std::string_view text) {
  auto got = FallbackOutliner(path, text);
  EXPECT_TRUE(got);
  std::string out;
  for (const Symbol& s : *got) {
    out += s.Kind + " " + s.Name + " " + std::to_string(s.Range.Start) + "-" +
           std::to_string(s.Range.End) + " " + std::to_string(s.Parent) + "\n";
  }
  return out;
}

// Declarations that must be absent matter as much as those listed: the Swift class property, the
// plain TypeScript constant, text inside comments and strings, and Ruby's "class << self" have no
// line in the expected output. Parents are indices into the same list, so adding a symbol to a
// source can shift the numbers after it.
TEST(FallbackOutliner, DeclarationsOfEachLanguage) {
  struct Case {
    // The last two cases expect an empty outline: one extension is unknown, and one source holds a
    // zero byte. That source is given its length of 11, because a view built from the literal
    // alone would end at the zero byte.
    std::string_view path, text, want;
  } cases[] = {
      {"a.kt",
       "data class Point(val x: Int) {\n"
       "    companion object {\n"
       "        fun zero() = Point(0)\n"
       "    }\n"
       "}\n"
       "fun <T> List<T>.second(): T = this[1]\n",
       "class Point 1-5 -1\nobject Companion 2-4 0\nfunction zero 3-3 1\nfunction second 6-6 -1\n"},
      {"a.swift",
       "struct Money {\n"
       "    class var zero: Money { Money() }\n"
       "    init?(text: String) {\n"
       "    }\n"
       "    static func + (a: Money, b: Money) -> Money {\n"
       "    }\n"
       "}\n",
       "class Money 1-7 -1\nfunction init 3-4 0\nfunction + 5-6 0\n"},
      {"a.ts",
       "export const add = (a: number) => a + 1;\n"
       "const limit = 5;\n"
       "export default class extends Base {\n"
       "  render() {\n"
       "    if (x) {\n"
       "    }\n"
       "  }\n"
       "}\n"
       "// function hidden() {}\n"
       "const s = `function alsoHidden() {}`;\n",
       "variable add 1-1 -1\nclass default 3-8 -1\nfunction render 4-7 1\n"},
      {"lib/Gemfile",
       "class Cart < Base\n"
       "  def self.build(x)\n"
       "    x\n"
       "  rescue\n"
       "    nil\n"
       "  end\n"
       "  class << self\n"
       "  end\n"
       "end\n",
       "class Cart 1-9 -1\nfunction build 2-6 0\n"},
      {"a.py",
       "def long(\n"
       "    a,\n"
       "):\n"
       "    return a\n"
       "class K:\n"
       "    async def run(self):\n"
       "        pass\n"
       "x = '''\n"
       "def inside():\n"
       "'''\n",
       "function long 1-4 -1\nclass K 5-7 -1\nfunction run 6-7 1\n"},
      {"a.go",
       "func (s *Server) Start(ctx context.Context) error {\n"
       "}\n"
       "type Pair struct {\n"
       "}\n",
       "function Start 1-2 -1\nclass Pair 3-4 -1\n"},
      {"A.java",
       "public final class A {\n"
       "    public int size(int x) {\n"
       "        if (x) {\n"
       "        }\n"
       "    }\n"
       "}\n",
       "class A 1-6 -1\nfunction size 2-5 0\n"},
      {"a.rs",
       "pub(crate) async unsafe fn go() {\n"
       "}\n"
       "impl<T> Stack<T> {\n"
       "    fn push(&mut self) {\n"
       "    }\n"
       "}\n"
       "mod inner {\n"
       "}\n",
       "function go 1-2 -1\nclass Stack 3-6 -1\nfunction push 4-5 1\nmodule inner 7-8 -1\n"},
      {"a.js",
       "function f() {\n"
       "  if (a) {\n"
       "  } else {\n"
       "  }\n"
       "}\n"
       "function g() {\n"
       "}\n",
       "function f 1-5 -1\nfunction g 6-7 -1\n"},
      {"a.erb", "def x\nend\n", ""},
      {"a.py", std::string_view("def x():\n\0\n", 11), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(outline(c.path, c.text), c.want) << c.path << "\n" << c.text;
}

TEST(FallbackOutliner, HostileSourcesEndWithoutHarm) {
  // One line without a line feed, to show that depth of nesting costs no recursion.
  const std::string nested(100000, '{');
  // The quote is never closed, so the string runs to the end of the text.
  const std::string long_line = "x = \"" + std::string(10'000'000, 'a');
  // One path for each language, so each finder and set of masking rules meets each input.
  for (std::string_view path : {"a.ts", "a.rb", "a.py", "a.kt", "a.swift", "a.go", "a.rs", "A.java"}) {
    EXPECT_TRUE(FallbackOutliner(path, nested));
    EXPECT_TRUE(FallbackOutliner(path, long_line));
    EXPECT_TRUE(FallbackOutliner(path, "/* open comment\ndef f():\n"));
    EXPECT_TRUE(FallbackOutliner(path, "x = <<~EOS\ndef f\n"));
  }
}

}  // namespace
}  // namespace tandrel::anchors
