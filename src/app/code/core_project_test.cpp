// The server's own project: a server repository captured on this machine
// (opened once, so the recent projects know it) and a client whose join
// files name it, both landed with the built tandrel.
#include "app/code/core_project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/code/code_views.h"
#include "app/root/project.h"
#include "app/root/recents.h"
#include "app/root/words.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "paths/paths.h"
#include "store/capture/runs.h"

namespace tandrel::app {
namespace {

using base::testing::ShellQuote;

// A repository whose root commit is its own (fixture repositories share
// theirs: same files, same dates).
std::string makeRepoOf(const std::string& dir) {
  // Creates missing parents too, so dir may be several levels deep. The path printed into own.txt
  // makes the first commit's content differ between repositories. Stores are looked up by root
  // commit, so two repositories with one root would share a store.
  std::filesystem::create_directories(dir);
  gitx::testing::Sh(dir, "git init -q . && printf '%s\\n' " + ShellQuote(dir) + " > own.txt && git add -A && git commit -qm own");
  return gitx::testing::ShOut(dir, "git rev-list --max-parents=0 HEAD");
}

// Opened() has to run before Head or LandServer is of use to a test: it sets the paths they work
// on and lands the first run.
class CoreProjectTest : public testing::ModelTest {
 protected:
  std::string Head(const std::string& repo) {
    // git ends its output with a newline. Left in, it would split the shell command lines the
    // commit is pasted into, just before their "&&".
    std::string head = gitx::testing::ShOut(repo, "git rev-parse HEAD");
    while (!head.empty() && head.back() == '\n') head.pop_back();
    return head;
  }
  void LandServer(const std::string& run) {
    // The three commands are chained by "&&", so "landed" is printed only when the runs were made
    // and ingested. The ingest's output is thrown away, the script's isn't, so anything that
    // prints to stdout fails the comparison as well.
    auto made = base::testing::Run("python3 " + ShellQuote(TANDREL_SERVER_RUNS) + " " + ShellQuote(tmp_ / "server-runs") + " " + run +
                                   " " + Head(api_) + " && " TANDREL_PROGRAM " ingest --project " + ShellQuote(api_) + " " +
                                   ShellQuote(tmp_ / ("server-runs/" + run)) + " >/dev/null 2>&1 && echo landed");
    // A failed ASSERT leaves only this helper; the calling test goes on to its next line.
    ASSERT_EQ(made.Stdout, "landed\n");
  }
  // The server captured and opened once, an uncaptured repository opened
  // once, then the client open.
  Project& Opened() {
    // Set before LandServer, which reads api_ for the commit and for the project to ingest into.
    api_ = tmp_ / "api";
    makeRepoOf(api_);
    LandServer("srv1");
    empty_ = tmp_ / "empty";
    makeRepoOf(empty_);
    shop_ = tmp_ / "shop";
    testing::MakeRepo(shop_);
    // The client's join files get two server paths: api_, which exists, and /srv/web, which the
    // first test expects to be reported as not on this computer.
    auto made = base::testing::Run("python3 " + ShellQuote(TANDREL_JOIN_RUNS) + " " + ShellQuote(tmp_ / "runs") + " run1 " +
                                   Head(shop_) + " " + ShellQuote(api_) + " /srv/web && " TANDREL_PROGRAM " ingest --project " +
                                   ShellQuote(shop_) + " " + ShellQuote(tmp_ / "runs/run1") + " >/dev/null 2>&1 && echo landed");
    EXPECT_EQ(made.Stdout, "landed\n");
    // The first app opens both servers and is then destroyed, so the client's load in the second
    // app can't lean on projects still open. It has to find the servers through what the first app
    // left behind.
    NewApp();
    OpenAndWait(api_);
    OpenAndWait(empty_);
    auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(8));
    app_->Shutdown(ctx);
    cancel();
    app_.reset();
    NewApp();
    OpenAndWait(shop_);
    // ASSERT macros need a function that returns void, so an EXPECT prints the app's error before
    // the pointer is followed.
    EXPECT_NE(app_->Project(), nullptr) << app_->Err;
    return *app_->Project();
  }
  std::string api_, empty_, shop_;
};

// What a stat tells of a file. The modification time counts down to the nanosecond, so a rewrite
// to the same size within one second still shows.
struct fileState {
  bool there = false;
  off_t size = 0;
  timespec mtime{};
  // Written out because timespec has no comparison of its own, so this one can't be defaulted.
  bool operator==(const fileState& o) const {
    return there == o.there && size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// The state of a SQLite database with its write-ahead log and shared memory file. A missing file
// is kept as not there, so a reader that merely created a side file would show as a change.
std::vector<fileState> storeFiles(const std::string& db) {
  std::vector<fileState> out;
  for (const std::string& f : {db, db + "-wal", db + "-shm"}) {
    struct stat st;
    fileState s;
    if (::stat(f.c_str(), &st) == 0) s = {true, st.st_size, st.st_mtim};
    out.push_back(s);
  }
  return out;
}

// The read count carries this test: 1 after the client's load, still 1 after a reload of the
// untouched store, 2 once srv2 has landed and 3 after a rename by a writer that stays open.
TEST_F(CoreProjectTest, ReadsTheServerStoreOnceWithoutChangingIt) {
  Project& p = Opened();
  app::Snapshot snap = p.Snapshot();
  ASSERT_NE(snap.Calls, nullptr);
  ASSERT_EQ(snap.Calls->server, api_);
  const auto core = snap.Calls->core;
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(snap.CallsServer());
  EXPECT_EQ(snap.Server(), "Api");
  EXPECT_EQ(snap.ServerProject(), core);
  const app::Snapshot none;
  EXPECT_FALSE(none.CallsServer());
  EXPECT_EQ(none.Server(), "");
  EXPECT_EQ(none.ServerProject(), nullptr);
  EXPECT_EQ(core->Why, "") << core->WhyHelp;
  EXPECT_TRUE(core->Found);
  EXPECT_TRUE(core->Captured());
  EXPECT_EQ(core->Name, "api");
  // A SHA-1 in hex has 40 digits; the cut drops the newline behind it.
  EXPECT_EQ(core->RootCommit, gitx::testing::ShOut(api_, "git rev-list --max-parents=0 HEAD").substr(0, 40));
  EXPECT_EQ(core->Path, api_);
  EXPECT_EQ(core->Runs, 1);
  EXPECT_EQ(core->Commits, std::vector<std::string>{Head(api_)});
  ASSERT_EQ(core->Journeys.size(), 1u);
  EXPECT_EQ(core->Journeys[0].Name, "Checkout");
  EXPECT_TRUE(core->Journeys[0].Driven);
  // The one journey is driven, so it doesn't count as the server's own.
  EXPECT_EQ(core->OwnJourneys(), 0);
  // s2's evidence holds no request: its asserted login reaches nothing; s3
  // has no evidence, so its asserted events stand in.
  EXPECT_EQ(core->Endpoints,
            (std::vector<std::string>{"GraphqlController#execute Feed", "SessionsController#create"}));
  const auto& feed = core->Reaches.at("GraphqlController#execute Feed");
  ASSERT_EQ(feed.size(), 1u);
  EXPECT_EQ(stepKey(feed[0].StepID), "s1");
  EXPECT_EQ(feed[0].Requests, 2);
  EXPECT_EQ(feed[0].requestIDs, (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(feed[0].JourneyName, "Checkout");
  const auto& login = core->Reaches.at("SessionsController#create");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(stepKey(login[0].StepID), "s3");
  // A server that isn't here still gets a record, under the path the join files gave, and that
  // record says why.
  EXPECT_EQ(snap.Calls->cores.at("/srv/web")->Why, "Web isn't on this computer.");
  ASSERT_EQ(core->runs.size(), 1u);
  const serverRun& run = core->runs.begin()->second;
  EXPECT_TRUE(run.driven);
  EXPECT_EQ(run.journey, feed[0].Journey);
  // r-9 is among the run's ids though the feed's reach lists only r1 and r2: a run gathers the ids
  // of its steps, a reach those for its one endpoint.
  EXPECT_EQ(run.ids, (std::set<std::string>{"r-9", "r1", "r2"}));
  EXPECT_EQ(run.start, *parseRFC3339("2026-01-02T03:04:05.25Z"));

  // The client's walk shares request ids with that run: of its reaches, the
  // ones that handled the very requests.
  const store::JourneyView& checkout = snap.View->Journeys.at(0);
  // The map points into the snapshot's runs, so snap has to outlive it.
  std::unordered_map<std::string, const model::Run*> runs;
  for (const model::Run& r : snap.View->Runs) runs.emplace(r.ID, &r);
  clientWalk walk = clientWalkOf(checkout.Walks.at(0), *snap.Calls, runs, checkout);
  EXPECT_TRUE(walk.ids.contains("r1"));
  // The shared r1 is enough here; ServerRunTest below shows that a shared id settles the match by
  // itself.
  EXPECT_TRUE(run.records(&walk));
  // The client's calls are keyed by the full step id, "run1/s1", while ReachesOf takes just the
  // part after the slash, "s1".
  const ServerCall& client_feed = snap.Calls->steps.at("run1/s1").Calls.at(0);
  auto same = core->ReachesOf("s1", &walk, client_feed);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_TRUE(same[0].SameRequests);
  EXPECT_EQ(same[0].SameBy, "request id");
  // Two servers are named, but only api_ has a store to open.
  EXPECT_EQ(p.code().core.reads.load(), 1);

  // A second load with the store untouched reads nothing and changes nothing.
  const std::string db = paths::ProjectDB(core->RootCommit);
  // Taken right before the reload, so a difference afterwards can only stem from that load or from
  // another process.
  const auto before = storeFiles(db);
  auto again = loadServerCalls(base::Background(), p, *snap.View);
  ASSERT_TRUE(again) << again.error().Message();
  // Shared pointers compare by address: the cached record itself is handed back, not an equal
  // copy.
  EXPECT_EQ(again->core, core);
  EXPECT_EQ(p.code().core.reads.load(), 1);
  EXPECT_EQ(storeFiles(db), before);

  // Another process lands a run in it: the next load reads it again.
  LandServer("srv2");
  // The landed run changes the store's stamp, so the cached record no longer fits and the store is
  // opened again.
  auto third = loadServerCalls(base::Background(), p, *snap.View);
  ASSERT_TRUE(third) << third.error().Message();
  EXPECT_EQ(p.code().core.reads.load(), 2);
  EXPECT_EQ(third->core->Runs, 2);

  // Read beside a writer that holds the store open with a live log.
  auto writer = store::Store::Open(base::Background(), core->RootCommit);
  // Holding this connection open keeps SQLite from folding the log into the main file at the last
  // close. The rename may then sit in the log alone, which is why the stamp looks at the log as
  // well as at the store file.
  ASSERT_TRUE(writer) << writer.error().Message();
  model::Project renamed;
  renamed.ID = renamed.RootCommit = core->RootCommit;
  renamed.Name = "Renamed";
  renamed.Path = api_;
  ASSERT_TRUE(store::PutProject(base::Background(), **writer, renamed));
  // Asked while the writer is still open; closing it first would test an ordinary, settled store.
  auto beside = coreProject(base::Background(), p, api_);
  EXPECT_EQ(beside->Why, "") << beside->WhyHelp;
  EXPECT_EQ(beside->ProjectName, "Renamed");
  EXPECT_EQ(beside->Runs, 2);
  EXPECT_EQ(p.code().core.reads.load(), 3);
  ASSERT_TRUE((*writer)->Close());
}

TEST_F(CoreProjectTest, SaysWhyAServerProjectCantBeShown) {
  Project& p = Opened();
  const std::string file = tmp_ / "a-file";
  gitx::testing::WriteFile(file, "x");
  const std::string home = ::getenv("HOME") ? ::getenv("HOME") : "";
  // The names in the messages are the last part of the path with its first letter raised: "a-file"
  // gives "A-file". Only the empty repository is found, since its store exists and merely holds no
  // runs. Captured() needs both, so it is false in all four cases.
  struct Case {
    std::string repo, why, help;
    bool found;
  } cases[] = {
      {tmp_ / "gone", "Gone isn't on this computer.",
       "No folder at " + TildePath(tmp_ / "gone") + ", so Tandrel can't tell whether Gone is a project here.", false},
      {file, "A-file isn't on this computer.",
       "No folder at " + TildePath(file) + ", so Tandrel can't tell whether A-file is a project here.", false},
      {shop_, "Shop is this project.", "", false},
      {empty_, "Empty has no captures in Tandrel yet.", "Capture it, to see which of its screens reach these endpoints.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repo);
    auto got = coreProject(base::Background(), p, c.repo);
    EXPECT_EQ(got->Why, c.why);
    EXPECT_EQ(got->WhyHelp, c.help);
    EXPECT_EQ(got->Found, c.found);
    EXPECT_FALSE(got->Captured());
  }
  // A repository git knows whose store was never made.
  const std::string fresh = tmp_ / "fresh";
  // Never opened in an app, so git can tell its root commit but no store goes with it.
  makeRepoOf(fresh);
  auto got = coreProject(base::Background(), p, fresh);
  EXPECT_EQ(got->Why, "Fresh isn't open in Tandrel.");
  EXPECT_EQ(got->WhyHelp, "Open a clone of it and capture it, to see which of its screens reach these endpoints.");
  EXPECT_FALSE(got->RootCommit.empty());
  // Asking about a server must not create a store for it as a side effect.
  EXPECT_FALSE(std::filesystem::exists(paths::ProjectDB(got->RootCommit)));

  // A folder git can't read.
  const std::string plain = tmp_ / "plain";
  // git searches the parent folders too, so this case relies on tmp_ lying outside any repository.
  std::filesystem::create_directories(plain);
  auto unread = coreProject(base::Background(), p, plain);
  EXPECT_EQ(unread->Why, "Couldn't read Plain's folder.");
  EXPECT_TRUE(unread->WhyHelp.starts_with("git couldn't read " + TildePath(plain) + ": ")) << unread->WhyHelp;
  // The message has to go on after the prefix with git's own words, not stop at the colon.
  EXPECT_GT(unread->WhyHelp.size(), ("git couldn't read " + TildePath(plain) + ": ").size());

  // A store at an older schema version is not brought up to date from here.
  const std::string api_db = paths::ProjectDB(p.Snapshot().Calls->core->RootCommit);
  // Taking out the newest migration row makes the store look one version older, and the second
  // SELECT prints what is left. With versions 1 to 7 it would print 6.
  auto older = base::testing::Run("sqlite3 " + ShellQuote(api_db) +
                                  " 'DELETE FROM schema_migrations WHERE version = (SELECT max(version) FROM "
                                  "schema_migrations); SELECT max(version) FROM schema_migrations'");
  ASSERT_EQ(older.Status, 0) << older.Stdout;
  const std::string file_version = older.Stdout.substr(0, older.Stdout.find('\n'));
  // The edit also changed the store's stamp; otherwise the record cached by the client's load
  // would come back and the version would not be looked at.
  auto old = coreProject(base::Background(), p, api_);
  EXPECT_EQ(old->Why, "Couldn't read Api's project.");
  EXPECT_FALSE(old->Found);
  EXPECT_TRUE(old->WhyHelp.starts_with("store: Api's project is at schema version " + file_version +
                                       " and this Tandrel reads "))
      << old->WhyHelp;
  // Only the start and end of the message are compared, so the test needn't know which version
  // this build reads.
  EXPECT_TRUE(old->WhyHelp.ends_with("; open it once to bring it up to date")) << old->WhyHelp;
}

TEST_F(CoreProjectTest, RepoMovedReloadsOnlyForTheMainServer) {
  Project& p = Opened();
  const int64_t version = p.Version;
  p.code().RepoMoved("/srv/web");
  // Lets work that is already queued run first; without it an unchanged version would prove
  // nothing.
  loop_.RunUntilIdle();
  EXPECT_EQ(p.Version, version);
  p.code().RepoMoved(api_);
  // The reload finishes later, on the loop, so the test waits for a higher version instead of
  // comparing at once.
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Version > version; }, "the reload"));
}

// Times are offsets from a fixed, non-zero base, because a zero wallTime means unknown. Even at(0)
// is a known time.
wallTime at(int64_t seconds) { return wallTime{} + std::chrono::seconds(1'700'000'000 + seconds); }

// The base run has neither ids nor a start, so journey, steps and the driven flag decide. Each
// case then changes a little to show what outranks what.
TEST(ServerRunTest, RecordsAClientWalk) {
  clientWalk walk{"checkout", {"s1", "s2", "s3"}, {"r1", "r2"}, at(100), at(200)};
  serverRun driven{.driven = true, .journey = "checkout", .steps = {"s1", "s2"}};
  // Changes a copy, so no case sees the change of another.
  auto with = [&](auto change) {
    serverRun r = driven;
    change(r);
    return r;
  };
  // Ids come first: {r9, r2} shares r2 and matches although the run isn't driven, while {r9} alone
  // fails despite the same journey and steps. Spans count only when known, and touching is enough:
  // against the walk's 100 to 200, a run of 50 to 100 matches and one of 10 to 99 doesn't.
  struct Case {
    std::string_view name;
    serverRun run;
    const clientWalk* walk;
    bool want;
  } cases[] = {
      {"no walk", driven, nullptr, false},
      {"a shared request id", with([](serverRun& r) { r.ids = {"r9", "r2"}; r.driven = false; }), &walk, true},
      {"ids none of which the walk sent, same journey and steps", with([](serverRun& r) { r.ids = {"r9"}; }), &walk,
       false},
      {"driven, same journey, steps among the walk's, no start", driven, &walk, true},
      {"not driven", with([](serverRun& r) { r.driven = false; }), &walk, false},
      {"another journey", with([](serverRun& r) { r.journey = "login"; }), &walk, false},
      {"no journey", with([](serverRun& r) { r.journey = ""; }), &walk, false},
      {"no steps", with([](serverRun& r) { r.steps.clear(); }), &walk, false},
      {"a step the walk lacks", with([](serverRun& r) { r.steps.insert("s9"); }), &walk, false},
      {"overlapping spans", with([](serverRun& r) { r.start = at(150); r.end = at(300); }), &walk, true},
      {"ends as the walk starts", with([](serverRun& r) { r.start = at(50); r.end = at(100); }), &walk, true},
      {"ends before the walk starts", with([](serverRun& r) { r.start = at(10); r.end = at(99); }), &walk, false},
      {"starts after the walk ends", with([](serverRun& r) { r.start = at(201); r.end = at(300); }), &walk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run.records(c.walk), c.want);
  }
}

// When both sides have ids, these alone decide. If either side has none, the step keys are
// compared, so "srv/s1" matches the client's "s1".
TEST(CoreReachTest, HoldsTheSameRequestsByIdElseByStep) {
  auto call = [](std::vector<std::string> ids) {
    ServerCall c;
    c.RequestIDs = std::move(ids);
    return c;
  };
  auto reach = [](std::string step, std::vector<std::string> ids) {
    CoreReach r;
    r.StepID = std::move(step);
    r.requestIDs = std::move(ids);
    return r;
  };
  struct Case {
    std::string_view name;
    CoreReach reach;
    ServerCall call;
    bool same;
    std::string by;
  } cases[] = {
      {"a shared id", reach("srv/s1", {"a", "b"}), call({"b"}), true, "request id"},
      {"ids but none shared, same step", reach("srv/s1", {"a"}), call({"b"}), false, ""},
      {"no ids on the reach, same step", reach("srv/s1", {}), call({"b"}), true, "step"},
      {"no ids on the call, same step", reach("s1", {"a"}), call({}), true, "step"},
      {"no ids, another step", reach("srv/s2", {}), call({}), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reach.holds("s1", c.call), (std::pair<bool, std::string>{c.same, c.by}));
  }
}

TEST(CoreProjectReachesTest, ListsTheSameRequestsOfRecordingRunsAndAllOfOthers) {
  CoreProject core;
  const std::string key = "GraphqlController#execute Feed";
  auto reach = [](std::string run, std::string step) {
    CoreReach r;
    r.RunID = std::move(run);
    r.StepID = std::move(step);
    return r;
  };
  // Four reaches go in and three come out. "mine" records the walk by its journey and steps, so
  // mine/s2 is dropped for being another step than s1. "other" has ids the walk never sent, and
  // "gone" has no entry in runs, so both are listed as reaches of other runs.
  core.Reaches[key] = {reach("mine", "mine/s1"), reach("mine", "mine/s2"), reach("other", "other/s1"),
                       reach("gone", "gone/s1")};
  core.runs["mine"] = serverRun{.driven = true, .journey = "checkout", .steps = {"s1", "s2"}};
  core.runs["other"] = serverRun{.driven = true, .ids = {"r-elsewhere"}};
  clientWalk walk{"checkout", {"s1", "s2"}, {}, {}, {}};
  ServerCall call;
  call.Key = key;
  auto got = core.ReachesOf("s1", &walk, call);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].StepID, "mine/s1");
  EXPECT_TRUE(got[0].SameRequests);
  EXPECT_EQ(got[0].SameBy, "step");
  EXPECT_EQ(got[1].StepID, "other/s1");
  EXPECT_FALSE(got[1].SameRequests);
  // The reach was built with Driven false, so this value is filled in from its run. "gone" has no
  // run to take it from and stays false.
  EXPECT_TRUE(got[1].Driven);
  EXPECT_EQ(got[2].StepID, "gone/s1");
  EXPECT_FALSE(got[2].Driven);
  call.Key = "nothing";
  EXPECT_TRUE(core.ReachesOf("s1", &walk, call).empty());
}

TEST(RunSpanTest, StartsAtTheRunsWallClockAndEndsAtItsLatestStep) {
  // Monotonic times are milliseconds on the run's own clock. The run starts at 1000 and the latest
  // recorded end is 4000, so the span is 3000 ms. The second step's end of 0 must not count as a
  // time.
  model::Run run;
  run.MonoStart = 1000;
  std::vector<store::StepView> steps(2);
  steps[0].MonoStart = 1500;
  steps[0].MonoEnd = 4000;
  steps[1].MonoStart = 2000;
  steps[1].MonoEnd = 0;  // not recorded
  struct Case {
    std::string wall;
    bool known;
  } cases[] = {{"2026-01-02T03:04:05.123456789Z", true}, {"2026-01-02T03:04:05+01:00", true}, {"yesterday", false},
               {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wall);
    run.WallStart = c.wall;
    auto [start, end] = runSpan(steps, run);
    if (!c.known) {
      EXPECT_EQ(start, wallTime{});
      EXPECT_EQ(end, wallTime{});
      continue;
    }
    EXPECT_EQ(start, *parseRFC3339(c.wall));
    EXPECT_EQ(end - start, std::chrono::milliseconds(3000));
  }
  // The fraction keeps all nine digits, which needs a system_clock that ticks in nanoseconds, as
  // libstdc++'s does.
  EXPECT_EQ(*parseRFC3339("2026-01-02T03:04:05.123456789Z") - *parseRFC3339("2026-01-02T03:04:05Z"),
            std::chrono::nanoseconds(123456789));
}

}  // namespace
}  // namespace tandrel::app
