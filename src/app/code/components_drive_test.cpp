// The components page through tandrel-appdrive, over the fixture app's
// project made from Chromium's renderings (testdata/components/app).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/testing/drive_test.h"
#include "base/json.h"
#include "base/testing/programs.h"

namespace tandrel::app {
namespace {

using base::JsonValue;
namespace fs = std::filesystem;
using base::testing::ShellQuote;

// A PNG's width and height, read from its header.
std::pair<int64_t, int64_t> pngSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char b[24] = {};
  in.read(reinterpret_cast<char*>(b), sizeof b);
  auto be = [&](int at) { return (int64_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; };
  return {be(16), be(20)};
}

class ComponentsDrive : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    auto made = base::testing::Run("bash " + ShellQuote(std::string(TANDREL_COMPONENTS_APP) + "/make_project.sh") + " " +
                                   ShellQuote(TANDREL_PROGRAM) + " " + ShellQuote(tmp_.Path()) + " 2>&1 && echo made");
    ASSERT_TRUE(made.Stdout.ends_with("made\n")) << made.Stdout;
    repo_ = tmp_ / "repo";
    root_ = base::testing::Run("git -C " + ShellQuote(repo_) + " rev-parse HEAD").Stdout;
    while (!root_.empty() && root_.back() == '\n') root_.pop_back();
  }
};

TEST_F(ComponentsDrive, ThePageShowsKindsCardsWithCutPicturesAndTheFramesOfEachComponent) {
  auto got = Drive("-- components --progress -- components");
  ASSERT_EQ(got.size(), 3u);
  const JsonValue& page = got[1];
  ASSERT_TRUE(page["ok"].get<bool>()) << page.dump();
  EXPECT_EQ(page["platform"], "web");

  // Of the fixture's code only SaveButton drew (its composable
  // attributions), so it alone is the project's own component.
  ASSERT_EQ(page["sections"].size(), 1u);
  EXPECT_EQ(page["sections"][0]["title"], "Buttons");
  ASSERT_EQ(page["rows"].size(), 1u);
  const JsonValue& save = page["rows"][0];
  EXPECT_EQ(save["title"], "SaveButton");
  // Its two states, the three frames it is seen in with a box on each, and
  // the one operation its tap triggered.
  EXPECT_EQ(save["cards"].size(), 2u);
  EXPECT_EQ(save["frames"].size(), 3u);
  EXPECT_EQ(save["boxedFrames"], 3);
  EXPECT_TRUE(save["detail"].get<std::string>().ends_with(" · 1 action")) << save.dump();

  // Every card's picture is a PNG of its key's size, in the cache's components folder.
  for (const auto& c : page["cards"]) {
    const std::string path = c["picture"]["path"].get<std::string>();
    ASSERT_FALSE(path.empty()) << c.dump();
    EXPECT_EQ(path.rfind(tmp_ / "cache/components/", 0), 0u) << path;
    const std::string key = c["picture"]["key"].get<std::string>();
    int64_t l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(key.c_str() + 65, "%ld-%ld-%ld-%ld", &l, &t, &w, &h), 4) << key;
    EXPECT_EQ(pngSize(path), std::make_pair(w, h)) << key;
    EXPECT_DOUBLE_EQ(c["picture"]["w"].get<double>() * 2, static_cast<double>(w));  // 2 pixels a point
  }
  // Frames were read into parts on the first build only, with progress shown.
  ASSERT_FALSE(page["progress"].empty());
  EXPECT_EQ(page["progress"].back()[0], page["progress"].back()[1]);
  EXPECT_EQ(got[2]["cards"], page["cards"]);
  // A later build cuts nothing again: every file keeps its time.
  std::map<std::string, fs::file_time_type> cut;
  for (const auto& c : page["cards"]) {
    const std::string path = c["picture"]["path"].get<std::string>();
    cut[path] = fs::last_write_time(path);
  }
  auto later = Drive("-- components");
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[1]["cards"], page["cards"]);
  for (const auto& [path, when] : cut) EXPECT_EQ(fs::last_write_time(path), when) << path;
  // The own names are kept for guests.
  EXPECT_EQ(Sqlite("SELECT value FROM settings WHERE key = 'components.own'"),
            std::vector<std::string>{R"(["SaveButton"])"});
}

TEST_F(ComponentsDrive, AFindingOfAPageNotBuiltIsNoLongerAvailable) {
  auto got = Drive("-- components-epic 0");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["error"], "This finding is no longer available.");
}

}  // namespace
}  // namespace tandrel::app
