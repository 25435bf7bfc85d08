/*
 * Checks the parked pill in two halves. Hand-made keptSetup values go through parkedPill for words
 * and tones, with no project needed; then a project opened in the harness has its record and run
 * overwritten for each case, and keptOf must read them back.
 */
#include "ui/shell/demo_chips.h"

#include <gtest/gtest.h>

#include "app/project.h"
#include "app/run_book.h"
#include "app/testing/fixtures.h"
#include "ui/shell/testing/harness.h"

namespace tandrel::ui::shell {
namespace {

// Fields a row leaves out are empty or false. The rows pin the order of the choices: a failed
// check or a ready step wins over a waiting run, and waiting counts only while the run is live.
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
  // A queued run counts as live just like a running one, while a failed run does not but still
  // gives its agent's name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p->settings.SetupOf.Agent = "Recorded";
    p->settings.SetupOf.Step = "agent";
    // Every case starts from the same record and no run, so nothing carries over from the case
    // before.
    p->setup.run = nullptr;
    if (c.run) {
      auto run = std::make_shared<app::Run>();
      run->AgentName = c.runAgent;
      run->RunView.State = c.state;
      run->RunView.Waiting = c.waiting;
      p->setup.run = run;
    }
    // Compares the whole value, so the name and step must come through too.
    EXPECT_EQ(keptOf(*p), (keptSetup{.name = p->Name, .agent = c.agent, .step = "agent", .live = c.live,
                                     .waiting = c.waits}));
  }
  // Takes the last made-up run off the project before the harness goes away.
  p->setup.run = nullptr;
}

}  // namespace
}  // namespace tandrel::ui::shell
