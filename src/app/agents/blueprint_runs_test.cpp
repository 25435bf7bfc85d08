// Blueprint runs with the scripted ACP agent: the refusals in their order,
// the apply brief as the one prompt, the extra passes without a wait, the
// branch and the record, one live run at a time, and a library copy edited
// after import refused before anything runs.
#include "app/agents/blueprint_runs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "acp/testing/scripted_agent.h"
#include "app/agents/agent_runs.h"
#include "app/capture/capture_setup.h"
#include "app/root/app.h"
#include "app/testing/agents.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "blueprint/library.h"
#include "store/collab/anchors.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void writeText(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the caller goes on. Binary mode keeps the bytes as given.
  std::ofstream(p, std::ios::binary) << content;
}

// Each test gets its own source blueprint under tmp_, while open() starts the scripted agent and
// the project. The agent is a member because the app talks to it until the test ends.
class BlueprintRunTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Two stacks and a module; only "api" and "auth" get attached.
    writeText(tmp_ / "bp/blueprint.json",
        R"({"schema":"tandrel.blueprint/1","id":"web-basic","name":"Shop Rules",
      "version":"1.0.0","stacks":{
        "web":{"name":"Web","passes":[{"name":"Web only","prompt":"web pass","on":true}]},
        "api":{"name":"API","passes":[{"name":"Perf","prompt":"api perf","on":true}]}},
      "modules":{"auth":{"name":"Auth","path":"modules/auth"},"pay":{"name":"Pay","path":"modules/pay"}}})");
    writeText(tmp_ / "bp/modules/auth/README.md", "auth");
    writeText(tmp_ / "bp/modules/pay/README.md", "pay");
  }
  // The import puts a copy in the library, which is removed before the base fixture is taken down.
  // The result is ignored, since some tests import nothing.
  void TearDown() override {
    (void)blueprint::Remove("web-basic", "");
    ModelTest::TearDown();
  }

  // The agent is registered and the repository made before the app opens the project. The script
  // decides how the agent answers; the tests that expect a refusal pass an empty one.
  Project& open(std::string_view script) {
    agent_.emplace(script);
    testing::RegisterScripted(::getenv("HOME"), *agent_);
    repo_ = tmp_ / "shop";
    testing::MakeRepo(repo_);
    Options o;
    o.Helper = TANDREL_PROGRAM;
    NewApp(std::move(o));
    OpenAndWait(repo_);
    EXPECT_NE(app_->Project(), nullptr);
    return *app_->Project();
  }

  // Both steps answer through callbacks, so the loop runs until they have. A failed ASSERT leaves
  // just this helper, not the test that called it.
  void importAndAttach(Project& p) {
    bool ended = false;
    app_->ImportBlueprint(tmp_ / "bp", [&](base::Status err, blueprint::Entry) {
      EXPECT_TRUE(err) << err.error().Message();
      ended = true;
    });
    ASSERT_TRUE(loop_.RunUntil([&] { return ended; }, "the import"));
    // Reset for the second callback; otherwise the import's answer would already count as the
    // attachment's.
    ended = false;
    p.captureSetup().AttachBlueprint("web-basic", "", {"api"}, {"auth"}, [&](base::Status err) {
      EXPECT_TRUE(err) << err.error().Message();
      ended = true;
    });
    // Waits for the project to show the blueprint as well as for the callback, because
    // PrepareBlueprintApply reads the attachment from the project's snapshot.
    ASSERT_TRUE(loop_.RunUntil([&] { return ended && p.captureSetup().Blueprint().second; }, "the attachment"));
  }

  // Works for answers given at once and for those posted by the worker. The callback writes to
  // locals by reference, so the function may not return before it has run; a second call is
  // reported as an error.
  std::pair<std::shared_ptr<GiveQuestion>, base::Status> ask(Project& p, std::string_view agent) {
    bool done = false;
    std::pair<std::shared_ptr<GiveQuestion>, base::Status> got{nullptr, base::Ok()};
    p.agents().PrepareBlueprintApply(agent, [&](std::shared_ptr<GiveQuestion> q, base::Status st) {
      EXPECT_FALSE(done) << "called twice";
      got = {std::move(q), st};
      done = true;
    });
    EXPECT_TRUE(loop_.RunUntil([&] { return done; }, "the question"));
    return got;
  }

  void until(const std::function<bool()>& pred, std::string_view what) {
    UntilTicking(pred, what, std::chrono::seconds(90));
  }

  std::vector<std::string> prompts() {
    return testing::PromptTexts(*agent_);
  }

  std::optional<acp::testing::ScriptedAgent> agent_;
  std::string repo_;
};

TEST_F(BlueprintRunTest, RefusalsComeInTheirOrder) {
  Project& p = open("{}");
  // The agent is checked before the attachment.
  auto unknown = ask(p, "nobody");
  ASSERT_FALSE(unknown.second);
  EXPECT_EQ(unknown.second.error().Message(), "That agent isn't in the list.");
  auto none = ask(p, "scripted");
  EXPECT_EQ(none.first, nullptr);
  ASSERT_FALSE(none.second);
  EXPECT_EQ(none.second.error().Message(), "Attach a blueprint to this project first.");
  // Approving no question succeeds and starts nothing, which the next check confirms.
  EXPECT_TRUE(p.agents().ApproveGive(nullptr));
  EXPECT_EQ(p.agents().BlueprintRun(), nullptr);
}

