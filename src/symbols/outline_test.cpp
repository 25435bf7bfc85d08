// Symbol keys and the outline's JSON form.
#include "symbols/outline.h"

#include <gtest/gtest.h>

namespace tandrel::symbols {
namespace {

TEST(MakeKey, OrdinalOnlyWhenNeeded) {
  struct Case {
    std::string qualified;
    int64_t ordinal;
    std::string want;
  };
  // The last two rows guard the digits rule: an empty name does not count as all digits, and a
  // single letter is enough to drop the zero ordinal.
  const Case cases[] = {
      {"A.run", 0, "a.ts#A.run"},
      {"A.run", 1, "a.ts#A.run#1"},
      {"42", 0, "a.ts#42#0"},
      {"", 0, "a.ts#"},
      {"4a", 0, "a.ts#4a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qualified);
    EXPECT_EQ(MakeKey("a.ts", c.qualified, c.ordinal), c.want);
  }
}

TEST(FileOutline, JsonLeavesOutEmptyFieldsAndTellsUnparsedFromEmpty) {
  FileOutline parsed;
  parsed.Path = "a.kt";
  parsed.Language = "kotlin";
  // Makes the optional hold an empty list, which is written as []. The skipped outline below
  // leaves it unset and gets null.
  parsed.Symbols.emplace();
  parsed.Quality.State = "ok";
  parsed.Quality.Score = 1;
  // Comparing the whole text also pins the order of the fields, and that score, bytes and nodes
  // stay at 0 while an empty blob or package goes.
  EXPECT_EQ(*base::ToJson(parsed),
            R"({"path":"a.kt","language":"kotlin","symbols":[],"quality":{"state":"ok",)"
            R"("score":1,"bytes":0,"nodes":0}})");
  FileOutline skipped;
  skipped.Path = "b.kt";
  skipped.Language = "kotlin";
  skipped.Quality.State = "too-large";
  EXPECT_EQ(*base::ToJson(skipped),
            R"({"path":"b.kt","language":"kotlin","symbols":null,"quality":{"state":"too-large",)"
            R"("score":0,"bytes":0,"nodes":0}})");
  Symbol s;
  s.Name = "run";
  s.Kind = "method";
  s.Qualified = "run";
  s.Modifiers = {"export"};
  EXPECT_TRUE(s.HasModifier("export"));
  EXPECT_FALSE(s.HasModifier("exp"));
  const std::string json = *base::ToJson(s);
  EXPECT_NE(json.find(R"("modifiers":["export"])"), std::string::npos) << json;
  // Searches the whole text, so no other name or value in this symbol may contain "ordinal".
  EXPECT_EQ(json.find("ordinal"), std::string::npos) << json;
}

}  // namespace
}  // namespace tandrel::symbols
