/*
 * Checks how a step's requests become server calls, first on values built in memory and then on a
 * project landed on disk. The in-memory tests feed join counts, request lists and raw JSON text to
 * the parsing and merging functions, then compare call keys, counts and order. The fixture tests
 * generate runs with a Python script, ingest them with the built program, open the project in an
 * app and load its calls and step code through the same path the app uses. Those tests need the
 * run ingested before the app opens the project, and asynchronous loads finish only while the
 * test's loop runs.
 */
#include "app/code/server_calls.h"

#include "app/code/call_words.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/code/code_views.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "paths/paths.h"
#include "store/engine/errors.h"

namespace tandrel::app {
namespace {

// Builds a GET request answered with 200, so a test spells out only what it varies. Pass an empty
// id for a request that carries none; the split into own and late requests turns on that
// difference.
JoinRequest req(std::string id, std::string controller = "Users", std::string action = "show") {
  JoinRequest r;
  r.RequestID = std::move(id);
  r.Method = "GET";
  r.Path = "/users/1";
  r.Controller = std::move(controller);
  r.Action = std::move(action);
  r.Status = 200;
  return r;
}

// Reduces calls to their keys in list order, with " ?" after the unsure ones, so one comparison
// covers grouping, order and doubt. An unsure call to A#show reads "A#show ?".
std::vector<std::string> keys(const std::vector<ServerCall>& calls) {
  std::vector<std::string> out;
  for (const ServerCall& c : calls) out.push_back(c.Key + (c.Unsure ? " ?" : ""));
  return out;
}

// Each case sets the join's counts and tells which requests stay with the step. Requests without
// an id stay in every case; those with an id move to the late list or stay with a doubt mark,
// depending on how many answers were foreign and how many the join tied.
TEST(StepCallsTest, SplitsOwnAndLateRequests) {
  struct Case {
    const char* name;
    int64_t foreign, byID, byWindow;
    std::vector<JoinRequest> reqs;
    std::vector<std::string> calls, late;
    // The unsure count follows the foreign answers, not the marked calls: in the first case three
    // calls carry the mark while the count is 2, because only two answers were foreign.
    int64_t unsure, requests, lateCount;
  };
  // In the third and fourth cases one request has no id and so uses up one window answer. With
  // ByWindow 1 nothing is left to tie A and B, and they are late; with ByWindow 2 one answer is
  // left, so both stay and are marked. The last case uses the ends of the 64-bit range, where
  // plain subtraction from ByWindow would overflow.
  std::vector<Case> cases = {
      {"more with ids than foreign, tied by id: all own and unsure",
       2, 1, 0, {req("a", "A"), req("b", "B"), req("c", "C"), req("", "D")},
       {"A#show ?", "B#show ?", "C#show ?", "D#show"}, {}, 2, 4, 0},
      {"no more with ids than foreign: those with ids are late",
       2, 0, 0, {req("a", "A"), req("b", "B"), req("", "C")}, {"C#show"}, {"A#show", "B#show"}, 0, 1, 2},
      {"window answers all taken by requests without ids: late",
       1, 0, 1, {req("a", "A"), req("b", "B"), req("", "C")}, {"C#show"}, {"A#show", "B#show"}, 0, 1, 2},
      {"window answers beyond those without ids tie the rest",
       1, 0, 2, {req("a", "A"), req("b", "B"), req("", "C")},
       {"A#show ?", "B#show ?", "C#show"}, {}, 1, 3, 0},
      {"no foreign answers: every request is the step's",
       0, 2, 0, {req("a", "A"), req("", "B")}, {"A#show", "B#show"}, {}, 0, 2, 0},
      {"negative foreign reads as none",
       -3, 0, 0, {req("a", "A")}, {"A#show"}, {}, 0, 1, 0},
      {"huge counts do not wrap",
       INT64_MAX, INT64_MAX, INT64_MIN, {req("a", "A"), req("", "B")}, {"B#show"}, {"A#show"}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepCalls s;
    // The counts, repository and commit have to be set before add runs, because it splits by the
    // counts and the resulting calls are expected to carry the repository and commit.
    s.Foreign = c.foreign;
    s.ByID = c.byID;
    s.ByWindow = c.byWindow;
    s.Repo = "/srv/api";
    s.Commit = "abc";
    s.add(c.reqs);
    EXPECT_EQ(keys(s.Calls), c.calls);
    EXPECT_EQ(keys(s.Late), c.late);
    EXPECT_EQ(s.Unsure, c.unsure);
    EXPECT_EQ(s.Requests(), c.requests);
    EXPECT_EQ(s.LateRequests(), c.lateCount);
    // Late calls must name their repository and commit as the step's own calls do, so both lists
    // are walked.
    for (const auto* list : {&s.Calls, &s.Late}) {
      for (const ServerCall& call : *list) {
        EXPECT_EQ(call.Repo, "/srv/api");
        EXPECT_EQ(call.Commit, "abc");
      }
    }
  }
}

TEST(StepCallsTest, MergesRequestsByEndpoint) {
  std::vector<ServerCall> calls;
  JoinRequest gql = req("r1", "Graphql", "execute");
  // Two operations in one request make two calls, keyed "Graphql#execute Feed" and
  // "Graphql#execute Me". The second request carries Feed alone and merges into the first of them.
  gql.Operations = {"Feed", "Me"};
  gql.MS = 7.5;
  gql.Written = {"users"};
  addRequest(calls, false, gql);
  JoinRequest again = req("r2", "Graphql", "execute");
  again.Operations = {"Feed"};
  again.Status = 500;
  again.Written = {"users", "posts"};
  // Merging one unsure request is enough to mark the whole call, even though the earlier request
  // was sure. Me gets nothing from this request and stays sure.
  addRequest(calls, true, again);
  addRequest(calls, false, req("r3"));
  // Repeats id r3 with another path. The request still counts, giving 2, but the id is listed once
  // and the path of the first request is kept.
  JoinRequest same = req("r3");
  same.Path = "/other";
  addRequest(calls, false, same);

  ASSERT_EQ(calls.size(), 3u);
  ServerCall feed = calls[0];
  EXPECT_EQ(feed.Key, "Graphql#execute Feed");
  EXPECT_EQ(feed.Operation, "Feed");
  EXPECT_EQ(feed.Requests, 2);
  EXPECT_EQ(feed.Statuses, (std::vector<int64_t>{200, 500}));
  EXPECT_DOUBLE_EQ(feed.Ms, 7.5);
  // Written keeps distinct names in the order first seen: "users" comes in both requests and is
  // listed once, then "posts" follows.
  EXPECT_EQ(feed.Written, (std::vector<std::string>{"users", "posts"}));
  EXPECT_EQ(feed.RequestIDs, (std::vector<std::string>{"r1", "r2"}));
  EXPECT_TRUE(feed.Unsure);
  EXPECT_EQ(feed.Name(), "Feed");
  EXPECT_EQ(calls[1].Key, "Graphql#execute Me");
  EXPECT_EQ(calls[1].Requests, 1);
  EXPECT_DOUBLE_EQ(calls[1].Ms, 7.5);  // a request with two operations counts in both
  EXPECT_FALSE(calls[1].Unsure);
  EXPECT_EQ(calls[2].Key, "Users#show");
  EXPECT_EQ(calls[2].Name(), "Users#show");
  EXPECT_EQ(calls[2].Requests, 2);
  EXPECT_EQ(calls[2].Path, "/users/1");  // the first request's
  EXPECT_EQ(calls[2].Statuses, (std::vector<int64_t>{200}));
  EXPECT_EQ(calls[2].RequestIDs, (std::vector<std::string>{"r3"}));
}

TEST(StepCallsTest, ParsesJoinFiles) {
  struct Case {
    const char* name;
    std::string text;
    // A "*" accepts any error text, for failures where only the refusal matters; other non-empty
    // values must match the message exactly.
    std::string err;  // empty when it reads
    int64_t sent, calls;
  };
  // A missing schema is accepted, and so is another word before ".join/1"; a different version or
  // format is refused with a message that quotes the schema found. Member names match whatever
  // their case, and unknown members are skipped. A count too large for 64 bits fails the whole
  // file instead of being cut down.
  std::vector<Case> cases = {
      {"current schema", R"({"schema":"tandrel.join/1","join":{"sent":2}})", "", 2, 0},
      {"earlier prefix", R"({"schema":"ostmere.join/1","join":{"sent":1}})", "", 1, 0},
      {"no schema", R"({"join":{"sent":3}})", "", 3, 0},
      {"keys in other cases",
       R"({"SCHEMA":"tandrel.join/1","Join":{"SENT":4,"Requests":[{"CONTROLLER":"A","action":"b","Status":200}]}})",
       "", 4, 1},
      {"unknown members", R"({"extra":[1,2],"join":{"sent":1,"inflightAtTake":9,"what":{}}})", "", 1, 0},
      {"another version", R"({"schema":"tandrel.join/2"})", "a join file of tandrel.join/2, not tandrel.join/1", 0, 0},
      {"another format", R"({"schema":"rails-window"})", "a join file of rails-window, not tandrel.join/1", 0, 0},
      {"not JSON", "{join:", "*", 0, 0},
      {"count beyond 64 bits", R"({"join":{"sent":99999999999999999999}})", "*", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseJoin(c.text);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->Sent, c.sent);
      EXPECT_EQ(static_cast<int64_t>(got->Calls.size()), c.calls);
    } else {
      ASSERT_FALSE(got);
      if (c.err != "*") {
        EXPECT_EQ(got.error().Message(), c.err);
      }
    }
  }
}

TEST(StepCallsTest, CarriesTheJoinFilesCounts) {
  // Gives every count its own member and mostly its own value, so a count read into the wrong
  // field shows up. The joinedById of 5 exceeds the sentWithId of 2 on purpose, to reach the floor
  // of Unanswered.
  auto got = parseJoin(R"({"core":{"commit":"c1","repo":"/srv/api"},"join":{"sent":5,"sentWithId":2,
    "served":4,"joinedById":5,"windowOnly":1,"foreign":0,"coverageFiles":3,"coverageLines":40,
    "requests":[{"requestId":"r","method":"POST","path":"/x","controller":"X","action":"y","status":201,
    "operations":["Op"],"written":["t"],"ms":2.5}]}})");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->SentWithID, 2);
  EXPECT_EQ(got->Served, 4);
  EXPECT_EQ(got->ByID, 5);
  EXPECT_EQ(got->ByWindow, 1);
  EXPECT_EQ(got->Files, 3);
  EXPECT_EQ(got->Lines, 40);
  EXPECT_EQ(got->Unanswered(), 0);  // more joined by id than sent with one
  EXPECT_TRUE(got->Called());
  ASSERT_EQ(got->Calls.size(), 1u);
  EXPECT_EQ(got->Calls[0].Key, "X#y Op");
  EXPECT_EQ(got->Calls[0].Repo, "/srv/api");
  EXPECT_EQ(got->Calls[0].Commit, "c1");
  StepCalls few;
  few.SentWithID = 3;
  few.ByID = 1;
  // Three sent with an id less one joined by id leaves 2 unanswered.
  EXPECT_EQ(few.Unanswered(), 2);
  // Called looks at Sent and the call list, so a SentWithID of 3 alone does not make the step one
  // that called the server.
  EXPECT_FALSE(few.Called());
}