TEST_F(BlueprintRunTest, TheApplyBriefRunsWithoutWaitingThenThePasses) {
  // The first turn lasts until the second approval was tried.
  Project& p =
      open(R"({"on":{"session/prompt":[[{"sleep":1500},{"reply":{"stopReason":"end_turn"}}],
                                               [{"reply":{"stopReason":"end_turn"}}]]}})");
  importAndAttach(p);
  auto [q, st] = ask(p, "scripted");
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->Blueprint, "web-basic");
  EXPECT_EQ(q->blueprintName, "Apply Shop Rules");
  EXPECT_TRUE(q->Cards.empty());
  // Only the attached stack and module reach the brief, unchanged at its end.
  auto loaded = blueprint::Load("web-basic", "");
  ASSERT_TRUE(loaded);
  // Built from the same library copy with the attached choices, so the check follows the
  // manifest's own wording instead of repeating it here.
  const std::string brief = loaded->Manifest.RenderApplyBrief(loaded->Dir, {"api"}, {"auth"});
  EXPECT_TRUE(q->prompt.ends_with(brief)) << q->prompt;
  EXPECT_TRUE(q->prompt.starts_with("Tandrel asks you to apply")) << q->prompt;
  // The module "pay" is in the manifest but wasn't attached, so its path must be absent.
  EXPECT_EQ(q->prompt.find("modules/pay"), std::string::npos) << q->prompt;

  // Taken before the approval with the same settings, to give the expected pass count and the
  // prompts compared at the end.
  const std::vector<AgentPass> passes = p.captureSetup().EffectivePasses(app_->agentSettings);
  ASSERT_TRUE(p.agents().ApproveGive(q.get()));
  auto run = p.agents().BlueprintRun();
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(IsBlueprint(run.get()));
  EXPECT_EQ(run->Label, "Apply Shop Rules");
  EXPECT_EQ(run->RunView.Passes, static_cast<int>(passes.size()) + 1);
  // A second run while the first lives is refused, at preparing and at approval.
  const std::string busy = run->AgentName + " is already applying a blueprint to this project.";
  // The same question is approved again while the agent still sleeps in its first turn, 1500 ms
  // long; without that delay the first run could have ended and the refusal would not come.
  auto again = p.agents().ApproveGive(q.get());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), busy);
  auto asked = ask(p, "scripted");
  ASSERT_FALSE(asked.second);
  EXPECT_EQ(asked.second.error().Message(), busy);

  until([&] { return !Alive(run->RunView.State); }, "the run's end");
  EXPECT_EQ(run->RunView.State, "completed") << run->RunView.Why;
  EXPECT_EQ(run->RunView.Branch, "tandrel/blueprint-web-basic");
  // The agent must have received exactly the apply prompt followed by the passes, in this order
  // and with nothing between them.
  std::vector<std::string> want{q->prompt};
  for (const AgentPass& pass : passes) want.push_back(pass.Prompt);
  EXPECT_EQ(prompts(), want);
  // Passes follow the attached stacks: the prompt of "api" is among them, that of "web" isn't,
  // though both are switched on in the manifest.
  EXPECT_NE(std::ranges::find(want, "api perf"), want.end());
  EXPECT_EQ(std::ranges::find(want, "web pass"), want.end());

  auto records = store::ListAgentRuns(base::Background(), *p.Store());
  ASSERT_TRUE(records);
  // Looks the run up by its id in the stored records, which shows that the result was saved and
  // not just kept in memory.
  auto it =
      std::ranges::find_if(*records, [&](const model::Handoff& h) { return h.ID == run->ID; });
  ASSERT_NE(it, records->end());
  // The stored state carries a "run_" prefix that the live view's "completed" lacks.
  EXPECT_EQ(it->State, "run_completed");
  EXPECT_NE(std::ranges::find(it->Evidence, "blueprint:web-basic"), it->Evidence.end());
  // Once it ended another may start.
  EXPECT_TRUE(ask(p, "scripted").second);
}

TEST_F(BlueprintRunTest, ALibraryCopyEditedAfterImportIsRefused) {
  Project& p = open("{}");
  importAndAttach(p);
  // Changes the library's copy, not the source folder under tmp_. Load then refuses it by name and
  // version.
  writeText(fs::path(blueprint::Folder("web-basic", "1.0.0")) / "modules/auth/README.md", "edited");
  auto [q, st] = ask(p, "scripted");
  EXPECT_EQ(q, nullptr);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("blueprint web-basic@1.0.0 changed on disk"),
            std::string::npos)
      << st.error().Message();
  EXPECT_EQ(p.agents().BlueprintRun(), nullptr);
  // The refusal comes while the question is being prepared, so no run of any kind may have been
  // recorded.
  EXPECT_TRUE(p.agents().Runs().empty());
}

}  // namespace
}  // namespace tandrel::app
