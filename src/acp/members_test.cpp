// The fast span reader answers only for plain text, and then gives the exact
// source text of each wanted member; everything else goes to the general decoder.
#include "acp/members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::acp {
namespace {

TEST(Members, SpansOfPlainTextOnly) {
  struct Case {
    std::string_view name;
    std::string text;
    bool plain;
    std::vector<std::string> want;  // id, method, params
  };
  static constexpr std::string_view kKeys[] = {"id", "method", "params"};
  for (const Case& c : std::vector<Case>{
           {"all three", R"({"id":1.50,"method":"m","params":{"a":[1,{"b":"}]\""}]}})", true,
            {"1.50", R"("m")", R"({"a":[1,{"b":"}]\""}]})"}},
           {"spaces and others", " { \"x\" : [1, 2] , \"id\" : \"7\" , \"params\" : null } ", true,
            {R"("7")", "", "null"}},
           {"empty object", "{}", true, {"", "", ""}},
           {"a duplicate", R"({"id":1,"id":2})", false, {}},
           {"another case", R"({"ID":1})", false, {}},
           {"an escaped key", R"({"\u0069d":1})", false, {}},
           {"a key beyond ASCII", "{\"\xc5\xbf" "d\":1}", false, {}},
           {"invalid UTF-8", "{\"method\":\"a\xff\"}", false, {}},
           {"invalid JSON", R"({"id":1,})", false, {}},
           {"an array", "[1]", false, {}},
       }) {
    SCOPED_TRACE(c.name);
    std::string_view out[3];
    ASSERT_EQ(findMembers(c.text, kKeys, out), c.plain);
    if (!c.plain) continue;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(out[i], c.want[i]) << kKeys[i];
  }
}

}  // namespace
}  // namespace tandrel::acp
