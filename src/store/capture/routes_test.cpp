// Routes and route verdicts on a real store file: each source's declaration
// replaced whole, verdicts trimmed and first-wins, and every declared route's
// status from what the captured frames show, overridden by its source's verdict.
#include "store/capture/routes.h"

#include <gtest/gtest.h>

#include "store/capture/internal/routes.h"
#include "store/capture/testing/runs_fixture.h"
#include "store/internal/raw.h"

namespace tandrel::store {
namespace {

using storetest::CaptureStore;
using storetest::kBg;

// Only three fields are set here, so Note, OpenedFrom and Commit stay empty. A verdict built
// without a reason is therefore stored as just route and reached, as the "/b" document below
// shows.
RouteVerdict verdict(std::string route, bool reached, std::string reason = "") {
  RouteVerdict v;
  v.Route = std::move(route);
  v.Reached = reached;
  v.Reason = std::move(reason);
  return v;
}

// The helpers check both ends of the code: declared() reads the routes table itself, so the stored
// rows and their order can be compared, while list() goes through ListRoutes.
class RoutesTest : public CaptureStore {
 protected:
  std::vector<std::pair<std::string, std::string>> declared() {
    auto rows = dbOf(store()).query(kBg, "SELECT source, route FROM routes ORDER BY no");
    EXPECT_TRUE(rows) << rows.error().Message();
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : rows->Values) out.emplace_back(str(r[0]), str(r[1]));
    return out;
  }
  // After recording a failure this falls back to an empty list, so the calling test carries on and
  // its own size checks fail too instead of reading an error as a value.
  std::vector<RouteStatus> list() {
    auto got = ListRoutes(kBg, store());
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(std::vector<RouteStatus>{});
  }
  // The pointer points into the vector passed in, so the caller must keep that vector in a
  // variable while using it. Source and route must both match, because two sources may declare the
  // same route. A miss records a failure and returns null, hence the null check before use.
  const RouteStatus* status(const std::vector<RouteStatus>& all, std::string_view source,
                            std::string_view route) {
    for (const auto& s : all) {
      if (s.Source == source && s.Route == route) return &s;
    }
    ADD_FAILURE() << "no status for " << source << " " << route;
    return nullptr;
  }
  // A run of that proof level with one step and its after frame showing nav,
  // claimed key and claimed name.
  void shown(const std::string& id, const std::string& proof, const std::string& step_proof,
             const std::string& nav, const std::string& key, const std::string& name) {
    model::Run r;
    r.ID = id;
    r.ProofLevel = proof;
    ASSERT_TRUE(AddRun(kBg, store(), r));
    // Step and frame ids are built from the run id: "r1" gives "r1/s" and "r1/f". Calls with
    // different run ids therefore never collide in one store.
    model::Step s = step(id + "/s", id, 1, "j", id + "/f");
    s.ProofLevel = step_proof;
    steps({s});
    FrameInput f = frame(id + "/f", id, id + "/s", key);
    f.Name = name;
    f.Nav = nav;
    frames({f});
  }
};

TEST_F(RoutesTest, SetRoutesReplacesTheSourcesList) {
  // Of the four texts two rows remain: the empty one and the second "/a" go, and the others keep
  // the order in which they first appeared.
  ASSERT_TRUE(SetRoutes(kBg, store(), "recorder", {"/a", "", "/a", "/b"}));
  ASSERT_TRUE(SetRoutes(kBg, store(), "app", {"/c"}));
  EXPECT_EQ(declared(), (std::vector<std::pair<std::string, std::string>>{
                            {"recorder", "/a"}, {"recorder", "/b"}, {"app", "/c"}}));
  // Declaring again moves the source to the end of the declaration order.
  ASSERT_TRUE(SetRoutes(kBg, store(), "recorder", {"/b", "/a"}));
  EXPECT_EQ(declared(), (std::vector<std::pair<std::string, std::string>>{
                            {"app", "/c"}, {"recorder", "/b"}, {"recorder", "/a"}}));
  // An empty list is a valid declaration that clears the source's rows. The rows of "app" must
  // survive it.
  ASSERT_TRUE(SetRoutes(kBg, store(), "recorder", {}));
  EXPECT_EQ(declared(), (std::vector<std::pair<std::string, std::string>>{{"app", "/c"}}));
  // The empty text is a source like any other.
  ASSERT_TRUE(SetRoutes(kBg, store(), "", {"/d"}));
  EXPECT_EQ(declared().back(), (std::pair<std::string, std::string>{"", "/d"}));
}

TEST_F(RoutesTest, SetRouteVerdictsTrimsAndKeepsTheFirst) {
  // The call has a usable verdict but an empty source. It must fail with the sentinel before any
  // row is written, which the count of 0 confirms. SetRoutes differs here, as it accepts the empty
  // source.
  auto none = SetRouteVerdicts(kBg, store(), "", {verdict("/a", true)});
  ASSERT_FALSE(none);
  EXPECT_TRUE(base::Is(none.error(), ErrVerdictSource));
  EXPECT_EQ(none.error().Message(), "store: route verdicts need a source");
  EXPECT_EQ(count("SELECT count(*) FROM route_verdicts"), 0);

  // The padded route equals the later "/a" only after trimming, so trimming has to come before the
  // duplicate check. The blank route trims to nothing and is dropped. Four verdicts go in and two
  // rows come out, with "/a" keeping the first verdict's false.
  RouteVerdict full = verdict("  /a \t", false, "blocked by login");
  full.Note = "try with an account";
  full.OpenedFrom = {"menu", "deeplink"};
  full.Commit = "abc";
  ASSERT_TRUE(SetRouteVerdicts(kBg, store(), "app",
                               {full, verdict("/a", true), verdict("   ", true), verdict("/b", true)}));
  auto rows = dbOf(store()).query(kBg, "SELECT route, reached, doc FROM route_verdicts ORDER BY no");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->Values.size(), 2u);
  EXPECT_EQ(str(rows->Values[0][0]), "/a");
  EXPECT_EQ(num(rows->Values[0][1]), 0);
  // The document holds the trimmed route, not the text passed in. It also shows that a false
  // reached is written out, while the "/b" document below leaves out the empty texts and lists.
  EXPECT_EQ(str(rows->Values[0][2]),
            R"({"route":"/a","reached":false,"reason":"blocked by login","note":"try with an account","openedFrom":["menu","deeplink"],"commit":"abc"})");
  EXPECT_EQ(str(rows->Values[1][2]), R"({"route":"/b","reached":true})");

