/*
 * Tests the server-calls map from the bottom up: first the plain functions that turn cards,
 * commits and counts into words, then the facts made for a card, then the trip into the server's
 * own project and back. The later tests draw through a ShellHarness and reach the code by the
 * workspace's mapPanes().merged. callsCard builds the two-call card that most facts tests copy and
 * vary, and landLooks makes a repository with ingested runs where a real map is needed. A project
 * opens on the loop, not inside the call that asks for it, so those tests draw frames until the
 * root and the pending reveal have settled, and only then read the notice and the selection.
 */
#include "ui/shell/map/merged.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>

#include "app/capture/capture_state.h"
#include "app/code/call_words.h"
#include "app/map/map_ops.h"
#include "app/root/words.h"
#include "app/testing/fixtures.h"
#include "base/join.h"
#include "base/testing/programs.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/theme/tokens.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// Kinds and tones are checked together but decide different things: calls and note cards are not
// quiet and the other kinds here are, while the tone picks the colour. A tone that is unknown
// (shouting) or empty falls back to tone 0.
TEST(ServerCards, KindsAndTones) {
  const theme::Tokens& tk = theme::BaseFor(false, false);
  struct Case {
    std::string kind, tone;
    bool quiet;
    // The number of a theme tone, not a colour. The expected colour is looked up in the same
    // tokens that cardOf is given, so the test does not depend on the theme's values.
    int mark;
  } cases[] = {
      {"calls", "draft", false, 1}, {"note", "query", false, 1}, {"nothing", "action", true, 3},
      {"unanswered", "sticky", true, 4}, {"unwatched", "mutation", true, 4}, {"calls", "shouting", false, 0},
      {"nolook", "", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + "/" + c.tone);
    app::MapCard m;
    m.Kind = c.kind;
    m.Tone = c.tone;
    m.Title = "GET /cart";
    m.Help = "What the step asked";
    m.Lines = {{"Cart", "×2", true, false, true, false}};
    canvas::Card got = cardOf(m, tk);
    EXPECT_EQ(got.Quiet, c.quiet);
    EXPECT_EQ(got.Tone, tk.Tone(c.mark).Mark);
    EXPECT_EQ(got.Title, "GET /cart");
    EXPECT_EQ(got.Tip, "What the step asked");
    ASSERT_EQ(got.Lines.size(), 1u);
    EXPECT_EQ(got.Lines[0].Detail, "×2");
    EXPECT_TRUE(got.Lines[0].Mono);
    EXPECT_TRUE(got.Lines[0].Warn);
  }
}

// A commit is cut to seven digits only when it is a longer run of hex digits. Shorter ones, one of
// exactly seven, an empty one and a name such as release-2024-01, longer than seven but not hex,
// come back whole.
TEST(ServerWords, CommitsCountsAndJoins) {
  struct Commit {
    std::string in, out;
  } commits[] = {{"0123456789abcdef0123456789abcdef01234567", "0123456"},
                 {"abcdef", "abcdef"},
                 {"0123456", "0123456"},
                 {"release-2024-01", "release-2024-01"},
                 {"", ""}};
  for (const auto& c : commits) EXPECT_EQ(app::shortCommit(c.in), c.out) << c.in;
  // Only a count of one goes without the plural s, so zero takes it too, and thousands are set
  // apart with a comma.
  EXPECT_EQ(wording::Count(1, "request"), "1 request");
  EXPECT_EQ(wording::Count(2500, "request"), "2,500 requests");
  EXPECT_EQ(wording::Count(0, "request"), "0 requests");
}

TEST(ServerWords, AlsoCalledCountsOnlyOtherSteps) {
  app::MapCard c;
  c.Server = "api";
  // Of the four reaches the first has the same requests as the card and the second was driven, and
  // neither is counted. The two left as they are make the 2 in the words expected below.
  std::vector<app::CoreReach> reaches(4);
  reaches[0].SameRequests = true;
  reaches[1].Driven = true;
  EXPECT_EQ(alsoCalled(c, reaches), "");  // no server project
  auto core = std::make_shared<app::CoreProject>();
  core->Found = true;
  // The card shares this object, so setting Runs through core below changes what the card sees
  // without giving it a new one. The words need all three: a server project, found, with at least
  // one run.
  c.Core = core;
  EXPECT_EQ(alsoCalled(c, reaches), "");  // found without runs
  core->Runs = 2;
  EXPECT_EQ(alsoCalled(c, reaches),
            "Also called by 2 of api's steps, on its own map: Open Api as a Project in the sidebar");
  // With just the two uncounted reaches left, the words are dropped altogether instead of saying
  // 0.
  EXPECT_EQ(alsoCalled(c, {reaches[0], reaches[1]}), "");
}

