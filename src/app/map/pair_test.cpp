// The screen pair map on Android, iOS-presentation and native iOS runs: the
// seed and role choice, sides and native twins, lacks, words and the canvas.
#include "app/map/pair.h"

#include <gtest/gtest.h>

#include "app/testing/views.h"

namespace tandrel::app {
namespace {

using testing::ViewMaker;

// The screen "cart" (key "typed:cart") on Android (seed a) and the iOS
// presentation (seed b); a native iOS walk on seed a reaching "basket".
struct Shop {
  ViewMaker vm;
  std::shared_ptr<store::FrameView> and1, pres1, ios1;
  Shop() {
    vm.Run("and", "c1", "android").Facets.Seed = "a";
    vm.Run("pres", "c1", "ios-presentation").Facets.Seed = "b";
    // On commit c0 while Build asks for c1 by default: the twin must be found across commits.
    vm.Run("ios", "c0", "ios").Facets.Seed = "a";
    vm.Screen("cart", "Cart", "screen", "typed:cart");
    vm.Screen("basket", "Basket");
    // The sizes feed the canvas numbers tested below, and the step ids differ in their last part,
    // so no side is matched by step id.
    and1 = vm.Frame("and1", "cart", "and", "and/st_4711", "android", 270, 585);
    pres1 = vm.Frame("pres1", "cart", "pres", "pres/st_1", "ios-presentation", 540, 540);
    ios1 = vm.Frame("ios1", "basket", "ios", "ios/st_9", "ios", 540, 540);
    // Makes the Android and the native step both launches that end at "/cart", which is enough for
    // a twin without any typed action.
    auto launch = [](store::StepView s) {
      s.Action->Kind = "launch";
      s.NavAfter = "/cart";
      return s;
    };
    vm.Journey("j", "J", "", {ViewMaker::Walk("and", "android", {launch(ViewMaker::Step("and/st_4711", and1))}),
                              ViewMaker::Walk("pres", "ios-presentation", {ViewMaker::Step("pres/st_1", pres1)})});
    vm.Journey("n", "N", "", {ViewMaker::Walk("ios", "ios", {launch(ViewMaker::Step("ios/st_9", ios1))})});
  }
  // With no seed given, the choice falls to the first value found, which is Android's seed a.
  Map Build(const std::string& screen, const std::string& seed = "", const std::string& commit = "c1") const {
    MapInput in;
    in.View = vm.view;
    in.Commit = commit;
    in.Show.Screen = screen;
    in.Show.Seed = seed;
    return buildMap(in);
  }
};

// Flattens each side to "frame|match", so one comparison checks the frames, their order and how
// they were matched.
std::vector<std::string> sidesOf(const ScreenPair& p) {
  std::vector<std::string> out;
  for (const PairSide& s : p.Sides) out.push_back(s.Frame + "|" + s.Match);
  return out;
}

TEST(PairTest, SeedsChooseTheVariantAndTheNativeTwinFollowsTheAction) {
  Shop shop;
  struct Case {
    std::string name, seed;
    std::vector<std::string> sides;
    std::string missing;
  };
  // The first case asks for no seed and gets a. On seed b the Android frame drops out, and the
  // only native walk is on seed a, so no twin joins the presentation.
  for (const Case& c : {Case{"seed a", "",
                             {"pair:and1|Same variant", "pair:ios1|Same seed and action"},
                             ""},
                        Case{"seed b", "b", {"pair:pres1|Same variant"}, "No iOS app capture of this screen"}}) {
    SCOPED_TRACE(c.name);
    Map m = shop.Build("typed:cart", c.seed);
    ASSERT_TRUE(m.Pair);
    const ScreenPair& p = *m.Pair;
    EXPECT_EQ(p.ID, "cart");
    EXPECT_EQ(p.Seeds, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p.Seed, c.seed.empty() ? "a" : c.seed);
    EXPECT_EQ(sidesOf(p), c.sides);
    EXPECT_EQ(p.Missing, c.missing);
    // Both platforms count 1 in either case, because frames are counted before the seed narrows
    // them; that is why Missing never names Android here.
    EXPECT_EQ(p.Frames.at("android"), 1);
    EXPECT_EQ(p.Frames.at("ios-presentation"), 1);
    EXPECT_EQ(m.Commit, "c1");
    EXPECT_EQ(m.Asked, 1);
  }
  // The native side's words, and the variant's.
  Map m = shop.Build("cart");
  ASSERT_EQ(m.Pair->Sides.size(), 2u);
  EXPECT_EQ(m.Pair->Sides[0].Pairing(), "Same variant");
  // The step id "ios/st_9" is cut to "st_9" for the side and to "9" in the words.
  EXPECT_EQ(m.Pair->Sides[1].Pairing(), "Same seed and action · seed a, step 9");
  // With neither seed nor step the match stands alone, without a separator.
  PairSide bare{"pair:x", "ios", "", "Same seed and action", "", ""};
  EXPECT_EQ(bare.Pairing(), "Same seed and action");
  PairSide demo{"pair:x", "ios", "", "Same seed and action", "demo", "st_4711"};
  EXPECT_EQ(demo.Pairing(), "Same seed and action · seed demo, step 4711");
}

TEST(PairTest, TheCanvasStandsSidesEightyApartInABox) {
  Shop shop;
  Map m = shop.Build("cart");
  ASSERT_EQ(m.Frames.size(), 2u);
  EXPECT_EQ(m.Frames[0].Rect.X, 10);
  // The margin of 10, the first side's 270 and the gap of 80 make 360.
  EXPECT_EQ(m.Frames[1].Rect.X, 360);
  EXPECT_EQ(m.Frames[0].Rect.Y, 10);
  EXPECT_EQ(m.Frames[0].Title, "Android");
  EXPECT_EQ(m.Frames[1].Title, "iOS app");
  ASSERT_EQ(m.Sections.size(), 1u);
  EXPECT_TRUE(m.Sections[0].Boxed);
  // The second side starts at 360 and is 540 wide; with the right margin of 10 that makes 910. The
  // height is the taller side's 585 plus 10 above and below.
  EXPECT_EQ(m.Bounds.W, 910);
  EXPECT_EQ(m.Bounds.H, 605);
  ASSERT_EQ(m.Journeys.size(), 1u);
  EXPECT_EQ(m.Journeys[0].ID, "pair:cart");
  // ios1 is drawn although it belongs to the screen "basket": a twin is found by its action, not
  // by its screen.
  EXPECT_EQ(m.Journeys[0].Frames, (std::vector<std::string>{"pair:and1", "pair:ios1"}));
}

TEST(PairTest, LacksSayWhetherThePlatformWasWalked) {
  ViewMaker vm;
  vm.Run("w", "c1", "web");
  // An Android run without any frame, so Android counts as walked and gets the "of this variant"
  // wording, while the platforms without runs get the shorter one.
  vm.Run("a", "c1", "android");
  vm.Screen("s", "Settings");
  vm.Screen("t", "Tools");
  vm.Frame("f", "s", "w", "w/1", "web");
  // The run is a web run but the frame says desktop; frames are grouped by their own platform.
  vm.Frame("d", "t", "w", "w/2", "desktop");
  MapInput in;
  in.View = vm.view;
  in.Commit = "c1";
  in.Show.Screen = "s";
  Map m = buildMap(in);
  ASSERT_TRUE(m.Pair);
  ASSERT_EQ(m.Pair->Lacks.size(), 3u);
  EXPECT_TRUE(m.Pair->Lacks[0].Walked);
  EXPECT_EQ(m.Pair->Missing,
            "No Android capture of this variant · No iOS presentation capture · No iOS app capture");
  EXPECT_EQ(m.Frames[0].Title, "Web");  // an only web side keeps its words
  in.Show.Screen = "t";
  Map t = buildMap(in);
  ASSERT_EQ(t.Frames.size(), 1u);
  EXPECT_EQ(t.Frames[0].Title, "Tools");  // an only side of another platform: the screen's name
  // Without a usable side nothing is drawn; the lacks are all there.
  vm.Screen("e", "Empty");
  // The screen was added after in.View was set, and is still found because the input shares the
  // maker's view.
  in.Show.Screen = "e";
  Map e = buildMap(in);
  ASSERT_TRUE(e.Pair);
  EXPECT_TRUE(e.Frames.empty());
  EXPECT_TRUE(e.Sections.empty());
  EXPECT_EQ(e.Bounds.W, 0);
  EXPECT_EQ(e.Pair->Lacks.size(), 3u);
  // An unknown screen ends buildPair before it sets a pair, unlike a known screen without frames.
  in.Show.Screen = "nothing";
  EXPECT_FALSE(buildMap(in).Pair);
}

TEST(PairTest, OneSeedKeepsFramesWithoutOneAndSwitchesHaveWords) {
  ViewMaker vm;
  vm.Run("r1", "c1", "android").Facets.Seed = "a";
  vm.Run("r2", "c1", "android").Facets.Role = "admin";
  vm.Screen("s", "S");
  vm.Frame("f1", "s", "r1", "r1/1");
  vm.Frame("f2", "s", "r2", "r2/1");
  MapInput in;
  in.View = vm.view;
  // No commit is set, so frames of any commit are usable.
  in.Show.Screen = "s";
  Map m = buildMap(in);
  ASSERT_TRUE(m.Pair);
  EXPECT_EQ(m.Pair->Seeds, (std::vector<std::string>{"a"}));
  // The role comes from r2, which has no seed. It is listed only because a single seed value does
  // not narrow the lists; otherwise f2 would be gone before the roles are read.
  EXPECT_EQ(m.Pair->Roles, (std::vector<std::string>{"admin"}));
  EXPECT_EQ(m.Pair->Frames.at("android"), 2);
  EXPECT_EQ(SeedWords("demo"), (std::pair<std::string, std::string>{"Demo", "The data the walk started on: seed demo."}));
  EXPECT_EQ(RoleWords("admin"),
            (std::pair<std::string, std::string>{"Admin", "The role the walk signed in as: admin."}));
}

}  // namespace
}  // namespace tandrel::app
