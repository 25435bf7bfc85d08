// A whole epic handed to the scripted ACP agent in a worktree: the prompt
// with the epic's brief, the waits while its plan has open steps, the extra
// passes once every step is done, and the guard against two live runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "acp/testing/scripted_agent.h"
#include "app/agents/agent_runs.h"
#include "app/agents/epic_runs.h"
#include "app/review/plan_ops.h"
#include "app/testing/agents.h"
#include "app/testing/comments.h"
#include "base/format.h"
#include "base/json.h"
#include "base/testing/programs.h"
#include "store/collab/anchors.h"
#include "store/collab/epics.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A session update with a plan of one step. "pending" leaves planDone at 0 of 1, "completed"
// brings it to 1 of 1.
nlohmann::json planOf(std::string_view status) {
  return {{"update",
           {{"sessionUpdate", "plan"},
            {"entries", {{{"content", "Build the receipt"}, {"priority", "medium"}, {"status", status}}}}}}};
}

// Drives gives through a project of CommentModelTest. Ready must run first: it registers the
// scripted agent and plans an epic with one screen, filling the agent_ and epic_ that the other
// helpers and the tests rely on. Ask then puts the question, and Prompts and Entries read back
// what the agent was sent and what the run logged.
class EpicRunTest : public testing::CommentModelTest {
 protected:
  Project& Ready(const nlohmann::json& script) {
    agent_.emplace(script.dump());
    testing::RegisterScripted(::getenv("HOME"), *agent_);
    Project& p = Landed();
    bool done = false;
    p.planEdits().NewPlanEpic("Pay, faster!", "Payments", "now", [&](std::string id, base::Status s) {
      EXPECT_TRUE(s) << s.error().Message();
      epic_ = id;
      done = true;
    });
    Wait(done, "the epic");
    // Both edits report through the same flag. Left at true, it would let the second Wait return
    // before the screen was added.
    done = false;
    store::EpicScreen receipt{.Kind = "new", .Name = "Receipt"};
    p.planEdits().AddEpicScreen(epic_, receipt, [&](base::Status s) {
      EXPECT_TRUE(s) << s.error().Message();
      done = true;
    });
    Wait(done, "the planned screen");
    // The callbacks report on the edits, but a give reads the snapshot, so the epic must be seen
    // there with its screen before a test goes on.
    Until([&] { return p.planEdits().Epics().size() == 1 && p.planEdits().Epics()[0].Screens.size() == 1; },
          "the epic in the snapshot");
    return p;
  }
  // Turns the callback of PrepareEpicGive into a return value. A refusal comes back as a null
  // question with a false status.
  std::pair<std::shared_ptr<GiveQuestion>, base::Status> Ask(std::string_view epic) {
    bool done = false;
    std::pair<std::shared_ptr<GiveQuestion>, base::Status> got;
    app_->Project()->agents().PrepareEpicGive(epic, "scripted", [&](std::shared_ptr<GiveQuestion> q, base::Status st) {
      got = {std::move(q), st};
      done = true;
    });
    Wait(done, "the epic question");
    return got;
  }
  void Until(const std::function<bool()>& pred, std::string_view what) {
    UntilTicking(pred, what, std::chrono::seconds(60));
  }
  std::vector<std::string> Prompts() {
    return testing::PromptTexts(*agent_);
  }
  std::vector<std::string> Entries(const app::Run& run, std::string_view kind) {
    std::vector<std::string> out;
    for (const RunEntry& e : run.RunView.Log) {
      if (e.Kind == kind) out.push_back(e.Text);
    }
    return out;
  }
  // The headings a CommonMark reader finds in the text, as "level text".
  std::string Headings(const std::string& text) {
    // The text goes through a file, so its quotes, backticks and line feeds never pass through the
    // shell.
    const fs::path file = tmp_ / "prompt.md";
    std::ofstream(file) << text;
    // Joins the literal text below each heading node, so a line "# Pay, faster!" comes out as "1
    // Pay, faster!".
    const std::string js =
        "const cm=require('commonmark');const t=require('fs').readFileSync(process.argv[1],'utf8');"
        "const w=new cm.Parser().parse(t).walker();let e,out=[];"
        "while((e=w.next())){if(e.entering&&e.node.type==='heading'){let s='',x;const v=e.node.walker();"
        "while((x=v.next())){if(x.entering&&x.node.literal)s+=x.node.literal}out.push(e.node.level+' '+s)}}"
        "process.stdout.write(out.join('\\n'))";
    return base::testing::Run("NODE_PATH=" + base::testing::ShellQuote(TANDREL_NODE_MODULES) + " node -e " +
                              base::testing::ShellQuote(js) + " " + base::testing::ShellQuote(file.string()))
        .Stdout;
  }

