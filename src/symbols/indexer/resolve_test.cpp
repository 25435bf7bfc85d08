// The resolver: its pure helpers as tables, its core over rows made here, and
// per-language tables of a fixture repository indexed with the real parsing
// library, read back with the sqlite3 shell.
#include "symbols/indexer/resolve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/testing/temp_dir.h"
#include "symbols/indexer/internal/lookup.h"
#include "symbols/indexer/run.h"
#include "symbols/indexer/test_support.h"
#include "symbols/indexer/testing/rows.h"

namespace tandrel::symbols::indexer {
namespace {

using resolver::QualifierClass;

// Folder names must match whole and in lower case, while file names are tested by fixed parts and
// endings. "Sources/AppTests/LoginTests.swift" counts because of its "Tests.swift" ending, not its
// folder, and "lib/latest.rb" shows that a bare "test" inside a word is not enough.
TEST(ResolverPaths, TestPathsAndSourceSets) {
  struct Case {
    std::string_view path;
    bool test;
    std::string_view set;
  } cases[] = {
      {"src/test.ts", false, ""},
      {"src/user.test.ts", true, ""},
      {"spec/user_spec.rb", true, ""},
      {"Sources/AppTests/LoginTests.swift", true, ""},
      {"app/src/androidTest/java/A.kt", true, "androidTest"},
      {"app/src/main/kotlin/A.kt", false, "main"},
      {"app/src/test/kotlin/ATest.kt", true, "test"},
      {"src/main/A.kt", false, "main"},
      {"shared/src/jvmTest/A.kt", true, "jvmTest"},
      {"lib/unitTests/x.rb", false, ""},
      {"app/src/unitTests/x/y.kt", true, "unitTests"},
      {"web/__tests__/a.js", true, ""},
      {"test/fixtures/a.rb", true, ""},
      {"a/src/Main.kt", false, ""},
      {"Sources/App/ShopTest.swift", true, ""},
      {"lib/latest.rb", false, ""},
  };
  // Both helpers see the same path because isTestPath calls sourceSetOf:
  // "app/src/unitTests/x/y.kt" is test code only through its set "unitTests", whereas
  // "lib/unitTests/x.rb" has no src folder and so no set.
  for (const Case& c : cases) {
    EXPECT_EQ(resolver::isTestPath(c.path), c.test) << c.path;
    EXPECT_EQ(resolver::sourceSetOf(c.path), c.set) << c.path;
  }
}

// The pairs sit on the borders between rules. An extension may be the target of an annotation but
// not of a type reference, and a protocol can be inherited but not called. Import and export have
// no rule of their own, so they accept whatever kind they meet.
TEST(ResolverKinds, WhichKindsAReferenceMayLandOn) {
  struct Case {
    std::string_view ref, sym;
    bool fits;
  } cases[] = {
      {"call", "method", true},       {"call", "enum_case", true},   {"call", "protocol", false},
      {"new", "class", true},         {"reference", "property", true}, {"type", "extension", false},
      {"type", "type_alias", true},   {"inherit", "protocol", true}, {"type", "function", false},
      {"annotation", "extension", true}, {"annotation", "function", true},
      {"annotation", "property", false}, {"constant", "module", true}, {"constant", "method", false},
      {"render", "template", true},   {"render", "module", false},   {"import", "variable", true},
      {"export", "extension", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolver::kindFits(c.ref, c.sym), c.fits) << c.ref << " " << c.sym;
}

// Cases that give no segments expect an empty list, which also checks that a path abandoned
// halfway leaks nothing: "foo()" reads "foo" before the bracket stops it. "::" is Other rather
// than Literal, since the colon rule exempts a double colon and no name follows it.
TEST(ResolverQualifiers, ClassifyQualifier) {
  struct Case {
    std::string_view text;
    QualifierClass cls;
    std::vector<std::string_view> segments;
    bool rooted = false, capitalised = false;
  } cases[] = {
      {"self", QualifierClass::Self, {}},
      {" this ", QualifierClass::Self, {}},
      {"Self", QualifierClass::Self, {}},
      {"super", QualifierClass::Super, {}},
      {"nil", QualifierClass::Literal, {}},
      {"undefined", QualifierClass::Literal, {}},
      {"\"text\"", QualifierClass::Literal, {}},
      {"-1", QualifierClass::Literal, {}},
      {"/ab+/", QualifierClass::Literal, {}},
      {"%w[a b]", QualifierClass::Literal, {}},
      {":sym", QualifierClass::Literal, {}},
      {"42", QualifierClass::Literal, {}},
      {"::", QualifierClass::Other, {}},
      {"", QualifierClass::Other, {}},
      {"this.items", QualifierClass::Other, {}},
      {"it.name", QualifierClass::Other, {}},
      {"foo()", QualifierClass::Other, {}},
      {"a[0]", QualifierClass::Other, {}},
      {"a + b", QualifierClass::Other, {}},
      {"1a", QualifierClass::Literal, {}},
      {"a.1b", QualifierClass::Other, {}},
      {"::Admin::User", QualifierClass::Path, {"Admin", "User"}, true, true},
      {"Self.Nested", QualifierClass::Path, {"Self", "Nested"}, false, true},
      {"user?.profile!!.name", QualifierClass::Path, {"user", "profile", "name"}},
      {"app.Greeter.", QualifierClass::Path, {"app", "Greeter"}, false, true},
      {"caf\xC3\xA9.menu", QualifierClass::Path, {"caf\xC3\xA9", "menu"}},
      {"$scope.x", QualifierClass::Path, {"$scope", "x"}},
  };
  // The flags are compared for every class, not only for paths. "Self.Nested" is expected to be
  // capitalised but not rooted, and "::Admin::User" to be both.
  for (const Case& c : cases) {
    resolver::Qualifier q = resolver::classifyQualifier(c.text);
    EXPECT_EQ(q.cls, c.cls) << c.text;
    EXPECT_EQ(q.segments, c.segments) << c.text;
    EXPECT_EQ(q.rooted, c.rooted) << c.text;
    EXPECT_EQ(q.capitalised, c.capitalised) << c.text;
  }
}

// The second result says whether the list was complete. It is false for the text that ends in an
// ellipsis, where names may have been cut off, but stays true for "(a: Int", which merely fails to
// close and yields no names. Deeply nested brackets yield nothing while the shallower pattern
// still gives "deep", so nesting is followed only to a limit.
TEST(ResolverParams, ParameterNamesOfEveryLanguage) {
  using Names = std::vector<std::string_view>;
  struct Case {
    std::string_view text, family;
    Names names;
    bool whole = true;
  } cases[] = {
      {"(a: Int, b: String = \"x, y\")", "kotlin", {"a", "b"}},
      {"(@field:Json(name = x) val id: Int)", "kotlin", {"id"}},
      {"a, b = 1, *rest, **opts, &blk", "ruby", {"a", "b", "rest", "opts", "blk"}},
      {"({ a, b: { c } }, [d, e], ...rest)", "typescript", {"a", "c", "d", "e", "rest"}},
      {"(_ name: String, with other: Int)", "swift", {"name", "other"}},
      {"(`in`: Int)", "swift", {"in"}},
      {"(m: Map<String, Int>, n: Int)", "kotlin", {"m", "n"}},
      {"(m: Map<String, (Int) -> Unit>, n: Int)", "kotlin", {"m", "n"}},
      {"(a: Int, b: Str\xE2\x80\xA6", "kotlin", {}, false},
      {"(a: Int", "kotlin", {}},
      {"(a = \"open)", "typescript", {}},
      {"private constructor(x: Int)", "kotlin", {"x"}},
      {"(x = a < b, y)", "typescript", {"x", "y"}},
      {"([[[[[[[[[[deep]]]]]]]]]])", "typescript", {}},
      {"([[[[[[[deep]]]]]]])", "typescript", {"deep"}},
      {"()", "kotlin", {}},
  };
  // Names are compared in order and after cleaning: backticks around "in" are gone, the splat and
  // block marks of Ruby are dropped, "{ b: { c } }" yields the bound name c rather than the key b,
  // and Swift's "with other" yields the inner name.
  for (const Case& c : cases) {
    auto [names, whole] = resolver::readParamNames(c.text, c.family);
    EXPECT_EQ(names, c.names) << c.text;
    EXPECT_EQ(whole, c.whole) << c.text;
  }
  // A hit counts only with no name character on either side. In "myvararg, vararg" the first
  // occurrence fails that check, so the search has to go on to the second one.
  EXPECT_TRUE(resolver::hasWord("vararg items: String", "vararg"));
  EXPECT_FALSE(resolver::hasWord("varargs: Int", "vararg"));
  EXPECT_FALSE(resolver::hasWord("myvararg", "vararg"));
  EXPECT_TRUE(resolver::hasWord("myvararg, vararg", "vararg"));
  // Only commas outside nested brackets split, which keeps "b<c, d>" in one part. Parts are not
  // trimmed, hence the leading space in the second one, although the spaces around the whole list
  // are accepted.
  EXPECT_EQ(resolver::parenParts(" (a, b<c, d>) ").first, (Names{"a", " b<c, d>"}));
  EXPECT_FALSE(resolver::parenParts("(a").second);
  // The bracket at the given index must close on the very last character. In "(a)(b)" the first
  // one closes at 2 of 6 characters; in "f(a, (b))" the one at 1 closes at 8, the last index; in
  // "(a))" one bracket is left over.
  EXPECT_FALSE(resolver::closesAtEnd("(a)(b)", 0));
  EXPECT_TRUE(resolver::closesAtEnd("f(a, (b))", 1));
  EXPECT_FALSE(resolver::closesAtEnd("(a))", 0));
  // The result is the index of the last closing quote. The triple-quoted text opens at 0 to 2,
  // passes over the lone quote at 4, and closes at 6 to 8. In the second text the quote at 3 is
  // escaped, so the end is at 5.
  EXPECT_EQ(resolver::quotedEnd("\"\"\"a\"b\"\"\" x", 0), (std::pair<size_t, bool>{8, true}));
  EXPECT_EQ(resolver::quotedEnd("'a\\'b' x", 0), (std::pair<size_t, bool>{5, true}));
  EXPECT_FALSE(resolver::quotedEnd("\"open", 0).second);
  // Spaces and the trailing marks are removed before the name is read backwards, and a name that
  // would start with a digit is refused.
  EXPECT_EQ(resolver::trailingName("  value!! "), "value");
  EXPECT_EQ(resolver::trailingName("9lives"), "");
}

// Rows made by hand, for what the fixture repository cannot show precisely.
struct rows : testing::Rows {
  // Works on the rows as they stand at this moment, so every file, symbol and reference has to be
  // added before the call.
  Resolved resolve() const { return Resolve(base::Background(), g); }
};

// (to id, confidence) of the edges of one reference, in order made.
std::vector<std::pair<int64_t, double>> edgesOf(const Resolved& res, int64_t ref) {
  std::vector<std::pair<int64_t, double>> out;
  for (const EdgeRow& e : res.edges)
    if (e.RefID == ref) out.push_back({e.ToID, e.Confidence});
  return out;
}

// Order is part of the expectation, because edges follow path order and the sort in keepBlocks.
// The size check uses ASSERT so that a mismatch leaves this helper before the loop indexes past
// the shorter list; the calling test continues. The small tolerance absorbs rounding in divided
// confidences.
void expectEdges(const Resolved& res, int64_t ref,
                 const std::vector<std::pair<int64_t, double>>& want) {
  auto got = edgesOf(res, ref);
  ASSERT_EQ(got.size(), want.size()) << "reference " << ref;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << "reference " << ref << " edge " << i;
    EXPECT_NEAR(got[i].second, want[i].second, 1e-12) << "reference " << ref << " edge " << i;
  }
}

// Several rows for one reference are joined with commas, such as "local:0,external:0". A comma in
// the result therefore reveals a second outcome, which the test on damaged rows relies on.
std::string reasonOf(const Resolved& res, int64_t ref) {
  std::string out;
  for (const UnresolvedRow& u : res.unresolved)
    if (u.RefID == ref) out += (out.empty() ? "" : ",") + u.Reason + ":" + std::to_string(u.Candidates);
  return out;
}

// The TypeScript functions have the identities "a.d.ts#run" and "b.d.ts#run2", hence two groups
// and 0.5 / 2 = 0.25 each. Both Swift rows have the identity "Shop", hence one group whose blocks
// keep the whole 0.5.
TEST(ResolverCore, SharesFollowTargetIdentities) {
  rows r;
  r.file("a.ts", "typescript");
  r.file("b.ts", "typescript");
  r.file("Sources/Shop.swift", "swift");
  r.file("Sources/Shop+X.swift", "swift");
  r.file("use.ts", "typescript");
  r.file("Sources/Use.swift", "swift");
  int64_t a = r.sym("a.d.ts", "typescript", "run", "run", "function");
  int64_t b = r.sym("b.d.ts", "typescript", "run", "run2", "function");
  int64_t shop = r.sym("Sources/Shop.swift", "swift", "Shop", "Shop", "class");
  int64_t ext = r.sym("Sources/Shop+X.swift", "swift", "Shop", "Shop", "extension");
  // The reference is written as "tsx" while the symbols are "typescript"; it finds them because
  // family folds the two together.
  int64_t toTS = r.ref("use.ts", "tsx", "call", "run");
  // An annotation is used because kindFits lets it land on an extension. A type reference would
  // drop that row, and the shared target would go untested. The extension comes first in the
  // result since "+" sorts before "." in the two paths.
  int64_t toSwift = r.ref("Sources/Use.swift", "swift", "annotation", "Shop");
  Resolved res = r.resolve();
  // Two files, two qualified names: two targets at half the confidence.
  expectEdges(res, toTS, {{a, 0.25}, {b, 0.25}});
  // A Swift type and its extension in another file are one target.
  expectEdges(res, toSwift, {{ext, 0.5}, {shop, 0.5}});  // in path order
}

// One factor comes from the reference's flag and is applied to the share of all targets, the other
// from the symbol's own row. 0.9 becomes 0.72 and then 0.576.
TEST(ResolverCore, InErrorOnBothSidesTakesTwoFactors) {
  rows r;
  r.file("shared/src/main/kotlin/A.kt", "kotlin", "app");
  r.file("shared/src/main/kotlin/B.kt", "kotlin", "app");
  int64_t target =
      r.sym("shared/src/main/kotlin/A.kt", "kotlin", "Greeter", "Greeter", "class", 0, "", true);
  int64_t imp = r.ref("shared/src/main/kotlin/B.kt", "kotlin", "import", "app.Greeter", 0, "",
                      resolver::kFlagInError);
  Resolved res = r.resolve();
  expectEdges(res, imp, {{target, 0.9 * 0.8 * 0.8}});
  // Exact equality, unlike the tolerance in expectEdges, pins the order of the multiplications:
  // the reference's factor first, then the symbol's. Regrouping the factors can change the last
  // bit of a double.
  EXPECT_EQ(res.edges[0].Confidence, 0.5760000000000001);
  EXPECT_EQ(res.edges[0].Kind, "import");
  EXPECT_EQ(res.edges[0].Provenance, "syntactic-import");
}

TEST(ResolverCore, StaticModifiersCountWithoutTheStaticColumn) {
  // Rows whose static column was left unset still tell the static side by
  // their modifiers: "static" anywhere, "class" in Swift.
  rows r;
  r.file("Sources/Clock.swift", "swift");
  r.file("Sources/Use.swift", "swift");
  int64_t clock = r.sym("Sources/Clock.swift", "swift", "Clock", "Clock", "class");
  // The class method is added before its instance twin, while the static reset further down comes
  // after its own, so neither taking the first candidate nor taking the last one would pass both
  // checks. The two-line modifier text also needs the line-by-line comparison of hasModifier.
  int64_t classTick = r.sym("Sources/Clock.swift", "swift", "tick", "Clock.tick", "method", clock,
                            "final\nclass");
  r.sym("Sources/Clock.swift", "swift", "tick", "Clock.tick", "method", clock);
  r.sym("Sources/Clock.swift", "swift", "reset", "Clock.reset", "method", clock);
  int64_t staticReset =
      r.sym("Sources/Clock.swift", "swift", "reset", "Clock.reset", "method", clock, "static");
  // This method is itself static code by its "class" modifier, so the bare call made from inside
  // it is expected to choose the static tick, now at the scope confidence of 0.9 instead of 0.8
  // through the type's name.
  int64_t user = r.sym("Sources/Clock.swift", "swift", "start", "Clock.start", "method", clock, "class");
  int64_t tick = r.ref("Sources/Use.swift", "swift", "call", "tick", 0, "Clock");
  int64_t reset = r.ref("Sources/Use.swift", "swift", "call", "reset", 0, "Clock");
  int64_t inClassMethod = r.ref("Sources/Clock.swift", "swift", "call", "tick", user);
  Resolved res = r.resolve();
  expectEdges(res, tick, {{classTick, 0.8}});
  expectEdges(res, reset, {{staticReset, 0.8}});
  expectEdges(res, inClassMethod, {{classTick, 0.9}});
}

// All six Store rows share one identity and one path, so the last four are kept. The six Cart rows
// share an identity over six paths, so the shortest paths are kept. Both stay at the full 0.5,
// since a single target divides nothing however many blocks it has.
TEST(ResolverCore, OverLargeGroupsKeepFourBlocks) {
  rows r;
  r.file("lib/use.rb", "ruby");
  std::vector<int64_t> oneFile, spread;
  for (int i = 0; i < 6; ++i) oneFile.push_back(r.sym("lib/store.rb", "ruby", "Store", "Store", "module"));
  // Given out of order, and with "lib/aaaaa" chosen so that plain byte order would place it
  // second. By length it is the longest path, so it is dropped together with "lib/cccc".
  for (std::string p : {"lib/aaaaa/s.rb", "lib/b/s.rb", "lib/cccc/s.rb", "lib/a/s.rb", "lib/dd/s.rb",
                        "lib/eee/s.rb"})
    spread.push_back(r.sym(p, "ruby", "Cart", "Cart", "class"));
  int64_t toStore = r.ref("lib/use.rb", "ruby", "annotation", "Store");
  int64_t toCart = r.ref("lib/use.rb", "ruby", "annotation", "Cart");
  Resolved res = r.resolve();
  expectEdges(res, toStore, {{oneFile[2], 0.5}, {oneFile[3], 0.5}, {oneFile[4], 0.5}, {oneFile[5], 0.5}});
  // Shortest paths first, equal lengths by bytes: lib/a, lib/b, lib/dd, lib/eee.
  expectEdges(res, toCart, {{spread[3], 0.5}, {spread[1], 0.5}, {spread[4], 0.5}, {spread[5], 0.5}});
}

// The receiver "x" leads nowhere, so these calls are found by member name alone at 0.3. That
// leaves the choice between candidates to reachable and preferred: the first hides the test helper
// from main code, the second picks by source set.
TEST(ResolverCore, TestCodeAndSourceSetsDecideWhatIsSeen) {
  rows r;
  const std::string mainA = "app/src/main/kotlin/A.kt", testA = "app/src/test/kotlin/ATest.kt";
  r.file(mainA, "kotlin", "app");
  r.file(testA, "kotlin", "app");
  r.file("shared/src/commonMain/kotlin/P.kt", "kotlin", "app");
  r.file("shared/src/jvmMain/kotlin/P.kt", "kotlin", "app");
  r.file("shared/src/iosMain/kotlin/U.kt", "kotlin", "app");
  int64_t inMain = r.sym(mainA, "kotlin", "helper", "Tools.helper", "function");
  int64_t inTest = r.sym(testA, "kotlin", "helper", "Fakes.helper", "function");
  int64_t expect = r.sym("shared/src/commonMain/kotlin/P.kt", "kotlin", "name", "Plat.name",
                         "function", 0, "expect");
  int64_t actual = r.sym("shared/src/jvmMain/kotlin/P.kt", "kotlin", "name", "Plat.name",
                         "function", 0, "actual");
  int64_t fromMain = r.ref(mainA, "kotlin", "call", "helper", 0, "x");
  int64_t fromTest = r.ref(testA, "kotlin", "call", "helper", 0, "x");
  // No candidate lives in iosMain, so the source set decides nothing and the expect rule applies:
  // both rows are named "Plat.name", and the expect side stands for them. The call from jvmMain
  // finds a candidate in its own set first and gets the actual side.
  int64_t fromIOS = r.ref("shared/src/iosMain/kotlin/U.kt", "kotlin", "call", "name", 0, "x");
  int64_t fromJVM = r.ref("shared/src/jvmMain/kotlin/P.kt", "kotlin", "call", "name", 0, "x");
  Resolved res = r.resolve();
  expectEdges(res, fromMain, {{inMain, 0.3}});
  // From the test file both are reachable; its own source set is preferred.
  expectEdges(res, fromTest, {{inTest, 0.3}});
  expectEdges(res, fromIOS, {{expect, 0.3}});
  expectEdges(res, fromJVM, {{actual, 0.3}});
  // The actual side is linked to its expect side.
  ASSERT_FALSE(res.edges.empty());
  // The link is the last edge because linkExpectActual runs after all references. Its reference id
  // is 0 as no reference caused it.
  const EdgeRow& link = res.edges.back();
  EXPECT_EQ(link.Kind, "actual-of");
  EXPECT_EQ(link.RefID, 0);
  EXPECT_EQ(link.FromID, actual);
  EXPECT_EQ(link.ToID, expect);
  EXPECT_DOUBLE_EQ(link.Confidence, 0.95);
}

// Both expects have the full name "app.f", so the actual links to each at 0.95 / 2. The edges
// follow path order, with "a/" before "b/".
TEST(ResolverCore, TwoExpectDeclarationsShareTheLink) {
  rows r;
  r.file("a/src/commonMain/P.kt", "kotlin", "app");
  r.file("b/src/commonMain/P.kt", "kotlin", "app");
  r.file("a/src/jvmMain/P.kt", "kotlin", "app");
  r.file("a/src/jvmMain/Q.kt", "kotlin", "other");
  int64_t e1 = r.sym("a/src/commonMain/P.kt", "kotlin", "f", "f", "function", 0, "inline\nexpect");
  int64_t e2 = r.sym("b/src/commonMain/P.kt", "kotlin", "f", "f", "function", 0, "expect");
  int64_t act = r.sym("a/src/jvmMain/P.kt", "kotlin", "f", "f", "function", 0, "actual");
  // Same short name and same qualified name, but its file belongs to package "other". Its full
  // name is "other.f", which no expect has, so the total must stay at two edges.
  r.sym("a/src/jvmMain/Q.kt", "kotlin", "f", "f", "function", 0, "actual");  // other.f: none
  Resolved res = r.resolve();
  ASSERT_EQ(res.edges.size(), 2u);
  EXPECT_EQ(res.edges[0].FromID, act);
  EXPECT_EQ(res.edges[0].ToID, e1);
  EXPECT_EQ(res.edges[1].ToID, e2);
  EXPECT_NEAR(res.edges[0].Confidence, 0.475, 1e-12);
  EXPECT_NEAR(res.edges[1].Confidence, 0.475, 1e-12);
}

TEST(ResolverCore, AmbiguityAndMissesAreCounted) {
  rows r;
  r.file("lib/use.rb", "ruby");
  // Five files give five identities, and the reference ends as ambiguous with that count and no
  // edges, while the two targets further down still get theirs.
  for (int i = 0; i < 5; ++i)
    r.sym("lib/m" + std::to_string(i) + ".rb", "ruby", "go", "M" + std::to_string(i) + ".go",
          "method");
  // All of these rows have the one identity "lib/many.rb#X.many". The expected 257 therefore
  // counts candidates and not distinct targets.
  for (int i = 0; i < 257; ++i) r.sym("lib/many.rb", "ruby", "many", "X.many", "method");
  // Many candidates: ten targets are counted exactly, and ten blocks of two
  // targets still get their edges.
  for (int i = 0; i < 10; ++i)
    r.sym("lib/w" + std::to_string(i) + ".rb", "ruby", "wide", "W.wide", "method");
  // Even positions go to p.rb and odd ones to q.rb, making two targets of five blocks each.
  // keepBlocks drops the first block of each, positions 0 and 1, which explains the index list
  // checked at the end.
  std::vector<int64_t> twoFiles;
  for (int i = 0; i < 10; ++i)
    twoFiles.push_back(r.sym(i % 2 ? "lib/q.rb" : "lib/p.rb", "ruby", "two", "T.two", "method"));
  int64_t five = r.ref("lib/use.rb", "ruby", "call", "go");
  int64_t many = r.ref("lib/use.rb", "ruby", "call", "many");
  int64_t wide = r.ref("lib/use.rb", "ruby", "call", "wide");
  int64_t two = r.ref("lib/use.rb", "ruby", "call", "two");
  int64_t literal = r.ref("lib/use.rb", "ruby", "call", "size", 0, "\"abc\"");
  int64_t none = r.ref("lib/use.rb", "ruby", "call", "nothing");
  int64_t gem = r.ref("lib/use.rb", "ruby", "import", "json");
  int64_t fn = r.sym("lib/use.rb", "ruby", "each", "each", "method");
  // Parameters are set on the row added last, so this has to follow its sym call directly; another
  // symbol in between would receive them instead.
  r.g.symbols.back().Params = "(callback)";
  int64_t cut = r.sym("lib/use.rb", "ruby", "inner", "each.inner", "method", fn);
  r.g.symbols.back().Params = "(a, b\xE2\x80\xA6";
  int64_t param = r.ref("lib/use.rb", "ruby", "call", "callback", fn);
  // The name is nowhere in the project and not in the visible part of the parameter list. Since
  // that list ends in an ellipsis, the reference is expected to count as local and not as
  // undefined.
  int64_t anyName = r.ref("lib/use.rb", "ruby", "call", "whatever", cut);
  int64_t swift = r.ref("Sources/A.swift", "swift", "import", "UIKit");
  Resolved res = r.resolve();
  EXPECT_EQ(reasonOf(res, five), "ambiguous:5");
  EXPECT_EQ(reasonOf(res, many), "ambiguous:257");
  EXPECT_EQ(reasonOf(res, wide), "ambiguous:10");
  EXPECT_EQ(reasonOf(res, two), "");
  EXPECT_EQ(reasonOf(res, literal), "no-definition:0");
  EXPECT_EQ(reasonOf(res, none), "no-definition:0");
  EXPECT_EQ(reasonOf(res, gem), "external:0");
  EXPECT_EQ(reasonOf(res, param), "local:0");
  EXPECT_EQ(reasonOf(res, anyName), "local:0");  // a cut list may hold any name
  EXPECT_EQ(reasonOf(res, swift), "external:0");
  // Two top-level targets of five blocks each, found by name at 0.5: the
  // last four blocks of each file at half of it.
  std::vector<std::pair<int64_t, double>> blocks;
  for (int i : {2, 4, 6, 8, 3, 5, 7, 9}) blocks.push_back({twoFiles[i], 0.25});
  expectEdges(res, two, blocks);
  // Checks the whole result and not just one reference: the ambiguous, external and local
  // references must not have made edges beside their reasons.
  EXPECT_EQ(res.edges.size(), blocks.size());
}

// Asserts no particular targets. The point is that resolving ends in spite of parent cycles,
// unknown ids, bytes that are not valid UTF-8 and missing file rows, and that no reference gets
// both edges and a reason.
TEST(ResolverCore, DamagedRowsStillEndWithOneOutcome) {
  rows r;
  r.file("a.kt", "kotlin", "p");
  r.file("a.kt", "kotlin", "p");  // a repeated path replaces the scope
  int64_t self = r.sym("a.kt", "kotlin", "loop", "loop", "class");
  r.g.symbols.back().ParentID = self;  // its own parent
  int64_t x = r.sym("a.kt", "kotlin", "x", "x", "class");
  int64_t y = r.sym("a.kt", "kotlin", "y", "y", "class", x);
  // Ids count from 1, so the row of x is at x - 1. Now x and y are each other's parent, and a walk
  // up the parents that waits for a null would never stop.
  r.g.symbols[x - 1].ParentID = y;  // a cycle of parents
  // Parent 999 does not exist and the path has no file row. The symbol is then treated as having
  // no parent, and it enters the tables by family and qualified name but not those of a file or
  // package.
  r.sym("nofile.kt", "kotlin", "", "", "function", 999);
  r.sym("a.kt", "kotlin", "\xFF\xFE", "\xFF\xFE", "function", 12345);
  std::vector<int64_t> refs;
  refs.push_back(r.ref("a.kt", "kotlin", "call", "loop", self));
  refs.push_back(r.ref("a.kt", "kotlin", "call", "x", y));
  refs.push_back(r.ref("a.kt", "kotlin", "call", "", 777));
  refs.push_back(r.ref("nofile.kt", "kotlin", "call", "y", 0, "x.y.z"));
  refs.push_back(r.ref("a.kt", "kotlin", "import", ""));
  refs.push_back(r.ref("a.kt", "kotlin", "export", "loop"));
  refs.push_back(r.ref("gone.ts", "typescript", "export", "x"));
  refs.push_back(r.ref("a.kt", "weird", "call", "\xFF", 0, "self"));
  Resolved res = r.resolve();
  // Having neither edges nor a reason is allowed here. The comma check catches two unresolved rows
  // for one reference, since reasonOf joins them with one.
  for (int64_t ref : refs) {
    bool edges = !edgesOf(res, ref).empty();
    std::string reason = reasonOf(res, ref);
    EXPECT_FALSE(edges && !reason.empty()) << ref;
    EXPECT_EQ(reason.find(','), std::string::npos) << ref;
  }
}

// The large number makes any step that compares candidates with each other, as the duplicate check
// in emit does, far too slow to go unnoticed. The count must still be exact and not cut at a cap.
TEST(ResolverCore, CrowdedNamesAndModulesStayBounded) {
  rows r;
  r.file("src/use.ts", "typescript");
  for (int i = 0; i < 300000; ++i) r.sym("lib/x.rb", "ruby", "same", "K.same", "method");
  // 300 modules share one base name: an alias search for it is not made.
  for (int i = 0; i < 300; ++i) {
    std::string path = "src/m" + std::to_string(i) + "/button.ts";
    r.file(path, "typescript");
    r.sym(path, "typescript", "Button", "Button", "class");
  }
  r.file("web/src/only/card.ts", "typescript");
  int64_t card = r.sym("web/src/only/card.ts", "typescript", "Card", "Card", "class");
  int64_t crowded = r.ref("lib/y.rb", "ruby", "call", "same", 0, "obj");
  int64_t button = r.ref("src/use.ts", "typescript", "import", "Button", 0, "@/ui/button");
  // The counterpart of the crowded button: only one module ends in "only/card", so the alias "@"
  // is matched to it even though it lies under "web/src", and the import gets the normal 0.9.
  int64_t found = r.ref("src/use.ts", "typescript", "import", "Card", 0, "@/only/card");
  Resolved res = r.resolve();
  EXPECT_EQ(reasonOf(res, crowded), "ambiguous:300000");
  EXPECT_EQ(reasonOf(res, button), "external:0");
  expectEdges(res, found, {{card, 0.9}});
}

// The fixture repository: one table per language of (path, line, kind, name)
// to the edges made (target path#qualified, provenance, confidence) or the
// unresolved reason.
struct Fixture {
  base::testing::TempDir dir, data;
  // Built from data, so it has to stay declared after it, as members are initialised in order of
  // declaration. The database sits in a directory of its own, outside the tree being indexed.
  std::string db = data / "symbols.db";