TEST(ServerWords, BarNumbers) {
  app::MergedMap m;
  m.Requests = 2500;
  m.Calls = 3;
  m.Steps = 12;
  m.Calling = 4;
  EXPECT_EQ(barNumbers(m, false), app::Words(&m));  // no journeys: the summary line
  // A single journey is not counted in the line. From two on, their number stands before the
  // requests, as the next case shows.
  m.Journeys.resize(1);
  EXPECT_EQ(barNumbers(m, true), "2,500 requests");
  EXPECT_EQ(barNumbers(m, false), "2,500 requests · 3 endpoints · 4 of 12 steps");
  m.Journeys.resize(2);
  // The search text comes first in the full form, in curly quotes. The short form leaves out the
  // search, the journeys, the endpoints and the steps, and keeps just the requests.
  m.Query = "login";
  EXPECT_EQ(barNumbers(m, false), "“login” · 2 journeys · 2,500 requests · 3 endpoints · 4 of 12 steps");
  EXPECT_EQ(barNumbers(m, true), "2,500 requests");
}

TEST(ServerWords, RealPaths) {
  base::testing::TempDir tmp;
  std::string dir = tmp / "real";
  std::filesystem::create_directories(dir);
  std::filesystem::create_directory_symlink(dir, tmp / "link");
  // Both sides go through realPath, since the temporary folder may itself lie behind a symbolic
  // link and dir as written would then not match.
  EXPECT_EQ(realPath(tmp / "link"), realPath(dir));
  EXPECT_EQ(realPath(tmp / "link/../real"), realPath(dir));
  // A path that does not exist is still tidied by its text alone: "such/.." goes away, and the
  // slash at the end stays.
  EXPECT_EQ(realPath("/no/such/../place/"), "/no/place/");
}

// A card of the server-calls map under a frame of the open project's map.
std::shared_ptr<app::MapCard> callsCard(const std::string& under) {
  // Both served requests are joined by id and none by time, so the Matched row reads "2 of 2".
  // Tests that need other numbers copy this step, because the card holds it by shared pointer.
  auto step = std::make_shared<app::StepCalls>();
  step->Served = 2;
  step->ByID = 2;
  step->requests = 2;
  step->Files = 3;
  step->Lines = 1;
  step->Repo = "acme/api";
  step->Commit = "0123456789abcdef0123456789abcdef01234567";
  auto calls = std::make_shared<std::vector<app::MapCall>>();
  // The two calls overlap on purpose: r-2 and events are in both. The ids line must then read r-1,
  // r-2, r-3 and the tables carts, events, payments, each once and in the order first met.
  auto withCode = std::make_shared<app::ServerCall>();
  withCode->Method = "GET";
  withCode->Path = "/cart";
  withCode->Requests = 2;
  withCode->Statuses = {200};
  withCode->Written = {"carts", "events"};
  withCode->RequestIDs = {"r-1", "r-2"};
  // The inspector shows the last element of the file with the line, here carts_controller.rb:12,
  // but opening the code passes the whole path. The second call gets no code, so that the empty
  // symbol and the notice about missing code can be tested.
  withCode->Code = {{"app/controllers/carts_controller.rb", "show", 12, "", "route"}};
  withCode->Repo = "acme/api";
  auto bare = std::make_shared<app::ServerCall>();
  bare->Method = "POST";
  bare->Path = "/pay";
  bare->Requests = 1;
  bare->Written = {"events", "payments"};
  bare->RequestIDs = {"r-2", "r-3"};
  calls->push_back({withCode, {}});
  calls->push_back({bare, {}});
  auto c = std::make_shared<app::MapCard>();
  c->Kind = "calls";
  c->Title = "Cart";
  c->Under = under;
  c->Step = step;
  c->Calls = calls;
  c->Server = "api";
  return c;
}

// Makes a repository in the temporary folder, writes runs for its head commit with the map runs
// script and ingests two of them, wph and wtb. The checks in here are EXPECT because a fatal
// ASSERT needs a function that returns void; the path is returned even if the landing failed.
std::string landLooks(const base::testing::TempDir& tmp, const std::string& name) {
  auto q = base::testing::ShellQuote;
  std::string repo = tmp / name;
  app::testing::MakeRepo(repo);
  // git ends its output with a newline. It is stripped because head goes into the middle of a
  // shell command, which a newline would split in two.
  auto head = base::testing::Run("git -C " + q(repo) + " rev-parse HEAD").Stdout;
  while (!head.empty() && head.back() == '\n') head.pop_back();
  std::string runs = tmp / ("runs-" + name);
  // The commands are chained, so "landed" is printed only when both the script and the ingest
  // succeeded. The ingest's own output is thrown away to keep the compared text to that one word.
  auto landed = base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(runs) + " " + head +
                                   " looks && " TANDREL_PROGRAM " ingest --project " + q(repo) + " " + q(runs + "/wph") +
                                   " " + q(runs + "/wtb") + " >/dev/null 2>&1 && echo landed");
  EXPECT_EQ(landed.Stdout, "landed\n");
  return repo;
}

