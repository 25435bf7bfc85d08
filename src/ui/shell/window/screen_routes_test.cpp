/*
 * Checks the sidebar's screen, route and comment rows, first on small views built by hand and then
 * on a landed shop run through the shell harness. The hand-built tests share viewOf, which wraps
 * the given screens and frames round three fixed journeys, so expected ways and steps follow from
 * those journeys' walks. Most of them compare the results with a table of wanted rows in order,
 * checking the size first so that indexing stays in range. The last test sets sidebar state, draws
 * a frame and reads what the map's sidebar made of it.
 */
#include "ui/shell/window/screen_routes.h"

#include <gtest/gtest.h>

#include <memory>

#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

// The journeys field is only a count: viewOf fills the screen's list with that many equal entries,
// enough for a test that reads just the number.
struct screenIn {
  std::string id, key, name;
  std::vector<std::string> platforms, frames;
  int journeys = 0;
};

// The defaults let a test stop after the screen id; such a frame has no image and no run.
struct frameIn {
  frameIn(std::string id, std::string step, std::string screen, std::string blob = "", int w = 0, int h = 0,
          std::string run = "")
      : id(std::move(id)), step(std::move(step)), screen(std::move(screen)), blob(std::move(blob)), w(w), h(h),
        run(std::move(run)) {}
  std::string id, step, screen, blob;
  int w = 0, h = 0;
  std::string run;
};

// A small stored view: a journey "Shop → Cart" walking s1, s2; a later
// journey "Home › Menu" walking s2, s3 (s2 is already the first one's).
store::ProjectView viewOf(const std::vector<screenIn>& screens, const std::vector<frameIn>& frames) {
  store::ProjectView v;
  auto journey = [&v](std::string id, std::string name, std::vector<std::string> steps) {
    store::JourneyView j;
    j.ID = std::move(id);
    j.Name = std::move(name);
    store::Walk w;
    for (auto& s : steps) {
      store::StepView sv;
      sv.ID = s;
      w.Steps.push_back(sv);
    }
    j.Walks.push_back(std::move(w));
    v.Journeys.push_back(std::move(j));
  };
  // Its step s9 is in no other walk, so a way for s9 could come only from this nameless journey.
  journey("j-nameless", "", {"s9"});
  journey("j-shop", "Shop → Cart", {"s1", "s2"});
  journey("j-home", "Home › Menu", {"s2", "s3"});
  for (const auto& s : screens) {
    store::ScreenView sv;
    sv.ID = s.id;
    sv.Identity.Key = s.key;
    sv.Name = s.name;
    sv.Platforms = s.platforms;
    sv.FrameIDs = s.frames;
    sv.Journeys.assign(s.journeys, "j");
    v.Screens.push_back(std::move(sv));
  }
  for (const auto& f : frames) {
    auto fv = std::make_shared<store::FrameView>();
    fv->ID = f.id;
    fv->StepID = f.step;
    fv->ScreenID = f.screen;
    fv->RunID = f.run;
    // Without a blob the image stays unset, which is how a test makes a frame that can't supply a
    // picture.
    if (!f.blob.empty()) fv->Image = model::ImageRef{f.blob, f.w, f.h};
    v.Frames[f.id] = fv;
  }
  return v;
}