  // Writes the project and indexes it once. The tables below name lines of these texts, counted
  // from 1, so inserting a line in a file here shifts every expectation for that file.
  Fixture() {
    dir.Write("shared/src/commonMain/kotlin/app/Platform.kt",
              "package app\n"
              "\n"
              "expect fun platformName(): String\n"
              "\n"
              "class Greeter {\n"
              "    companion object {\n"
              "        fun create(): Greeter = Greeter()\n"
              "    }\n"
              "    fun greet(name: String): String = \"Hi \" + name + platformName()\n"
              "    fun again() = create()\n"
              "}\n");
    dir.Write("shared/src/jvmMain/kotlin/app/Platform.kt",
              "package app\n"
              "\n"
              "import app.Greeter\n"
              "import kotlinx.coroutines.launch\n"
              "import app.Missing\n"
              "import app.*\n"
              "\n"
              "actual fun platformName(): String = \"jvm\"\n"
              "\n"
              "fun main() {\n"
              "    app.Greeter.create()\n"
              "    \"text\".trim()\n"
              "}\n");
    // The three functions named item differ in parameter count: one in Panel, two and none at the
    // top level. That lets a test tell from the target which receiver and which overload was
    // chosen.
    dir.Write("shared/src/commonMain/kotlin/app/Ui.kt",
              "package app\n"
              "\n"
              "class Panel {\n"
              "    fun item(x: Int) {}\n"
              "}\n"
              "\n"
              "fun panel(build: Panel.() -> Unit) {}\n"
              "fun item(a: Int, b: Int) {}\n"
              "fun helper() {}\n"
              "fun item() {}\n"
              "fun screen(sb: StringBuilder) {\n"
              "    panel { item(1) }\n"
              "    LazyColumn { item(2) }\n"
              "    make().apply { helper() }\n"
              "    StringBuilder().apply { append(\"x\") }\n"
              "    item(1, 2)\n"
              "    sb.apply { helper() }\n"
              "}\n");
    dir.Write("Sources/App/Shop.swift",
              "import Foundation\n"
              "\n"
              "class Shop {\n"
              "    static func make() -> Shop { return Shop() }\n"
              "    func open() { close() }\n"
              "}\n");
    dir.Write("Sources/App/Shop+Close.swift",
              "extension Shop {\n"
              "    func close() { print(\"closed\") }\n"
              "    func reopen() { self.open() }\n"
              "}\n");
    // The overloads of "of" take one argument in the companion, two in the class and none at the
    // top level, so the argument count of a call names its target. The two fmt overloads both take
    // one, which forces a tie.
    dir.Write("shared/src/commonMain/kotlin/app/Money.kt",
              "package app\n"
              "\n"
              "class Money(val cents: Int) {\n"
              "    companion object {\n"
              "        fun of(cents: Int): Money = Money(cents)\n"
              "        fun parse(text: String) = of(0)\n"
              "        fun fmt(y: Int) {}\n"
              "    }\n"
              "    fun of(a: Int, b: Int) {}\n"
              "    fun parse(text: String, radix: Int) {}\n"
              "    fun fmt(x: Int) {}\n"
              "    fun scaled() = of(cents)\n"
              "    fun summed() = of(cents, cents)\n"
              "    fun none() = of()\n"
              "    fun read() = parse(\"1\")\n"
              "    fun shown() = fmt(1)\n"
              "}\n"
              "\n"
              "fun of() {}\n"
              "\n"
              "fun useMoney() {\n"
              "    Money.of(5)\n"
              "    Money.Companion.of(5)\n"
              "    Money.of()\n"
              "    Money.fmt(1)\n"
              "    of(3)\n"
              "    of()\n"
              "}\n");
    // Each member tests a different mix: tick and reset exist on both sides, chime is only static,
    // and wind only an instance member. The static lap is in the extension file written next.
    dir.Write("Sources/App/Clock.swift",
              "class Clock {\n"
              "    static func tick() {}\n"
              "    func tick() {}\n"
              "    class func reset() {}\n"
              "    func reset() {}\n"
              "    static func chime() {}\n"
              "    func wind() {}\n"
              "    func lap() {}\n"
              "    func run() {\n"
              "        tick(); self.reset(); chime()\n"
              "    }\n"
              "    class func setUp() {\n"
              "        tick(); self.reset(); wind()\n"
              "    }\n"
              "}\n"
              "\n"
              "func useClock() {\n"
              "    Clock.tick(); Clock.reset(); Clock.wind()\n"
              "    Clock.lap(); Clock.missing()\n"
              "}\n");
    dir.Write("Sources/App/Clock+Lap.swift",
              "extension Clock {\n"
              "    static func lap() {}\n"
              "}\n");
    dir.Write("lib/cart.rb",
              "require_relative \"util\"\n"
              "require \"json\"\n"
              "\n"
              "class Cart\n"
              "  def add(item)\n"
              "    normalize()\n"
              "    self.normalize\n"
              "  end\n"
              "  def normalize; end\n"
              "end\n");
    dir.Write("lib/util.rb", "module Util\nend\n");
    dir.Write("app/models/store/order.rb",
              "module Store\n"
              "  LIMIT = 3\n"
              "  class Order < Base\n"
              "    before_save { touch_up(LIMIT) }\n"
              "    def touch_up(x); Store::Base.new; end\n"
              "    def touch_up_all; Missing::Thing.new; end\n"
              "  end\n"
              "  class Base; end\n"
              "end\n");
    // Reopens the class that order.rb also declares, and holds the only initialize. A call to new
    // on Store::Base therefore has one target, while the constant itself leads to both files.
    dir.Write("app/models/store/base.rb", "module Store\n  class Base\n    def initialize; end\n  end\nend\n");
    dir.Write("app/controllers/users_controller.rb",
              "class UsersController\n  def show\n    render \"show\"\n  end\nend\n");
    dir.Write("app/views/users/show.html.erb",
              "<%= render \"form\" %>\n<%= render \"/shared/header\" %>\n<%= render \"nothing\" %>\n");
    dir.Write("app/views/users/_form.html.erb", "<p>form</p>\n");
    // Shares the key "users/show" with the full view above, since templateKey drops the leading
    // underscore. Only the kind of file that renders can decide between the two.
    dir.Write("app/views/users/_show.html.erb", "<p>partial</p>\n");
    dir.Write("app/views/shared/_header.html.erb", "<h1>x</h1>\n");
    dir.Write("src/m.ts", "export function a() { return 1; }\nexport function b() { return a(); }\n"
                          "export { a as c, gone };\n");
    dir.Write("src/ambient.d.ts", "declare function ambient(): void;\n");
    dir.Write("src/use.js", "function run() { ambient(); nowhere(); }\n");
    dir.Write("src/lib/index.ts",
              "export * from \"./core\";\n"
              "export * as util from \"./util\";\n"
              "export { helper as aid } from \"./util\";\n");
    dir.Write("src/lib/core.ts", "export function core() {}\nexport default class Main {}\n");
    dir.Write("src/lib/util.ts", "export function helper() {}\n");
    dir.Write("src/app/page.ts",
              "import { core, aid, util } from \"../lib\";\n"
              "import Main from \"@/lib/core\";\n"
              "import { useState } from \"react\";\n"
              "import { nothing } from \"../lib\";\n"
              "import { deep } from \"../chain/c00\";\n"
              "import { loop } from \"../cyc/a\";\n"
              "core(); aid(); util.helper(); useState();\n");
    // Seventeen modules that pass one name on, then its declaration.
    for (int i = 0; i < 17; ++i) {
      // Writes c00 to c16, each exporting deep from its successor, so c16 points at the c17
      // declared after the loop. That makes seventeen re-exports between c00 and the function.
      char name[32], next[32];
      std::snprintf(name, sizeof name, "src/chain/c%02d.ts", i);
      std::snprintf(next, sizeof next, "./c%02d", i + 1);
      dir.Write(name, "export { deep } from \"" + std::string(next) + "\";\n");
    }
    dir.Write("src/chain/c17.ts", "export function deep() {}\n");
    // The two modules pass the name back and forth and never declare it, so following the exports
    // has to notice the circle in order to end.
    dir.Write("src/cyc/a.ts", "export { loop } from \"./b\";\n");
    dir.Write("src/cyc/b.ts", "export { loop } from \"./a\";\n");
    Options o;
    o.Dir = dir.Path();
    o.DB = db;
    o.Jobs = 2;
    o.Library = &testing::realLibrary();
    auto [report, st] = indexer::Run(base::Background(), o);
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow. The error text is read only when the check has failed.
    EXPECT_TRUE(st) << st.error().Message();
  }

