// The library this build makes: its exports, its information items, where the
// binding finds it, and what its parses report.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "treesitter/library.h"
#include "version.h"

namespace tandrel::treesitter {
namespace {

namespace fs = std::filesystem;

const Library& real() {
  static const Library lib = [] {
    auto l = Open(TANDREL_TS_REAL_LIBRARY);
    if (!l) throw std::runtime_error(l.error().Message());
    return *l;
  }();
  return lib;
}

TEST(RealLibrary, ExportsTheFiveAndNothingElse) {
  if (!base::testing::HaveProgram("nm")) GTEST_SKIP() << "no nm";
  auto out = base::testing::Output(std::string("nm -D --defined-only ") +
                                   base::testing::ShellQuote(TANDREL_TS_REAL_LIBRARY) + " | awk '{print $3}' | sort");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "tandrel_ts_abi\ntandrel_ts_free\ntandrel_ts_info\ntandrel_ts_parse\ntandrel_ts_read\n");
}

TEST(RealLibrary, InformationItems) {
  EXPECT_EQ(real().Version(), TANDREL_TS_VERSION_TEXT);
  EXPECT_NE(real().Version().find("(tree-sitter 0.25.1; kotlin 0.3.8, swift 0.7.1, ruby 0.23.1, "
                                  "typescript 0.23.2, embedded-template 0.25.0)"),
            std::string::npos);
  EXPECT_EQ(real().MissingRules(), "");
  const NameLists& n = real().Names();
  for (const char* kind : {"enum", "actor", "class", "module", "object", "struct", "protocol", "extension",
                           "interface", "macro", "method", "function", "subscript", "constructor", "property",
                           "variable", "enum_case", "type_alias", "template", "constant", "initializer"}) {
    EXPECT_NE(std::find(n.Kinds.begin(), n.Kinds.end(), kind), n.Kinds.end()) << kind;
  }
  for (const char* kind : {"call", "new", "reference", "type", "inherit", "annotation", "constant", "render",
                           "export", "import", "local", "package"}) {
    EXPECT_NE(std::find(n.RefKinds.begin(), n.RefKinds.end(), kind), n.RefKinds.end()) << kind;
  }
}

TEST(RealLibrary, BuiltBesideTheCommandLineToolWhereDefaultFindsIt) {
  EXPECT_EQ(fs::path(TANDREL_TS_REAL_LIBRARY).parent_path(), fs::path(TANDREL_TS_TOOL_DIR));
  // A program in a folder with the library beside it loads that one.
  base::testing::TempDir tmp;
  fs::create_directories(tmp / "bin");
  fs::copy_file(TANDREL_TS_PROBE, tmp / "bin/probe");
  fs::create_symlink(TANDREL_TS_REAL_LIBRARY, tmp / "bin/libtandrel-ts.so");
  auto out = base::testing::Output("env -u TANDREL_TS_LIBRARY " + base::testing::ShellQuote(tmp / "bin/probe") +
                                   " default");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (tmp / "bin/libtandrel-ts.so") + "\n" + TANDREL_TS_VERSION_TEXT + "\n");
}

TEST(RealLibrary, CountsOfASmallParse) {
  auto got = real().Parse(Language::kKotlin, "fun f() {\n  g(\n}\n", {}, 0, 0);
  ASSERT_TRUE(got) << got.error().Message();
  const Stats& s = got->File.Stats;
  EXPECT_EQ(s.SrcBytes, 17);
  EXPECT_GT(s.Nodes, 5);
  EXPECT_TRUE(s.HasError);
  EXPECT_GT(s.ErrorNodes + s.MissingNodes, 0);
  EXPECT_GT(s.MaxDepth, 2);
  EXPECT_GT(s.PeakBytes, 0);

  auto empty = real().Parse(Language::kSwift, "", {}, 0, 0);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(empty->File.Stats.SrcBytes, 0);
  EXPECT_FALSE(empty->File.Stats.HasError);
}

}  // namespace
}  // namespace tandrel::treesitter
