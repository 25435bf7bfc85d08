// The recording tools in process through a fake driver: the refusals of their
// own checks, a session from start to finish landing its run in the store,
// and the sessions the server ends when its input closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "base/sync.h"
#include "mcpserver/record_tools.h"
#include "mcpserver/server.h"
#include "mcpserver/transport.h"
#include "paths/testing/env_var.h"
#include "recorder/testing/fake_driver.h"
#include "store/store.h"
#include "store/testing/test_support.h"

namespace tandrel::mcpserver {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using recorder::testing::FakeDriver;
using store::storetest::Shell;

// Fixture for the tools run in process: it owns one fake driver and one lazily built server, and
// checks results by reading the database through a shell instead of through the server. A test
// that needs its own driver or options must set them before its first call, because the server
// takes them once, when it is built.
class RecordToolsTest : public store::storetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The repository the server is pointed at has a real ios/app directory and a link, ios/out,
    // that leads to /tmp; the ios_work_dir case "ios/out" needs that link in order to be refused
    // for where it leads rather than for how it is spelled.
    std::filesystem::create_directories(dir_ / "repo/ios/app");
    std::filesystem::create_symlink("/tmp", dir_ / "repo/ios/out");
  }
  void TearDown() override {
    // The server goes first: its Open callback captures this fixture and hands out store_, so it
    // must not outlive what the base class tears down.
    server_.reset();
    StoreTest::TearDown();
  }

  Options options() {
    Options o;
    // The project is the repository directory, a commit of forty 'a' characters and the path of
    // the test's own database, the same one sql() reads.
    o.Project = {dir_ / "repo", std::string(40, 'a'), dbPath()};
    o.Agent = "acc-1";
    o.Record = true;
    // These two hosts are the approved set. The refusal cases rely on both being here: one names
    // cdn.example.com while narrowing the session to api.example.com, which must still be refused.
    o.AllowedHosts = {"api.example.com", "cdn.example.com"};
    o.RecordDriver = driver_;
    // Hands back the fixture's store whatever project is asked for, so runs land in the database
    // that sql() queries.
    o.Open = [this](const base::Context&, std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
      return store_;
    };
    return o;
  }
  // Builds the server on first use, which lets a test swap driver_ beforehand. There is no lock,
  // so a test that calls tools from a second thread must have the server built before that thread
  // starts.
  Server& server() {
    if (!server_) server_ = Server::newServer(options());
    return *server_;
  }

  ToolResult call(std::string_view tool, const json& args) {
    // The arguments cross from the test's JSON type to the server's as text. A missing tool fails
    // the expectation and then becomes an error result, so the test carries on instead of reading
    // an empty value.
    auto r = server().callTool(base::Background(), tool, base::JsonValue::parse(args.dump()));
    EXPECT_TRUE(r.has_value()) << tool;
    return r.value_or(ToolResult{true, "no such tool", ""});
  }
  // The reply of a call that must succeed.
  json ok(std::string_view tool, const json& args) {
    ToolResult r = call(tool, args);
    EXPECT_FALSE(r.isError) << tool << " " << args.dump() << ": " << r.text;
    // A refused call gives an empty object, so that later lookups with a default still work after
    // the failure has been reported.
    return r.isError ? json::object() : json::parse(r.structured);
  }
  // Starts a web session on a loopback address unless given other arguments, and returns its id,
  // or an empty string when the reply has none.
  std::string start(json args = {{"base_url", "http://127.0.0.1:3000"}}) {
    return ok("record_start", args).value("sessionId", "");
  }
  // Returns the shell's raw output, so expected values carry the line end: a count of one reads as
  // "1\n".
  std::string sql(const std::string& q) { return Shell(dbPath(), q).Stdout; }
  // The live ingestion follows the trace a moment behind.
  std::string eventually(const std::string& q, const std::string& want) {
    // Polls every 20 ms for up to 10 s and returns the last output read, matching or not, so that
    // the caller's comparison shows the actual value when time runs out.
    std::string got;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      if ((got = sql(q)) == want) break;
      std::this_thread::sleep_for(20ms);
    }
    return got;
  }

  // Member initialisers run before SetUp, so the cache directory is already redirected under dir_
  // when the server is built and sessions start writing their run directories.
  paths::testing::EnvVar cache_{"TANDREL_CACHE_DIR", std::string(dir_ / "cache")};
  std::shared_ptr<FakeDriver> driver_ = std::make_shared<FakeDriver>();
  std::unique_ptr<Server> server_;
};

