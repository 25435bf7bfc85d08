// The add-agent sheet over a real model and a registry feed served over
// loopback HTTPS: the list, the consent page of each kind of plan, installs
// that end in the sheet or after it went, stops, stale answers, refusals and
// an outsized feed.
#include "ui/shell/settings/add_agent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agentcatalog/registry.h"
#include "agentcatalog/testing/feed_server.h"
#include "agentcatalog/testing/finder.h"
#include "agentcatalog/verify.h"
#include "agentcatalog/zed.h"
#include "app/testing/fixtures.h"
#include "paths/testing/env_var.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/welcome.h"

namespace tandrel::ui::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ShellHarness;
using testing::ShellTest;

TEST(AddAgentWords, TheConsentPageOfEachKindOfPlan) {
  // HOME matches the start of the binary plan's folder, which is what lets KeptIn begin with "~".
  paths::testing::EnvVar home{"HOME", "/home/ann"};
  agentcatalog::Plan binary{.ID = "tool", .Name = "Tool", .Version = "2.0", .Kind = "binary",
                            .Authors = {"Ann", "Bob"}, .Repository = "https://example.com/tool", .License = "MIT",
                            .URL = "https://example.com/tool.tar.gz", .Checksum = "ab12",
                            .Folder = "/home/ann/.local/share/tandrel/agents/tool/2.0"};
  // The last argument holds a space, so the expected command line must quote it; the other
  // arguments stay bare, each on a line of its own.
  agentcatalog::Plan npx{.ID = "noder", .Name = "Noder", .Version = "1.0", .Kind = "npx",
                         .Argv = {"/usr/bin/npx", "-y", "@n/noder", "--flag=a b"}};
  struct Case {
    std::string name;
    agentcatalog::Plan plan;
    sheets::AddConsent want;
  };
  // The wanted values are positional: after the license come Runs, Downloads, Checksum, KeptIn and
  // Note. A download therefore has an empty Runs, and the package runner has only Runs filled
  // after its name and version.
  const Case cases[] = {
      {"a download", binary,
       {"Tool", "2.0", "Ann, Bob", "https://example.com/tool", "MIT", "", "https://example.com/tool.tar.gz", "ab12",
        "~/.local/share/tandrel/agents/tool/2.0", ""}},
      {"a package runner", npx,
       {"Noder", "1.0", "", "", "", "/usr/bin/npx \\\n  -y \\\n  @n/noder \\\n  '--flag=a b'", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sheets::AddConsent got = consentOf(c.plan);
    EXPECT_EQ(std::tie(got.Name, got.Version, got.Authors, got.Repository, got.License),
              std::tie(c.want.Name, c.want.Version, c.want.Authors, c.want.Repository, c.want.License));
    EXPECT_EQ(got.Runs, c.want.Runs);
    EXPECT_EQ(std::tie(got.Downloads, got.Checksum, got.KeptIn), std::tie(c.want.Downloads, c.want.Checksum, c.want.KeptIn));
    EXPECT_EQ(got.Note, "");
  }
}

// With nothing done the words are empty whatever the total. A total of -1 or 0 counts as unknown
// and drops the "of". Units are thousands: 2048 bytes read 2.0 KB and 4096 read 4.1 KB.
TEST(AddAgentWords, ProgressFromTheFirstByte) {
  struct Case {
    int64_t done, total;
    std::string want;
  };
  const Case cases[] = {
      {0, -1, ""},
      {0, 5000, ""},
      {2048, -1, "Downloading 2.0 KB"},
      {2048, 0, "Downloading 2.0 KB"},
      {2048, 4096, "Downloading 2.0 KB of 4.1 KB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
    EXPECT_EQ(downloadWords(app::AgentInstall{.Running = true, .ID = "x", .Name = "X", .Done = c.done, .Total = c.total}),
              c.want);
  }
}

// An npx agent, a checksummed tar.gz agent, one whose download the server
// holds until released, and one whose checksum is wrong.
class AddAgent : public ShellTest {
 protected:
  // The order matters: the client needs the CA file of a server that exists, and the offers carry
  // sum_, so both are set before serve is called.
  void SetUp() override {
    ShellTest::SetUp();
    feed_ = std::make_unique<agentcatalog::testing::FeedServer>(tmp_.Path());
    client_ = httpget::Client{feed_->CAFile()};
    sum_ = feed_->Sum();
    // "wrong" names the same archive as "tool" and differs in its checksum of 64 zeros, so the
    // checksum is what makes its install fail.
    serve({binary("tool", "Tool", "/tool.tar.gz", sum_), binary("held", "Held", "/held.tar.gz", sum_),
           binary("wrong", "Wrong", "/tool.tar.gz", std::string(64, '0'))});
  }
  void TearDown() override {
    feed_->Stop();
    ShellTest::TearDown();
  }

  // The version can be set because it also becomes the last part of the install folder, which the
  // test of an escaping folder relies on.
  std::string binary(const std::string& id, const std::string& name, const std::string& path, const std::string& sum,
                     const std::string& version = "2.0") {
    return feed_->Binary(id, name, path, sum, version);
  }
  // The npx agent "noder" and then these.
  void serve(const std::vector<std::string>& more) { feed_->Serve(agentcatalog::testing::FeedServer::Feed(more)); }

  // The fetch reads feed_ and client_ through this when it runs, so a test may call serve again
  // after making its options. The finder knows npx alone, which keeps the plans independent of the
  // programs on the machine.
  Options opts() {
    Options o;
    o.FetchRegistry = [this](const base::Context& ctx) {
      return agentcatalog::fetch(ctx, client_, feed_->URL("/registry.json"), 30s);
    };
    o.DownloadClient = client_;
    o.LookPath = agentcatalog::testing::Only({"npx"});
    return o;
  }
  // Opens the sheet in the main window and waits for its list.
  void Listed(ShellHarness& h) {
    // The sheet loads its list through the loop, so the wait comes first; the frame after it draws
    // the offers whose buttons the tests click. A failed ASSERT here ends this helper only, not
    // the test that called it.
    h.app().ShowAddAgent();
    ASSERT_TRUE(h.app().ws().settingsSheets().addAgent.Open);
    ASSERT_TRUE(h.loop().RunUntil([&] { return !h.app().ws().settingsSheets().addAgent.Loading; },
                                  "the registry's list"));
    h.Frame();
  }
  // Picks an offer by its button and waits for its consent page.
  void Chosen(ShellHarness& h, const std::string& id) {
    ASSERT_TRUE(h.ui().Click("add-agent-" + id + "-choose")) << id;
    // The click sets Choosing at once, and the answer clears it whether the plan came or was
    // refused. Waiting for it to be empty thus says the answer is in, not that there is a consent
    // page.
    EXPECT_EQ(h.app().ws().settingsSheets().addAgent.Choosing, id);
    ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ws().settingsSheets().addAgent.Choosing.empty(); }, "the plan"));
    h.Frame();
  }
  void WaitHeld() { ASSERT_TRUE(feed_->WaitHeld(60s)); }
  void Release() { feed_->Release(); }
  // Find gives a pair whose second member says whether the agent is in the catalog.
  bool installed(ShellHarness& h, const std::string& id) { return h.app().ctl().readAgents().Find(id).second; }

  std::unique_ptr<agentcatalog::testing::FeedServer> feed_;
  std::string sum_;
  httpget::Client client_;
};