TEST(ScreenRoutes, PlatformOrderAndOverlayWords) {
  // "web" and "linux" share the last rank, so their order here also shows that the sort is stable.
  EXPECT_EQ(platformOrder({"ios", "web", "android", "ios-presentation", "linux"}),
            (std::vector<std::string>{"android", "ios-presentation", "ios", "web", "linux"}));
  // The cases cover a key without overlays, a kind equal to its route in another case, a piece
  // without a colon, an empty kind, an empty route and a trailing "+". In "MENU:menu (#open)" the
  // route comes out as "menu", which matches the kind, so the word is not doubled.
  struct Case {
    std::string key, words;
  } cases[] = {
      {"/cart#a1", ""},
      {"/cart#a1+dialog:Confirm", "Confirm dialog"},
      {"/cart#a1+menu:Menu", "Menu"},
      {"/cart#a1+MENU:menu (#open)", "menu"},
      {"/cart#a1+dialog:Confirm+sheet:Share", "Confirm dialog + Share sheet"},
      {"/cart#a1+nocolon+sheet:Share", "Share sheet"},
      {"/cart#a1+:Nameless+dialog:", ""},
      {"/cart#a1+", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(overlayWords(c.key), c.words) << c.key;
}

TEST(ScreenRoutes, StepWaysTakeTheFirstJourneyToReachAStep) {
  auto ways = stepWays(viewOf({}, {}));
  ASSERT_TRUE(ways.contains("s2"));
  EXPECT_EQ(ways["s1"].way, (std::vector<std::string>{"Shop", "Cart"}));
  // s2 is second in the shop walk and first in the home walk, so step 2 below also proves which
  // journey won.
  EXPECT_EQ(ways["s2"].way, (std::vector<std::string>{"Shop", "Cart"}));
  EXPECT_EQ(ways["s2"].step, 2);
  EXPECT_EQ(ways["s3"].way, (std::vector<std::string>{"Home", "Menu"}));
  EXPECT_EQ(ways["s3"].step, 2);
  EXPECT_FALSE(ways.contains("s9")) << "a nameless journey gives no way";
}

TEST(ScreenRoutes, ScreensByRouteWithTheirFacts) {
  // Each screen has its part. The two home screens differ in kind, so their row has none, while
  // the two help screens agree and keep "dialog". The "screen" of about counts as no kind. sc7 and
  // sc8 share a route but only sc8 is live, sc9 has no key, and sc11 comes last yet belongs under
  // the first route.
  store::ProjectView v = viewOf(
      {
          {"sc1", "/cart#a1", "Cart", {"ios", "web", "android"}, {"f0", "f1", "f2"}, 2},
          {"sc2", "live:/cart#b2", "Cart", {"web"}, {"f3"}, 1},
          {"sc3", "crawl:home/dialog", "Home", {}, {}, 0},
          {"sc4", "crawl:home/sheet", "Home", {}, {}, 0},
          {"sc5", "crawl:about/screen", "About", {}, {}, 0},
          {"sc6", "crawl:help/dialog", "Help", {}, {}, 0},
          {"sc7", "/admin/users", "Users", {}, {}, 0},
          {"sc8", "live:/admin/users", "Users", {}, {}, 0},
          {"sc9", "", "Nameless", {}, {}, 0},
          {"sc10", "crawl:help/dialog", "Help again", {}, {}, 0},
          {"sc11", "/cart#c3+dialog:Confirm", "Confirm", {"ios"}, {}, 0},
      },
      {
          {"f0", "s-unknown", "sc1", "", 0, 0},
          {"f1", "s3", "sc1", "", 0, 0},
          {"f2", "s1", "sc1", "hash2", 100, 200},
          {"f3", "", "sc2", "", 0, 0},
      });
  // This pattern covers "/admin/users", so sc7 is dropped while its live twin sc8 stays and makes
  // the route's row.
  v.Unreached = {"/admin/[section]"};
  auto routes = screenRoutes(v);
  struct Row {
    std::string route, kind;
    std::vector<std::string> keys;
  } want[] = {
      {"/cart", "", {"/cart#a1", "live:/cart#b2", "/cart#c3+dialog:Confirm"}},
      {"home", "", {"crawl:home/dialog", "crawl:home/sheet"}},
      {"about", "", {"crawl:about/screen"}},
      {"help", "dialog", {"crawl:help/dialog", "crawl:help/dialog"}},
      {"/admin/users", "", {"live:/admin/users"}},
  };
  ASSERT_EQ(routes.size(), std::size(want));
  for (size_t i = 0; i < routes.size(); ++i) {
    SCOPED_TRACE(want[i].route);
    EXPECT_EQ(routes[i].Route, want[i].route);
    EXPECT_EQ(routes[i].Kind, want[i].kind);
    std::vector<std::string> keys;
    for (const auto& k : routes[i].Keys) keys.push_back(k.Key);
    EXPECT_EQ(keys, want[i].keys);
  }
  const sidebar::ScreenKey& a = routes[0].Keys[0];
  // Given as ios, web, android: the marks follow platformOrder. With three platforms the screen is
  // paired and Only is empty.
  EXPECT_EQ(a.Platforms, "Android, iOS app, Web");
  EXPECT_TRUE(a.Paired);
  EXPECT_EQ(a.Only, "");
  EXPECT_FALSE(a.Live);
  // The way comes from the first frame whose step has one: f1's s3, walked
  // by "Home › Menu" only; the picture from the first with an image.
  EXPECT_EQ(a.Way, (std::vector<std::string>{"Home", "Menu"}));
  EXPECT_EQ(a.Step, 2);
  EXPECT_EQ(a.Picture.Hash, "hash2");
  EXPECT_EQ(a.Picture.W, 100);
  EXPECT_EQ(a.Picture.H, 200);
  // f0 counts too, though its step is in no walk and it gives neither a way nor a picture.
  EXPECT_EQ(a.Frames, 3);
  EXPECT_EQ(a.Journeys, 2);
  // Its one frame, f3, has no step and no image, so way, step and picture keep their defaults.
  const sidebar::ScreenKey& b = routes[0].Keys[1];
  EXPECT_TRUE(b.Live);
  EXPECT_EQ(b.Only, "Web");
  EXPECT_FALSE(b.Paired);
  EXPECT_TRUE(b.Way.empty());
  EXPECT_EQ(b.Step, 0);
  EXPECT_EQ(b.Picture.Hash, "");
  EXPECT_EQ(routes[0].Keys[2].Overlay, "Confirm dialog");
  EXPECT_EQ(routes[0].Keys[2].Only, "iOS app");
  EXPECT_TRUE(routes[4].Keys[0].Live);
}

TEST(ScreenRoutes, UnreachedRoutesOnceEachWithWhy) {
  auto status = [](std::string route, bool reached, bool navigated, std::optional<store::RouteVerdict> verdict) {
    store::RouteStatus r;
    r.Route = std::move(route);
    r.Reached = reached;
    r.Navigated = navigated;
    r.Verdict = std::move(verdict);
    return r;
  };
  store::ProjectView v;
  // Six rows name five routes. The repeated "/admin" has no verdict, so the wanted reason and
  // places can come only from its first row. "/settings" was navigated to but not reached, which
  // has its own reason, and "/orders" has nothing to explain it.
  v.Routes = {
      status("/home", true, true, std::nullopt),
      status("/admin", false, false,
             store::RouteVerdict{"/admin", false, "needs an admin account", "ask for one", {"/home", "/menu"}, "", }),
      status("/settings", false, true, std::nullopt),
      status("/admin", false, false, std::nullopt),  // declared again by another source
      status("/orders", false, false, std::nullopt),
      status("/known", false, false, store::RouteVerdict{"/known", false, "known gap", "", {}, ""}),
  };
  auto got = unreachedRoutes(v);
  struct Row {
    std::string name, reason;
    std::vector<std::string> where;
  } want[] = {
      {"/admin", "Needs an admin account. Ask for one.", {"/home", "/menu"}},
      {"/settings", "Went there, but no frame showed its own screen.", {}},
      {"/orders", "", {}},
      {"/known", "", {}},
  };
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Name, want[i].name);
    EXPECT_EQ(got[i].Reason, want[i].reason) << want[i].name;
    EXPECT_EQ(got[i].Where, want[i].where) << want[i].name;
  }
  // "/home" counts here although it was reached, and "/admin" counts once.
  EXPECT_EQ(declaredRoutes(v), 5);
  EXPECT_EQ(declaredRoutes(store::ProjectView{}), 0);
}