// The first line of a run's trace is its meta record; the start tests read data source and proof
// level from there, since the reply is not where those are checked.
json metaOf(const std::string& run_dir) {
  std::ifstream in(run_dir + "/trace.ndjson");
  std::string line;
  std::getline(in, line);
  return json::parse(line);
}

TEST_F(RecordToolsTest, RefusalsNameTheFaultAndStartNothing) {
  // One live session is needed so that the step and unreached cases get past the session lookup
  // and fail on the argument under test.
  const std::string id = start();
  const std::string not_local =
      "base_url %s is not a local address or an approved host; start the app locally or ask the "
      "person to approve the host";
  auto refusedURL = [&](std::string url) {
    return base::Sprintf(not_local, "\"" + url + "\"");
  };
  struct Case {
    std::string tool;
    json args;
    std::string want;  // the whole text, or its start when it ends in "…"
  };
  const std::vector<Case> cases = {
      {"record_start", json::object(), "base_url is required for web recording sessions"},
      {"record_start", {{"platform", " Android "}}, "platform must be web or ios, got \" Android \""},
      {"record_start", {{"platform", "WEB"}, {"base_url", "https://example.com"}},
       refusedURL("https://example.com")},
      {"record_start", {{"base_url", " file:///etc/passwd "}}, refusedURL("file:///etc/passwd")},
      {"record_start", {{"base_url", "javascript:alert(1)"}}, refusedURL("javascript:alert(1)")},
      {"record_start", {{"base_url", "http://"}}, refusedURL("http://")},
      {"record_start", {{"base_url", "http://127.0.0.1@evil.example.org/"}},
       refusedURL("http://127.0.0.1@evil.example.org/")},
      {"record_start",
       {{"base_url", "https://cdn.example.com"}, {"allowed_hosts", {"api.example.com"}}},
       refusedURL("https://cdn.example.com")},
      {"record_start",
       {{"base_url", "http://localhost:3000"}, {"allowed_hosts", {"other.example.org"}}},
       "host \"other.example.org\" is not in Tandrel's approved allowed hosts"},
      {"record_start", {{"base_url", "http://localhost:3000"}, {"allowed_hosts", {"no host"}}},
       "invalid allowed host \"no host\": …"},
      {"record_start", {{"base_url", "http://[::1]:3000"}, {"data_source", "Fixture"}},
       "data_source must be fixture, local-core or staging, got \"Fixture\""},
      {"record_start", {{"base_url", "http://app.localhost"}, {"proof_level", "proven"}},
       "proof_level must be typed-only, rendered-fixture, native-tap or server-asserted, got "
       "\"proven\""},
      {"record_start", {{"platform", "ios"}, {"ios_work_dir", "/etc"}}, "ios_work_dir: file path \"/etc\" must be relative…"},
      {"record_start", {{"platform", "ios"}, {"ios_work_dir", "ios/../../x"}}, "ios_work_dir: file path \"ios/../../x\" must stay inside…"},
      {"record_start", {{"platform", "ios"}, {"ios_work_dir", "ios/out"}},
       "ios_work_dir \"ios/out\" leads outside the repository through a link"},
      {"record_journey", {{"session_id", "r_1_deadbeef"}, {"id", "a"}, {"name", "A"}},
       "no active recording session with id \"r_1_deadbeef\""},
      {"record_step", {{"session_id", "  "}, {"kind", "snapshot"}}, "session_id is required"},
      {"record_step", {{"session_id", id}}, "validating…"},
      {"record_step", {{"session_id", id}, {"kind", "tap"}, {"surface", "modal"}},
       "surface must be one of tab, screen, cover, sheet, pane, gate or external"},
      {"record_inspect", {{"session_id", " nope "}}, "no active recording session with id \"nope\""},
      {"record_unreached", {{"session_id", id}}, "validating…"},
      {"record_unreached", {{"session_id", id}, {"routes", {{{"route", "/admin"}}}}}, "validating…"},
      {"record_finish", {{"session_id", ""}}, "session_id is required"},
  };
  for (const Case& c : cases) {
    ToolResult r = call(c.tool, c.args);
    EXPECT_TRUE(r.isError) << c.tool << " " << c.args.dump();
    // The ellipsis marks a prefix match. It takes more than one byte in UTF-8, so its length is
    // measured rather than assumed before it is cut off.
    if (c.want.ends_with("…")) {
      EXPECT_TRUE(r.text.starts_with(c.want.substr(0, c.want.size() - std::string("…").size())))
          << c.args.dump() << ": " << r.text;
    } else {
      EXPECT_EQ(r.text, c.want) << c.args.dump();
    }
  }
  // Only the first session started, and the refused surface never reached it.
  EXPECT_EQ(ok("record_finish", {{"session_id", id}})["steps"], 0);
  // Every refused record_start must leave no row behind, so the one run is the session started at
  // the top.
  EXPECT_EQ(sql("SELECT count(*) FROM runs;"), "1\n");
}

