// The capture read tools over stores that run folders were ingested into: the
// caps on unreached routes, dark files, screens and one operation's outcomes,
// the freshness report at HEAD, clipped names, the even sample of hot code,
// journey statuses that are no known word, and captured ids, paths and
// symbols that carry direction or control characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json_codec.h"
#include "gitx/testing/test_repo.h"
#include "ingest/run.h"
#include "ingest/testing/fixture.h"
#include "mcpserver/server.h"
#include "store/capture/routes.h"

namespace tandrel::mcpserver {
namespace {

namespace it = ingest::ingesttest;
using gitx::testing::ShOut;

// One captured step: the screen it shows and the code rows it ran.
struct ranCode {
  std::string file, symbol;
  // Stays empty for rows that give just a file and a symbol.
  std::string repo = {};
};
struct ranStep {
  std::string screen;
  std::vector<ranCode> code;
};

// Takes a test through the real path: capture() writes a run folder and ingests it into st_,
// server() builds a server over that same store, and ok() calls a tool and returns its structured
// reply. ok() uses server_ without a check, so server() must come first. The repository made in
// SetUp is what captures and freshness are measured against.
class ReadToolsTest : public it::StoreTest {
 protected:
  void SetUp() override {
    // First, because tmp_ and the store used below belong to the base.
    StoreTest::SetUp();
    gitx::testing::IsolateGit();
    repo_ = tmp_ / "repo";
    gitx::testing::WriteFile(repo_ + "/src/ran.ts", "x\n");
    // Together with ran.ts this makes 131 source files, the total the dark file test counts on.
    // Three padded digits make name order the same as number order.
    for (int i = 1; i <= 130; ++i) {
      gitx::testing::WriteFile(repo_ + base::Sprintf("/src/dark%03d.ts", i), "x\n");
    }
    gitx::testing::Sh(repo_, "git init -q . && git add -A && git commit -qm app");
    // Read after the commit, since there is no HEAD to name before it. capture() stamps this id on
    // every run.
    head_ = ShOut(repo_, "git rev-parse HEAD");
  }
  void TearDown() override {
    // The server goes before the base takes its things down, as its Open callback reaches back
    // into this fixture for st_.
    server_.reset();
    StoreTest::TearDown();
  }

  // A run at HEAD of one journey, each step on its own screen.
  void capture(const std::string& run, const std::vector<ranStep>& steps,
               const std::string& journey = "j1") {
    it::Folder f(tmp_ / ("runs/" + run));
    trace::Meta meta = it::Meta(run);
    // Puts the capture at the repository's current commit, which is why the freshness test can
    // expect 0 behind.
    meta.Commit = head_;
    f.meta(meta);
    f.journey(journey, "Walk");
    int64_t seq = 0;
    for (const ranStep& s : steps) {
      // The increment happens here, so the first step is 1 and the lines below see the new value.
      // The run's name is part of the id ("web-1-s1"), which keeps steps of different runs apart.
      const std::string id = base::Sprintf("%s-s%d", run, ++seq);
      trace::Step step = it::Step(id, seq, journey);
      // The screen is optional and has to exist before its fields are set.
      step.Screen.emplace();
      step.Screen->Name = s.screen;
      step.Screen->Surface = "screen";
      step.Screen->Identity.Method = "typed";
      // The name doubles as the key, so steps that give the same name also give the same identity.
      step.Screen->Identity.Key = s.screen;
      step.Artifacts = {f.shot("shots/" + id + ".png", static_cast<uint32_t>(seq)),
                        f.tree("trees/" + id + ".json", {s.screen})};
      f.step(step);
      // Each row points back at its step through a.Step, and is added after that step.
      for (const ranCode& c : s.code) {
        trace::Attribution a;
        a.Step = id;
        a.File = c.file;
        a.Symbol = c.symbol;
        a.Repo = c.repo;
        a.Lines = "10F";
        a.Tier = "handler";
        a.Source = "v8";
        f.add(a, "attribution");
      }
    }
    // The folder has to be ended and written before ingest reads it from disk.
    f.end("passed").write();
    ingest::Outcome out = ingest::Run(it::kBg, *st_, f.dir());
    // Err is true on success, whatever its name suggests. A failed ASSERT leaves this helper only;
    // the test that called it goes on.
    ASSERT_TRUE(out.Err) << out.Err.error().Message();
  }
  static std::vector<ranStep> walk(int n) {
    std::vector<ranStep> steps;
    // Names run "Screen 01", "Screen 02" and so on, with no code attached. Each step is on a new
    // screen, which tests use to get n screens or n outcomes.
    for (int i = 1; i <= n; ++i) steps.push_back({base::Sprintf("Screen %02d", i), {}});
    return steps;
  }