TEST(ScreenRoutes, TheScreensFilterFindsMapFramesOfItsScreens) {
  // f3 names a screen the view doesn't hold, so the join from frame to key breaks at its last
  // step.
  store::ProjectView v = viewOf({{"sc1", "/cart#a1", "Cart", {}, {"f1"}, 0}, {"sc2", "/menu", "Menu", {}, {"f2"}, 0}},
                                {{"f1", "s1", "sc1"}, {"f2", "s2", "sc2"}, {"f3", "s3", "sc-gone"}});
  app::Map m;
  auto frame = [&m](std::string id, std::string stored, bool card) {
    app::MapFrame f;
    f.ID = std::move(id);
    f.FrameID = std::move(stored);
    if (card) f.Card = std::make_shared<app::MapCard>();
    m.Frames.push_back(f);
  };
  // m1 and m1-again show the same stored frame, and both must be found. The card also points at f1
  // but is left out for being a card, and m-missing names a stored frame that doesn't exist.
  frame("m1", "f1", false);
  frame("m1-again", "f1", false);
  frame("m2", "f2", false);
  frame("card", "f1", true);
  frame("m-missing", "f-missing", false);
  frame("m3", "f3", false);
  EXPECT_EQ(screensFound(v, {"/cart#a1"}, m), (std::set<std::string>{"m1", "m1-again"}));
  EXPECT_EQ(screensFound(v, {"/cart#a1", "/menu"}, m), (std::set<std::string>{"m1", "m1-again", "m2"}));
  // No keys means no frames found, not all of them.
  EXPECT_TRUE(screensFound(v, {}, m).empty());
}

