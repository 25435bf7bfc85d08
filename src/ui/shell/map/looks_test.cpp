/*
 * Exercises LookMenus at two levels. Two tests hand made-up facts and offers straight to
 * lookCommands and lookChoicesFrom, so they need no project; the following three open a shop
 * project on its map and make real look changes through rows, notices and card actions. Those read
 * the outcome back from the project's map and from ws.notice, which each new message overwrites. A
 * changed look is laid out over later turns of the loop, so tests that need the new frames run the
 * harness loop before taking another snapshot. Rows, submenus and card actions hold the state of
 * the moment they were built and are asked for again after a change.
 */
#include "app/capture/capturing.h"
#include "ui/shell/map/looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/map/devices.h"
#include "app/map/map_ops.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "lod/thumbs.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// Gives a pointer into the vector passed in, or null when no title matches. It is good only while
// that vector lives and is not reassigned; called on a temporary, it may be used only within the
// same statement.
const Command* row(const std::vector<Command>& rows, std::string_view title) {
  for (const auto& r : rows)
    if (r.Title == title) return &r;
  return nullptr;
}

// Flattens rows to text so that one comparison covers order, separators and marks. The off mark
// comes before the on mark, so a disabled and checked row reads "Default Device (off) (on)". A
// separator is a bare "-" even when it is disabled.
std::vector<std::string> titles(const std::vector<Command>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    std::string t = r.Separator ? "-" : r.Title;
    if (r.Disabled && !r.Separator) t += " (off)";
    if (r.Checked) t += " (on)";
    out.push_back(t);
  }
  return out;
}