TEST_F(ShellTest, ACardsFactsAreCachedAndItsCallsOpenTheirCode) {
  std::string repo = landLooks(tmp_, "shop");
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  auto& ws = h.ws();
  // A real frame's id goes into the card's Under, because the Screen fact is the title of the
  // frame the card hangs under. A card with an empty Under has an empty Screen.
  app::MapFrame under = p->Snapshot().Map->Frames.front();
  app::MapFrame f;
  f.ID = "card-1";
  f.StepID = "wph/c1";
  f.Card = callsCard(under.ID);

  // A copy, not a reference: cardFactsOf returns a reference to facts it keeps, and the later
  // calls make them anew.
  auto facts = ws.mapPanes().merged.cardFactsOf(*p, f);
  EXPECT_EQ(facts.Title, "Cart");
  // The step code of wph/c1 has not been set in the inspector yet, so the step's name is still a
  // placeholder.
  EXPECT_EQ(facts.Step, "Loading…");
  EXPECT_EQ(facts.Screen, under.Title);
  ASSERT_EQ(facts.Code.size(), 2u);
  EXPECT_EQ(facts.Code[0].Where, "GET /cart");
  EXPECT_EQ(facts.Code[0].Symbol, "carts_controller.rb:12");
  EXPECT_EQ(facts.Code[0].By, "route");
  EXPECT_EQ(facts.Code[0].Why, app::RequestsWords(*(*f.Card->Calls)[0].Call) + " · wrote carts, events");
  EXPECT_EQ(facts.Code[1].Symbol, "");
  EXPECT_EQ(facts.Wrote, (std::vector<std::string>{"carts", "events", "payments"}));
  ASSERT_EQ(facts.Rows.size(), 3u);
  EXPECT_EQ(facts.Rows[0].Label, "Matched");
  EXPECT_EQ(facts.Rows[0].Help, "X-Request-Id r-1, r-2, r-3");
  EXPECT_EQ(facts.Rows[1].Label, "Ran");
  EXPECT_EQ(facts.Rows[1].Value, "3 files · 1 line");
  EXPECT_EQ(facts.Rows[2].Label, "Server");
  // No folder has been chosen for acme/api, so the value names the repository's last element and
  // the help gives the whole name. The commit is cut to seven digits.
  EXPECT_EQ(facts.Rows[2].Value, "api 0123456, read from api");
  EXPECT_EQ(facts.Rows[2].Help, "Read from acme/api");

  // Made once per frame, version and step code.
  int64_t built = ws.mapPanes().merged.cardBuilds;
  ws.mapPanes().merged.cardFactsOf(*p, f);
  EXPECT_EQ(ws.mapPanes().merged.cardBuilds, built);
  // Raising the version by hand stands for a changed project: the frame and its card are the same,
  // yet the facts must be made again.
  ++p->Version;
  ws.mapPanes().merged.cardFactsOf(*p, f);
  EXPECT_EQ(ws.mapPanes().merged.cardBuilds, built + 1);
  auto code = std::make_shared<app::StepCode>();
  code->Step.ID = "wph/c1";
  // The step code is part of what the kept facts are matched by. When it arrives, the facts are
  // remade although frame and version are unchanged; otherwise the placeholder would stay on the
  // screen.
  ws.mapPanes().inspect.step = code;
  EXPECT_NE(ws.mapPanes().merged.cardFactsOf(*p, f).Step, "Loading…");
  EXPECT_EQ(ws.mapPanes().merged.cardBuilds, built + 2);
  // Just the id differs, and the card behind it is the same object. Facts are kept for one card at
  // a time, by its frame's id.
  app::MapFrame other = f;
  other.ID = "card-2";
  ws.mapPanes().merged.cardFactsOf(*p, other);
  EXPECT_EQ(ws.mapPanes().merged.cardBuilds, built + 3);

  // A folder chosen for the repository names its last element, as the
  // inspector's choice of it does.
  std::string folder = tmp_ / "checkouts/api-server";
  std::filesystem::create_directories(folder);
  // The facts made above have already read the project's folders, which are kept per version.
  // Dropping them makes the next build read the choice that is about to be written.
  ws.mapPanes().merged.folders.drop();
  ASSERT_TRUE(p->SetRepoFolder("acme/api", folder));
  // callFacts makes the facts afresh on every call, so the same frame f shows the new folder here
  // without the kept facts getting in the way.
  const inspector::CallRow server = ws.mapPanes().merged.callFacts(*p, f).Rows.back();
  EXPECT_EQ(server.Label, "Server");
  EXPECT_EQ(server.Value, "api 0123456, read from api-server");
  EXPECT_EQ(server.Help, "Read from " + folder);
  app::MapFrame unnamed = f;
  auto unnamedCard = std::make_shared<app::MapCard>(*f.Card);
  // The step is copied before its repository is cleared, since f's card still points to the first
  // one. With no repository the row keeps the server and commit but loses "read from" and its
  // help.
  auto step = std::make_shared<app::StepCalls>(*f.Card->Step);
  step->Repo.clear();
  unnamedCard->Step = step;
  unnamed.Card = unnamedCard;
  EXPECT_EQ(ws.mapPanes().merged.callFacts(*p, unnamed).Rows.back().Value, "api 0123456");
  EXPECT_EQ(ws.mapPanes().merged.callFacts(*p, unnamed).Rows.back().Help, "");

  // How the calls were joined: by X-Request-Id when the calls carry ids,
  // and each id once in the order first sent.
  struct Joined {
    std::string name;
    std::vector<std::vector<std::string>> ids;  // per call
    int64_t byWindow;
    std::string value, help;
  } joined[] = {
      {"no ids", {{}, {}}, 0, "2 of 2 by id", ""},
      {"ids", {{"r-1", "r-2"}, {"r-2", "r-3"}}, 0, "2 of 2 by X-Request-Id", "X-Request-Id r-1, r-2, r-3"},
      {"one id, by time too", {{"r-1"}, {}}, 1, "2 by X-Request-Id, 1 by time alone", "X-Request-Id r-1"},
  };
  // ByID stays 2 from the copied step, and only the time joins and the ids vary. Without time
  // joins the value reads "2 of 2"; with one it lists both counts. One call with an id is enough
  // for the row to name X-Request-Id, as the last case shows.
  for (const Joined& j : joined) {
    SCOPED_TRACE(j.name);
    app::MapFrame g = f;
    auto card = std::make_shared<app::MapCard>(*f.Card);
    auto st = std::make_shared<app::StepCalls>(*f.Card->Step);
    st->ByWindow = j.byWindow;
    card->Step = st;
    auto cs = std::make_shared<std::vector<app::MapCall>>();
    for (size_t i = 0; i < f.Card->Calls->size(); ++i) {
      // Each call is copied whole so that changing its ids leaves f's card alone. Every case must
      // list ids for as many calls as the card has, which is two.
      auto call = std::make_shared<app::ServerCall>(*(*f.Card->Calls)[i].Call);
      call->RequestIDs = j.ids[i];
      cs->push_back({call, {}});
    }
    card->Calls = cs;
    g.Card = card;
    const inspector::CallRow matched = ws.mapPanes().merged.callFacts(*p, g).Rows.front();
    EXPECT_EQ(matched.Label, "Matched");
    EXPECT_EQ(matched.Value, j.value);
    EXPECT_EQ(matched.Help, j.help);
  }

  // Opening a call's code.
  std::vector<std::string> opened;
  // Records what would be opened in place of starting an outside editor.
  ws.mapPanes().merged.openCodeAt = [&](const std::string& r, const std::string& file, int64_t line) {
    opened.push_back(r + " " + file + ":" + std::to_string(line));
  };
  ws.say("before");
  // The card's calls are 0 and 1, so these are one below, one past the end and far past it. Each
  // must leave both the opened list and the notice untouched.
  for (int i : {-1, 2, 7}) ws.mapPanes().merged.openCardCode(i, f);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(ws.notice, "before");
  ws.mapPanes().merged.openCardCode(0, f);
  EXPECT_EQ(opened, (std::vector<std::string>{"acme/api app/controllers/carts_controller.rb:12"}));
  // The second call carries no code, so a notice names its method and path.
  ws.mapPanes().merged.openCardCode(1, f);
  EXPECT_EQ(ws.notice, "No matching code found in api for POST /pay");
}

