// Importing hand-written map folders into a real store, the folder's bad
// files, and the words for unreached routes.
#include "app/capture/map_routes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "store/capture/routes.h"
#include "store/testing/test_support.h"

namespace tandrel::app {
namespace {

// Map folders are written below the base fixture's directory, and Listed reads back what an import
// left in its store.
class MapRoutesTest : public store::storetest::StoreTest {
 protected:
  std::string Folder(const std::string& name, const std::map<std::string, std::string>& files) {
    std::string dir = dir_ / name;
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so each file is closed and complete before the next one is
    // written.
    for (const auto& [f, text] : files) std::ofstream(dir + "/" + f) << text;
    return dir;
  }
  std::vector<store::RouteStatus> Listed() {
    auto l = store::ListRoutes(ctx_, store());
    EXPECT_TRUE(l) << l.error().Message();
    // A failed listing is recorded as a test failure and gives an empty list, so the caller can go
    // on.
    return l ? *l : std::vector<store::RouteStatus>{};
  }
  static constexpr const char* kMap = R"({"schema":"tandrel.map/1","commit":"c1","status":"passed"})";
  static constexpr const char* kRoutes =
      R"([{"route":"/home","reached":true},{"route":"/cart","reached":true},{"route":"/pay","reached":false},)"
      R"({"route":"/admin","reached":true,"extra":1}])";
  // Made to disagree with kRoutes: /cart is reached there but not here, where it also comes twice
  // with different reasons, and /ghost has no entry there.
  static constexpr const char* kUnreached =
      R"([{"route":"/cart","reached":false,"reason":"first"},{"route":"/cart","reached":false,"reason":"locked",)"
      R"("note":"needs a sign-in","openedFrom":["home"]},{"route":"/admin","reached":true,"reason":"known"},)"
      R"({"route":"/ghost","reached":false}])";
};

TEST_F(MapRoutesTest, RoutesAndVerdictsJoinBothFiles) {
  auto got = importMapRoutes(ctx_, store(),
                             Folder("m", {{"map.json", kMap}, {"routes.json", kRoutes}, {"unreached.json", kUnreached}}),
                             "core-a");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Routes, 4);
  // /pay is unreached by routes.json itself, and /cart by unreached.json, which overrides its
  // true.
  EXPECT_EQ(got->Unreached, 2);
  EXPECT_FALSE(got->Partial);
  auto listed = Listed();
  ASSERT_EQ(listed.size(), 4u);  // "/ghost" is only in unreached.json
  std::map<std::string, store::RouteStatus> by;
  for (const auto& r : listed) by[r.Route] = r;
  ASSERT_TRUE(by["/cart"].Verdict);
  EXPECT_FALSE(by["/cart"].Verdict->Reached);
  EXPECT_EQ(by["/cart"].Verdict->Reason, "locked");  // the later entry replaces the earlier
  EXPECT_EQ(by["/cart"].Verdict->OpenedFrom, (std::vector<std::string>{"home"}));
  EXPECT_EQ(by["/cart"].Verdict->Commit, "c1");
  EXPECT_TRUE(by["/admin"].Verdict->Reached);  // reached in both files
  EXPECT_FALSE(by["/pay"].Verdict->Reached);
  EXPECT_EQ(RouteReason(by["/cart"]), "Locked. Needs a sign-in.");

  // The earlier prefix imports alike; a failed crawl replaces the routes only.
  auto partial = importMapRoutes(
      ctx_, store(),
      Folder("p", {{"map.json", R"({"Schema":"ostmere.map/1","STATUS":"failed"})"},
                   {"routes.json", R"([{"route":"/home"},{"route":"/new"}])"}}),
      "core-a");
  // The folder writes Schema with a capital. If names had to match exactly, the schema would read
  // as empty and the import would be refused.
  ASSERT_TRUE(partial) << partial.error().Message();
  EXPECT_EQ(partial->Routes, 2);
  // A partial import gives no count, although neither of its routes says that it was reached.
  EXPECT_EQ(partial->Unreached, 0);
  EXPECT_TRUE(partial->Partial);
  auto after = Listed();
  // The four routes of the first import are gone from the list, which now holds the two of this
  // one.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].Route, "/new");
  EXPECT_TRUE(after[0].Verdict);  // the earlier verdict of "/home" stays

