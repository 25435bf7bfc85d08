/*
 * Tests links at two levels. The first group calls parseLink alone, with a table of links and
 * their expected fields, then with very long and malformed ones. The second group opens a small
 * captured project in a shell harness, hands links to OpenURL and watches start().link, whose raw
 * text stays while a link waits and is empty once it was followed. The shell does part of its work
 * over later frames, so these tests draw until a condition holds before they look at the
 * selection, the sidebar or the map.
 */
#include "ui/shell/window/links.h"

#include <gtest/gtest.h>

namespace tandrel::ui::shell {
namespace {

// A row of the table below. The wanted fields count only for a link that is accepted; refused rows
// leave them empty.
struct linkCase {
  std::string name, link;
  bool ok;
  pendingLink want;  // raw is filled from link
};

// Builds the query a ran link should give; in the table 0 for both lines stands for a query
// without a line range.
store::CodeQuery ran(std::string file, std::string symbol, int64_t from, int64_t to) {
  store::CodeQuery q;
  q.File = std::move(file);
  q.Symbol = std::move(symbol);
  q.From = from;
  q.To = to;
  return q;
}

// Every field of a link as one text, for comparing.
std::string fields(const pendingLink& l) {
  // The ran part is added only when the query is set, so a missing query and an empty one give
  // different texts. A NUL inside a field survives, because std::string joins and compares by
  // length.
  std::string out = "raw=" + l.raw + " project=" + l.project + " comment=" + l.comment + " frame=" + l.frame;
  if (l.ran)
    out += " ran=" + l.ran->File + "|" + l.ran->Symbol + "|" + std::to_string(l.ran->From) + "-" +
           std::to_string(l.ran->To);
  return out + " component=" + l.component + " at=" + l.calledAt.File + ":" + std::to_string(l.calledAt.Line);
}

TEST(ParseLink, ReadsEachHostAndRefusesWhatTheGrammarDoesNot) {
  // One name exactly at kLinkNameMost and one a byte over it, to pin the limit as inclusive.
  std::string name200(200, 'n'), name201(201, 'n');
  std::vector<linkCase> cases = {
      {"comment", "tandrel://comment/c_1", true, {.comment = "c_1"}},
      {"comment with project", "tandrel://comment/c_1?project=abc", true, {.project = "abc", .comment = "c_1"}},
      {"frame", "tandrel://frame/and1%2Fl1?project=abc", true, {.project = "abc", .frame = "and1/l1"}},
      {"frame slashes trimmed", "tandrel://frame//abc/", true, {.frame = "abc"}},
      {"frame empty path", "tandrel://frame/", false, {}},
      {"frame no path", "tandrel://frame?project=abc", false, {}},
      {"frame NUL escape kept in id", "tandrel://frame/a%00b", true, {.frame = std::string("a\0b", 3)}},
      {"upper-case scheme", "TANDREL://frame/f1", true, {.frame = "f1"}},
      {"upper-case host", "tandrel://Frame/f1", false, {}},
      {"other scheme", "https://frame/f1", false, {}},
      {"unknown host", "tandrel://server/abc", false, {}},
      {"join is not read here", "tandrel://join/abc", false, {}},
      {"user and fragment ignored", "tandrel://ann:pw@comment/c_2#x", true, {.comment = "c_2"}},
      {"fragment ignored", "tandrel://comment/c_2#top", true, {.comment = "c_2"}},
      {"ran one line", "tandrel://ran?file=home.view&from=12&to=12", true, {.ran = ran("home.view", "", 12, 12)}},
      {"ran range", "tandrel://ran?file=home.view&from=3&to=9", true, {.ran = ran("home.view", "", 3, 9)}},
      {"ran backwards", "tandrel://ran?file=home.view&from=12&to=9", false, {}},
      {"ran from zero", "tandrel://ran?file=home.view&from=0", false, {}},
      {"ran to without from", "tandrel://ran?file=home.view&to=9", true, {.ran = ran("home.view", "", 0, 0)}},
      {"ran symbol only, form-decoded", "tandrel://ran?symbol=Cart+View%21", true, {.ran = ran("", "Cart View!", 0, 0)}},
      {"ran neither", "tandrel://ran?from=1", false, {}},
      {"first value wins", "tandrel://ran?file=a.go&file=b.go", true, {.ran = ran("a.go", "", 0, 0)}},
      {"bad escape pair skipped", "tandrel://ran?file=%zz&file=b.go", true, {.ran = ran("b.go", "", 0, 0)}},
      {"component with call place", "tandrel://component?name=Row&file=home.view&line=4", true,
       {.component = "Row", .calledAt = {"home.view", 4}}},
      {"component line 0 drops the place", "tandrel://component?name=Row&file=home.view&line=0", true,
       {.component = "Row"}},
      {"component name of 200 bytes", "tandrel://component?name=" + name200, true, {.component = name200}},
      {"component name of 201 bytes", "tandrel://component?name=" + name201, false, {}},
      {"component without name", "tandrel://component?file=a", false, {}},
      {"project naming a folder", "tandrel://comment/c_1?project=..%2F..%2Fetc", false, {}},
      {"project dot-dot", "tandrel://comment/c_1?project=..", false, {}},
      {"NUL in the text", std::string("tandrel://comment/c\0d", 21), false, {}},
      {"invalid UTF-8 escaped", "tandrel://comment/c%ff%fe", true, {.comment = "c\xff\xfe"}},
      {"not a URL", "tandrel://comment/%zz", false, {}},
  };
  for (auto& c : cases) {
    auto [got, ok] = parseLink(c.link);
    EXPECT_EQ(ok, c.ok) << c.name;
    // A refused link has no fields to compare, and a wrong verdict was already reported by the
    // line before.
    if (!c.ok || !ok) continue;
    c.want.raw = c.link;
    EXPECT_EQ(fields(got), fields(c.want)) << c.name;
  }
}

// Size alone must not make the reader refuse or shorten a link: first an id of 1,048,576 bytes,
// then a query with 10,000 pairs ahead of the one that matters.
TEST(ParseLink, LongLinksCostOneScan) {
  std::string big = "tandrel://frame/" + std::string(1 << 20, 'f');
  auto [frame, ok] = parseLink(big);
  ASSERT_TRUE(ok);
  EXPECT_EQ(frame.frame.size(), size_t(1) << 20);

  std::string many = "tandrel://ran?";
  for (int i = 0; i < 10000; ++i) many += "k" + std::to_string(i) + "=v&";
  // The file comes last, so the reader has to get past every unknown key to find it.
  many += "file=late.view";
  auto [r, rok] = parseLink(many);
  ASSERT_TRUE(rok);
  EXPECT_EQ(r.ran->File, "late.view");

  // Unescaped bytes that are not UTF-8 may be refused or accepted; if accepted, they must come
  // through unchanged.
  std::string raw_invalid = "tandrel://comment/\xff\xfe";
  auto [inv, iok] = parseLink(raw_invalid);
  if (iok) {
    EXPECT_EQ(inv.comment, "\xff\xfe");  // read as bytes, never opened as a path
  }
}

}  // namespace
}  // namespace tandrel::ui::shell

