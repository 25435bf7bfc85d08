// The brief and capture-agent sheets: titles, what shows before and after
// the question arrives, the workspace switch and the agent menu.
#include "ui/sheets/agents.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/sheets/testing/probe.h"
#include "ui/theme/words.h"

namespace tandrel::ui::sheets {
namespace {

using fw::testing::Harness;
using testing::PillText;

// Each test keeps a sheet record outside the Harness and draws it from the build lambda, so it can
// change the record between steps and see the next build follow. Nodes are looked up by key, text
// or role, and the callbacks write down what reached them. The order of this list matters: the
// menu items are numbered 0 to 2 after it, and "Add Agent…" follows as item 3.
const std::vector<BriefAgent> kAgents = {
    {"coder", "Coder", "Installed"}, {"pilot", "Pilot", "Installed"}, {"npx-x", "X Agent", "From the registry"}};

// The brief sheet on the shop, open, with the three agents and Coder chosen.
BriefSheet shopBrief() {
  // Question stays null, so Start is disabled until a test sets one.
  BriefSheet s;
  s.Open = true;
  s.Project = "shop";
  s.Agents = kAgents;
  s.Agent = "coder";
  return s;
}

TEST(Agents, Titles) {
  struct Case {
    std::string name;
    bool brief;
    std::string kind, agent;
    std::string title, start;
  };
  // Longer than the 48-character limit: the title is expected to hold 47 letters and the ellipsis,
  // 48 characters in all.
  const std::string long_name(60, 'a');
  std::vector<BriefAgent> agents = kAgents;
  agents.push_back({"long", long_name, "Installed"});
  // Carries an invisible direction mark, which the title must spell out as ⟦U+202E⟧ instead of
  // letting it reorder the text. The project name below does the same with U+2067.
  agents.push_back({"rlo", "Good\u202Eevil", "Installed"});
  // An id missing from the list still gives a readable title, and an unknown kind such as "wander"
  // falls back to the heal wording.
  const std::vector<Case> cases = {
      {"brief", true, "", "coder", "Start Coder in sh⟦U+2067⟧op?", "Start Agent"},
      {"brief, unknown id", true, "", "gone", "Start an agent in sh⟦U+2067⟧op?", "Start Agent"},
      {"brief, hidden in the name", true, "", "rlo", "Start Good⟦U+202E⟧evil in sh⟦U+2067⟧op?", "Start Agent"},
      {"heal", false, "heal", "pilot", "Heal capture with Pilot?", "Heal Capture"},
      {"explore", false, "explore", "pilot", "Explore new screens with Pilot?", "Start Exploring"},
      {"other kind", false, "wander", "pilot", "Heal capture with Pilot?", "Heal Capture"},
      {"long name", false, "heal", "long", "Heal capture with " + std::string(47, 'a') + "…?", "Heal Capture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BriefSheet b;
    CaptureAgentSheet a;
    b.Open = a.Open = true;
    b.Project = "sh\u2067op";
    b.Agents = a.Agents = agents;
    b.Agent = a.Agent = c.agent;
    a.Kind = c.kind;
    // The callbacks are empty on purpose: the sheets must build without them.
    Harness h([&](fw::Ui& ui) {
      if (c.brief)
        b.View(ui, {}, {}, {});
      else
        a.View(ui, {}, {}, {});
    }, {900, 800});
    h.Step(2);
    EXPECT_EQ(h.Find("sheet-title")->text, c.title);
    const std::string P = c.brief ? "brief" : "capture-agent";
    EXPECT_EQ(PillText(h, P + "-start"), c.start);
    EXPECT_FALSE(h.Find(P + "-start")->enabled);  // no question yet
  }
}

TEST(Agents, QuestionRows) {
  struct Case {
    std::string name;
    // No value stands for the time before the question arrives.
    std::optional<LaunchQuestion> q;
    bool runs, task;
    std::string where, where_tip, start_tip;
  };
  const LaunchQuestion branch{{"coder", "--task", "heal it"}, "tandrel/heal-1", "/home/ann/.cache/wt/1", false, "Fix the login walk"};
  // Clearing the branch is what switches the workspace caption from the branch name to the
  // shortened folder path with the full path as its tooltip.
  LaunchQuestion folder = branch;
  folder.Branch.clear();
  folder.Where = "/home/ann/src/shop/web";
  folder.Trusted = true;
  const std::string trust = "Trusts this agent command for this project. You'll only be asked once.";
  const std::vector<Case> cases = {
      {"waiting", std::nullopt, false, false, "", "", ""},
      {"worktree, untrusted", branch, true, true, "branch tandrel/heal-1", "", trust},
      {"folder, trusted", folder, true, true, "~/…/shop/web", "/home/ann/src/shop/web", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder case expects a path starting with "~", so the home folder is fixed here, whatever
    // machine runs the test.
    setenv("HOME", "/home/ann", 1);
    CaptureAgentSheet s;
    s.Open = true;
    s.Kind = "heal";
    s.Agents = kAgents;
    s.Agent = "coder";
    if (c.q) s.Question = std::make_shared<LaunchQuestion>(*c.q);
    int starts = 0;
    Harness h([&](fw::Ui& ui) { s.View(ui, {}, [&] { ++starts; }, {}); }, {900, 800});
    h.Step(2);
    EXPECT_EQ(h.Find("capture-agent-runs-row").has_value(), c.runs);
    EXPECT_EQ(h.FindText("Fix the login walk").has_value(), c.task);
    auto where = h.Find("capture-agent-works-where");
    // A missing caption compares as an empty string, which lets the waiting case share these
    // checks.
    EXPECT_EQ(where ? where->text : "", c.where);
    EXPECT_EQ(where ? where->tooltip : "", c.where_tip);
    EXPECT_EQ(h.Find("capture-agent-start")->enabled, c.q.has_value());
    EXPECT_EQ(h.Find("capture-agent-start")->tooltip, c.start_tip);
    if (c.q) {
      // The argument with a space may be drawn as a quoted text of its own or inside the runs
      // node; either passes.
      EXPECT_TRUE(h.FindText("'heal it'") || h.Find("capture-agent-runs")->text.find("heal it") != std::string::npos);
      ASSERT_TRUE(h.Click("capture-agent-start"));
      EXPECT_EQ(starts, 1);
    }
  }
}

TEST(Agents, WorkspaceAndMenu) {
  BriefSheet s = shopBrief();
  std::vector<std::pair<std::string, bool>> chosen;
  int adds = 0;
  // Writes the choice back into the record, as the sheet's owner has to: otherwise a later build
  // would set the track back to the old Folder value.
  ChooseAgentFn choose = [&](const std::string& id, bool folder) {
    chosen.push_back({id, folder});
    s.Agent = id;
    s.Folder = folder;
  };
  Harness h([&](fw::Ui& ui) { s.View(ui, choose, {}, [&] { ++adds; }); }, {900, 800});
  h.Step(2);
  EXPECT_EQ(h.Find("brief-agent-name")->text, "Coder");
  auto seg = h.FindRole(fw::Role::Button, "Project folder");
  ASSERT_TRUE(seg);
  // Clicks the middle of the segment, found by its role and label.
  h.ClickAt({seg->bounds.x + seg->bounds.w / 2, seg->bounds.y + seg->bounds.h / 2});
  // The click itself just moves the track; choose is called by the build that follows, so the test
  // has to step before it checks.
  h.Step(2);
  // Two steps after the click and still one call: a change is reported once, not on every build.
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], (std::pair<std::string, bool>{"coder", true}));

  // "Add Agent…" reaches add agent, never choose.
  ASSERT_TRUE(h.Click("brief-agents"));
  h.Step(2);
  ASSERT_TRUE(h.Find("brief-agents-item-3"));
  // Item 3 comes right after the three agents.
  ASSERT_TRUE(h.Click("brief-agents-item-3"));
  h.Step(2);
  EXPECT_EQ(adds, 1);
  EXPECT_EQ(chosen.size(), 1u);
  EXPECT_EQ(s.Agent, "coder");

  ASSERT_TRUE(h.Click("brief-agents"));
  h.Step(2);
  EXPECT_TRUE(h.FindText("From the registry"));
  ASSERT_TRUE(h.Click("brief-agents-item-2"));
  h.Step(2);
  ASSERT_EQ(chosen.size(), 2u);
  // The folder flag is still true from the earlier switch, so picking an agent doesn't reset the
  // workspace.
  EXPECT_EQ(chosen[1], (std::pair<std::string, bool>{"npx-x", true}));

  // An id not in the list: an empty face.
  s.Agent = "gone";
  h.Step(1);
  EXPECT_EQ(h.Find("brief-agent-name")->text, "");
}

// The open agent list takes Up, Down and Return; a click on it and a pick
// by the pointer leave the keys with the sheet, whose Return then starts.
TEST(Agents, TheAgentListTakesTheKeysAndReturnAfterAPickStarts) {
  BriefSheet s = shopBrief();
  // A question has to be present, or Start would be disabled and the final Return would do
  // nothing.
  s.Question = std::make_shared<LaunchQuestion>(
      LaunchQuestion{{"coder"}, "tandrel/brief-1", "/home/ann/.cache/wt/1", true, ""});
  std::vector<std::string> chosen;
  int starts = 0;
  ChooseAgentFn choose = [&](const std::string& id, bool) {
    chosen.push_back(id);
    s.Agent = id;
  };
  Harness h([&](fw::Ui& ui) { s.View(ui, choose, [&] { ++starts; }, {}); }, {900, 800});
  h.Step(3, 200);
  // Each case starts from Pilot, item 1. One Down gives item 2, "npx-x"; five Downs stop at item
  // 3, "Add Agent…"; two Ups stop at item 0, "coder".
  struct Case {
    const char* name;
    std::vector<const char*> keys;
    const char* picked;  // "" when the list stays open, nothing picked
  } cases[] = {
      {"Down from the agent shown, then Return", {"Down", "Enter"}, "npx-x"},
      {"Down past the end stays on the last", {"Down", "Down", "Down", "Down", "Down", "Space"}, "Add Agent…"},
      {"Up, Up, Return", {"Up", "Up", "Enter"}, "coder"},
      {"Return with no row lit picks nothing", {"Enter"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases change the agent through choose, so the starting row is set again here.
    s.Agent = "pilot";
    chosen.clear();
    h.Step(3, 200);
    ASSERT_TRUE(h.Click("brief-agents"));
    h.Step(3, 200);
    ASSERT_TRUE(h.Find("brief-agents-item-0"));
    for (const char* k : c.keys) ASSERT_TRUE(h.Key(k));
    h.Step(3, 200);
    // This item goes to add agent, which is empty in this test, so the proof is that choose wasn't
    // called.
    if (std::string_view(c.picked) == "Add Agent…") {
      EXPECT_TRUE(chosen.empty());
    } else if (*c.picked) {
      EXPECT_EQ(chosen, std::vector<std::string>{c.picked});
    } else {
      EXPECT_TRUE(chosen.empty());
    }
    // The list must still be open exactly when the case picks nothing.
    EXPECT_EQ(h.Find("brief-agents-item-0").has_value(), !*c.picked);
    if (h.Find("brief-agents-item-0")) {
      // Closes a list left open, so the next case's click opens it afresh.
      ASSERT_TRUE(h.Key("Escape"));
      h.Step(3, 200);
    }
  }
  // A pick by the pointer, then Return: the sheet starts.
  ASSERT_TRUE(h.Click("brief-agents"));
  h.Step(3, 200);
  ASSERT_TRUE(h.Click("brief-agents-item-2"));
  h.Step(3, 200);
  EXPECT_EQ(s.Agent, "npx-x");
  ASSERT_TRUE(h.Key("Enter"));
  h.Step(3, 200);
  // Counted from the start of the test, so this also shows that none of the Return presses inside
  // the list started the agent.
  EXPECT_EQ(starts, 1);
}

// The agent list opened from the keys (the picker reached by Tab) gives
// them back to the picker after a pick by the keys: Space opens it again,
// also after the question is asked afresh for the agent picked.
TEST(Agents, APickByTheKeysLeavesThemOnThePicker) {
  BriefSheet s = shopBrief();
  // Kept apart from the record so the same question can be put back after choose drops it.
  auto asked = std::make_shared<LaunchQuestion>(
      LaunchQuestion{{"coder"}, "tandrel/brief-1", "/home/ann/.cache/wt/1", true, ""});
  s.Question = asked;
  // Dropping the question disables Start until it is set again, as happens while a new one is
  // prepared.
  ChooseAgentFn choose = [&](const std::string& id, bool) {
    s.Agent = id;
    s.Question.reset();  // asked again for the agent picked
  };
  Harness h([&](fw::Ui& ui) { s.View(ui, choose, [] {}, {}); }, {900, 800});
  h.Step(3, 200);
  // The second turn repeats the pick from the agent chosen in the first, Pilot, and so moves on to
  // "npx-x".
  for (const char* turn : {"first", "second"}) {
    SCOPED_TRACE(turn);
    ASSERT_TRUE(h.FocusKey("brief-agents"));
    h.Step(3, 200);
    ASSERT_TRUE(h.Key("Space"));
    h.Step(3, 200);
    ASSERT_TRUE(h.Find("brief-agents-item-0")) << "Space opens the list";
    ASSERT_TRUE(h.Key("Down"));
    ASSERT_TRUE(h.Key("Enter"));
    h.Step(3, 200);
    EXPECT_FALSE(h.Find("brief-agents-item-0"));
    // The returning question makes Start ask for the focus again, which must not take the keys
    // away from the picker.
    s.Question = asked;
    h.Step(3, 200);
    // Sent without focusing anything first: the list can open only if the picker still has the
    // keys.
    ASSERT_TRUE(h.Key("Space"));
    h.Step(3, 200);
    EXPECT_TRUE(h.Find("brief-agents-item-0")) << "Space after the pick opens the list again";
    if (h.Find("brief-agents-item-0")) {
      ASSERT_TRUE(h.Key("Escape"));
      h.Step(3, 200);
    }
  }
}

TEST(Agents, NoAgents) {
  BriefSheet s;
  s.Open = true;
  s.Project = "shop";
  int adds = 0;
  Harness h([&](fw::Ui& ui) { s.View(ui, {}, {}, [&] { ++adds; }); }, {900, 800});
  h.Step(2);
  EXPECT_TRUE(h.FindText("No coding agents configured yet."));
  // With no agents the menu isn't built at all; the message and the add button take its place.
  EXPECT_FALSE(h.Find("brief-agents"));
  ASSERT_TRUE(h.Click("brief-add-agent"));
  EXPECT_EQ(adds, 1);
  // The error is read from the record on every build, so one step is enough to show it.
  s.Err = "The agent's command can't be found.";
  h.Step(1);
  EXPECT_EQ(h.Find("brief-error")->text, s.Err);
  ASSERT_TRUE(h.Click("brief-cancel"));
  // Holds without another step, because Cancel writes straight to the record's Open flag.
  EXPECT_FALSE(s.Open);
}

}  // namespace
}  // namespace tandrel::ui::sheets
