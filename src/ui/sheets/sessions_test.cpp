// The share, join and session sheets: what a typed link and name lead to,
// the recovery page, a guest's and an owner's session, the people's colours
// and the copy pills.
#include "ui/sheets/sessions.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/sheets/testing/probe.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::sheets {
namespace {

using fw::testing::Harness;
using rooms::links::Endpoint;
using rooms::links::Invite;
using testing::PillText;

// Each test draws one sheet in a Harness, acts on its nodes by key, then checks three things: the
// sheet's own fields, what the callbacks recorded, and the nodes drawn. The share and join tests
// run one table of links and names, built for the link kind each sheet takes. The constants below
// are well-formed links that the tests share. Sheets are set up by writing their public fields, as
// the code that owns them would.
const std::string kFp(64, 'a');
const std::string kKey = "fedcba9876543210fedcba9876543210fedc";
const std::string kRoom = "0123456789abcdef0123456789abcdef0123";
// Built from kFp and kKey, which must stay above it: constants in one file are initialized from
// top to bottom.
const std::string kServer = Endpoint{"rooms.example.com:443", kFp, kKey}.String();
const Invite kInvite{"rooms.example.com:443", kFp, kRoom, kKey};
// Same room as kInvite with another key, so a sheet that mixed up the invite and owner links would
// fail the copy checks.
const Invite kOwner{"rooms.example.com:443", kFp, kRoom, std::string(36, 'b')};

// The parser's sentence for a link it refuses; "" when it takes the link.
std::string parserSays(const std::string& link, bool server) {
  // The expected text comes from the parser itself, so the table checks that a sheet passes the
  // refusal on unchanged and doesn't pin its wording.
  if (server) {
    auto r = rooms::links::ParseEndpoint(link);
    return r ? "" : r.error().Message();
  }
  auto r = rooms::links::ParseInvite(link);
  return r ? "" : r.error().Message();
}

struct LinkCase {
  std::string name, link, person;
  bool button_off;
  std::string err;  // empty: sent
  std::string sent_name;
};

// The same table for both sheets, with the link kind swapped.
std::vector<LinkCase> linkCases(bool server) {
  const std::string good = server ? kServer : kInvite.String();
  const std::string wrong = server ? kInvite.String() : kServer;
  // A host of 65,536 letters, to see that an overlong link ends in an ordinary refusal.
  const std::string huge = (server ? "tandrel://server/" : "tandrel://join/") + std::string(64 * 1024, 'a') + ":443?fp=" + kFp;
  // Has the fields of a full link of its kind, with a user and password put before the host.
  const std::string creds = server ? "tandrel://server/ann:pw@rooms.example.com:443?fp=" + kFp + "&publish=" + kKey
                                   : "tandrel://join/ann:pw@rooms.example.com:443?fp=" + kFp + "&key=" + kKey + "&room=" + kRoom;
  // A row fills either err or sent_name, never both. Only the blank link turns the button off; the
  // other bad rows keep it on and are refused on submit. The 41- and 40-character names sit on
  // either side of kNameLimit, and "  Ann   Lee " must arrive as "Ann Lee".
  return {
      {"spaces only", "   ", "Ann", true, parserSays("   ", server), ""},
      {"other kind of link", wrong, "Ann", false, parserSays(wrong, server), ""},
      {"not a link", "hello", "Ann", false, parserSays("hello", server), ""},
      {"64 KB", huge, "Ann", false, parserSays(huge, server), ""},
      {"credentials", creds, "Ann", false, parserSays(creds, server), ""},
      {"41 characters", good, std::string(41, 'n'), false, NameRule(), ""},
      {"invisible character", good, "An\u200Bn", false, NameRule(), ""},
      {"empty name", good, "  ", false, NameRule(), ""},
      {"runs of spaces", "  " + good + " ", "  Ann   Lee ", false, "", "Ann Lee"},
      {"40 characters", good, std::string(40, 'n'), false, "", std::string(40, 'n')},
  };
}

TEST(Sessions, NameRule) { EXPECT_EQ(NameRule(), "Pick a name of up to 40 characters, in plain text."); }

TEST(Sessions, ShareChecksLinkAndName) {
  for (const LinkCase& c : linkCases(true)) {
    SCOPED_TRACE(c.name);
    // If the parser took a link meant to be refused, parserSays would give "" and the row would
    // pass for a sent one. With sent_name empty too, this stops the test instead.
    ASSERT_FALSE(c.sent_name.empty() && c.err.empty());
    ShareSheet s;
    s.Open = true;
    s.Server = c.link;
    s.Name = c.person;
    std::vector<std::pair<Endpoint, std::string>> sent;
    ShareActions a;
    a.Share = [&](const Endpoint& e, const std::string& n) { sent.push_back({e, n}); };
    // Declared after the sheet, the actions and the list, because its callback refers to them; it
    // is therefore destroyed before they are.
    Harness h([&](fw::Ui& ui) { s.View(ui, a); }, {900, 800});
    h.Step(2);
    EXPECT_EQ(h.Find("share-project-go")->enabled, !c.button_off);
    // Return in the field submits even when the button is off.
    ASSERT_TRUE(h.FocusKey("share-server-field").has_value());
    ASSERT_TRUE(h.Key("Return"));
    if (!c.err.empty()) {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(s.Open);
      // A refused link stays in the field for correction.
      EXPECT_EQ(s.Server, c.link);
      EXPECT_EQ(h.Find("share-error")->text, c.err);
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first.Key, kKey);
    EXPECT_EQ(sent[0].second, c.sent_name);
    EXPECT_FALSE(s.Open);
    EXPECT_TRUE(s.Server.empty());  // the publish key is not kept
    // The field keeps what was typed, extra spaces included, although the cleaned name was sent.
    EXPECT_EQ(s.Name, c.person);
  }
}

TEST(Sessions, JoinChecksLinkAndName) {
  for (const LinkCase& c : linkCases(false)) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.sent_name.empty() && c.err.empty());
    JoinSheet s;
    s.Open = true;
    s.Invite = c.link;
    s.Name = c.person;
    std::vector<std::pair<Invite, std::string>> sent;
    JoinFn join = [&](const Invite& i, const std::string& n) { sent.push_back({i, n}); };
    Harness h([&](fw::Ui& ui) { s.View(ui, join); }, {900, 800});
    h.Step(2);
    EXPECT_EQ(h.Find("join-go")->enabled, !c.button_off);
    // Return is pressed in the name field here and in the link field in the share test, so both
    // rows' submit is covered.
    ASSERT_TRUE(h.FocusKey("join-name-field").has_value());
    ASSERT_TRUE(h.Key("Return"));
    if (!c.err.empty()) {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(s.Open);
      EXPECT_EQ(h.Find("join-error")->text, c.err);
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    // Compares the whole invite, so host, fingerprint, room and key must all survive the parsing.
    EXPECT_EQ(sent[0].first, kInvite);
    EXPECT_EQ(sent[0].second, c.sent_name);
    EXPECT_FALSE(s.Open);
    EXPECT_TRUE(s.Invite.empty());  // the room key is not kept
  }
}

