// Looks as values, the look index's counterparts, the offered looks, the map
// with screens in looks of their own, and a project's look changes with undo.
#include "app/map/looks.h"

#include <gtest/gtest.h>

#include "app/map/boards.h"
#include "app/map/map_ops.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "app/testing/project_fixtures.h"
#include "app/testing/views.h"

namespace tandrel::app {
namespace {

using testing::ViewMaker;

// Checks looks at three levels: as plain values, through an index and a map built from a made-up
// view, and through an open project with undo. The middle tests share the TwoLooks fixture, whose
// Input gives a fresh map input over the same view, so each test hides runs or picks a commit
// without touching the others. Frames are compared by pointer there, so a match means that very
// frame. The project tests follow the looks, the undo list and the change count together, because
// a change must move all three and a non-change none.
const Look kWebPhone{"web", "phone"}, kWebTablet{"web", "tablet"}, kWebDesktop{"web", "desktop"};

// A missing half leaves the other alone without the dot, and an id with no known name, such as tv,
// is printed as it stands.
TEST(LooksTest, NamesJoinThePlatformWordAndTheDeviceName) {
  struct Case {
    Look look;
    std::string want;
  };
  for (const Case& c : {Case{{"ios", "phone"}, "iOS app · Phone"}, Case{{"web", ""}, "Web"},
                        Case{{"android", "tablet-landscape"}, "Android · Tablet, landscape"},
                        Case{{"ios-presentation", "393x852"}, "iOS presentation · 393 × 852"},
                        Case{{"", "fold-open"}, "Foldable, open"}, Case{{"tv", ""}, "tv"}, Case{{}, ""}}) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.look.Name(), c.want);
  }
}

TEST(LooksTest, ScreenAndItemLooksKeepNormalForm) {
  Looks l;
  // The map look is the tablet, so setting the tablet on a screen below means removing that
  // screen's look.
  l.Map = kWebTablet;
  Looks a = withScreen(l, "s1", kWebPhone);
  EXPECT_EQ(a.Screens.at("s1"), kWebPhone);
  EXPECT_TRUE(l.Screens.empty());  // the input is never changed
  EXPECT_TRUE(withScreen(a, "s1", kWebTablet).Screens.empty());  // the map look removes it
  EXPECT_TRUE(withScreen(a, "s1", Look{}).Screens.empty());

  Looks b = withItem(a, "b1", "i1", kWebTablet);  // equal to the map look, kept all the same
  EXPECT_EQ(b.Boards.at("b1").at("i1"), kWebTablet);
  Looks c = withItem(b, "b1", "i1", Look{});
  EXPECT_TRUE(c.Boards.empty());  // no empty board map stays
  // Removing a look from a board that has none gives back an equal value and leaves no empty entry
  // for that board.
  EXPECT_EQ(withItem(a, "nothing", "i", Look{}), a);
  // The map look and the phone look of s1 are still there after the item is gone.
  EXPECT_FALSE(c.IsZero());
  EXPECT_TRUE(Looks{}.IsZero());
}

TEST(LooksTest, PruningFollowsMergesAndDropsWhatIsGone) {
  ViewMaker vm;
  // Looks stored under A or Z now belong to B, the screen that survived the merge.
  vm.Screen("B", "B").MergedFrom = {"A", "Z"};
  vm.Screen("C", "C");
  std::vector<store::BoardContents> boards(1);
  boards[0].Info.ID = "b1";
  boards[0].Items.resize(2);
  boards[0].Items[0].ID = "i1";
  boards[0].Items[0].Kind = "screen";
  boards[0].Items[1].ID = "i2";
  boards[0].Items[1].Kind = "note";

  Looks l;
  l.Map = kWebDesktop;
  // A and Z move to B, C stays where it is, and gone matches no screen in the view and is dropped.
  l.Screens = {{"A", kWebPhone}, {"Z", kWebTablet}, {"C", kWebTablet}, {"gone", kWebPhone}};
  // Only i1 survives: i2 is a note, i3 isn't on the board and b2 isn't among the boards. With its
  // one item gone, b2 leaves no empty map.
  l.Boards = {{"b1", {{"i1", kWebPhone}, {"i2", kWebPhone}, {"i3", kWebPhone}}}, {"b2", {{"x", kWebPhone}}}};
  Looks got = pruned(l, *vm.view, boards);
  EXPECT_EQ(got.Map, kWebDesktop);
  // A and Z both land on B: the first id in byte order wins.
  EXPECT_EQ(got.Screens, (std::map<std::string, Look>{{"B", kWebPhone}, {"C", kWebTablet}}));
  EXPECT_EQ(got.Boards, (std::map<std::string, std::map<std::string, Look>>{{"b1", {{"i1", kWebPhone}}}}));
}

