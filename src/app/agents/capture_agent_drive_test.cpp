// Blueprint and capture-agent runs through the built tandrel-appdrive: a
// blueprint imported and attached by `tandrel blueprint`, its apply brief the
// one the agent drive prints, the run's branch and record read with sqlite3;
// an explore question and its approval; a capture of the test web app healed,
// and one explored, by the scripted agent, tested with the built-in recorder
// and Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "acp/testing/scripted_agent.h"
#include "app/testing/agents.h"
#include "app/testing/drive_test.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"
#include "text/unicode.h"

namespace tandrel::app {
namespace {

using base::JsonValue;
using base::testing::ShellQuote;

std::string fileText(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class CaptureAgentDrive : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    repo_ = tmp_ / "shop";
    root_ = testing::MakeRepo(repo_);
    testing::RegisterScripted(tmp_ / "home", agent_);
  }
  std::vector<JsonValue> Drive(const std::string& actions) {
    return DriveAs("Dana", actions,
                   "HOME=" + ShellQuote(tmp_ / "home") + " TANDREL_HELPER=" + ShellQuote(TANDREL_PROGRAM) + " ");
  }

  acp::testing::ScriptedAgent agent_{
      R"({"on":{"session/prompt":[{"reply":{"stopReason":"end_turn"}}]}})"};
};

TEST_F(CaptureAgentDrive, TheAttachedBlueprintIsAppliedOnItsBranch) {
  const std::string bp = tmp_ / "bp";
  gitx::testing::WriteFile(bp + "/blueprint.json",
                           R"({"schema":"tandrel.blueprint/1","id":"web-basic",
    "name":"Fixture","version":"1.0.0","stacks":{"web":{"name":"Web"},"api":{"name":"API"}}})");
  auto cli =
      base::testing::Run(std::string(TANDREL_PROGRAM) + " blueprint import " + ShellQuote(bp) + " && " +
                         TANDREL_PROGRAM + " blueprint attach web-basic --project " + ShellQuote(repo_) +
                         " --stack web >/dev/null && echo attached");
  ASSERT_EQ(cli.Stdout.substr(cli.Stdout.size() - 9), "attached\n") << cli.Stdout;
  auto brief = base::testing::Run("cd " + ShellQuote(repo_) + " && " + TANDREL_AGENTDRIVE + " brief");
  ASSERT_EQ(brief.Status, 0) << brief.Stdout;

  auto got = Drive("-- agent-settings " + ShellQuote(R"({"passes":[]})") + " -- apply-blueprint scripted" +
                   " -- wait-run last completed -- apply-blueprint nobody");
  ASSERT_EQ(got.size(), 5u);
  ASSERT_TRUE(got[2]["ok"].get<bool>()) << got[2].dump();
  EXPECT_EQ(got[2]["label"], "Apply Fixture");
  const std::string prompt = got[2]["prompt"];
  EXPECT_TRUE(prompt.ends_with(brief.Stdout)) << prompt << "\n---\n" << brief.Stdout;
  ASSERT_TRUE(got[3]["ok"].get<bool>()) << got[3].dump();
  EXPECT_EQ(got[3]["run"]["branch"], "tandrel/blueprint-web-basic");
  EXPECT_EQ(got[3]["run"]["waiting"], false);
  EXPECT_EQ(got[4]["error"], "That agent isn't in the list.");
  EXPECT_EQ(Sqlite("SELECT state FROM handoffs"), std::vector<std::string>{"run_completed"});
  auto evidence = Sqlite("SELECT doc FROM handoffs");
  ASSERT_EQ(evidence.size(), 1u);
  EXPECT_NE(evidence[0].find("blueprint:web-basic"), std::string::npos) << evidence[0];
}

TEST_F(CaptureAgentDrive, AnExploreQuestionIsApprovedOnce) {
  auto got =
      Drive("-- explore scripted folder -- approve-capture-agent -- approve-capture-agent -- runs");
  ASSERT_EQ(got.size(), 5u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  EXPECT_EQ(got[1]["kind"], "explore");
  EXPECT_EQ(got[1]["where"], repo_);
  EXPECT_EQ(got[1]["summary"],
            "Explore newly added and unreached screens and add them to the capture script.");
  ASSERT_TRUE(got[2]["ok"].get<bool>()) << got[2].dump();
  EXPECT_EQ(got[3]["error"], "no capture-agent question is held");
  ASSERT_EQ(got[4]["runs"].size(), 1u);
  EXPECT_EQ(got[4]["runs"][0]["label"], "Explore new screens");
}

// A repository holding the test web app, for the runs that capture it for real.
class WebAppDrive : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    if (!std::filesystem::exists("/usr/bin/chromium") || !base::testing::HaveProgram("node") ||
        !base::testing::HaveProgram("sqlite3")) {
      GTEST_SKIP() << "needs chromium, node and sqlite3 (scripts/setup installs them)";
    }
    repo_ = tmp_ / "shop";
    root_ = testing::MakeRepo(repo_);
    for (const char* file : {"serve.mjs", "index.html"}) {
      std::filesystem::copy_file(std::string(TANDREL_E2E "/webapp/") + file, repo_ + "/" + file);
    }
  }
};

