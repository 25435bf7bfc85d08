// The behavioural index: the build over hand-made step lists, the load over a
// real store with its server hints, and the lookups.
#include "behavior/index.h"

#include <gtest/gtest.h>

#include "store/blobs.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::behavior {
namespace {

// Builds one step with an action for the hand-made lists. The two frames default to empty and the
// status to "passed", so a test spells out only what it checks. An empty screen or frame means
// that the step recorded none, which is what the inheriting cases rely on.
store::StepAction stepAction(std::string id, std::string run, std::string journey, std::string kind,
                             std::string typed, std::string before_screen, std::string after_screen,
                             std::string before_frame = "", std::string after_frame = "",
                             std::string status = "passed") {
  store::StepAction sa;
  sa.Step.ID = std::move(id);
  sa.Step.RunID = std::move(run);
  sa.Step.JourneyID = std::move(journey);
  sa.Step.FrameBeforeID = std::move(before_frame);
  sa.Step.FrameAfterID = std::move(after_frame);
  sa.Step.Status = std::move(status);
  model::Action a;
  a.Kind = std::move(kind);
  a.Semantic.TypedAction = std::move(typed);
  // The action is set on each step built here, so a list from this helper has no step without one.
  // A step of kind "idle" with no typed action still gets the key Wait.
  sa.Action = a;
  sa.BeforeScreenID = std::move(before_screen);
  sa.AfterScreenID = std::move(after_screen);
  return sa;
}

store::ScreenSummary screen(std::string id, std::string name) {
  store::ScreenSummary s;
  s.Screen.ID = std::move(id);
  s.Screen.Name = std::move(name);
  // The name is built from s.Screen.ID because id has already been moved from. The "best_" prefix
  // lets a test tell a summary's best frame from a step's own frames.
  s.BestFrameID = "best_" + s.Screen.ID;
  return s;
}

// A run with an empty proof level, such as r3 below, is how a test checks that missing facets are
// not counted under an empty name.
model::Run run(std::string id, std::string platform, std::string proof, std::string data) {
  model::Run r;
  r.ID = std::move(id);
  r.Facets.Platform = std::move(platform);
  r.ProofLevel = std::move(proof);
  r.DataSource = std::move(data);
  return r;
}

model::Journey journey(std::string id, std::string section) {
  model::Journey j;
  j.ID = std::move(id);
  j.Name = "Journey " + j.ID;
  j.Section = std::move(section);
  return j;
}

// With nothing to index, the lookups must still answer: a null pointer for an operation and an
// empty list for the baseline. "Unknown" is the key a missing action gets, so this also shows that
// no such operation is made up when there are no steps.
TEST(Index, EmptyInputs) {
  Index idx = BuildIndex({}, {}, {}, {}, {}, nullptr);
  EXPECT_EQ(idx.TotalSteps, 0);
  EXPECT_TRUE(idx.Operations.empty());
  EXPECT_TRUE(idx.Areas.empty());
  EXPECT_TRUE(idx.ProofCounts.empty());
  EXPECT_EQ(idx.FindOperation("Unknown"), nullptr);
  EXPECT_TRUE(idx.BaselineStepIDs("op_x", 12).empty());
}

// Runs one list of six steps through the whole build and checks the operations, outcomes, journeys
// and screens that come from it. The counts below depend on the order and fields of these steps,
// so a change to one step usually moves several expectations.
TEST(Index, BuildsOperationsOutcomesAndJourneys) {
  std::vector<model::Run> runs = {run("r1", "ios", "typed-only", "seed"),
                                  run("r2", "android", "native-tap", "live"),
                                  run("r3", "android", "", "")};
  std::vector<model::Journey> journeys = {journey("j1", "Checkout"), journey("j_idle", "")};
  std::vector<store::ScreenSummary> screens = {screen("s_home", "Home"), screen("s_cart", "Cart")};
  std::vector<store::StepAction> steps = {
      stepAction("a1", "r1", "j1", "tap", "Open(Cart)", "s_home", "s_cart", "f0", "f1"),
      // No frame before: inherits f1 and the screen after of a1.
      stepAction("a2", "r1", "j1", "tap", "submitOrder()", "", "s_home", "", "f2"),
      stepAction("a3", "r2", "j1", "tap", "submitOrder()", "s_cart", "s_home", "g0", "g1",
                 "failed"),
      stepAction("a4", "r2", "j_ghost", "tap", "submitOrder()", "s_cart", "s_home", "g2", "g3"),
      // Nothing to inherit in its own walk, and a screen nobody summarised.
      stepAction("a5", "r3", "", "tap", "submitOrder()", "", "s_gone", "", "h1"),
      stepAction("", "r3", "", "idle", "", "s_gone", "", "", ""),
  };
  Index idx = BuildIndex(runs, journeys, screens, steps, {"/settings"}, nullptr);

  // The total counts the last step, which has an empty id, while the id list leaves it out: six
  // steps but five ids.
  EXPECT_EQ(idx.TotalSteps, 6);
  EXPECT_EQ(idx.AllStepIDs, (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5"}));
  // Two of the three runs are on android, so the list is both sorted and free of duplicates.
  EXPECT_EQ(idx.Platforms, (std::vector<std::string>{"android", "ios"}));
  // r3 has no proof level and adds no entry, so three runs give two counts of 1.
  EXPECT_EQ(idx.ProofCounts,
            (std::map<std::string, int64_t>{{"native-tap", 1}, {"typed-only", 1}}));
  EXPECT_EQ(idx.UnreachedRoutes, (std::vector<std::string>{"/settings"}));

  // Operations come by falling step count. submitOrder has 4 steps, and the other two have 1 each
  // and follow in key order, Open(Cart) before Wait.
  ASSERT_EQ(idx.Operations.size(), 3u);
  const Operation& submit = idx.Operations[0];
  EXPECT_EQ(submit.Key, "submitOrder");
  EXPECT_EQ(submit.Steps, 4);
  EXPECT_EQ(submit.Passed, 3);
  EXPECT_EQ(submit.Failed, 1);
  EXPECT_EQ(submit.FromScreens, 1);  // s_cart; a2's inherited one too
  // The steps end on s_home and s_gone. A screen counts here by its id even when it has no
  // summary.
  EXPECT_EQ(submit.ToScreens, 2);
  // j1 and j_ghost count although no journey record exists for j_ghost. The empty journey id of a5
  // does not.
  EXPECT_EQ(submit.Journeys, 2);
  EXPECT_EQ(submit.Platforms, (std::vector<std::string>{"android", "ios"}));
  // Only j1 brings a section: j_ghost has no record to take one from, and a5 has no journey.
  EXPECT_EQ(submit.Sections, (std::vector<std::string>{"Checkout"}));
  EXPECT_EQ(submit.SampleTypedActions, (std::vector<std::string>{"submitOrder()"}));
  ASSERT_EQ(submit.StepRefs.size(), 4u);
  // The refs keep the order of the steps, so 0 is a2 and 3 is a5. a2 took its frame and screen
  // from a1, the step before it in the same run and journey.
  EXPECT_EQ(submit.StepRefs[0].BeforeFrameID, "f1");
  EXPECT_EQ(submit.StepRefs[0].BeforeScreenID, "s_cart");
  EXPECT_EQ(submit.StepRefs[3].BeforeScreenID, "");
  // cart→home passed twice, then the failed one and the one from nowhere.
  ASSERT_EQ(submit.Outcomes.size(), 3u);
  // An outcome groups steps by where they start, where they end and their status. a2 and a4 both
  // pass from s_cart to s_home, so they share one, while a3 takes the same way but failed and
  // stands apart.
  EXPECT_EQ(submit.Outcomes[0].Count, 2);
  EXPECT_EQ(submit.Outcomes[0].Status, "passed");
  EXPECT_EQ(submit.Outcomes[0].FromScreenName, "Cart");
  EXPECT_EQ(submit.Outcomes[0].JourneyIDs, (std::vector<std::string>{"j1", "j_ghost"}));
  EXPECT_EQ(submit.Outcomes[1].FromScreenID, "");
  // This is a5, which ended on s_gone. With no summary for that screen its name stays empty.
  EXPECT_EQ(submit.Outcomes[1].ToScreenName, "");
  EXPECT_EQ(submit.Outcomes[2].Status, "failed");
  EXPECT_EQ(idx.Operations[1].Key, "Open(Cart)");
  EXPECT_EQ(idx.Operations[2].Key, "Wait");

  // Journeys: most steps first; the ghost keeps only its id; the idle one has none.
  ASSERT_EQ(idx.Journeys.size(), 3u);
  EXPECT_EQ(idx.Journeys[0].ID, "j1");
  // j1 was walked in r1 and in r2, and a walk is one run of a journey. Its proof level and data
  // source are those of r2, not the typed-only and seed of r1.
  EXPECT_EQ(idx.Journeys[0].Walks, 2);
  EXPECT_EQ(idx.Journeys[0].ProofLevel, "native-tap");
  EXPECT_EQ(idx.Journeys[0].DataSource, "live");
  EXPECT_EQ(idx.Journeys[0].ScreenIDs, (std::vector<std::string>{"s_cart", "s_home"}));
  EXPECT_EQ(idx.Journeys[1].ID, "j_ghost");
  EXPECT_EQ(idx.Journeys[1].Name, "");
  // A journey without steps is still listed, after those that have some.
  EXPECT_EQ(idx.Journeys[2].ID, "j_idle");
  EXPECT_EQ(idx.Journeys[2].Steps, 0);

  // Screens: the home screen is reached from the cart, once through an inherited one.
  const ScreenNode& home = idx.Screens[0];
  // Edges into a screen are grouped by operation and starting screen. a2, a3 and a4 all run
  // submitOrder from s_cart, so they make one edge of 3 steps, and the failed step counts too.
  ASSERT_EQ(home.ReachedBy.size(), 1u);
  EXPECT_EQ(home.ReachedBy[0].OperationKey, "submitOrder");
  EXPECT_EQ(home.ReachedBy[0].ScreenID, "s_cart");
  EXPECT_EQ(home.ReachedBy[0].Steps, 3);
  ASSERT_EQ(home.LeadsTo.size(), 1u);
  EXPECT_EQ(home.LeadsTo[0].OperationKey, "Open(Cart)");
  // f1 is the frame after a1, the only step that leaves the home screen.
  EXPECT_EQ(home.LeadsTo[0].ExampleFrameID, "f1");
  EXPECT_EQ(home.JourneyCount, 2);
  EXPECT_EQ(home.Sections, (std::vector<std::string>{"Checkout"}));
}

// Checks how steps fall into areas by section or by route, and how a step that crosses from one
// area to another becomes a link.
TEST(Index, AreasAndLinks) {
  std::vector<model::Journey> journeys = {journey("j_shop", "Shop"), journey("j_pay", "Pay")};
  std::vector<store::ScreenSummary> screens = {screen("s_list", "List"), screen("s_pay", "Pay")};
  std::vector<store::StepAction> steps = {
      stepAction("1", "r", "j_shop", "tap", "Browse", "", "s_list"),
      stepAction("2", "r", "j_shop", "tap", "Browse", "", "s_list"),
      stepAction("3", "r", "j_pay", "tap", "Pay", "s_list", "s_pay"),
      stepAction("4", "r", "j_pay", "idle", "", "s_pay", "s_pay"),
      stepAction("5", "r", "", "swipe", "", "", ""),
  };
  // Set by hand because the helper has no parameter for the route. With no journey and so no
  // section, this route is what places step 5 in the area "orders".
  steps[4].Step.NavAfter = "/orders/42/edit";
  Index idx = BuildIndex({}, journeys, screens, steps, {}, nullptr);
  ASSERT_EQ(idx.Areas.size(), 3u);
  // Pay and Shop have 2 steps each, so the name settles the order. The area "orders" has 1 step
  // and comes last.
  EXPECT_EQ(idx.Areas[0].Name, "Pay");
  EXPECT_EQ(idx.Areas[0].Steps, 2);
  EXPECT_EQ(idx.Areas[0].Operations, 1);  // the wait is a system operation
  EXPECT_EQ(idx.Areas[1].Name, "Shop");
  // Step 3 belongs to Pay but starts on s_list, where the two Shop steps ended. That one step is
  // the link from Shop to Pay.
  ASSERT_EQ(idx.Areas[1].Links.size(), 1u);
  EXPECT_EQ(idx.Areas[1].Links[0].ToArea, "Pay");
  EXPECT_EQ(idx.Areas[1].Links[0].Steps, 1);
  EXPECT_EQ(idx.Areas[1].Links[0].Operations, (std::vector<std::string>{"Pay"}));
  ASSERT_EQ(idx.Areas[1].TopScreens.size(), 1u);
  EXPECT_EQ(idx.Areas[1].TopScreens[0].BestFrameID, "best_s_list");
  EXPECT_EQ(idx.Areas[1].TopScreens[0].Steps, 2);
  EXPECT_EQ(idx.Areas[2].Name, "orders");
  // The stay on the pay screen counts its section twice.
  EXPECT_EQ(idx.Screens[1].Sections, (std::vector<std::string>{"Pay"}));
  ASSERT_EQ(idx.Screens[1].LeadsTo.size(), 1u);
  // Step 4 starts and ends on s_pay, so its edge leads back to the same screen and is marked as a
  // stay.
  EXPECT_TRUE(idx.Screens[1].LeadsTo[0].Stayed);
}

TEST(Index, AreaNamesTopKeysAndLimits) {
  struct Case {
    std::string section, typed_route, route, want;
  };
  // The cases follow the order of choice: a trimmed section first, then the typed route, then the
  // route. A path gives its first segment that is not an id or a parameter. When all segments are,
  // as in /42/:id/[slug], the whole masked path is the name. Text that is neither path nor
  // identifier ends in "General".
  const std::vector<Case> cases = {
      {" Billing ", "", "/x", "Billing"},
      {"", "", "/orders/42/edit", "orders"},
      {"", "/42/:id/[slug]", "", "/:id/:id/[slug]"},
      {"", "", "/", "/"},
      {"", "Home", "/x", "Home"},
      {"", "", "OrderDetail(id=4)", "OrderDetail"},
      {"", "", "", "General"},
      {"", "", "not a route", "General"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route + "|" + c.typed_route);
    model::Action a;
    a.Semantic.TypedRoute = c.typed_route;
    EXPECT_EQ(areaNameFor(c.section, &a, c.route), c.want);
  }
  // a and b tie at 2 and fall back to key order. A limit of 0 means no limit, and a limit of 2
  // cuts after the sort, so c and a remain.
  std::map<std::string, int64_t> counts = {{"b", 2}, {"a", 2}, {"c", 5}, {"d", 1}};
  EXPECT_EQ(topKeys(counts, 0), (std::vector<std::string>{"c", "a", "b", "d"}));
  EXPECT_EQ(topKeys(counts, 2), (std::vector<std::string>{"c", "a"}));

  // Ten journeys at most per outcome, four typed actions per operation.
  std::vector<store::StepAction> steps;
  // The typed actions differ only in n, and the key keeps only the route, so all twelve steps fold
  // into Navigate(Detail). That gives twelve journeys and twelve distinct typed actions to cut
  // down, while Count still says 12.
  for (int i = 0; i < 12; ++i) {
    auto sa = stepAction("s" + std::to_string(i), "r", "j" + std::to_string(i), "tap",
                         "Navigate(to=Detail, n=" + std::to_string(i) + ")", "", "");
    steps.push_back(sa);
  }
  Index idx = BuildIndex({}, {}, {}, steps, {}, nullptr);
  ASSERT_EQ(idx.Operations.size(), 1u);
  EXPECT_EQ(idx.Operations[0].Outcomes[0].Count, 12);
  EXPECT_EQ(idx.Operations[0].Outcomes[0].JourneyIDs.size(), 10u);
  EXPECT_EQ(idx.Operations[0].SampleTypedActions.size(), 4u);
}

TEST(Index, Lookups) {
  std::vector<store::ScreenSummary> screens = {screen("s1", "One")};
  auto labelled = [](store::StepAction sa, std::string label) {
    // The target gets a label but no ref. A ref would win over the label in the key, and Tap(Add
    // to cart) would not come out.
    sa.Action->Target = model::ActionTarget{};
    sa.Action->Target->Label = std::move(label);
    return sa;
  };
  std::vector<store::StepAction> steps = {
      labelled(stepAction("a1", "r", "", "tap", "", "", "s1"), "Add to cart"),
      labelled(stepAction("a2", "r", "", "tap", "", "", "s1"), "Add to cart"),
      stepAction("a3", "r", "", "tap", "Save", "", ""),
      stepAction("a4", "r", "", "tap", "Remove", "", ""),
      stepAction("n1", "r", "", "tap", "Go(Home)", "s1", "s1"),
      stepAction("f1", "r", "", "type", "SetField(key=a.b)", "", ""),
      stepAction("g1", "r", "", "tap", "GET /items", "", ""),
      stepAction("w1", "r", "", "idle", "", "", ""),
  };
  Index idx = BuildIndex({}, {}, screens, steps, {}, nullptr);
  // The key is matched after trimming and without regard to case.
  const Operation* tap = idx.FindOperation("  tap(ADD TO CART) ");
  ASSERT_NE(tap, nullptr);
  EXPECT_EQ(tap->Key, "Tap(Add to cart)");
  EXPECT_EQ(idx.FindOperation(tap->ID), tap);
  std::string upper = tap->ID;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The id, unlike the key, is matched letter for letter.
  EXPECT_EQ(idx.FindOperation(upper), nullptr);
  // Part of a key is not enough for this lookup. Searching inside keys is left to the query of
  // FilterOperations.
  EXPECT_EQ(idx.FindOperation("tap"), nullptr);

  struct Case {
    std::string category, screen, section, query;
    std::vector<std::string> keys;
  };
  // "Action" finds nothing because the category is compared with its case. s1 finds operations
  // that start or end there: the tap ends on it twice and Go(Home) once, so the tap leads. The
  // query is trimmed and ignores case. No step here has a journey, so a section matches nothing.
  const std::vector<Case> cases = {
      {"Action", "", "", "", {}},
      {"form", "", "", "", {"SetField(a.b)"}},
      {"", "s1", "", "", {"Tap(Add to cart)", "Go(Home)"}},
      {"", "", "", " CART ", {"Tap(Add to cart)"}},
      {"", "", "checkout", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.category + "|" + c.screen + "|" + c.query);
    std::vector<std::string> keys;
    for (const auto& op : idx.FilterOperations(c.category, c.screen, c.section, c.query))
      keys.push_back(op.Key);
    EXPECT_EQ(keys, c.keys);
  }
  // Four empty filters let everything through, Wait included.
  EXPECT_EQ(idx.FilterOperations("", "", "", "").size(), idx.Operations.size());

  // Action operations by steps then key: Tap(Add to cart), Remove, Save.
  EXPECT_EQ(idx.BaselineStepIDs("op_none", 10),
            (std::vector<std::string>{"a1", "n1", "f1", "g1", "a4", "a3"}));
  // Picks go round the categories action, navigation, form and read, taking one step from each
  // operation, so a2 does not appear and w1 is left out as a system step. With the tap itself
  // excluded, Remove takes the action turn and a4 comes first.
  EXPECT_EQ(idx.BaselineStepIDs(tap->ID, 3), (std::vector<std::string>{"a4", "n1", "f1"}));
  EXPECT_TRUE(idx.BaselineStepIDs("op_none", 0).empty());
  auto sample = idx.baselineOpSteps("op_none", 1);
  ASSERT_EQ(sample.size(), 1u);
  EXPECT_EQ(sample[0].opID, tap->ID);
}

// Checks which request of a recorded window gives the hint, and which inputs give none.
TEST(Index, ServerHintFromWindow) {
  struct Case {
    std::string name, bytes;
    std::optional<ServerHint> want;
  };
  std::string deep(100000, '[');
  // Field names match in any case, and the first request of the controller case is passed over
  // because it is no admin action. In the path case there is no resource_name, so Resource stays
  // empty. A numeric id gives no hint although the controller matches. The deep input opens 100000
  // arrays and closes none, and must come back as no hint like other text that does not parse.
  const std::vector<Case> cases = {
      {"controller",
       R"({"requests":[{"path":"/x","controller":"Home"},)"
       R"({"Path":"/avo/x","CONTROLLER":"Avo::ActionsController",)"
       R"("params":{"resource_name":"orders","id":"7"}}]})",
       ServerHint{"/avo/x", "orders", "7"}},
      {"path",
       R"({"requests":[{"path":"/admin/resources/users/actions/ban","params":{"action_id":"ban"}}]})",
       ServerHint{"/admin/resources/users/actions/ban", "", "ban"}},
      {"none matches", R"({"requests":[{"path":"/x","controller":"Home"}]})", std::nullopt},
      {"param not text", R"({"requests":[{"controller":"actions","params":{"id":7}}]})",
       std::nullopt},
      {"not json", "not json", std::nullopt},
      {"wrong shape", R"({"requests":{"path":"x"}})", std::nullopt},
      {"deep", deep, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serverHintFromWindow(c.bytes), c.want);
  }
}

class LoadIndexTest : public store::storetest::StoreTest {};

// Lands the shared fixture project, then a run of its own whose three steps carry the same typed
// action. Their keys can then differ only through the hint read from their evidence.
TEST_F(LoadIndexTest, ReadsTheStoreWithServerHints) {
  using namespace store::storetest;
  ASSERT_TRUE(landFixtureProject(ctx_, store()));

  auto blob = [&](std::string_view text) {
    // The check is an EXPECT because this lambda returns a value, and ASSERT_TRUE works only where
    // the function returns void.
    auto row = store::PrepareBlob(store(), store::BytesReader(text));
    EXPECT_TRUE(row);
    return *row;
  };
  store::Batch batch;
  auto good = blob(R"({"requests":[{"path":"/avo/resources/orders/actions/refund"}]})");
  auto bad = blob("{{{");
  batch.Blobs = {good, bad};
  auto admin = [](std::string id, int64_t seq) {
    auto in = makeStep({id, "r_c", seq, "j_signin", "", "", "Refund"});
    in.Action->Semantic.TypedAction = "POST avo/actions#handle";
    return in;
  };
  batch.Steps = {admin("c1", 1), admin("c2", 2), admin("c3", 3)};
  auto evidence = [](std::string id, std::string step, std::string hash) {
    model::Evidence e;
    e.ID = std::move(id);
    e.RunID = "r_c";
    e.StepID = std::move(step);
    e.Kind = "rails-window";
    e.Blob = std::move(hash);
    return e;
  };
  // c1 has an unreadable window before a readable one, so the first must not stop the second from
  // being used. c2 points to a hash with no blob landed here, and c3 has no blob at all. Both are
  // expected to load without a hint and without an error.
  batch.Evidence = {evidence("e1", "c1", bad.Blob.Hash), evidence("e2", "c1", good.Blob.Hash),
                    evidence("e3", "c2", std::string(64, 'a')), evidence("e4", "c3", "")};
  ASSERT_TRUE(landRun(ctx_, store(), makeRun("r_c", "web", "server-asserted"), batch));

  auto idx = LoadIndex(ctx_, store());
  ASSERT_TRUE(idx) << idx.error().Message();
  EXPECT_EQ(idx->Runs.size(), 3u);
  // Four steps come from the fixture project and three from r_c.
  EXPECT_EQ(idx->TotalSteps, 7);
  EXPECT_EQ(idx->Platforms, (std::vector<std::string>{"android", "ios", "web"}));
  EXPECT_FALSE(idx->Screens.empty());
  const Operation* hinted = idx->FindOperation("POST avo/actions#handle(orders/refund)");
  ASSERT_NE(hinted, nullptr);
  // Only c1 got the hint orders/refund. c2 and c3 stay together under the plain key with 2 steps.
  EXPECT_EQ(hinted->Steps, 1);
  EXPECT_EQ(hinted->StepRefs[0].StepID, "c1");
  const Operation* plain = idx->FindOperation("POST avo/actions#handle");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Steps, 2);
  const Operation* sign_in = idx->FindOperation("Tap(Sign in)");
  ASSERT_NE(sign_in, nullptr);
  EXPECT_EQ(sign_in->Steps, 2);
  // One operation covers both platforms of the fixture, since the platform is no part of the key.
  EXPECT_EQ(sign_in->Platforms, (std::vector<std::string>{"android", "ios"}));

  // No steps to look up is a success with an empty result, not an error.
  auto hints = loadServerHints(ctx_, store(), {});
  ASSERT_TRUE(hints);
  EXPECT_TRUE(hints->empty());
}

// A store that is closed before the load makes LoadIndex return an error rather than an empty
// index.
TEST_F(LoadIndexTest, StoreErrorsPassUp) {
  ASSERT_TRUE(store_->Close());
  auto idx = LoadIndex(ctx_, store());
  EXPECT_FALSE(idx);
  // Leaves store_ empty before the fixture is torn down.
  store_.reset();
}

}  // namespace
}  // namespace tandrel::behavior
