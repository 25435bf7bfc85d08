// The code views as tandrel-appdrive prints them: a client run with join
// files landed with the built tandrel, its GraphQL documents committed in
// the repository.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"

namespace tandrel::app {
namespace {

using base::JsonValue;
using base::testing::ShellQuote;

// Runs the built programs as child processes and reads what they print, so the tests see the same
// text and JSON a user of the driver would. The temporary directory holds the repository, the runs
// and the program's data and cache.
class ServerCallsDrive : public ::testing::Test {
 protected:
  // The two directories are set in the environment before any child starts, so children inherit
  // them and keep out of the user's own data.
  void SetUp() override {
    ::setenv("TANDREL_DATA_DIR", (tmp_ / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (tmp_ / "cache").c_str(), 1);
    repo_ = tmp_ / "shop";
    testing::MakeRepo(repo_);
    // Feed names posts directly and reaches viewer only through the fragment, so finding both
    // fields requires following the spread.
    gitx::testing::WriteFile(repo_ + "/app/javascript/feed.graphql",
                             "query Feed { posts { id } ...Who }\nfragment Who on Query { viewer { id } }");
    gitx::testing::ShOut(repo_, "git add -A && git commit -qm documents");
    // Read after the documents are committed, so that head_ names a commit that contains them and
    // the run is tied to it.
    head_ = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
    while (!head_.empty() && head_.back() == '\n') head_.pop_back();
    auto landed = base::testing::Run("python3 " + ShellQuote(TANDREL_JOIN_RUNS) + " " + ShellQuote(tmp_ / "runs") + " run1 " + head_ +
                                     " /srv/api /srv/web && " TANDREL_PROGRAM " ingest --project " + ShellQuote(repo_) + " " +
                                     ShellQuote(tmp_ / "runs/run1") + " >/dev/null 2>&1 && echo landed");
    ASSERT_EQ(landed.Stdout, "landed\n");
  }
  // Clears the variables so that later tests in the same process do not inherit a directory that
  // is gone.
  void TearDown() override {
    ::unsetenv("TANDREL_DATA_DIR");
    ::unsetenv("TANDREL_CACHE_DIR");
  }
  // Opens the repository, runs the actions in one process and returns one JSON value for each
  // printed line. Opening prints a line too, so got[0] belongs to it and the first action's answer
  // is got[1].
  std::vector<JsonValue> Drive(const std::string& actions) {
    auto ran = base::testing::Run(TANDREL_APPDRIVE " -- open " + ShellQuote(repo_) + " " + actions + " 2>/dev/null");
    std::istringstream lines(ran.Stdout);
    std::vector<JsonValue> got;
    for (std::string l; std::getline(lines, l);) got.push_back(JsonValue::parse(l));
    return got;
  }
  base::testing::TempDir tmp_;
  std::string repo_, head_;
};

TEST_F(ServerCallsDrive, PrintsServerCallsOperationsAndAStepsCode) {
  auto got = Drive("-- server-calls run1/s1 -- server-calls run1/s4 -- graphql-ops " + head_ +
                   " -- step-code run1/s1 -- step-code run1/none");
  // One line for opening and five for the actions; the lookup of run1/none fails but still prints
  // its line.
  ASSERT_EQ(got.size(), 6u);

  const JsonValue& s1 = got[1];
  EXPECT_EQ(s1["servers"], JsonValue::parse(R"(["/srv/api","/srv/web"])"));
  EXPECT_EQ(s1["joinWords"], "Joined: 2 of 2 by id");
  EXPECT_EQ(s1["lateWords"], "");
  ASSERT_EQ(s1["calls"].size(), 2u);
  const JsonValue& feed = s1["calls"][0];
  EXPECT_EQ(feed["name"], "Feed");
  EXPECT_EQ(feed["kind"], "query");
  // The sum of 15.5 ms is shown rounded to 16, and "writes" appears because the call wrote to a
  // table.
  EXPECT_EQ(feed["words"], "×2 · 200, 500 · 16 ms · writes");
  EXPECT_EQ(feed["requestsWords"], "2 · 200, 500 · 16 ms");
  EXPECT_EQ(feed["code"], JsonValue::parse(R"([{"by":"the client's document app/javascript/feed.graphql",
    "file":"app/graphql/types/query.rb","line":8,"symbol":"Types::Query.posts","where":"query.rb:8",
    "why":"resolves posts"}])"));
  EXPECT_EQ(s1["calls"][1]["kind"], "");  // Me is in no document

  const JsonValue& s4 = got[2];
  EXPECT_EQ(s4["joinWords"], "Joined: 1 by time alone");
  // With no operation to show, the printed name is the method and path rather than the
  // controller#action that keys the call.
  EXPECT_EQ(s4["calls"][0]["name"], "POST /login");