  // An empty repo stands for a project without a repository folder. Each call replaces server_, so
  // a reference kept from an earlier call is no longer valid.
  Server& server(std::string repo) {
    Options o;
    o.Project = {std::move(repo), std::string(40, 'a'), db()};
    o.Agent = "acc-1";
    // Reads st_ when it is called, not when the server is built, so it hands out whichever store
    // the fixture holds at that moment.
    o.Open = [this](const base::Context&,
                    std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
      return st_;
    };
    server_ = Server::newServer(std::move(o));
    return *server_;
  }
  Server& server() { return server(repo_); }

  base::JsonValue ok(std::string_view tool, std::string_view args = "{}") {
    // Two failures are told apart: no result at all, and a result marked isError whose text
    // explains it. Both record a test failure and give an empty object, so lookups with a default
    // still work afterwards.
    auto r = server_->callTool(it::kBg, tool, base::JsonValue::parse(args));
    EXPECT_TRUE(r.has_value()) << tool;
    if (!r) return base::JsonValue::object();
    EXPECT_FALSE(r->isError) << tool << ": " << r->text;
    return r->isError ? base::JsonValue::object() : base::JsonValue::parse(r->structured);
  }

  std::string repo_, head_;
  std::unique_ptr<Server> server_;
};

TEST_F(ReadToolsTest, UnreachedRoutesAreCountedWholeAndListedUpToFifty) {
  capture("web-1", walk(1));
  std::vector<std::string> routes;
  // One more than the cap, so the full count (51) and the listed number (50) differ.
  for (int i = 1; i <= 51; ++i) routes.push_back(base::Sprintf("/route/%02d", i));
  ASSERT_TRUE(store::SetRoutes(it::kBg, *st_, "fixture", routes));
  const std::vector<std::string> first50(routes.begin(), routes.begin() + 50);
  server();
  for (std::string_view tool : {"get_app_map", "list_screens", "list_dark_files"}) {
    SCOPED_TRACE(tool);
    base::JsonValue got = ok(tool);
    // The default of -1 is no possible count, so an absent key cannot pass for a number.
    EXPECT_EQ(got.value("unreachedRoutes", int64_t{-1}), 51) << got.dump();
    EXPECT_EQ(got["fromApp"].value("unreached", std::vector<std::string>{}), first50);
  }
}

TEST_F(ReadToolsTest, DarkFilesOverTheLimitAreCountedInMore) {
  // One file ran, so 131 source files split into 1 covered and 130 dark.
  capture("web-1", {{"Home", {{"src/ran.ts", "Ran.run"}}}});
  server();
  std::vector<std::string> dark;
  for (int i = 1; i <= 130; ++i) dark.push_back(base::Sprintf("src/dark%03d.ts", i));
  struct Case {
    std::string args;
    size_t listed;
    int64_t more;  // -1: the key is left out
  };
  // Without a limit 100 are listed and 30 remain; 129 leaves 1. At 130 nothing remains and the key
  // disappears, and a limit above the number of files behaves the same.
  for (const Case& c : {Case{"{}", 100, 30}, Case{R"({"limit":129})", 129, 1},
                        Case{R"({"limit":130})", 130, -1}, Case{R"({"limit":400})", 130, -1}}) {
    SCOPED_TRACE(c.args);
    base::JsonValue got = ok("list_dark_files", c.args);
    EXPECT_EQ(got.value("totalSourceFiles", int64_t{0}), 131);
    EXPECT_EQ(got.value("coveredFiles", int64_t{0}), 1);
    EXPECT_EQ(got.value("darkCount", int64_t{0}), 130);
    EXPECT_EQ(got.value("more", int64_t{-1}), c.more) << got.dump();
    EXPECT_EQ(got["fromApp"].value("dark", std::vector<std::string>{}),
              std::vector<std::string>(dark.begin(), dark.begin() + static_cast<long>(c.listed)));
  }
  // The prefix is used without the white space around it.
  for (const auto& [prefix, files] :
       {std::pair{"  src  ", 131}, std::pair{"\tsrc/\n", 131}, std::pair{"lib", 0}}) {
    SCOPED_TRACE(prefix);
    base::JsonValue args = base::JsonValue::object();
    // Set through a JSON value because one prefix holds a tab and a line break, which dump()
    // escapes; pasted into a raw string they would not be valid JSON.
    args["prefix"] = prefix;
    base::JsonValue got = ok("list_dark_files", args.dump());
    // Even the total is counted under the prefix: "src" and "src/" both give all 131 files, and
    // "lib" gives 0.
    EXPECT_EQ(got.value("totalSourceFiles", int64_t{-1}), files) << got.dump();
  }
}

TEST_F(ReadToolsTest, FreshnessAtHeadSaysNoneBehindAndWithoutARepositoryOnlyTheCaptures) {
  capture("web-1", walk(2));
  // At HEAD the 0 is written out while stale, being false, has no key. The exact text also fixes
  // the order of the keys.
  const std::string at_head = R"({"capturedCommits":[")" + head_ + R"("],"headCommit":")" + head_ +
                              R"(","commitsBehind":0})";
  // Without a repository there is no HEAD to compare with, so just the captured commit is left.
  const std::string no_repo = R"({"capturedCommits":[")" + head_ + R"("]})";
  for (const auto& [repo, want] : {std::pair{repo_, at_head}, std::pair{std::string(), no_repo}}) {
    SCOPED_TRACE(repo.empty() ? "no repository folder" : "at HEAD");
    // Both rounds read the same capture; only the server's repository changes.
    server(repo);
    for (std::string_view tool : {"get_app_map", "list_hot_code"}) {
      EXPECT_EQ(ok(tool)["freshness"].dump(), want) << tool;
    }
  }
}

