// Shared sessions from the window: the capsule's and notices' words, the
// name kept for sessions, an invite link that waits for Join, following, and
// a share joined from a second window through the loopback room server,
// with faces, notices and pointers on both sides.
#include "ui/shell/map/map_panes.h"
#include "ui/shell/settings/multiplayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include <stdlib.h>

#include "app/open/session.h"
#include "app/open/sharing.h"
#include "app/root/saves.h"
#include "app/root/window.h"
#include "base/testing/programs.h"
#include "rooms/dial/testing/room_server.h"
#include "roomserver/intent_handler.h"
#include "roomserver/room_server.h"
#include "ui/canvas/internal/state.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;
using rooms::people::Person;

const std::string kRLO = "\u202E";
using words = std::pair<std::string, std::string>;

Person person(std::string id, std::string name, int color, bool owner = false) {
  Person p;
  p.ID = std::move(id);
  p.Name = std::move(name);
  p.Color = color;
  p.Owner = owner;
  return p;
}

TEST(PeopleWords, JoinsAndLeavesAreSaidByNameOrCount) {
  struct Case {
    std::vector<std::string> names;
    std::string verb, want;
  };
  std::vector<std::string> many(500, "P");
  const Case cases[] = {
      {{}, "joined", ""},
      {{"Ada"}, "joined", "Ada joined"},
      {{"Ada", "Bo"}, "joined", "Ada and Bo joined"},
      {{"Ada", "Bo", "Cy"}, "joined", "3 people joined"},
      {many, "left", "500 people left"},
      {{"Eve" + kRLO + "gpj.exe"}, "left", "Eve\u202Egpj.exe left"},
  };
  for (const Case& c : cases) EXPECT_EQ(peopleWords(c.names, c.verb), c.want);
  // Names of the ids missing from the other roster, sorted.
  const peopleNames before = {{"1", "Zed"}, {"2", "Bo"}};
  const peopleNames after = {{"2", "Bo"}, {"3", "Cy"}, {"4", "Ada"}};
  EXPECT_EQ(absent(after, before), (std::vector<std::string>{"Ada", "Cy"}));
  EXPECT_EQ(absent(before, after), (std::vector<std::string>{"Zed"}));
  EXPECT_TRUE(absent(before, before).empty());
}

app::Session sessionOf(int n) {
  app::Session s;
  s.Name = "Team";
  s.Me = "p0";
  for (int i = 0; i < n; ++i) s.People.push_back(person("p" + std::to_string(i), "Person " + std::to_string(i), i));
  return s;
}

TEST(CapsuleWords, CountTipsLabelsAndColours) {
  struct Case {
    int people;
    std::string ended, want;
  };
  for (const Case& c : {Case{1, "", "Just you"}, Case{2, "", "2 here"}, Case{7, "", "7 here"},
                        Case{500, "", "500 here"}, Case{7, "The owner ended the session.", "Ended"}}) {
    app::Session s = sessionOf(c.people);
    s.Ended = c.ended;
    EXPECT_EQ(sessionCountWords(s), c.want) << c.people;
  }
  app::Session s = sessionOf(2);
  Person odd = person("p1", "Eve" + kRLO, 9, true);
  EXPECT_EQ(faceTip(s, s.People[0], false), "You");
  EXPECT_EQ(faceTip(s, odd, false), "Follow Eve\u202E");
  EXPECT_EQ(faceTip(s, odd, true), "Stop following Eve\u202E");
  EXPECT_EQ(faceLabel(odd), "Eve\u202E, owner");
  EXPECT_EQ(faceLabel(s.People[0]), "Person 0");
  for (const theme::Tokens* t : {&theme::Set(theme::SetName::Light), &theme::Set(theme::SetName::Dark)}) {
    const auto& palette = t->Dark ? theme::kPersonColorsDark : theme::kPersonColors;
    struct Colour {
      int number, index;
    };
    for (const Colour c : {Colour{-1, 0}, Colour{0, 0}, Colour{9, 1}, Colour{63, 7}})
      EXPECT_EQ(peerColor(*t, c.number), theme::Hex(palette[c.index])) << c.number << " dark " << t->Dark;
  }
}

TEST(Following, OfTwoWhoFollowEachOtherTheSmallerIdKeepsTheirView) {
  struct Case {
    std::string me, them, theyFollow;
    bool holds;
  };
  const Case cases[] = {
      {"a", "b", "a", true},   // they follow me and my id sorts first
      {"b", "a", "b", false},  // they follow me but their id sorts first: I follow them
      {"a", "b", "", false},
      {"a", "b", "c", false},
  };
  for (const Case& c : cases) {
    Person p = person(c.them, "N", 0);
    p.Here.Following = c.theyFollow;
    EXPECT_EQ(holdsView(p, c.me), c.holds) << c.me << " " << c.them << " " << c.theyFollow;
  }
}