TEST(StepCallsTest, FallsBackToAssertedEvents) {
  store::StepView step;
  step.Action = model::Action{};
  // Only the first line yields a request. The second does not have the "server: " form, and the
  // third, which ends in the two-digit 20, adds nothing.
  step.Action->AssertedEvents = {"server: saw POST Sessions#create 302 X-Request-Id r-9", "not an event",
                                 "server: GET Feed#index 20"};
  struct Case {
    const char* name;
    int64_t served;
    bool action, hasCalls;
    std::vector<std::string> calls;
  };
  std::vector<Case> cases = {
      {"answers counted, none listed", 3, true, false, {"Sessions#create"}},
      {"nothing served", 0, true, false, {}},
      {"no action", 3, false, false, {}},
      {"calls already listed", 3, true, true, {"A#show"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepCalls s;
    s.Served = c.served;
    // Puts a call in the list first, so that addAsserted finds something there and must leave it
    // alone despite the 3 served answers.
    if (c.hasCalls) s.add({req("", "A")});
    // Works on a copy, so dropping the action in one case does not take it from the cases after
    // it.
    store::StepView v = step;
    if (!c.action) v.Action.reset();
    s.addAsserted(v);
    EXPECT_EQ(keys(s.Calls), c.calls);
  }
  StepCalls s;
  s.Served = 3;
  s.addAsserted(step);
  ASSERT_EQ(s.Calls.size(), 1u);
  EXPECT_EQ(s.Calls[0].Statuses, (std::vector<int64_t>{302}));
  EXPECT_EQ(s.Calls[0].RequestIDs, (std::vector<std::string>{"r-9"}));
  EXPECT_EQ(s.Calls[0].Method, "POST");
  // The words say where the calls came from, never "Joined: " alone.
  EXPECT_EQ(s.Asserted, 1);
  EXPECT_EQ(JoinWords(s), "Joined: 1 from the step's asserted server events");
}

TEST(StepCallsTest, ReadsRailsWindows) {
  // A request needs both a controller and an action to be kept, so the second and third entries
  // drop out and two of four remain. Non-string entries in "written" are skipped, as are empty and
  // repeated operation names. The last entry shows that member names match in any case here too.
  auto got = windowRequests(R"({"requests":[
    {"request_id":"r1","method":"POST","path":"/graphql","controller":"Graphql","action":"execute",
     "status":200,"ms":3.5,"written":[1,"users",{"t":1},"posts"],"gql":[{"op":"Feed"},{"op":""},{"op":"Feed"},{"op":"Me"}]},
    {"method":"GET","path":"/x","action":"show"},
    {"method":"GET","path":"/y","controller":"Y"},
    {"CONTROLLER":"Z","Action":"index","Status":404}]})");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].RequestID, "r1");
  EXPECT_EQ(got[0].Path, "/graphql");
  EXPECT_DOUBLE_EQ(got[0].MS, 3.5);
  EXPECT_EQ(got[0].Written, (std::vector<std::string>{"users", "posts"}));
  EXPECT_EQ(got[0].Operations, (std::vector<std::string>{"Feed", "Me"}));
  EXPECT_EQ(got[1].Controller, "Z");
  EXPECT_EQ(got[1].Status, 404);
  EXPECT_TRUE(windowRequests("not json").empty());
}

