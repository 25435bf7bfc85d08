/*
 * Checks the parked project's pill from its pure wording up to the drawn window. The first tests
 * feed parkedPill and keptOf with tables of cases; the later ones build a demo bundle on disk from
 * a landed shop, open it through a ShellHarness and look for nodes and text in the drawn UI. The
 * window tests share one order: open, run the loop until nothing is opening, draw until the wanted
 * part shows, and only then check. Runs are made by hand and set on the project, so no agent has
 * to work.
 */
#include "app/capture/capture_setup.h"
#include "ui/shell/capture/demo_chips.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/agents/run_book.h"
#include "app/map/journey_index.h"
#include "app/map/map_ops.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "paths/paths.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/map_status.h"

namespace tandrel::ui::shell {
namespace {

// The rows also pin the order of the choices: a "check" or "ready" step decides before the run is
// looked at, and an empty step falls through to "is setting up" with tone 1.
TEST(DemoChips, ParkedPillWordsAndTones) {
  struct Case {
    const char* name;
    keptSetup kept;
    std::string words;
    int tone;
  } cases[] = {
      {"the set-up test failed", {.name = "Shop", .agent = "Coder", .step = "check", .live = true},
       "Shop: capture test failed", 5},
      {"ready", {.name = "Shop", .agent = "Coder", .step = "ready"}, "Shop is ready", 3},
      {"ready wins over a waiting run", {.name = "Shop", .step = "ready", .live = true, .waiting = true},
       "Shop is ready", 3},
      {"waits for a reply, no agent named", {.name = "Shop", .step = "agent", .live = true, .waiting = true},
       "The agent needs input on Shop", 4},
      {"waits, agent named", {.name = "Shop", .agent = "Coder", .step = "agent", .live = true, .waiting = true},
       "Coder needs input on Shop", 4},
      {"a run no longer live does not wait", {.name = "Shop", .agent = "Coder", .waiting = true},
       "Coder is setting up Shop", 1},
      {"running", {.name = "Shop", .agent = "Coder", .step = "agent", .live = true}, "Coder is setting up Shop", 1},
      {"nothing recorded", {.name = "Shop"}, "The agent is setting up Shop", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pill = parkedPill(c.kept);
    EXPECT_EQ(pill.words, c.words);
    EXPECT_EQ(pill.tone, c.tone);
    EXPECT_EQ(pill.tip, "Back to Shop");
  }
}

// Adds nothing to ShellTest; the name of its own groups the tests that need a real project or
// window.
class KeptOfTest : public testing::ShellTest {};

// What the pill reads of a real project's set-up record and set-up run.
TEST_F(KeptOfTest, ReadsTheRunBeforeTheRecord) {
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  testing::ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  ASSERT_NE(p, nullptr);

  struct Case {
    const char* name;
    bool run;
    std::string runAgent, state;
    bool waiting;
    std::string agent;
    bool live, waits;
  } cases[] = {
      {"no run: the record's agent", false, "", "", false, "Recorded", false, false},
      {"a queued run named its agent", true, "Coder", "queued", false, "Coder", true, false},
      {"a running run waits for a reply", true, "Coder", "running", true, "Coder", true, true},
      {"a run without a name falls back on the record", true, "", "running", false, "Recorded", true, false},
      {"an ended run is not live", true, "Coder", "failed", false, "Coder", false, false},
  };
  // The cases share one project, so each pass writes the record again and clears the run first.
  // Otherwise a case without a run would read the run of the case before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record and the run name different agents, so the result shows which of the two was read.
    p->settings.SetupOf.Agent = "Recorded";
    p->settings.SetupOf.Step = "agent";
    p->captureSetup().setup.run = nullptr;
    if (c.run) {
      auto run = std::make_shared<app::Run>();
      run->AgentName = c.runAgent;
      run->RunView.State = c.state;
      run->RunView.Waiting = c.waiting;
      p->captureSetup().setup.run = run;
    }
    // Compares the whole struct through its defaulted equality, so a wrong name or step fails here
    // as well as a wrong agent or flag.
    EXPECT_EQ(keptOf(*p), (keptSetup{.name = p->Name, .agent = c.agent, .step = "agent", .live = c.live,
                                     .waiting = c.waits}));
  }
  p->captureSetup().setup.run = nullptr;
}

// A demo bundle made of the landed shop: its repository as source.git and
// its project folder (store and pictures) as the data; and the shop itself.
struct shopBundle {
  std::string resources, repo;
};
// Needs a shop whose history has one root commit, since that commit's hash is taken as the key of
// its project folder. The returned repo is the shop itself, which a test can open as a real
// project beside the demo made from it.
shopBundle shopDemo(const base::testing::TempDir& tmp) {
  namespace fs = std::filesystem;
  auto q = base::testing::ShellQuote;
  std::string repo = testing::LandShop(tmp, {"and1", "web1"});
  // The command's output ends in a newline, which has to go before the key is used in a path:
  // "abc\n" would name another folder than "abc".
  std::string key = base::testing::Run("git -C " + q(repo) + " rev-list --max-parents=0 HEAD").Stdout;
  while (!key.empty() && key.back() == '\n') key.pop_back();
  std::string res = tmp / "resources";
  std::string data = res + "/demo/data";
  fs::create_directories(data);
  fs::copy(paths::ProjectDir(key), data, fs::copy_options::recursive);
  // The echo runs only if the clone succeeded, so comparing the output with "ok" also checks the
  // command's exit.
  EXPECT_EQ(base::testing::Run("git clone -q --bare " + q(repo) + " " + q(data + "/source.git") + " && echo ok").Stdout,
            "ok\n");
  // A key of its own: the demo's folder is not the shop's.
  gitx::testing::WriteFile(res + "/demo/demo.json", R"({"id":"demo-shop","version":"2"})");
  return {res, repo};
}

// The map header over the demo: the badge alone, the parked project's pill
// beside it, and the pill's click bringing that project back.
TEST_F(KeptOfTest, TheDemosMapHeaderCarriesTheBadgeAndTheParkedProjectsPill) {
  auto [resources, repo] = shopDemo(tmp_);
  Options opts;
  opts.Resources = resources;
  testing::ShellHarness h(tmp_, std::move(opts));
  // Opening goes on in the loop, so this waits until Opening is empty, then draws until the map's
  // title is there. Looking for a chip sooner could miss it merely because the header was not
  // drawn yet.
  auto openDemo = [&] {
    h.app().OpenDemo();
    ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().Opening.empty(); }, "the demo"));
    ASSERT_TRUE(h.app().inDemo()) << h.app().ctl().Err;
    ASSERT_TRUE(testing::DrawUntil(h, [&] { return bool(h.ui().Find("canvas-title")); }, "the demo's map header"));
  };
  // From the start page, nothing parked: the badge only.
  openDemo();
  auto badge = h.ui().Find("demo-badge");
  ASSERT_TRUE(badge);
  EXPECT_TRUE(h.ui().FindText("Demo"));
  EXPECT_FALSE(h.ui().Find("parked-pill"));

  // A real project has no chips.
  ASSERT_TRUE(h.Open(repo));
  auto mine = h.app().ctl().Project();
  ASSERT_TRUE(mine && !mine->Demo);
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return bool(h.ui().Find("canvas-title")); }, "the shop's map header"));
  EXPECT_FALSE(h.ui().Find("demo-badge"));

  // Its set-up agent runs: the demo parks it, and the pill follows the run.
  auto run = std::make_shared<app::Run>();
  // The test keeps its own pointer to this run, so the cases below can change its state in place
  // after the project is parked.
  run->AgentName = "Coder";
  run->RunView.State = "running";
  mine->captureSetup().setup.run = run;
  openDemo();
  ASSERT_EQ(h.app().ctl().Parked(), mine);
  struct Case {
    const char* name;
    std::string step;
    bool waiting;
    std::string words;
  } cases[] = {
      {"setting up", "agent", false, "Coder is setting up " + mine->Name},
      {"waiting for a reply", "agent", true, "Coder needs input on " + mine->Name},
      {"the set-up test failed", "check", false, mine->Name + ": capture test failed"},
  };
  // Each case changes the record and the run, then draws a single frame without opening the demo
  // again. This shows that the pill reads the parked project anew at a draw.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mine->settings.SetupOf.Step = c.step;
    run->RunView.Waiting = c.waiting;
    h.Frame();
    EXPECT_TRUE(h.ui().Find("demo-badge"));
    auto pill = h.ui().Find("parked-pill");
    ASSERT_TRUE(pill);
    // The label belongs to the button and the text below it is a separate node, so both are
    // checked for the same words.
    EXPECT_EQ(pill->label, c.words);
    EXPECT_EQ(pill->tooltip, "Back to " + mine->Name);
    EXPECT_TRUE(h.ui().FindText(c.words));
  }
  // Taken before the click, because afterwards Project() gives the shop and the demo could no
  // longer be reached to ask whether it closed.
  auto demo = h.app().ctl().Project();
  ASSERT_TRUE(h.ui().Click("parked-pill"));
  h.Frame();
  EXPECT_EQ(h.app().ctl().Project(), mine);
  EXPECT_EQ(h.app().ctl().Parked(), nullptr);
  EXPECT_TRUE(demo->Closed());
  EXPECT_FALSE(h.ui().Find("demo-badge"));
  EXPECT_FALSE(h.ui().Find("parked-pill"));
  mine->captureSetup().setup.run = nullptr;
}