TEST(PeopleSync, PersonsSkipOneselfKeepTheOrderAndReuseTheirStorage) {
  app::Session s = sessionOf(4);
  s.Me = "p2";
  s.People[3].Here.Following = "p2";  // p3 follows me and my id sorts first
  s.People[0].Here.Following = "p2";  // p0 follows me but sorts first
  s.People[1].Here = {"f1", "f2", 0.25, 0.75, {"f1", 0.5, 0.5, 2, 2}, ""};
  const theme::Tokens& t = theme::Set(theme::SetName::Dark);
  std::vector<canvas::Person> out;
  fillPersons(out, s, t);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].ID, "p0");
  EXPECT_EQ(out[1].ID, "p1");
  EXPECT_EQ(out[2].ID, "p3");
  EXPECT_FALSE(out[0].Holds);
  EXPECT_TRUE(out[2].Holds);
  EXPECT_EQ(out[1].Over, "f2");
  EXPECT_EQ(out[1].X, 0.25);
  EXPECT_EQ(out[1].View, (canvas::View{"f1", 0.5, 0.5, 2, 2}));
  EXPECT_EQ(out[2].Color, t.PersonColor(3));
  const canvas::Person* at = out.data();
  s.People[1].Here.X = 0.5;
  fillPersons(out, s, t);
  EXPECT_EQ(out.data(), at);
  EXPECT_EQ(out[1].X, 0.5);
  s.People.erase(s.People.begin());
  fillPersons(out, s, t);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].ID, "p1");

  // The roster is kept while the same people (other than me) are there by the same names.
  roster r;
  r.order = {{"p1", "Person 1"}, {"p3", "Person 3"}};
  EXPECT_TRUE(rosterKept(r, s));
  r.order[1].second = "Renamed";
  EXPECT_FALSE(rosterKept(r, s));
  r.order.pop_back();
  EXPECT_FALSE(rosterKept(r, s));
  r.order = {{"p1", "Person 1"}, {"p3", "Person 3"}, {"p4", "Person 4"}};
  EXPECT_FALSE(rosterKept(r, s));
}

// A capsule of a made-up session drawn by the shell's workspace.
TEST_F(ShellTest, TheCapsuleShowsFiveFacesAndTheCount) {
  ShellHarness h(tmp_);
  struct Case {
    int people;
    size_t faces;
    std::string label;
  };
  for (const Case& c : {Case{1, 1, "Session Team, Just you"}, Case{7, 5, "Session Team, 7 here"},
                        Case{500, 5, "Session Team, 500 here"}}) {
    SCOPED_TRACE(c.people);
    app::Session s = sessionOf(c.people);
    s.People[std::min(c.people, 5) - 1].Name = "Eve" + kRLO;
    fw::testing::Harness ui([&](fw::Ui& u) { h.ws().settingsSheets().capsuleOf(u, s); }, {600, 80});
    ui.Step();
    size_t faces = 0;
    for (int i = 0; i < c.people; ++i) faces += ui.Find("session-face-p" + std::to_string(i)).has_value();
    EXPECT_EQ(faces, c.faces);
    auto me = ui.Find("session-face-p0");
    ASSERT_TRUE(me);
    EXPECT_EQ(me->tooltip, "You");
    auto count = ui.Find("session-capsule");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->label, c.label);
    EXPECT_EQ(count->tooltip, "Session details");
    EXPECT_TRUE(ui.FindRole(fw::Role::Button, "Eve\u202E") || ui.FindRole(fw::Role::Toggle, "Eve\u202E") ||
                c.people == 1);
  }
  app::Session ended = sessionOf(3);
  ended.Ended = "The owner ended the session.";
  fw::testing::Harness ui([&](fw::Ui& u) { h.ws().settingsSheets().capsuleOf(u, ended); }, {600, 80});
  ui.Step();
  auto count = ui.Find("session-capsule");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->label, "Session Team, Ended");
  EXPECT_EQ(count->tooltip, "The owner ended the session.");
}

std::string storedName() {
  app::waitSaves(base::Background());
  return app::LoadWindowSettings().Name;
}