// A selected calls card shows its own facts in the inspector pane: the calls'
// code, and under Details the card's rows, not just the card's title.
TEST_F(ShellTest, ASelectedCallsCardShowsItsCallsInTheInspector) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  testing::WaitForMap(h);
  auto& ws = h.ws();
  // The card sits in a pane canvas made by hand, so the test does not depend on which cards the
  // ingested runs would give. The canvas goes into ws.panes under the name it was made with.
  auto pc = std::make_shared<paneCanvas>("journey-cards");
  auto m = std::make_shared<app::Map>();
  m->Frames.push_back({.ID = "card-1", .StepID = "wph/c1", .Card = callsCard("")});
  pc->m = m;
  ws.panes["journey-cards"].canvas = pc;
  ws.inspDetails = true;
  ws.mapPanes().inspector.onSelect({"card-1"});
  h.Frame();
  ASSERT_TRUE(ws.mapPanes().inspector.inspectorShown());
  // Finding the text somewhere in the window would not prove that the inspector shows it, as the
  // card's title may be drawn elsewhere too. The text's box must lie wholly inside the keyed one,
  // and a missing node counts as not within.
  auto within = [&](const std::string& key, const std::string& text) {
    auto outer = h.ui().Find(key);
    auto inner = h.ui().FindText(text);
    if (!outer || !inner) return false;
    const auto &o = outer->bounds, &i = inner->bounds;
    return i.x >= o.x && i.y >= o.y && i.x + i.w <= o.x + o.w && i.y + i.h <= o.y + o.h;
  };
  EXPECT_TRUE(within("inspector-call-details-grid", "Matched"));
  EXPECT_TRUE(within("inspector-call-details-grid", "3 files · 1 line"));
  auto code = h.ui().Find("inspector-call-code-0");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->label, "Open GET /cart  carts_controller.rb:12");
  EXPECT_TRUE(h.ui().Find("inspector-call-code-1"));
  // Choose Server Folder… asks for the folder of the card's first call.
  const MenuState menus = h.app().Menus();
  EXPECT_EQ(menus.ServerRepo, "acme/api");
  // The selected frame is a calls card, so the menus report no screen and no devices for it.
  EXPECT_EQ(menus.Screen, "");
  EXPECT_FALSE(menus.Devices);
  ws.panes.erase("journey-cards");
}

