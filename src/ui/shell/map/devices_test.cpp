/*
 * Checks the device stack, the map's device chip and the pair offers in a shell harness, plus
 * their wording on its own without a window. The window tests make a repository, generate capture
 * runs for its head commit and ingest them with the real program. They then wait until the map is
 * laid out, because frames are picked by title from the project's snapshot. From there they call
 * DevicesPane or a node's click handler directly, and draw a frame before they look at the tree.
 */
#include "app/capture/capturing.h"
#include "ui/shell/map/devices.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/map/map_ops.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "ui/shell/map/looks.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// Three and four names sit on either side of the limit: three are listed in full, and the fourth
// turns into "and 1 more". The count in front stays the full number.
TEST(DeviceWords, JourneysOffTheLookAndMissingPlatforms) {
  struct Case {
    std::vector<std::string> names;
    std::string words;
  } cases[] = {
      {{}, ""},
      {{"A"}, "1 journey: A"},
      {{"A", "B", "C"}, "3 journeys: A, B, C"},
      {{"A", "B", "C", "D"}, "4 journeys: A, B, C and 1 more"},
      {{"A", "B", "C", "D", "E"}, "5 journeys: A, B, C and 2 more"},
  };
  for (const auto& c : cases) EXPECT_EQ(offDeviceWords(c.names), c.words) << c.words;
  // With no journeys off the look the middle sentence is left out whole, rather than shown with a
  // count of zero.
  EXPECT_EQ(deviceChipTip("Web · Tablet", "the default device", {}),
            "Map shown as Web · Tablet. Click to switch back to the default device.");
  EXPECT_EQ(deviceChipTip("Web · Tablet", "Phone", {"A", "B", "C", "D"}),
            "Map shown as Web · Tablet. Not captured on Web · Tablet for 4 journeys: A, B, C and 1 more. Click to "
            "switch back to Phone.");
  // The two iOS rows read with "the" and the others without. The empty platform shows that an
  // unknown one still gives a readable line.
  struct Lack {
    std::string platform, words;
  } lacks[] = {{"ios", "Not captured on the iOS app"},
               {"ios-presentation", "Not captured on the iOS presentation"},
               {"android", "Not captured on Android"},
               {"web", "Not captured on Web"},
               {"", "Not captured on Platform unknown"}};
  for (const auto& l : lacks) EXPECT_EQ(notCapturedWords(l.platform), l.words) << l.platform;
}

// Makes a repository with two generated web runs ingested into it, wph and wtb, and returns its
// path. Home ends up on a phone and a tablet, while Sign in has one device, which the tests below
// rely on.
std::string landLooks(const base::testing::TempDir& tmp) {
  auto q = base::testing::ShellQuote;
  std::string repo = tmp / "shop";
  app::testing::MakeRepo(repo);
  // rev-parse ends its output with a newline. Left in, it would split the shell command built
  // below in two, so it is stripped first.
  auto head = base::testing::Run("git -C " + q(repo) + " rev-parse HEAD").Stdout;
  while (!head.empty() && head.back() == '\n') head.pop_back();
  std::string runs = tmp / "runs";
  // The steps are chained with && and the ingest's own output is thrown away, so stdout is exactly
  // "landed" only when the script and the ingest both succeeded.
  auto landed = base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(runs) + " " + head +
                                   " looks && " TANDREL_PROGRAM " ingest --project " + q(repo) + " " + q(runs + "/wph") +
                                   " " + q(runs + "/wtb") + " >/dev/null 2>&1 && echo landed");
  // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns a string.
  EXPECT_EQ(landed.Stdout, "landed\n");
  return repo;
}

// Opens the repository with the map shown as the given look and returns the project once that map
// is laid out and drawn.
std::shared_ptr<app::Project> openMap(ShellHarness& h, const std::string& repo, const app::Look& look) {
  EXPECT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  p->map().SetMapLook(look);
  EXPECT_TRUE(h.loop().RunUntil(
      [&] {
        // The look is compared with the one the snapshot's map was laid out from. Without that, a
        // map laid out before SetMapLook could pass the other checks and end the wait too early.
        auto s = p->Snapshot();
        return s.Map && !s.Map->Frames.empty() && !p->map().MapLaying() && s.Map->input.Choices.Looks.Map == look;
      },
      "the map to be laid out"));
  h.Frame();
  return p;
}

