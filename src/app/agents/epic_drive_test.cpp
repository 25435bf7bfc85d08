// An epic's work through tandrel-appdrive on a run landed by the built
// tandrel: its task comments, its path board and its giveable cards, and the
// epic given whole to the scripted agent.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "acp/testing/scripted_agent.h"
#include "app/testing/agents.h"
#include "app/testing/drive_test.h"
#include "base/json.h"
#include "base/testing/programs.h"

namespace tandrel::app {
namespace {

using base::JsonValue;
using base::testing::ShellQuote;

class EpicDrive : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    LandComments();
  }
  std::vector<JsonValue> Drive(const std::string& actions) { return DriveAs("Dana", actions); }
};

TEST_F(EpicDrive, AnEpicWithoutPlannedScreensMakesNothing) {
  auto got = Drive("-- plan-do new-epic " +
                   ShellQuote(JsonValue{{"name", "Faster pay"}, {"area", "Payments"}, {"horizon", "now"}}.dump()));
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  const std::string epic = got[1]["id"];
  got = Drive("-- cards-from-plan " + epic + " -- board-from-path " + epic + " -- epic-giveable " + epic +
              " -- cards-from-plan ep_gone -- give-epic " + epic + " nobody");
  ASSERT_EQ(got.size(), 6u);
  EXPECT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  EXPECT_EQ(got[1]["ids"], JsonValue::array());
  EXPECT_EQ(got[2]["error"], "This epic has no planned screens yet.");
  EXPECT_EQ(got[3]["ids"], JsonValue::array());
  EXPECT_EQ(got[4]["error"], "That epic isn't in the project anymore.");
  EXPECT_EQ(got[5]["ok"], false);
  EXPECT_EQ(Sqlite("SELECT count(*) FROM boards"), std::vector<std::string>{"0"});
}

// The scripted agent leaves its one step pending after the first turn, marks
// it completed after the reply, and ends the extra pass at once.
class EpicGiveDrive : public EpicDrive {
 protected:
  void SetUp() override {
    EpicDrive::SetUp();
    app::testing::RegisterScripted(tmp_ / "home", agent_);
  }
  std::vector<JsonValue> Drive(const std::string& actions) {
    return DriveAs("Dana", actions, "HOME=" + ShellQuote(tmp_ / "home") + " TANDREL_HELPER=" + ShellQuote(TANDREL_PROGRAM) + " ");
  }
  acp::testing::ScriptedAgent agent_{R"({"on":{"session/prompt":[
      [{"update":{"sessionUpdate":"plan","entries":[
         {"content":"Build the receipt","priority":"medium","status":"pending"}]}},
       {"sleep":200}, {"reply":{"stopReason":"end_turn"}}],
      [{"update":{"sessionUpdate":"plan","entries":[
         {"content":"Build the receipt","priority":"medium","status":"completed"}]}},
       {"sleep":200}, {"reply":{"stopReason":"end_turn"}}],
      [{"reply":{"stopReason":"end_turn"}}]]}})"};
};

TEST_F(EpicGiveDrive, AnEpicGivenWholeWaitsForTheReplyThenEndsItsPassesOnItsBranch) {
  auto got = Drive("-- plan-do new-epic " +
                   ShellQuote(JsonValue{{"name", "Pay, faster!"}, {"area", "Payments"}, {"horizon", "now"}}.dump()) +
                   " -- plan-input");
  ASSERT_EQ(got.size(), 3u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  const std::string epic = got[1]["id"];
  const JsonValue captured = got[2]["captured"];
  ASSERT_GE(captured.size(), 2u) << got[2].dump();

  // Two changed screens of the landed run and one new, turned into cards.
  std::string screens;
  for (int i = 0; i < 2; ++i) {
    const std::string key = captured[i]["key"], name = captured[i]["name"];
    screens += " -- plan-do add-screen " +
               ShellQuote(JsonValue{{"epic", epic}, {"screen", {{"Kind", "changed"}, {"Name", name}, {"Screen", key}}}}.dump());
  }
  screens += " -- plan-do add-screen " +
             ShellQuote(JsonValue{{"epic", epic}, {"screen", {{"Kind", "new"}, {"Name", "Receipt"}}}}.dump());
  got = Drive(screens + " -- cards-from-plan " + epic);
  ASSERT_EQ(got.size(), 5u);
  for (size_t i : {1, 2, 3, 4}) ASSERT_TRUE(got[i]["ok"].get<bool>()) << got[i].dump();
  EXPECT_EQ(got[4]["ids"].size(), 2u) << "one card a changed screen";
  const JsonValue cards = got[4]["ids"];
  EXPECT_EQ(Sqlite("SELECT count(*) FROM epic_comments WHERE epic_id = '" + epic + "'"),
            std::vector<std::string>{"2"});

  // Given whole: a second give while the run lives is refused with its agent,
  // the run waits on the pending step, and the reply is its next prompt.
  got = Drive("-- epic-giveable " + epic + " -- give-epic " + epic + " scripted -- wait-run last waiting -- give-epic " +
              epic + " scripted -- reply-run last " + ShellQuote("Use the blue button") + " -- wait-run last completed");
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[1]["ids"], cards);
  got.erase(got.begin() + 1);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  EXPECT_FALSE(got[1]["trusted"].get<bool>()) << "the first give is asked and approved";
  ASSERT_TRUE(got[2]["ok"].get<bool>()) << got[2].dump();
  EXPECT_EQ(got[2]["run"]["line"], "Waiting for your reply");
  EXPECT_EQ(got[2]["run"]["id"], got[1]["run"]);
  EXPECT_EQ(got[3]["ok"], false);
  EXPECT_EQ(got[3]["error"], "scripted has this epic now.") << got[3].dump();
  ASSERT_TRUE(got[5]["ok"].get<bool>()) << got[5].dump();
  const JsonValue& run = got[5]["run"];
  EXPECT_EQ(run["label"], "Pay, faster!");
  EXPECT_EQ(run["branch"], "tandrel/epic-pay-faster");
  EXPECT_EQ(run["comments"], JsonValue::array()) << "an epic run holds no cards";
  std::vector<std::string> passes;
  for (const JsonValue& e : run["log"]) {
    if (e["kind"] == "pass") passes.push_back(e["text"]);
  }
  EXPECT_EQ(passes, (std::vector<std::string>{"Pass 1 of 2: Pay, faster!", "Pass 2 of 2: Cleanup"}));

  // What the agent was sent: the epic with its planned screens, the reply,
  // then the extra pass.
  auto prompts = app::testing::PromptTexts(agent_);
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_TRUE(prompts[0].starts_with("Tandrel gives you the epic \u201cPay, faster!\u201d (`" + epic + "`)"))
      << prompts[0];
  for (const std::string& name : {std::string(captured[0]["name"]), std::string(captured[1]["name"]),
                                 std::string("Receipt")}) {
    EXPECT_NE(prompts[0].find(name), std::string::npos) << name << " in\n" << prompts[0];
  }
  EXPECT_EQ(prompts[1], "Use the blue button");
  EXPECT_EQ(Sqlite("SELECT state FROM handoffs"), std::vector<std::string>{"run_completed"});
  auto record = Sqlite("SELECT doc FROM handoffs");
  ASSERT_EQ(record.size(), 1u);
  EXPECT_NE(record[0].find("epic:" + epic), std::string::npos) << record[0];
}

}  // namespace
}  // namespace tandrel::app