TEST(LooksTest, TheNoLookCardSaysWhereTheScreenWasNotCaptured) {
  MapCard c = noLookCard("", "web", "desktop", true);
  EXPECT_EQ(c.Kind, "nolook");
  // An empty title falls back to a general word, so the card always has a heading.
  EXPECT_EQ(c.Title, "Screen");
  EXPECT_EQ(c.Help, "Not captured on Web · Desktop.");
  ASSERT_EQ(c.Lines.size(), 1u);
  EXPECT_EQ(c.Lines[0].Text, "Not captured in Web · Desktop");
  EXPECT_TRUE(c.Lines[0].Muted);
  MapCard d = noLookCard("Cart", "android", "tablet", false);
  EXPECT_EQ(d.Title, "Cart");
  // The second line appears only when the last argument is false, that is, when the look can't be
  // captured.
  ASSERT_EQ(d.Lines.size(), 2u);
  EXPECT_EQ(d.Lines[1].Text, "Not supported for this project");
  EXPECT_TRUE(d.Lines[1].Muted);
}

// Journey j walked on a phone (run p) and on a tablet (runs t, t2, x).
struct TwoLooks {
  ViewMaker vm;
  std::shared_ptr<store::FrameView> p0, p1, t0, t1, t1b, other, loose;

  std::shared_ptr<store::FrameView> F(const std::string& id, const std::string& screen, const std::string& run,
                                      const std::string& step, const std::string& size) {
    auto f = vm.Frame(id, screen, run, step, "web");
    // The device of the look comes from this size: 393x852 counts as a phone and 820x1180 as a
    // tablet.
    f->DeviceModel = "viewport-" + size;
    return f;
  }
  TwoLooks() {
    vm.Run("p", "c1", "web");
    vm.Run("t", "c1", "web");
    // This run differs from p and t by its seed alone. Its walk stands before t's in the journey,
    // so a search that ignored seeds would find its tablet cart first.
    vm.Run("seeded", "c1", "web").Facets.Seed = "b";
    // Gives the view a run at another commit, with no frames of its own.
    vm.Run("old", "c0", "web");
    vm.Run("loose", "c1", "web");
    vm.Screen("home", "Home");
    vm.Screen("cart", "Cart");
    p0 = F("p0", "home", "p", "p/home", "393x852");
    p1 = F("p1", "cart", "p", "p/cart", "393x852");
    t0 = F("t0", "cart", "t", "t/intro", "820x1180");  // the cart reached at another step first
    t1 = F("t1", "cart", "t", "t/cart", "820x1180");
    t1b = F("t1b", "cart", "t", "t/more", "820x1180");
    other = F("o1", "cart", "seeded", "seeded/cart", "820x1180");
    // Belongs to a walk outside every journey, so there are no sibling walks in which to look for
    // a counterpart.
    loose = F("l1", "cart", "loose", "loose/cart", "393x852");
    vm.Journey("j", "J", "", {ViewMaker::Walk("p", "web", {ViewMaker::Step("p/home", p0), ViewMaker::Step("p/cart", p1)}),
                              ViewMaker::Walk("seeded", "web", {ViewMaker::Step("seeded/cart", other)}),
                              ViewMaker::Walk("t", "web",
                                              {ViewMaker::Step("t/intro", t0), ViewMaker::Step("t/cart", t1),
                                               ViewMaker::Step("t/more", t1b)})});
    // A later journey replays the phone's cart: the first keeps it.
    vm.Journey("k", "K", "", {ViewMaker::Walk("p", "web", {ViewMaker::Step("k/cart", p1, "replay")})});
    vm.view->Unassigned.push_back(ViewMaker::Walk("loose", "web", {ViewMaker::Step("loose/cart", loose)}));
  }
  // The input shares the fixture's view and doesn't copy it, so a frame changed through the
  // fixture is changed for the input too.
  MapInput Input() const {
    MapInput in;
    in.View = vm.view;
    return in;
  }
};