TEST(StepCallsTest, OrdersServersByUse) {
  // /c leads with 5; /a and /b tie at 3 and fall back to text order, which keeps the result the
  // same from load to load.
  EXPECT_EQ(serversOf({{"/b", 3}, {"/a", 3}, {"/c", 5}, {"/d", 1}}),
            (std::vector<std::string>{"/c", "/a", "/b", "/d"}));
  EXPECT_TRUE(serversOf({}).empty());
}

TEST(StepCallsTest, NamesWhereCodeIs) {
  // The base name follows the last slash, wherever it lies and however many
  // there are; bytes past ASCII are kept as they are, lines of any size.
  struct Case {
    std::string file;
    int64_t line;
    std::string where;
  };
  // Zero and negative lines leave out the ":" part, while a path ending in a slash has an empty
  // base name and gives just ":3". Slashes sit at different offsets in texts of 8, 9 and 17 bytes.
  // The byte 0xaf is a slash with its high bit set, so a search that ignored that bit would cut
  // there. Literals are split before "caf" because its letters would otherwise be read as part of
  // the hex escape.
  const std::vector<Case> cases = {
      {"app/models/user.rb", 12, "user.rb:12"},
      {"user.rb", 0, "user.rb"},
      {"app/controllers/resource_12_controller.rb", 22, "resource_12_controller.rb:22"},
      {"app/", 3, ":3"},
      {"", -1, ""},
      {"/", 1, ":1"},
      {"/abcdefg", 7, "abcdefg:7"},
      {"a/bcdefgh", 8, "bcdefgh:8"},
      {"/abcdefgh", 9, "abcdefgh:9"},
      {"ab/cdefghijklmnop", 10, "cdefghijklmnop:10"},
      {"a/bcdefghijklmnop", 100, "bcdefghijklmnop:100"},
      {"/abcdefghijklmnop", 999, "abcdefghijklmnop:999"},
      {"a/b/c/d/e/f/g/h/i/j", 1, "j:1"},
      {"x/y//z", 1, "z:1"},
      {"abcdefghijklmnopqrstuvwxyz.rb", 2147483648, "abcdefghijklmnopqrstuvwxyz.rb:2147483648"},
      {"dir/\xc3\xa9t\xc3\xa9/\xef\xbf\xbf" "caf\xc3\xa9.rb", 9223372036854775807,
       "\xef\xbf\xbf" "caf\xc3\xa9.rb:9223372036854775807"},
      {"\xaf\xaf\xaf\xaf\xaf\xaf\xaf\xaf\xaf", 1, "\xaf\xaf\xaf\xaf\xaf\xaf\xaf\xaf\xaf:1"},
  };
  // The parentheses around the CodeSpot are needed: the commas inside its braces would otherwise
  // split the macro's arguments.
  for (const auto& c : cases)
    EXPECT_EQ((CodeSpot{.File = c.file, .Line = c.line}).Where(), c.where) << c.file << ":" << c.line;
}

}  // namespace
}  // namespace tandrel::app