TEST_F(AddAgent, ListsTheRegistryAndShowsWhatEachPlanDoes) {
  // The agents' folder is under the data folder, here under the home folder.
  paths::testing::EnvVar home{"HOME", tmp_.Path()};
  ShellHarness h(tmp_, opts());
  Listed(h);
  // A reference to the member itself. openAddAgent assigns a fresh value into it, so the reference
  // stays valid when the sheet is closed and opened again.
  auto& s = h.app().ws().settingsSheets().addAgent;
  std::vector<std::pair<std::string, std::string>> how;
  for (const auto& o : s.Offers) how.emplace_back(o.ID, o.How);
  // The offers keep the order of the feed, with "noder" ahead of those given to serve.
  EXPECT_EQ(how, (std::vector<std::pair<std::string, std::string>>{
                     {"noder", "npx"}, {"tool", "Download"}, {"held", "Download"}, {"wrong", "Download"}}));
  EXPECT_EQ(s.ListError, "");
  EXPECT_TRUE(h.ui().Find("add-agent-sheet"));
  EXPECT_TRUE(h.app().SheetShowing());

  Chosen(h, "tool");
  ASSERT_TRUE(s.Consent);
  EXPECT_EQ(s.Consent->Downloads, feed_->URL("/tool.tar.gz"));
  EXPECT_EQ(s.Consent->Checksum, sum_);
  // HOME is the test's own folder here, so the data folder inside it is shown as "~/data".
  EXPECT_EQ(s.Consent->KeptIn, "~/data/agents/tool/2.0");
  EXPECT_EQ(s.Consent->Runs, "");
  EXPECT_EQ(s.Consent->Authors, "Ann");
  EXPECT_TRUE(h.ui().FindText(sum_));
  // Consent starts nothing.
  EXPECT_FALSE(h.app().ctl().AgentInstall().Running);

  // Called directly instead of through a button. The new plan replaces the consent of "tool" as a
  // whole, so Runs is filled and Downloads is empty again.
  h.app().ws().settingsSheets().chooseAgent("noder");
  ASSERT_TRUE(h.loop().RunUntil([&] { return s.Choosing.empty(); }, "the npx plan"));
  ASSERT_TRUE(s.Consent);
  EXPECT_EQ(s.Consent->Runs, "/usr/bin/npx \\\n  -y \\\n  @n/noder \\\n  --acp");
  EXPECT_EQ(s.Consent->Downloads, "");
}