TEST(LookIndexTest, CounterpartsMatchTheSameStepElseTheWalksFirstFrame) {
  TwoLooks t;
  auto ix = newLookIndex(t.Input());
  // The frame p1 is in j and again, as a replay, in k; the first journey owns it.
  EXPECT_EQ(ix->owner.at("p1"), "j");
  struct Case {
    std::string name;
    const store::FrameView* f;
    Look look;
    const store::FrameView* want;
    std::string match;
  };
  // For p1 on the tablet, the step ids p/cart and t/cart agree after the run id, so t1 wins
  // although t0 shows the same screen earlier in the walk. A frame already in the wanted look is
  // its own counterpart, journey or not.
  for (const Case& c : {Case{"same step", t.p1.get(), kWebTablet, t.t1.get(), "step"},
                        Case{"itself", t.p1.get(), kWebPhone, t.p1.get(), "same"},
                        Case{"no journey, same look", t.loose.get(), kWebPhone, t.loose.get(), "same"},
                        Case{"no journey", t.loose.get(), kWebTablet, nullptr, ""},
                        Case{"never captured", t.p1.get(), kWebDesktop, nullptr, ""}}) {
    SCOPED_TRACE(c.name);
    auto [got, match] = ix->counterpart(*c.f, c.look);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(match, c.match);
  }
  // Another step name: the walk's first frame of the screen.
  t.p1->StepID = "p/elsewhere";
  // The index isn't rebuilt after the step id changed: counterpart reads the id from the frame it
  // is given. No tablet step is called elsewhere, so t0, the walk's first cart, is taken.
  auto [got, match] = ix->counterpart(*t.p1, kWebTablet);
  EXPECT_EQ(got, t.t0.get());
  EXPECT_EQ(match, "walk");
}

TEST(LookIndexTest, WalksAtOtherCommitsOrHiddenRunsAreNeverUsed) {
  TwoLooks t;
  MapInput in = t.Input();
  in.Hidden = std::make_shared<std::unordered_set<std::string>>(std::unordered_set<std::string>{"t"});
  // With t hidden, the seeded walk still has a tablet cart, but its seed differs from the phone
  // walk's, so nothing is returned.
  EXPECT_EQ(newLookIndex(in)->counterpart(*t.p1, kWebTablet).first, nullptr);
  in = t.Input();
  // The input was made anew, so nothing is hidden here and the commit alone rules the walks out:
  // they are all at c1.
  in.Commit = "c0";
  EXPECT_EQ(newLookIndex(in)->counterpart(*t.p1, kWebTablet).first, nullptr);
}

// A board's screen whose own frame a recapture hid shows its screen's first
// frame in the look the hidden one had, whichever look the screen lists
// first; a frame the view no longer knows gives the screen's first frame.
TEST(LookIndexTest, ABoardScreenWhoseFrameWasRecapturedKeepsItsLook) {
  TwoLooks t;
  MapInput in = t.Input();
  // Hiding t removes t0, t1 and t1b, which leaves o1 as the only tablet frame of the cart.
  in.Hidden = std::make_shared<std::unordered_set<std::string>>(std::unordered_set<std::string>{"t"});
  const screenTable screens = screensOf(*t.vm.view);
  struct Case {
    std::string name, frame, want;
  } cases[] = {
      {"a phone frame still shown", "p1", "p1"},
      {"a tablet frame hidden: the tablet look again", "t1", "o1"},
      {"a frame the view does not know", "gone", "p1"},
  };
  // For t1 the hidden frame's look is still read from the view, so the tablet frame o1 is chosen
  // over p1, which comes first. Unlike a counterpart, this choice doesn't mind the other seed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::BoardItem item;
    item.ID = "bi_1";
    item.Kind = std::string(store::kItemScreen);
    item.Screen = "cart";
    item.Frame = c.frame;
    auto [f, rec] = boardScreen("b_1", screens, nullptr, in, item);
    EXPECT_EQ(f.FrameID, c.want);
  }
}

