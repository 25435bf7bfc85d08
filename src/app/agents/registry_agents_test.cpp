// Registry agents against a loopback HTTPS feed: listing, planning and
// installing an npx agent and a checksummed tar.gz agent, one install at a
// time, cancels, removals, the feed's failures and the progress throttle.
#include "app/agents/registry_agents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "agentcatalog/own.h"
#include "agentcatalog/read.h"
#include "agentcatalog/registry.h"
#include "agentcatalog/testing/feed_server.h"
#include "agentcatalog/testing/finder.h"
#include "agentcatalog/verify.h"
#include "app/root/app.h"
#include "app/testing/fixtures.h"
#include "paths/testing/env_var.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ProgressGate, PassesTheFirstThenEvery100msAndAlwaysTheLast) {
  testing::FakeClock clock;
  std::vector<std::pair<int64_t, int64_t>> posted;
  auto progress = gatedProgress(clock, [&](int64_t done, int64_t total) { posted.emplace_back(done, total); });
  // Reports 10 ms apart, 1000 bytes each, up to 25,500 of 25,500 bytes.
  for (int64_t done = 1000; done <= 25000; done += 1000) {
    progress(done, 25500);
    clock.Advance(10ms);
  }
  progress(25500, 25500);
  EXPECT_EQ(posted, (std::vector<std::pair<int64_t, int64_t>>{
                        {1000, 25500}, {11000, 25500}, {21000, 25500}, {25500, 25500}}));

  // A download that names no length posts only by time.
  posted.clear();
  auto unknown = gatedProgress(clock, [&](int64_t done, int64_t total) { posted.emplace_back(done, total); });
  unknown(1, -1);
  unknown(2, -1);
  clock.Advance(100ms);
  unknown(3, -1);
  EXPECT_EQ(posted, (std::vector<std::pair<int64_t, int64_t>>{{1, -1}, {3, -1}}));
}

class RegistryAgents : public testing::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // The tar.gz agent carries 300 KB that don't compress, and each 1000-byte
    // write moves the fake clock 10 ms on, so the download reports progress
    // many times.
    feed_ = std::make_unique<agentcatalog::testing::FeedServer>(tmp_.Path(), 300000, [this] { clock_->Advance(10ms); });
    client_ = httpget::Client{feed_->CAFile()};
    // An npx agent, the tar.gz agent and one held back by the server.
    feed_->Serve(agentcatalog::testing::FeedServer::Feed(
        {feed_->Binary("tool", "Tool", "/tool.tar.gz", feed_->Sum()),
         feed_->Binary("held", "Held", "/held.tar.gz", feed_->Sum())}));
  }
  void TearDown() override {
    feed_->Release();
    ModelTest::TearDown();
    feed_.reset();
  }

  App& Start(std::function<base::Status(const base::Context&)> fetch = nullptr) {
    Options opts;
    opts.FetchRegistry = fetch ? fetch : [this](const base::Context& ctx) {
      return agentcatalog::fetch(ctx, client_, feed_->URL("/registry.json"), 30s);
    };
    opts.DownloadClient = client_;
    opts.LookPath = agentcatalog::testing::Only({"npx"});
    // Every posted change of the install record, as the shell would draw it.
    opts.Post = [this, inner = loop_.Poster()](Closure c) {
      inner([this, c = std::move(c)]() mutable {
        c();
        if (!app_) return;
        AgentInstall now = app_->AgentInstall();
        if (drawn_.empty() || drawn_.back().Done != now.Done || drawn_.back().Total != now.Total ||
            drawn_.back().Running != now.Running) {
          drawn_.push_back(now);
        }
      });
    };
    return NewApp(std::move(opts));
  }

  std::pair<std::vector<agentcatalog::Offer>, base::Status> List() {
    std::optional<std::pair<std::vector<agentcatalog::Offer>, base::Status>> got;
    app_->ListRegistryAgents([&](std::vector<agentcatalog::Offer> offers, base::Status err) {
      got.emplace(std::move(offers), std::move(err));
    });
    EXPECT_TRUE(loop_.RunUntil([&] { return got.has_value(); }, "the offers"));
    return got.value_or(std::pair{std::vector<agentcatalog::Offer>{}, base::Status(base::Ok())});
  }
  agentcatalog::Plan Plan(const std::string& id) {
    std::optional<agentcatalog::Plan> plan;
    app_->PlanAgentInstall(id, [&](base::Status err, agentcatalog::Plan p) {
      EXPECT_TRUE(err) << err.error().Message();
      plan = std::move(p);
    });
    EXPECT_TRUE(loop_.RunUntil([&] { return plan.has_value(); }, "the plan"));
    return plan.value_or(agentcatalog::Plan{});
  }
  // The install's error, "" when it succeeded.
  std::string Install(const agentcatalog::Plan& plan) {
    std::optional<std::string> got;
    app_->InstallAgent(plan, [&](base::Status st) { got = st ? "" : st.error().Message(); });
    EXPECT_TRUE(loop_.RunUntil([&] { return got.has_value(); }, "the install"));
    return got.value_or("no answer");
  }
  void WaitHeld() { ASSERT_TRUE(feed_->WaitHeld(20s)); }

  paths::testing::EnvVar home_{"HOME", tmp_ / "home"};
  std::unique_ptr<agentcatalog::testing::FeedServer> feed_;
  httpget::Client client_;
  std::vector<AgentInstall> drawn_;
};