// The test web app with its own capture script, captured fine at one commit
// and broken by the next, which renames the e-mail field the script fills.
class HealDrive : public WebAppDrive {
 protected:
  void SetUp() override {
    WebAppDrive::SetUp();
    if (IsSkipped()) return;
    // A missing field fails its step after 5 s rather than the recorder's minute.
    std::string script = fileText(TANDREL_E2E "/capture/capture.mjs");
    const std::string fill = R"({ label: "E-mail" }, text: "ann@example.com")";
    const size_t at = script.find(fill);
    ASSERT_NE(at, std::string::npos) << "the e-mail step of the capture script";
    script.insert(at + fill.size(), ", timeoutMs: 5000");
    gitx::testing::WriteFile(repo_ + "/.tandrel/capture.mjs", script);
    gitx::testing::WriteFile(repo_ + "/.tandrel/capture.json", config_);
    gitx::testing::Sh(repo_, "git add -A && git commit -qm 'Capture the sign-in'");
    std::string page = fileText(repo_ + "/index.html");
    const size_t label = page.find("E-mail <input");
    ASSERT_NE(label, std::string::npos);
    page.replace(label, 6, "Email address");
    gitx::testing::WriteFile(repo_ + "/index.html", page);
    gitx::testing::Sh(repo_, "git commit -qam 'Rename the e-mail field'");
    testing::RegisterScripted(tmp_ / "home", agent_);
  }
  // The text of the prompt's section titled title: its fenced block's lines,
  // the fence as long as it is.
  static std::string block(const std::string& prompt, const std::string& title) {
    const std::string head = "\n## " + title + "\n\n";
    const size_t from = prompt.find(head);
    if (from == std::string::npos) return "(no section " + title + ")";
    const size_t fence_at = from + head.size();
    const std::string fence = prompt.substr(fence_at, prompt.find_first_not_of('`', fence_at) - fence_at);
    const size_t begin = fence_at + fence.size() + 5;  // "text\n"
    if (fence.size() < 3 || prompt.compare(begin - 5, 5, "text\n") != 0) return "(no code block in " + title + ")";
    const size_t end = prompt.find("\n" + fence + "\n", begin);
    return end == std::string::npos ? "(an open code block in " + title + ")" : prompt.substr(begin, end - begin);
  }
  std::vector<JsonValue> Drive(const std::string& actions) {
    return DriveAs("Dana", actions,
                   "HOME=" + ShellQuote(tmp_ / "home") + " TANDREL_HELPER=" + ShellQuote(TANDREL_PROGRAM) + " ");
  }

  const std::string config_ =
      R"({"schema":"tandrel.project-capture/1","command":["node",".tandrel/capture.mjs","."]})";
  // Three turns that leave the capture broken, then, after the reply, the
  // recording tools asked for a host not approved and for the approved one,
  // and the fix.
  acp::testing::ScriptedAgent agent_{R"({"on":{"session/prompt":[
      [{"reply":{"stopReason":"end_turn"}}],
      [{"reply":{"stopReason":"end_turn"}}],
      [{"reply":{"stopReason":"end_turn"}}],
      [{"mcp":"record_start","arguments":{"base_url":"https://other.example"}},
       {"mcp":"record_start","arguments":{"base_url":"https://z.example"}},
       {"mcp":"record_finish","arguments":{"session_id":"$last.sessionId","status":"cancelled"}},
       {"edit":".tandrel/capture.mjs","old":"label: \"E-mail\"","new":"label: \"Email address\""},
       {"reply":{"stopReason":"end_turn"}}]]}})"};
};

