// Device options, server event lines, identifier words and the records'
// JSON shapes that differ from plain field lists.
#include "coreproto/reports.h"

#include <gtest/gtest.h>

#include "coreproto/messages.h"

namespace tandrel::coreproto {
namespace {

// Checks the text conversions with tables of inputs and expected results, comparing whole maps and
// records so that an unexpected extra key or field fails as well. This helper builds the profiles
// for the first table from just the fields that DeviceOptions reads. The last test encodes and
// decodes a few message records to pin down JSON shapes that the struct definitions alone don't
// show.
devices::Device device(int64_t w, int64_t h, double scale, std::string fold = "",
                       bool touch = false) {
  devices::Device d;
  d.Width = w;
  d.Height = h;
  d.Scale = scale;
  d.Fold = std::move(fold);
  d.Touch = touch;
  return d;
}

TEST(DeviceOptions, ScaleInShortestFormAndOptionalKeys) {
  struct Case {
    devices::Device d;
    StringMap want;
  };
  // The scales cover both number forms: 2.625 and 3 stay plain without padding zeros, while
  // 0.00001 and 1e6 switch to an exponent.
  const Case cases[] = {
      {device(393, 852, 2.625),
       {{"viewportWidth", "393"}, {"viewportHeight", "852"}, {"deviceScaleFactor", "2.625"}}},
      {device(1, 2, 3, "open", true),
       {{"viewportWidth", "1"}, {"viewportHeight", "2"}, {"deviceScaleFactor", "3"},
        {"foldState", "open"}, {"touch", "1"}}},
      {device(1, 1, 0.00001),
       {{"viewportWidth", "1"}, {"viewportHeight", "1"}, {"deviceScaleFactor", "1e-05"}}},
      {device(1, 1, 1e6),
       {{"viewportWidth", "1"}, {"viewportHeight", "1"}, {"deviceScaleFactor", "1e+06"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d.Scale);
    EXPECT_EQ(DeviceOptions(c.d), c.want);
  }
}

TEST(ParseServerEvent, Lines) {
  struct Case {
    std::string_view line;
    bool matched;
    ServerEvent want;
  };
  // The designators have to follow the declaration order of ServerEvent, so moving a field there
  // means reordering these rows.
  const Case cases[] = {
      {"server: GET Api::Users#show 200", true, {.Method = "GET", .Status = 200, .Controller = "Api::Users", .Action = "show"}},
      {"server: saw POST Orders#create! 201 [a, ,b,] X-Request-Id r-1 trailing", true,
       {.Saw = true, .Method = "POST", .Status = 201, .Controller = "Orders", .Action = "create!",
        .Operations = {"a", "b"}, .IDHeader = "X-Request-Id", .RequestID = "r-1"}},
      {"server: GET A#b 200 []", true, {.Method = "GET", .Status = 200, .Controller = "A", .Action = "b"}},
      {"server: GET A#b 2000 more", true, {.Method = "GET", .Status = 200, .Controller = "A", .Action = "b"}},
      {"server: GET A#b 20", false, {}},
      {"server: get A#b 200", false, {}},
      {" server: GET A#b 200", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto [ev, ok] = ParseServerEvent(c.line);
    EXPECT_EQ(ok, c.matched);
    // Also checked for lines that don't match, where the record must come back blank with nothing
    // left from a partial read.
    EXPECT_EQ(ev, c.want);
  }
}

TEST(Sentence, Identifiers) {
  struct Case {
    std::string_view in, want;
  };
  // The rows pair up the rules: "_private" has outer underscores only and keeps them, while
  // "__job__id__" also has inner ones and loses them all. "élanVital" shows that the first letter
  // is raised as a code point, not as a byte.
  const Case cases[] = {
      {"jobId", "Job id"},   {"XMLParser", "XML parser"}, {"userID", "User ID"},
      {"page2", "Page 2"},   {"api_URL", "Api URL"},      {"job_id", "Job id"},
      {"a text", "a text"},  {"", ""},                    {"_private", "_private"},
      {"HTTP", "HTTP"},      {"__job__id__", "Job id"},   {"élanVital", "Élan vital"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Sentence(c.in), c.want);
  }
  EXPECT_TRUE(IsAcronym("ID"));
  EXPECT_FALSE(IsAcronym("I"));
  EXPECT_FALSE(IsAcronym("Id"));
}

TEST(Messages, ShapesThatDifferFromPlainFields) {
  JobParams only_out;
  only_out.OutDir = "/o";
  // Every other member is still at its default and must not appear.
  EXPECT_EQ(base::ToJson(only_out).value(), R"({"outDir":"/o"})");
  MirrorJumpParams jump;
  jump.JobID = "j";
  // The empty map stays visible as null, in contrast to the options of JobParams above.
  EXPECT_EQ(base::ToJson(jump).value(), R"({"jobId":"j","options":null})");
  JoinTake take;
  take.Late = 3;
  // Searches for the one pair, so the test doesn't depend on how the other counters are written.
  EXPECT_NE(base::ToJson(take).value().find(R"("inflightAtTake":3)"), std::string::npos);
  InitializeResult r;
  // Stops the test if decoding fails, since the checks below read the decoded record.
  ASSERT_TRUE(base::FromJson(R"({"PROTOCOL":1,"core":{"id":"x","version":"1"},"capabilities":["detect"],"extra":1})", r));
  EXPECT_EQ(r.Protocol, 1);
  EXPECT_EQ(r.Core.ID, "x");
  EXPECT_EQ(r.Capabilities, std::vector<std::string>{"detect"});
  EXPECT_EQ(base::ToJson(SecretResult{"<a&b>"}).value(), R"({"value":"\u003ca\u0026b\u003e"})");
}

}  // namespace
}  // namespace tandrel::coreproto
