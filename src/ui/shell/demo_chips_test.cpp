#include "ui/shell/demo_chips.h"

#include <gtest/gtest.h>

namespace tandrel::ui::shell {
namespace {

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

}  // namespace
}  // namespace tandrel::ui::shell
