// The parsing library's counts over the corpus of real sources (scripts/corpus)
// against Node's tree-sitter with the same grammar packages: one test per
// corpus package, so they run side by side. Every file must also decode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "treesitter/language.h"

namespace tandrel::treesitter {
namespace {

namespace fs = std::filesystem;
using base::testing::ShellQuote;

std::string corpusDir() {
  auto out = base::testing::Output(ShellQuote(std::string(TANDREL_SOURCE_DIR) + "/scripts/corpus") + " --dir");
  if (!out) return {};
  while (!out->empty() && out->back() == '\n') out->pop_back();
  return *out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Fields: path, language, then ten counts ("N H E M B iN iE iM iB iBytes").
struct Row {
  std::string path, language;
  std::vector<std::string> counts;
};
Row split(const std::string& line) {
  Row r;
  std::istringstream in(line);
  std::getline(in, r.path, '\t');
  std::getline(in, r.language, '\t');
  std::string rest;
  std::getline(in, rest);
  std::istringstream words(rest);
  for (std::string w; words >> w;) r.counts.push_back(w);
  return r;
}

void checkPackage(const std::string& package) {
  const std::string corpus = corpusDir();
  const std::string root = corpus + "/" + package;
  if (corpus.empty() || !fs::exists(root + "/.complete")) GTEST_SKIP() << "no corpus: run scripts/corpus";
  const std::string modules = std::string(TANDREL_SOURCE_DIR) + "/deps/node_modules";
  if (!base::testing::HaveProgram("node") ||
      !base::testing::Output("node -e " + ShellQuote("require(" + ShellQuote(modules + "/tree-sitter") + ")") +
                             " 2>/dev/null")) {
    GTEST_SKIP() << "Node's tree-sitter binding is not built: run scripts/setup";
  }
  base::testing::TempDir tmp;
  std::string list;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && LanguageForPath(e.path().string())) {
      list += e.path().string() + "\n";
      ++files;
    }
  }
  const std::string list_file = tmp.Write("list", list);
  auto ours = base::testing::Output(ShellQuote(TANDREL_TS_PROBE) + " --lib " + ShellQuote(TANDREL_TS_REAL_LIBRARY) +
                                    " counts " + ShellQuote(list_file));
  auto theirs = base::testing::Output("node " + ShellQuote(TANDREL_TS_ORACLE) + " " + ShellQuote(modules) + " " +
                                      ShellQuote(list_file));
  ASSERT_TRUE(ours && theirs);
  const auto a = lines(*ours), b = lines(*theirs);
  ASSERT_EQ(a.size(), files);
  ASSERT_EQ(b.size(), files);
  std::size_t same = 0, recovered_differently = 0;
  for (std::size_t i = 0; i < files; ++i) {
    const Row x = split(a[i]), y = split(b[i]);
    ASSERT_EQ(x.path, y.path);
    SCOPED_TRACE(x.path);
    ASSERT_EQ(x.counts.size(), 10u) << "not decoded: " << a[i];
    ASSERT_EQ(y.counts.size(), 10u) << b[i];
    if (x.counts == y.counts) {
      ++same;
      continue;
    }
    // Node's binding always parses UTF-16, where tree-sitter's error costs
    // count every character as two bytes, so a file with errors may be
    // recovered along another path there. Such a file must have errors in
    // both; an error-free file must agree exactly.
    EXPECT_EQ(x.counts[1], "1") << "ours: " << a[i] << "\nnode: " << b[i];
    EXPECT_EQ(y.counts[1], "1") << "ours: " << a[i] << "\nnode: " << b[i];
    ++recovered_differently;
  }
  std::printf("%s: %zu files, %zu with the same counts, %zu with errors recovered differently\n", package.c_str(),
              files, same, recovered_differently);
}

TEST(Oracle, ReactNative) { checkPackage("react-native@0.89.1"); }
TEST(Oracle, ExpoModulesCore) { checkPackage("expo-modules-core@58.0.7"); }
TEST(Oracle, Rxjs) { checkPackage("rxjs@7.8.2"); }
TEST(Oracle, ReactNativePaper) { checkPackage("react-native-paper@5.15.3"); }
TEST(Oracle, Redmine) { checkPackage("redmine@5.0.4-5+deb12u1"); }

}  // namespace
}  // namespace tandrel::treesitter