TEST_F(ShellTest, TheSessionNameStoresOnlyANameOtherThanThePersons) {
  Options o;
  o.Person = "Ada";
  ShellHarness h(tmp_, o);
  App& a = h.app();
  EXPECT_EQ(a.ws().settingsSheets().sessionName(), "Ada");
  a.ws().settingsSheets().keepSessionName("Captain");
  EXPECT_EQ(a.ws().settingsSheets().sessionName(), "Captain");
  EXPECT_EQ(storedName(), "Captain");
  a.ws().settingsSheets().keepSessionName("Ada");
  EXPECT_EQ(a.window.Name, "");
  EXPECT_EQ(storedName(), "");
  EXPECT_EQ(a.ws().settingsSheets().sessionName(), "Ada");

  // The join sheet opens with the name; the share sheet needs a local project.
  a.settings().JoinSession();
  EXPECT_TRUE(a.ws().settingsSheets().joinSheet.Open);
  EXPECT_EQ(a.ws().settingsSheets().joinSheet.Name, "Ada");
  a.settings().ShareProject();
  EXPECT_FALSE(a.ws().settingsSheets().shareSheet.Open);  // a sheet is up, and there is no project
  a.ws().settingsSheets().joinSheet.Open = false;
  a.settings().ShareProject();
  EXPECT_FALSE(a.ws().settingsSheets().shareSheet.Open);
  a.settings().OpenSession();
  EXPECT_FALSE(a.ws().settingsSheets().sessionSheet.Open);
}

TEST_F(ShellTest, AShareThatDidNotOpenItsSessionOffersTheRetryPage) {
  ShellHarness h(tmp_);
  App& a = h.app();
  rooms::links::Invite owner{"127.0.0.1:1", std::string(64, 'a'), rooms::links::randomToken(),
                             rooms::links::randomToken()};
  struct Case {
    std::string name;
    rooms::links::Invite invite;
    base::Status err;
    bool open;
    std::string words;
  };
  const Case cases[] = {
      {"the join failed", owner, base::Fail(base::Error("app: the room is full")), true, "The room is full"},
      {"the publish failed", {}, base::Fail(base::Error("refused")), false, ""},
      {"it opened", owner, base::Ok(), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a.ws().settingsSheets().shareSheet = {};
    a.ws().settingsSheets().shareSheet.Server = "typed";
    a.ws().settingsSheets().finishShare(c.invite, c.err);
    EXPECT_EQ(a.ws().settingsSheets().shareSheet.Open, c.open);
    EXPECT_EQ(a.ws().settingsSheets().shareSheet.Err, c.words);
    EXPECT_EQ(a.ws().settingsSheets().shareSheet.Published, c.open ? owner : rooms::links::Invite{});
    if (c.open) {
      EXPECT_EQ(a.ws().settingsSheets().shareSheet.Server, "");
    }
    h.Frame();
    EXPECT_EQ(h.ui().Find("share-project-recovery").has_value(), c.open);
  }
}

TEST_F(ShellTest, AnInviteLinkWaitsInTheJoinSheetAndABadOneIsSaid) {
  ShellHarness h(tmp_);
  App& a = h.app();
  a.OpenURL("tandrel://join/nonsense");
  EXPECT_FALSE(a.ws().settingsSheets().joinSheet.Open);
  EXPECT_FALSE(a.ctl().Err.empty());
  EXPECT_TRUE(a.ctl().Opening.empty());

  rooms::links::Invite inv{"127.0.0.1:1", std::string(64, 'a'), rooms::links::randomToken(),
                           rooms::links::randomToken()};
  const std::string link = inv.String();
  // The bad link's words leave with the next link's sheet.
  a.OpenURL("  " + link + " ");
  h.Frame();
  EXPECT_TRUE(a.ws().settingsSheets().joinSheet.Open);
  EXPECT_EQ(a.ws().settingsSheets().joinSheet.Invite, link);
  EXPECT_TRUE(a.ctl().Opening.empty()) << "joined without the person's Join";
  EXPECT_EQ(a.ctl().Err, "");
  EXPECT_TRUE(h.ui().Find("join-sheet"));

  // So do a failed join's, and only those: words of anything else stay.
  ASSERT_TRUE(h.ui().Click("join-go"));
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return a.ctl().Opening.empty() && !a.ctl().Err.empty(); },
                                 "the join to fail"));
  EXPECT_EQ(a.ctl().Err, "Couldn't join the session: Tandrel couldn't reach the server at 127.0.0.1:1.");
  a.OpenURL(link);
  h.Frame();
  EXPECT_TRUE(a.ws().settingsSheets().joinSheet.Open);
  EXPECT_EQ(a.ctl().Err, "");
  a.ws().settingsSheets().joinSheet.Open = false;
  a.ctl().Err = "Couldn't open the folder.";
  a.OpenURL(link);
  h.Frame();
  EXPECT_TRUE(a.ws().settingsSheets().joinSheet.Open);
  EXPECT_EQ(a.ctl().Err, "Couldn't open the folder.");
}