// Checks the order of precedence: a reason passed in by the caller covers all five rows, even over
// a good selection; without one, a missing selection turns off the three screen rows; after that
// each row has its own reason.
TEST_F(ShellTest, LookRowsGiveTheFirstReasonThatApplies) {
  ShellHarness h(tmp_);
  app::Look phone{"web", "viewport-393x852@3"};
  // Builds the facts of one selection. A board item is known by its board and item together, a map
  // screen by LookScreen alone, and the two are not mixed.
  auto screen = [&](bool own, bool item) {
    MenuState m;
    if (item) {
      m.LookBoard = "b1";
      m.LookItem = "i1";
    } else {
      m.LookScreen = "cart";
    }
    m.LookOwn = own;
    m.LookNow = phone;
    return m;
  };
  MenuState none;
  MenuState noNow = screen(false, false);
  // A selected screen with a zero look differs from no selection: only Apply Look to All loses its
  // ground, since there is no look to hand to the others.
  noNow.LookNow = {};
  MenuState undoable;
  undoable.LooksUndo = true;
  struct Case {
    const char* name;
    std::string reason;
    MenuState m;
    // Show Map As, Show Screen As, the third row, Apply Look to All, Undo Look Change.
    std::vector<std::string> why;
    // The third row changes its title with the selection. Only the board item case overrides this
    // default, because an item goes back to its captured look and not to the map's device.
    std::string third = "Match Map Device";
  } cases[] = {
      {"no project", "Open a project first", none, std::vector<std::string>(5, "Open a project first")},
      {"a sheet open", "Close the open sheet first", screen(true, false),
       std::vector<std::string>(5, "Close the open sheet first")},
      {"nothing selected",
       "",
       none,
       {"", "Select a screen first", "Select a screen first", "Select a screen first", "No look change to undo"}},
      {"nothing selected, with an undo", "", undoable,
       {"", "Select a screen first", "Select a screen first", "Select a screen first", ""}},
      {"a screen on its captured look",
       "",
       screen(false, false),
       {"", "", "This screen already matches the map's device", "", "No look change to undo"}},
      {"a screen without any look",
       "",
       noNow,
       {"", "", "This screen already matches the map's device", "This screen has no look of its own",
        "No look change to undo"}},
      {"a board item on its captured look",
       "",
       screen(false, true),
       {"", "", "This screen already uses its captured look", "", "No look change to undo"},
       "Use Captured Look"},
      {"a screen with a look of its own", "", screen(true, false), {"", "", "", "", "No look change to undo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = h.ws().mapPanes().looks.lookCommands(c.reason, c.m);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].Title, "Show Map As");
    EXPECT_EQ(rows[1].Title, "Show Screen As");
    EXPECT_EQ(rows[2].Title, c.third);
    EXPECT_EQ(rows[3].Title, "Apply Look to All");
    EXPECT_EQ(rows[4].Title, "Undo Look Change");
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(rows[i].Why, c.why[i]) << rows[i].Title;
      // A row must be off exactly when it has a reason, so no row is greyed out without a word or
      // shows a reason while it still runs.
      EXPECT_EQ(rows[i].Disabled, !c.why[i].empty()) << rows[i].Title;
    }
  }
}

// Pins the layout of a submenu: the default row and its separator when a default title is given,
// then captured looks, then the rest under a disabled heading. With the phone captured, the pixel
// not, and no default title, the rows are the phone, "-", "Not Captured" and the pixel.
TEST_F(ShellTest, LookSubmenusListCapturedLooksThenTheOthers) {
  ShellHarness h(tmp_);
  app::Look phone{"web", "viewport-393x852@3"}, tablet{"web", "viewport-820x1180@2"}, pixel{"android", "pixel-7"};
  // Only titles and reasons are compared here, so the choice callback can do nothing.
  auto none = [](app::Project&, const app::Look&) {};
  struct Case {
    const char* name;
    std::vector<app::OfferedLook> offered;
    app::Look current;
    std::string def;
    std::vector<std::string> rows;
  } cases[] = {
      {"no captures, with the default row", {}, {}, "Default Device", {"Default Device (on)", "-"}},
      {"no captures, without a default row", {}, {}, "", {"No Captures Yet (off)"}},
      {"all captured: no heading",
       {{phone, true}, {tablet, true}},
       tablet,
       "Default Device",
       {"Default Device", "-", phone.Name(), tablet.Name() + " (on)"}},
      {"some not captured",
       {{phone, true}, {pixel, false}},
       phone,
       "",
       {phone.Name() + " (on)", "-", "Not Captured (off)", pixel.Name()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(titles(h.ws().mapPanes().looks.lookChoicesFrom(c.offered, c.current, c.def, "", none)), c.rows);
  }
  // A disabled submenu's rows carry its reason and cannot be chosen.
  auto off = h.ws().mapPanes().looks.lookChoicesFrom({{phone, true}}, {}, "", "Select a screen first", none);
  // An empty default title leaves out both the default row and its separator, so the single
  // offered look is the only row.
  ASSERT_EQ(off.size(), 1u);
  EXPECT_TRUE(off[0].Disabled);
  EXPECT_EQ(off[0].Why, "Select a screen first");
  // Without a project the menu's submenus are the empty ones.
  auto rows = h.ws().mapPanes().looks.lookCommands("Open a project first", MenuState{});
  // Default Device is off for want of a project and still checked, because the facts carry a zero
  // look, which counts as the default.
  EXPECT_EQ(titles(rows[0].Sub), (std::vector<std::string>{"Default Device (off) (on)", "-"}));
  EXPECT_EQ(titles(rows[1].Sub), (std::vector<std::string>{"No Captures Yet (off)"}));
}

// Follows a map look through showMapAs, the notice's Undo and the menu rows, and checks that each
// way in leads to the same change and the same words.
TEST_F(ShellTest, LookChangesSayWhatChangedAndUndoRestoresThem) {
  std::string repo = testing::LandShop(tmp_, {"wph", "wtb"}, "looks");
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  auto& ws = h.ws();
  auto offered = p->map().LooksOffered();
  ASSERT_GE(offered.size(), 2u);
  app::Look tablet = offered.back().Look;

  ws.mapPanes().looks.showMapAs(*p, tablet);
  EXPECT_EQ(p->map().MapLook(), tablet);
  EXPECT_EQ(ws.notice, "Map shown as " + tablet.Name());
  // Asserted and not merely expected, because the next line reads through noticeAct.
  ASSERT_TRUE(ws.noticeAct);
  EXPECT_EQ(ws.noticeAct->label, "Undo");
  // The same look again still says so, with an Undo.
  ws.mapPanes().looks.showMapAs(*p, tablet);
  EXPECT_EQ(ws.notice, "Map shown as " + tablet.Name());
  ASSERT_TRUE(ws.noticeAct);
  // The action is copied out because running it puts up a new notice and clears noticeAct. The
  // copy also lets the test run it a second time.
  auto undo = ws.noticeAct->act;
  undo();
  // Two showMapAs calls with the same look are taken back by one undo, so the repeated choice
  // added no step of its own. The second undo below therefore finds nothing.
  EXPECT_TRUE(p->map().MapLook().IsZero());
  EXPECT_EQ(ws.notice, "Looks restored");
  EXPECT_FALSE(ws.noticeAct);
  undo();
  EXPECT_EQ(ws.notice, "No look change to undo");

  // The menu's rows run the same changes: Default Device, then a look.
  MenuState m = h.app().Menus();
  auto rows = h.ws().mapPanes().looks.lookCommands("", m);
  ASSERT_FALSE(rows[0].Sub.empty());
  EXPECT_EQ(rows[0].Sub[0].Title, "Default Device");
  const Command* tabletRow = row(rows[0].Sub, tablet.Name());
  ASSERT_TRUE(tabletRow);
  tabletRow->Run();
  EXPECT_EQ(p->map().MapLook(), tablet);
  // Checked is fixed when the rows are built, so they are built again to see the new mark. This
  // assignment also ends the use of tabletRow, which pointed into the old rows.
  rows = h.ws().mapPanes().looks.lookCommands("", h.app().Menus());
  EXPECT_TRUE(row(rows[0].Sub, tablet.Name())->Checked);
  rows[0].Sub[0].Run();
  EXPECT_TRUE(p->map().MapLook().IsZero());
  EXPECT_EQ(ws.notice, "Map shown on its default device");
  rows = h.ws().mapPanes().looks.lookCommands("", h.app().Menus());
  EXPECT_FALSE(rows[4].Disabled);
  rows[4].Run();
  // Undo goes back a single step: the last change was from the tablet to the default device, so
  // the tablet returns and not the look before it.
  EXPECT_EQ(p->map().MapLook(), tablet);
  EXPECT_EQ(ws.notice, "Looks restored");
}

// Follows one screen from selection to facts to rows, then gives it a look of its own and compares
// the context menu with and without that look.
TEST_F(ShellTest, AScreensLookRowsFollowTheSelection) {
  std::string repo = testing::LandShop(tmp_, {"wph", "wtb"}, "looks");
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  auto& ws = h.ws();
  auto m = p->Snapshot().Map;
  app::MapFrame cart;
  for (const auto& f : m->Frames)
    if (f.Screen.size() && f.Title == "Cart") cart = f;
  ASSERT_FALSE(cart.ID.empty());
  // The selection holds the frame's ID, while the facts name the screen behind it and LookOf takes
  // the FrameID. The three are different keys.
  ws.selected = cart.ID;
  MenuState facts = h.app().Menus();
  EXPECT_EQ(facts.LookScreen, cart.Screen);
  EXPECT_FALSE(facts.LookOwn);
  app::Look captured = p->Snapshot().LookOf(cart.FrameID);
  EXPECT_EQ(facts.LookNow, captured);
  auto rows = h.ws().mapPanes().looks.lookCommands("", facts);
  EXPECT_EQ(rows[2].Why, "This screen already matches the map's device");
  const Command* checkedRow = nullptr;
  for (const auto& r : rows[1].Sub)
    if (r.Checked) checkedRow = &r;
  ASSERT_TRUE(checkedRow);
  EXPECT_EQ(checkedRow->Title, captured.Name());

  // Another look for the screen, then back to the map's device.
  app::Look other;
  // Any offered look but the captured one will do; the loop keeps the last of them.
  for (const auto& o : p->map().LooksOffered())
    if (!(o.Look == captured)) other = o.Look;
  ASSERT_FALSE(other.IsZero());
  row(rows[1].Sub, other.Name())->Run();
  EXPECT_EQ(ws.notice, "Screen shown as " + other.Name());
  EXPECT_EQ(p->map().Looks().Screens.at(cart.Screen), other);

  // The context menu: no "Show Map As", the other rows only when enabled.
  h.loop().RunUntil([&] { return !p->map().MapLaying(); }, "the relayout");
  // The new look can put another frame in the old one's place, so the old ID may be gone after the
  // relayout. The screen's own key still finds it.
  auto [now, ok] = p->Snapshot().Map->Frame(cart.ID);
  if (!ok) {
    for (const auto& f : p->Snapshot().Map->Frames)
      if (f.Screen == cart.Screen) now = f;
  }
  ASSERT_FALSE(now.Look.IsZero());
  EXPECT_EQ(titles(ws.mapPanes().looks.lookMenuRows(*p, "", now)),
            (std::vector<std::string>{"-", "Show Screen As", "Match Map Device", "Apply Look to All", "Undo Look Change"}));
  app::MapFrame bare = now;
  bare.Look = {};
  // With nothing left to undo and no look on the frame, the context menu leaves out Undo Look
  // Change and Match Map Device, where the View menu would show them disabled.
  p->map().UndoLooks();
  p->map().UndoLooks();
  EXPECT_EQ(titles(ws.mapPanes().looks.lookMenuRows(*p, "", bare)),
            (std::vector<std::string>{"-", "Show Screen As", "Apply Look to All"}));
  EXPECT_TRUE(ws.mapPanes().looks.lookMenuRows(*p, "", app::MapFrame{}).empty());
  app::MapFrame item;
  item.Screen = "cart";  // a board needs the frame's key
  EXPECT_TRUE(ws.mapPanes().looks.lookMenuRows(*p, "b1", item).empty());

  // The row goes by the frame handed in: this copy still carries its own look although the
  // project's looks were undone above.
  row(ws.mapPanes().looks.lookMenuRows(*p, "", now), "Match Map Device")->Run();
  EXPECT_EQ(ws.notice, "Screen now matches the map's device");
}

// Takes one card of a missing look through its states: a core without devices, one that takes
// them, and one with a capture under way. It ends with the card's place in the map's context menu.
TEST_F(ShellTest, OnlyANoLookCardOffersToCaptureItsLook) {
  std::string repo = testing::LandShop(tmp_, {"wph", "wtb"}, "looks");
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  auto& ws = h.ws();
  int asked = 0;
  ws.mapPanes().looks.quickCapture = [&](const app::LookCapture&) { ++asked; };
  app::MapFrame screen = p->Snapshot().Map->Frames.front();
  EXPECT_TRUE(ws.mapPanes().looks.lookCardActions(*p, screen).empty());

  // Sign-in was captured on the phone only: shown as the tablet it is a card.
  app::Look tablet, phone;
  for (const auto& o : p->map().LooksOffered()) {
    if (o.Look.Device == "tablet") tablet = o.Look;
    if (o.Look.Device == "phone") phone = o.Look;
  }
  p->map().SetMapLook(phone);
  // Waits for the snapshot's map to have been built from the phone look as well as for the layout
  // to end; an idle layout alone would not show which look the installed map has.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        auto s = p->Snapshot();
        return !p->map().MapLaying() && s.Map && s.Map->input.Choices.Looks.Map == phone;
      },
      "the phone map"));
  std::string login;
  for (const auto& f : p->Snapshot().Map->Frames)
    if (f.Title == "Sign in") login = f.Screen;
  ASSERT_FALSE(login.empty());
  p->map().SetScreenLook(login, tablet);
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        auto s = p->Snapshot();
        if (p->map().MapLaying() || !s.Map) return false;
        for (const auto& f : s.Map->Frames)
          if (f.Card && f.Card->Kind == "nolook") return true;
        return false;
      },
      "the card of the missing look"));
  app::MapFrame card;
  for (const auto& f : p->Snapshot().Map->Frames)
    if (f.Card && f.Card->Kind == "nolook") card = f;
  ASSERT_TRUE(card.Card);
  auto acts = ws.mapPanes().looks.lookCardActions(*p, card);
  ASSERT_EQ(acts.size(), 2u);
  EXPECT_EQ(acts[0].Key, "frame-capture-look-now");
  EXPECT_EQ(acts[0].Name, "Capture Now");
  EXPECT_EQ(acts[1].Key, "frame-capture-look");
  EXPECT_EQ(acts[1].Name, "Add to Capture");
  // This project has no core that captures devices.
  for (const auto& a : acts) {
    EXPECT_TRUE(a.Off) << a.Name;
    EXPECT_EQ(a.Help, "This project can't capture on that device") << a.Name;
  }
  // A marker text: if it is still there after both actions ran, neither of them said anything.
  ws.say("before");
  acts[0].Do();
  acts[1].Do();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(ws.notice, "before");

  // A core that takes devices can capture the tablet.
  coreproc::Core core;
  auto manifest = std::make_shared<coreproc::Manifest>();
  manifest->Capabilities.Settings = {"devices"};
  core.Manifest = manifest;
  const coreproc::Core* was = p->Core;
  p->Core = &core;
  std::string name = app::DeviceName("tablet");
  acts = ws.mapPanes().looks.lookCardActions(*p, card);
  ASSERT_EQ(acts.size(), 2u);
  EXPECT_FALSE(acts[0].Off);
  EXPECT_EQ(acts[0].Help, "Captures the full journey on " + name + ": this screen can't be captured alone");
  EXPECT_FALSE(acts[1].Off);
  EXPECT_EQ(acts[1].Help, "Next capture will also include " + name);
  acts[0].Do();
  EXPECT_EQ(asked, 1);
  // While a capture runs, Capture Now says why and Add to Capture still works.
  p->capturing().Capture.Running = true;
  acts = ws.mapPanes().looks.lookCardActions(*p, card);
  EXPECT_TRUE(acts[0].Off);
  EXPECT_EQ(acts[0].Help, "Capture in progress");
  ws.say("before");
  // Here the disabled action repeats its reason as a notice, unlike the case without devices
  // above, and quickCapture is still not called.
  acts[0].Do();
  EXPECT_EQ(ws.notice, "Capture in progress");
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(acts[1].Off);
  acts[1].Do();
  EXPECT_EQ(ws.notice, "Next capture will include " + name);
  p->capturing().Capture.Running = false;
  p->Core = was;

  // The card's menu on the map: its own capture rows and looks, then Add to Board.
  auto& cv = *ws.mapCanvas->cv;
  cv.FlyToFrame(card.ID);
  // Forty steps of 50 ms give the camera two seconds of harness time to finish its flight, so the
  // rectangle read next is where the frame rests.
  for (int i = 0; i < 40; ++i) h.Advance(std::chrono::milliseconds(50));
  auto [there, r] = cv.FrameOnScreen(card.ID);
  ASSERT_TRUE(there);
  fw::Menu m;
  // The menu is asked for at the middle of the card, so that the hit falls on this frame and not
  // on a neighbour.
  ws.mapPanes().canvases.frameMenu(*p, m, "map", cv, r.X + r.W / 2, r.Y + r.H / 2);
  std::vector<std::string> rows;
  for (const auto& it : m.items()) rows.push_back(it.title);
  // A missing title gives rows.size(), the largest value possible. Once Add to Board is known to
  // be present, coming before it also proves that the other row exists.
  auto place = [&](const std::string& title) { return std::find(rows.begin(), rows.end(), title) - rows.begin(); };
  ASSERT_LT(place("Add to Board"), std::ssize(rows)) << "the card can go to a board";
  EXPECT_LT(place("Capture Now"), place("Add to Board"));
  EXPECT_LT(place("Show Screen As"), place("Add to Board"));
}

// A platform without words of its own, such as "tvos", is shown as it is; only an empty one is
// called unknown.
TEST(LookWords, Platforms) {
  struct Case {
    std::string platform, words;
  } cases[] = {{"", "Platform unknown"}, {"ios", "iOS app"},   {"web", "Web"}, {"android", "Android"},
               {"ios-presentation", "iOS presentation"}, {"tvos", "tvos"}};
  for (const auto& c : cases) EXPECT_EQ(app::PlatformMark(c.platform), c.words) << c.platform;
}

}  // namespace
}  // namespace tandrel::ui::shell
