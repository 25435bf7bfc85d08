// Copy Invite Link through the loopback room server: what it copies and
// says, and why its row is off, with no project, a local project, the
// session's owner (behind its sheet and without it) and a joined guest.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>

#include "app/open/session.h"
#include "app/open/sharing.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/links/links.h"
#include "roomserver/intent_handler.h"
#include "roomserver/room_server.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

class InviteTest : public ShellTest {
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

  rooms::testing::TestCert cert_ = rooms::testing::MakeCert("room.test");
  std::unique_ptr<roomtest::RoomServer> server_;
};

std::optional<Command> inviteRow(App& a) {
  for (const auto& m : a.MenuBar())
    if (m.Title == "Session")
      for (const auto& r : m.Items)
        if (!r.Separator && r.Title == "Copy Invite Link") return r;
  return std::nullopt;
}

size_t people(ShellHarness& h) {
  auto p = h.app().ctl().Project();
  return p ? p->sharing().Session().first.People.size() : 0;
}

TEST_F(InviteTest, OnlyTheSessionsOwnerCopiesTheInviteLink) {
  const std::string repo = testing::LandShop(tmp_, {"and1"});
  Options oa;
  oa.Person = "Ada";
  ShellHarness a(tmp_, oa);
  std::unique_ptr<ShellHarness> b;
  std::string invite;  // the owner's, as the session gives it

  struct Case {
    std::string name;
    std::function<void()> arrange;
    ShellHarness* (*who)(ShellHarness&, std::unique_ptr<ShellHarness>&);
    std::string why;      // the row's reason; empty: on
    bool invite = false;  // the menu fact: this window holds an invite
    bool copies = false;  // the invite link lands on the clipboard
  };
  auto ada = [](ShellHarness& x, std::unique_ptr<ShellHarness>&) { return &x; };
  auto bo = [](ShellHarness&, std::unique_ptr<ShellHarness>& y) { return y.get(); };
  const Case cases[] = {
      {"no project", [] {}, ada, "Open a project first"},
      {"a local project", [&] { testing::OpenMap(a, repo); }, ada, "Not in a shared session"},
      {"the owner behind the session sheet",
       [&] {
         a.app().settings().ShareProject();
         ASSERT_TRUE(a.app().ws().settingsSheets().shareSheet.Open);
         a.app().ws().settingsSheets().shareSheet.Server = server_->Link();
         a.Frame();
         ASSERT_TRUE(a.ui().Click("share-project-go"));
         ASSERT_TRUE(testing::DrawUntil(a, [&] { return people(a) == 1; }, "the shared session"));
         ASSERT_TRUE(a.app().ws().settingsSheets().sessionSheet.Open);
         invite = a.app().ctl().Project()->sharing().Session().first.Invite.String();
       },
       ada, "Close the open sheet first", true},
      {"the owner",
       [&] {
         ASSERT_TRUE(a.ui().Click("session-done"));
         a.Frame();
       },
       ada, "", true, true},
      {"a joined guest",
       [&] {
         // The guest has data folders of their own.
         ::setenv("TANDREL_DATA_DIR", (tmp_ / "bo/data").c_str(), 1);
         ::setenv("TANDREL_CACHE_DIR", (tmp_ / "bo/cache").c_str(), 1);
         Options ob;
         ob.Person = "Bo";
         b = std::make_unique<ShellHarness>(tmp_, ob);
         b->app().OpenURL(invite);
         b->Frame();
         ASSERT_TRUE(b->ui().Click("join-go"));
         ASSERT_TRUE(testing::DrawUntil(*b, [&] { return people(*b) == 2; }, "the guest in the session"));
         ASSERT_TRUE(app::Joined(*b->app().ctl().Project()));
       },
       bo, "Only the session's owner has an invite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    if (::testing::Test::HasFatalFailure()) return;
    ShellHarness& h = *c.who(a, b);
    h.Frame();
    const auto row = inviteRow(h.app());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Why, c.why);
    EXPECT_EQ(row->Disabled, !c.why.empty());
    EXPECT_EQ(h.app().Menus().Invite, c.invite);
    // The command re-checks its guard, so running it past the row's reason
    // leaves the clipboard and the notice line alone.
    h.ui().clipboard().SetText("kept");
    h.ws().notice.clear();
    h.app().CopyInviteLink();
    h.Frame();
    EXPECT_EQ(h.ui().clipboard().Text(), c.copies ? invite : "kept");
    EXPECT_EQ(h.ws().notice, c.copies ? "Invite link copied" : "");
    if (c.copies) {
      // The copied link is one a guest can join with.
      auto parsed = rooms::links::ParseInvite(h.ui().clipboard().Text());
      ASSERT_TRUE(parsed) << parsed.error().Message();
      EXPECT_EQ(parsed->Room.size(), 36u);
    }
  }
}

}  // namespace
}  // namespace tandrel::ui::shell
