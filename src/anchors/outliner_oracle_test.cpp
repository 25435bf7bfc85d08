// The fallback outliner against Python's own parser over the standard
// library: def and class starts and names must agree both ways on at least
// 99% of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "anchors/fallback_outliner.h"
#include "base/testing/temp_dir.h"
#include "base/testing/programs.h"

namespace tandrel::anchors {
namespace {

// Prints an F line for each file that parses, then a D line with line number and name for each def
// or class in it, nested ones included. Files that Python itself cannot parse get no F line, so
// neither side is measured on them. The line number is that of the def or class keyword, not of a
// decorator above it.
const char kAstLister[] = R"PY(
import ast, os, sys, warnings
warnings.simplefilter("ignore")
root = sys.argv[1]
for d, dirs, files in os.walk(root):
    dirs.sort()
    if "site-packages" in d or "dist-packages" in d:
        continue
    for f in sorted(files):
        if not f.endswith(".py"):
            continue
        p = os.path.join(d, f)
        try:
            src = open(p, "rb").read()
            tree = ast.parse(src)
        except Exception:
            continue
        print("F\t" + p)
        for n in ast.walk(tree):
            if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
                print("D\t%d\t%s" % (n.lineno, n.name))
)PY";

TEST(FallbackOutlinerOracle, AgreesWithPythonAstOnTheStandardLibrary) {
  std::string root;
  for (const char* r : {"/usr/lib/python3.11", "/usr/lib/python3.12", "/usr/lib/python3.13"}) {
    // The last directory that exists wins, so the newest of the three is used.
    if (std::filesystem::exists(r)) root = r;
  }
  if (root.empty()) GTEST_SKIP() << "no Python standard library";
  base::testing::TempDir tmp;
  const std::string script = tmp.Path() + "/ast_lister.py";
  std::ofstream(script) << kAstLister;
  auto ran = base::testing::Run("python3 " + script + " " + root);
  ASSERT_EQ(ran.Status, 0);
  std::map<std::string, std::set<std::pair<int64_t, std::string>>> want;
  std::string current;
  std::istringstream in(ran.Stdout);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("F\t")) {
      current = line.substr(2);
      // Makes an entry even for a file without declarations, so that anything the outliner finds
      // there counts against precision.
      want[current];
    } else if (line.starts_with("D\t")) {
      // For "D\t12\tfoo" the search from 2 finds the tab at 4: the number is "12" and the name
      // starts at 5.
      const size_t tab = line.find('\t', 2);
      want[current].insert({std::stoll(line.substr(2, tab - 2)), line.substr(tab + 1)});
    }
  }
  ASSERT_GT(want.size(), 100u);
  size_t oracle = 0, found = 0, agreed_oracle = 0, agreed_found = 0;
  for (const auto& [path, decls] : want) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    auto got = FallbackOutliner(path, s.str());
    ASSERT_TRUE(got);
    std::set<std::pair<int64_t, std::string>> ours;
    // Symbols go in whatever their Kind, so one that is neither def nor class lowers precision.
    for (const Symbol& sym : *got) ours.insert({sym.Range.Start, sym.Name});
    oracle += decls.size();
    found += ours.size();
    for (const auto& d : decls) agreed_oracle += ours.contains(d);
    for (const auto& d : ours) agreed_found += decls.contains(d);
  }
  const double recall = static_cast<double>(agreed_oracle) / static_cast<double>(oracle);
  const double precision = static_cast<double>(agreed_found) / static_cast<double>(found);
  std::cout << "files " << want.size() << ", ast declarations " << oracle << ", outliner " << found
            << ", recall " << recall << ", precision " << precision << "\n";
  // Were either total zero, its ratio would be NaN, which compares false and fails the test.
  EXPECT_GE(recall, 0.99);
  EXPECT_GE(precision, 0.99);
}

}  // namespace
}  // namespace tandrel::anchors