TEST_F(RegistryAgents, InstallsAnNpxAgentAndAChecksummedTarGzAgent) {
  App& a = Start();
  // The first look at the catalog starts its read and shows it empty.
  EXPECT_TRUE(a.Agents().Agents.empty());
  EXPECT_FALSE(a.AgentsKnown());
  ASSERT_TRUE(loop_.RunUntil([&] { return a.AgentsKnown(); }, "the first read"));

  auto [offers, err] = List();
  ASSERT_TRUE(err) << err.error().Message();
  std::vector<std::pair<std::string, std::string>> how;
  for (const auto& o : offers) how.emplace_back(o.ID, o.How);
  EXPECT_EQ(how, (std::vector<std::pair<std::string, std::string>>{
                     {"noder", "npx"}, {"tool", "Download"}, {"held", "Download"}}));
  EXPECT_EQ(feed_->Fetches(), 1);
  List();  // the copy is fresh now
  EXPECT_EQ(feed_->Fetches(), 1);

  EXPECT_EQ(Install(Plan("noder")), "");
  auto [noder, found] = a.Agents().Find("noder");
  ASSERT_TRUE(found);
  EXPECT_EQ(noder.Argv, (std::vector<std::string>{"/usr/bin/npx", "-y", "@n/noder", "--acp"}));

  drawn_.clear();
  agentcatalog::Plan tool = Plan("tool");
  std::optional<std::string> got;
  a.InstallAgent(tool, [&](base::Status st) { got = st ? "" : st.error().Message(); });
  AgentInstall first = a.AgentInstall();
  EXPECT_TRUE(first.Running);
  EXPECT_EQ(first.ID, "tool");
  EXPECT_EQ(first.Name, "Tool");
  EXPECT_EQ(first.Total, -1);
  ASSERT_TRUE(loop_.RunUntil([&] { return got.has_value(); }, "the install"));
  EXPECT_EQ(*got, "");
  auto [installed, there] = a.Agents().Find("tool");
  ASSERT_TRUE(there);
  EXPECT_TRUE(installed.Startable()) << installed.Reason;
  EXPECT_TRUE(installed.Verify());

  // The record as drawn: progress rising, at most one post per 100 ms of the
  // fake clock, the whole download last, then all zero.
  const int64_t size = static_cast<int64_t>(feed_->Tarball().size());
  ASSERT_GE(drawn_.size(), 2u);
  EXPECT_FALSE(drawn_.back().Running);
  EXPECT_EQ(drawn_.back().ID, "");
  EXPECT_EQ(drawn_.back().Total, 0);
  std::vector<AgentInstall> progress(drawn_.begin(), drawn_.end() - 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().Done, size);
  EXPECT_EQ(progress.back().Total, size);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].Done, progress[i - 1].Done);
  const int64_t writes = (size + 999) / 1000;  // 10 ms of the fake clock each
  EXPECT_LE(static_cast<int64_t>(progress.size()), writes / 10 + 2);
}

