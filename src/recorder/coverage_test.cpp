// Coverage through source maps: VLQ, map parsing, segment lookup, line
// mapping with its caps, tiers, inline maps and the proxy's origins.
#include "recorder/coverage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.h"
#include "recorder/cdp_driver.h"

namespace tandrel::recorder {
namespace {

// A value takes its sign from the lowest bit, so "C", which is 2, stands for 1, and "D", which is
// 3, for -1. An empty segment is valid and has no values.
TEST(VLQTest, DecodesSegmentsAndRefusesBadOnes) {
  struct Case {
    std::string segment;
    std::vector<int64_t> want;
    bool ok;
  } cases[] = {
      {"AAAA", {0, 0, 0, 0}, true},
      {"AACA", {0, 0, 1, 0}, true},
      {"D", {-1}, true},
      {"gB", {16}, true},
      {"", {}, true},
      {"//////D", {}, false},  // a seventh character of one value
      {"A!", {}, false},
      {"g", {}, false},  // ends while the value continues
      {"+/////D", {}, false},
  };
  for (const Case& c : cases) {
    auto [values, ok] = decodeVLQ(c.segment);
    EXPECT_EQ(ok, c.ok) << c.segment;
    // The values of a refused segment are not compared, as the flag alone decides there.
    if (c.ok) {
      EXPECT_EQ(values, c.want) << c.segment;
    }
  }
  // Six characters is the longest value allowed. The final f, which is 31, has no continuation bit
  // and so ends it; the refused "+/////D" in the table needs a seventh.
  auto [max, ok6] = decodeVLQ("+////f");
  EXPECT_TRUE(ok6);
  EXPECT_EQ(max.size(), 1u);
}

TEST(SourceMapTest, ParsesLinesSegmentsAndRoots) {
  auto m = ParseSourceMap(R"({"version":3,"sources":["a.ts"],"mappings":";;AAAA,CAAC"})");
  ASSERT_TRUE(m) << m.error().Message();
  ASSERT_EQ(m->lines.size(), 3u);
  EXPECT_TRUE(m->lines[0].empty());
  // The two semicolons open three lines, the first two empty. "CAAC" then moves the generated
  // column and the source column by 1 each and keeps source and line.
  EXPECT_EQ(m->lines[2], (std::vector<smSegment>{{0, 0, 0, 0}, {1, 0, 0, 1}}));

  // One integer moves the column only; a fifth is a name; a bad segment is skipped.
  auto n = ParseSourceMap(R"({"version":3,"sources":["a","b"],"mappings":"C,CCCCC,!x,CAAA"})");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->lines[0], (std::vector<smSegment>{{2, 1, 1, 1}, {3, 1, 1, 1}}));

  auto v2 = ParseSourceMap(R"({"version":2,"sources":[],"mappings":""})");
  ASSERT_FALSE(v2);
  EXPECT_EQ(v2.error().Message(), "unsupported source map version 2");
  EXPECT_FALSE(ParseSourceMap("not json"));

  // Built by hand, since resolveSource needs no decoded lines. The root ends in a slash, to show
  // that the join does not double it.
  SourceMap roots;
  roots.SourceRoot = "src/";
  roots.Sources = {"app.ts", "/abs/x.ts", "webpack://y/z.ts"};
  EXPECT_EQ(roots.resolveSource(0), "src/app.ts");
  EXPECT_EQ(roots.resolveSource(1), "/abs/x.ts");
  EXPECT_EQ(roots.resolveSource(2), "webpack://y/z.ts");
  EXPECT_EQ(roots.resolveSource(3), std::nullopt);
}

// The row "src/actions/store.ts" fixes the order of the checks, and "src/lib/format.ts" the
// fallback when no word matches.
TEST(InferWebTierTest, ByPathWords) {
  struct Case {
    std::string file, tier;
  } cases[] = {
      {"src/api/users.ts", "handler"},     {"src/store/cart.ts", "state"}, {"src/App.tsx", "composable"},
      {"src/lib/format.ts", "handler"},    {"src/actions/store.ts", "handler"},
      {"src/views/list.ts", "composable"}, {"src/ui/Button.jsx", "composable"},
  };
  for (const Case& c : cases) EXPECT_EQ(inferWebTier(c.file), c.tier) << c.file;
}

class MapCoverageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "src/ui");
    // The files must exist because MapCoverage drops an unmapped script that is not on disk. Their
    // content does not matter.
    std::ofstream(dir_ / "src/ui/list.ts") << "x\n";
    std::ofstream(dir_ / "app.js") << "x\n";
  }
  base::testing::TempDir dir_;
};

