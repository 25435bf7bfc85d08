// Server effects: request windows and join files totalled, from documents and
// from a real store's evidence.
#include "behavior/effects.h"

#include <gtest/gtest.h>

#include "store/blobs.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::behavior {
namespace {

using Strings = std::vector<std::string>;

// Feeds both kinds of document to one accumulator and checks the totals, with the odd entries
// mixed in among good ones.
TEST(Effects, RequestWindows) {
  effectsAcc acc;
  // The three "show" requests share one endpoint. The POST has neither controller nor action, so
  // it makes none, yet its redirect, tables and events count; of its written entries, the number,
  // the object and the empty text are passed over.
  acc.addRailsWindow("s1", R"({"requests":[
    {"method":"GET","path":"/orders/17","controller":"OrdersController","action":"show","status":500,
     "sql":{"select":3,"insert":0},"gql":[{"op":"B"},{"op":""},{"op":"A"},{"op":"B"}]},
    {"method":"GET","path":"/orders/18","controller":"OrdersController","action":"show","status":200,
     "sql":{"select":3}},
    {"method":"POST","path":"/x","controller":"","action":"","status":302,"redirect_to":"/orders/42?tab=1",
     "written":["orders",7,{"t":1},"","line_items"],
     "events":[{"e":"enqueue","job":"ShipJob"},{"e":"deliver","mailer":"OrderMailer"},{"e":"x"}]},
    {"method":"GET","path":"/orders/19","controller":"OrdersController","action":"show","status":500}]})");
  acc.addRailsWindow("s2", "not json");
  // This is valid JSON, but a text where a count belongs makes the whole document fail, so s3
  // isn't counted as a step with evidence.
  acc.addRailsWindow("s3", R"({"requests":[{"sql":{"n":"many"}}]})");
  // Joined to s1 again, so the step count stays at one. The two DELETE requests are named by path
  // alone and fall together; the PUT has neither name nor path and is dropped.
  acc.addJoinFile("s1", R"({"schema":"x","join":{"requests":[
    {"method":"DELETE","path":"/carts/9","status":204,"written":["carts",""]},
    {"method":"DELETE","path":"/carts/10","status":204},
    {"method":"PUT","controller":"","path":""},
    {"method":"PATCH","path":"/p","controller":"Api","action":"update","operations":["Save",""]}]}})");
  auto got = acc.finish();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->StepsWithEvidence, 1);
  ASSERT_EQ(got->Endpoints.size(), 3u);
  // The counts 3, 2 and 1 set the order of the endpoints. The operations arrived as B, empty, A, B
  // and the statuses as 500, 200, 500, so the lists show removal of repeats as well as sorting.
  EXPECT_EQ(got->Endpoints[0],
            (EndpointEffect{
                "GET", "/orders/:id", "OrdersController", "show", {"A", "B"}, {200, 500}, 3}));
  EXPECT_EQ(got->Endpoints[1], (EndpointEffect{"DELETE", "/carts/:id", "", "", {}, {204}, 2}));
  EXPECT_EQ(got->Endpoints[2], (EndpointEffect{"PATCH", "/p", "Api", "update", {"Save"}, {}, 1}));
  EXPECT_EQ(got->WrittenTables, (Strings{"carts", "line_items", "orders"}));
  // Two windows requests with three selects each give 6; the insert count of zero leaves no entry.
  EXPECT_EQ(got->SQLCounts, (std::map<std::string, int64_t>{{"select", 6}}));
  EXPECT_EQ(got->Jobs, (Strings{"ShipJob"}));
  EXPECT_EQ(got->Mailers, (Strings{"OrderMailer"}));
  EXPECT_EQ(got->Redirects, (Strings{"/orders/:id"}));
}

// Tells the two kinds of nothing apart: no readable document gives no result, while a readable one
// without effects gives a result whose lists are absent.
TEST(Effects, AbsentParts) {
  effectsAcc none;
  // Valid JSON of the wrong shape, an array where an object is expected, is treated like
  // unreadable text.
  none.addRailsWindow("s", "[1,2]");
  EXPECT_FALSE(none.finish());

  effectsAcc bare;
  bare.addRailsWindow("s", R"({"requests":[{"sql":{"select":0}}]})");
  auto got = bare.finish();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->Endpoints.empty());
  EXPECT_FALSE(got->SQLCounts);
  EXPECT_FALSE(got->WrittenTables);
  EXPECT_FALSE(got->Jobs);
  EXPECT_FALSE(got->Mailers);
  EXPECT_FALSE(got->Redirects);
}

// Adds nothing to the store fixture; it gives these tests a suite name of their own.
class EffectsStoreTest : public store::storetest::StoreTest {};

TEST_F(EffectsStoreTest, ReadsTheStepsEvidence) {
  using namespace store::storetest;
  // Prepares a text as a blob row, whose hash the evidence below refers to. The row must also go
  // into the batch.
  auto blob = [&](std::string_view text) {
    auto row = store::PrepareBlob(store(), store::BytesReader(text));
    EXPECT_TRUE(row);
    return *row;
  };
  auto window = blob(
      R"({"requests":[{"method":"GET","path":"/a/1","controller":"A","action":"i","status":200}]})");
  // Names the same method, controller and action as the window, so the two documents must add up
  // to one endpoint with a count of 2.
  auto join = blob(
      R"({"join":{"requests":[{"method":"GET","path":"/a/2","controller":"A","action":"i"}]}})");
  store::Batch batch;
  batch.Blobs = {window, join};
  batch.Steps = {makeStep({"s1", "r", 1, "", "", "", "Go"}),
                 makeStep({"s2", "r", 2, "", "", "", "Go"})};
  auto evidence = [](std::string id, std::string step, std::string kind, std::string hash) {
    model::Evidence e;
    e.ID = std::move(id);
    e.RunID = "r";
    e.StepID = std::move(step);
    e.Kind = std::move(kind);
    e.Blob = std::move(hash);
    return e;
  };
  // s1 has both kinds of readable evidence. s2 has a window whose hash matches neither blob of the
  // batch, and a screenshot that points at a good window but is of a kind the query doesn't ask
  // for.
  batch.Evidence = {evidence("e1", "s1", "rails-window", window.Blob.Hash),
                    evidence("e2", "s1", "server-join", join.Blob.Hash),
                    evidence("e3", "s2", "rails-window", std::string(64, 'b')),
                    evidence("e4", "s2", "screenshot", window.Blob.Hash)};
  ASSERT_TRUE(landRun(ctx_, store(), makeRun("r", "web", "server-asserted"), batch));

  auto got = loadServerEffects(ctx_, store(), {"s1", "s2"});
  // Two layers: the result says whether the store could be read, the optional inside it whether
  // there were effects.
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_TRUE(*got);
  // The missing blob of s2 is skipped without an error and without counting the step.
  EXPECT_EQ((*got)->StepsWithEvidence, 1);
  ASSERT_EQ((*got)->Endpoints.size(), 1u);
  EXPECT_EQ((*got)->Endpoints[0].Count, 2);
  EXPECT_EQ((*got)->Endpoints[0].Path, "/a/:id");

  // Asked about s2 alone, the call still succeeds, with no effects to give.
  auto other = loadServerEffects(ctx_, store(), {"s2"});
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

}  // namespace
}  // namespace tandrel::behavior