// The facts' rows are made in room kept between builds: facts made one after
// another, of cards with fewer and more calls, are each their own card's.
TEST_F(ShellTest, FactsMadeOneAfterAnotherAreEachTheirOwnCards) {
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto& p = *h.app().ctl().Project();
  // Flattens the facts into strings so that two builds can be compared whole. They are copies, so
  // a later build cannot change what an earlier one gave.
  auto rows = [](const inspector::CallFacts& facts) {
    std::vector<std::string> out;
    for (const auto& c : facts.Code) out.push_back(c.Where + "|" + c.Symbol + "|" + c.Why + "|" + c.By);
    for (const auto& r : facts.Rows) out.push_back(r.Label + "|" + r.Value + "|" + r.Help);
    for (const auto& w : facts.Wrote) out.push_back("wrote " + w);
    return out;
  };
  app::MapFrame small;
  small.ID = "card-small";
  small.Card = callsCard("");
  app::MapFrame big = small;
  big.ID = "card-big";
  auto many = std::make_shared<app::MapCard>(*small.Card);
  auto calls = std::make_shared<std::vector<app::MapCall>>();
  for (int i = 0; i < 30; ++i) {
    auto c = std::make_shared<app::ServerCall>(*(*small.Card->Calls)[0].Call);
    c->Path = "/cart/" + std::to_string(i);
    // Each call brings one id of its own and the shared r-1. The line must therefore start q-0,
    // r-1, q-1, q-2: r-1 stands where it was first met and never comes again.
    c->RequestIDs = {"q-" + std::to_string(i), "r-1"};
    calls->push_back({c, {}});
  }
  many->Calls = calls;
  big.Card = many;

  const auto first = rows(h.ws().mapPanes().merged.callFacts(p, small));
  // Two calls with their code, three rows (Matched, Ran, Server) and three tables written.
  ASSERT_EQ(first.size(), 2u + 3u + 3u);
  const auto large = h.ws().mapPanes().merged.callFacts(p, big);
  ASSERT_EQ(large.Code.size(), 30u);
  EXPECT_EQ(large.Code[29].Where, "GET /cart/29");
  EXPECT_TRUE(large.Rows[0].Help.starts_with("X-Request-Id q-0, r-1, q-1, q-2"));
  // The small card is built again after thirty calls went through the same kept room. A row, id or
  // table left over from the big card would show up as a difference here.
  EXPECT_EQ(rows(h.ws().mapPanes().merged.callFacts(p, small)), first);
  EXPECT_EQ(rows(h.ws().mapPanes().merged.callFacts(p, big)), rows(large));
}

// A row's words and tables read the same whether the words fit in place or
// take the long way (many statuses, a huge or endless time): each row is
// the call's words and its tables, as plain joining gives them.
TEST_F(ShellTest, ACardsRowsReadTheirCallsWordsAndTablesEitherWay) {
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto& p = *h.app().ctl().Project();
  app::MapFrame f;
  f.ID = "card-words";
  auto card = callsCard("");
  const app::ServerCall like = *(*card->Calls)[0].Call;
  auto calls = std::make_shared<std::vector<app::MapCall>>();
  const std::vector<std::string> names = {"a", "carts", "a_table_name_longer_than_sixteen_bytes"};
  int i = 0;
  // Five status counts, five times and zero to three tables give 100 calls. The times include one
  // above the largest 64-bit integer, about 9.22e18, as well as infinity and not-a-number, which
  // have no whole-number form.
  for (size_t statuses : {0, 1, 16, 17, 40})
    for (double ms : {0.0, 12.5, 9.5e18, HUGE_VAL, std::nan("")})
      for (size_t tables = 0; tables <= names.size(); ++tables, ++i) {
        auto c = std::make_shared<app::ServerCall>(like);
        // Runs from -4000 to 92,723, so the first five calls have negative counts and later ones
        // need a thousands comma.
        c->Requests = int64_t(i) * 977 - 4000;
        c->Statuses.clear();
        // Codes within a call are all different, and with 40 of them they pass 1,000, so they are
        // not all three digits long.
        for (size_t k = 0; k < statuses; ++k) c->Statuses.push_back(int64_t(100 + 37 * k + i));
        c->Ms = ms;
        c->Written.assign(names.begin(), names.begin() + int(tables));
        calls->push_back({c, {}});
      }
  card->Calls = calls;
  f.Card = card;
  const auto facts = h.ws().mapPanes().merged.callFacts(p, f);
  ASSERT_EQ(facts.Code.size(), calls->size());
  for (size_t k = 0; k < calls->size(); ++k) {
    const app::ServerCall& c = *(*calls)[k].Call;
    std::string want = app::RequestsWords(c);
    // A call that wrote nothing has no "wrote" part at all, not an empty one.
    if (!c.Written.empty()) want += " · wrote " + base::Join(c.Written, ", ");
    EXPECT_EQ(facts.Code[k].Why, want) << k;
  }
}