// An agent added to the editor's settings while the program runs is in the
// catalog the views read a second later, with no Add Agent… or restart.
TEST_F(RegistryAgents, TheEditorsSettingsAreReadAgainWhenTheyChange) {
  const std::string zed = std::string(::getenv("HOME")) + "/.config/zed";
  auto settings = [&](const std::string& servers) {
    std::filesystem::create_directories(zed);
    std::ofstream(zed + "/settings.json") << "{\"agent_servers\": {" << servers << "}}";
  };
  settings(R"("first": {"command": "/bin/sh", "args": []})");
  App& a = Start();
  a.Agents();
  ASSERT_TRUE(loop_.RunUntil([&] { return a.AgentsKnown(); }, "the first read"));
  EXPECT_TRUE(a.Agents().Find("first").second);
  EXPECT_FALSE(a.Agents().Find("second").second);
  settings(R"("first": {"command": "/bin/sh", "args": []}, "second": {"command": "/bin/sh", "args": ["-c", "exit 0"]})");
  clock_->Advance(std::chrono::seconds(1));
  ASSERT_TRUE(loop_.RunUntil([&] { return a.Agents().Find("second").second; }, "the agent added to the settings"));
  EXPECT_TRUE(a.Agents().Find("first").second);
}

TEST_F(RegistryAgents, OneInstallAtATimeAndCancels) {
  App& a = Start();
  List();
  agentcatalog::Plan noder = Plan("noder");
  agentcatalog::Plan held = Plan("held");
  std::optional<base::Status> got;
  auto cancel = a.InstallAgent(held, [&](base::Status st) { got = std::move(st); });
  WaitHeld();

  // A second install is refused before InstallAgent returns; the first's
  // record stays.
  std::optional<std::string> second;
  a.InstallAgent(noder, [&](base::Status st) { second = st ? "" : st.error().Message(); });
  EXPECT_EQ(second, "Another agent is being installed.");
  EXPECT_EQ(a.AgentInstall().ID, "held");
  // An update is an install too.
  std::optional<std::string> update;
  a.UpdateAgent("noder", [&](base::Status st) { update = st ? "" : st.error().Message(); });
  ASSERT_TRUE(loop_.RunUntil([&] { return update.has_value(); }, "the update"));
  EXPECT_EQ(update, "Another agent is being installed.");

  cancel();
  ASSERT_TRUE(loop_.RunUntil([&] { return got.has_value(); }, "the cancelled install"));
  ASSERT_FALSE(*got);
  EXPECT_TRUE(base::Is(got->error(), base::ErrCanceled)) << got->error().Message();
  EXPECT_FALSE(a.AgentInstall().Running);
  EXPECT_FALSE(a.Agents().Find("held").second);

  // An update cancelled before its plan arrived installs nothing and fails
  // with nothing.
  drawn_.clear();
  std::optional<base::Status> quiet;
  auto stop = a.UpdateAgent("noder", [&](base::Status st) { quiet = std::move(st); });
  stop();
  ASSERT_TRUE(loop_.RunUntil([&] { return quiet.has_value(); }, "the cancelled update"));
  EXPECT_TRUE(*quiet);
  for (const AgentInstall& d : drawn_) EXPECT_FALSE(d.Running);
  EXPECT_FALSE(a.Agents().Find("noder").second);
  EXPECT_EQ(a.AgentError(), "");

  // An update cancelled while its download runs ends with the cancellation,
  // and the settings page shows nothing.
  std::optional<base::Status> stopped;
  auto stopUpdate = a.UpdateAgent("held", [&](base::Status st) { stopped = std::move(st); });
  ASSERT_TRUE(loop_.RunUntil([&] { return a.AgentInstall().Running; }, "the update's install"));
  stopUpdate();
  ASSERT_TRUE(loop_.RunUntil([&] { return stopped.has_value(); }, "the cancelled update's end"));
  ASSERT_FALSE(*stopped);
  EXPECT_TRUE(base::Is(stopped->error(), base::ErrCanceled)) << stopped->error().Message();
  EXPECT_EQ(a.AgentError(), "");
  EXPECT_FALSE(a.AgentInstall().Running);
}