TEST_F(AddAgent, EditorAgentsLeftOutAreCountedWithWhy) {
  // Set before the settings path is asked for, so that the path is worked out with HOME at the
  // test's folder. The file is written before the harness starts, so the catalog finds it there.
  paths::testing::EnvVar home{"HOME", tmp_.Path()};
  const std::string zed = agentcatalog::ZedSettingsPath();
  std::filesystem::create_directories(std::filesystem::path(zed).parent_path());
  std::ofstream(zed) << R"({"agent_servers":{"MyAgent":{"command":"a"},"my agent":{"command":"b"}}})";
  ShellHarness h(tmp_, opts());
  Listed(h);
  const auto row = h.ui().Find("add-agent-left-out");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text, "2 configured agents were left out");
  // One name breaks the rule by its capitals, the other by its space. Both get the same reason, on
  // a line each in the tooltip.
  const std::string why = " its name isn't a plain id (1 to 64 lower-case letters, digits, dots, underscores or "
                          "hyphens, starting with a letter or digit)";
  EXPECT_EQ(row->tooltip, "MyAgent:" + why + "\nmy agent:" + why);
}

TEST_F(AddAgent, InstallsReachInstalledOrFailOnABadChecksum) {
  ShellHarness h(tmp_, opts());
  const std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  // With a project open, sayNotice writes to the notice line as well as to the start page, so both
  // are compared with the same words below.
  ASSERT_TRUE(h.Open(repo));
  struct Case {
    std::string id;
    bool open, failed;
    std::string error, notice;
  };
  // The failure comes first, while both notices are still empty, so it can show that a failure
  // told inside the sheet leaves them that way. The success then closes the sheet and sets both.
  const Case cases[] = {
      {"wrong", true, false,
       "Installation failed: The download doesn't match the checksum the registry published for it, so it wasn't "
       "installed. Expected " + std::string(64, '0') + ", got " + sum_ + ".",
       ""},
      {"tool", false, false, "", "Installed Tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Listed(h);
    Chosen(h, c.id);
    ASSERT_TRUE(h.ui().Click("add-agent-install"));
    ASSERT_TRUE(h.loop().RunUntil([&] { return !h.app().ctl().AgentInstall().Running; }, "the install"));
    h.Frame();
    auto& s = h.app().ws().settingsSheets().addAgent;
    EXPECT_EQ(s.Open, c.open);
    EXPECT_EQ(s.Error, c.error);
    EXPECT_EQ(h.app().start().installNotice, c.notice);
    EXPECT_EQ(h.app().start().installFailed, c.failed);
    EXPECT_EQ(h.ws().notice, c.notice);
    // In both cases the sheet stays open exactly when the agent was not installed.
    EXPECT_EQ(installed(h, c.id), !c.open);
    // Either end arrives after InstallAgent returned, so the callback has dropped the stop.
    EXPECT_FALSE(h.app().ws().settingsSheets().addAgentStop);
    // The frame lets addAgentView see the closed sheet and pass that on to addAgentOpen, ready for
    // the next case.
    h.app().ws().settingsSheets().addAgent.Open = false;
    h.Frame();
  }
}

TEST_F(AddAgent, ClosingDuringTheDownloadStopsItUnsaid) {
  ShellHarness h(tmp_, opts());
  Listed(h);
  Chosen(h, "held");
  ASSERT_TRUE(h.ui().Click("add-agent-install"));
  // The download must be under way before it is canceled; otherwise the test could end the install
  // before a byte was asked for.
  WaitHeld();
  h.Frame();
  EXPECT_TRUE(h.app().ws().settingsSheets().addAgent.Installing);
  // A second install asked before the button turned off is refused and
  // leaves the first one's stop in place.
  h.app().ws().settingsSheets().installAgent();
  // The refusal answers while InstallAgent is still running. The sheet is showing, so it gets the
  // error, but returned is not yet set and the first stop survives.
  EXPECT_EQ(h.app().ws().settingsSheets().addAgent.Error, "Installation failed: Another agent is being installed.");
  EXPECT_TRUE(h.app().ws().settingsSheets().addAgentStop);
  ASSERT_TRUE(h.ui().Click("add-agent-cancel"));
  h.Frame();
  EXPECT_FALSE(h.app().ws().settingsSheets().addAgent.Open);
  EXPECT_FALSE(h.app().SheetShowing());
  // Closing the sheet only asks for the stop. The install ends later, in the loop, with the
  // canceled status that the callback passes over in silence.
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.app().ctl().AgentInstall().Running; }, "the stopped install"));
  h.Frame();
  EXPECT_EQ(h.app().start().installNotice, "");
  EXPECT_EQ(h.ws().notice, "");
  EXPECT_FALSE(installed(h, "held"));
}