TEST_F(RecordToolsTest, StartWordsDataSourceAndProofLevel) {
  struct Case {
    json args;
    std::string source, proof;
  };
  // Without a proof_level a fixture gets rendered-fixture and the other sources get native-tap.
  // Asking for more on a fixture is lowered, not refused: native-tap and server-asserted both end
  // as rendered-fixture, while typed-only on local-core is kept as asked. Platform ignores case
  // and outer spaces; data_source has just its spaces trimmed.
  const std::vector<Case> cases = {
      {{{"platform", " Ios "}}, "fixture", "rendered-fixture"},
      {{{"base_url", "http://127.0.0.1:3000"}, {"data_source", "staging"}}, "staging", "native-tap"},
      {{{"base_url", "http://127.0.0.1:3000"}, {"proof_level", "native-tap"}}, "fixture",
       "rendered-fixture"},
      {{{"base_url", "http://127.0.0.1:3000"}, {"proof_level", "server-asserted"}}, "fixture",
       "rendered-fixture"},
      {{{"base_url", "http://127.0.0.1:3000"}, {"data_source", "local-core"}, {"proof_level", "typed-only"}},
       "local-core", "typed-only"},
      {{{"base_url", "https://api.example.com/app"}, {"data_source", " local-core "}}, "local-core",
       "native-tap"},
  };
  for (const Case& c : cases) {
    json started = ok("record_start", c.args);
    // An assertion, because the trace below cannot be opened without a run directory.
    ASSERT_TRUE(started.contains("runDir")) << c.args.dump();
    // A session id is also the id of its run, which is what lets other tests use it directly in
    // SQL.
    EXPECT_EQ(started["sessionId"], started["runId"]);
    json meta = metaOf(started["runDir"]);
    EXPECT_EQ(meta["dataSource"], c.source) << c.args.dump();
    EXPECT_EQ(meta["proofLevel"], c.proof) << c.args.dump();
    EXPECT_EQ(meta["source"], "agent");
    // Ends the session before the next case starts and checks that a status the caller gives is
    // the one reported.
    EXPECT_EQ(ok("record_finish", {{"session_id", started["sessionId"]}, {"status", "cancelled"}})["status"],
              "cancelled");
  }
}

