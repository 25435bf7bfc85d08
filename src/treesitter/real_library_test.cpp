// The library this build makes: its exports, its information items, where the
// binding finds it, and what its parses report.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "treesitter/library.h"
#include "version.h"

namespace tandrel::treesitter {
namespace {

namespace fs = std::filesystem;

// Opened once, on first use, and shared by the tests below. Initialisation of a local static is
// thread-safe, so threads may call this too. If Open fails, the exception leaves the static
// uninitialised and the next caller tries again.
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
  // --defined-only leaves out the symbols the library imports, and sort makes the comparison
  // independent of nm's order. The pipeline's status is that of sort, so a failing nm shows up as
  // an empty list, not as a missing result.
  auto out = base::testing::Output(std::string("nm -D --defined-only ") +
                                   base::testing::ShellQuote(TANDREL_TS_REAL_LIBRARY) + " | awk '{print $3}' | sort");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "tandrel_ts_abi\ntandrel_ts_free\ntandrel_ts_info\ntandrel_ts_parse\ntandrel_ts_read\n");
}

TEST(RealLibrary, InformationItems) {
  EXPECT_EQ(real().Version(), TANDREL_TS_VERSION_TEXT);
  // The runtime and grammar versions are pinned here, so updating one of them means changing this
  // text as well.
  EXPECT_NE(real().Version().find("(tree-sitter 0.25.1; kotlin 0.3.8, swift 0.7.1, ruby 0.23.1, "
                                  "typescript 0.23.2, embedded-template 0.25.0)"),
            std::string::npos);
  EXPECT_EQ(real().MissingRules(), "");
  const NameLists& n = real().Names();
  for (const char* kind : {"enum", "actor", "class", "module", "object", "struct", "protocol", "extension",
                           "interface", "macro", "method", "function", "subscript", "constructor", "property",
                           "variable", "enum_case", "type_alias", "template", "constant", "initializer"}) {
    // Only membership is checked: the library may add kinds or reorder them, but dropping one of
    // these fails.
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
  // A link is enough, and the expected output names the link itself, so the reported path must not
  // be resolved to its target.
  fs::create_symlink(TANDREL_TS_REAL_LIBRARY, tmp / "bin/libtandrel-ts.so");
  // The variable would win over the folder search, so it is removed for the child. Nothing lies
  // one folder up in tmp, which leaves the library beside the probe.
  auto out = base::testing::Output("env -u TANDREL_TS_LIBRARY " + base::testing::ShellQuote(tmp / "bin/probe") +
                                   " default");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (tmp / "bin/libtandrel-ts.so") + "\n" + TANDREL_TS_VERSION_TEXT + "\n");
}

