// Looks through tandrel-appdrive on web runs landed by the built tandrel: a
// phone and a tablet walk of one journey, sign-in captured on the phone only;
// and the requests recorded for one of its steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/root/project_settings.h"
#include "app/testing/drive_test.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

using base::JsonValue;
using base::testing::ShellQuote;

// Lands fixture runs, drives the app with a line of commands and checks the JSON that comes back.
// Land must come first in a test, since the commands read what it stored. Drive gives one result
// more than there are commands, so entry 0 comes before the first command's result and entry n
// belongs to the nth. Settings are kept on disk between two Drive calls of one test, while the
// undo list starts afresh. Some tests also read the stored file or database with another program,
// to check what was really written.
class LooksDrive : public DriveTest {
 protected:
  // The store id of the screen a map frame of that title shows.
  static std::string ScreenTitled(const JsonValue& looks, const std::string& title) {
    for (const auto& f : looks["frames"]) {
      if (f["title"] == title) return f["screen"].get<std::string>();
    }
    // An empty id means no frame has the title; the caller asserts on it before the id goes into a
    // command line.
    return "";
  }
  // The pointer leads into the array passed in, so that result must outlive it; null means no
  // frame shows the screen.
  static const JsonValue* FrameOf(const JsonValue& looks, const std::string& screen) {
    for (const auto& f : looks["frames"]) {
      if (f["screen"] == screen) return &f;
    }
    return nullptr;
  }

};

// Two drives are needed: the screen ids are known only from the first one's answer, and the second
// one's command line is built from them.
TEST_F(LooksDrive, TheMapLookPicksWalksAndScreenLooksSwapFramesOrDrawCards) {
  Land("looks", {"wph", "wtb"});
  auto first = Drive("-- set-map-look web phone -- wait-layout -- looks");
  ASSERT_EQ(first.size(), 4u);
  const JsonValue& phone = first[3];
  EXPECT_EQ(phone["journeys"][0]["run"], "wph");
  std::string cart = ScreenTitled(phone, "Cart"), login = ScreenTitled(phone, "Sign in");
  ASSERT_FALSE(cart.empty());
  ASSERT_FALSE(login.empty());

  // Counted from 1, the looks results are entries 1, 4 and 9, offered-looks is 10 and
  // step-requests is 11. A command put in between shifts every index below.
  auto got = Drive("-- looks -- set-map-look web tablet -- wait-layout -- looks -- set-map-look web phone"
                   " -- set-screen-look " + cart + " web tablet -- set-screen-look " + login +
                   " web desktop -- wait-layout -- looks -- offered-looks -- step-requests wph/c1");
  ASSERT_EQ(got.size(), 12u);
  for (const auto& g : got) EXPECT_TRUE(g["ok"].get<bool>()) << g.dump();
  EXPECT_EQ(got[1]["name"], "Web · Phone");  // kept in app.json from the first run
  EXPECT_EQ(got[4]["journeys"][0]["run"], "wtb");

  const JsonValue& mixed = got[9];
  const JsonValue* c = FrameOf(mixed, cart);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ((*c)["frameId"], "wtb/c1/after");
  EXPECT_EQ((*c)["match"], "step");
  const JsonValue* l = FrameOf(mixed, login);
  ASSERT_NE(l, nullptr);
  // With no frame to show, frameId is empty and base still names the phone frame that the card
  // stands in for.
  EXPECT_EQ((*l)["frameId"], "");
  EXPECT_EQ((*l)["base"], "wph/l1/after");
  EXPECT_EQ((*l)["card"]["title"], "Sign in");
  EXPECT_EQ((*l)["card"]["help"], "Not captured on Web · Desktop.");
  // No core here takes devices: the look can't be captured for this project.
  EXPECT_EQ((*l)["card"]["lines"],
            JsonValue::parse(R"(["Not captured in Web · Desktop", "Not supported for this project"])"));
  // The second drive makes four changes: the tablet map look, the phone one again and two screen
  // looks. The first drive's change would make it five, so undo entries don't outlive a run.
  EXPECT_EQ(mixed["undos"], 4);

  JsonValue offered = JsonValue::array();
  // Desktop was chosen for a screen above but never captured, and choosing a look doesn't make it
  // an offered one.
  for (const auto& o : got[10]["offered"]) offered.push_back(o["name"]);
  EXPECT_EQ(offered, JsonValue::parse(R"(["Web · Phone", "Web · Tablet"])"));

  // The stored looks as Python's json reads them: no empty maps.
  auto py = base::testing::Run("python3 -c " +
                               ShellQuote("import json,sys; d=json.load(open(sys.argv[1]))['looks']; "
                                 "print(sorted(d), d['map'], sorted(d['screens'].values(), key=str))") +
                               " " + ShellQuote(settingsFile(root_)));
  // The values are sorted by their printed text, so desktop comes before tablet whatever the
  // screen ids are.
  EXPECT_EQ(py.Stdout,
            "['map', 'screens'] {'platform': 'web', 'device': 'phone'} "
            "[{'platform': 'web', 'device': 'desktop'}, {'platform': 'web', 'device': 'tablet'}]\n");

  const JsonValue& req = got[11]["requests"];
  ASSERT_EQ(req.size(), 4u) << req.dump();
  struct Want {
    std::string where, ended;
    int64_t count;
    bool is_static, bad;
  };
  // Repeated calls share a row, as /api/cart does with a count of 2. Static and bad are
  // independent: the font is both.
  std::vector<Want> want = {{"/api/cart", "200", 2, false, false},
                            {"/app.js", "200", 1, true, false},
                            {"pay.example:8443/v1/a/b", "503", 1, false, true},
                            {"cdn.example/font.woff", "ERR_ABORTED", 1, true, true}};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(req[i]["where"], want[i].where);
    EXPECT_EQ(req[i]["ended"], want[i].ended);
    EXPECT_EQ(req[i]["count"], want[i].count);
    EXPECT_EQ(req[i]["static"], want[i].is_static);
    EXPECT_EQ(req[i]["bad"], want[i].bad);
  }
}