TEST_F(RecordToolsTest, ASessionLandsItsRunWithItsStepsAndEndsOnce) {
  // This session takes four counted steps, open, type, tap and fly, of which the last fails. The
  // totals near the end of the test depend on that list, so a step added here changes them.
  const std::string id = start();
  EXPECT_EQ(ok("record_journey", {{"session_id", id}, {"id", "checkout"}, {"name", "Checkout"}})["journeyId"],
            "checkout");
  json opened = ok("record_step", {{"session_id", id}, {"kind", "open"}, {"url", "/login"}});
  EXPECT_EQ(opened["status"], "passed");
  EXPECT_EQ(opened["seq"], 1);
  // The step names no journey; it belongs to the one record_journey opened before it.
  EXPECT_EQ(opened["journeyId"], "checkout");
  // What the page supplies sits under fromPage with a mark that it is untrusted. The relative
  // "/login" comes back resolved against the session's base URL.
  EXPECT_EQ(opened["fromPage"]["untrusted"], true);
  EXPECT_EQ(opened["fromPage"]["url"], "http://127.0.0.1:3000/login");

  json typed = ok("record_step", {{"session_id", id},
                                  {"kind", "type"},
                                  {"selector", {{"label", "Password"}}},
                                  {"text", "hunter2-secret"},
                                  {"private", true}});
  EXPECT_EQ(typed["status"], "passed");
  // The whole reply is searched, not one field, so private text may not come back anywhere in it.
  EXPECT_EQ(typed.dump().find("hunter2-secret"), std::string::npos);

  // The action's own limit is held to 30 s however long the agent asks for.
  json tapped = ok("record_step", {{"session_id", id},
                                   {"kind", "tap"},
                                   {"selector", {{"role", "button"}, {"name", "Sign in"}}},
                                   {"timeout_ms", 99999},
                                   {"surface", " external "}});
  EXPECT_EQ(tapped["status"], "passed");
  ASSERT_TRUE(driver_->click_deadline.has_value());
  // The clock is read after the call, so the limit has some slack and a slow machine cannot fail
  // it. An uncapped 99999 ms would put the deadline about 100 s out, well past 30 s.
  EXPECT_LE(*driver_->click_deadline, base::Clock::now() + 30s);

  // An unknown kind is not a tool error: ok() still succeeds, and the step is recorded as failed
  // with its reason under fromPage.
  json odd = ok("record_step", {{"session_id", id}, {"kind", "fly"}});
  EXPECT_EQ(odd["status"], "failed");
  EXPECT_FALSE(odd["fromPage"].value("error", "").empty());

  // Inspecting records no step, which is why the count stays at four below.
  json inspected = ok("record_inspect", {{"session_id", id}});
  EXPECT_EQ(inspected["fromPage"]["untrusted"], true);
  EXPECT_FALSE(inspected["fromPage"].contains("screen"));

  json unreached = ok("record_unreached",
                      {{"session_id", id},
                       {"routes",
                        {{{"route", "/admin"}, {"reason", "needs an admin login"}},
                         {{"route", "  "}, {"reason", "blank"}},
                         {{"route", "/billing"}, {"reason", "no card"}, {"openedFrom", {"/settings"}}}}}});
  // The reply counts the routes sent, including the one whose route is blank, while the store
  // holds rows just for the two that name a route.
  EXPECT_EQ(unreached["recorded"], 3);
  EXPECT_EQ(sql("SELECT count(*) FROM route_verdicts;"), "2\n");

  // Steps land while the session is still open.
  EXPECT_EQ(eventually("SELECT count(*) FROM steps WHERE run_id = '" + id + "';", "4\n"), "4\n");

  // The id is accepted with spaces around it. No status is given, so the one failed step decides
  // that the run ends as failed.
  json done = ok("record_finish", {{"session_id", " " + id + " "}});
  EXPECT_EQ(done["runId"], id);
  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["steps"], 4);
  EXPECT_EQ(done["failedSteps"], 1);
  EXPECT_EQ(done["journeys"], 1);
  EXPECT_EQ(done["fromPage"]["untrusted"], true);
  EXPECT_FALSE(done["fromPage"].value("firstFailure", "").empty());
  EXPECT_EQ(sql("SELECT status FROM runs;"), "failed\n");
  EXPECT_EQ(sql("SELECT count(*) FROM steps;"), "4\n");
  // Finishing closes the driver session once.
  EXPECT_EQ(driver_->closes.load(), 1);

  // A finished id is treated like one that never existed, for a second finish as well as for a
  // further step.
  const std::string gone = "no active recording session with id \"" + id + "\"";
  for (const std::string tool : {"record_finish", "record_step"}) {
    ToolResult again = call(tool, {{"session_id", id}, {"kind", "snapshot"}});
    EXPECT_TRUE(again.isError);
    EXPECT_EQ(again.text, gone) << tool;
  }
}