// Gives the first captured frame with that title, passing over cards. With no match the frame is
// empty, so an empty ID tells the caller it was not found.
app::MapFrame titled(const app::Project& p, const std::string& title) {
  for (const auto& f : p.Snapshot().Map->Frames)
    if (f.Title == title && !f.Card) return f;
  return {};
}

// Follows one stack from the cached question through showing it, going back and opening another
// device's capture, to undoing that choice.
TEST_F(ShellTest, AScreenOnTwoDevicesShowsItsStack) {
  std::string repo = landLooks(tmp_);
  ShellHarness h(tmp_);
  auto p = openMap(h, repo, {"web", "phone"});
  auto& ws = h.ws();
  app::MapFrame home = titled(*p, "Home"), login = titled(*p, "Sign in");
  ASSERT_FALSE(home.ID.empty());
  ASSERT_FALSE(login.ID.empty());

  EXPECT_TRUE(ws.mapPanes().devices.hasDevices(*p, home));
  int64_t asked = ws.mapPanes().stack.asked;
  EXPECT_TRUE(ws.mapPanes().devices.hasDevices(*p, home));
  EXPECT_EQ(ws.mapPanes().stack.asked, asked);  // cached for the frame and version
  EXPECT_FALSE(ws.mapPanes().devices.hasDevices(*p, login));
  app::MapFrame card = home;
  card.Card = std::make_shared<app::MapCard>();
  EXPECT_FALSE(ws.mapPanes().devices.hasDevices(*p, card));
  // Since asked was read, Sign in took over the single cached answer and cost one question, and
  // the card was refused without one. Home at the new version costs the second, hence asked + 2.
  ++p->Version;
  ws.mapPanes().devices.hasDevices(*p, home);
  EXPECT_EQ(ws.mapPanes().stack.asked, asked + 2);

  // A refused screen only says why: the state stays empty and nothing is put in the pane's place.
  ws.mapPanes().devices.showStack(*p, nullptr, login);
  EXPECT_FALSE(ws.mapPanes().stack.state);
  EXPECT_EQ(ws.notice, "This screen was captured on one device");

  // No canvas is given, so the stack goes to the lead map pane, which is why stack.in is "map".
  ws.mapPanes().devices.showStack(*p, nullptr, home);
  ASSERT_TRUE(ws.mapPanes().stack.state);
  EXPECT_EQ(ws.mapPanes().stack.in, "map");
  EXPECT_EQ(ws.mapPanes().stack.name, "Home");
  EXPECT_EQ(ws.mapPanes().stack.platforms, 1);
  EXPECT_EQ(ws.mapPanes().stack.state->entries.size(), 2u);
  h.Frame();
  // One platform: the title has no platform words under it.
  const fw::Node* title = h.ui().tree().Find("stack-title");
  ASSERT_TRUE(title);
  EXPECT_TRUE(h.ui().tree().Find("stack-to-map"));
  EXPECT_FALSE(h.ui().tree().Find("canvas-box"));
  EXPECT_TRUE(h.app().Menus().Stack);

  // The view's own back (its Escape) closes the stack once the view is done.
  ASSERT_TRUE(ws.mapPanes().stack.state->act.OnBack);
  ws.mapPanes().stack.state->act.OnBack();
  // OnBack only left a mark. Drawing this frame settles it, closes the stack and brings the canvas
  // back.
  h.Frame();
  EXPECT_FALSE(ws.mapPanes().stack.state);
  EXPECT_TRUE(h.ui().tree().Find("canvas-box"));
  ws.mapPanes().devices.showStack(*p, nullptr, home);
  ASSERT_TRUE(ws.mapPanes().stack.state);
  h.Frame();

  // Opening the tablet's capture makes it the screen's look.
  const devicestack::DeviceEntry* tablet = nullptr;
  for (const auto& e : ws.mapPanes().stack.state->entries)
    if (e.Device.ID == "tablet") tablet = &e;
  ASSERT_TRUE(tablet);
  // Copied because tablet points into the state's entries, which openStacked destroys before it
  // reads the entry's frame.
  devicestack::DeviceEntry chosen = *tablet;
  ws.mapPanes().devices.openStacked(*p, chosen);
  EXPECT_FALSE(ws.mapPanes().stack.state);
  EXPECT_EQ(ws.notice, "Screen shown as " + (app::Look{"web", "tablet"}).Name());
  EXPECT_EQ(p->map().Looks().Screens.at(home.Screen), (app::Look{"web", "tablet"}));
  ASSERT_TRUE(ws.noticeAct);
  // The notice's action takes the change back: no screen has a look of its own afterwards, not
  // even the one just set.
  ws.noticeAct->act();
  EXPECT_TRUE(p->map().Looks().Screens.empty());
  h.Frame();
  EXPECT_TRUE(h.ui().tree().Find("canvas-box"));
}