#include "app/map/map_ops.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/welcome.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// The id holds slashes, which is why the link to it below writes them as %2F.
constexpr std::string_view kFrame = "and1/and1-l1/after";

// Follows a link from the start page: the project is closed first, so the link has to find it by
// its root commit and open it again.
TEST_F(ShellTest, AFrameLinkOpensItsRecentProjectAndSelectsTheFrame) {
  ShellHarness h(tmp_);
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ASSERT_TRUE(h.Open(repo));
  auto p = testing::WaitForMap(h);
  std::string root = p->RootCommit;
  ASSERT_FALSE(root.empty());
  std::string want;
  // A link carries the FrameID, but the selection and the canvas hold the map's own ID, so the
  // test looks up the one that belongs to the other.
  for (const auto& f : p->Snapshot().Map->Frames)
    if (f.FrameID == kFrame) want = f.ID;
  ASSERT_FALSE(want.empty());
  h.app().CloseProject();
  p.reset();
  // The link must not be sent while the project is still closing, or it could meet the old one.
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return !h.app().ctl().Project(); }, "the close"));

  // The spaces around the link check that it is trimmed before it is read.
  h.app().OpenURL("  tandrel://frame/and1%2Fand1-l1%2Fafter?project=" + root + "  ");
  EXPECT_FALSE(h.app().start().link.raw.empty());  // pending until the map shows the frame
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return h.app().start().link.raw.empty(); }, "the link followed"));
  ASSERT_TRUE(h.app().ctl().Project());
  EXPECT_EQ(h.app().ctl().Project()->RootCommit, root);
  EXPECT_EQ(h.ws().selected, want);
  auto* cv = h.ws().canvasNamed("map");
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->Selected(), std::vector<std::string>{want});
  // One more frame is drawn so the inspector can react to the new selection.
  h.Frame();
  EXPECT_TRUE(h.ws().mapFace().inspectorShown()) << "the linked screen's facts show in the inspector";
}

