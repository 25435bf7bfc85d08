/*
 * Checks the JSON form of the capture records, and the two small lookups Rank and HasFlag. The
 * golden test hands one file per record type to a round-trip check, while the tests after it build
 * records or JSON text in code and compare the result directly. Most tests walk a local table of
 * cases, with a scoped trace so that a failure names its row.
 */
#include "model/capture.h"

#include <gtest/gtest.h>

#include "model/testing/golden.h"

namespace tandrel::model {
namespace {

using modeltest::ExpectRoundTrip;
using modeltest::GoldenCase;
using modeltest::TestdataPath;

TEST(CaptureRecords, GoldenJsonRoundTripsByteForByte) {
  // The name is both the failure label and the file stem, so "Point" leads to "model/Point.jsonl"
  // and a renamed row needs its file renamed too. Run is qualified because inside a TEST body the
  // plain name finds the Run method of testing::Test first.
  const GoldenCase cases[] = {
      {"Point", ExpectRoundTrip<Point>},
      {"Rect", ExpectRoundTrip<Rect>},
      {"Project", ExpectRoundTrip<Project>},
      {"Build", ExpectRoundTrip<Build>},
      {"Driver", ExpectRoundTrip<Driver>},
      {"CoreRef", ExpectRoundTrip<CoreRef>},
      {"Facets", ExpectRoundTrip<Facets>},
      {"Run", ExpectRoundTrip<model::Run>},
      {"SourceRef", ExpectRoundTrip<SourceRef>},
      {"Journey", ExpectRoundTrip<Journey>},
      {"Step", ExpectRoundTrip<Step>},
      {"ActionInput", ExpectRoundTrip<ActionInput>},
      {"ActionTarget", ExpectRoundTrip<ActionTarget>},
      {"Selector", ExpectRoundTrip<Selector>},
      {"ActionSemantic", ExpectRoundTrip<ActionSemantic>},
      {"Action", ExpectRoundTrip<Action>},
      {"ImageRef", ExpectRoundTrip<ImageRef>},
      {"TreeRef", ExpectRoundTrip<TreeRef>},
      {"TypedState", ExpectRoundTrip<TypedState>},
      {"Fingerprints", ExpectRoundTrip<Fingerprints>},
      {"Mask", ExpectRoundTrip<Mask>},
      {"MasksDoc", ExpectRoundTrip<MasksDoc>},
      {"Redaction", ExpectRoundTrip<Redaction>},
      {"Frame", ExpectRoundTrip<Frame>},
      {"Evidence", ExpectRoundTrip<Evidence>},
      {"LineHit", ExpectRoundTrip<LineHit>},
      {"Attribution", ExpectRoundTrip<Attribution>},
      {"Identity", ExpectRoundTrip<Identity>},
      {"Screen", ExpectRoundTrip<Screen>},
      {"Edge", ExpectRoundTrip<Edge>},
      {"Blob", ExpectRoundTrip<Blob>},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(TestdataPath("model/" + std::string(c.name) + ".jsonl"));
  }
}

// Records made in code, never decoded: the written keys appear, left-out ones do not.
TEST(CaptureRecords, EmptyValuesWriteOnlyTheirWrittenKeys) {
  Facets offline;
  // Online is optional, so a set false differs from unset: this record writes {"online":false}, a
  // default Facets writes {}.
  offline.Online = false;
  struct Case {
    std::string_view name;
    base::Result<std::string> got;
    std::string_view want;
  };
  // Whole texts are compared, so key order counts as well as presence. An empty list shows both
  // outcomes: Frame leaves its masks key out, MasksDoc writes it as null.
  const Case cases[] = {
      {"run keeps a driver object", base::ToJson(model::Run{}),
       R"({"id":"","commit":"","dirty":false,"facets":{},"driver":{"name":""},"core":{"id":""},"source":"","dataSource":"","proofLevel":""})"},
      {"frame keeps fingerprints, drops masks", base::ToJson(Frame{}),
       R"({"id":"","screenId":"","stepId":"","phase":"","fingerprints":{},"redaction":{"applied":false,"rawRetained":false}})"},
      {"step keeps status", base::ToJson(Step{}), R"({"id":"","runId":"","seq":0,"status":""})"},
      {"facets without online", base::ToJson(Facets{}), "{}"},
      {"facets offline", base::ToJson(offline), R"({"online":false})"},
      {"masks doc writes null masks", base::ToJson(MasksDoc{}), R"({"schema":"","masks":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the test before a failed result is dereferenced; a mere text mismatch below lets the
    // remaining rows run.
    ASSERT_TRUE(c.got.has_value()) << c.got.error().Message();
    EXPECT_EQ(*c.got, c.want);
  }
}

TEST(CaptureRecords, HtmlCharactersAreEscaped) {
  Step s;
  s.Error = "<a href=\"x\">&</a>";
  auto got = base::ToJson(s);
  ASSERT_TRUE(got.has_value());
  EXPECT_NE(got->find(R"("error":"\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"),
            std::string::npos)
      << *got;
}

TEST(CaptureRecords, ReadingIsLenient) {
  // Unknown keys are ignored; a key differing only in case still names its field.
  auto run = base::ParseJson<model::Run>(
      R"({"ID":"run_1","PROOFLEVEL":"native-tap","facets":{"Online":true},"extra":[1,2],"driver":{"NAME":"x"}})");
  ASSERT_TRUE(run.has_value()) << run.error().Message();
  EXPECT_EQ(run->ID, "run_1");
  EXPECT_EQ(run->ProofLevel, "native-tap");
  // Comparing with a filled optional fails for both an unset and a false value.
  EXPECT_EQ(run->Facets.Online, std::optional<bool>(true));
  EXPECT_EQ(run->Driver.Name, "x");
}

TEST(ProofLevel, RankOrdersLevels) {
  struct Case {
    std::string_view level;
    int want;
  };
  // Other capitals and a mere prefix such as "native" both rank 0.
  const Case cases[] = {
      {"server-asserted", 4}, {"native-tap", 3}, {"rendered-fixture", 2},
      {"typed-only", 1},      {"", 0},           {"Server-Asserted", 0},
      {"native", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(Rank(c.level), c.want);
  }
}

TEST(Attribution, HasFlagMatchesBytes) {
  Attribution a;
  a.Flags = {"accessor", "generated"};
  EXPECT_TRUE(a.HasFlag("accessor"));
  EXPECT_FALSE(a.HasFlag("Accessor"));
  // A prefix of a stored flag is no match.
  EXPECT_FALSE(a.HasFlag("access"));
}

}  // namespace
}  // namespace tandrel::model