TEST(Sessions, ShareErrorOffersUpdatesOnlyWithAnUpdater) {
  struct Case {
    std::string name, err;
    bool updater, offered;
  };
  const std::vector<Case> cases = {
      {"newer program, updater", "This server needs a newer version. Update Tandrel and try again.", true, true},
      {"newer program, no updater", "This server needs a newer version. Update Tandrel and try again.", false, false},
      {"other error", "The server refused the publish key.", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShareSheet s;
    s.Open = true;
    // No link is submitted; View shows whatever stands in Err, so the message is set directly.
    s.Err = c.err;
    int checks = 0;
    ShareActions a;
    // Left unset for the case without an updater, where the same message must not bring the pill.
    if (c.updater) a.CheckUpdates = [&] { ++checks; };
    Harness h([&](fw::Ui& ui) { s.View(ui, a); }, {900, 800});
    h.Step(2);
    EXPECT_EQ(h.Find("share-error")->text, c.err);
    EXPECT_EQ(h.Find("share-check-updates").has_value(), c.offered);
    if (!c.offered) continue;
    ASSERT_TRUE(h.Click("share-check-updates"));
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(s.Open);
  }
}

TEST(Sessions, RecoveryKeepsTheOwnerLink) {
  ShareSheet s;
  s.Open = true;
  // Its room is what makes View choose the recovery page over the form.
  s.Published = kOwner;
  s.Err = "the room didn't answer";
  std::vector<std::string> copied;
  std::vector<Invite> retried;
  ShareActions a;
  a.Copy = [&](const std::string& t) { copied.push_back(t); };
  a.Retry = [&](const Invite& i) { retried.push_back(i); };
  Harness h([&](fw::Ui& ui) { s.View(ui, a); }, {900, 800});
  h.Step(2);
  EXPECT_TRUE(h.Find("share-project-recovery"));
  EXPECT_FALSE(h.Find("share-server-field"));
  EXPECT_EQ(h.Find("sheet-title")->text, "Project shared");
  EXPECT_EQ(h.Find("share-open-error")->text, "Tandrel couldn't open the session.");
  // The cause appears only in the tooltip; the visible line is a fixed sentence.
  EXPECT_EQ(h.Find("share-open-error")->tooltip, s.Err);
  ASSERT_TRUE(h.Click("share-recovery-copy"));
  EXPECT_EQ(copied, std::vector<std::string>{kOwner.String()});
  // Copying must leave the page open, so the person can still retry; Try Again is what closes it.
  EXPECT_TRUE(s.Open);
  ASSERT_TRUE(h.Click("share-recovery-retry"));
  EXPECT_EQ(retried, std::vector<Invite>{kOwner});
  EXPECT_FALSE(s.Open);
}

rooms::people::Person person(std::string id, std::string name, int color) {
  rooms::people::Person p;
  p.ID = std::move(id);
  p.Name = std::move(name);
  p.Color = color;
  return p;
}

TEST(Sessions, GuestAndOwner) {
  struct Case {
    std::string name;
    bool owner;
  };
  for (const Case& c : std::vector<Case>{{"guest", false}, {"owner", true}}) {
    SCOPED_TRACE(c.name);
    SessionView v;
    v.Name = "shop";
    v.Me = "p2";
    // Colours 11 and -2 lie outside the palette on purpose, and the third name hides a character
    // that reverses text direction.
    v.People = {person("p1", "Ann Lee", 11), person("p2", "Bo", -2), person("p3", "Cy\u202Eevil", 3)};
    // A guest's links stay default, with an empty room, which is how SessionSheet tells that it
    // can't invite.
    if (c.owner) {
      v.Invite = kInvite;
      v.OwnerLink = kOwner;
    }
    SessionSheet s;
    s.Open = true;
    int leaves = 0;
    Harness h([&](fw::Ui& ui) { s.View(ui, {}, [&] { ++leaves; }, v); }, {900, 800});
    h.Step(2);
    EXPECT_EQ(h.Find("sheet-title")->text, "Session · shop");
    EXPECT_EQ(h.Find("session-invite-link").has_value(), c.owner);
    EXPECT_EQ(h.Find("session-owner-toggle").has_value(), c.owner);
    EXPECT_TRUE(h.FindText("Here now · 3"));
    EXPECT_TRUE(h.FindText("Bo (you)"));
    EXPECT_FALSE(h.FindText("Ann Lee (you)"));
    EXPECT_FALSE(h.FindText("Cy\u202Eevil"));  // hidden characters are shown, never obeyed
    // The accent goes to the invite pill when there is one.
    const fw::Node* done = h.tree().Find("session-done");
    const fw::Node* plain = h.tree().Find("session-leave");
    ASSERT_TRUE(done && plain);
    // For an owner, Done and Leave are both plain and match. For a guest, Done has the accent and
    // they differ.
    EXPECT_EQ(done->style.background == plain->style.background, c.owner);
    ASSERT_TRUE(h.Click("session-leave"));
    EXPECT_EQ(leaves, 1);
    EXPECT_FALSE(s.Open);
  }
}

TEST(Sessions, FaceColoursWrapRound) {
  SessionView v;
  v.Name = "shop";
  struct Case {
    int color, palette;
  };
  // Colours from 0 up wrap at eight, so 11 gives 3 and 63 gives 7. Negative ones don't wrap: -2
  // gives 0, not 6.
  const std::vector<Case> cases = {{11, 3}, {-2, 0}, {0, 0}, {7, 7}, {63, 7}, {8, 0}};
  // The names are all the same, so the index in the ID is what tells the rows apart.
  for (size_t i = 0; i < cases.size(); ++i) v.People.push_back(person("p" + std::to_string(i), "N", cases[i].color));
  SessionSheet s;
  s.Open = true;
  Harness h([&](fw::Ui& ui) { s.View(ui, {}, {}, v); }, {900, 900});
  h.Step(2);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].color);
    const fw::Node* row = h.tree().Find("person-p" + std::to_string(i));
    ASSERT_TRUE(row);
    ASSERT_FALSE(row->children.empty());
    const fw::Color want = theme::Hex(theme::kPersonColors[static_cast<size_t>(cases[i].palette)]);
    // The first child is the face, since sessionPeople draws it before the name.
    EXPECT_EQ(row->children[0]->style.background, want);
  }
}

