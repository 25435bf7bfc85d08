// The Kotlin repair over hand-made library records, so that each case shows
// one way the library can misread a file.
#include "symbols/indexer/kotlin_repair.h"

#include <gtest/gtest.h>

#include <string>

namespace tandrel::symbols::indexer {
namespace {

using treesitter::Decl;
using treesitter::File;
using treesitter::Ref;

// A library record over `whole` (the first occurrence at or after `from`),
// named by the word `name` inside it.
Decl record(const std::string& src, const std::string& kind, const std::string& whole, const std::string& name,
            int64_t parent, std::size_t from = 0) {
  Decl d;
  d.Kind = kind;
  d.NodeType = kind == "class" ? "class_declaration" : "function_declaration";
  const std::size_t s = src.find(whole, from);
  d.Range.StartByte = static_cast<int64_t>(s);
  d.Range.EndByte = static_cast<int64_t>(s + whole.size());
  const std::size_t n = src.find(" " + name, s) + 1;
  d.Name = name;
  d.NameStart = static_cast<int64_t>(n);
  d.NameEnd = static_cast<int64_t>(n + name.size());
  d.Parent = parent;
  return d;
}

Ref call(const std::string& src, const std::string& name, std::size_t from = 0) {
  Ref r;
  r.Kind = "call";
  r.Name = name;
  r.NameStart = static_cast<int64_t>(src.find(name + "(", from));
  return r;
}

const std::string kSrc =
    "class A {\n"
    "  fun f() { run() }\n"
    "  @Ann fun g() {}\n"
    "}\n"
    "fun h() { stop() }\n";

TEST(KotlinRepair, TrustsAnErrorFreeParseTheScannerAgreesWith) {
  File f;
  f.Stats.HasError = false;
  f.Decls = {record(kSrc, "class", kSrc.substr(0, kSrc.find("}\nfun") + 1), "A", -1),
             record(kSrc, "method", "fun f() { run() }", "f", 0),
             record(kSrc, "method", "fun g() {}", "g", 0),  // starting after the scanner's "@Ann"
             record(kSrc, "function", "fun h() { stop() }", "h", -1)};
  f.Refs = {call(kSrc, "run"), call(kSrc, "stop")};
  const File before = f;
  EXPECT_EQ(repairKotlin(kSrc, f, 0), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(f, before);
}

TEST(KotlinRepair, MendsAFileWhoseParseFailed) {
  // The library lost h inside an error, started g at its keyword and hung it
  // at the top level.
  File f;
  f.Stats.HasError = true;
  f.Decls = {record(kSrc, "class", kSrc.substr(0, kSrc.find("}\nfun") + 1), "A", -1),
             record(kSrc, "method", "fun f() { run() }", "f", 0),
             record(kSrc, "method", "fun g() {}", "g", -1)};
  f.Refs = {call(kSrc, "run"), call(kSrc, "h"), call(kSrc, "stop")};
  f.Refs[1].NameStart = static_cast<int64_t>(kSrc.find("h()"));
  const auto [count, bytes] = repairKotlin(kSrc, f, 0);

  ASSERT_EQ(f.Decls.size(), 4u);
  const Decl& a = f.Decls[0];
  const Decl& fn = f.Decls[1];
  const Decl& g = f.Decls[2];
  const Decl& h = f.Decls[3];
  EXPECT_EQ(a.Name, "A");
  EXPECT_FALSE(a.InError) << "its extent agrees with the scanner's";
  EXPECT_EQ(fn.Name, "f");
  EXPECT_EQ(fn.Parent, 0);
  EXPECT_FALSE(fn.InError);
  EXPECT_EQ(g.Name, "g");
  EXPECT_EQ(g.Parent, 0) << "nested by extent";
  EXPECT_EQ(g.Kind, "method");
  EXPECT_EQ(g.Range.StartByte, static_cast<int64_t>(kSrc.find("@Ann")));
  EXPECT_EQ(g.Range.StartRow, 2);
  EXPECT_EQ(g.Range.StartCol, 2);
  EXPECT_EQ(g.Attrs, (std::vector<std::string>{"@Ann"}));
  EXPECT_TRUE(g.InError);
  EXPECT_EQ(h.Name, "h");
  EXPECT_EQ(h.Kind, "function");
  EXPECT_EQ(h.NodeType, "function_declaration");
  EXPECT_EQ(h.Parent, -1);
  EXPECT_EQ(h.Params, "()");
  EXPECT_EQ(h.ParamCount, 0);
  EXPECT_TRUE(h.InError);
  EXPECT_EQ(h.Range.StartRow, 4);
  EXPECT_EQ(count, 2) << "g moved, h recovered";
  // h's whole range, and g's whole range (its parent changed) which covers
  // the "@Ann " its start moved over.
  const int64_t h_len = static_cast<int64_t>(std::string("fun h() { stop() }").size());
  const int64_t g_len = static_cast<int64_t>(std::string("@Ann fun g() {}").size());
  EXPECT_EQ(bytes, h_len + g_len);

  // The call the library made of h's name is dropped; the others move.
  ASSERT_EQ(f.Refs.size(), 2u);
  EXPECT_EQ(f.Refs[0].Name, "run");
  EXPECT_EQ(f.Refs[0].From, 1);
  EXPECT_EQ(f.Refs[1].Name, "stop");
  EXPECT_EQ(f.Refs[1].From, 3);
}

TEST(KotlinRepair, AMethodLeftAtTheTopBecomesAFunction) {
  const std::string src = "fun a() {}\nclass B {\n  fun c() {}\n}\n";
  File f;
  f.Stats.HasError = true;
  f.Decls = {record(src, "method", "fun a() {}", "a", -1), record(src, "class", "class B {\n  fun c() {}\n}", "B", -1),
             record(src, "function", "fun c() {}", "c", 1)};
  const auto [count, bytes] = repairKotlin(src, f, 0);
  EXPECT_EQ(count, 0) << "kind corrections alone are no change";
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(f.Decls[0].Kind, "method") << "nothing changed, so the File stands";
}

TEST(KotlinRepair, LeavesTheRecordsAloneWhenTheScanFails) {
  const std::string cases[] = {
      "class A {\n  fun f() {}\n",                       // unbalanced
      std::string(2001, '{') + std::string(2001, '}'),  // nested too deep
      "class A {\n  /* unclosed comment }\n}\n",        // the comment takes the closers
      "class A {\n  val s = \"\"\"unclosed }\n}\n",      // so does an unclosed raw string
  };
  for (const std::string& src : cases) {
    File f;
    f.Stats.HasError = true;
    f.Decls = {record(src, "class", src.substr(0, 3), src.substr(0, 1), -1)};
    const File before = f;
    EXPECT_EQ(repairKotlin(src, f, 0), (std::pair<int64_t, int64_t>{0, 0}));
    EXPECT_EQ(f, before);
  }
  File f;
  f.Stats.HasError = true;
  EXPECT_EQ(repairKotlin(kSrc, f, 5), (std::pair<int64_t, int64_t>{0, 0})) << "a spent budget";
  EXPECT_TRUE(f.Decls.empty());
}

TEST(KotlinRepair, AddsWhatAnErrorFreeParseLacks) {
  File f;
  f.Stats.HasError = false;
  f.Decls = {record(kSrc, "class", kSrc.substr(0, kSrc.find("}\nfun") + 1), "A", -1),
             record(kSrc, "method", "fun f() { run() }", "f", 0)};
  const auto [count, bytes] = repairKotlin(kSrc, f, 0);
  EXPECT_EQ(count, 2) << "g and h recovered";
  ASSERT_EQ(f.Decls.size(), 4u);
  EXPECT_EQ(f.Decls[2].Name, "g");
  EXPECT_EQ(f.Decls[2].Parent, 0);
  EXPECT_EQ(f.Decls[2].Attrs, (std::vector<std::string>{"@Ann"}));
  EXPECT_FALSE(f.Decls[1].InError) << "f agrees in nesting, start and flags";
  EXPECT_GT(bytes, 0);
}

}  // namespace
}  // namespace tandrel::symbols::indexer
