// The Kotlin scanner's declarations, each written as one line:
// "kind nodeType name [recv=R] [params=P/N] [attrs=a|b]: whole text".
#include "symbols/indexer/kotlin_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace tandrel::symbols::indexer {
namespace {

// Runs scanKotlin over short Kotlin sources and compares what it reports with hand-written text.
// The first test has scanned() turn each declaration into one line, with cut() lifting the name,
// receiver, parameters and attributes out of the source by their offsets, so a wrong offset shows
// up as wrong text. The second test looks mainly at the success flag, for brackets that do not
// nest, nesting that is too deep and a budget that runs out. Offsets are half-open, and a negative
// start gives an empty string.
std::string cut(std::string_view src, int64_t s, int64_t e) {
  return s < 0 ? std::string() : std::string(src.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)));
}

// An empty result can mean a failed scan or a source without declarations, so a caller that must
// tell them apart passes ok. The budget of 0 does not stop a scan at once, since every source in
// the first table is read to the end with it.
std::vector<std::string> scanned(std::string_view src, bool* ok = nullptr) {
  auto [s, good] = scanKotlin(src, 0);
  if (ok != nullptr) *ok = good;
  std::vector<std::string> out;
  if (!good) return out;
  for (const lexDecl& d : s.decls) {
    // A declaration without a name still gets the space before it. An init block therefore reads
    // "anonymous_initializer : init", and a secondary constructor has two spaces before "params=".
    std::string l = std::string(d.kind) + " " + std::string(d.nodeType) + " " + cut(src, d.nameStart, d.nameEnd);
    if (d.recvStart >= 0) l += " recv=" + cut(src, d.recvStart, d.recvEnd);
    // A negative start means there is no parameter list, while an empty list still prints "()/0".
    // The count covers top-level parameters: total() gives 3 despite the commas inside Pair<Int,
    // Int> and x(1, 2) and the trailing one.
    if (d.paramsStart >= 0) l += " params=" + cut(src, d.paramsStart, d.paramsEnd) + "/" + std::to_string(d.paramCount);
    if (!d.attrs.empty()) {
      l += " attrs=";
      for (std::size_t i = 0; i < d.attrs.size(); ++i) {
        l += (i ? "|" : "") + cut(src, d.attrs[i].first, d.attrs[i].second);
      }
    }
    // The whole text starts at the first attribute, so "@Keep data class Cart" begins at "@Keep",
    // not at "class".
    l += ": " + cut(src, d.start, d.end);
    out.push_back(l);
  }
  return out;
}

using V = std::vector<std::string>;