TEST_F(ReadToolsTest, AnOperationsOutcomesAreCutAtThreeInTheListAndThirtyInItsRecord) {
  struct Case {
    int steps;
    size_t listed, detailed;
    int64_t more;  // -1: "moreOutcomes" is left out
  };
  // All steps of a walk fall under one operation, with an outcome for each screen. Of 5 outcomes
  // the list shows 3 and the record all 5. Of 31 the record shows 30 and reports 1 more.
  for (const Case& c : {Case{5, 3, 5, -1}, Case{31, 3, 30, 1}}) {
    SCOPED_TRACE(c.steps);
    capture(base::Sprintf("web-%d", c.steps), walk(c.steps));
    server();
    base::JsonValue list = ok("list_operations");
    ASSERT_EQ(list.value("count", int64_t{0}), 1) << list.dump();
    const base::JsonValue& row = list["operations"][0];
    EXPECT_EQ(row["outcomes"].size(), c.listed);
    base::JsonValue op = ok("get_operation", R"({"operation":")" + row.value("id", "") + R"("})");
    EXPECT_EQ(op["outcomes"].size(), c.detailed);
    EXPECT_EQ(op.value("moreOutcomes", int64_t{-1}), c.more);
    // The next case starts from a store of its own.
    server_.reset();
    // Closed only after the server that used it is gone. Moving on to a new folder keeps the 5
    // outcomes of the first case from being added to the 31 of the second.
    ASSERT_TRUE(st_->Close());
    const std::string dir = tmp_ / base::Sprintf("after-%d", c.steps);
    std::filesystem::create_directories(dir);
    auto st = store::Store::OpenAt(it::kBg, dir + "/project.db", dir + "/blobs");
    ASSERT_TRUE(st) << st.error().Message();
    // The server() call of the next round opens this store, since its callback looks st_ up.
    st_ = *st;
  }
}