TEST(ScreenRoutes, CommentRowsWithTheirScreenFlowAndTime) {
  store::ProjectView v = viewOf({{"sc1", "live:/cart#a1", "Cart", {}, {"f1"}, 0}},
                                {{"f1", "s1", "sc1", "", 0, 0, "run-1"}});
  auto comment = [&v](std::string id, std::string status, std::string frame, std::string journey,
                      std::string created, std::string edited, std::vector<std::string> thread) {
    store::CommentView c;
    c.ID = std::move(id);
    c.Status = std::move(status);
    c.FrameID = std::move(frame);
    c.JourneyID = std::move(journey);
    c.CreatedAt = std::move(created);
    c.EditedAt = std::move(edited);
    for (auto& at : thread) {
      model::ThreadEntry e;
      e.At = at;
      c.Thread.push_back(e);
    }
    // Taken before the comment is added, so the numbers run from 1 in stored order, as the loop
    // over the rows expects.
    c.Number = int64_t(v.Comments.size() + 1);
    v.Comments.push_back(std::move(c));
  };
  comment("c-open-done", "open", "f1", "j-shop", "2026-01-02T03:04:05Z", "", {});
  // No journey is named, so flow and journeys must come through the frame's run. The edit time
  // can't be parsed and must not disturb the others.
  comment("c-sent-done", "sent", "f1", "", "2026-01-02T03:04:05.5Z", "yesterday", {"2026-02-01T00:00:00+01:00"});
  // The frame is missing and the only time is unreadable, so this row keeps just what the comment
  // and its journey give.
  comment("c-gone", "open", "f-gone", "j-home", "not a time", "", {});
  auto idx = std::make_shared<app::MapIndex>();
  for (auto [id, section] : {std::pair{"j-shop", "Shop"}, std::pair{"j-home", ""}}) {
    app::IndexJourney j;
    j.ID = id;
    j.Section = section;
    // byID holds places in Journeys, so the size is read before the journey is added.
    idx->byID[id] = idx->Journeys.size();
    idx->Journeys.push_back(j);
  }
  idx->byRun["run-1"] = 0;  // j-shop
  // The first two comments count as done, yet only the open one turns to "needs_review"; "c-gone"
  // is not done and stays "open".
  auto rows = commentRows(v, idx.get(), [](const std::string& id) { return id != "c-gone"; });
  ASSERT_EQ(rows.size(), 3u);
  struct Row {
    std::string status, screen, key, route, flow;
    std::vector<std::string> journeys;
  } want[] = {
      {"needs_review", "Cart", "live:/cart#a1", "/cart", "Shop", {"j-shop"}},
      {"sent", "Cart", "live:/cart#a1", "/cart", "Shop", {"j-shop"}},
      {"open", "", "", "", "", {"j-home"}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].ID);
    EXPECT_EQ(rows[i].Number, int(i + 1));
    EXPECT_EQ(rows[i].Status, want[i].status);
    EXPECT_EQ(rows[i].Screen, want[i].screen);
    EXPECT_EQ(rows[i].Key, want[i].key);
    EXPECT_EQ(rows[i].Route, want[i].route);
    EXPECT_EQ(rows[i].Flow, want[i].flow);
    EXPECT_EQ(rows[i].Journeys, want[i].journeys);
  }
  using std::chrono::sys_days;
  using namespace std::chrono;
  EXPECT_EQ(rows[0].When, sys_days{2026y / 1 / 2} + 3h + 4min + 5s);
  // Midnight on 1 February at +01:00 is 23:00 UTC the day before, later than the creation time on
  // 2 January.
  EXPECT_EQ(rows[1].When, sys_days{2026y / 1 / 31} + 23h) << "the thread's later entry, its edit time unread";
  EXPECT_EQ(rows[2].When, sidebar::Time{});
  // Neither an index nor a done function is given; with no comments the result is simply empty.
  EXPECT_TRUE(commentRows(store::ProjectView{}, nullptr, {}).empty());
  EXPECT_EQ(variantOf(""), (std::pair<std::string, std::string>{}));
  // Key and route differ for a crawled screen: the key is kept whole, and the route is only the
  // place.
  EXPECT_EQ(variantOf("crawl:home/dialog"), (std::pair<std::string, std::string>{"crawl:home/dialog", "home"}));
}