TEST(Sessions, CopyPillsTimeOutApart) {
  SessionView v;
  v.Name = "shop";
  v.Invite = kInvite;
  v.OwnerLink = kOwner;
  SessionSheet s;
  s.Open = true;
  std::vector<std::string> copied;
  CopyFn copy = [&](const std::string& t) { copied.push_back(t); };
  Harness h([&](fw::Ui& ui) { s.View(ui, copy, {}, v); }, {900, 800});
  h.Step(2);
  // The owner pill isn't built until this is unfolded.
  ASSERT_TRUE(h.Click("session-owner-toggle"));
  h.Step(20);
  ASSERT_TRUE(h.Click("session-copy-invite"));
  EXPECT_EQ(copied, std::vector<std::string>{kInvite.String()});
  EXPECT_EQ(PillText(h, "session-copy-invite"), "Copied");
  EXPECT_EQ(PillText(h, "session-copy-owner"), "Copy Owner Link");
  h.Step(1, 1500);
  ASSERT_TRUE(h.Click("session-copy-invite"));  // again within 2 s
  // Now 3000 ms after the first click but 1500 after the second. The pill still says "Copied", so
  // the second click must have restarted its 2 s.
  h.Step(1, 1500);
  EXPECT_EQ(PillText(h, "session-copy-invite"), "Copied");
  ASSERT_TRUE(h.Click("session-copy-owner"));
  EXPECT_EQ(copied.back(), kOwner.String());
  // The invite pill is now 2100 ms past its last click and turns back, while the owner pill is
  // only 600 ms in. A shared timestamp would keep both at "Copied".
  h.Step(1, 600);
  EXPECT_EQ(PillText(h, "session-copy-invite"), "Copy Invite Link");
  EXPECT_EQ(PillText(h, "session-copy-owner"), "Copied");
}

}  // namespace
}  // namespace tandrel::ui::sheets