// Every text under a node.
void textsUnder(const fw::Node& n, std::vector<std::string>& out) {
  // A node's own text comes before its children's, so the list is in tree order and can be
  // compared as a whole.
  if (!n.text.empty()) out.push_back(n.text);
  for (const fw::Node* c : n.children) textsUnder(*c, out);
}

// The counterpart of the single-platform case: with two platforms the title has to name the one
// whose stack is shown.
TEST_F(ShellTest, AStackOverTwoPlatformsNamesItsOwn) {
  auto q = base::testing::ShellQuote;
  std::string repo = tmp_ / "cart";
  app::testing::MakeRepo(repo);
  auto head = base::testing::Run("git -C " + q(repo) + " rev-parse HEAD").Stdout;
  while (!head.empty() && head.back() == '\n') head.pop_back();
  std::string runs = tmp_ / "runs";
  // Unlike landLooks, this passes the script no extra word after the commit and ingests three
  // runs, two for Android and one for the web.
  auto landed = base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(runs) + " " + head +
                                   " && " TANDREL_PROGRAM " ingest --project " + q(repo) + " " + q(runs + "/and1") + " " +
                                   q(runs + "/and2") + " " + q(runs + "/web1") + " >/dev/null 2>&1 && echo landed");
  ASSERT_EQ(landed.Stdout, "landed\n");
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        auto s = p->Snapshot();
        return s.Map && !s.Map->Frames.empty() && !p->map().MapLaying();
      },
      "the map"));
  h.Frame();
  // Home was captured on an Android phone and tablet, and on the web.
  app::MapFrame home;
  // The id prefix passes over a Home frame from the web run, so the stack is opened from an
  // Android capture. If several match, the last one is kept.
  for (const auto& f : p->Snapshot().Map->Frames)
    if (!f.Card && f.Title == "Home" && f.FrameID.starts_with("and")) home = f;
  ASSERT_FALSE(home.ID.empty());
  h.ws().mapPanes().devices.showStack(*p, nullptr, home);
  ASSERT_TRUE(h.ws().mapPanes().stack.state);
  EXPECT_EQ(h.ws().mapPanes().stack.platforms, 2);
  h.Frame();
  const fw::Node* title = h.ui().tree().Find("stack-title");
  ASSERT_TRUE(title);
  std::vector<std::string> texts;
  textsUnder(*title, texts);
  EXPECT_NE(std::find(texts.begin(), texts.end(), app::PlatformMark(h.ws().mapPanes().stack.platform)), texts.end());
}