TEST_F(RecordToolsTest, ClosingTheInputEndsOpenSessionsAsCancelledAndRefusesNewOnes) {
  const std::string a = start();
  const std::string b = start();
  // Just one of the two sessions has a step, so the step count after closing shows that open
  // sessions keep what they recorded.
  ok("record_step", {{"session_id", a}, {"kind", "snapshot"}});

  int fds[2];
  // With the write end closed at once, the first read meets end of input, so Run goes straight to
  // its shutdown path.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[1]);
  FdInput in(fds[0]);
  // Run needs somewhere to write; nothing it sends matters to this test.
  struct nullOutput : Output {
    base::Status Write(std::string_view) override { return base::Ok(); }
  } out;
  EXPECT_TRUE(server().Run(base::Background(), in, out));

  // Session ids have no known order here, so the expected rows are built with min and max to match
  // ORDER BY id.
  EXPECT_EQ(sql("SELECT id, status FROM runs ORDER BY id;"),
            std::min(a, b) + "|cancelled\n" + std::max(a, b) + "|cancelled\n");
  EXPECT_EQ(sql("SELECT count(*) FROM steps;"), "1\n");
  EXPECT_EQ(driver_->closes.load(), 2);
  // Closing lasts: a new start is refused with its own message, while a step on an ended session
  // gets the ordinary unknown-session text.
  EXPECT_EQ(call("record_start", {{"base_url", "http://127.0.0.1:3000"}}).text,
            "recording server is closing");
  EXPECT_EQ(call("record_step", {{"session_id", a}, {"kind", "snapshot"}}).text,
            "no active recording session with id \"" + a + "\"");
}

TEST_F(RecordToolsTest, StepsTheRecorderRefusesAreFailedStepsAndTheSessionGoesOn) {
  const std::string id = start();
  // Each entry passes the argument schema but cannot be carried out, for example a tap without a
  // selector or an open on a host that is not approved.
  const std::vector<json> steps = {
      {{"kind", "fly"}},
      {{"kind", "tap"}},
      {{"kind", "open"}, {"url", "https://evil.example.org/"}},
      {{"kind", "key"}},
      {{"kind", "upload"}, {"selector", {{"css", "input[type=file]"}}}},
      {{"kind", "set_cookie"}},
  };
  int64_t seq = 0;
  // The session id is added to a copy of the arguments, so the list above holds just what differs.
  for (json args : steps) {
    args["session_id"] = id;
    json r = ok("record_step", args);
    EXPECT_EQ(r["status"], "failed") << args.dump();
    // Failed steps take sequence numbers too, so the numbering runs from 1 to 6 without gaps.
    EXPECT_EQ(r["seq"], ++seq);
    EXPECT_FALSE(r["fromPage"].value("error", "").empty()) << args.dump();
  }
  EXPECT_EQ(ok("record_step", {{"session_id", id}, {"kind", "snapshot"}})["status"], "passed");
  json done = ok("record_finish", {{"session_id", id}});
  // The passing snapshot shows that the session was still usable after six failures, but it does
  // not lift the final status from failed.
  EXPECT_EQ(done["failedSteps"], 6);
  EXPECT_EQ(done["status"], "failed");
}

