// tandrel-appdrive's shared-session actions against the test room server:
// a share that joins back as the owner, a second person joining its invite,
// and a share the server refuses.
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/testing/drive_test.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/links/links.h"
#include "roomserver/intent_handler.h"
#include "roomserver/room_server.h"
#include "store/collab/epics.h"

namespace tandrel::app {
namespace {

// Each test runs the driver as a separate process against a room server held in the test's own
// process, so a test can check both the JSON the driver prints and the store the server keeps.
// Drive acts as the project's owner, As as somebody else.
class SessionDriveTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    auto s = roomtest::RoomServer::Start({tmp_ / "rooms", cert_.cert_pem, cert_.key_pem, ""});
    ASSERT_TRUE(s) << s.error().Message();
    server_ = std::move(*s);
    server_->HandleIntents(roomtest::IntentCallHandler(roomtest::ApplyIntent));
    auto at = rooms::links::ParseEndpoint(server_->Link());
    ASSERT_TRUE(at);
    at_ = *at;
    Land("", {"and1"});
  }
  // The answers of a driver with data folders of its own under tmp_/who.
  std::vector<base::JsonValue> As(const std::string& who, const std::string& actions) {
    // Both folders come from who, so this person shares no saved state with the owner's driver.
    // The variables are set on the command line and hold for this one run only.
    auto q = base::testing::ShellQuote;
    auto ran = base::testing::Run("TANDREL_DATA_DIR=" + q(tmp_ / (who + "/data")) + " TANDREL_CACHE_DIR=" +
                                  q(tmp_ / (who + "/cache")) + " " TANDREL_APPDRIVE " " + actions);
    std::istringstream lines(ran.Stdout);
    std::vector<base::JsonValue> got;
    // One JSON value is read per line of output, in the order of the actions, so got[n] answers
    // action n.
    for (std::string l; std::getline(lines, l);) got.push_back(base::JsonValue::parse(l));
    return got;
  }
  // Starts with its own "-- ", so a caller appends further actions after another " -- ". The
  // endpoint's parts are quoted because the string goes through a shell.
  std::string shareArgs(const rooms::links::Endpoint& e) {
    auto q = base::testing::ShellQuote;
    return "-- share " + q(e.Addr) + " " + q(e.Fingerprint) + " " + q(e.Key) + " Ada";
  }

  rooms::testing::TestCert cert_ = rooms::testing::MakeCert("room.test");
  std::unique_ptr<roomtest::RoomServer> server_;
  rooms::links::Endpoint at_;
};

TEST_F(SessionDriveTest, AShareJoinsAsTheOwnerAndItsInviteLetsAnotherPersonIn) {
  auto got = Drive(shareArgs(at_) + " -- session -- presence '{\"frame\":\"f1\"}' -- map");
  // Four actions give five answers: got[0] comes before the share, so the share is got[1] and the
  // map got[4].
  ASSERT_EQ(got.size(), 5u);
  ASSERT_EQ(got[1]["ok"], true) << got[1].dump();
  // The share answers with the owner's own link. The session below repeats it as ownerLink and
  // offers a different invite to pass on.
  std::string owner = got[1]["invite"];
  ASSERT_FALSE(owner.empty());
  EXPECT_EQ(got[2]["joined"], true);
  const auto& s = got[2]["session"];
  EXPECT_EQ(s["ownerLink"], owner);
  std::string invite = s["invite"];
  EXPECT_FALSE(invite.empty());
  EXPECT_NE(invite, owner);
  EXPECT_EQ(got[3]["ok"], true);
  std::string picture;
  for (const auto& f : got[4]["map"]["frames"]) {
    // Frames may have no image, so the last one that has is kept.
    if (!f["image"].get<std::string>().empty()) picture = f["image"];
  }
  ASSERT_FALSE(picture.empty());

  // Another person joins with the invite from their own data folders.
  // Their write goes through the session to the room's hosted store.
  auto bob = As("bob", "-- join " + base::testing::ShellQuote(invite) + " Bob -- session -- share " +
                           base::testing::ShellQuote(at_.Addr) + " x y -- write AddEpic '[\"Pay\"]'" +
                           " -- screenshot-paths " + picture + " -- screenshot " + picture + " 3 -- screenshot " +
                           picture + " 0");
  // Nothing precedes the join here, so seven actions give seven answers: bob[0] is the join,
  // bob[3] the write and bob[6] the last screenshot.
  ASSERT_EQ(bob.size(), 7u);
  ASSERT_EQ(bob[0]["ok"], true) << bob[0].dump();
  EXPECT_EQ(bob[1]["joined"], true);
  EXPECT_EQ(bob[1]["session"]["ended"], "");
  bool me = false;
  // The name alone is not enough: the entry called Bob must also carry the id the session gives as
  // me.
  for (const auto& p : bob[1]["session"]["people"]) me = me || (p["name"] == "Bob" && p["id"] == bob[1]["session"]["me"]);
  EXPECT_TRUE(me) << bob[1].dump();
  EXPECT_EQ(bob[2]["ok"], false);
  // The x and y sent as fingerprint and key match no server, so this exact message shows the share
  // was turned down for the joined project, not by a dial.
  EXPECT_EQ(bob[2]["error"], "This project is already shared");
  EXPECT_EQ(bob[3]["ok"], true) << bob[3].dump();
  // Read from the server's own store, not from Bob's copy, so the epic must have reached the room.
  auto rooms = server_->Rooms();
  ASSERT_EQ(rooms.size(), 1u);
  auto epics = store::ListEpics(base::Background(), *rooms[0].store);
  ASSERT_TRUE(epics) << epics.error().Message();
  ASSERT_EQ(epics->size(), 1u);
  EXPECT_EQ((*epics)[0].Name, "Pay");
  // Pictures arrive on demand: none before, the original and then a preview.
  EXPECT_EQ(bob[4]["paths"], (base::JsonValue{"", "", "", ""}));
  EXPECT_EQ(bob[4]["path"], "");
  // paths has a slot for each tier from 0 to 3, with the original in slot 3. Asking for tier 3
  // fills that slot, and path names the same file.
  std::string original = bob[5]["paths"][3];
  EXPECT_FALSE(original.empty()) << bob[5].dump();
  EXPECT_EQ(bob[5]["path"], original);
  EXPECT_FALSE(bob[6]["paths"][0].get<std::string>().empty()) << bob[6].dump();
  // Fetching tier 0 fills slot 0 and leaves the original's path as it was.
  EXPECT_EQ(bob[6]["paths"][3], original);
}

TEST_F(SessionDriveTest, ARefusedShareAnswersWithItsErrorAndTheProjectStaysLocal) {
  rooms::links::Endpoint refused = at_;
  // Address and fingerprint stay those of the running server, so only the key can cause the
  // failure.
  refused.Key = std::string(36, '0');
  auto got = Drive(shareArgs(refused) + " -- session");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1]["ok"], false);
  EXPECT_FALSE(got[1]["error"].get<std::string>().empty());
  // error need only hold some text, while err must open with the words shown to a person.
  EXPECT_TRUE(got[1]["err"].get<std::string>().starts_with("Couldn't share the project: ")) << got[1].dump();
  EXPECT_EQ(got[2]["joined"], false);
}

}  // namespace
}  // namespace tandrel::app