// The ids line and the tables written, gathered through the kept table, are
// the texts of the calls once each in first-seen order, as a plain set
// gives them: seeded cards of repeated, empty, long and near-alike texts,
// with calls missing, of many sizes one after another, the last one larger
// than the narrow table.
TEST_F(ShellTest, FactsKeepEachIdAndTableOnceInFirstSeenOrder) {
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto& p = *h.app().ctl().Project();
  // The slow and plain answer to compare with: a set tells whether a text is new, and the list
  // keeps the order in which texts first came.
  auto plain = [](const std::vector<std::string>& texts) {
    std::set<std::string> seen;
    std::vector<std::string> out;
    for (const auto& t : texts)
      if (seen.insert(t).second) out.push_back(t);
    return out;
  };
  // The stems cover lengths below, at and above sixteen bytes, and two of them differ only in
  // their sixteenth byte. The last is given its length because its two zero bytes would otherwise
  // end the string at once.
  const std::vector<std::string> stems = {"", "r", "req-", "request-", "0123456789ab", "0123456789abcdef",
                                          "0123456789abcdeX", "a-much-longer-request-id-of-forty-bytes-",
                                          std::string("\0\0", 2)};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    // One generator per card, seeded with the number in the trace, so a failing card can be made
    // again by itself.
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    app::MapFrame f;
    f.ID = "card-" + std::to_string(seed);
    auto card = callsCard("");
    // This refers into the card's own calls, so card->Calls may only be replaced after the loop
    // has made its last copy.
    const app::ServerCall& like = *(*card->Calls)[0].Call;
    auto calls = std::make_shared<std::vector<app::MapCall>>();
    std::vector<std::string> ids, tables;
    // The last card has more ids, most of them apart, than the narrow
    // table takes.
    const size_t n = seed == 40 ? 12000 : pick(seed % 5 == 0 ? 200 : 12);
    for (size_t i = 0; i < n; ++i) {
      if (pick(10) == 0) {
        // About one call in ten has no call behind it. Such an entry must be passed over and adds
        // nothing to the expected ids and tables.
        calls->push_back({nullptr, {}});
        continue;
      }
      auto c = std::make_shared<app::ServerCall>(like);
      c->RequestIDs.clear();
      c->Written.clear();
      // Some calls begin with the last call's first id, as a recorded
      // step's calls all do.
      if (const auto& last = calls->empty() ? nullptr : calls->back().Call;
          last && !last->RequestIDs.empty() && pick(3) == 0) {
        // Every id goes to the call and to the flat list in the same order, or the expected
        // first-seen order would not be that of the card.
        c->RequestIDs.push_back(last->RequestIDs.front());
        ids.push_back(last->RequestIDs.front());
      }
      for (size_t k = pick(14); k > 0; --k) {
        // The range sets how often ids repeat: five numbers per stem give many copies, 400 give
        // few, and a million on the last card keeps most ids apart.
        const size_t range = seed == 40 ? 1000000 : seed % 3 == 0 ? 5 : 400;
        std::string id = stems[pick(stems.size())] + std::to_string(pick(range));
        c->RequestIDs.push_back(id);
        ids.push_back(id);
      }
      for (size_t k = pick(4); k > 0; --k) {
        // Six names for up to three tables a call, so a table often repeats between calls and
        // sometimes within one.
        c->Written.push_back("t" + std::to_string(pick(6)));
        tables.push_back(c->Written.back());
      }
      calls->push_back({c, {}});
    }
    card->Calls = calls;
    f.Card = card;
    if (seed == 40) {
      // Proves that the last card really leaves the narrow slots, which hold fewer than 32,768
      // texts. Around 10,800 calls with 6.5 ids on average give some 70,000, repeats included.
      ASSERT_GT(ids.size(), 32767u);
    }
    const auto facts = h.ws().mapPanes().merged.callFacts(p, f);
    ASSERT_FALSE(facts.Rows.empty());
    const auto want = plain(ids);
    EXPECT_EQ(facts.Rows[0].Help, want.empty() ? "" : "X-Request-Id " + base::Join(want, ", "));
    EXPECT_EQ(facts.Rows[0].Value.find("X-Request-Id") != std::string::npos, !ids.empty());
    EXPECT_EQ(facts.Wrote, plain(tables));
  }
}