TEST(KotlinScanner, Declarations) {
  struct Case {
    const char* name;
    std::string src;
    V want;
  };
  // The order of the wanted lines is part of the check. A nested declaration comes after its outer
  // level: run(), inside Action, is listed after the enum Color that follows Action in the source.
  // The cases also fix where a declaration ends. A next line starting with ".c()" or "?:", or a
  // line ending in "+", carries it on, but "= j" does not, so h ends at "i". A receiver is cut to
  // its bare name: List<String> gives List and String? gives String.
  const Case cases[] = {
      {"class with members",
       "@Keep data class Cart(val id: Int) {\n"
       "  fun total(a: Int, b: List<Pair<Int, Int>>, c: () -> Unit = { x(1, 2) },): Int = a\n"
       "  val size: Int\n"
       "    get() = 1\n"
       "  init { go() }\n"
       "  constructor() : this(0)\n"
       "  companion object { }\n"
       "}\n",
       {"class class_declaration Cart attrs=@Keep|data: @Keep data class Cart(val id: Int) {\n"
        "  fun total(a: Int, b: List<Pair<Int, Int>>, c: () -> Unit = { x(1, 2) },): Int = a\n"
        "  val size: Int\n    get() = 1\n  init { go() }\n  constructor() : this(0)\n  companion object { }\n}",
        "method function_declaration total params=(a: Int, b: List<Pair<Int, Int>>, c: () -> Unit = { x(1, 2) },)/3: "
        "fun total(a: Int, b: List<Pair<Int, Int>>, c: () -> Unit = { x(1, 2) },): Int = a",
        "property property_declaration size: val size: Int\n    get() = 1",
        "initializer anonymous_initializer : init { go() }",
        "constructor secondary_constructor  params=()/0: constructor() : this(0)",
        "object companion_object  attrs=companion: companion object { }"}},
      {"extension receivers",
       "fun List<String>.joined(): String = \"\"\nfun String?.orEmpty() = this ?: \"\"\nval Int.twice get() = this * 2\n",
       {"function function_declaration joined recv=List params=()/0: fun List<String>.joined(): String = \"\"",
        "function function_declaration orEmpty recv=String params=()/0: fun String?.orEmpty() = this ?: \"\"",
        "property property_declaration twice recv=Int: val Int.twice get() = this * 2"}},
      {"functional interface and enum",
       "fun interface Action { fun run() }\nenum class Color { RED }\n",
       {"interface class_declaration Action: fun interface Action { fun run() }",
        "enum class_declaration Color attrs=enum: enum class Color { RED }",
        "method function_declaration run params=()/0: fun run()"}},
      {"locals in bodies",
       "fun f() {\n  val x = 1\n  class Local {}\n  list.forEach { fun inner() {} }\n}\n",
       {"function function_declaration f params=()/0: fun f() {\n  val x = 1\n  class Local {}\n  list.forEach { fun inner() {} }\n}",
        "class class_declaration Local: class Local {}",
        "function function_declaration inner params=()/0: fun inner() {}"}},
      {"object expression and member access",
       "val a = object : Runnable { }\nval k = Foo::class\nval o = x.object\n",
       {"property property_declaration a: val a = object : Runnable { }",
        "property property_declaration k: val k = Foo::class",
        "property property_declaration o: val o = x.object"}},
      {"continued lines",
       "val a = b\n  .c()\n  ?: d\nval e = f +\n  g\nfun h() = i\n= j\n",
       {"property property_declaration a: val a = b\n  .c()\n  ?: d",
        "property property_declaration e: val e = f +\n  g",
        "function function_declaration h params=()/0: fun h() = i"}},
      {"property accessors and delegates on their own lines",
       "var p: Int\n  private set\nval q\n  by lazy { 1 }\nval r\n  : Int = 1\n",
       {"property property_declaration p: var p: Int\n  private set",
        "property property_declaration q: val q\n  by lazy { 1 }",
        "property property_declaration r: val r\n  : Int = 1"}},
      {"primary constructor on the next line",
       "class A\n  @Inject constructor(b: B) {\n  fun c() {}\n}\n",
       {"class class_declaration A: class A\n  @Inject constructor(b: B) {\n  fun c() {}\n}",
        "method function_declaration c params=()/0: fun c() {}"}},
      {"a modifier ending its line is not a modifier",
       "private\nfun a() {}\n@Suppress(\"x\")\nfun b() {}\n",
       {"function function_declaration a params=()/0: fun a() {}",
        "function function_declaration b params=()/0 attrs=@Suppress(\"x\"): @Suppress(\"x\")\nfun b() {}"}},
      {"init and constructor outside type bodies",
       "fun f() { init { } }\nval constructor = 1\n", {"function function_declaration f params=()/0: fun f() { init { } }", "property property_declaration constructor: val constructor = 1"}},
      {"typealias", "typealias Id = Int\n", {"type_alias type_alias Id: typealias Id = Int"}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, which the loop would otherwise leave unclear.
    SCOPED_TRACE(c.name);
    bool ok = false;
    // scanned() sets ok while this line is evaluated, so the check of ok has to come after it. A
    // mismatch here does not stop the test, and the flag and the later cases are still checked.
    EXPECT_EQ(scanned(c.src, &ok), c.want);
    EXPECT_TRUE(ok);
  }
}

TEST(KotlinScanner, FailsWithoutMendingAnything) {
  struct Case {
    const char* name;
    // Owns its text, because the nesting case joins temporary strings that a view would outlive.
    std::string src;
    int64_t budget;
  };
  // Each source breaks one rule. In "f(a[1)]" every bracket has a partner and only the nesting
  // order is wrong, so counting the kinds separately would not catch it. The 2,001 braces are
  // balanced, which leaves depth as the one reason to fail. The last source is well formed and
  // fails through its budget of 3.
  const Case cases[] = {
      {"stray closing brace", "class A { }\n}\n", 0},
      {"crossed brackets", "f(a[1)]\n", 0},
      {"unclosed opener", "class A {\n", 0},
      {"2,001 nested braces", std::string(2001, '{') + std::string(2001, '}'), 0},
      {"spent budget", "class A { fun b() {} }\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [s, ok] = scanKotlin(c.src, c.budget);
    EXPECT_FALSE(ok);
  }
  // One level less than the failing case above, so the two together pin the limit at exactly
  // 2,000.
  auto [s, ok] = scanKotlin(std::string(2000, '{') + std::string(2000, '}'), 0);
  EXPECT_TRUE(ok) << "2,000 deep is still read";
  // Unclosed strings and comments are not failures, unlike unclosed brackets. The string has to
  // end with its line for "val t" to be seen, which is why two declarations are expected and not
  // one.
  auto [u, uok] = scanKotlin("val s = \"unclosed\nval t = 1\n/* open comment", 0);
  EXPECT_TRUE(uok);
  EXPECT_EQ(u.decls.size(), 2u);
}

}  // namespace
}  // namespace tandrel::symbols::indexer