TEST_F(RegistryAgents, UpdatesAndRemovalsEndOnTheSettingsPage) {
  App& a = Start();
  List();
  EXPECT_EQ(Install(Plan("tool")), "");
  std::optional<base::Status> updated;
  a.UpdateAgent("tool", [&](base::Status st) { updated = std::move(st); });
  ASSERT_TRUE(loop_.RunUntil([&] { return updated.has_value(); }, "the update"));
  EXPECT_TRUE(*updated) << updated->error().Message();
  EXPECT_TRUE(a.Agents().Find("tool").second);

  // Updates and removals show their failures through AgentError, in plain
  // words, and clear it when they start.
  struct Case {
    std::string what;
    std::function<void(std::function<void(base::Status)>)> start;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"removing an agent Tandrel didn't install", [&](auto done) { a.RemoveAgent("noder", std::move(done)); },
       "Tandrel didn't install that agent."},
      {"updating one the registry doesn't hold", [&](auto done) { a.UpdateAgent("gone", std::move(done)); },
       "That agent isn't in the registry."},
      {"removing the installed one", [&](auto done) { a.RemoveAgent("tool", std::move(done)); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool done = false;
    c.start([&](base::Status) { done = true; });
    ASSERT_TRUE(loop_.RunUntil([&] { return done; }, c.what));
    EXPECT_EQ(a.AgentError(), c.err);
  }
  EXPECT_FALSE(a.Agents().Find("tool").second);
  EXPECT_FALSE(fs::exists(agentcatalog::AgentsDir() + "/tool/2.0"));
}

TEST_F(RegistryAgents, FeedsMissingStaleOrNotARegistry) {
  const std::string good = feed_->Served();
  auto writeCopy = [&](const std::string& bytes, std::chrono::hours age) {
    fs::create_directories(fs::path(agentcatalog::CachePath()).parent_path());
    std::ofstream(agentcatalog::CachePath(), std::ios::binary | std::ios::trunc) << bytes;
    auto when = fs::file_time_type::clock::now() - age;
    fs::last_write_time(agentcatalog::CachePath(), when);
  };
  struct Case {
    std::string what;
    std::optional<std::chrono::hours> copyAge;  // none: no copy
    std::string served;                         // what the loopback feed serves
    int fetches;
    size_t offers;
    std::vector<std::string> errs;  // phrases the joined error holds
    std::vector<std::string> unsaid = {};  // phrases it doesn't
  };
  const std::vector<Case> cases = {
      {"missing, and fetched", std::nullopt, good, 1, 3, {}},
      {"fresh, so not fetched", 1h, "{}", 0, 3, {}},
      {"stale, and fetched", 25h, good, 1, 3, {}},
      {"stale, and the feed isn't JSON", 25h, "<html>moved</html>", 1, 3, {"not a registry"}},
      // Nothing to read follows from the failed fetch: the fetch alone is said.
      {"missing, and the feed isn't a registry", std::nullopt, "{\"agents\":5}", 1, 0, {"not a registry"},
       {"the registry can't be read"}},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(agentcatalog::CachePath());
    if (c.copyAge) writeCopy(good, *c.copyAge);
    feed_->Serve(c.served);
    feed_->ResetFetches();
    auto [offers, err] = List();
    EXPECT_EQ(feed_->Fetches(), c.fetches);
    EXPECT_EQ(offers.size(), c.offers);
    EXPECT_EQ(err.has_value(), c.errs.empty());
    for (const std::string& phrase : c.errs) {
      ASSERT_FALSE(err);
      EXPECT_NE(err.error().Message().find(phrase), std::string::npos) << err.error().Message();
    }
    for (const std::string& phrase : c.unsaid) {
      if (!err) {
        EXPECT_EQ(err.error().Message().find(phrase), std::string::npos) << err.error().Message();
      }
    }
  }
}

TEST_F(RegistryAgents, AFetchThatFailsStillOffersTheOldCopy) {
  App& a = Start([](const base::Context&) { return base::Status(base::Fail(base::Error("offline"))); });
  auto [none, missing] = List();
  EXPECT_TRUE(none.empty());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Message().find("offline"), std::string::npos);

  fs::create_directories(fs::path(agentcatalog::CachePath()).parent_path());
  std::ofstream(agentcatalog::CachePath()) << feed_->Served();
  fs::last_write_time(agentcatalog::CachePath(), fs::file_time_type::clock::now() - 48h);
  auto [offers, err] = List();
  EXPECT_EQ(offers.size(), 3u);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(), "offline");
  (void)a;
}

}  // namespace
}  // namespace tandrel::app