// The start page's own Join Session… takes a bad link's words away as it
// opens the sheet, and Escape closing the sheet brings them not back; other
// words stay.
TEST_F(ShellTest, JoinSessionOnTheStartPageTakesABadLinksWordsAway) {
  ShellHarness h(tmp_);
  App& a = h.app();
  a.OpenURL("tandrel://join/nonsense");
  h.Frame();
  ASSERT_FALSE(a.ctl().Err.empty());
  ASSERT_TRUE(h.ui().Find("open-error"));
  ASSERT_TRUE(h.ui().Click("join-session"));
  h.Frame();
  h.Frame();
  EXPECT_TRUE(a.ws().settingsSheets().joinSheet.Open);
  EXPECT_EQ(a.ctl().Err, "");
  ASSERT_TRUE(h.ui().Key("Escape"));
  h.Frame();
  h.Frame();
  EXPECT_FALSE(a.ws().settingsSheets().joinSheet.Open);
  EXPECT_FALSE(h.ui().Find("open-error"));

  a.ctl().Err = "Couldn't open the folder.";
  ASSERT_TRUE(h.ui().Click("join-session"));
  h.Frame();
  EXPECT_EQ(a.ctl().Err, "Couldn't open the folder.");
}

TEST_F(ShellTest, FollowingOntoAComponentCardOpensAndFocusesItsPane) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness h(tmp_);
  testing::OpenMap(h, repo);
  workspace& ws = h.ws();
  Person p = person("z9", "Zoe", 3);
  p.Here.Frame = "cmp:Row";
  ws.settingsSheets().follow(p);
  EXPECT_TRUE(ws.paneOnShow("components"));
  EXPECT_EQ(ws.mapPanes().comp.revealCard, "cmp:Row");
  // The pane opens focused, and the lead map does not take the focus back.
  EXPECT_EQ(ws.tiles.Focus, "components");
  ASSERT_TRUE(ws.settingsSheets().currentCanvas());
  EXPECT_EQ(ws.settingsSheets().currentCanvas()->Followed(), "z9");

  // A frame place flies the canvas there instead.
  auto snap = h.app().ctl().Project()->Snapshot();
  ASSERT_TRUE(snap.Map && !snap.Map->Frames.empty());
  Person q = person("y8", "Yan", 1);
  q.Here.Over = snap.Map->Frames.front().ID;
  ws.mapPanes().comp.revealCard.clear();
  ws.settingsSheets().follow(q);
  EXPECT_EQ(ws.mapPanes().comp.revealCard, "");
  EXPECT_EQ(ws.settingsSheets().currentCanvas()->Followed(), "y8");
}

// Two windows of two people, each with its own data folders, sharing one
// project through the loopback room server.
class SharedSessionTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    auto s = roomtest::RoomServer::Start({tmp_ / "rooms", cert_.cert_pem, cert_.key_pem, ""});
    ASSERT_TRUE(s) << s.error().Message();
    server_ = std::move(*s);
    server_->HandleIntents(roomtest::IntentCallHandler(roomtest::ApplyIntent));
  }
  void TearDown() override {
    ShellTest::TearDown();
    server_.reset();
  }
  // Draws both windows until pred holds (the room's messages arrive on
  // the guests' own threads).
  static bool drawBoth(ShellHarness& x, ShellHarness& y, const std::function<bool()>& pred, std::string_view what) {
    for (int i = 0; i < 3000; ++i) {
      x.Frame();
      y.Frame();
      if (pred()) return true;
      (void)x.loop().RunUntil(pred, what, std::chrono::milliseconds(10));
      (void)y.loop().RunUntil(pred, what, std::chrono::milliseconds(10));
      if (pred()) return true;
    }
    ADD_FAILURE() << "waited for " << what;
    return false;
  }
  // An element's label and tooltip; empty when it isn't drawn.
  static std::pair<std::string, std::string> wordsOf(ShellHarness& h, const std::string& key) {
    auto f = h.ui().Find(key);
    if (!f) return {"", ""};
    return {f->label, f->tooltip};
  }
  static app::Session sessionIn(ShellHarness& h) {
    auto p = h.app().ctl().Project();
    if (!p) return {};
    return p->sharing().Session().first;
  }
  // Shares the open project through the sheet; the invite link.
  std::string share(ShellHarness& h) {
    h.app().settings().ShareProject();
    h.app().ws().settingsSheets().shareSheet.Server = server_->Link();
    h.Frame();
    EXPECT_TRUE(h.ui().Click("share-project-go"));
    EXPECT_TRUE(testing::DrawUntil(h, [&] {
      auto p = h.app().ctl().Project();
      return p && app::Joined(*p) && !sessionIn(h).People.empty();
    }, "the shared session"));
    EXPECT_TRUE(h.app().ws().settingsSheets().sessionSheet.Open);
    h.Frame();
    EXPECT_TRUE(h.ui().Click("session-done"));
    h.Frame();
    EXPECT_FALSE(h.app().SheetShowing());
    return sessionIn(h).Invite.String();
  }
  // A second person, with data folders of their own.
  std::unique_ptr<ShellHarness> secondPerson(const std::string& name) {
    ::setenv("TANDREL_DATA_DIR", (tmp_ / "second/data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (tmp_ / "second/cache").c_str(), 1);
    Options o;
    o.Person = name;
    return std::make_unique<ShellHarness>(tmp_, o);
  }

  rooms::testing::TestCert cert_ = rooms::testing::MakeCert("room.test");
  std::unique_ptr<roomtest::RoomServer> server_;
};

TEST_F(SharedSessionTest, ARefusedShareIsSaidOnTheNoticeLineAndTheProjectStaysLocal) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness a(tmp_);
  testing::OpenMap(a, repo);
  auto local = a.app().ctl().Project();
  auto at = rooms::links::ParseEndpoint(server_->Link());
  ASSERT_TRUE(at);
  at->Key = std::string(36, '0');
  a.app().settings().ShareProject();
  a.app().ws().settingsSheets().shareSheet.Server = at->String();
  a.Frame();
  ASSERT_TRUE(a.ui().Click("share-project-go"));
  ASSERT_TRUE(testing::DrawUntil(a, [&] { return !a.ws().notice.empty(); }, "the refusal"));
  EXPECT_TRUE(a.ws().notice.starts_with("Couldn't share the project: ")) << a.ws().notice;
  EXPECT_FALSE(a.app().ws().settingsSheets().shareSheet.Open);
  EXPECT_EQ(a.app().ctl().Project(), local);
  EXPECT_EQ(a.app().ctl().Err, "");
}