TEST(RealLibrary, CountsOfASmallParse) {
  auto got = real().Parse(Language::kKotlin, "fun f() {\n  g(\n}\n", {}, 0, 0);
  ASSERT_TRUE(got) << got.error().Message();
  const Stats& s = got->File.Stats;
  // The three lines have 10, 5 and 2 bytes with their newlines.
  EXPECT_EQ(s.SrcBytes, 17);
  EXPECT_GT(s.Nodes, 5);
  EXPECT_TRUE(s.HasError);
  // The unclosed parenthesis may be recovered with an error node or with a missing token,
  // depending on the grammar, so only the sum is checked.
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

namespace tandrel::treesitter {
namespace {

// A TypeScript file that takes the parser several seconds.
std::string slowSource() {
  // Each line has 43 bytes, so the whole source is 2'580'000 bytes.
  std::string s;
  for (int i = 0; i < 60000; ++i) s += "let a = b + c * (d - e) / f(g, h, [i, j]);\n";
  return s;
}

TEST(RealLibrary, TimeOutStopsALongParse) {
  const std::string src = slowSource();
  const auto started = std::chrono::steady_clock::now();
  // The negative memory limit is sent as 0 instead of being reckoned from the size, so the 50 ms
  // is the limit under test.
  auto got = real().Parse(Language::kTypeScript, src, std::chrono::milliseconds(50), -1, 0);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_TRUE(got->Limit);
  EXPECT_TRUE(base::Is(*got->Limit, ErrParseTimeout));
  // The full size is reported even though the parser stopped part of the way through.
  EXPECT_EQ(got->File.Stats.SrcBytes, static_cast<int64_t>(src.size()));
  // Far below the whole parse (seconds); the bound only tells stopping from finishing.
  EXPECT_LT(took, std::chrono::seconds(2)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

TEST(RealLibrary, MemoryLimitStopsAParseAndTheNextOneRuns) {
  // Cuts in the middle of a line, 14 bytes after the 9302nd, which does no harm as the parse is
  // meant to stop early. The source is still far too large for a limit of 1 MiB.
  const std::string src = slowSource().substr(0, 400000);
  auto got = real().Parse(Language::kTypeScript, src, {}, 1 << 20, 0);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_TRUE(got->Limit);
  EXPECT_TRUE(base::Is(*got->Limit, ErrMemoryLimit));
  // The peak lies above the limit because a parse is stopped only once it has passed it.
  EXPECT_GT(got->File.Stats.PeakBytes, 1 << 20);
  // The same limit suffices for a small source, so memory used by the stopped parse must not be
  // charged to the next one.
  auto again = real().Parse(Language::kTypeScript, "let a = 1;\n", {}, 1 << 20, 0);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_FALSE(again->Limit);
  EXPECT_EQ(again->File.Decls.size(), 1u);
}

// Inputs no grammar is written for: each parses and decodes as every
// language, whatever it gives.
void parsesAsEveryLanguage(const std::vector<std::pair<std::string, std::string>>& sources) {
  for (const auto& [name, src] : sources) {
    // 0 to 5 are the valid language numbers; a language added after them needs this bound raised
    // to be covered.
    for (int32_t lang = 0; lang <= 5; ++lang) {
      SCOPED_TRACE(name + " as " + String(static_cast<Language>(lang)));
      auto got = real().Parse(static_cast<Language>(lang), src, {}, 0, 0);
      // Limit is left unchecked on purpose of the zero arguments: they select the reckoned limits,
      // and a parse that one of them stops still counts as a result here.
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->File.Stats.SrcBytes, static_cast<int64_t>(src.size()));
    }
  }
}

std::string repeat(std::string_view piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

TEST(RealLibrary, HostileSourcesParseAndDecode) {
  // \xff and \xfe occur nowhere in UTF-8, and \xc3 needs a continuation byte where \x28 follows.
  // The source with NUL bytes passes its length, 24, because a string built from the pointer alone
  // would end at the first NUL.
  parsesAsEveryLanguage({
      {"invalid utf-8", "fun f() { val s = \"\xff\xfe\xc3\x28\" }\n"},
      {"nul bytes", std::string("class A {\0 def f; end }\0", 24)},
      {"crlf", "class A\r\n  def f\r\n  end\r\nend\r\n"},
      {"1 MB line", "x = " + std::string(1 << 20, 'a') + "\n"},
      {"deep heredocs", repeat("x = <<~EOS\n  #{<<~EOS}\n", 500)},
      {"deep templates", repeat("`${", 2000)},
      {"erb tags", repeat("<%= render 'a' %><% if x %>", 2000)},
  });
}

TEST(RealLibrary, DeepSourcesParseAndDecode) {
  // Code that recursed once per level would need up to 100000 frames here, so these sources guard
  // the walk over the tree and the decoding against running out of stack.
  parsesAsEveryLanguage({
      {"nested brackets", std::string(100000, '(') + std::string(100000, ')')},
      {"nested blocks", std::string(100000, '{') + std::string(100000, '}')},
      {"unclosed", std::string(100000, '[')},
      {"long member chains", "x = a" + repeat(".b", 100000)},
      {"calls of calls", "f" + repeat("()", 100000)},
  });
}

TEST(RealLibrary, ParsesOnEightThreadsAsOnOne) {
  const std::vector<std::pair<Language, std::string>> files = {
      {Language::kKotlin, "package a\nclass A { fun f() = listOf(1).map { it + 1 } }\n"},
      {Language::kSwift, "class V: UIView { func f() { g { h() } } }\nextension V {}\n"},
      {Language::kRuby, "class A < B\n  has_many :c\n  def f; render 'x'; end\nend\n"},
      {Language::kTypeScript, "import {a} from './a';\nexport class C { m() { a(() => 1); } }\n"},
      {Language::kTsx, "export const X = () => <View onPress={() => go()} />;\n"},
      {Language::kErb, "<% items.each do |i| %><%= render 'row', i: i %><% end %>\n"},
  };
  auto withoutTimes = [](std::vector<uint32_t> w) {
    // These two words differ between runs of the same source and would spoil the comparison. The
    // vector is taken by value, so the caller's words stay as they were.
    w[17] = w[18] = 0;
    return w;
  };
  // The one-thread answers, from a thread of their own as the others are.
  std::vector<std::vector<uint32_t>> want;
  // The temporary thread is joined in the same statement, so want is complete before it is read
  // below.
  std::jthread([&] {
    for (const auto& [lang, src] : files) {
      auto w = real().ParseWords(lang, src, {}, 0, 0);
      // A failed parse is stored as an empty list and reported by the main thread, because a fatal
      // assertion inside the worker would only leave the lambda. The push also keeps want in step
      // with files by index.
      want.push_back(w ? withoutTimes(*w) : std::vector<uint32_t>{});
    }
  }).join();
  for (const auto& w : want) ASSERT_FALSE(w.empty());
  // One counter for each thread, so that no two threads write to the same element and no lock is
  // needed.
  std::vector<int> mismatches(8, 0);
  {
    // The jthread destructors join at the end of this block, so the counters are read only after
    // the threads have finished. Moving the check inside the block would make it race with them.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      // t is captured by value because the loop changes it while the threads run.
      threads.emplace_back([&, t] {
        for (int round = 0; round < 20; ++round) {
          for (std::size_t i = 0; i < files.size(); ++i) {
            auto w = real().ParseWords(files[i].first, files[i].second, {}, 0, 0);
            if (!w || withoutTimes(*w) != want[i]) ++mismatches[t];
          }
        }
      });
    }
  }
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace tandrel::treesitter