  std::optional<acp::testing::ScriptedAgent> agent_;
  std::string epic_;
};

TEST_F(EpicRunTest, GivenWholeItWaitsOnOpenStepsThenMakesThePasses) {
  const nlohmann::json end_turn = {{"reply", {{"stopReason", "end_turn"}}}};
  // One answer for each turn: an open plan, a finished plan, and a bare end for the extra pass.
  // planDone is read right after a turn ends, so each plan update goes out ahead of its end_turn,
  // with a pause between them.
  Project& p = Ready({{"on",
                       {{"session/prompt",
                         {{planOf("pending"), {{"sleep", 200}}, end_turn},
                          {planOf("completed"), {{"sleep", 200}}, end_turn},
                          {end_turn}}}}}});
  auto [q, st] = Ask(epic_);
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->Epic, epic_);
  EXPECT_TRUE(q->Cards.empty());
  // The prompt holds the epic's page as the whole plan gives it.
  std::optional<plan::Page> whole = plan::BuildPage(epic_, p.planEdits().PlanInput());
  ASSERT_TRUE(whole);
  // The give built its page from the one epic it found in the snapshot, while this page comes from
  // the whole plan; equal prompts show that both ways agree.
  EXPECT_EQ(q->prompt, epicPrompt(p.Snapshot().Blueprint.get(), *whole));
  // The run is in the book as soon as approval returns, so EpicRun finds it without a wait.
  ASSERT_TRUE(p.agents().ApproveGive(q.get()));
  std::shared_ptr<app::Run> run = p.agents().EpicRun(epic_);
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(IsEpic(run.get()));
  EXPECT_EQ(run->Label, "Pay, faster!");

  // The epic is held while the run lives, at the question and at approval.
  const std::string held = base::Sprintf(kEpicHeld, run->AgentName);
  auto [none, busy] = Ask(epic_);
  EXPECT_FALSE(none);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().Message(), held);
  // This question was prepared while the epic was still free, so the refusal has to come from
  // ApproveGive's own call of epicFree. Without that call, a question kept open could start a
  // second run of the same epic.
  auto again = p.agents().ApproveGive(q.get());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), held);

  // A step left pending makes it wait; the reply is the next prompt.
  Until([&] { return run->RunView.Waiting; }, "the wait for the reply");
  EXPECT_EQ(Entries(*run, "asked").back(), "Waiting for your reply");
  p.agents().ReplyRun(*run, "Use the blue button");
  Until([&] { return !Alive(run->RunView.State); }, "the run's end");
  EXPECT_EQ(run->RunView.State, "completed") << run->RunView.Why;
  // One extra pass makes the total 1 + 1 = 2. The reply belongs to pass 1 and gets no pass entry
  // of its own.
  EXPECT_EQ(Entries(*run, "pass"), (std::vector<std::string>{"Pass 1 of 2: Pay, faster!", "Pass 2 of 2: Cleanup"}));
  EXPECT_EQ(run->RunView.Branch, "tandrel/epic-pay-faster");

  auto prompts = Prompts();
  // Pass 1 took two turns, the hand-over and the reply, and pass 2 took one.
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts[0], q->prompt);
  EXPECT_TRUE(prompts[0].starts_with("Tandrel gives you the epic \u201cPay, faster!\u201d (`" + epic_ + "`)"));
  // Both headings come from the brief; the lines put before it must not read as headings.
  EXPECT_EQ(Headings(prompts[0]), "1 Pay, faster!\n2 Screens, in order");
  EXPECT_EQ(prompts[1], "Use the blue button");

  auto records = store::ListAgentRuns(base::Background(), *p.Store());
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ((*records)[0].State, "run_completed");
  // With no cards to name, the stored record points to its epic through the last evidence entry.
  EXPECT_EQ((*records)[0].Evidence.back(), "epic:" + epic_);
  EXPECT_TRUE(!(*records)[0].CommentIDs || (*records)[0].CommentIDs->empty()) << "an epic run holds no cards";

  // An ended run frees the epic; a gone epic is refused.
  EXPECT_TRUE(p.agents().epicFree(epic_));
  // No run has this id, so epicFree lets it pass and the refusal comes from the search of the
  // snapshot.
  auto [gone_q, gone] = Ask("ep_gone");
  EXPECT_FALSE(gone_q);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), "That epic isn't in the project anymore.");
}