TEST_F(AddAgent, AnInstallThatEndsAfterItsSheetIsToldOutsideIt) {
  // The stop came too late: the install carries on and ends after the sheet
  // was opened again, either way.
  struct Case {
    std::string id, notice;
    bool failed;
  };
  // Both offers lead to the held archive, and "badheld" carries a checksum of 64 times "f". One
  // late install therefore fails and the other succeeds, from the same download.
  serve({binary("held", "Held", "/held.tar.gz", sum_), binary("badheld", "Bad", "/held.tar.gz", std::string(64, 'f'))});
  const Case cases[] = {
      {"badheld",
       "Couldn't install Bad: The download doesn't match the checksum the registry published for it, so it wasn't "
       "installed. Expected " + std::string(64, 'f') + ", got " + sum_ + ".",
       true},
      {"held", "Installed Held", false}};
  ShellHarness h(tmp_, opts());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The case before released the download, so the hold is set again for each round.
    feed_->HoldAgain();
    Listed(h);
    Chosen(h, c.id);
    ASSERT_TRUE(h.ui().Click("add-agent-install"));
    WaitHeld();
    // Dropped by hand, because closing the sheet would otherwise run it in addAgentView and cancel
    // the install this test needs to finish.
    h.app().ws().settingsSheets().addAgentStop = nullptr;
    h.app().ws().settingsSheets().addAgent.Open = false;
    h.Frame();
    // Opening again raises the generation. The running install still holds the earlier number, so
    // its end counts as outside the sheet although a sheet is open.
    Listed(h);
    Release();
    ASSERT_TRUE(h.loop().RunUntil([&] { return !h.app().ctl().AgentInstall().Running; }, "the late end"));
    h.Frame();
    const auto& s = h.app().ws().settingsSheets().addAgent;
    // The new sheet is untouched by the old install: still open, with no error and no consent
    // page. The outcome shows on the start page alone.
    EXPECT_TRUE(s.Open);
    EXPECT_EQ(s.Error, "");
    EXPECT_FALSE(s.Consent);
    EXPECT_EQ(h.app().start().installNotice, c.notice);
    EXPECT_EQ(h.app().start().installFailed, c.failed);
    // No project is open: nothing for the notice line.
    EXPECT_EQ(h.ws().notice, "");
    h.app().ws().settingsSheets().addAgent.Open = false;
    h.Frame();
  }
}