// The project key is forty times "e", which stands for a root commit other than the open
// project's.
TEST_F(ShellTest, ALinkOfAnotherProjectSaysSoOnceAndStaysPending) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  std::string link = "tandrel://frame/f1?project=" + std::string(40, 'e');
  h.app().OpenURL(link);
  EXPECT_EQ(h.ws().notice, kOtherProjectLink);
  // The time of the notice is kept and the clock moved by 50 ms, so a notice said again would show
  // as a later time even though its words are the same.
  auto said = h.ws().noticeAt;
  h.Advance(std::chrono::milliseconds(50));
  h.Frame();
  EXPECT_EQ(h.ws().noticeAt, said);  // the frames retry without a word
  EXPECT_EQ(h.app().start().link.raw, link);
  // A new link replaces it; one that is refused changes nothing.
  h.app().OpenURL("tandrel://Frame/f2");
  EXPECT_EQ(h.app().start().link.raw, link);
}

// parseLink refuses the join host, yet OpenURL still acts on such a link: it drops the pending
// link of the other project and leaves the open project alone.
TEST_F(ShellTest, AnInviteLinkLeavesTheOpenProjectOpen) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  h.app().OpenURL("tandrel://frame/f1?project=" + std::string(40, 'e'));
  h.app().OpenURL("tandrel://join/203.0.113.9:7443?fp=ab&room=r1&key=k1");
  EXPECT_TRUE(h.app().start().link.raw.empty());
  // Frames and an idle loop give a delayed close the chance to happen before the project is
  // checked.
  for (int i = 0; i < 5; ++i) h.Frame();
  h.loop().RunUntilIdle();
  EXPECT_EQ(h.app().ctl().Project(), p);
  EXPECT_FALSE(p->Closed());
}

// Equal from and to lines collapse to a single number in the search, so 12 to 12 with the symbol
// Home becomes ran:home.view:12#Home.
TEST_F(ShellTest, ARanLinkSearchesTheMapForTheScreensThatRanTheCode) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  // Hidden beforehand, so that following the link has to bring the sidebar back.
  h.app().sidebarHidden = true;
  h.app().OpenURL("tandrel://ran?file=home.view&from=12&to=12&symbol=Home");
  EXPECT_TRUE(h.app().start().link.raw.empty());
  EXPECT_FALSE(h.app().sidebarHidden);
  EXPECT_EQ(h.ws().mapFace().sidebarState().Query, "ran:home.view:12#Home");
  EXPECT_EQ(p->map().ranAsked, "ran:home.view:12#Home");
}