TEST_F(SharedSessionTest, AShareJoinedFromAnotherWindowShowsFacesNoticesPointersAndTheLeave) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  Options oa;
  oa.Person = "Ada";
  ShellHarness a(tmp_, oa);
  testing::OpenMap(a, repo);

  // Share Project… through its sheet.
  a.app().settings().ShareProject();
  ASSERT_TRUE(a.app().ws().settingsSheets().shareSheet.Open);
  EXPECT_EQ(a.app().ws().settingsSheets().shareSheet.Name, "Ada");
  a.app().ws().settingsSheets().shareSheet.Server = server_->Link();
  a.Frame();
  ASSERT_TRUE(a.ui().Click("share-project-go"));
  ASSERT_TRUE(testing::DrawUntil(a, [&] {
    auto p = a.app().ctl().Project();
    return p && app::Joined(*p) && !sessionIn(a).People.empty();
  }, "the shared session"));
  EXPECT_TRUE(a.app().ws().settingsSheets().sessionSheet.Open);
  EXPECT_FALSE(a.app().ws().settingsSheets().shareSheet.Open);
  const app::Session mine = sessionIn(a);
  ASSERT_FALSE(mine.Invite.Room.empty());
  const std::string invite = mine.Invite.String();
  a.ui().Click("session-done");
  a.Frame();
  EXPECT_EQ(wordsOf(a, "session-capsule").first, "Session " + mine.Name + ", Just you");

  // The second person, with data folders of their own, opens the invite link.
  ::setenv("TANDREL_DATA_DIR", (tmp_ / "bo/data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (tmp_ / "bo/cache").c_str(), 1);
  Options ob;
  ob.Person = "Bo";
  ShellHarness b(tmp_, ob);
  b.app().OpenURL(invite);
  b.Frame();
  ASSERT_TRUE(b.app().ws().settingsSheets().joinSheet.Open);
  EXPECT_TRUE(b.app().ctl().Opening.empty());
  EXPECT_EQ(b.app().ws().settingsSheets().joinSheet.Name, "Bo");
  ASSERT_TRUE(b.ui().Click("join-go"));
  ASSERT_TRUE(drawBoth(a, b, [&] { return sessionIn(a).People.size() == 2 && sessionIn(b).People.size() == 2; },
                       "two people on each side"));
  ASSERT_TRUE(drawBoth(a, b, [&] { return a.ws().notice == "Bo joined"; }, "the join notice"));
  const std::string ada = sessionIn(a).Me, bo = sessionIn(b).Me;
  ASSERT_NE(ada, bo);
  for (ShellHarness* h : {&a, &b}) {
    for (const std::string& id : {ada, bo}) EXPECT_TRUE(h->ui().Find("session-face-" + id)) << id;
    EXPECT_EQ(wordsOf(*h, "session-capsule").first, "Session " + mine.Name + ", 2 here");
  }
  EXPECT_EQ(wordsOf(b, "session-face-" + bo).second, "You");
  EXPECT_EQ(wordsOf(b, "session-face-" + ada), words("Ada, owner", "Follow Ada"));
  // Said once: later frames say nothing more.
  a.ws().notice.clear();
  for (int i = 0; i < 20; ++i) {
    a.Frame();
    b.Frame();
  }
  EXPECT_EQ(a.ws().notice, "");
  EXPECT_EQ(b.ws().notice.find("joined"), std::string::npos) << b.ws().notice;

  // Bo's pointer over a frame of the map shows on Ada's canvas.
  auto bp = testing::WaitForMap(b);
  ASSERT_TRUE(bp);
  auto& bcv = *b.ws().mapCanvas->cv;
  const std::string frame = bp->Snapshot().Map->Frames.front().ID;
  bcv.FlyToFrame(frame);
  for (int i = 0; i < 40; ++i) b.Advance(std::chrono::milliseconds(50));
  auto box = b.ui().Find("canvas-box");
  ASSERT_TRUE(box);
  auto [there, r] = bcv.FrameOnScreen(frame);
  ASSERT_TRUE(there);
  b.ui().Pointer({fw::PointerEvent::Move, {float(box->bounds.x + r.X + r.W / 2), float(box->bounds.y + r.Y + r.H / 2)}});
  ASSERT_TRUE(drawBoth(a, b, [&] {
    auto& people = a.ws().mapCanvas->cv->state().people;
    return people.size() == 1 && people[0].Over == frame;
  }, "Bo's pointer on Ada's canvas"));
  const canvas::Person& seen = a.ws().mapCanvas->cv->state().people[0];
  EXPECT_EQ(seen.ID, bo);
  EXPECT_EQ(seen.Name, "Bo");
  EXPECT_NEAR(seen.X, 0.5, 0.05);
  EXPECT_NEAR(seen.Y, 0.5, 0.05);
  EXPECT_EQ(b.ws().settingsSheets().here.Over, frame);

  // Clicking one's own face opens the session sheet; another's follows them.
  ASSERT_TRUE(b.ui().Click("session-face-" + bo));
  b.Frame();
  EXPECT_TRUE(b.app().ws().settingsSheets().sessionSheet.Open);
  EXPECT_EQ(b.ws().settingsSheets().currentCanvas()->Followed(), "");
  b.ui().Click("session-done");
  b.Frame();
  ASSERT_TRUE(b.ui().Click("session-face-" + ada));
  b.Frame();
  EXPECT_EQ(b.ws().settingsSheets().currentCanvas()->Followed(), ada);
  EXPECT_EQ(wordsOf(b, "session-face-" + ada).second, "Stop following Ada");
  ASSERT_TRUE(b.ui().Click("session-face-" + ada));
  b.Frame();
  EXPECT_EQ(b.ws().settingsSheets().currentCanvas()->Followed(), "");

  // Leave Session from the session sheet closes Bo's copy; Ada hears of it.
  b.app().settings().OpenSession();
  b.Frame();
  ASSERT_TRUE(b.ui().Click("session-leave"));
  ASSERT_TRUE(drawBoth(a, b, [&] { return !b.app().ctl().Project(); }, "Bo's project to close"));
  ASSERT_TRUE(drawBoth(a, b, [&] { return a.ws().notice == "Bo left"; }, "the leave notice"));
  EXPECT_EQ(a.ws().mapCanvas->cv->state().people.size(), 0u);

  // Once the session has ended the capsule says so and the end is said in
  // its words, once.
  a.app().ctl().Project()->sessionEnded = "The owner ended the session.";
  a.ws().notice.clear();
  a.Frame();
  EXPECT_EQ(a.ws().notice, "The owner ended the session.");
  a.ws().notice.clear();
  a.Frame();
  EXPECT_EQ(wordsOf(a, "session-capsule"), words("Session " + mine.Name + ", Ended",
                                                                                "The owner ended the session."));
  EXPECT_EQ(a.ws().notice, "");
}

// A room its server ends: the session reads as ended in the same look that
// first shows its people gone (the end's words come before the emptied list,
// whatever the UI thread has run), and both people's windows say the end in
// the server's words, never that someone left.
TEST_F(SharedSessionTest, ARoomEndedByItsServerIsSaidAsTheEndNotALeave) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  Options oa;
  oa.Person = "Ada";
  ShellHarness a(tmp_, oa);
  testing::OpenMap(a, repo);
  const std::string invite = share(a);
  auto bp = secondPerson("Bo");
  ShellHarness& b = *bp;
  b.app().OpenURL(invite);
  b.Frame();
  ASSERT_TRUE(b.ui().Click("join-go"));
  ASSERT_TRUE(drawBoth(a, b, [&] { return sessionIn(a).People.size() == 2 && sessionIn(b).People.size() == 2; },
                       "two people on each side"));
  ASSERT_TRUE(drawBoth(a, b, [&] {
    return wordsOf(a, "session-capsule").first.ends_with(", 2 here") &&
           wordsOf(b, "session-capsule").first.ends_with(", 2 here");
  }, "both capsules counting two"));
  a.ws().notice.clear();
  b.ws().notice.clear();

  const std::string words = "The owner ended this session.";
  server_->End(words);
  // No frame drawn and nothing posted run: each look that lacks the people
  // already holds the end.
  for (ShellHarness* h : {&a, &b}) {
    app::Session s = sessionIn(*h);
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         s.People.size() == 2 && std::chrono::steady_clock::now() < until;) {
      std::this_thread::yield();
      s = sessionIn(*h);
    }
    if (s.People.size() == 2) {
      ADD_FAILURE() << "the people never went";
      continue;
    }
    EXPECT_EQ(s.Ended, words);
  }
  // Every notice each window shows from here on, in turn.
  std::map<ShellHarness*, std::vector<std::string>> said;
  auto heard = [&](ShellHarness& h) {
    auto& mine = said[&h];
    if (!h.ws().notice.empty() && (mine.empty() || mine.back() != h.ws().notice)) mine.push_back(h.ws().notice);
  };
  ASSERT_TRUE(drawBoth(a, b, [&] {
    heard(a);
    heard(b);
    return wordsOf(a, "session-capsule").second == words && wordsOf(b, "session-capsule").second == words;
  }, "both capsules ended"));
  for (int i = 0; i < 5; ++i) {
    a.Frame();
    b.Frame();
    heard(a);
    heard(b);
  }
  for (ShellHarness* h : {&a, &b}) EXPECT_EQ(said[h], std::vector<std::string>{words}) << (h == &a ? "Ada" : "Bo");
}