// An id is added one way while the line's room is short (the general add)
// and another once the room was doubled (short ids read once): a later copy
// of it is still known, whichever way each copy went. The first card leaves
// the kept room small, so the second one's first ids meet a short room.
TEST_F(ShellTest, AnIdAddedWhileTheRoomWasShortIsKnownAfterItGrew) {
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto& p = *h.app().ctl().Project();
  auto card = [](std::vector<std::vector<std::string>> ids) {
    app::MapFrame f;
    f.ID = "card-ids";
    auto c = callsCard("");
    // Refers into the calls that c->Calls gives up below, so it is used only before that.
    const app::ServerCall& like = *(*c->Calls)[0].Call;
    auto calls = std::make_shared<std::vector<app::MapCall>>();
    for (auto& list : ids) {
      auto call = std::make_shared<app::ServerCall>(like);
      call->RequestIDs = std::move(list);
      calls->push_back({call, {}});
    }
    c->Calls = calls;
    f.Card = c;
    return f;
  };
  // This build has to come first: its single id is what leaves the kept room small for the next
  // card.
  EXPECT_EQ(h.ws().mapPanes().merged.callFacts(p, card({{"r-1"}})).Rows[0].Help, "X-Request-Id r-1");
  // Twelve ids, six of them different. The second call adds req-5 between two known ones, the
  // third adds 0123456789ab after two known ones, and the fourth adds nothing.
  const auto facts = h.ws().mapPanes().merged.callFacts(
      p, card({{"req-1", "req-2", "req-3", "req-4"}, {"req-2", "req-5", "req-1"}, {"req-3", "req-1", "0123456789ab"},
               {"0123456789ab", "req-4"}}));
  EXPECT_EQ(facts.Rows[0].Help, "X-Request-Id req-1, req-2, req-3, req-4, req-5, 0123456789ab");
}

// An unanswered card's note is made from the number of requests sent, while nothing and unwatched
// cards show the card's own help. A note card gets no note although its help is set too. None of
// them has rows, as the step carries no served requests, files or repository.
TEST_F(ShellTest, TheFactsOfCardsWithoutCalls) {
  std::string repo = landLooks(tmp_, "shop");
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  struct Case {
    std::string kind;
    int64_t sent;
    std::string note;
  } cases[] = {
      {"unanswered", 1, "Sent 1 request; none completed during this step."},
      {"unanswered", 2500, "Sent 2,500 requests; none completed during this step."},
      {"nothing", 0, "Nothing was asked"},
      {"unwatched", 0, "Nothing was asked"},
      {"note", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto card = std::make_shared<app::MapCard>();
    card->Kind = c.kind;
    card->Help = "Nothing was asked";
    auto step = std::make_shared<app::StepCalls>();
    step->Sent = c.sent;
    card->Step = step;
    app::MapFrame f;
    f.ID = "card-" + c.kind;
    f.Card = card;
    auto facts = h.ws().mapPanes().merged.callFacts(*p, f);
    EXPECT_EQ(facts.Note, c.note);
    EXPECT_TRUE(facts.Rows.empty());
    EXPECT_EQ(facts.Screen, "");
  }
}

TEST_F(ShellTest, TheServersOwnProjectOpensAndBackReturns) {
  std::string client = landLooks(tmp_, "shop");
  std::string server = tmp_ / "api";
  app::testing::MakeRepo(server);
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, client);
  auto& ws = h.ws();
  // openServer remembers whichever frame is selected at that moment, so one is selected before the
  // call.
  std::string frame = p->Snapshot().Map->Frames.back().ID;
  ws.selected = frame;
  std::string clientName = p->Name;
  EXPECT_EQ(h.app().backName(), "");

  ws.mapPanes().merged.openServer(server);
  // The way back is written down as soon as the opening is asked for, while the client's project
  // is still the open one.
  EXPECT_EQ(h.app().back.path, realPath(client));
  EXPECT_EQ(h.app().back.server, realPath(server));
  EXPECT_EQ(h.app().back.frame, frame);
  // A second open while the first is still opening changes nothing.
  ASSERT_FALSE(h.app().ctl().Opening.empty());
  // The notice names api, the project being opened, not the one asked for now. The way back must
  // still point from the server to the client.
  ws.mapPanes().merged.openServer(client);
  EXPECT_EQ(ws.notice, "Still opening api. Try again once it is open.");
  EXPECT_EQ(h.app().back.server, realPath(server));

  // The new root alone is not enough to wait for: the notice checked next belongs to the reveal,
  // which may still be pending once the project is open.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        auto now = h.app().ctl().Project();
        return now && realPath(now->Root) == realPath(server) && h.app().reveal.empty();
      },
      "the server's project"));
  auto sp = h.app().ctl().Project();
  EXPECT_EQ(ws.notice, "This is " + sp->Name + "'s own map. Back (Ctrl+[) returns to " + clientName + ".");
  EXPECT_EQ(h.app().backName(), clientName);

  // Back does nothing while a sheet is open.
  h.app().about.Open = true;
  // With the About sheet open, Back neither marks itself as going nor starts an opening, so the
  // remembered way back can still be used once the sheet is closed.
  h.app().goBack();
  EXPECT_FALSE(h.app().back.going);
  EXPECT_TRUE(h.app().ctl().Opening.empty());
  h.app().about.Open = false;

  // Back, and Back again while the way back is still opening.
  h.app().goBack();
  EXPECT_TRUE(h.app().back.going);
  ASSERT_FALSE(h.app().ctl().Opening.empty());
  h.app().goBack();
  EXPECT_EQ(ws.notice, "Still opening shop. Try again once it is open.");
  // The remembered path is cleared only when the return is complete, so waiting for it to be empty
  // also covers the selection of the old frame.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        auto now = h.app().ctl().Project();
        return now && realPath(now->Root) == realPath(client) && h.app().back.path.empty();
      },
      "the way back"));
  EXPECT_EQ(ws.selected, frame);
  EXPECT_EQ(h.app().backName(), "");
}