TEST_F(AddAgent, StaleAnswersAndASecondInstallAreRefused) {
  ShellHarness h(tmp_, opts());
  Listed(h);
  auto& s = h.app().ws().settingsSheets().addAgent;
  // The plan answers the sheet that asked; the one opened since drops it.
  h.app().ws().settingsSheets().chooseAgent("tool");
  // The loop isn't run between the question and the closing, so the plan's answer is still to come
  // when the next sheet opens.
  s.Open = false;
  h.Frame();
  h.app().ShowAddAgent();
  ASSERT_TRUE(h.loop().RunUntil([&] { return !s.Loading; }, "the list"));
  h.Frame();
  EXPECT_FALSE(s.Consent);
  EXPECT_EQ(s.Choosing, "");
  // openAddAgent emptied the plan, and the late answer must not have filled it with "tool".
  EXPECT_EQ(h.app().ws().settingsSheets().addAgentPlan.ID, "");

  // An install that runs elsewhere (an update from the settings) refuses
  // the sheet's and keeps its own stop.
  std::optional<base::Status> update;
  // The optional tells an answer that hasn't come from one that has, whatever its status.
  auto stopUpdate = h.app().ctl().UpdateAgent("held", [&](base::Status st) { update = std::move(st); });
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().AgentInstall().Running; }, "the update's install"));
  WaitHeld();
  Chosen(h, "tool");
  ASSERT_TRUE(h.ui().Click("add-agent-install"));
  h.Frame();
  EXPECT_EQ(s.Error, "Installation failed: Another agent is being installed.");
  EXPECT_TRUE(s.Open);
  // The model does report a running install, but its id is "held" while the sheet's plan is
  // "tool", so the sheet doesn't take it for its own.
  EXPECT_FALSE(s.Installing);
  // The refused call had ended before InstallAgent returned, so installAgent kept no stop for it.
  EXPECT_FALSE(h.app().ws().settingsSheets().addAgentStop);
  EXPECT_TRUE(h.app().ctl().AgentInstall().Running);
  stopUpdate();
  // The callback writes to the local update, so the test waits for it before that variable goes
  // out of scope.
  ASSERT_TRUE(h.loop().RunUntil([&] { return update.has_value(); }, "the stopped update"));
}

TEST_F(AddAgent, OpensOverTheMainWindowOnlyWithoutAnotherSheet) {
  ShellHarness h(tmp_, opts());
  // The about sheet makes SheetShowing true, which turns away a sheet for the main window. Opening
  // for the settings window skips that check.
  h.app().about.Open = true;
  h.app().ShowAddAgent();
  EXPECT_FALSE(h.app().ws().settingsSheets().addAgent.Open);
  // The settings window has a sheet of its own, drawn by that window.
  h.app().settings().openAddAgent(true);
  EXPECT_TRUE(h.app().ws().settingsSheets().addAgent.Open);
  EXPECT_TRUE(h.app().ws().settingsSheets().addAgentInSettings);
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.app().ws().settingsSheets().addAgent.Loading; }, "the list"));
  h.Frame();
  // The sheet is open, but addAgentOver draws nothing in the main window while it belongs to the
  // settings.
  EXPECT_FALSE(h.ui().Find("add-agent-sheet"));
  h.app().about.Open = false;
  EXPECT_FALSE(h.app().SheetShowing());
  // Asked again in the same place, it keeps what it shows.
  h.app().ws().settingsSheets().addAgent.Filter = "tool";
  // An unchanged generation shows that openAddAgent returned early; a fresh sheet would have
  // raised it and cleared the filter.
  const uint64_t gen = h.app().ws().settingsSheets().addAgentGen;
  h.app().settings().openAddAgent(true);
  EXPECT_EQ(h.app().ws().settingsSheets().addAgentGen, gen);
  EXPECT_EQ(h.app().ws().settingsSheets().addAgent.Filter, "tool");
  // Asked from the main window, it moves there afresh.
  h.app().ShowAddAgent();
  // A change of place counts as a new opening: the generation goes up by one and the sheet starts
  // over with an empty filter.
  EXPECT_EQ(h.app().ws().settingsSheets().addAgentGen, gen + 1);
  EXPECT_FALSE(h.app().ws().settingsSheets().addAgentInSettings);
  EXPECT_EQ(h.app().ws().settingsSheets().addAgent.Filter, "");
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.app().ws().settingsSheets().addAgent.Loading; }, "the list"));
  h.Frame();
  EXPECT_TRUE(h.ui().Find("add-agent-sheet"));
}