  // Every outcome of the references on one line of a file, one text a line;
  // with targetLines a target also names its line, for same-named overloads.
  std::string at(std::string_view path, int line, bool targetLines = false) const {
    // The condition is used in both halves of the query, one for edges and one for unresolved
    // rows. UNION ALL keeps equal lines, so a type mentioned twice on a line shows up twice, and
    // the sorting means that expectations are written in text order, not in source order.
    std::string where = "r.path = '" + std::string(path) + "' AND r.line = " + std::to_string(line);
    std::string target = targetLines ? "t.path || ':' || t.start_line" : "t.path";
    return testing::shell(
        db, "SELECT r.kind || ' ' || r.name || ' -> ' || " + target + " || '#' || t.qualified || ' ' || "
            "e.provenance || ' ' || printf('%.6f', e.confidence) FROM ref r JOIN ref_edge e ON "
            "e.ref_id = r.id JOIN symbol t ON t.id = e.to_id WHERE " + where +
            " UNION ALL SELECT r.kind || ' ' || r.name || ' -> ' || u.reason FROM ref r JOIN "
            "unresolved_ref u ON u.ref_id = r.id WHERE " + where + " ORDER BY 1");
  }
};

struct Expect {
  std::string_view path;
  int line;
  std::string_view outcomes;
};

// Each row compares everything on its line, so an extra edge or reason fails the check as much as
// a missing one. An empty outcome states that the references there have neither edges nor a
// reason.
void check(const Fixture& f, std::initializer_list<Expect> table, bool targetLines = false) {
  for (const Expect& e : table)
    EXPECT_EQ(f.at(e.path, e.line, targetLines), e.outcomes) << e.path << ":" << e.line;
}

// Built on first use and then shared, so the project is written and indexed once for all the tests
// that read it. They only query the database, which keeps them independent of their order.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

constexpr std::string_view kCommon = "shared/src/commonMain/kotlin/app/Platform.kt";
constexpr std::string_view kJVM = "shared/src/jvmMain/kotlin/app/Platform.kt";

// The confidences show how a target was found: 0.9 through a scope or an import, 0.85 in the same
// file, 0.8 through a qualifier. The two equal lines for String are the parameter and the return
// type of greet.
TEST(ResolveFixture, Kotlin) {
  const std::string common(kCommon);
  check(fixture(), {
      {kCommon, 7, "call Greeter -> " + common + "#Greeter syntactic-file 0.850000\n"
                   "type Greeter -> " + common + "#Greeter syntactic-file 0.850000"},
      {kCommon, 9, "call platformName -> " + common + "#platformName syntactic-file 0.850000\n"
                   "type String -> no-definition\ntype String -> no-definition"},
      // A bare name in a member finds the companion object's function.
      {kCommon, 10, "call create -> " + common + "#Greeter.Companion.create syntactic-scope 0.900000"},
      {kJVM, 3, "import app.Greeter -> " + common + "#Greeter syntactic-import 0.900000"},
      {kJVM, 4, "import kotlinx.coroutines.launch -> external"},
      {kJVM, 5, "import app.Missing -> no-definition"},
      {kJVM, 6, ""},  // a star import of a project package
      // A fully qualified class, then its companion's member.
      {kJVM, 11, "call create -> " + common + "#Greeter.Companion.create syntactic-qualified 0.800000"},
      {kJVM, 12, "call trim -> no-definition"},
  });
  // Queried on its own because the link belongs to no reference, and the shared query starts from
  // the reference table. The final 1 says that the reference id is stored as NULL and not as 0.
  EXPECT_EQ(testing::shell(fixture().db,
                           "SELECT a.path || ' ' || e.kind || ' ' || x.path || ' ' || e.provenance || ' ' "
                           "|| e.confidence || ' ' || (e.ref_id IS NULL) FROM ref_edge e JOIN symbol a "
                           "ON a.id = e.from_id JOIN symbol x ON x.id = e.to_id WHERE e.kind = 'actual-of'"),
            std::string(kJVM) + " actual-of " + common + " syntactic-expect-actual 0.95 1");
}

constexpr std::string_view kUi = "shared/src/commonMain/kotlin/app/Ui.kt";

TEST(ResolveFixture, KotlinCallsAndLambdas) {
  const std::string ui(kUi);
  check(fixture(), {
      // A project builder's lambda has the builder's receiver.
      {kUi, 12, "call item -> " + ui + "#Panel.item syntactic-scope 0.900000\n"
                "call panel -> " + ui + "#panel syntactic-file 0.850000"},
      // A library receiver that has the member.
      {kUi, 13, "call LazyColumn -> no-definition\ncall item -> external"},
      // A receiver that cannot be followed halves what comes after.
      {kUi, 14, "call apply -> no-definition\ncall helper -> " + ui + "#helper syntactic-file 0.425000\n"
                "call make -> no-definition"},
      {kUi, 15, "call StringBuilder -> no-definition\ncall append -> external\n"
                "call apply -> no-definition"},
      // Overloads told apart by their argument count.
      {kUi, 16, "call item -> " + ui + "#item syntactic-file 0.850000"},
      {kUi, 17, "call apply -> no-definition\ncall helper -> " + ui + "#helper syntactic-file 0.850000"},
  });
}

constexpr std::string_view kMoney = "shared/src/commonMain/kotlin/app/Money.kt";

TEST(ResolveFixture, KotlinCompanionsBesideOverloads) {
  const std::string money(kMoney);
  check(fixture(), {
      // Inside the companion its own overload wins over the class's.
      {kMoney, 6, "call of -> " + money + "#Money.Companion.of syntactic-scope 0.900000\n"
                  "type String -> no-definition"},
      // From a member, the class's and the companion's overloads are one
      // scope, told apart by argument count.
      {kMoney, 12, "call of -> " + money + "#Money.Companion.of syntactic-scope 0.900000"},
      {kMoney, 13, "call of -> " + money + "#Money.of syntactic-scope 0.900000"},
      {kMoney, 15, "call parse -> " + money + "#Money.Companion.parse syntactic-scope 0.900000"},
      // No member overload fits: the top-level one of the file.
      {kMoney, 14, "call of -> " + money + "#of syntactic-file 0.850000"},
      // Both fit: two targets share the confidence.
      {kMoney, 16, "call fmt -> " + money + "#Money.Companion.fmt syntactic-scope 0.450000\n"
                   "call fmt -> " + money + "#Money.fmt syntactic-scope 0.450000"},
      // Through the class name, and through the companion's own name.
      {kMoney, 22, "call of -> " + money + "#Money.Companion.of syntactic-qualified 0.800000"},
      {kMoney, 23, "call of -> " + money + "#Money.Companion.of syntactic-qualified 0.800000"},
      // A class's members that all fail the count do not fall back to the
      // top-level overload.
      {kMoney, 24, "call of -> no-definition"},
      // Companion members are not static to the lookup: through the class
      // name an instance overload that fits counts as much as the companion's.
      {kMoney, 25, "call fmt -> " + money + "#Money.Companion.fmt syntactic-qualified 0.400000\n"
                   "call fmt -> " + money + "#Money.fmt syntactic-qualified 0.400000"},
      // A bare call the top-level overload does not fit: any member by name.
      {kMoney, 26, "call of -> " + money + "#Money.Companion.of syntactic-name 0.300000"},
      {kMoney, 27, "call of -> " + money + "#of syntactic-file 0.850000"},
  });
}

// The expected values are the parameters, those required, whether there is a vararg, and whether
// the count is known. In the first row only a is required, because b has a default and rest may be
// empty. A trailing comma adds no parameter.
TEST(ResolverKotlin, AritiesAndTypeHeads) {
  struct Case {
    std::string_view params;
    resolver::Arity want;
  } arities[] = {
      {"(a: Int, b: Int = 0, vararg rest: String)", {3, 1, true, true}},
      {"()", {0, 0, false, true}},
      {"(a: Int,)", {1, 1, false, true}},
      {"(f: (Int) -> Unit = { x -> x > 1 }, g: Int)", {2, 1, false, true}},
      {"(x: Int = if (a < b) 1 else 2)", {1, 0, false, true}},
      {"(a: Int, b: Str\xE2\x80\xA6", {0, 0, false, false}},
      {"a: Int", {0, 0, false, false}},
  };
  // The harder rows have brackets and angle signs inside default values. The ">" in "x > 1" and
  // the "<" in "a < b" must not be taken for type arguments, or the comma before g would be
  // missed.
  for (const Case& c : arities) {
    resolver::Arity a = resolver::kotlinArity(c.params);
    EXPECT_EQ(a.params, c.want.params) << c.params;
    EXPECT_EQ(a.required, c.want.required) << c.params;
    EXPECT_EQ(a.vararg, c.want.vararg) << c.params;
    EXPECT_EQ(a.known, c.want.known) << c.params;
  }
  struct Head {
    std::string_view type, head;
  } heads[] = {
      {"kotlin.collections.List<String>? = null", "List"},
      {"@Composable suspend Panel.() -> Unit", "Panel"},
      {"(Int) -> Unit", ""},
      {"@Ann", ""},
      {"  Map<K, V>", "Map"},
      {"app.Greeter.", "Greeter"},
  };
  // The head is the last name before any type arguments: "List" from the qualified, nullable type
  // with a default. Annotations and suspend are passed over, and a function type without a
  // receiver has no head.
  for (const Head& h : heads) EXPECT_EQ(resolver::typeHead(h.type), h.head) << h.type;
  // Only a type in front of the dot is a receiver. In "(Panel) -> Unit" Panel is a parameter, and
  // treating it as a receiver would open its members to bare calls in the lambda.
  EXPECT_EQ(resolver::receiverOfFunctionType("suspend app.Panel.() -> Unit"), "Panel");
  EXPECT_EQ(resolver::receiverOfFunctionType("(Panel) -> Unit"), "");
  EXPECT_TRUE(resolver::isPlainName("sb"));
  EXPECT_FALSE(resolver::isPlainName("$sb"));
  EXPECT_FALSE(resolver::isPlainName("1x"));
}

// The calls cross files in both directions, from the class to its extension and back. This works
// because both rows are named "Shop", and they get the scope confidence although the target is in
// another file.
TEST(ResolveFixture, Swift) {
  check(fixture(), {
      {"Sources/App/Shop.swift", 1, "import Foundation -> external"},
      // A method's call to a name declared in an extension in another file.
      {"Sources/App/Shop.swift", 5,
       "call close -> Sources/App/Shop+Close.swift#Shop.close syntactic-scope 0.900000"},
      {"Sources/App/Shop+Close.swift", 2, "call print -> no-definition"},
      {"Sources/App/Shop+Close.swift", 3,
       "call open -> Sources/App/Shop.swift#Shop.open syntactic-scope 0.900000"},
  });
}

// Line numbers are switched on for this table, as the static and the instance tick have the same
// path and qualified name and would otherwise print the same text, hiding a wrong choice.
TEST(ResolveFixture, SwiftStaticAndInstanceMembers) {
  const std::string clock = "Sources/App/Clock.swift:";
  check(fixture(), {
      // An instance method prefers instance members, and takes a static one
      // when the type has only that.
      {"Sources/App/Clock.swift", 10,
       "call chime -> " + clock + "6#Clock.chime syntactic-scope 0.900000\n"
       "call reset -> " + clock + "5#Clock.reset syntactic-scope 0.900000\n"
       "call tick -> " + clock + "3#Clock.tick syntactic-scope 0.900000"},
      // A class method is static code: the reverse.
      {"Sources/App/Clock.swift", 13,
       "call reset -> " + clock + "4#Clock.reset syntactic-scope 0.900000\n"
       "call tick -> " + clock + "2#Clock.tick syntactic-scope 0.900000\n"
       "call wind -> " + clock + "7#Clock.wind syntactic-scope 0.900000"},
      // Through the type's name the static or class member wins, else the
      // instance one.
      {"Sources/App/Clock.swift", 18,
       "call reset -> " + clock + "4#Clock.reset syntactic-qualified 0.800000\n"
       "call tick -> " + clock + "2#Clock.tick syntactic-qualified 0.800000\n"
       "call wind -> " + clock + "7#Clock.wind syntactic-qualified 0.800000"},
      // A static member in an extension in another file beats the instance
      // one of the type's own file; a name the type lacks is not guessed.
      {"Sources/App/Clock.swift", 19,
       "call lap -> Sources/App/Clock+Lap.swift:2#Clock.lap syntactic-qualified 0.800000\n"
       "call missing -> no-definition"},
  }, true);
}

// The bare call and the one through self end alike, with the same target and confidence. The
// relative require is recognised as a project file, so it has no edge and no reason, whereas json
// is external.
TEST(ResolveFixture, Ruby) {
  check(fixture(), {
      {"lib/cart.rb", 1, ""},  // a relative require of a project file
      {"lib/cart.rb", 2, "import json -> external"},
      {"lib/cart.rb", 6, "call normalize -> lib/cart.rb#Cart.normalize syntactic-scope 0.900000"},
      {"lib/cart.rb", 7, "call normalize -> lib/cart.rb#Cart.normalize syntactic-scope 0.900000"},
  });
}

TEST(ResolveFixture, RubyConstantsAndViews) {
  const std::string_view order = "app/models/store/order.rb";
  const std::string_view show = "app/views/users/show.html.erb";
  check(fixture(), {
      // A class reopened in two files is one target.
      {order, 3, "inherit Base -> app/models/store/base.rb#Store.Base syntactic-scope 0.900000\n"
                 "inherit Base -> app/models/store/order.rb#Store.Base syntactic-scope 0.900000"},
      // A before_save block runs on the record: the instance method, and the
      // constant of the enclosing module.
      {order, 4, "call before_save -> no-definition\n"
                 "call touch_up -> app/models/store/order.rb#Store.Order.touch_up syntactic-scope 0.900000\n"
                 "constant LIMIT -> app/models/store/order.rb#Store.LIMIT syntactic-scope 0.900000"},
      {order, 5, "call new -> app/models/store/base.rb#Store.Base.initialize syntactic-qualified 0.800000\n"
                 "constant Base -> app/models/store/base.rb#Store.Base syntactic-qualified 0.800000\n"
                 "constant Base -> app/models/store/order.rb#Store.Base syntactic-qualified 0.800000"},
      {order, 6, "call new -> external\nconstant Thing -> external"},
      // A controller renders the full view, not the partial of the same key.
      {"app/controllers/users_controller.rb", 3,
       "call render -> no-definition\n"
       "render show -> app/views/users/show.html.erb#show syntactic-render 0.800000"},
      {show, 1, "call render -> no-definition\n"
                "render form -> app/views/users/_form.html.erb#_form syntactic-render 0.800000"},
      {show, 2, "call render -> no-definition\n"
                "render /shared/header -> app/views/shared/_header.html.erb#_header syntactic-render 0.800000"},
      {show, 3, "call render -> no-definition\nrender nothing -> no-definition"},
  });
}

// The key starts after the last views folder, loses a leading underscore and ends at the first dot
// of the file name, unless the name begins with it, as ".keep" does. Without a views folder the
// bare file name is the key.
TEST(ResolverViews, TemplateKeysAndControllers) {
  struct Key {
    std::string_view path, key;
  } keys[] = {
      {"app/views/users/_form.html.erb", "users/form"},
      {"app/views/users/show.html.erb", "users/show"},
      {"views/shared/_header.erb", "shared/header"},
      {"engine/app/views/a/views/b/.keep", "b/.keep"},
      {"index.html.erb", "index"},
  };
  for (const Key& k : keys) EXPECT_EQ(resolver::templateKey(k.path), k.key) << k.path;
  // A path must have both the controllers folder and the "_controller.rb" ending. The file named
  // just "_controller.rb" passes with an empty view folder, which is why the answer is a pair and
  // not only a text.
  struct Controller {
    std::string_view path, views;
    bool is;
  } controllers[] = {
      {"app/controllers/admin/users_controller.rb", "admin/users", true},
      {"app/controllers/_controller.rb", "", true},
      {"engine/app/controllers/users_controller.rb", "users", true},
      {"app/controllers/users.rb", "", false},
      {"lib/users_controller.rb", "", false},
  };
  for (const Controller& c : controllers)
    EXPECT_EQ(resolver::controllerViews(c.path), (std::pair<std::string, bool>{c.views, c.is})) << c.path;
}

// In "a as c" the reference carries the local name a, so that is what gets resolved. The name gone
// has no declaration, and its export ends with a reason instead of being left out.
TEST(ResolveFixture, TypeScriptAndJavaScript) {
  check(fixture(), {
      {"src/m.ts", 2, "call a -> src/m.ts#a syntactic-file 0.850000"},
      {"src/m.ts", 3, "export a -> src/m.ts#a syntactic-file 0.850000\nexport gone -> no-definition"},
      // A JavaScript file reaches ambient declarations of its family.
      {"src/use.js", 1, "call ambient -> src/ambient.d.ts#ambient syntactic-name 0.500000\n"
                        "call nowhere -> no-definition"},
  });
}

// Targets are named as they are declared, so aid prints as helper in util.ts. The loop between two
// modules ends as "no-definition" and the long chain as "not-followed", because miss changes the
// reason only when a walk was cut short.
TEST(ResolveFixture, TypeScriptModules) {
  check(fixture(), {
      {"src/lib/index.ts", 1, ""},  // a star re-export of a project module
      {"src/lib/index.ts", 2, ""},
      {"src/lib/index.ts", 3, "import helper -> src/lib/util.ts#helper syntactic-import 0.900000"},
      // core through a star re-export; aid through a named one; util is a namespace.
      {"src/app/page.ts", 1, "import aid -> src/lib/util.ts#helper syntactic-import 0.900000\n"
                             "import core -> src/lib/core.ts#core syntactic-import 0.900000"},
      {"src/app/page.ts", 2, "import Main -> src/lib/core.ts#Main syntactic-import 0.900000"},
      {"src/app/page.ts", 3, "import useState -> external"},
      {"src/app/page.ts", 4, "import nothing -> no-definition"},
      // Seventeen hops are one too many from here; the chain's own first
      // re-export, one hop nearer, still reaches the declaration.
      {"src/app/page.ts", 5, "import deep -> not-followed"},
      {"src/chain/c00.ts", 1, "import deep -> src/chain/c17.ts#deep syntactic-import 0.900000"},
      {"src/app/page.ts", 6, "import loop -> no-definition"},
      {"src/app/page.ts", 7, "call aid -> src/lib/util.ts#helper syntactic-import 0.900000\n"
                             "call core -> src/lib/core.ts#core syntactic-import 0.900000\n"
                             "call helper -> src/lib/util.ts#helper syntactic-import 0.900000\n"
                             "call useState -> external"},
  });
}

// These checks hold for the whole database, whatever the tables above cover. The first value has
// to change together with kResolverVersion. The upper bound 0.95 is the confidence of a single
// expect link, and a positive candidate count must go with "ambiguous" and with no other reason.
TEST(ResolveFixture, EveryReferenceEndsWithAtMostOneOutcome) {
  const std::string& db = fixture().db;
  EXPECT_EQ(testing::shell(db, "SELECT value FROM meta WHERE key = 'resolver'"), "16");
  EXPECT_EQ(testing::shell(db, "SELECT count(*) FROM unresolved_ref u WHERE EXISTS (SELECT 1 FROM "
                               "ref_edge e WHERE e.ref_id = u.ref_id)"),
            "0");
  EXPECT_EQ(testing::shell(db, "SELECT count(*) FROM ref_edge WHERE confidence <= 0 OR confidence > 0.95"),
            "0");
  EXPECT_EQ(testing::shell(db, "SELECT count(*) FROM unresolved_ref WHERE (reason = 'ambiguous') != "
                               "(candidates > 0) OR reason NOT IN ('external', 'no-definition', "
                               "'not-followed', 'ambiguous', 'local')"),
            "0");
}

}  // namespace
}  // namespace tandrel::symbols::indexer