TEST(LookIndexTest, OfferedLooksListCapturedAndCapturableInOrder) {
  TwoLooks t;
  auto f = t.vm.Frame("odd", "home", "p", "p/odd", "web");  // no size: no device
  auto a = t.vm.Frame("and", "home", "p", "p/and", "android");
  a->DeviceModel = "viewport-393x852";
  // Writes each look as platform/device, with a plus when it was captured, so order and flag are
  // checked in one comparison.
  auto names = [](const std::vector<OfferedLook>& ls) {
    std::vector<std::string> out;
    for (const OfferedLook& l : ls) out.push_back(l.Look.Platform + "/" + l.Look.Device + (l.Captured ? "+" : ""));
    return out;
  };
  // Without a core only captured looks are listed. The web frame without a size gives a look with
  // an empty device, which comes after the known devices of its platform.
  EXPECT_EQ(names(offeredLooks(t.vm.view.get(), nullptr, nullptr)),
            (std::vector<std::string>{"web/phone+", "web/tablet+", "web/+", "android/phone+"}));

  coreproc::Core core;
  auto m = std::make_shared<coreproc::Manifest>();
  m->Capabilities.Settings = {"devices"};
  m->Targets.resize(2);
  m->Targets[0].Device = "browser";
  m->Targets[1].Device = "cloud";
  // The core shares this manifest with m, so clearing the settings through m further down changes
  // what the core can do.
  core.Manifest = m;
  // The browser target adds the eight known devices on web, two of them already captured. With the
  // empty device and the android phone that makes ten; android gets no further devices, as no
  // target here draws it.
  EXPECT_EQ(names(offeredLooks(t.vm.view.get(), nullptr, &core)),
            (std::vector<std::string>{"web/fold-closed", "web/phone-small", "web/phone+", "web/phone-large",
                                      "web/fold-open", "web/tablet+", "web/tablet-landscape", "web/desktop", "web/+",
                                      "android/phone+"}));
  EXPECT_TRUE(coreDraws(&core, "web"));
  EXPECT_FALSE(coreDraws(&core, "ios"));
  EXPECT_FALSE(coreDraws(nullptr, "web"));
  m->Capabilities.Settings.clear();
  // A core that doesn't take devices adds nothing, which leaves the four captured looks.
  EXPECT_EQ(offeredLooks(t.vm.view.get(), nullptr, &core).size(), 4u);
  // A null view is allowed and has no captured looks; the settings are still cleared, so the core
  // adds none either.
  EXPECT_TRUE(offeredLooks(nullptr, nullptr, &core).empty());

  // Only the sign counts for unequal ids. Known devices come before unknown ones, and the empty id
  // sorts before 393x852 by bytes.
  EXPECT_LT(compareLookDevices("phone", "tablet"), 0);
  EXPECT_LT(compareLookDevices("desktop", "393x852"), 0);
  EXPECT_LT(compareLookDevices("", "393x852"), 0);
  EXPECT_EQ(compareLookDevices("x", "x"), 0);
}

TEST(LookMapTest, AScreenLookSwapsItsFramesOrDrawsTheNoLookCard) {
  TwoLooks t;
  MapInput in = t.Input();
  // Both runs with tablet carts are hidden to begin with; the case that wants a frame clears the
  // set again.
  in.Hidden = std::make_shared<std::unordered_set<std::string>>(std::unordered_set<std::string>{"t", "seeded"});
  // Without the tablet runs, the cart has no counterpart: the card stands in.
  struct Case {
    bool hideTablet;
    std::string frame, match, card;
  };
  for (const Case& c : {Case{false, "t1", "step", ""}, Case{true, "", "", "nolook"}}) {
    SCOPED_TRACE(c.hideTablet);
    MapInput i = in;
    if (!c.hideTablet) i.Hidden = nullptr;
    // The choice is put straight into the input, so the map is built without a project or an undo
    // list.
    i.Choices.Looks.Screens["cart"] = kWebTablet;
    i.Show.Journey = "j";
    Map m = buildMap(i);
    const MapFrame* cart = nullptr;
    for (const MapFrame& f : m.Frames) {
      // The pointer leads into the map's own frames, so it may be used only while m lives, within
      // this round of the loop.
      if (f.Screen == "cart" && f.Journey == "j") cart = &f;
    }
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cart->FrameID, c.frame);
    // The frame reports the chosen look in both cases, even where nothing was captured in it and a
    // card is drawn.
    EXPECT_EQ(cart->Look, kWebTablet);
    EXPECT_EQ(cart->Match, c.match);
    EXPECT_EQ(cart->Card ? cart->Card->Kind : "", c.card);
    if (cart->Card) {
      EXPECT_EQ(cart->Title, "Cart");
      // The base keeps the phone frame that was replaced, so the card can still be traced to a
      // real capture.
      EXPECT_EQ(cart->Base, "p1");
      EXPECT_EQ(cart->Card->Lines.size(), 2u);  // devices are not taken
      // A card has no image to take a size from, yet it must still get room in the layout.
      EXPECT_EQ(cart->Rect.W > 0, true);
    }
  }
}

class LooksProjectTest : public testing::ProjectTest {};