TEST_F(AddAgent, AnOutsizedFeedIsCutAndAnEscapingFolderRefused) {
  std::vector<std::string> more;
  // The version becomes part of the install folder's path, so this one would lead out of the
  // agents' folder if it were accepted.
  more.push_back(binary("out", "Out", "/tool.tar.gz", sum_, "../../../outside"));
  // Five thousand agents, the first ten with names of 10 KB.
  for (int i = 0; i < 5000; ++i)
    more.push_back(R"({"id":"a)" + std::to_string(i) + R"(","name":")" + std::string(i < 10 ? 10 * 1024 : 8, 'n') +
                   R"(","version":"1","distribution":{"npx":{"package":"p)" + std::to_string(i) + R"("}}})");
  serve(more);
  ShellHarness h(tmp_, opts());
  Listed(h);
  auto& s = h.app().ws().settingsSheets().addAgent;
  // The feed holds 5002 agents: "noder", "out" and the five thousand. The list stops at 500, and
  // as it keeps the feed's order, "out" is at 1 and "a0" at 2.
  EXPECT_EQ(s.Offers.size(), 500u);
  ASSERT_GE(s.Offers.size(), 2u);
  EXPECT_EQ(s.Offers[1].ID, "out");
  EXPECT_EQ(s.Offers[1].Reason, "Its version isn't a plain name");
  // A name of 10 KB is listed cut, and refused by the catalog's rules.
  EXPECT_EQ(s.Offers[2].ID, "a0");
  EXPECT_TRUE(s.Offers[2].Name.starts_with("nnnn"));
  // The served name is 10240 letters long.
  EXPECT_LE(s.Offers[2].Name.size(), 100u);
  EXPECT_EQ(s.Offers[2].Reason, "Its registry entry breaks a rule");
  EXPECT_TRUE(h.ui().Find("add-agent-a0-name"));
  EXPECT_TRUE(h.ui().Find("add-agent-out-reason"));
  // An offer with a reason shows that reason and has no button to choose it.
  EXPECT_FALSE(h.ui().Find("add-agent-out-choose"));
  // Asked anyway, the plan is refused in the catalog's words.
  h.app().ws().settingsSheets().chooseAgent("out");
  ASSERT_TRUE(h.loop().RunUntil([&] { return s.Choosing.empty(); }, "the refused plan"));
  // The refusal comes back as a failed status, so chooseAgent puts it in Error and makes no
  // consent.
  EXPECT_EQ(s.Error, "Out can't be installed: Its version isn't a plain name.");
  EXPECT_FALSE(s.Consent);
}

TEST_F(ShellTest, TheStopOfAnInstallRunsOnce) {
  // Even when asked again from inside it.
  ShellHarness h(tmp_);
  SettingsSheets& s = h.app().ws().settingsSheets();
  int stops = 0;
  // With no stop stored, the call does nothing.
  s.stopAddAgent();
  // This stop calls stopAddAgent from inside itself. The inner call finds the member already
  // empty; were it cleared only afterwards, the two would call each other without end.
  s.addAgentStop = [&] {
    ++stops;
    s.stopAddAgent();
  };
  s.stopAddAgent();
  // The stop was used up by the call before, so the count stays at 1.
  s.stopAddAgent();
  EXPECT_EQ(stops, 1);
}

}  // namespace
}  // namespace tandrel::ui::shell
