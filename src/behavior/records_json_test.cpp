// The behavioural records as JSON: every field under its own name, and which
// empty lists write null (absent) and which write [] (there but empty).
#include <gtest/gtest.h>

#include <functional>

#include "base/json.h"
#include "behavior/activity.h"
#include "behavior/effects.h"
#include "behavior/index.h"
#include "behavior/profile.h"
#include "behavior/triggers.h"

namespace tandrel::behavior {
namespace {

// Turns sample records into JSON text and compares it with the full expected string, so key names,
// key order and the choice between null and an empty list are all pinned. The records are mostly
// left at their defaults, with a few fields set to tell neighbours apart. A table holds a name, a
// function that produces the text and the wanted text, and one loop at the end runs all its rows.
template <class T>
std::string json(const T& v) {
  auto text = base::ToJson(v);
  // The message is evaluated only when the check fails, so error() is not called on a good result.
  EXPECT_TRUE(text) << text.error().Message();
  // A failed conversion returns an empty string, so the test goes on and the comparison in the
  // loop fails as well.
  return text ? *text : "";
}

TEST(RecordsJSON, EveryFieldWithNullOrEmptyList) {
  struct Case {
    std::string_view name;
    // A function instead of a finished string delays the conversion until the loop has set the
    // trace, so a failure inside json also shows the name of its case.
    std::function<std::string()> got;
    std::string want;
  };
  ServerEffects some_effects;
  some_effects.StepsWithEvidence = 2;
  some_effects.Endpoints = {EndpointEffect{"POST", "/orders", "Orders", "create", {}, {}, 1}};
  // An empty vector is assigned on purpose: the list is then present and writes [], while Jobs,
  // Mailers and Redirects stay unset in the same record and write null.
  some_effects.WrittenTables = std::vector<std::string>{};
  some_effects.SQLCounts = std::map<std::string, int64_t>{{"INSERT", 3}};
  HotCodeResult ran_nothing;
  ran_nothing.StepsSampled = ran_nothing.TotalSteps = 3;
  // Calling emplace without arguments makes the list present but empty. This is the difference
  // between steps that ran no code, which give [], and a result without steps, which gives null.
  ran_nothing.Entries.emplace();
  // Dark is left untouched, and the expected text has null for it, next to [] for UnreachedRoutes.
  DarkFilesResult dark;
  dark.Commit = "abc";
  // Some functions capture the records above by reference, which works because those outlive the
  // table. The default records also pin starting values that are not zero, such as -1 for
  // CommitsBehind.
  const std::vector<Case> cases = {
      {"area with empty lists", [] {
         Area a;
         a.Name = "Pay";
         return json(a);
       },
       R"({"Name":"Pay","Journeys":0,"Screens":0,"Operations":0,"Steps":0,"TopScreens":[],)"
       R"("TopOperations":[],"Links":[]})"},
      {"area parts",
       [] {
         Area a;
         a.TopScreens = {AreaScreen{"sc1", "Cart", "f1", 2}};
         a.TopOperations = {AreaOperation{"op_1", "tap Pay", "action", 2}};
         // The link has no operations, so the nested list must write [] too.
         a.Links = {AreaLink{"Home", 1, {}}};
         // The three lists are converted one by one and strung together. The wanted text is
         // therefore three arrays in a row, not one JSON document.
         return json(a.TopScreens) + json(a.TopOperations) + json(a.Links);
       },
       R"([{"ScreenID":"sc1","Name":"Cart","BestFrameID":"f1","Steps":2}])"
       R"([{"OperationID":"op_1","Key":"tap Pay","Category":"action","Steps":2}])"
       R"([{"ToArea":"Home","Steps":1,"Operations":[]}])"},
      {"outcome", [] {
         Outcome o;
         o.Status = "passed";
         o.Count = 1;
         return json(o);
       },
       R"({"FromScreenID":"","FromScreenName":"","ToScreenID":"","ToScreenName":"",)"
       R"("Status":"passed","Stayed":false,"Count":1,"ExampleStepID":"","BeforeFrameID":"",)"
       R"("AfterFrameID":"","JourneyIDs":[]})"},
      {"empty code profile", [] { return json(CodeProfile{}); },
       R"({"StepsAnalyzed":0,"TotalSteps":0,"Hidden":0,"ByTier":{},"Handlers":[],"Server":[],)"
       R"("State":[],"Async":[],"UI":[],"MoreUI":0})"},
      {"code entry",
       [] {
         CodeEntry e;
         e.File = "a.ts";
         e.Symbol = "f";
         e.Tier = "handler";
         e.StepsHit = 1;
         e.PartialLines = {LineExec{3, 0, 1, 0, 1}};
         // The default entry is appended to show the empty PartialLines beside the filled one.
         return json(e) + json(CodeEntry{});
       },
       R"({"Repo":"","File":"a.ts","Symbol":"f","Tier":"handler","Source":"","StepsHit":1,)"
       R"("FullSteps":0,"PartialSteps":0,"UnknownSteps":0,"Always":false,"Conditional":false,)"
       R"("Plumbing":false,"Lines":"","PartialLines":[{"Line":3,"Full":0,"Partial":1,)"
       R"("Unknown":0,"Of":1}]})"
       R"({"Repo":"","File":"","Symbol":"","Tier":"","Source":"","StepsHit":0,"FullSteps":0,)"
       R"("PartialSteps":0,"UnknownSteps":0,"Always":false,"Conditional":false,)"
       R"("Plumbing":false,"Lines":"","PartialLines":[]})"},
      {"server effects absent lists", [] { return json(ServerEffects{}); },
       R"({"StepsWithEvidence":0,"Endpoints":[],"WrittenTables":null,"SQLCounts":null,)"
       R"("Jobs":null,"Mailers":null,"Redirects":null})"},
      {"server effects present lists", [&] { return json(some_effects); },
       R"({"StepsWithEvidence":2,"Endpoints":[{"Method":"POST","Path":"/orders",)"
       R"("Controller":"Orders","Action":"create","Operations":[],"Statuses":[],"Count":1}],)"
       R"("WrittenTables":[],"SQLCounts":{"INSERT":3},"Jobs":null,"Mailers":null,)"
       R"("Redirects":null})"},
      {"trigger", [] {
         TriggerBinding t;
         t.Slot = "pay";
         return json(t);
       },
       R"({"Component":"","Kind":"","Container":"","File":"","Line":0,"Slot":"pay",)"
       R"("ScreenID":"","ScreenName":"","Steps":0,"Labels":[]})"},
      {"freshness", [] { return json(CaptureFreshness{}); },
       R"({"Commits":[],"HeadCommit":"","CommitsBehind":-1,"Stale":false})"},
      {"hot code without steps", [] { return json(HotCodeResult{}); },
       R"({"StepsSampled":0,"TotalSteps":0,"Sampled":false,"Entries":null})"},
      {"hot code that ran nothing", [&] { return json(ran_nothing); },
       R"({"StepsSampled":3,"TotalSteps":3,"Sampled":false,"Entries":[]})"},
      {"hot entry", [] {
         HotCodeEntry e;
         e.Symbol = "f";
         e.StepsHit = 1;
         // One half has an exact binary form, so the expected text needs no rounded digits.
         e.StepShare = 0.5;
         return json(e);
       },
       R"({"Repo":"","File":"","Symbol":"f","Tier":"","Source":"","StepsHit":1,"StepShare":0.5,)"
       R"("AvgLines":0,"TotalLines":0})"},
      {"dark files none dark", [&] { return json(dark); },
       R"({"Commit":"abc","StepsScanned":0,"TotalSteps":0,"Exact":false,"TotalSourceFiles":0,)"
       R"("CoveredFiles":0,"DarkCount":0,"More":0,"Dark":null,"UnreachedRoutes":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got(), c.want);
  }
}

}  // namespace
}  // namespace tandrel::behavior