TEST_F(LooksDrive, ImportedRoutesShowInTheStoreAndTheirReasons) {
  Land("looks", {"wph", "wtb"});
  std::string dir = tmp_ / "map";
  std::filesystem::create_directories(dir);
  // The unnamed stream closes at the end of its statement, so the file is complete on disk before
  // the drive reads it.
  std::ofstream(dir + "/map.json") << R"({"schema":"tandrel.map/1","commit":"c1"})";
  std::ofstream(dir + "/routes.json")
      << R"([{"route":"/cart","reached":false},{"route":"/nowhere","reached":false},{"route":"/home","reached":true}])";
  auto got = Drive("-- import-routes " + ShellQuote(dir) + " core-a -- route-reasons");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1]["routes"], 3);
  // Of the three routes only /home is marked reached, which leaves two.
  EXPECT_EQ(got[1]["unreached"], 2);
  JsonValue reasons = JsonValue::array();
  for (const auto& r : got[2]["routes"]) reasons.push_back(r["reason"]);
  EXPECT_EQ(reasons, JsonValue::parse(R"(["Went there, but no frame showed its own screen.", "", ""])"));
  auto rows = base::testing::Run("sqlite3 " + ShellQuote(paths::ProjectDB(root_)) + " " +
                                 ShellQuote("SELECT route, reached FROM route_verdicts ORDER BY route"));
  // The query sorts by route, so the rows come in byte order and not in the order of the imported
  // file.
  EXPECT_EQ(rows.Stdout, "/cart|0\n/home|1\n/nowhere|0\n");
}

TEST_F(LooksDrive, ThePairShowsEachPlatformOfOneSeedWithTheNativeTwin) {
  Land("pair", {"pand", "ppres", "pios"});
  // The same pair is asked for before and after the view picks seed b, as entries 1 and 3. The
  // single quotes keep the JSON whole in the shell.
  auto got = Drive(R"(-- pair cart -- set-view '{"screen":"cart","seed":"b"}' -- pair cart)");
  ASSERT_EQ(got.size(), 4u);
  const JsonValue& a = got[1];
  ASSERT_TRUE(a["found"].get<bool>()) << a.dump();
  EXPECT_EQ(a["pair"]["seeds"], JsonValue::parse(R"(["a", "b"])"));
  ASSERT_EQ(a["pair"]["sides"].size(), 2u);
  EXPECT_EQ(a["pair"]["sides"][0]["match"], "Same variant");
  EXPECT_EQ(a["pair"]["sides"][1]["pairing"], "Same seed and action · seed a, step 4711");
  EXPECT_EQ(a["pair"]["lacks"].size(), 0u);
  EXPECT_EQ(a["frames"][0]["x"], 10);
  EXPECT_EQ(a["frames"][1]["x"], 360);
  EXPECT_EQ(a["bounds"], JsonValue::parse(R"({"h": 605, "w": 910})"));
  const JsonValue& b = got[3];
  EXPECT_EQ(b["pair"]["seed"], "b");
  // Seed b has a capture on one platform only, so one side is left and the text in missing names
  // the absent one.
  ASSERT_EQ(b["pair"]["sides"].size(), 1u);
  EXPECT_EQ(b["pair"]["sides"][0]["platform"], "ios-presentation");
  EXPECT_EQ(b["pair"]["missing"], "No iOS app capture of this screen");
}

}  // namespace
}  // namespace tandrel::app