// Follows the offer through its states: absent without a core, present and clickable with one, and
// disabled while a capture runs.
TEST_F(ShellTest, APairOffersToCaptureThePlatformItLacks) {
  auto q = base::testing::ShellQuote;
  std::string repo = tmp_ / "cart";
  app::testing::MakeRepo(repo);
  auto head = base::testing::Run("git -C " + q(repo) + " rev-parse HEAD").Stdout;
  while (!head.empty() && head.back() == '\n') head.pop_back();
  std::string runs = tmp_ / "runs";
  // The cart on Android and the iOS presentation: the iOS app is not walked.
  auto landed = base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(runs) + " " + head +
                                   " pair && " TANDREL_PROGRAM " ingest --project " + q(repo) + " " + q(runs + "/pand") +
                                   " " + q(runs + "/ppres") + " >/dev/null 2>&1 && echo landed");
  ASSERT_EQ(landed.Stdout, "landed\n");
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  // The pair is part of the map laid out for this one screen, so the wait below is for a map that
  // has a Pair and not just for frames.
  p->map().ShowScreen("cart");
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        auto s = p->Snapshot();
        return s.Map && s.Map->Pair && !p->map().MapLaying();
      },
      "the pair"));
  h.Frame();
  ASSERT_FALSE(p->Snapshot().Map->Pair->Lacks.empty());
  EXPECT_FALSE(h.ui().tree().Find("pair-offers"));  // no core draws the iOS app

  // A manifest with two targets is enough for the offers; no core process is started. The core is
  // a local of this test, so the project's earlier pointer is kept in was and put back at the end,
  // before the local goes away.
  coreproc::Core core;
  auto manifest = std::make_shared<coreproc::Manifest>();
  manifest->Targets.resize(2);
  manifest->Targets[0].Device = "simulator";
  manifest->Targets[1].Device = "emulator";
  core.Manifest = manifest;
  const coreproc::Core* was = p->Core;
  p->Core = &core;
  std::vector<std::string> wanted;
  h.ws().mapPanes().devices.wantPlatform = [&](const std::string& platform) { wanted.push_back(platform); };
  h.Frame();
  ASSERT_TRUE(h.ui().tree().Find("pair-offers"));
  // Android is already captured in this pair, so the emulator target brings no offer for it. Only
  // the missing iOS app gets a row.
  EXPECT_FALSE(h.ui().tree().Find("pair-offer-android"));
  const fw::Node* offer = h.ui().tree().Find("pair-offer-ios");
  ASSERT_TRUE(offer);
  std::vector<std::string> texts;
  textsUnder(*offer, texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"Not captured on the iOS app", "Capture Now"}));
  const fw::Node* button = h.ui().tree().Find("pair-capture-ios");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->label, "Capture Now on iOS app");
  EXPECT_FALSE(button->disabled);
  ASSERT_TRUE(button->on_click);
  // The click hands over the raw platform value "ios", not the words on the button, and reaches
  // the callback set above even though this file mounts no capture panel.
  button->on_click();
  EXPECT_EQ(wanted, (std::vector<std::string>{"ios"}));

  // Setting the flag directly makes the project count as capturing without starting a capture. The
  // offer stays, disabled, with the reason as its tooltip.
  p->capturing().Capture.Running = true;
  h.Frame();
  // Looked up again, since drawing the frame may have replaced the node found earlier.
  button = h.ui().tree().Find("pair-capture-ios");
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->disabled);
  EXPECT_EQ(button->tooltip, "Capture in progress");
  p->capturing().Capture.Running = false;
  p->Core = was;
}

// Goes through no selection, two screens and one screen, then toggles again to close.
TEST_F(ShellTest, TogglingTheStackNeedsOneSelectedScreen) {
  std::string repo = landLooks(tmp_);
  ShellHarness h(tmp_);
  auto p = openMap(h, repo, {"web", "phone"});
  auto& ws = h.ws();
  ASSERT_TRUE(ws.mapCanvas && ws.mapCanvas->cv);
  canvas::Canvas& cv = *ws.mapCanvas->cv;
  cv.Select({});
  ws.mapPanes().devices.toggleStack(*p, cv);
  EXPECT_EQ(ws.notice, "Select one screen to compare across devices");
  app::MapFrame home = titled(*p, "Home"), cart = titled(*p, "Cart");
  cv.Select({home.ID, cart.ID});
  // Another notice is put up in between, so the next check cannot pass on the text left by the
  // first toggle.
  ws.say("before");
  ws.mapPanes().devices.toggleStack(*p, cv);
  EXPECT_EQ(ws.notice, "Select one screen to compare across devices");
  cv.Select({home.ID});
  ws.mapPanes().devices.toggleStack(*p, cv);
  ASSERT_TRUE(ws.mapPanes().stack.state);
  // The selection has not changed, so it is the open stack alone that turns this second toggle
  // into a close.
  ws.mapPanes().devices.toggleStack(*p, cv);
  EXPECT_FALSE(ws.mapPanes().stack.state);
}