  // viewer is listed beside posts although only the fragment Who selects it.
  EXPECT_EQ(got[3]["operations"], JsonValue::parse(R"([{"fields":["posts","viewer"],"file":"app/javascript/feed.graphql",
    "kind":"query","name":"Feed"}])"));

  const JsonValue& code = got[4];
  EXPECT_EQ(code["ok"], true);
  EXPECT_EQ(code["step"], "run1/s1");
  EXPECT_EQ(code["actionKind"], "tap");
  EXPECT_EQ(code["commit"], head_);
  EXPECT_EQ(code["attributions"].size(), 2u);
  EXPECT_EQ(code["counters"], JsonValue::parse(R"({"queries":12,"renders":3})"));
  EXPECT_EQ(code["requests"], JsonValue::parse(R"([
    {"count":1,"ended":"200","failed":"","method":"POST","operations":["Feed","Me"],"status":200,"type":"fetch",
     "url":"http://127.0.0.1:3000/graphql","where":"/graphql"},
    {"count":1,"ended":"500","failed":"","method":"POST","operations":["Feed"],"status":500,"type":"fetch",
     "url":"http://127.0.0.1:3000/graphql","where":"/graphql"}])"));

  EXPECT_EQ(got[5]["ok"], false);
  EXPECT_NE(got[5]["error"].get<std::string>().find("not found"), std::string::npos) << got[5].dump();
}

TEST_F(ServerCallsDrive, PrintsTheServersProjectAndReloadsWhenTheMainServerMoves) {
  auto got = Drive("-- core-project /srv/api -- repo-moved /srv/web -- repo-moved /srv/api");
  ASSERT_EQ(got.size(), 4u);
  const JsonValue& core = got[1]["core"];
  EXPECT_EQ(core["name"], "api");
  // The join files name /srv/api as a repository, but that folder is expected not to exist on the
  // machine running the test.
  EXPECT_EQ(core["found"], false);
  EXPECT_EQ(core["why"], "Api isn't on this computer.");
  EXPECT_EQ(core["whyHelp"], "No folder at /srv/api, so Tandrel can't tell whether Api is a project here.");
  // Only the main server's move causes a reload. /srv/web is a server of this project too, but the
  // second one, so its move changes nothing here.
  EXPECT_EQ(got[2]["reloaded"], false);
  EXPECT_EQ(got[3]["reloaded"], true);
}

TEST_F(ServerCallsDrive, ShowsTheServerCallsMapWithACardUnderEveryScreen) {
  // Each switch of show-core is followed by wait-layout, so that map prints the new layout and not
  // the one before it. With the opening line, the first map is got[3] and the second got[7].
  auto got = Drive("-- show-core on -- wait-layout -- map -- merged-words -- show-core off -- wait-layout -- map");
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[1]["core"], true);
  const JsonValue& map = got[3]["map"];
  ASSERT_TRUE(map.contains("merged")) << map.dump();
  EXPECT_EQ(map["merged"]["server"], "Api");
  EXPECT_EQ(map["merged"]["joined"], 1);
  EXPECT_EQ(map["merged"]["steps"], 4);
  std::map<std::string, JsonValue> cards;  // by step
  for (const JsonValue& f : map["frames"]) {
    // Other frames share the list, so cards are picked by their id prefix. Keying them by step
    // means a size of 4 proves four different steps have one.
    if (f["id"].get<std::string>().starts_with("card:")) cards[f["step"].get<std::string>()] = f;
  }
  ASSERT_EQ(cards.size(), 4u) << map.dump();
  const JsonValue& s1 = cards["run1/s1"];
  EXPECT_EQ(s1["card"], "calls");
  // Counts requests, not operations: one of the two carried both Feed and Me, and adding up the
  // calls would give 3.
  EXPECT_EQ(s1["cardTitle"], "2 requests");
  EXPECT_EQ(s1["cardTone"], "mutation");
  EXPECT_EQ(s1["cardLines"][0]["text"], "Feed");
  EXPECT_EQ(cards["run1/s4"]["card"], "calls");
  const JsonValue& words = got[4];
  EXPECT_EQ(words["shown"], true);
  EXPECT_EQ(words["serverWords"], "Api and Web");
  // Only the start of the sentence is compared, leaving the rest free to change.
  EXPECT_TRUE(words["words"].get<std::string>().starts_with("1 journey · 4 steps · ")) << words.dump();
  // Off again: the journey map, without the record.
  EXPECT_FALSE(got[7]["map"].contains("merged"));
}

}  // namespace
}  // namespace tandrel::app
