// A find of the Components pane made into an epic with New Epic, then handed
// to the scripted agent from the Plan pane, over the fixture app's project.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "acp/testing/scripted_agent.h"
#include "app/agents/agent_runs.h"
#include "app/review/plan_ops.h"
#include "app/testing/agents.h"
#include "base/format.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/testing/components_fixture.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/workspace.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;

class ComponentsGive : public testing::ComponentsProjectTest {
 protected:
  void SetUp() override {
    ComponentsProjectTest::SetUp();
    ::setenv("TANDREL_HELPER", TANDREL_PROGRAM, 1);
  }
  void TearDown() override {
    ::unsetenv("TANDREL_HELPER");
    ComponentsProjectTest::TearDown();
  }
  // Draws frames, moving the fake clock, until pred holds.
  void Until(ShellHarness& h, const std::function<bool()>& pred, std::string_view what) {
    ASSERT_TRUE(h.loop().RunUntil(
        [&] {
          h.Advance(std::chrono::milliseconds(50));
          h.Frame();
          return pred();
        },
        what, std::chrono::seconds(120)));
  }
  static std::optional<store::CommentView> commentOf(app::Project& p, const std::string& id) {
    auto snap = p.Snapshot();
    if (!snap.View) return std::nullopt;
    for (const auto& c : snap.View->Comments) {
      if (c.ID == id) return c;
    }
    return std::nullopt;
  }
};

TEST_F(ComponentsGive, AFindsNewEpicIsGivenToTheAgentAsOneCardRun) {
  acp::testing::ScriptedAgent agent(R"({"on":{"session/prompt":[[{"reply":{"stopReason":"end_turn"}}]]}})");
  app::testing::RegisterScripted(::getenv("HOME"), agent, "scripted");
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  h.app().ShowComponents();
  ASSERT_TRUE(ws.paneOnShow("components"));
  Until(h, [&] { return ws.mapPanes().comp.data && !ws.mapPanes().comp.loading; }, "the components page");
  ASSERT_TRUE(ws.mapPanes().comp.err.empty()) << ws.mapPanes().comp.err;
  ASSERT_TRUE(ws.mapPanes().comp.data->Index);
  // The fixture's components are not alike enough for a find of their own:
  // the read page is given one naming every component it captured.
  auto page = std::make_shared<app::Components>(*ws.mapPanes().comp.data);
  auto index = std::make_shared<components::Index>(*page->Index);
  components::Find all;
  all.What = "one place";
  all.Looks = 1;
  for (size_t k = 0; k < index->Components.size(); ++k) {
    if (!index->Components[k].States.empty()) all.Components.push_back(static_cast<int64_t>(k));
  }
  ASSERT_FALSE(all.Components.empty());
  index->Finds.push_back(all);
  page->Index = index;
  page->Work.clear();
  page->Pictures.clear();
  // The project's own reloads can still land and read the page again, even
  // after a frame drew the given one: it is put back, dropping any read in
  // flight, until a find is clicked while it is still the page shown.
  auto shown = [&] {
    if (ws.mapPanes().comp.data == page && !ws.mapPanes().comp.loading) return;
    ++ws.mapPanes().comp.reads;
    ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, page, base::Ok());
  };
  shown();
  ASSERT_EQ(ws.mapPanes().comp.data, page);
  const int64_t finds = static_cast<int64_t>(index->Finds.size());

  // Review, choose a find, New Epic: the first find whose components were
  // captured whole becomes an epic of task comments.
  ws.mapPanes().comp.finds = true;
  std::string made;
  for (int64_t i = 0; i < finds && made.empty(); ++i) {
    SCOPED_TRACE(i);
    for (int tries = 0; tries < 10; ++tries) {
      shown();
      h.Frame();
      if (!h.ui().Click(base::Sprintf("component-find-%d", i))) continue;
      h.Frame();
      auto button = h.ui().FindRole(fw::Role::Button, "New Epic");
      if (ws.mapPanes().comp.data != page) continue;
      if (!button) break;
      ws.notice.clear();
      h.ui().ClickAt({button->bounds.x + button->bounds.w / 2, button->bounds.y + button->bounds.h / 2});
      Until(h, [&] { return !ws.mapPanes().comp.making && !ws.notice.empty(); }, "the epic's answer");
      break;
    }
    if (ws.notice.starts_with("Created an epic with ")) made = ws.notice;
  }
  ASSERT_FALSE(made.empty()) << "no find became an epic: " << ws.notice;
  // A reload may show the new epic before it holds its comments: the
  // snapshot is awaited until it holds as many as the notice said.
  Until(h,
        [&] {
          return p.planEdits().Epics().size() == 1 && !p.planEdits().Epics()[0].CommentIDs.empty() &&
                 made == "Created an epic with " +
                             wording::Count(static_cast<int64_t>(p.planEdits().Epics()[0].CommentIDs.size()), "comment") +
                             " in Tasks.";
        },
        "the epic with its comments in the snapshot");
  const store::Epic epic = p.planEdits().Epics()[0];
  Until(h, [&] { return p.agents().EpicGiveable(epic.ID).size() == epic.CommentIDs.size(); }, "the epic's cards");

  // Given from the Plan pane: without its page open the cards go as one card
  // run, asked first; Start starts it and the agent gets every card.
  h.app().ShowPlan();
  h.Frame();
  ASSERT_TRUE(ws.paneOnShow("plan"));
  ws.planPanes().planActions(p).OnGive(epic.ID, "scripted");
  // The question is set by a posted answer and drawn by a later frame.
  Until(h, [&] { return ws.settingsSheets().giving.has_value() && h.ui().Find("give-ask-start").has_value(); }, "the give question");
  EXPECT_TRUE(p.agents().Runs().empty()) << "nothing starts before Start";
  auto started = h.ui().Click("give-ask-start");
  ASSERT_TRUE(started) << started.error().Message();
  h.Frame();
  ASSERT_EQ(p.agents().Runs().size(), 1u);
  auto run = p.agents().Runs().front();
  EXPECT_EQ(std::set<std::string>(run->Comments.begin(), run->Comments.end()),
            std::set<std::string>(epic.CommentIDs.begin(), epic.CommentIDs.end()));
  Until(h, [&] { return !app::Alive(run->RunView.State); }, "the run's end");
  EXPECT_EQ(run->RunView.State, "completed") << run->RunView.Why;

  auto prompts = app::testing::PromptTexts(agent);
  ASSERT_FALSE(prompts.empty());
  for (const std::string& id : epic.CommentIDs) {
    auto c = commentOf(p, id);
    ASSERT_TRUE(c) << id;
    EXPECT_NE(prompts[0].find(c->Text), std::string::npos) << c->Text << " in\n" << prompts[0];
  }
  // Every card of the epic waits for review once the run ended.
  Until(h,
        [&] {
          return std::ranges::all_of(epic.CommentIDs, [&](const std::string& id) {
            auto c = commentOf(p, id);
            return c && c->Status == "needs_review";
          });
        },
        "the cards' status");
}

}  // namespace
}  // namespace tandrel::ui::shell
