// similarity against diff-match-patch (Node), whose diff_levenshtein is the
// same measure: equal on small cases, within 0.02 on real line pairs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "anchors/internal/similarity.h"
#include "base/testing/temp_dir.h"
#include "base/testing/programs.h"
#include "text/utf8.h"

namespace tandrel::anchors::internal {
namespace {

// Takes the library path and the pairs file as arguments and prints one score per pair. A zero
// timeout lets each diff run to its end, so scores do not depend on machine speed. Spreading the
// strings counts code points, matching the rune counts used on our side.
const char kOracle[] = R"JS(
const DMP = require(process.argv[2]);
const dmp = new DMP();
dmp.Diff_Timeout = 0;
const lines = require("fs").readFileSync(process.argv[3], "utf8").split("\n").filter(Boolean);
for (const l of lines) {
  const [a, b] = JSON.parse(l);
  const n = Math.max([...a].length, [...b].length);
  const d = dmp.diff_levenshtein(dmp.diff_main(a, b, false));
  console.log(n === 0 ? 1 : Math.max(0, 1 - d / n));
}
)JS";

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Returns the scores in the order of the pairs, or an empty list when the library is not
// installed, which the tests take as a reason to skip.
std::vector<double> oracle(const std::vector<std::pair<std::string, std::string>>& pairs) {
  const std::string dmp = std::string(TANDREL_DEPS_DIR) + "/node_modules/diff-match-patch";
  if (!std::filesystem::exists(dmp)) return {};
  base::testing::TempDir tmp;  // tests run in parallel: no shared file names
  const std::string dir = tmp.Path();
  // The unnamed stream is destroyed at the end of the statement, so the script is fully written
  // before node starts.
  std::ofstream(dir + "/dmp_oracle.js") << kOracle;
  {
    // The enclosing block closes this stream before the run; otherwise node could read a file
    // whose tail is still buffered.
    std::ofstream in(dir + "/dmp_pairs.txt");
    for (const auto& [a, b] : pairs) in << "[" << jsonString(a) << "," << jsonString(b) << "]\n";
  }
  auto ran = base::testing::Run("node " + dir + "/dmp_oracle.js " + dmp + " " + dir + "/dmp_pairs.txt");
  std::vector<double> out;
  std::istringstream s(ran.Stdout);
  // Parsing stops at the first thing that is not a number, so the tests compare the count with the
  // number of pairs before indexing.
  for (double v; s >> v;) out.push_back(v);
  return out;
}

double ours(const std::string& a, const std::string& b) {
  return Similarity(a, b, text::RuneCount(a), text::RuneCount(b));
}

TEST(SimilarityOracle, EqualsDiffMatchPatchOnSmallCases) {
  // In the "return" pair one of 11 runes differs, giving 1 - 1/11, about 0.909. The escaped pair
  // checks that lengths are runes: the accented letter takes two bytes but counts once, so the
  // score is 1 - 1/5 = 0.8.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"", "abc"}, {"abc", "abc"}, {"kitten", "sitting"}, {"abc", "xyz"},
      {"return a+b;", "return a-b;"}, {"constx=1;", "letx=2;"}, {"h\xc3\xa9llo", "hello"},
      {"foo(bar,baz)", "foo(baz,bar)"}, {"aaaa", "bb"},
  };
  auto want = oracle(cases);
  if (want.empty()) GTEST_SKIP() << "no node or diff-match-patch in deps/";
  ASSERT_EQ(want.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_NEAR(ours(cases[i].first, cases[i].second), want[i], 1e-12) << cases[i].first << " / " << cases[i].second;
  }
}

TEST(SimilarityOracle, WithinTwoHundredthsOnRealLinePairs) {
  const char* env = std::getenv("TANDREL_CORPUS_DIR");
  const char* home = std::getenv("HOME");
  const std::string src = (env ? std::string(env) : std::string(home ? home : "") + "/.cache/tandrel-corpus") +
                          "/rxjs@7.8.2/package/src";
  if (!std::filesystem::exists(src)) GTEST_SKIP() << "no corpus";
  // Pairs of real lines that share their first word: the kind of pair an edit makes.
  std::map<std::string, std::vector<std::string>> by_head;
  for (const auto& e : std::filesystem::recursive_directory_iterator(src)) {
    if (e.path().extension() != ".ts") continue;
    std::ifstream in(e.path());
    for (std::string l; std::getline(in, l);) {
      // On a blank line the search returns npos; the min turns that into the line's length, so
      // substr yields an empty string instead of throwing.
      std::string t = l.substr(std::min(l.size(), l.find_first_not_of(" \t")));
      if (t.size() < 12) continue;
      // The first six bytes serve as the group key; the length check above ensures there is text
      // beyond them.
      by_head[t.substr(0, 6)].push_back(t);
    }
  }
  // With a fixed seed and a plain modulo, the same groups always give the same pairs.
  std::mt19937 rng(21);
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<const std::vector<std::string>*> groups;
  // The pointers stay valid because the map is not changed after this. Groups of one are left out,
  // as they hold no second line to pair.
  for (const auto& [h, ls] : by_head) {
    if (ls.size() >= 2) groups.push_back(&ls);
  }
  // The check for empty groups also keeps the modulo below from dividing by zero.
  while (pairs.size() < 1000 && !groups.empty()) {
    const auto& ls = *groups[rng() % groups.size()];
    const std::string& a = ls[rng() % ls.size()];
    const std::string& b = ls[rng() % ls.size()];
    // Identical lines are drawn again. Spaces are stripped because Similarity is meant for
    // normalised text.
    if (a != b) pairs.emplace_back(StripSpace(a), StripSpace(b));
  }
  auto want = oracle(pairs);
  if (want.empty()) GTEST_SKIP() << "no node or diff-match-patch in deps/";
  ASSERT_EQ(want.size(), pairs.size());
  size_t equal = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const double got = ours(pairs[i].first, pairs[i].second);
    // The distance is taken from the edit script a diff picks, and two engines can pick different
    // scripts. On a 50-rune pair, 0.02 is one edit.
    EXPECT_NEAR(got, want[i], 0.02) << pairs[i].first << " / " << pairs[i].second;
    // Exact matches are only counted for the printed line; they do not decide the test.
    equal += got == want[i];
  }
  std::cout << pairs.size() << " pairs, " << equal << " equal to diff-match-patch\n";
}

}  // namespace
}  // namespace tandrel::anchors::internal