  // Without unreached.json every verdict is the routes file's.
  auto plain = importMapRoutes(ctx_, store(), Folder("n", {{"map.json", kMap}, {"routes.json", kRoutes}}), "core-b");
  ASSERT_TRUE(plain) << plain.error().Message();
  // Only /pay is left: /cart keeps its true from routes.json when no second file speaks against
  // it.
  EXPECT_EQ(plain->Unreached, 1);
}

TEST_F(MapRoutesTest, BadFoldersFailAndStoreNothing) {
  std::string big = Folder("big", {{"map.json", kMap}});
  {
    // The inner block closes the stream, so the whole file is written out before the import reads
    // it.
    std::ofstream f(big + "/routes.json");
    f << "[";
    // Together with the bracket the file is one byte over the limit.
    f << std::string(kMapFileLimit, ' ');
  }
  std::string linked = Folder("link", {{"map.json", kMap}});
  // The target gets a valid empty list on the next line, so only the link itself can make this
  // import fail.
  ASSERT_EQ(::symlink((dir_ / "outside.json").c_str(), (linked + "/routes.json").c_str()), 0);
  std::ofstream(dir_ / "outside.json") << "[]";
  std::string fifo = Folder("fifo", {{"map.json", kMap}});
  // Nobody writes to this FIFO, so an import that opened it in the ordinary blocking way would
  // hang here instead of failing.
  ASSERT_EQ(::mkfifo((fifo + "/routes.json").c_str(), 0600), 0);
  std::string folder = Folder("dir", {{"map.json", kMap}});
  std::filesystem::create_directories(folder + "/routes.json");
  struct Case {
    // An empty want is found in every message, so those cases check only that the import fails.
    std::string name, dir, want;
  };
  std::vector<Case> cases = {
      {"schema 2", Folder("v2", {{"map.json", R"({"schema":"tandrel.map/2"})"}, {"routes.json", "[]"}}),
       "/v2/map.json is \"tandrel.map/2\", not a tandrel.map/1 map"},
      {"no map", Folder("none", {{"routes.json", "[]"}}), ""},
      {"no routes", Folder("nor", {{"map.json", kMap}}), ""},
      {"over 64 MiB", big, "routes.json is over 67108864 bytes"},
      {"a link", linked, ""},
      {"a FIFO", fifo, ""},
      {"a folder", folder, ""},
      {"unreached not an array", Folder("ua", {{"map.json", kMap}, {"routes.json", "[]"}, {"unreached.json", "{}"}}),
       "unreached.json: "},
      {"a wrong member type", Folder("wt", {{"map.json", kMap}, {"routes.json", R"([{"route":"/a","reached":"yes"}])"}}),
       "routes.json: "},
      {"malformed", Folder("mf", {{"map.json", kMap}, {"routes.json", "[{"}}), "routes.json: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = importMapRoutes(ctx_, store(), c.dir, "core-x");
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().Message().find(c.want), std::string::npos) << got.error().Message();
  }
  // One look after the loop covers all the cases, since none of them may leave a route behind.
  EXPECT_TRUE(Listed().empty());
}

TEST_F(MapRoutesTest, ManyRepeatedAndEmptyRoutesAreTheStoresToDrop) {
  std::string routes = "[";
  // Each of 50000 names comes twice, and one empty route follows: 100001 entries in all.
  for (int i = 0; i < 100000; ++i) routes += R"({"route":"/r)" + std::to_string(i % 50000) + R"("},)";
  routes += R"({"route":""}])";
  auto got = importMapRoutes(ctx_, store(), Folder("many", {{"map.json", kMap}, {"routes.json", routes}}), "core-m");
  ASSERT_TRUE(got) << got.error().Message();
  // Routes counts the entries as read, while the store keeps each name once and drops the empty
  // one.
  EXPECT_EQ(got->Routes, 100001);
  EXPECT_EQ(Listed().size(), 50000u);
}

TEST(RouteReasonTest, VerdictsNotesAndNavigationMakeSentences) {
  struct Case {
    std::string name;
    bool reached, navigated, verdict;
    std::string reason, note, want;
  };
  // A known reason gives no words, so its note stands alone. A blank reason counts as empty and
  // lets the navigation sentence through. Text that already ends in a stop, even inside a bracket,
  // gets no second one.
  for (const Case& c : {Case{"reached", true, true, true, "x", "y", ""},
                        Case{"known reason, a note", false, false, true, "known gap", " behind a flag ", "Behind a flag."},
                        Case{"both", false, false, true, "locked", "sign in first", "Locked. Sign in first."},
                        Case{"full stops kept", false, false, true, "done.", "(see docs.)", "Done. (see docs.)"},
                        Case{"navigated, no verdict", false, true, false, "", "", "Went there, but no frame showed its own screen."},
                        Case{"navigated, empty verdict", false, true, true, " ", "", "Went there, but no frame showed its own screen."},
                        Case{"nothing", false, false, false, "", "", ""}}) {
    SCOPED_TRACE(c.name);
    store::RouteStatus r;
    r.Reached = c.reached;
    r.Navigated = c.navigated;
    // The verdict's own Reached is false in each case that has one, so the empty answer of the
    // first case comes from the row's Reached.
    if (c.verdict) r.Verdict = store::RouteVerdict{"/x", false, c.reason, c.note, {}, ""};
    EXPECT_EQ(RouteReason(r), c.want);
  }
  EXPECT_EQ(sentence(""), ".");
  // The first letter takes two bytes in UTF-8, so changing a single byte would not make the
  // capital.
  EXPECT_EQ(sentence("élan"), "Élan.");
}

}  // namespace
}  // namespace tandrel::app