TEST_F(ShellTest, TheServerCallsMapIsShownAgainOnTheWayBack) {
  auto q = base::testing::ShellQuote;
  std::string server = tmp_ / "api";
  app::testing::MakeRepo(server);
  std::string client = tmp_ / "shop";
  app::testing::MakeRepo(client);
  auto head = base::testing::Run("git -C " + q(client) + " rev-parse HEAD").Stdout;
  while (!head.empty() && head.back() == '\n') head.pop_back();
  auto landed = base::testing::Run("python3 " + q(TANDREL_JOIN_RUNS) + " " + q(tmp_ / "runs") + " run1 " + head + " " +
                                   q(server) + " /srv/web && " TANDREL_PROGRAM " ingest --project " + q(client) + " " +
                                   q(tmp_ / "runs/run1") + " >/dev/null 2>&1 && echo landed");
  ASSERT_EQ(landed.Stdout, "landed\n");
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, client);
  auto& ws = h.ws();
  ASSERT_TRUE(p->Snapshot().CallsServer());
  // The sidebar offers its server card as soon as the project has server calls. On tells whether
  // their map is the one shown, so it is false until the switch below.
  auto card = coreSide(*p);
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->On);
  EXPECT_TRUE(h.app().Menus().ServerCalls);

  h.app().ToggleServerCalls();
  // The map is laid out on the loop after the switch. Merged data, the core view and an end to the
  // laying are all waited for, so that the frame drawn next shows the finished map.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        auto s = p->Snapshot();
        return s.Map && s.Map->Merged && s.Map->View.Core && !p->map().MapLaying();
      },
      "the server-calls map"));
  h.Frame();
  const fw::Node* title = h.ui().tree().Find("core-title");
  ASSERT_TRUE(title);
  const app::MergedMap& merged = *p->Snapshot().Map->Merged;
  // The title takes the server's name from the merged map and falls back to the project's when
  // that is empty.
  std::string name = merged.Server.empty() ? p->Snapshot().Server() : merged.Server;
  EXPECT_EQ(title->text, "Server Calls · " + app::Capitalized(name));
  EXPECT_EQ(title->tooltip, barNumbers(merged, false));
  EXPECT_TRUE(h.ui().tree().Find("core-to-map"));
  card = coreSide(*p);
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->On);
  EXPECT_EQ(card->Journeys.size(), merged.Journeys.size());

  // A card frame of the server-calls map, remembered for the way back.
  std::string frame;
  // Ends with the last frame that has no Card of its own.
  for (const auto& f : p->Snapshot().Map->Frames)
    if (!f.Card) frame = f.ID;
  ASSERT_FALSE(frame.empty());
  ws.selected = frame;
  ws.mapPanes().merged.openServer(server);
  // That the server-calls map was showing is remembered besides the frame, so that Back can switch
  // it on again before the frame is selected.
  EXPECT_TRUE(h.app().back.core);
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        auto now = h.app().ctl().Project();
        return now && realPath(now->Root) == realPath(server) && h.app().reveal.empty();
      },
      "the server's project"));
  h.app().goBack();
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        auto now = h.app().ctl().Project();
        return now && realPath(now->Root) == realPath(client) && h.app().back.path.empty();
      },
      "the way back"));
  auto back = h.app().ctl().Project();
  // Read from the project that is open now: p is the client's project from before the trip, and
  // its view says nothing about the one opened on the way back.
  EXPECT_TRUE(back->map().MapView().Core);
  EXPECT_EQ(ws.selected, frame);
}

TEST_F(ShellTest, AnOpenedFolderThatIsNotTheWayBackIsAnnouncedAlone) {
  std::string server = tmp_ / "api";
  app::testing::MakeRepo(server);
  ShellHarness h(tmp_);
  // Nothing open: no way back is remembered.
  h.ws().mapPanes().merged.openServer(server);
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        auto now = h.app().ctl().Project();
        return now && h.app().reveal.empty();
      },
      "the server's project"));
  // With no project to return to, the notice leaves out the sentence about Back.
  EXPECT_EQ(h.ws().notice, "This is " + h.app().ctl().Project()->Name + "'s own map");
  h.ws().say("before");
  // With no way back remembered, Back does nothing at all: the notice stays as it was and no
  // opening starts.
  h.app().goBack();
  EXPECT_EQ(h.ws().notice, "before");
  EXPECT_TRUE(h.app().ctl().Opening.empty());
}

}  // namespace
}  // namespace tandrel::ui::shell