// Over a landed shop: the tab lists every screen of the stored view with a
// key, and its filter spotlights on the lead map exactly the frames of the
// screens it finds.
using testing::ShellTest;

TEST_F(ShellTest, TheScreensTabListsTheProjectsScreensAndItsFilterSpotlightsThem) {
  std::string repo = testing::LandShop(tmp_, {"and1", "web1"});
  testing::ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  auto& ws = h.ws();
  auto snap = p->Snapshot();
  // Both are dereferenced below, so the test stops here if the project hasn't loaded them.
  ASSERT_TRUE(snap.View && snap.Map);
  // The routes are made while the Screens tab shows.
  ws.mapFace().sidebarState().Tab = sidebar::kScreens;
  const sidebar::Data& d = h.mapPanes().sidebar.sideData(*p);
  // Sets, so a key that several stored screens share counts once on both sides.
  std::set<std::string> listed, stored;
  for (const auto& r : d.Screens)
    for (const auto& k : r.Keys) listed.insert(k.Key);
  for (const auto& s : snap.View->Screens)
    if (!s.Identity.Key.empty()) stored.insert(s.Identity.Key);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed, stored);

  // Filter by the name of one screen.
  const store::ScreenView* one = nullptr;
  // The loop keeps the last match. The pointer leads into the snapshot's view, which snap holds
  // until the test ends.
  for (const auto& s : snap.View->Screens)
    if (!s.Identity.Key.empty() && !s.Name.empty()) one = &s;
  ASSERT_TRUE(one);
  // The spaces round the name must not keep the filter from matching.
  ws.mapFace().sidebarState().screens = "  " + one->Name + " ";
  // The filter's frames are worked out while a frame is drawn, so each change of the sidebar state
  // needs one before the result is read.
  h.Frame();
  ASSERT_FALSE(h.mapPanes().sidebar.filterFrames.empty());
  auto [keys, words] = ws.mapFace().sidebarState().ScreensFilter(h.mapPanes().sidebar.sideData(*p));
  ASSERT_TRUE(keys);
  EXPECT_EQ(h.mapPanes().sidebar.filterWords, words);
  EXPECT_EQ(h.mapPanes().sidebar.filterFrames, screensFound(*snap.View, *keys, *snap.Map));
  std::map<std::string, std::string> keyOfScreen;
  for (const auto& s : snap.View->Screens) keyOfScreen[s.ID] = s.Identity.Key;
  // Goes back from each spotlit map frame to its screen's key without screensFound, so an error in
  // that function can't hide behind the comparison above.
  for (const auto& id : h.mapPanes().sidebar.filterFrames) {
    auto [f, ok] = snap.Map->Frame(id);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(keys->contains(keyOfScreen[snap.View->Frames.at(f.FrameID)->ScreenID])) << id;
  }
  // Spaces alone are no filter; back on the Journeys tab the screens filter
  // stops counting.
  ws.mapFace().sidebarState().screens = "   ";
  h.Frame();
  EXPECT_TRUE(h.mapPanes().sidebar.filterFrames.empty());
  // The real name is put back, so only the change of tab can account for the empty result.
  ws.mapFace().sidebarState().screens = one->Name;
  ws.mapFace().sidebarState().Tab = sidebar::kJourneys;
  h.Frame();
  EXPECT_TRUE(h.mapPanes().sidebar.filterFrames.empty());
}

}  // namespace
}  // namespace tandrel::ui::shell
