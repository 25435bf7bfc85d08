// The node walk against a tree cursor's walk: the same nodes (with their
// aliases, positions and missing marks, the walk's own reading of the symbol
// against the node's) at the same depths in the same order, over small
// trees that have hidden, aliased, extra, error and missing nodes, a deep
// one, a parse over included ranges, and a sample of the corpus when present.
#include "node_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vocabulary.h"

namespace tandrel::ts {
namespace {

struct Step {
  const void* id;
  uint32_t start, end, depth;
  TSSymbol symbol;  // the alias when there is one
  bool missing;
  bool operator==(const Step&) const = default;
};

std::vector<Step> byCursor(TSNode root) {
  std::vector<Step> out;
  TSTreeCursor c = ts_tree_cursor_new(root);
  uint32_t depth = 1;
  for (;;) {
    const TSNode n = ts_tree_cursor_current_node(&c);
    out.push_back({n.id, ts_node_start_byte(n), ts_node_end_byte(n), depth, ts_node_symbol(n),
                   ts_node_is_missing(n)});
    if (ts_tree_cursor_goto_first_child(&c)) {
      ++depth;
      continue;
    }
    while (!ts_tree_cursor_goto_next_sibling(&c)) {
      if (!ts_tree_cursor_goto_parent(&c)) {
        ts_tree_cursor_delete(&c);
        return out;
      }
      --depth;
    }
  }
}

std::vector<Step> byNodeWalk(TSNode root) {
  std::vector<Step> out;
  TandrelNodeWalk* w = tandrel_node_walk_new(root);
  TSNode n;
  uint32_t depth = 0;
  TandrelNodeInfo info{};
  while (tandrel_node_walk_next(w, &n, &depth, &info)) {
    out.push_back({n.id, ts_node_start_byte(n), ts_node_end_byte(n), depth, info.symbol, info.missing});
  }
  tandrel_node_walk_delete(w);
  return out;
}

// Parses `src` (over `ranges` when given) and compares both walks.
void expectSameWalk(Language lang, const std::string& src, const std::vector<TSRange>& ranges = {}) {
  TSParser* p = ts_parser_new();
  ASSERT_TRUE(ts_parser_set_language(p, GrammarOf(lang).language));
  if (!ranges.empty()) {
    ASSERT_TRUE(ts_parser_set_included_ranges(p, ranges.data(), static_cast<uint32_t>(ranges.size())));
  }
  TSTree* t = ts_parser_parse_string(p, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  ASSERT_NE(t, nullptr);
  const auto expected = byCursor(ts_tree_root_node(t));
  const auto got = byNodeWalk(ts_tree_root_node(t));
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  ts_tree_delete(t);
  ts_parser_delete(p);
}

TEST(NodeWalk, VisitsWhatACursorVisits) {
  const std::string deep = "let x = " + std::string(5000, '[') + std::string(5000, ']') + ";\n";
  const struct {
    Language lang;
    std::string src;
  } cases[] = {
      {kKotlin, "package a.b\nimport c.D as E\nclass A<T>(val x: Int) : B() {\n  companion object { fun f() = 1 }\n"
                "  fun String.g() { listOf(1).map { it + 1 }.filter { it > 0 } }\n}\n"},
      {kKotlin, "fun f( { val = }\nclass {"},  // errors
      {kSwift, "class A: B { static func f() -> Int { 1 } }\nextension A { var x: Int { 2 } }\n"},
      {kRuby, "class A < B\n  has_many :cs\n  def f = render partial: \"x\"\nend\n# note\nx = <<~T\n  #{y}\nT\n"},
      {kTypeScript, "import {a as b} from './c';\nexport class A<T> extends B implements C { m(x: T): void {} }\n"},
      {kTypeScript, "let x = (1 + ;\nfunction f(\n"},  // missing and error nodes
      {kTypeScript, deep},
      {kTsx, "export const A = () => <div className=\"x\">{items.map(i => <B key={i} />)}</div>;\n"},
      {kErb, "<h1><%= title %></h1>\n<% items.each do |i| %><%= render i %><% end %>\n<%# c %>"},
      {kErb, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(LanguageName(c.lang)) + ": " + c.src.substr(0, 60));
    expectSameWalk(c.lang, c.src);
  }
}

TEST(NodeWalk, VisitsWhatACursorVisitsOverIncludedRanges) {
  // Ruby in two islands of a template, as the embedded parse reads it.
  const std::string src = "<p><% if a %></p>\n<b><%= render \"x\", b: 1 %></b><% end %>";
  std::vector<TSRange> ranges;
  for (std::size_t at = src.find("<%"); at != std::string::npos; at = src.find("<%", at + 1)) {
    const uint32_t start = static_cast<uint32_t>(at + (src[at + 2] == '=' ? 3 : 2));
    const uint32_t end = static_cast<uint32_t>(src.find("%>", at));
    ranges.push_back({{0, start}, {0, end}, start, end});
  }
  expectSameWalk(kRuby, src, ranges);
}

// Every twentieth corpus file of each language, when the corpus is there.
TEST(NodeWalk, VisitsWhatACursorVisitsOverTheCorpus) {
  std::string dir;
  if (FILE* p = popen((std::string(TANDREL_SOURCE_DIR) + "/scripts/corpus --dir").c_str(), "r")) {
    char buf[4096];
    while (fgets(buf, sizeof buf, p) != nullptr) dir += buf;
    pclose(p);
  }
  while (!dir.empty() && dir.back() == '\n') dir.pop_back();
  if (dir.empty() || !std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus: run scripts/corpus";
  const struct {
    const char* ext;
    Language lang;
  } kinds[] = {{".kt", kKotlin}, {".swift", kSwift}, {".rb", kRuby}, {".ts", kTypeScript},
               {".tsx", kTsx}, {".js", kTsx}, {".erb", kErb}};
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  std::size_t seen = 0;
  for (const auto& path : paths) {
    for (const auto& k : kinds) {
      if (path.extension() != k.ext || seen++ % 20 != 0) continue;
      std::ifstream in(path, std::ios::binary);
      const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(path.string());
      expectSameWalk(k.lang, src);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tandrel::ts