// Gives in turn, of a larger and a smaller epic and of one gone between
// them, each build their page over the one the last give kept: every prompt
// still equals the prompt of its page built afresh from the whole plan.
TEST_F(EpicRunTest, GivesInTurnEachPromptTheirOwnPage) {
  // An empty script is enough, since this test asks questions but approves none, and so no run
  // starts.
  Project& p = Ready(nlohmann::json::object());
  std::string big;
  bool done = false;
  p.planEdits().NewPlanEpic("A longer epic of three screens", "Checkout", "next", [&](std::string id, base::Status s) {
    EXPECT_TRUE(s) << s.error().Message();
    big = id;
    done = true;
  });
  Wait(done, "the second epic");
  // Each screen is waited for before the next is added, so the edits don't overlap and done
  // belongs to one at a time.
  for (std::string name : {"Cart", "Address", "Confirmation of the order"}) {
    done = false;
    p.planEdits().AddEpicScreen(big, store::EpicScreen{.Kind = "new", .Name = name}, [&](base::Status s) {
      EXPECT_TRUE(s) << s.error().Message();
      done = true;
    });
    Wait(done, "a planned screen");
  }
  done = false;
  p.planEdits().EditEpic(big, store::EpicEdit{.Why = "Most carts stop here", .NotDoing = "No coupons\nNo gift cards"},
             [&](base::Status s) {
               EXPECT_TRUE(s) << s.error().Message();
               done = true;
             });
  Wait(done, "the brief's fields");
  // The screens and the brief's fields came from separate edits, so the snapshot must show both
  // before the gives begin.
  Until(
      [&] {
        for (const store::Epic& e : p.planEdits().Epics()) {
          if (e.ID == big) return e.Screens.size() == 3 && !e.NotDoing.empty();
        }
        return false;
      },
      "the second epic in the snapshot");
  // The order is the point. The first give fills the kept page with three screens and a list of
  // what is left out, and the one-screen epic must shed them. The missing epic then fails in
  // between, and the last two are built over what remained.
  for (const std::string& id : {big, epic_, std::string("ep_gone"), big, epic_}) {
    SCOPED_TRACE(id);
    auto [q, st] = Ask(id);
    std::optional<plan::Page> whole = plan::BuildPage(id, p.planEdits().PlanInput());
    // Of the ids above only ep_gone has no page, and its give must be refused as well.
    if (!whole) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), "That epic isn't in the project anymore.");
      continue;
    }
    ASSERT_TRUE(st) << st.error().Message();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->epicName, whole->Name);
    EXPECT_EQ(q->prompt, epicPrompt(p.Snapshot().Blueprint.get(), *whole));
  }
}

// The question checks its agent in the catalog kept from the last read,
// which a change of the agents' file makes it read again.
TEST_F(EpicRunTest, TheQuestionFollowsTheAgentsFileOnceItChanged) {
  Ready(nlohmann::json::object());
  const std::string home = ::getenv("HOME");
  // Leaves the app with a catalog read before the changes below, so the later questions have
  // something that can be out of date.
  auto [first, ok] = Ask(epic_);
  ASSERT_TRUE(ok) << ok.error().Message();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Argv.back(), agent_->argv().back());

  // Registered under the id that Ask uses, so the last argument of the command tells which of the
  // two scripts a question found.
  acp::testing::ScriptedAgent other;
  const std::string zed = home + "/.config/zed/settings.json";
  // The cases build on each other, each starting from the file the last one left. "the agent is
  // back" follows a refusal, so it also shows that a refusal doesn't stick.
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string argv_last;  // empty: refused
  } cases[] = {
      {"the same agent runs another script", [&] { testing::RegisterScripted(home, other); }, other.argv().back()},
      {"only another agent is listed", [&] { testing::RegisterScripted(home, other, "other"); }, ""},
      {"the agent is back", [&] { testing::RegisterScripted(home, *agent_); }, agent_->argv().back()},
      {"the file is gone", [&] { fs::remove(zed); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing tells the app of the change: the next question has to notice it by itself.
    c.change();
    auto [q, st] = Ask(epic_);
    // A file without the agent and a missing file end alike, in the refusal for an id that isn't
    // listed.
    if (c.argv_last.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), "That agent isn't in the list.");
      continue;
    }
    ASSERT_TRUE(st) << st.error().Message();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->Argv.back(), c.argv_last);
  }
}