// In a shared session, a join to a room the server does not know opens, fails
// with the server's words, and Join Session… is offered again: the host's
// menu is remade when the opening starts and again when it ends.
TEST_F(SharedSessionTest, AFailedJoinInASessionOffersJoinSessionAgain) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness* hp = nullptr;
  auto joinWhy = [&] {
    for (const auto& m : hp->app().MenuBar())
      if (m.Title == "Session")
        for (const auto& r : m.Items)
          if (!r.Separator && r.Title == "Join Session…") return r.Why;
    return std::string("no row");
  };
  std::string shown;  // the Join Session… row of the menu the host made last
  Options oa;
  oa.Person = "Ada";
  oa.OnMenu = [&] { shown = joinWhy(); };
  ShellHarness a(tmp_, oa);
  hp = &a;
  testing::OpenMap(a, repo);
  const std::string invite = share(a);
  auto unknown = rooms::links::ParseInvite(invite);
  ASSERT_TRUE(unknown);
  unknown->Room = rooms::links::randomToken();

  // The server holds the join's hello until it answers again.
  server_->StopAnswering(true);
  a.app().OpenURL(unknown->String());
  a.Frame();
  ASSERT_TRUE(a.ui().Click("join-go"));
  a.Frame();
  a.Frame();
  EXPECT_EQ(shown, "A session is opening");
  server_->StopAnswering(false);
  ASSERT_TRUE(testing::DrawUntil(a, [&] { return a.app().ctl().Opening.empty(); }, "the join to fail"));
  a.Frame();
  a.Frame();
  EXPECT_EQ(shown, "");
  EXPECT_EQ(a.ws().notice,
            "Couldn't join the session: This room does not take that key. Ask the project owner for a new link.");
  auto p = a.app().ctl().Project();
  ASSERT_TRUE(p && app::Joined(*p));
  a.app().settings().JoinSession();
  a.Frame();
  EXPECT_TRUE(a.ui().Find("join-sheet"));
}