TEST_F(HealDrive, TheFailedCaptureIsFixedInTheWorktreeAfterTwoFixPromptsAndTheReply) {
  const std::string reply = "The field is called Email address now.";
  auto got = Drive("-- approve-hosts z.example -- prepare-capture -- approve -- wait-capture --timeout 300000"
                   " -- capture-status -- report -- heal scripted -- approve-capture-agent"
                   " -- wait-run last waiting --timeout 600000 -- reply-run last " + ShellQuote(reply) +
                   " -- wait-run last completed --timeout 600000");
  ASSERT_EQ(got.size(), 12u);
  for (size_t i = 1; i < got.size(); ++i) ASSERT_TRUE(got[i]["ok"].get<bool>()) << i << ": " << got[i].dump();
  ASSERT_EQ(got[5]["capture"]["outcome"], "failed") << got[5].dump();

  // The question: the failure, the commits since and the configuration, each
  // one code block of exactly its text.
  const JsonValue& heal = got[7];
  EXPECT_EQ(heal["branch"], "tandrel/heal-capture");
  EXPECT_EQ(heal["verifiesConfig"], true);
  EXPECT_EQ(heal["summary"], "Inspect the failed capture, fix the capture script, and re-verify it.");
  const std::string prompt = heal["prompt"], command = heal["command"];
  EXPECT_EQ(command, std::string(TANDREL_PROGRAM) + " record run --project .");
  EXPECT_TRUE(prompt.starts_with("# Heal Tandrel capture for shop\n\n")) << prompt;
  EXPECT_NE(prompt.find("\nApproved external hosts: `z.example` (loopback is always allowed).\n"),
            std::string::npos)
      << prompt;
  const std::string whole_report = got[6]["report"];
  const std::string report(text::TrimSpace(whole_report));
  EXPECT_EQ(block(prompt, "Failure report"), report) << prompt;
  EXPECT_NE(report.find("E-mail"), std::string::npos) << report;
  const std::string whole_log = gitx::testing::ShOut(repo_, "git log -n 5 --stat --oneline");
  const std::string log(text::TrimSpace(whole_log));
  EXPECT_EQ(block(prompt, "Recent git changes"), log);
  EXPECT_NE(log.find("Rename the e-mail field"), std::string::npos);
  EXPECT_EQ(block(prompt, "Current .tandrel/capture.json"), config_);

  // Two failed tests go back to the agent with the command to run; the third
  // waits for the person, whose reply is the agent's next prompt.
  EXPECT_EQ(got[9]["run"]["line"], "Capture test still failed. Reply to continue.") << got[9].dump();
  auto prompts = app::testing::PromptTexts(agent_);
  ASSERT_EQ(prompts.size(), 4u);
  EXPECT_EQ(prompts[0], prompt);
  for (size_t i : {1, 2}) {
    EXPECT_TRUE(prompts[i].starts_with("Tandrel tested your capture script and it failed:\n\n- ")) << prompts[i];
    EXPECT_NE(prompts[i].find("\n```sh\n" + command + "\n```\n"), std::string::npos) << prompts[i];
  }
  EXPECT_EQ(prompts[3], reply);

  // The agent's fix is in its worktree only, and the fourth test passed.
  const JsonValue& run = got[11]["run"];
  EXPECT_EQ(run["label"], "Heal capture");
  EXPECT_EQ(run["branch"], "tandrel/heal-capture");
  EXPECT_EQ(run["why"], "");
  const std::string folder = run["folder"];
  ASSERT_NE(folder, repo_);
  EXPECT_NE(fileText(folder + "/.tandrel/capture.mjs").find(R"(label: "Email address")"), std::string::npos);
  EXPECT_NE(fileText(repo_ + "/.tandrel/capture.mjs").find(R"(label: "E-mail")"), std::string::npos);
  std::vector<std::string> notes;
  for (const JsonValue& e : run["log"]) {
    if (e["kind"] == "note") notes.push_back(e["text"]);
  }
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "Testing capture script\u2026"), 4) << run["log"].dump();
  EXPECT_EQ(Sqlite("SELECT state FROM handoffs"), std::vector<std::string>{"run_completed"});

  // The agent's recording server is the helper's "mcp --record" with the host.
  JsonValue servers;
  for (const std::string& l : agent_.Log()) {
    if (l.starts_with("recv ") && l.find("\"method\":\"session/new\"") != std::string::npos) {
      servers = JsonValue::parse(l.substr(5))["params"]["mcpServers"];
    }
  }
  ASSERT_EQ(servers.size(), 1u) << servers.dump();
  EXPECT_EQ(servers[0]["command"], TANDREL_PROGRAM);
  EXPECT_EQ(servers[0]["args"], JsonValue::array({"mcp", "--project", repo_, "--agent", "scripted", "--record",
                                                  "--allow-host", "z.example"}));

  // Its recording tools start only for the approved host.
  std::vector<std::pair<std::string, JsonValue>> calls;
  for (const std::string& l : agent_.Log()) {
    if (!l.starts_with("mcp ")) continue;
    const size_t space = l.find(' ', 4);
    calls.emplace_back(l.substr(4, space - 4), JsonValue::parse(l.substr(space + 1), nullptr, false));
  }
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].second["isError"], true) << calls[0].second.dump();
  EXPECT_NE(calls[0].second.dump().find("is not a local address or an approved host"), std::string::npos)
      << calls[0].second.dump();
  EXPECT_NE(calls[1].second.value("isError", false), true) << calls[1].second.dump();
  EXPECT_EQ(calls[2].first, "record_finish");
  EXPECT_EQ(calls[2].second["structuredContent"]["status"], "cancelled") << calls[2].second.dump();

  // The command the agent was given passes in its worktree.
  auto again = base::testing::Run("cd " + ShellQuote(folder) + " && " + command + " 2>&1");
  EXPECT_EQ(again.Status, 0) << again.Stdout;
}

