// Masking against a real TypeScript parser (tree-sitter's, from deps/): over
// the corpus's rxjs sources, no declaration the fallback outliner finds
// starts inside a comment, a string or a template's text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "anchors/fallback_outliner.h"
#include "base/testing/temp_dir.h"
#include "base/testing/programs.h"

namespace tandrel::anchors {
namespace {

// Each input row is a path, a tab and comma-joined line numbers. For each line the script skips
// leading blanks, takes the smallest syntax node there and climbs to the root. A
// template_substitution ends the climb before the template around it is reached, so a declaration
// inside ${...} counts as code. Offending lines are printed one by one, the totals last.
const char kMaskOracle[] = R"JS(
const deps = process.argv[2];
const Parser = require(deps + "/node_modules/tree-sitter");
const TS = require(deps + "/node_modules/tree-sitter-typescript").typescript;
const fs = require("fs");
const parser = new Parser();
parser.setLanguage(TS);
let checked = 0, inside = 0;
for (const row of fs.readFileSync(process.argv[3], "utf8").split("\n").filter(Boolean)) {
  const [path, list] = row.split("\t");
  const text = fs.readFileSync(path, "utf8");
  const tree = parser.parse((i) => text.slice(i, i + 65536));
  const starts = [0];
  for (let i = 0; i < text.length; i++) if (text[i] === "\n") starts.push(i + 1);
  for (const l of list.split(",").map(Number)) {
    let idx = starts[l - 1];
    while (idx < text.length && (text[idx] === " " || text[idx] === "\t")) idx++;
    checked++;
    for (let n = tree.rootNode.descendantForIndex(idx); n; n = n.parent) {
      if (n.type === "template_substitution") break;
      if (n.type === "comment" || n.type === "string" || n.type === "template_string") {
        inside++;
        console.log("inside " + n.type + ": " + path + ":" + l);
        break;
      }
    }
  }
}
console.log("checked " + checked + " inside " + inside);
)JS";

TEST(MaskOracle, NoDeclarationStartsInsideACommentStringOrTemplate) {
  const char* env = std::getenv("TANDREL_CORPUS_DIR");
  const char* home = std::getenv("HOME");
  const std::string src = (env ? std::string(env) : std::string(home ? home : "") + "/.cache/tandrel-corpus") +
                          "/rxjs@7.8.2/package/src";
  const std::string deps = TANDREL_DEPS_DIR;
  if (!std::filesystem::exists(src)) GTEST_SKIP() << "no corpus";
  if (!std::filesystem::exists(deps + "/node_modules/tree-sitter-typescript")) GTEST_SKIP() << "no deps";
  base::testing::TempDir tmp;  // tests run in parallel: no shared file names
  const std::string dir = tmp.Path();
  size_t found = 0;
  {
    // The enclosing block closes this stream, so the list is flushed to disk before node reads it.
    std::ofstream list(dir + "/mask_starts.txt");
    for (const auto& e : std::filesystem::recursive_directory_iterator(src)) {
      if (e.path().extension() != ".ts") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      auto syms = FallbackOutliner(e.path().string(), s.str());
      ASSERT_TRUE(syms);
      // An empty list would still reach the script as one entry, because splitting an empty string
      // yields one part, and its checked count would exceed found.
      if (syms->empty()) continue;
      list << e.path().string() << "\t";
      for (size_t i = 0; i < syms->size(); ++i) list << (i ? "," : "") << (*syms)[i].Range.Start;
      list << "\n";
      found += syms->size();
    }
  }
  // Without this floor an outliner that finds nothing would pass with "checked 0 inside 0".
  ASSERT_GT(found, 500u);
  std::ofstream(dir + "/mask_oracle.js") << kMaskOracle;
  auto ran = base::testing::Run("node " + dir + "/mask_oracle.js " + deps + " " + dir + "/mask_starts.txt");
  ASSERT_EQ(ran.Status, 0) << ran.Stdout;
  // Matching the count as well as the zero proves that the script went through every listed
  // declaration and did not stop early.
  EXPECT_NE(ran.Stdout.find("checked " + std::to_string(found) + " inside 0"), std::string::npos) << ran.Stdout;
}

}  // namespace
}  // namespace tandrel::anchors