// The demo's window: every frame of its map on the lead canvas, its journeys
// in the sidebar, the header's words the map's status, and the badge.
TEST_F(KeptOfTest, TheDemosWindowShowsItsWholeMap) {
  Options opts;
  opts.Resources = shopDemo(tmp_).resources;
  testing::ShellHarness h(tmp_, std::move(opts));
  h.app().OpenDemo();
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().Opening.empty(); }, "the demo"));
  ASSERT_TRUE(h.app().inDemo()) << h.app().ctl().Err;
  auto p = h.app().ctl().Project();
  // The last frame being on screen is part of the wait: a loaded map is not enough, as the canvas
  // may still lack the laid-out frames.
  ASSERT_TRUE(testing::DrawUntil(
      h,
      [&] {
        auto s = p->Snapshot();
        return s.Map && !s.Map->Frames.empty() && !p->map().MapLaying() && h.ws().mapCanvas && h.ws().mapCanvas->cv &&
               h.ws().mapCanvas->cv->FrameOnScreen(s.Map->Frames.back().ID).first;
      },
      "the demo's map on the lead canvas"));
  h.Frame();
  auto map = p->Snapshot().Map;
  canvas::Canvas& cv = *h.ws().mapCanvas->cv;
  size_t drawn = 0;
  // The found flag adds as 0 or 1, so with 8 frames in the map the sum must be 8.
  for (const auto& f : map->Frames) drawn += cv.FrameOnScreen(f.ID).first;
  EXPECT_EQ(drawn, map->Frames.size());

  // The sidebar lists every journey of the map's index.
  ASSERT_TRUE(map->Index);
  ASSERT_FALSE(map->Index->Journeys.empty());
  // Sets, because a journey may stand in more than one section or among the test rows, and the
  // order of the sidebar does not matter here.
  std::set<std::string> listed, indexed;
  for (const auto& sec : h.ws().mapPanes().sidebar.sideData(*p).Sections) {
    for (const auto& j : sec.Journeys) listed.insert(j.ID);
    for (const auto& j : sec.TestRows) listed.insert(j.ID);
  }
  for (const auto& j : map->Index->Journeys) indexed.insert(j.ID);
  EXPECT_EQ(listed, indexed);
  ASSERT_FALSE(map->Journeys.empty());
  EXPECT_TRUE(h.ui().FindText(map->Journeys.front().Title)) << map->Journeys.front().Title;

  // The header says what mapStatus says, with its help as the title's tip.
  auto [words, help] = mapStatus(map->Index->Journeys.size(), *map);
  // Guards the search below, which would prove nothing with empty words.
  ASSERT_FALSE(words.empty());
  EXPECT_TRUE(h.ui().FindText(words)) << words;
  auto title = h.ui().Find("canvas-title");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->tooltip, help);
  EXPECT_TRUE(h.ui().Find("demo-badge"));
}

}  // namespace
}  // namespace tandrel::ui::shell