// The test web app without a capture configuration, explored by the
// scripted agent: its first turn leaves none, so the run waits; after the
// reply it writes the configuration and the web app's capture script in its
// worktree's capture folder.
class ExploreDrive : public WebAppDrive {
 protected:
  void SetUp() override {
    WebAppDrive::SetUp();
    if (IsSkipped()) return;
    gitx::testing::Sh(repo_, "git add -A && git commit -qm 'The shop'");
    const JsonValue write_script{{"write", ".tandrel/capture.mjs"},
                                 {"text", fileText(TANDREL_E2E "/capture/capture.mjs")}};
    const JsonValue write_config{{"write", ".tandrel/capture.json"}, {"text", config_}};
    const JsonValue end{{"reply", {{"stopReason", "end_turn"}}}};
    const JsonValue script{
        {"on", {{"session/prompt", JsonValue::array({JsonValue::array({end}),
                                                    JsonValue::array({write_script, write_config, end})})}}}};
    agent_.emplace(script.dump());
    testing::RegisterScripted(tmp_ / "home", *agent_);
  }

  const std::string config_ =
      R"({"schema":"tandrel.project-capture/1","command":["node",".tandrel/capture.mjs","."]})";
  std::optional<acp::testing::ScriptedAgent> agent_;
};

TEST_F(ExploreDrive, AnAgentLeavingNoConfigurationIsWaitedForThenItsScriptIsTestedInItsWorktree) {
  const std::string reply = "Write the capture script now.";
  auto got = DriveAs("Dana",
                     "-- explore scripted -- approve-capture-agent -- wait-run last waiting --timeout 600000"
                     " -- reply-run last " + ShellQuote(reply) + " -- wait-run last completed --timeout 600000",
                     "HOME=" + ShellQuote(tmp_ / "home") + " TANDREL_HELPER=" + ShellQuote(TANDREL_PROGRAM) + " ");
  ASSERT_EQ(got.size(), 6u);
  for (size_t i = 1; i < got.size(); ++i) ASSERT_TRUE(got[i]["ok"].get<bool>()) << i << ": " << got[i].dump();
  const std::string prompt = got[1]["prompt"];
  EXPECT_TRUE(prompt.starts_with("# Explore new and unreached screens for shop\n\n")) << prompt;
  EXPECT_NE(prompt.find("\n## Capture entrypoint\n\nNo `capture.json` exists yet. Crystallise the explored "
                        "journeys into `.tandrel/capture.json` and `.tandrel/CAPTURE.md`.\n"),
            std::string::npos)
      << prompt;
  EXPECT_EQ(got[3]["run"]["line"], "Waiting for your reply") << got[3].dump();
  EXPECT_EQ(got[3]["run"]["log"].dump().find("Testing capture script"), std::string::npos)
      << "nothing to test before the agent wrote a configuration";
  auto prompts = app::testing::PromptTexts(*agent_);
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0], prompt);
  EXPECT_EQ(prompts[1], reply);

  // What the agent wrote is in its worktree only, and passed the test once.
  const JsonValue& run = got[5]["run"];
  EXPECT_EQ(run["label"], "Explore new screens");
  EXPECT_EQ(run["branch"], "tandrel/explore-screens");
  const std::string folder = run["folder"];
  ASSERT_NE(folder, repo_);
  EXPECT_EQ(fileText(folder + "/.tandrel/capture.json"), config_);
  EXPECT_FALSE(std::filesystem::exists(repo_ + "/.tandrel/capture.json"));
  int tests = 0;
  for (const JsonValue& e : run["log"]) tests += e["kind"] == "note" && e["text"] == "Testing capture script\u2026";
  EXPECT_EQ(tests, 1) << run["log"].dump();
  EXPECT_EQ(Sqlite("SELECT state FROM handoffs"), std::vector<std::string>{"run_completed"});
}

}  // namespace
}  // namespace tandrel::app