// Reports the reload's deadline, and holds the start in its description of
// itself until the test lets it go.
class SlowDriver : public FakeDriver, public recorder::ReloadDriver, public recorder::SessionMetaDriver {
 public:
  std::optional<base::Clock::time_point> reload_deadline;
  // Raised once the start has reached the driver, so the test knows it is under way before it
  // closes the server.
  base::Signal meta_asked;
  // The start stays blocked in SessionMeta until the test raises this.
  base::Signal meta_go;
  // Off by default, so that the deadline test can use this driver without blocking.
  bool hold = false;

  base::Status Reload(const base::Context& ctx, const std::vector<std::string>&) override {
    reload_deadline = ctx.Deadline();
    return base::Ok();
  }
  recorder::SessionDriverMeta SessionMeta() override {
    if (hold) {
      // Raised before waiting; in the other order the test and the start would wait for each other
      // forever.
      meta_asked.Raise();
      meta_go.Wait();
    }
    return {"web", "chromium", "desktop", "slow", "1", false};
  }
};

TEST_F(RecordToolsTest, AReloadStepGetsTwoMinutesAndOthersOne) {
  auto slow = std::make_shared<SlowDriver>();
  // Must come before start(), because the first call builds the server around the driver held at
  // that moment.
  driver_ = slow;
  const std::string id = start();
  // Taken before the call so that it gives a lower bound on the deadline. With a two-minute limit
  // the deadline lies beyond before + 110s and no later than the clock after the call + 120s; a
  // one-minute limit would fail the first check.
  const auto before = base::Clock::now();
  EXPECT_EQ(ok("record_step", {{"session_id", id}, {"kind", " Reload "}, {"files", {"a.swift"}}})["status"],
            "passed");
  ASSERT_TRUE(slow->reload_deadline.has_value());
  EXPECT_GT(*slow->reload_deadline, before + 110s);
  EXPECT_LE(*slow->reload_deadline, base::Clock::now() + 120s);
  ok("record_step", {{"session_id", id}, {"kind", "tap"}, {"selector", {{"css", "#go"}}}});
  ASSERT_TRUE(slow->click_deadline.has_value());
  // The earlier time still serves as a lower bound, since the tap started after it: a one-minute
  // deadline is later than before + 50s.
  EXPECT_GT(*slow->click_deadline, before + 50s);
  EXPECT_LE(*slow->click_deadline, base::Clock::now() + 60s);
}

TEST_F(RecordToolsTest, AStartThatEndsAfterTheCloseBeganIsCancelledAndLanded) {
  auto slow = std::make_shared<SlowDriver>();
  slow->hold = true;
  driver_ = slow;
  // Built here on purpose: both threads reach the server through server(), which creates it
  // without a lock.
  server();
  ToolResult late;
  std::thread starting([&] { late = call("record_start", {{"base_url", "http://127.0.0.1:3000"}}); });
  // From here the start is known to be inside the driver, so the close below truly overlaps it and
  // does not depend on timing.
  slow->meta_asked.Wait();
  // The close reports success while the start is still held. The start must then notice by itself,
  // once released, that closing has begun.
  EXPECT_TRUE(server().closeRecordSessions());
  slow->meta_go.Raise();
  // The join makes it valid to read late, which the other thread writes.
  starting.join();
  EXPECT_TRUE(late.isError);
  EXPECT_EQ(late.text, "recording server is closing");
  // The caller gets a refusal, yet the run already begun is stored as cancelled and its driver is
  // closed, rather than left open.
  EXPECT_EQ(sql("SELECT status FROM runs;"), "cancelled\n");
  EXPECT_EQ(slow->closes.load(), 1);
}

}  // namespace
}  // namespace tandrel::mcpserver
