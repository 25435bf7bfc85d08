// The catalog's checks, display cleaning and lookups.
#include "agentcatalog/catalog.h"

#include <gtest/gtest.h>

#include "base/json_codec.h"

namespace tandrel::agentcatalog {
namespace {

// Maps success to an empty string, so that one expected text per case covers both passing and
// failing.
template <class T>
std::string reason(const base::Result<T>& r) {
  return r ? "" : r.error().Message();
}

// The names V0, V1 and so on are distinct and valid, so only the number of entries can make
// checkEnv fail.
EnvTable envOf(size_t n) {
  EnvTable env;
  for (size_t i = 0; i < n; ++i) env["V" + std::to_string(i)] = "x";
  return env;
}

TEST(Checks, LaunchBoundsAndTexts) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    EnvTable env;
    std::string want;
  };
  // Limits are tested in pairs, the last value that passes and the first that fails. In the C1
  // case the bytes C2 85 decode to the single character U+0085, while a lone FF is merely invalid
  // and passes.
  const std::vector<Case> cases = {
      {"1024 bytes pass", {std::string(1024, 'a')}, {}, ""},
      {"1025 bytes fail", {std::string(1025, 'a')}, {}, "a value is longer than 1024 bytes"},
      {"tab", {"a\tb"}, {}, "a value holds a control character"},
      {"line feed in env", {}, {{"A", "x\ny"}}, "a value holds a control character"},
      {"C1 control", {"a\xc2\x85"}, {}, "a value holds a control character"},
      {"invalid UTF-8 is no control", {"a\xff"}, {}, ""},
      {"64 arguments", std::vector<std::string>(64, "a"), {}, ""},
      {"65 arguments", std::vector<std::string>(65, "a"), {}, "it has more than 64 arguments"},
      {"64 variables", {}, envOf(64), ""},
      {"65 variables", {}, envOf(65), "it has more than 64 environment variables"},
      {"digit first", {}, {{"1X", "v"}}, "environment name \"1X\" isn't a plain identifier"},
      {"hyphen", {}, {{"A-B", "v"}}, "environment name \"A-B\" isn't a plain identifier"},
      {"underscore first", {}, {{"_X", "v"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reason(checkLaunch({"prog"}, c.args, c.env)), c.want);
  }
  // Fixed texts are checked but not counted.
  EXPECT_EQ(reason(checkLaunch({"a\x01"}, {}, {})), "a value holds a control character");
  // 70 fixed texts exceed kMaxArgs on their own, yet the call passes because just the 64 arguments
  // are counted.
  EXPECT_EQ(reason(checkLaunch(std::vector<std::string_view>(70, "p"), std::vector<std::string>(64, "a"), {})),
            "");
}

TEST(Checks, Options) {
  struct Case {
    std::string_view name;
    std::string json;
    std::string want;
  };
  std::string many = "{";
  // Builds {"o0":true,"o1":true,...} up to o64. The keys must differ, or the parsed map would hold
  // fewer than 65 entries and miss the limit.
  for (int i = 0; i < 65; ++i) many += (i ? "," : "") + std::string("\"o") + std::to_string(i) + "\":true";
  many += "}";
  const std::vector<Case> cases = {
      {"switch and text", R"({"a":true,"b":"x"})", ""},
      {"number", R"({"mode":1})", "option \"mode\" isn't text or a switch"},
      {"null", R"({"mode":null})", "option \"mode\" isn't text or a switch"},
      {"list", R"({"mode":[]})", "option \"mode\" isn't text or a switch"},
      {"control in value", R"({"a":"x\ty"})", "a value holds a control character"},
      {"65 options", many, "it has more than 64 options"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opts = base::ParseJson<std::map<std::string, base::JsonValue>>(c.json);
    // Must be an ASSERT, as the next line dereferences opts.
    ASSERT_TRUE(opts) << opts.error().Message();
    auto got = checkOptions(*opts);
    EXPECT_EQ(reason(got), c.want);
    // got holds a table only on success; the equal sizes then show that no option was dropped.
    if (got && c.want.empty()) {
      EXPECT_EQ(got->size(), opts->size());
    }
  }
  auto got = checkOptions({{"a", base::JsonValue(true)}, {"b", base::JsonValue("x")}});
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["a"], OptionValue(true));
  // The expected value is built from std::string to pick the text alternative of the variant
  // explicitly.
  EXPECT_EQ((*got)["b"], OptionValue(std::string("x")));
}

TEST(Checks, Patterns) {
  EXPECT_TRUE(IsPlainID("claude-code.v2_x"));
  EXPECT_FALSE(IsPlainID("Claude"));
  EXPECT_FALSE(IsPlainID("-x"));
  // 64 characters is the longest id the pattern takes; the next line goes one over.
  EXPECT_TRUE(IsPlainID(std::string(64, 'a')));
  EXPECT_FALSE(IsPlainID(std::string(65, 'a')));
  EXPECT_TRUE(IsPlainName("1.0.0+Build-2"));
  EXPECT_FALSE(IsPlainName("1 0"));
  EXPECT_FALSE(IsPlainName("1/2"));
  EXPECT_FALSE(IsPlainName(""));
}

TEST(Clean, CutsAtCharacterBoundaries) {
  // The limit applies to the text before the ellipsis, so 81 bytes become 80 plus "…", while
  // exactly 80 stay untouched.
  EXPECT_EQ(clean(std::string(81, 'a')), std::string(80, 'a') + "…");
  EXPECT_EQ(clean(std::string(80, 'a')), std::string(80, 'a'));
  // Byte 80 falls inside "é": 79 bytes stay.
  EXPECT_EQ(clean(std::string(79, 'a') + "é" + "b"), std::string(79, 'a') + "…");
  EXPECT_EQ(clean("a\tb\nc\x7f"), "abc");
  // One invalid byte grows to the three bytes of U+FFFD, so cleaning can lengthen a text.
  EXPECT_EQ(clean("a\xff"), "a\xef\xbf\xbd");
  EXPECT_EQ(cleanText("  hello\n ", 80), "hello");
  // Trimming leaves the six bytes "abcdef", and the cut then keeps three. Cutting first would have
  // spent one of them on the leading blank.
  EXPECT_EQ(cleanText(" abcdef ", 3), "abc…");
}

TEST(Catalog, FindAndRefusedHelp) {
  Catalog c;
  EXPECT_EQ(c.RefusedHelp(), "");
  c.Agents.push_back(Agent{.ID = "gemini", .Name = "Gemini"});
  c.Refused = {{"a", "one"}, {"b", "two"}};
  // The line feed stands between entries only, with none after the last, and the order is that of
  // Refused.
  EXPECT_EQ(c.RefusedHelp(), "a: one\nb: two");
  auto [a, found] = c.Find("gemini");
  EXPECT_TRUE(found);
  EXPECT_EQ(a.Name, "Gemini");
  // Ids are compared byte for byte, so a capital letter is enough to miss.
  EXPECT_FALSE(c.Find("Gemini").second);
  EXPECT_EQ(c.Find("Gemini").first, Agent{});
}

}  // namespace
}  // namespace tandrel::agentcatalog