// The prompt appended piece by piece equals the one formatted whole, over
// seeded pages whose names, ids and blueprints hold blanks, quotes,
// backticks, percent signs, line feeds, multi-byte and broken UTF-8.
TEST(EpicPrompt, EqualsTheFormattedPromptOnSeededPages) {
  // "%s" and "%%" would show up a name used as a format string, and the backtick and the curly
  // quote collide with those the prompt puts around names. "\xff" and the cut "\xe2\x80" are
  // broken UTF-8 that must come through byte for byte.
  const std::vector<std::string> bits = {"", "a", "Pay", " ", "%s", "%%", "`", "\u201c", "\n", "\r\n", "\xff",
                                         "\xe2\x80", "#", "> ", "é", "\t", "{}", "\\"};
  // A fixed seed, so with the same standard library a page number in a failure means the same page
  // on the next run.
  std::mt19937 rng(20261230);
  auto text = [&] {
    std::string out;
    // Up to six pieces and possibly none, so empty names and ids come up too.
    for (int n = std::uniform_int_distribution<int>(0, 6)(rng); n > 0; --n) {
      out += bits[std::uniform_int_distribution<size_t>(0, bits.size() - 1)(rng)];
    }
    return out;
  };
  // Not empty at the start, so that the first call with a kept brief already has something to
  // clear.
  std::string kept = "left from before";
  for (int i = 0; i < 300; ++i) {
    plan::Page page;
    page.ID = text();
    page.Name = text();
    page.Why = text();
    page.Area = text();
    page.Appetite = text();
    // i % 4 gives 0 to 3 screens, and i % 3 below leaves the blueprint out of every third page. As
    // 3 and 4 share no factor, each number of screens meets both cases within 12 pages.
    for (int n = i % 4; n > 0; --n) {
      plan::Screen s;
      s.Planned.Kind = n % 2 ? "new" : "changed";
      s.Planned.Name = text();
      page.Screens.push_back(std::move(s));
    }
    std::optional<store::ProjectBlueprint> blueprint;
    if (i % 3) blueprint = store::ProjectBlueprint{.BlueprintID = text(), .Version = text()};
    // The wording is written out again here instead of shared with epicPrompt, so a change to the
    // prompt must be made in both places.
    std::string want = base::Sprintf(
        "Tandrel gives you the epic \u201c%s\u201d (`%s`) of this project's plan, whole. Its brief is below; call "
        "`get_epic` with `%s` for the epic as the plan has it now.\n\n",
        page.Name, page.ID, page.ID);
    if (blueprint) {
      want += base::Sprintf(
          "- This project follows the blueprint `%s` (v%s): call `get_blueprint` first for its commit format, "
          "`AGENTS.md` rules, skills and verification gates.\n",
          blueprint->BlueprintID, blueprint->Version);
    }
    want +=
        "- Build the epic's steps in order, in this folder.\n"
        "- Keep your plan one entry a step, named as the step, and mark each done when you finish it: the person "
        "follows your plan on the epic's page.\n"
        "- Where the brief does not say, past its appetite, or before anything it leaves out, stop and end your turn "
        "with your question; the person answers on the epic's page.\n"
        "- When every step is built, say what you did and how to see it, and end your turn.\n\n";
    want += page.Brief();
    ASSERT_EQ(epicPrompt(blueprint ? &*blueprint : nullptr, page), want) << "page " << i;
    // With the brief written over the last page's, as a give keeps it.
    ASSERT_EQ(epicPrompt(blueprint ? &*blueprint : nullptr, page, kept), want) << "page " << i << ", kept brief";
  }
}

}  // namespace
}  // namespace tandrel::app