TEST_F(ShellTest, ARanLinkLeavesAScreenPairForTheRowsThatRanTheCode) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  std::string key;
  // Any frame with a screen key will do; the last one found is used.
  for (const auto& f : p->Snapshot().Map->Frames)
    if (!f.Screen.empty()) key = f.Screen;
  ASSERT_FALSE(key.empty());
  p->map().ShowScreen(key);
  // The pair must be laid out in full first, otherwise the link would not be leaving a finished
  // pair.
  ASSERT_TRUE(testing::DrawUntil(h, [&] {
    auto s = p->Snapshot();
    return s.Map && s.Map->Pair && !p->map().MapLaying();
  }, "the pair"));

  const std::string query = "ran:home.view:3-9";
  h.app().OpenURL("tandrel://ran?file=home.view&from=3&to=9");
  EXPECT_TRUE(h.app().start().link.raw.empty());
  EXPECT_TRUE(p->map().MapView().Screen.empty());  // left at once, before the lookup answers
  // The lookup and the new layout finish in later frames, so the snapshot is read only after both
  // are done.
  ASSERT_TRUE(testing::DrawUntil(h, [&] {
    auto s = p->Snapshot();
    return s.Map && s.Map->View.Ran && !p->map().MapLaying();
  }, "the code's screens"));
  auto s = p->Snapshot();
  EXPECT_FALSE(s.Map->Pair);
  EXPECT_TRUE(s.Map->View.Screen.empty());
  EXPECT_EQ(s.Map->View.Query, query);
  EXPECT_EQ(h.ws().mapFace().sidebarState().Tab, sidebar::kJourneys);
  EXPECT_EQ(h.ws().mapFace().sidebarState().Query, query);
}

// The id c_later is not written in this test. Neither a frame nor the arrival of a different
// comment may use up the pending link; a new link to a comment that exists replaces it.
TEST_F(ShellTest, ACommentLinkWithoutAProjectWaitsForTheComment) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  h.app().OpenURL("tandrel://comment/c_later");
  EXPECT_EQ(h.app().start().link.comment, "c_later");
  h.Frame();
  EXPECT_EQ(h.app().start().link.comment, "c_later");
  auto ids = testing::WriteComments(*p, std::string(kFrame), 1);
  testing::WaitForComments(h, *p, 1);
  EXPECT_EQ(h.app().start().link.comment, "c_later");
  h.app().OpenURL("tandrel://comment/" + ids[0]);
  EXPECT_TRUE(h.app().start().link.raw.empty());  // followed at once
  EXPECT_EQ(h.ws().ticket, ids[0]);
}

// Checks the round trip: the text Copy Link writes must be accepted by parseLink and open the same
// thread.
TEST_F(ShellTest, CopyLinkOfAThreadCopiesALinkThatOpensIt) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, std::string(kFrame), 1);
  testing::WaitForComments(h, *p, 1);
  h.reviewPanes().openTicket(*p, ids[0]);
  h.Frame();
  // Through the thread's own "more" menu, as a person chooses it.
  ASSERT_TRUE(h.ui().Click("thread-more"));
  h.ui().Step(20);
  ASSERT_TRUE(h.ui().Click("Copy Link"));
  h.Frame();
  const std::string got = h.ui().clipboard().Text();
  EXPECT_EQ(got, "tandrel://comment/" + ids[0]);
  EXPECT_EQ(h.ws().notice, "Link copied");
  auto [l, ok] = parseLink(got);
  ASSERT_TRUE(ok);
  EXPECT_EQ(l.comment, ids[0]);
  // The thread is closed first, so the ticket compared below can only come from following the
  // link.
  h.reviewPanes().closeTicket();
  h.app().OpenURL(got);
  EXPECT_EQ(h.ws().ticket, ids[0]);
}

}  // namespace
}  // namespace tandrel::ui::shell