// Ada chooses a card in the Components pane of the fixture app's project she
// shares; Bo follows her from his own window, and his Components pane opens
// focused and flies to that card.
TEST_F(SharedSessionTest, FollowingSomeoneOnACardOpensTheFollowersComponentsPaneOnIt) {
  auto q = base::testing::ShellQuote;
  auto made = base::testing::Run("bash " + q(std::string(TANDREL_COMPONENTS_APP) + "/make_project.sh") + " " +
                                 q(TANDREL_PROGRAM) + " " + q(tmp_.Path()) + " 2>&1 && echo made");
  ASSERT_TRUE(made.Stdout.ends_with("made\n")) << made.Stdout;
  Options oa;
  oa.Person = "Ada";
  ShellHarness a(tmp_, oa);
  ASSERT_TRUE(a.Open(tmp_ / "repo"));
  const std::string invite = share(a);
  ASSERT_FALSE(invite.empty());
  std::unique_ptr<ShellHarness> bp = secondPerson("Bo");
  ShellHarness& b = *bp;
  b.app().OpenURL(invite);
  b.Frame();
  ASSERT_TRUE(b.ui().Click("join-go"));
  ASSERT_TRUE(drawBoth(a, b, [&] { return sessionIn(a).People.size() == 2 && sessionIn(b).People.size() == 2; },
                       "two people on each side"));
  const std::string ada = sessionIn(a).Me;

  // Ada's pane reads its page and fits it; she clicks its last card.
  workspace& wa = a.ws();
  a.app().ShowComponents();
  ASSERT_TRUE(wa.paneOnShow("components"));
  ASSERT_TRUE(a.loop().RunUntil(
      [&] {
        a.Advance(std::chrono::milliseconds(50));
        b.Frame();
        if (!wa.mapPanes().comp.data || wa.mapPanes().comp.loading || wa.mapPanes().comp.built != wa.mapPanes().comp.data || wa.mapPanes().comp.refit > 0) return false;
        const auto& cards = wa.mapPanes().comp.data->Page.Cards;
        return cards.empty() || wa.mapPanes().comp.cv->FrameOnScreen(cards.back().ID).second.W > 0;
      },
      "Ada's components page", std::chrono::seconds(120)))
      << "shown " << wa.paneOnShow("components") << ", loading " << wa.mapPanes().comp.loading << " (" << wa.mapPanes().comp.read
      << " of " << wa.mapPanes().comp.total << "), read " << (wa.mapPanes().comp.data != nullptr) << ", refit " << wa.mapPanes().comp.refit
      << ", error " << wa.mapPanes().comp.err;
  ASSERT_TRUE(wa.mapPanes().comp.err.empty()) << wa.mapPanes().comp.err;
  ASSERT_FALSE(wa.mapPanes().comp.data->Page.Cards.empty());
  const std::string card = wa.mapPanes().comp.data->Page.Cards.back().ID;
  auto box = a.ui().Find("components-canvas");
  ASSERT_TRUE(box);
  auto [there, r] = wa.mapPanes().comp.cv->FrameOnScreen(card);
  ASSERT_TRUE(there && r.W > 0);
  a.ui().ClickAt({float(box->bounds.x + r.X + r.W / 2), float(box->bounds.y + r.Y + r.H / 2)});
  a.Frame();
  ASSERT_EQ(wa.mapPanes().comp.chosen, card);
  EXPECT_EQ(wa.tiles.Focus, "components");

  // Bo sees her presence on that card, then clicks her face.
  auto adaOnCard = [&] {
    for (const auto& person : sessionIn(b).People)
      if (person.ID == ada) return person.Here.Frame == card;
    return false;
  };
  ASSERT_TRUE(drawBoth(a, b, adaOnCard, "Ada's card in Bo's session"));
  // Her face is drawn again with that presence (it may have come after
  // Bo's last frame).
  b.Frame();
  workspace& wb = b.ws();
  EXPECT_FALSE(wb.paneOnShow("components"));
  ASSERT_TRUE(b.ui().Click("session-face-" + ada));
  EXPECT_TRUE(wb.paneOnShow("components"));
  EXPECT_EQ(wb.tiles.Focus, "components");
  ASSERT_TRUE(wb.settingsSheets().currentCanvas());
  EXPECT_EQ(wb.settingsSheets().currentCanvas()->Followed(), ada);

  // His pane reads its own page, then its canvas flies to her card.
  ASSERT_TRUE(b.loop().RunUntil(
      [&] {
        b.Advance(std::chrono::milliseconds(50));
        a.Frame();
        if (!wb.mapPanes().comp.data || wb.mapPanes().comp.loading || !wb.mapPanes().comp.revealCard.empty() || !wb.mapPanes().comp.cv) return false;
        auto [view, ok] = wb.mapPanes().comp.cv->Showing();
        return ok && view.Frame == card;
      },
      "Bo's pane on Ada's card", std::chrono::seconds(120)))
      << "loading " << wb.mapPanes().comp.loading << ", read " << (wb.mapPanes().comp.data != nullptr) << ", refit " << wb.mapPanes().comp.refit
      << ", showing " << (wb.mapPanes().comp.cv ? wb.mapPanes().comp.cv->Showing().first.Frame : std::string("-")) << ", notice "
      << wb.notice << ", error " << wb.mapPanes().comp.err;
  EXPECT_TRUE(wb.mapPanes().comp.err.empty()) << wb.mapPanes().comp.err;
  EXPECT_EQ(wb.notice, "");
  auto [shown, on] = wb.mapPanes().comp.cv->FrameOnScreen(card);
  EXPECT_TRUE(shown);
  auto bbox = b.ui().Find("components-canvas");
  ASSERT_TRUE(bbox);
  // The card lies whole inside his pane's canvas.
  EXPECT_GE(on.X, 0);
  EXPECT_GE(on.Y, 0);
  EXPECT_LE(on.X + on.W, bbox->bounds.w + 0.5);
  EXPECT_LE(on.Y + on.H, bbox->bounds.h + 0.5);
}

}  // namespace
}  // namespace tandrel::ui::shell