  // A second call replaces the source's verdicts; other sources keep theirs.
  ASSERT_TRUE(SetRouteVerdicts(kBg, store(), "recorder", {verdict("/a", true)}));
  // An empty list removes the verdicts of "app" alone, so the one remaining row is the recorder's.
  ASSERT_TRUE(SetRouteVerdicts(kBg, store(), "app", {}));
  EXPECT_EQ(count("SELECT count(*) FROM route_verdicts"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM route_verdicts WHERE source = 'recorder'"), 1);
}

TEST_F(RoutesTest, StatusesFromFramesAndVerdicts) {
  // The three runs cover the ways a frame can show a route: a path followed by extra text in
  // brackets, a concrete path that fits the pattern "/orders/[id]", and a frame without navigation
  // text that matches by its claimed key or name.
  shown("r1", "native-tap", "", "/settings/profile (#avatar)", "", "");
  shown("r2", "typed-only", "", "/orders/42", "", "");
  shown("r3", "server-asserted", "rendered-fixture", "", "checkout", "Cart");
  ASSERT_TRUE(SetRoutes(kBg, store(), "recorder",
                        {"/settings/profile", "/orders/[id]", "checkout", "cart", "/nowhere"}));
  ASSERT_TRUE(SetRoutes(kBg, store(), "app", {"/nowhere", "/orders/[id]", "Cart"}));
  ASSERT_TRUE(SetRouteVerdicts(kBg, store(), "recorder",
                               {verdict("/orders/[id]", false, "wrong order"),
                                verdict("/nowhere", true), verdict("/undeclared", true)}));

  std::vector<RouteStatus> all = list();
  // Five routes from the recorder and three from the app make eight. The verdict on "/undeclared"
  // adds no status, because statuses start from declarations.
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[0].Route, "/settings/profile");
  EXPECT_EQ(all[7].Route, "Cart");

  struct Case {
    std::string_view name, source, route;
    bool reached, navigated;
    std::string proof;
    size_t screens;
    bool verdict;
  };
  // Reached and navigated differ in just two cases, both decided by a verdict: "/orders/[id]" of
  // the recorder is shown but reads unreached, and its "/nowhere" is never shown but reads
  // reached. The app declares the same two routes without verdicts, so there both values follow
  // the frames.
  const Case cases[] = {
      {"navigation text", "recorder", "/settings/profile", true, true, "native-tap", 1, false},
      {"shown but the verdict says missed", "recorder", "/orders/[id]", false, true, "typed-only",
       1, true},
      {"the same route of a source without verdict", "app", "/orders/[id]", true, true,
       "typed-only", 1, false},
      {"claimed key, the step's proof after the action", "recorder", "checkout", true, true,
       "rendered-fixture", 1, false},
      {"names compare exactly", "recorder", "cart", false, false, "", 0, false},
      {"claimed name", "app", "Cart", true, true, "rendered-fixture", 1, false},
      {"verdict without any frame", "recorder", "/nowhere", true, false, "", 0, true},
      {"nothing shows it", "app", "/nowhere", false, false, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RouteStatus* s = status(all, c.source, c.route);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Reached, c.reached);
    EXPECT_EQ(s->Navigated, c.navigated);
    EXPECT_EQ(s->BestProof, c.proof);
    EXPECT_EQ(s->ScreenIDs.size(), c.screens);
    EXPECT_EQ(s->Verdict.has_value(), c.verdict);
  }
  EXPECT_EQ(status(all, "recorder", "/orders/[id]")->Verdict->Reason, "wrong order");

  // One route that one source reaches and another does not is listed once.
  auto unreached = UnreachedRoutes(kBg, store());
  ASSERT_TRUE(unreached) << unreached.error().Message();
  // The recorder's "/orders/[id]" and "cart" come first. "/nowhere" is reached for the recorder
  // but not for the app, and one unreached status is enough to list it, at the app's later
  // position.
  EXPECT_EQ(*unreached, (std::vector<std::string>{"/orders/[id]", "cart", "/nowhere"}));
}

TEST_F(RoutesTest, NothingDeclaredListsNothing) {
  // A frame does show "/a", yet without a declaration it yields no status. Frames only decide
  // about routes that some source has declared.
  shown("r1", "native-tap", "", "/a", "", "");
  EXPECT_TRUE(list().empty());
  auto unreached = UnreachedRoutes(kBg, store());
  ASSERT_TRUE(unreached);
  EXPECT_TRUE(unreached->empty());
}

// These cases call routeStatuses directly with made-up rows, so proof and screen rules are tested
// without a store.
TEST(RouteStatuses, BestProofAndScreensFollowTheShownRows) {
  std::vector<RouteStatus> declared(1);
  declared[0].Route = "/a";
  declared[0].Source = "s";
  // Every row shows "/a" through its first field, and the two claimed fields stay empty. The
  // arguments are the screen, the run's proof, the step's proof and the phase.
  auto row = [](std::string scr, std::string run, std::string step, std::string phase) {
    return shownRow{"/a", "", "", std::move(scr), std::move(run), std::move(step), std::move(phase)};
  };
  struct Case {
    std::string_view name;
    std::vector<shownRow> shown;
    std::string proof;
    std::vector<std::string> screens;
  };
  // Traced for the last case: the before row has run level typed-only and step level native-tap
  // and counts as typed-only, while the after row counts as native-tap, which wins. Both rows name
  // screen "x", which is listed once. In the first case neither the empty level nor the unknown
  // "bogus" becomes a proof, and empty screen ids are not listed.
  const Case cases[] = {
      {"no proof never enters", {row("", "", "", "after"), row("", "bogus", "", "")}, "", {}},
      {"the strongest wins", {row("x", "typed-only", "", ""), row("y", "server-asserted", "", "")},
       "server-asserted", {"x", "y"}},
      {"the step's lower level governs", {row("x", "native-tap", "typed-only", "before")},
       "typed-only", {"x"}},
      {"a step's higher level counts after the action",
       {row("x", "typed-only", "native-tap", "before"), row("x", "typed-only", "native-tap", "after")},
       "native-tap", {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = routeStatuses(declared, c.shown, {});
    ASSERT_EQ(got.size(), 1u);
    // This holds even for the case without any valid proof: being shown is enough for Navigated,
    // whatever the level.
    EXPECT_TRUE(got[0].Navigated);
    EXPECT_EQ(got[0].BestProof, c.proof);
    EXPECT_EQ(got[0].ScreenIDs, c.screens);
  }

  // A later verdict row for the same source and route replaces an earlier one.
  auto got = routeStatuses(declared, {}, {{"s", verdict("/a", true)}, {"s", verdict("/a", false)}});
  // This is the opposite of SetRouteVerdicts, which keeps the first verdict on a route, so repeats
  // have to be removed before rows get here.
  EXPECT_FALSE(got[0].Reached);
}

TEST(RouteStatuses, DecodesTheThreeLists) {
  // Each argument is a run of JSON objects joined by commas, without the enclosing brackets. The
  // null fields in the second list must be accepted. "/b" has a verdict but no shown row, so it is
  // reached and not navigated.
  auto got = decodeRouteStatuses(R"({"route":"/a","source":"s"},{"route":"/b","source":"s"})",
                                 R"({"v":"/a","k":null,"n":null,"s":"scr_1","p":"native-tap","q":null,"h":"after"})",
                                 R"({"source":"s","doc":{"route":"/b","reached":true}})");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].ScreenIDs, (std::vector<std::string>{"scr_1"}));
  EXPECT_TRUE((*got)[1].Reached);
  EXPECT_FALSE((*got)[1].Navigated);

  // Empty text stands for an empty list, whereas broken JSON in the declared list or in the
  // verdict list makes the whole call fail.
  auto empty = decodeRouteStatuses("", "", "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(decodeRouteStatuses("{", "", ""));
  EXPECT_FALSE(decodeRouteStatuses("", "", "{\"source\":"));
}

}  // namespace
}  // namespace tandrel::store