TEST_F(ReadToolsTest, CapturedPathsAndSymbolsWithDirectionOrControlCharactersAreWithheld) {
  // U+202E turns the rest of a line around; U+2028 breaks it; BEL and ESC are controls.
  const std::string rlo = "src/pay\u202Est.ts", lsep = "src/a\u2028b.ts";
  // One clean row, two with a bad path and two with a bad symbol. They fare differently: a bad
  // path removes the whole row, while a bad symbol is blanked and its row stays under its file.
  capture("web-1", {{"Pay \u202Enow\x1b[2J",
                     {{"src/ok.ts", "Ok.run"},
                      {rlo, "Rlo.run"},
                      {lsep, "Lsep.run"},
                      {"src/bell.ts", "Pay\arun"},
                      {"src/esc.ts", "Esc\x1b[0m.run"}}}});
  server();
  base::JsonValue screens = ok("list_screens");
  ASSERT_EQ(screens.value("count", int64_t{0}), 1) << screens.dump();
  const std::string screen_id = screens["screens"][0].value("screenId", "");
  base::JsonValue page = ok("get_screen", R"({"screen_id":")" + screen_id + R"("})");
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& r : page["step"]["code"]["top"])
    rows.emplace_back(r.value("file", ""), r.value("symbol", ""));
  // Sorted on both sides of the comparison, so the test does not depend on the order in which the
  // tool ranks the rows.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                      {"src/bell.ts", ""}, {"src/esc.ts", ""}, {"src/ok.ts", "Ok.run"}}))
      << page.dump();
  std::vector<std::pair<std::string, std::string>> unsafe;
  for (const auto& u : page["fromApp"]["unsafe"])
    unsafe.emplace_back(u.value("field", ""), u.value("value", ""));
  std::sort(unsafe.begin(), unsafe.end());
  // What was withheld above turns up here in full, each value beside the name of the field it came
  // from.
  EXPECT_EQ(unsafe, (std::vector<std::pair<std::string, std::string>>{
                        {"attribution file", lsep},
                        {"attribution file", rlo},
                        {"attribution symbol", "Esc\x1b[0m.run"},
                        {"attribution symbol", "Pay\arun"}}))
      << page.dump();
  // The screen's own name is app text: it stays whole inside its untrusted block.
  EXPECT_EQ(screens["screens"][0]["fromApp"].value("name", ""), "Pay \u202Enow\x1b[2J");
  // The flag marks the block that holds the raw name.
  EXPECT_EQ(screens["screens"][0]["fromApp"].value("untrusted", false), true);
}