// The menu is built at the middle of each frame as it lies on screen, the way a right click there
// would find it.
TEST_F(ShellTest, AScreensContextMenuOffersItsStackWhenOnSeveralDevices) {
  std::string repo = landLooks(tmp_);
  ShellHarness h(tmp_);
  auto p = openMap(h, repo, {"web", "phone"});
  auto& ws = h.ws();
  ASSERT_TRUE(ws.mapCanvas && ws.mapCanvas->cv);
  canvas::Canvas& cv = *ws.mapCanvas->cv;
  struct Case {
    std::string title;
    bool offered;
  } cases[] = {{"Home", true}, {"Sign in", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    app::MapFrame f = titled(*p, c.title);
    ASSERT_FALSE(f.ID.empty());
    auto [on, r] = cv.FrameOnScreen(f.ID);
    ASSERT_TRUE(on);
    double x = r.X + r.W / 2, y = r.Y + r.H / 2;
    // Makes sure the point really hits this frame, so that a missing row cannot come from a menu
    // built for something else.
    ASSERT_EQ(cv.FrameAt(x, y), f.ID);
    fw::Menu m;
    ws.mapPanes().canvases.frameMenu(*p, m, "map", cv, x, y);
    std::vector<std::string> titles;
    const fw::MenuItem* devices = nullptr;
    for (const auto& it : m.items()) {
      titles.push_back(it.title);
      if (it.title == "Show Devices") devices = &it;
    }
    EXPECT_EQ(devices != nullptr, c.offered) << ::testing::PrintToString(titles);
    // The row sits right before the screen's look rows.
    auto looks = std::find(titles.begin(), titles.end(), "Show Screen As");
    ASSERT_NE(looks, titles.end());
    // Sign in ends here: its row is absent while its look rows are still there, so the menu itself
    // was built.
    if (!devices) continue;
    // One entry stands between the two rows, hence the step back of two. The check keeps that step
    // inside the list.
    ASSERT_GE(looks - titles.begin(), 2);
    EXPECT_EQ(*(looks - 2), "Show Devices");
    ASSERT_TRUE(devices->on_choose);
    // Choosing the row shows the stack at once, with no frame in between, in the pane the menu was
    // built for.
    devices->on_choose();
    ASSERT_TRUE(ws.mapPanes().stack.state);
    EXPECT_EQ(ws.mapPanes().stack.in, "map");
    EXPECT_EQ(ws.mapPanes().stack.name, c.title);
    ws.mapPanes().devices.closeStack();
  }
}

// Starts from a map shown as the tablet, so the chip is there to be clicked.
TEST_F(ShellTest, TheMapsDeviceChipSwitchesBack) {
  std::string repo = landLooks(tmp_);
  ShellHarness h(tmp_);
  auto p = openMap(h, repo, {"web", "tablet"});
  h.Frame();
  const fw::Node* chip = h.ui().tree().Find("map-device");
  ASSERT_TRUE(chip);
  std::string name = app::Look{"web", "tablet"}.Name();
  EXPECT_EQ(chip->label, "Map as " + name + ", go back to the default device");
  // The one journey was captured on the tablet too.
  EXPECT_EQ(chip->tooltip, "Map shown as " + name + ". Click to switch back to the default device.");
  ASSERT_TRUE(chip->on_click);
  // The click sets the zero Look straight away, but the chip is in the tree until the next frame
  // is drawn, so its absence is checked only after that.
  chip->on_click();
  EXPECT_TRUE(p->map().MapLook().IsZero());
  EXPECT_EQ(h.ws().notice, "Map shown on its default device");
  h.Frame();
  EXPECT_FALSE(h.ui().tree().Find("map-device"));
}

}  // namespace
}  // namespace tandrel::ui::shell
