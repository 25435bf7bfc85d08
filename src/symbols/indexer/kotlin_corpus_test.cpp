// The Kotlin reader over every Kotlin file of the corpus (scripts/corpus):
// valid Kotlin always scans within the default budget.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/testing/programs.h"
#include "symbols/indexer/kotlin_scanner.h"

namespace tandrel::symbols::indexer {
namespace {

namespace fs = std::filesystem;

// Runs the scanner over real sources and reports each file that fails, telling unpaired brackets
// from a spent budget. EXPECT lets the run go on to the next file. An absent corpus skips the
// test, so machines without it do not fail.
TEST(KotlinCorpus, EveryFileScans) {
  auto dir = base::testing::Output(base::testing::ShellQuote(std::string(TANDREL_SOURCE_DIR) + "/scripts/corpus") +
                                   " --dir");
  if (!dir) GTEST_SKIP() << "no corpus";
  while (!dir->empty() && dir->back() == '\n') dir->pop_back();
  if (!fs::exists(*dir)) GTEST_SKIP() << "no corpus: run scripts/corpus";
  std::size_t files = 0, decls = 0;
  for (const auto& e : fs::recursive_directory_iterator(*dir)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".kt" && ext != ".kts")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto [scanner, ok] = scanKotlin(src, 0);
    EXPECT_TRUE(ok) << e.path() << (scanner.balanced ? ": budget spent" : ": brackets do not pair");
    ++files;
    decls += scanner.decls.size();
  }
  std::printf("%zu Kotlin files, %zu declarations\n", files, decls);
  // Without files nothing was checked, so this is a skip and not a pass.
  if (files == 0) GTEST_SKIP() << "no Kotlin files in the corpus";
}

}  // namespace
}  // namespace tandrel::symbols::indexer