TEST_F(ReadToolsTest, JourneyIdsWithADirectionCharacterAreLeftOutAndTwentyListed) {
  std::vector<std::string> bad;
  // 21 journeys, one over the 20 values a reply lists as withheld, each captured by a run of its
  // own.
  for (int i = 1; i <= 21; ++i) {
    bad.push_back(base::Sprintf("j\u202E%02d", i));
    capture(base::Sprintf("web-%d", i), walk(2), bad.back());
  }
  server();
  // Collects the withheld values of a reply and checks on the way that all of them are journey
  // ids.
  auto listed = [](const base::JsonValue& reply) {
    std::vector<std::string> values;
    for (const auto& u : reply["fromApp"]["unsafe"]) {
      EXPECT_EQ(u.value("field", ""), "journeyId");
      values.push_back(u.value("value", ""));
    }
    return values;
  };
  base::JsonValue journeys = ok("list_journeys");
  // Withholding an id does not hide its journey: all 21 are still counted.
  EXPECT_EQ(journeys.value("count", int64_t{0}), 21);
  // With "?" as the default, an absent key fails as well: the id has to be there and be empty.
  for (const auto& j : journeys["journeys"]) EXPECT_EQ(j.value("id", "?"), "") << j.dump();
  std::vector<std::string> values = listed(journeys);
  EXPECT_EQ(values.size(), 20u);
  // Which of the 21 is left out is not fixed, so each listed value only has to be one of those
  // captured.
  for (const std::string& v : values)
    EXPECT_NE(std::find(bad.begin(), bad.end(), v), bad.end()) << v;

  base::JsonValue list = ok("list_operations");
  ASSERT_EQ(list.value("count", int64_t{0}), 1) << list.dump();
  base::JsonValue op =
      ok("get_operation", R"({"operation":")" + list["operations"][0].value("id", "") + R"("})");
  // Two outcomes, since all 21 runs walk the same two screens.
  ASSERT_EQ(op["outcomes"].size(), 2u) << op.dump();
  // When no id of an outcome can be passed on, the key is left out rather than written as an empty
  // list.
  for (const auto& o : op["outcomes"]) EXPECT_FALSE(o.contains("journeyIds")) << o.dump();
  values = listed(op);
  // The cap holds for the whole record, not for each outcome.
  EXPECT_EQ(values.size(), 20u);
  for (const std::string& v : values)
    EXPECT_NE(std::find(bad.begin(), bad.end(), v), bad.end()) << v;
}