TEST_F(MapCoverageTest, ScriptsWithoutMapsStandForThemselves) {
  ScriptCoverage sc;
  sc.URL = "http://127.0.0.1:5173/app.js?v=2";
  sc.Source = "a();\nb();\nc();\n";
  sc.Ranges = {{0, 100, 1}, {5, 9, 0}, {-1, 3, 1}, {4, 4, 1}};
  auto recs = MapCoverage("st_1", {sc}, dir_.Path());
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].File, "app.js");
  EXPECT_EQ(recs[0].Lines, "1F,2P,3F");  // the range past the end is cut at the last byte
  EXPECT_EQ(recs[0].Source, "v8");
  EXPECT_EQ(recs[0].Confidence, 0.9);

  // The same ranges as before, so the missing file alone empties the result.
  sc.URL = "http://127.0.0.1:5173/missing.js";
  EXPECT_TRUE(MapCoverage("st_1", {sc}, dir_.Path()).empty());
  EXPECT_TRUE(MapCoverage("st_1", {}, dir_.Path()).empty());

  // A file reached only by code that did not run gets no record.
  sc.URL = "http://127.0.0.1:5173/app.js";
  sc.Ranges = {{0, 4, 0}};
  EXPECT_TRUE(MapCoverage("st_1", {sc}, dir_.Path()).empty());
}

TEST_F(MapCoverageTest, LongRangesVisitAtMost2001Lines) {
  ScriptCoverage sc;
  sc.URL = "http://127.0.0.1/app.js";
  for (int i = 0; i < 5000; ++i) sc.Source += "x;\n";
  sc.Ranges = {{0, static_cast<int64_t>(sc.Source.size()), 1}};
  auto recs = MapCoverage("st_1", {sc}, dir_.Path());
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_TRUE(recs[0].Lines.ends_with(",2001F")) << recs[0].Lines.substr(recs[0].Lines.size() - 20);
}

TEST_F(MapCoverageTest, MapsCarryRangesToSourcesRelativeToTheMap) {
  // Generated line 0: "é;f();g();" — the two-byte é shifts byte offsets past
  // UTF-16 columns. Segments at columns 2 (f, list.ts line 3) and 6 (g, line 9).
  ScriptCoverage sc;
  sc.URL = "http://127.0.0.1:5173/assets/index.js";
  sc.Source = "\xc3\xa9;f();g();\n";
  sc.SourceMap = R"({"version":3,"sources":["../src/ui/list.ts","../node_modules/lib.js"],"mappings":"EAEA,IAMA"})";
  sc.Ranges = {{0, 12, 1}, {7, 11, 0}};  // g() did not run
  auto recs = MapCoverage("st_1", {sc}, dir_.Path());
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].File, "src/ui/list.ts");
  EXPECT_EQ(recs[0].Lines, "3F,9P");
  EXPECT_EQ(recs[0].Tier, "handler");

  // A source the repository lacks keeps the plain rule; node_modules is dropped.
  sc.SourceMap = R"({"version":3,"sources":["list.ts","../node_modules/lib.js"],"mappings":"EAEA,ICMA"})";
  sc.Ranges = {{0, 12, 1}};
  recs = MapCoverage("st_1", {sc}, dir_.Path());
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].File, "list.ts");

  // A map that does not parse falls back to the script's own URL.
  sc.SourceMap = R"({"version":2})";
  // The URL has to change as well: without a usable map the script's own file must exist, and
  // assets/index.js does not.
  sc.URL = "http://127.0.0.1:5173/app.js";
  recs = MapCoverage("st_1", {sc}, dir_.Path());
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].File, "app.js");
}