TEST_F(LooksProjectTest, ChangesKeepFiftyUndosAndTheSameLooksAgainCountNothing) {
  Project& p = Opened();
  p.map().SetMapLook(kWebPhone);
  EXPECT_EQ(p.map().LooksSeen(), 1);
  p.map().SetMapLook(kWebPhone);
  p.map().SetScreenLook("", kWebTablet);
  p.map().SetScreenLook("s", kWebPhone);  // the map look: no screen look
  p.map().ApplyLookToBoard("no board", kWebTablet);
  // Four calls in a row change nothing: the same map look, an empty screen id, a look equal to the
  // map's and an unknown board. Neither the count nor the undo list may move.
  EXPECT_EQ(p.map().LooksSeen(), 1);
  EXPECT_EQ(p.map().lookUndo.size(), 1u);

  // Each round sets a different device, so each is a real change. The count goes from 1 to 51,
  // while the undo list would hold 51 entries and is cut to 50.
  for (int i = 0; i < 50; ++i) p.map().SetScreenLook("s", Look{"web", std::to_string(i) + "x100"});
  EXPECT_EQ(p.map().lookUndo.size(), kLookUndo);
  EXPECT_EQ(p.map().LooksSeen(), 51);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(p.map().UndoLooks());
  // The oldest entry (before the first change) was dropped.
  EXPECT_EQ(p.map().MapLook(), kWebPhone);
  EXPECT_TRUE(p.map().Looks().Screens.empty());
  EXPECT_FALSE(p.map().CanUndoLooks());
  EXPECT_FALSE(p.map().UndoLooks());
  // An undo that works counts as a change too: 51 and 50 make 101. The one that found nothing to
  // undo adds none.
  EXPECT_EQ(p.map().LooksSeen(), 101);

  p.map().SetItemLook("b", "i", kWebTablet);
  p.map().SetScreenLook("s", kWebTablet);
  // Applying a look to all sets the map look and clears the screen looks, but a board item keeps
  // its own.
  p.map().ApplyLookToAll(kWebDesktop);
  EXPECT_EQ(p.map().MapLook(), kWebDesktop);
  EXPECT_TRUE(p.map().Looks().Screens.empty());
  EXPECT_EQ(p.map().Looks().Boards.at("b").at("i"), kWebTablet);
  p.map().UseMapLook("s");  // nothing there: no change
  // The list ends with the item, the screen and the apply to all; UseMapLook added no entry. The
  // first undo brings back the phone map look and the look of s, the second takes the look of s
  // away.
  EXPECT_TRUE(p.map().UndoLooks());
  EXPECT_TRUE(p.map().UndoLooks());  // two undos step back two changes
  EXPECT_TRUE(p.map().Looks().Screens.empty());
  EXPECT_EQ(p.map().MapLook(), kWebPhone);
}

TEST_F(LooksProjectTest, ALookOnAScreenFollowsItIntoTheScreenItWasMergedInto) {
  Project& p = Opened();
  p.map().SetScreenLook("A", kWebTablet);
  p.map().SetScreenLook("C", kWebPhone);
  // A reload whose view merged A into B and no longer holds C.
  ViewMaker vm;
  vm.Screen("B", "B").MergedFrom = {"A"};
  // A copy of the current snapshot with only the view replaced stands for the result of a reload.
  app::Snapshot next = p.Snapshot();
  next.View = vm.view;
  p.loaded(base::Ok(), next, choices(p));
  EXPECT_EQ(p.map().Looks().Screens, (std::map<std::string, Look>{{"B", kWebTablet}}));
  // Both entries come from the two calls above. The load rewrites the looks but adds no undo step
  // and no count.
  EXPECT_EQ(p.map().lookUndo.size(), 2u);
  EXPECT_EQ(p.map().LooksSeen(), 2);
}

TEST_F(LooksProjectTest, PruningAfterALoadDropsGoneScreensWithoutAnUndo) {
  Project& p = Opened();
  p.map().SetScreenLook("gone", kWebTablet);
  // Read after the change and before the pruning, so the comparison below shows what the pruning
  // alone does.
  int64_t seen = p.map().LooksSeen();
  pruneLooks(p, p.Snapshot());
  // No map look was set, so with the one screen look dropped nothing is left.
  EXPECT_TRUE(p.map().Looks().IsZero());
  EXPECT_EQ(p.map().LooksSeen(), seen);
  EXPECT_EQ(p.map().lookUndo.size(), 1u);
  // An id the snapshot doesn't know gives the zero look.
  EXPECT_EQ(p.Snapshot().LookOf("nothing"), Look{});
}

}  // namespace
}  // namespace tandrel::app