TEST_F(ReadToolsTest, ScreensArePagedAndTiesListedInIdOrder) {
  capture("web-1", walk(60));
  server();
  struct Case {
    std::string args;
    int64_t count, more;
    size_t rows;
  };
  // By default 50 of the 60 are listed and 10 remain. The query ignores case and matches "Screen
  // 01" to "Screen 09", which is 9; "Screen 10" does not contain it.
  for (const Case& c : {Case{"{}", 60, 10, 50}, Case{R"({"query":"screen 0"})", 9, 0, 9},
                        Case{R"({"limit":200})", 60, 0, 60}}) {
    SCOPED_TRACE(c.args);
    base::JsonValue got = ok("list_screens", c.args);
    EXPECT_EQ(got.value("count", int64_t{-1}), c.count);
    ASSERT_TRUE(got.contains("more")) << "written also when 0";
    EXPECT_EQ(got.value("more", int64_t{-1}), c.more);
    ASSERT_EQ(got["screens"].size(), c.rows);
    // Every screen has one journey and one frame: ascending ids decide.
    std::vector<std::string> ids;
    for (const auto& row : got["screens"]) ids.push_back(row.value("screenId", ""));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // Looks for equal neighbours, which finds every duplicate because the ids were just shown to
    // be sorted.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  }
}

TEST_F(ReadToolsTest, HotCodeClipsLongRepositoryNamesAndSymbols) {
  // Byte lengths matter here: after 499 letters the accented one takes bytes 500 and 501, right
  // across the cut.
  const std::string repo(100, 'r'), symbol = std::string(499, 's') + "é.run";
  std::vector<ranStep> steps = walk(150);
  // Only the first of 150 steps runs any code, so there is exactly one entry to look at.
  steps[0].code = {{"src/ran.ts", symbol, repo}};
  capture("web-1", steps);
  server();
  base::JsonValue got = ok("list_hot_code");
  EXPECT_EQ(got.value("stepsSampled", int64_t{0}), 150);
  EXPECT_EQ(got.value("totalSteps", int64_t{0}), 150);
  // 150 steps are fewer than the default sample of 200, so all of them are read and the reply does
  // not call itself a sample.
  EXPECT_FALSE(got.contains("sampled")) << got.dump();
  ASSERT_EQ(got["code"]["entries"].size(), 1u) << got.dump();
  const base::JsonValue& row = got["code"]["entries"][0];
  EXPECT_EQ(row.value("repo", ""), std::string(80, 'r') + "…");
  // The two-byte character that byte 500 would split is dropped whole.
  EXPECT_EQ(row.value("symbol", ""), std::string(499, 's') + "…");
}

TEST_F(ReadToolsTest, HotCodeSamplesAThousandStepsEvenly) {
  // With 1,000 steps the default 200 are the steps at places 5j: code run on
  // every fifth step from the first is hit by all of them, code run on the
  // steps just after by none.
  std::vector<ranStep> steps;
  // 1,000 steps over 200 places is a stride of 5: places 0, 5, 10 up to 995. The screen names
  // repeat every ten steps, so the run has ten screens in all.
  for (int i = 0; i < 1000; ++i) {
    ranStep s{base::Sprintf("Screen %d", i % 10), {}};
    if (i % 5 == 0) s.code = {{"src/ran.ts", "onEvery"}};
    if (i % 5 == 1) s.code = {{"src/ran.ts", "onTheNext"}};
    steps.push_back(std::move(s));
  }
  capture("web-1", steps);
  server();
  base::JsonValue got = ok("list_hot_code");
  EXPECT_EQ(got.value("stepsSampled", int64_t{0}), 200);
  EXPECT_EQ(got.value("totalSteps", int64_t{0}), 1000);
  EXPECT_TRUE(got.value("sampled", false)) << got.dump();
  // Code that no sampled step ran is absent, not listed with 0 hits.
  ASSERT_EQ(got["code"]["entries"].size(), 1u) << got.dump();
  const base::JsonValue& row = got["code"]["entries"][0];
  EXPECT_EQ(row.value("symbol", ""), "onEvery");
  EXPECT_EQ(row.value("stepsHit", int64_t{0}), 200);
  // The share is taken of the sampled steps, 200 of 200; measured against all 1,000 it would be
  // 0.2.
  EXPECT_EQ(row.value("stepShare", 0.0), 1.0);
}

TEST_F(ReadToolsTest, AJourneyStatusThatIsNoKnownWordIsLeftOut) {
  capture("web-1", walk(2), "j1");
  capture("web-2", walk(2), "j2");
  // Writes the status straight into the database file, before the server is built, since
  // "archived" is not among kJourneyStatuses. The path is relative to the folder passed first, and
  // the sqlite3 command has to be installed. The second journey gets a known word, to show that
  // the key does appear when it may.
  gitx::testing::Sh(tmp_.Path(), "sqlite3 project.db \"UPDATE journeys SET status = 'archived' WHERE id = 'j1'; "
                          "UPDATE journeys SET status = 'accepted' WHERE id = 'j2'\"");
  server();
  base::JsonValue list = ok("list_journeys");
  ASSERT_EQ(list["journeys"].size(), 2u) << list.dump();
  // Told apart by id, so the order of the list does not matter.
  for (const auto& j : list["journeys"]) {
    if (j.value("id", "") == "j1") {
      EXPECT_FALSE(j.contains("status")) << j.dump();
    } else {
      EXPECT_EQ(j.value("status", ""), "accepted") << j.dump();
    }
  }
  // The single journey's page has to follow the same rule as the list.
  EXPECT_FALSE(ok("get_journey", R"({"id":"j1"})").contains("status"));
  EXPECT_EQ(ok("get_journey", R"({"id":"j2"})").value("status", ""), "accepted");
}

}  // namespace
}  // namespace tandrel::mcpserver