// A linked map fills the address and an inline one the bytes. Data that is not base64, or does not
// decode, leaves both empty.
TEST(InlineSourceMapTest, FindsTheLastCommentAndDecodesBase64) {
  struct Case {
    std::string source;
    std::optional<std::string> bytes;
    std::string address;
  } cases[] = {
      {"x\n//# sourceMappingURL=index.js.map\n", std::nullopt, "index.js.map"},
      {"/*# sourceMappingURL=a.map */", std::nullopt, "a.map"},
      {"//# sourceMappingURL=data:application/json;base64,eyJ2IjozfQ==", std::string(R"({"v":3})"), ""},
      {"//# sourceMappingURL=data:application/json;charset=utf-8,{}", std::nullopt, ""},
      {"//# sourceMappingURL=data:application/json;base64,!!", std::nullopt, ""},
      {"no comment", std::nullopt, ""},
      {"//# sourceMappingURL=first.map\n//# sourceMappingURL=second.map", std::nullopt, "second.map"},
  };
  for (const Case& c : cases) {
    InlineMap m = InlineSourceMap(c.source);
    EXPECT_EQ(m.bytes, c.bytes) << c.source;
    EXPECT_EQ(m.address, c.address) << c.source;
  }
}

TEST(RangesToBytesTest, UTF16OffsetsBecomeByteOffsets) {
  // "é" is one unit and two bytes; "😀" two units and four bytes.
  const std::string source = "a\xc3\xa9" "b\xf0\x9f\x98\x80" "c";
  // In UTF-16 units a, é, b and c start at 0, 1, 2 and 5, in bytes at 0, 1, 3 and 8. The last
  // range ends one unit past the text, and that extra one is kept: 9 + 1 = 10.
  std::vector<ByteRange> ranges = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 5, 1}, {5, 6, 1}, {0, 7, 1}};
  rangesToBytes(source, ranges);
  EXPECT_EQ(ranges, (std::vector<ByteRange>{{0, 1, 1}, {1, 3, 1}, {3, 4, 1}, {4, 8, 1}, {8, 9, 1}, {0, 10, 1}}));
  // For plain ASCII both counts agree, so the ranges come back unchanged.
  std::vector<ByteRange> ascii = {{0, 3, 1}};
  rangesToBytes("abc", ascii);
  EXPECT_EQ(ascii, (std::vector<ByteRange>{{0, 3, 1}}));
}

TEST(ProxyOriginsTest, BaseURLAndAllowedHosts) {
  struct Case {
    std::string base;
    std::vector<std::string> allowed;
    std::vector<std::string> want;
    std::string error;
  } cases[] = {
      {"", {"api.example.com"}, {"http://127.0.0.1:80", "https://api.example.com:443", "http://api.example.com:80"}, ""},
      {"http://localhost:5173", {}, {"http://localhost:5173", "http://127.0.0.1:5173"}, ""},
      {"http://127.0.0.1", {}, {"http://127.0.0.1", "http://localhost"}, ""},
      {"https://app.example.com", {}, {}, "base URL host \"app.example.com\" is not loopback and not in allowed hosts"},
      {"https://APP.example.com", {"app.example.com"},
       {"https://APP.example.com", "https://app.example.com:443", "http://app.example.com:80"}, ""},
      {"ftp://127.0.0.1", {}, {}, "base URL \"ftp://127.0.0.1\" must use http or https"},
      {"", {"a.example", "A.EXAMPLE", "a.example"}, {"http://127.0.0.1:80", "https://a.example:443", "http://a.example:80"}, ""},
  };
  for (const Case& c : cases) {
    auto got = proxyOriginsFor(c.base, c.allowed);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.base;
      EXPECT_EQ(got.error().Message(), c.error);
      // A refused row has no origins to compare.
      continue;
    }
    ASSERT_TRUE(got) << c.base << ": " << got.error().Message();
    // The whole list is compared, so the order of the origins matters too: the base first, then
    // the allowed hosts.
    EXPECT_EQ(*got, c.want) << c.base;
  }
}

}  // namespace
}  // namespace tandrel::recorder