namespace tandrel::app {
namespace {

// A client project whose one run carries join files, landed by `tandrel ingest`.
class LoadServerCallsTest : public testing::ModelTest {
 protected:
  // Makes the repository, lands run1 against its head commit and opens it in a fresh app. The
  // commands are chained with && and their other output is dropped, so "landed" appears only when
  // both the generator and the ingest succeeded.
  Project& Landed() {
    repo_ = tmp_ / "shop";
    testing::MakeRepo(repo_);
    std::string head = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
    auto q = base::testing::ShellQuote;
    auto made = base::testing::Run("python3 " + q(TANDREL_JOIN_RUNS) + " " + q(tmp_ / "runs") + " run1 " + head +
                                   " /srv/api /srv/web && " TANDREL_PROGRAM " ingest --project " + q(repo_) + " " +
                                   q(tmp_ / "runs/run1") + " >/dev/null 2>&1 && echo landed");
    EXPECT_EQ(made.Stdout, "landed\n");
    NewApp();
    OpenAndWait(repo_);
    EXPECT_NE(app_->Project(), nullptr) << app_->Err;
    return *app_->Project();
  }
  std::string repo_;
};

TEST_F(LoadServerCallsTest, ReadsEachStepsFirstJoinAndOrdersServers) {
  Project& p = Landed();
  app::Snapshot snap = p.Snapshot();
  ASSERT_NE(snap.View, nullptr);
  auto got = loadServerCalls(base::Background(), p, *snap.View);
  ASSERT_TRUE(got) << got.error().Message();

  std::vector<std::string> ids;
  for (const auto& [id, sc] : got->steps) ids.push_back(id);
  ASSERT_EQ(ids.size(), 3u) << "the other format and the bad JSON leave their steps out";
  // Finds a step by the end of its id, since ids start with the run, as in "run1/s1". A missing
  // step records a failure and returns an empty static value, so the reference stays valid and the
  // test goes on.
  auto step = [&](std::string_view suffix) -> const StepCalls& {
    for (const auto& [id, sc] : got->steps) {
      if (id.ends_with(suffix)) return sc;
    }
    ADD_FAILURE() << "no step " << suffix;
    static const StepCalls none;
    return none;
  };

  const StepCalls& s1 = step("s1");  // the first join file stored for it
  EXPECT_EQ(s1.Repo, "/srv/api");
  EXPECT_EQ(s1.Commit, "c0ffee");
  EXPECT_EQ(keys(s1.Calls), (std::vector<std::string>{"GraphqlController#execute Feed", "GraphqlController#execute Me"}));
  EXPECT_EQ(s1.Calls[0].Requests, 2);
  EXPECT_EQ(s1.Calls[0].Statuses, (std::vector<int64_t>{200, 500}));
  EXPECT_DOUBLE_EQ(s1.Calls[0].Ms, 15.5);
  EXPECT_EQ(s1.Calls[0].Written, (std::vector<std::string>{"posts"}));
  EXPECT_EQ(s1.Calls[1].Requests, 1);
  // The calls' own counts add up to 3, but the step made 2 requests: one carried both Feed and Me
  // and counts in each call.
  EXPECT_EQ(s1.Requests(), 2);

  const StepCalls& s3 = step("s3");  // keys in other cases, and the asserted event standing in
  EXPECT_EQ(s3.Repo, "/srv/web");
  ASSERT_EQ(s3.Calls.size(), 1u);
  EXPECT_EQ(s3.Calls[0].Key, "SessionsController#create");
  EXPECT_EQ(s3.Calls[0].Statuses, (std::vector<int64_t>{302}));
  EXPECT_EQ(s3.Calls[0].RequestIDs, (std::vector<std::string>{"r-9"}));
  EXPECT_EQ(s3.Calls[0].Repo, "/srv/web");

  EXPECT_EQ(keys(step("s4").Calls), (std::vector<std::string>{"SessionsController#create"}));
  EXPECT_EQ(got->servers, (std::vector<std::string>{"/srv/api", "/srv/web"}));
  EXPECT_EQ(got->server, "/srv/api");
}

TEST_F(LoadServerCallsTest, GathersWhatAStepRan) {
  Project& p = Landed();
  std::string head = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  // The output of git can end in a newline, which the stored commit does not have.
  if (!head.empty() && head.back() == '\n') head.pop_back();
  struct Got {
    bool done = false;
    StepCode code;
    base::Status err = base::Ok();
  };
  // Starts one load and runs the loop until its callback has come. The callback shares ownership
  // of the record, so a late answer still has somewhere to write if the wait gives up.
  auto load = [&](std::string id) {
    auto got = std::make_shared<Got>();
    p.code().LoadStepCode(id, [got](StepCode c, base::Status err) {
      got->code = std::move(c);
      got->err = std::move(err);
      got->done = true;
    });
    EXPECT_TRUE(loop_.RunUntil([&] { return got->done; }, "the step's code"));
    return got;
  };
  // Two loads at once each answer with their own step.
  auto s1 = std::make_shared<Got>(), s2 = std::make_shared<Got>();
  for (auto [id, got] : {std::pair{"run1/s1", s1}, std::pair{"run1/s2", s2}}) {
    // Each callback captures its own record by value, and neither load is waited for before the
    // other starts, so mixed-up answers would show in the step ids below.
    p.code().LoadStepCode(id, [got](StepCode c, base::Status err) {
      got->code = std::move(c);
      got->err = std::move(err);
      got->done = true;
    });
  }
  ASSERT_TRUE(loop_.RunUntil([&] { return s1->done && s2->done; }, "both steps' code"));
  ASSERT_TRUE(s1->err) << s1->err.error().Message();
  EXPECT_EQ(s1->code.Step.ID, "run1/s1");
  ASSERT_TRUE(s1->code.Action.has_value());
  EXPECT_EQ(s1->code.Action->Kind, "tap");
  EXPECT_EQ(s1->code.Commit, head);
  ASSERT_EQ(s1->code.Attributions.size(), 2u);
  EXPECT_EQ(s1->code.Attributions[0].Symbol, "Resolvers::Feed#resolve");
  EXPECT_EQ(s1->code.Attributions[1].Tier, "server");
  EXPECT_EQ(s1->code.Counters, (std::map<std::string, int64_t>{{"queries", 12}, {"renders", 3}}));
  ASSERT_EQ(s1->code.Requests.size(), 2u);
  EXPECT_EQ(s1->code.Requests[0].Operations, (std::vector<std::string>{"Feed", "Me"}));
  EXPECT_EQ(s1->code.Requests[1].Status, 500);
  ASSERT_TRUE(s2->err) << s2->err.error().Message();
  EXPECT_EQ(s2->code.Step.ID, "run1/s2");
  EXPECT_TRUE(s2->code.Attributions.empty());
  // A step without counters has no map at all, which callers can tell apart from an empty one.
  EXPECT_FALSE(s2->code.Counters.has_value());
  EXPECT_TRUE(s2->code.Requests.empty());

  auto unknown = load("run1/nothing");
  ASSERT_FALSE(unknown->err);
  EXPECT_TRUE(base::Is(unknown->err.error(), store::ErrNotFound)) << unknown->err.error().Message();
  // A failed lookup still calls back, with a step left at its defaults.
  EXPECT_EQ(unknown->code.Step.ID, "");

  auto sqlite = [&](const std::string& sql) {
    return base::testing::Run("sqlite3 " + base::testing::ShellQuote(paths::ProjectDB(p.RootCommit)) + " " +
                              base::testing::ShellQuote(sql) + " 2>&1");
  };
  // Runs are append-only: the guards go first.
  std::string drop;
  std::istringstream triggers(sqlite("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'runs'").Stdout);
  for (std::string name; std::getline(triggers, name);) drop += "DROP TRIGGER \"" + name + "\"; ";
  // Foreign keys are turned off so that the runs can go while the steps that refer to them stay.
  // The count printed last proves the delete took effect.
  EXPECT_EQ(sqlite("PRAGMA foreign_keys = OFF; " + drop + "DELETE FROM runs; SELECT count(*) FROM runs").Stdout, "0\n");
  auto orphan = load("run1/s1");
  ASSERT_FALSE(orphan->err);
  // The step's row is still found, so its id is filled in, but the commit stays empty with the run
  // gone, and the load reports an error along with this partial result.
  EXPECT_EQ(orphan->code.Step.ID, "run1/s1");
  EXPECT_EQ(orphan->code.Commit, "");
}

TEST_F(LoadServerCallsTest, WithoutJoinFilesThereAreNoServers) {
  repo_ = tmp_ / "shop";
  testing::MakeRepo(repo_);
  NewApp();
  OpenAndWait(repo_);
  ASSERT_NE(app_->Project(), nullptr) << app_->Err;
  Project& p = *app_->Project();
  // A project with no join files is an ordinary state: loading succeeds with empty lists and an
  // empty main server, and gives no error.
  auto got = loadServerCalls(base::Background(), p, *p.Snapshot().View);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(got->steps.empty());
  EXPECT_TRUE(got->servers.empty());
  EXPECT_EQ(got->server, "");
}

}  // namespace
}  // namespace tandrel::app
