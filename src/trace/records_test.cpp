/*
 * Checks the JSON form of the trace records against golden files, and the conversion of an
 * attribution record to its model form, including the commit fallback and a lines text that does
 * not parse.
 */
#include "trace/records.h"

#include <gtest/gtest.h>

#include "model/testing/golden.h"

namespace tandrel::trace {
namespace {

using modeltest::ExpectRoundTrip;

TEST(TraceRecords, GoldenJsonRoundTripsByteForByte) {
  const modeltest::GoldenCase cases[] = {
      {"Clock", ExpectRoundTrip<Clock>},
      {"Meta", ExpectRoundTrip<Meta>},
      {"Journey", ExpectRoundTrip<Journey>},
      {"Nav", ExpectRoundTrip<Nav>},
      {"ScreenRef", ExpectRoundTrip<ScreenRef>},
      {"Artifact", ExpectRoundTrip<Artifact>},
      {"Step", ExpectRoundTrip<Step>},
      {"Attribution", ExpectRoundTrip<Attribution>},
      {"End", ExpectRoundTrip<End>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name is also the file name, so "Clock" reads trace/Clock.jsonl.
    c.check(modeltest::TestdataPath("trace/" + std::string(c.name) + ".jsonl"));
  }
}

TEST(Attribution, ToModel) {
  Attribution a;
  a.Step = "s1";
  a.File = "src/pay.ts";
  a.Symbol = "Pay";
  a.Lines = "12F, 13";
  a.Line = 12;
  a.Count = 4;
  a.Confidence = 0.5;
  a.Tier = "handler";
  a.Source = "coverage";
  a.Flags = {"accessor"};
  a.Repo = "web";

  model::Attribution want;
  want.StepID = "s1";
  want.RunID = "run_1";
  want.Commit = "runcommit";
  want.File = "src/pay.ts";
  want.Symbol = "Pay";
  // The space after the comma is ignored, and a line number without a letter gets "?".
  want.Lines = {{12, "F"}, {13, "?"}};
  want.Line = 12;
  want.Count = 4;
  want.Confidence = 0.5;
  want.Tier = "handler";
  want.Source = "coverage";
  want.Flags = {"accessor"};
  want.Repo = "web";

  // Without a commit of its own the record takes the run's; with one it keeps it.
  EXPECT_EQ(a.ToModel("run_1", "runcommit").value(), want);
  a.Commit = "own";
  want.Commit = "own";
  EXPECT_EQ(a.ToModel("run_1", "runcommit").value(), want);

  // Only Lines changes, so the failure can come from nothing else, and the parser's message must
  // arrive without a prefix.
  a.Lines = "0";
  auto bad = a.ToModel("run_1", "runcommit");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), R"(trace: bad line "0": lines count from 1)");
}

}  // namespace
}  // namespace tandrel::trace
