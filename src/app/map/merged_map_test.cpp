/*
 * Builds whole maps from small made-up projects and checks which rows are taken, how journeys are
 * counted, where cards hang and what the summary words say. A test makes runs and journeys in a
 * ViewMaker, gives steps their calls in a ServerCalls table keyed by step id, and passes both to
 * build, which runs buildMap and hands back the map with its record. Journeys come before their
 * table entries, since the entries need the step ids. The last two tests skip the build and fill a
 * MergedMap by hand to check the words alone.
 */
#include "app/map/merged_map.h"

#include <gtest/gtest.h>

#include "app/testing/views.h"

namespace tandrel::app {
namespace {

using testing::ViewMaker;

// The key is split at its "#": "U#show" gives controller U and action show. A key without one
// would land whole in both, as find's npos plus one is 0.
ServerCall call(std::string key, std::string path, int64_t requests = 1) {
  ServerCall c;
  c.Key = key;
  c.Controller = key.substr(0, key.find('#'));
  c.Action = key.substr(key.find('#') + 1);
  c.Method = "GET";
  c.Path = std::move(path);
  c.Requests = requests;
  return c;
}

// Each step of the journey's first walk gets an entry with one answered
// call to the endpoint.
void answerAll(ServerCalls& t, const store::JourneyView& j, const std::string& key, const std::string& path) {
  for (const store::StepView& s : j.Walks[0].Steps) {
    StepCalls e;
    e.Sent = 1;
    e.requests = 1;
    e.Calls = {call(key, path)};
    t.steps[s.ID] = e;
  }
}

// The last journey's walk becomes the second walk of the one before it.
void secondWalk(ViewMaker& vm) {
  auto& js = vm.view->Journeys;
  // Copied before pop_back destroys the original. The step ids stay as they were, so entries
  // already in the table still belong to the moved walk. The view needs at least two journeys.
  store::Walk w = js.back().Walks[0];
  js.pop_back();
  w.JourneyID = js.back().ID;
  js.back().Walks.push_back(std::move(w));
}

struct Built {
  Map map;
  const MergedMap* merged() const { return map.Merged.get(); }
};

// A null table and a budget of 0 are passed on as they are, leaving planMerged to put its empty
// table and its default budget in their place.
Built build(const ViewMaker& vm, std::shared_ptr<ServerCalls> table, int64_t budget = 0, std::string query = "",
            std::string commit = "", std::unordered_set<std::string> hidden = {}) {
  MapInput in;
  in.View = vm.view;
  in.Calls = std::move(table);
  in.Budget = budget;
  in.Commit = std::move(commit);
  in.Hidden = std::make_shared<const std::unordered_set<std::string>>(std::move(hidden));
  in.Show.Core = true;
  in.Show.Query = std::move(query);
  return Built{buildMap(in)};
}

std::vector<std::string> rowIDs(const MergedMap& m) {
  std::vector<std::string> out;
  for (const MergedJourney& j : m.Journeys) out.push_back(j.ID);
  return out;
}

TEST(MergedMapTest, TakesRowsGreedilyWithinTheBudget) {
  ViewMaker vm;
  vm.Run("r", "c1");
  auto t = std::make_shared<ServerCalls>();
  // All three journeys call the same endpoint, so the two drawn rows of 600 and 300 steps make 900
  // steps but one endpoint.
  for (auto [id, n] : {std::pair{"a", 600}, {"b", 500}, {"c", 300}}) answerAll(*t, vm.Straight(id, n, "r"), "U#show", "/u");
  Built b = build(vm, t);  // budget 0 is 1,000
  ASSERT_NE(b.merged(), nullptr);
  EXPECT_EQ(rowIDs(*b.merged()), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(b.merged()->PastBudget, 1);
  EXPECT_EQ(b.merged()->Joined, 3);
  EXPECT_EQ(b.merged()->Budget, 1000);
  EXPECT_EQ(b.map.Asked, 3);
  EXPECT_EQ(b.map.Shown, 2);
  EXPECT_EQ(b.merged()->Steps, 900);
  EXPECT_EQ(b.merged()->Calls, 1);
  EXPECT_EQ(Help(b.merged()).substr(Help(b.merged()).rfind('\n') + 1),
            "1 more journey left off, to stay within 1,000 screens.");
}

// Six journeys have a walk: drawn, mixed and blank are joined, hidden is hidden, fixture and plain
// are others, which makes 3 + 1 + 2. nowalk has none and is in no count.
TEST(MergedMapTest, CountsEveryJourneyWithAWalkOnce) {
  ViewMaker vm;
  vm.Run("r", "c1");
  vm.Run("agent", "c1");
  vm.Run("old", "c0");
  auto t = std::make_shared<ServerCalls>();
  answerAll(*t, vm.Straight("drawn", 2, "r"), "U#show", "/u");
  // Its only walk with calls is an agent's.
  answerAll(*t, vm.Straight("hidden", 2, "agent"), "U#show", "/u");
  // An agent's walk and one at another commit: the other commit's is drawn.
  answerAll(*t, vm.Straight("mixed", 2, "agent"), "U#show", "/u");
  answerAll(*t, vm.Straight("mixed-old", 2, "old"), "U#show", "/u");
  secondWalk(vm);
  // Walks with no calls: a fixture walk and another.
  vm.Straight("fixture", 2, "r").Walks[0].DataSource = "fixture";
  vm.Straight("plain", 2, "r");
  // A joined walk without frames after its steps.
  {
    auto& j = vm.Straight("blank", 2, "r");
    answerAll(*t, j, "U#show", "/u");
    // The table entries stay, so the walk still counts as joined; without frames it has no screens
    // and lands in NoScreen.
    for (auto& s : j.Walks[0].Steps) s.After = nullptr;
  }
  vm.Journey("nowalk", "No walk", "S", {});
  Built b = build(vm, t, 0, "", "c1", {"agent"});
  const MergedMap& m = *b.merged();
  EXPECT_EQ(rowIDs(m), (std::vector<std::string>{"drawn", "mixed"}));
  // The agent's walk is passed over and the one at c0 is drawn for want of one at c1, so mixed is
  // not counted as hidden.
  EXPECT_EQ(m.Journeys[1].RunID, "old");
  EXPECT_EQ(m.Hidden, 1);
  EXPECT_EQ(m.Others, 2);
  EXPECT_EQ(m.OthersFixture, 1);
  EXPECT_EQ(m.NoScreen, 1);
  EXPECT_EQ(m.Joined, 3);
  EXPECT_EQ(Help(&m),
            "4 of 4 steps called the server.\n"
            "1 joined journey kept no screen to hang calls under.\n"
            "1 joined journey is hidden from the map, as agents' captures are.\n"
            "2 other journeys weren't joined to a server.");

  ViewMaker none;
  none.Run("r", "c1");
  none.Straight("f1", 1, "r").Walks[0].DataSource = "fixture";
  none.Straight("f2", 1, "r").Walks[0].DataSource = "fixture";
  // With no table no walk has calls, so both journeys are others. Both are fixtures too, and the
  // help then says so instead of using the general wording.
  Built empty = build(none, nullptr);
  EXPECT_TRUE(empty.merged()->Journeys.empty());
  EXPECT_EQ(empty.merged()->Others, 2);
  EXPECT_EQ(Words(empty.merged()), "No journey called a server");
  EXPECT_EQ(Help(empty.merged()),
            "Only a walk against a local server records each step's calls; fixture walks call none.\n"
            "2 fixture journeys call no server.");
}

TEST(MergedMapTest, AChosenCommitWinsOverAnEarlierWalkAtAnother) {
  ViewMaker vm;
  vm.Run("old", "c0");
  vm.Run("new", "c1");
  auto t = std::make_shared<ServerCalls>();
  answerAll(*t, vm.Straight("j", 2, "old"), "U#show", "/u");
  answerAll(*t, vm.Straight("k", 2, "new"), "U#show", "/u");
  secondWalk(vm);
  // Asked for c1, the walk at c0 is merely remembered and the later one is taken. At c9 neither
  // fits, and the remembered first one is drawn.
  EXPECT_EQ(build(vm, t, 0, "", "c1").merged()->Journeys.at(0).RunID, "new");
  EXPECT_EQ(build(vm, t, 0, "", "c9").merged()->Journeys.at(0).RunID, "old");
}

TEST(MergedMapTest, ASearchAlsoFindsJourneysByTheirCalls) {
  ViewMaker vm;
  vm.Run("r", "c1");
  auto t = std::make_shared<ServerCalls>();
  answerAll(*t, vm.Straight("login", 1, "r"), "Sessions#create", "/session");
  answerAll(*t, vm.Straight("feed", 1, "r"), "Posts#index", "/api/posts");
  answerAll(*t, vm.Straight("other", 1, "r"), "Users#show", "/u");
  // The blanks are trimmed off and case is ignored: the query finds feed through its path
  // /api/posts, while the record keeps the query's own capitals.
  Built b = build(vm, t, 0, "  API/POSTS ");
  EXPECT_EQ(rowIDs(*b.merged()), (std::vector<std::string>{"feed"}));
  EXPECT_EQ(b.merged()->Query, "API/POSTS");
  EXPECT_EQ(b.merged()->Unmatched, 2);
  EXPECT_EQ(Words(b.merged()), "“API/POSTS” · 1 journey · 1 step · 1 request · 1 endpoint");

  Built none = build(vm, t, 0, "nothing");
  EXPECT_EQ(Words(none.merged()), "No match for “nothing”");
  EXPECT_EQ(Help(none.merged()), "3 journeys reached the server.\n3 more journeys don't match “nothing”.");
}

TEST(MergedMapTest, HangsOneCardUnderEveryPlacedScreen) {
  ViewMaker vm;
  vm.Run("r", "c1");
  auto t = std::make_shared<ServerCalls>();
  t->server = "/src/api";
  vm.Straight("j", 4, "r");
  // The second journey matters for the end of the test: with a single row the journeys get no
  // Detail.
  answerAll(*t, vm.Straight("k", 1, "r"), "U#show", "/u");
  const auto& steps = vm.view->Journeys[0].Walks[0].Steps;
  StepCalls three;  // two calls and a warning: 3 lines
  three.requests = 5;
  three.Calls = {call("U#show", "/u", 3), call("P#create", "/p", 2)};
  three.Calls[1].Written = {"posts"};
  three.ByWindow = 2;
  t->steps[steps[0].ID] = three;
  // An entry without calls is not the same as no entry: this step was watched and reached nothing,
  // while the last one wasn't recorded.
  StepCalls nothing;
  t->steps[steps[1].ID] = nothing;
  StepCalls unanswered;
  unanswered.Sent = 1234;
  t->steps[steps[2].ID] = unanswered;  // the last step has no entry

  Built b = build(vm, t);
  struct Want {
    std::string kind, title, tone;
    size_t lines;
  };
  const std::vector<Want> wants = {{"calls", "5 requests", "mutation", 3},
                                   {"nothing", "No calls", "note", 0},
                                   {"unanswered", "1,234 sent · no answer", "note", 0},
                                   {"unwatched", "Not recorded", "note", 0}};
  for (size_t i = 0; i < wants.size(); ++i) {
    SCOPED_TRACE(wants[i].kind);
    auto [card, ok] = b.map.Frame("card:" + steps[i].ID + "#0");
    ASSERT_TRUE(ok);
    ASSERT_NE(card.Card, nullptr);
    EXPECT_EQ(card.Card->Kind, wants[i].kind);
    EXPECT_EQ(card.Card->Title, wants[i].title);
    EXPECT_EQ(card.Card->Tone, wants[i].tone);
    EXPECT_EQ(card.Card->Lines.size(), wants[i].lines);
    EXPECT_EQ(card.Card->Server, "Api");
    EXPECT_EQ(card.Journey, "j");
    auto [under, placed] = b.map.Frame(card.Card->Under);
    ASSERT_TRUE(placed);
    EXPECT_EQ(under.FrameID, steps[i].After->ID);
    // The numbers are written out rather than taken from the header's constants, so a change of
    // card geometry shows here. Three lines make a height of 91, none 40.
    EXPECT_DOUBLE_EQ(card.Rect.Y, under.Rect.Y + under.Rect.H + 18);
    EXPECT_DOUBLE_EQ(card.Rect.H, 17.0 * static_cast<double>(wants[i].lines) + 40);
    EXPECT_DOUBLE_EQ(card.Rect.X, under.Rect.X);
  }
  auto [first, ok] = b.map.Frame("card:" + steps[0].ID + "#0");
  ASSERT_TRUE(ok);
  EXPECT_EQ(first.Card->Lines[0].Text, "GET /u");
  EXPECT_EQ(first.Card->Lines[2].Text, "2 matched by time only");
  EXPECT_TRUE(first.Card->Lines[2].Warn);
  EXPECT_EQ(first.Card->Help, "What this step asked Api, and the code that answered.");
  ASSERT_NE(first.Card->Calls, nullptr);
  EXPECT_EQ(first.Card->Calls->size(), 2u);
  ASSERT_NE(first.Card->Step, nullptr);
  EXPECT_EQ(first.Card->Step->requests, 5);
  // Two rows: each journey says how much of it called.
  auto [row, found] = b.map.Journey("j");
  ASSERT_TRUE(found);
  // The calling steps are the one with calls and the one with requests sent but no answer; the
  // step with an empty entry and the one without any don't count.
  EXPECT_EQ(row.Detail, "2 of 4 steps · 2 endpoints");
}

TEST(MergedMapTest, KeepsRoomUnderAFrameForItsCards) {
  ViewMaker vm;
  vm.Run("r", "c1");
  auto t = std::make_shared<ServerCalls>();
  auto& j = vm.Straight("j", 1, "r");
  StepCalls e;
  e.requests = 3;
  e.Calls = {call("A#a", "/a"), call("B#b", "/b"), call("C#c", "/c")};
  t->steps[j.Walks[0].Steps[0].ID] = e;
  Built b = build(vm, t);
  auto [f, ok] = b.map.FrameFor(j.Walks[0].Steps[0].After->ID);
  ASSERT_TRUE(ok);
  auto [card, hung] = b.map.Frame("card:" + j.Walks[0].Steps[0].ID + "#0");
  ASSERT_TRUE(hung);
  // That is 17 * 3 + 40. The card starts 18 below the frame and ends at 109, inside the 139 kept.
  EXPECT_DOUBLE_EQ(card.Rect.H, 91);
  // 48 + 91 kept below the frame: the map reaches past the card.
  EXPECT_GE(b.map.Bounds.Y + b.map.Bounds.H, f.Rect.Y + f.Rect.H + 139 - 1e-9);
  // One row: no journey says how much of it called.
  EXPECT_EQ(b.map.Journey("j").first.Detail, "");
}

TEST(MergedWordsTest, SaysWhatTheMapDrew) {
  MergedMap m;
  m.Query = "login";
  m.Journeys.resize(1);
  m.Steps = 3;
  m.Requests = 1204;
  m.Calls = 2;
  EXPECT_EQ(Words(&m), "“login” · 1 journey · 3 steps · 1,204 requests · 2 endpoints");
  EXPECT_EQ(Words(nullptr), "");
  EXPECT_EQ(Help(nullptr), "");

  struct Case {
    std::vector<std::string> servers;
    std::string server, words;
  };
  // Without a list the words come from Server; with one, the last two names are joined by "and"
  // and earlier ones by commas.
  for (const Case& c : std::vector<Case>{{{}, "the server", "the server"},
                                         {{"Api"}, "Api", "Api"},
                                         {{"Api", "Billing"}, "Api", "Api and Billing"},
                                         {{"Api", "Billing", "Search"}, "Api", "Api, Billing and Search"}}) {
    MergedMap s;
    s.Server = c.server;
    s.Servers = c.servers;
    EXPECT_EQ(serverWords(s), c.words);
  }

  MergedMap others;
  others.Others = 2;
  others.OthersFixture = 1;
  EXPECT_EQ(Help(&others).substr(Help(&others).rfind('\n') + 1), "2 other journeys weren't joined to a server.");
  MergedMap some;
  some.Joined = 3;
  some.Hidden = 1;
  // The 3 joined and 1 hidden make the 4.
  EXPECT_EQ(emptyWords(some), "None of 4 journeys drawn");
}

TEST(MergedWordsTest, NamesTheServersOwnProject) {
  auto core = std::make_shared<CoreProject>();
  MergedMap m;
  EXPECT_EQ(CoreWords(&m), "");
  core->Why = "Api isn't on this computer.";
  core->WhyHelp = "help";
  // The map shares this object, so what is set on core below is seen through m without storing it
  // again.
  m.Core = core;
  EXPECT_EQ(CoreWords(&m), "Api isn't on this computer.");
  EXPECT_EQ(CoreHelp(&m), "help");

  core->Found = true;
  core->Runs = 2;
  core->Name = "api";
  core->ProjectName = "Api Server";
  core->Path = "/srv/api";
  // The expected words speak of 2 journeys and name the two marked false; Cron, marked true, isn't
  // named.
  core->Journeys = {{"Sign in", false}, {"Feed", false}, {"Cron", true}};
  core->Endpoints = {"A#a", "B#b"};
  // The long hexadecimal commit is expected as its first seven characters, while a name such as
  // release-1.2 stays whole.
  core->Commits = {"0123456789abcdef", "release-1.2"};
  EXPECT_EQ(CoreWords(&m), "Api's own map · 2 journeys");
  EXPECT_EQ(CoreHelp(&m),
            "Api is the project Api Server, at /srv/api.\n"
            "Its journeys: “Sign in”, “Feed”.\n"
            "Its own journeys reach 2 endpoints; Server Calls counts the ones this app's journeys call.\n"
            "Captured at 0123456, release-1.2.\n"
            "1 record of a walk driven elsewhere.");
}

}  // namespace
}  // namespace tandrel::app
