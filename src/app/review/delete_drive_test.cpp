// Deleting comments and journeys and storing photos through tandrel-appdrive
// on a run landed by the built tandrel: the trash read back by trash-cli, the
// store by sqlite3.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/testing/drive_test.h"
#include "base/json.h"
#include "base/testing/programs.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

using base::JsonValue;
using base::testing::ShellQuote;

class DeleteDrive : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    LandComments();
  }
  // The trash is the test's own.
  std::string Env() const { return "XDG_DATA_HOME=" + ShellQuote(tmp_ / "xdg") + " "; }
  // The first element of the answer is not an action's: the first action's answer is at 1, so
  // three actions give four elements.
  std::vector<JsonValue> Drive(const std::string& actions) { return DriveAs("Dana", actions, Env()); }
};

TEST_F(DeleteDrive, CommentsGoToTheTrashAndJourneysTakeTheirRuns) {
  // The check prints "yes" just when the command is found, so a machine without it skips the test
  // instead of failing it.
  if (base::testing::Run("command -v trash-list >/dev/null && echo yes").Stdout != "yes\n")
    GTEST_SKIP() << "trash-cli is not installed (scripts/setup installs it)";
  // One frame is enough to pin a comment on, and the step may have several.
  auto frames = Sqlite("SELECT f.id FROM frames f JOIN steps s ON s.id = f.step_id WHERE s.id LIKE '%s1' LIMIT 1");
  ASSERT_EQ(frames.size(), 1u);
  // The JSON is full of quotes and spaces, so it is quoted to reach the driver as one argument.
  auto got = Drive("-- comment-add " + ShellQuote(JsonValue{{"frameId", frames[0]}, {"x", 0.5}, {"y", 0.5}, {"text", "Fix it"}}.dump()));
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  const std::string id = got[1]["comment"]["id"];
  // The task file and its picture have to exist before the deletion, or the trash would have
  // nothing to show.
  got = Drive("-- tasks-write " + id);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  const std::string dir = repo_ + "/agents/tasks";
  const std::string task = got[1]["paths"][0];
  // The picture shares the task file's name without its three-character ".md": 1-fix.md goes with
  // images/1-fix.png.
  const std::string picture = dir + "/images/" + paths::Base(task).substr(0, paths::Base(task).size() - 3) + ".png";
  ASSERT_TRUE(std::filesystem::exists(picture));

  // An empty reason from delete-waits means that nothing holds a journey deletion back.
  got = Drive("-- delete-waits -- delete-comments " + id);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1]["why"], "");
  ASSERT_TRUE(got[2]["ok"].get<bool>()) << got[2].dump();
  EXPECT_EQ(got[2]["comments"], 1);
  EXPECT_EQ(got[2]["tasks"], 1);
  EXPECT_EQ(got[2]["left"], JsonValue::array());
  EXPECT_EQ(Sqlite("SELECT count(*) FROM comments"), std::vector<std::string>{"0"});
  // trash-list needs the same environment as the driver, or it would list another trash. The space
  // before and the line break after each path make the whole path match, not a part of a longer
  // one.
  const std::string listed = base::testing::Run(Env() + "trash-list").Stdout;
  EXPECT_NE(listed.find(" " + task + "\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find(" " + picture + "\n"), std::string::npos) << listed;
  EXPECT_FALSE(std::filesystem::exists(task));

  // The journeys with their runs and the blobs only they used.
  auto journeys = Sqlite("SELECT id FROM journeys");
  ASSERT_FALSE(journeys.empty());
  // Each id brings its own leading space, so the list can directly follow the action's name.
  std::string ids;
  for (const auto& j : journeys) ids += " " + ShellQuote(j);
  // The unknown id runs after the real deletion. It succeeds with zeros, since nothing was dropped
  // and so nothing is swept.
  got = Drive("-- delete-journeys" + ids + " -- delete-journeys j_unknown");
  ASSERT_EQ(got.size(), 3u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  EXPECT_EQ(got[1]["journeys"], journeys.size());
  // The exact number of bytes depends on the captured pictures, so the test asks just for more
  // than none.
  EXPECT_GT(got[1]["freed"].get<int64_t>(), 0);
  EXPECT_EQ(got[2]["journeys"], 0);
  EXPECT_EQ(got[2]["freed"], 0);
  EXPECT_EQ(Sqlite("SELECT count(*) FROM journeys"), std::vector<std::string>{"0"});
  EXPECT_EQ(Sqlite("SELECT count(*) FROM runs"), std::vector<std::string>{"0"});
}

// shot.jpg is a copy of the PNG, so its name and its content disagree. The stored type follows the
// content, image/png, while the name stays as given.
TEST_F(DeleteDrive, PhotosAreStoredAsBlobsAndReadBack) {
  auto made = base::testing::Run("cd " + ShellQuote(tmp_.Path()) +
                                 " && convert -size 30x20 xc:orange shot.png && cp shot.png shot.jpg"
                                 " && convert -size 30x20 xc:orange shot.bmp && echo made");
  // The commands are chained, so "made" appears only if every picture was written.
  ASSERT_EQ(made.Stdout, "made\n");
  auto got = Drive("-- store-photos " + ShellQuote(tmp_ / "shot.jpg") + " -- paste-photo " + ShellQuote(tmp_ / "shot.png") +
                   " -- store-photos " + ShellQuote(tmp_ / "shot.bmp"));
  ASSERT_EQ(got.size(), 4u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  const JsonValue photo = got[1]["photos"][0];
  EXPECT_EQ(photo["mime"], "image/png");
  EXPECT_EQ(photo["name"], "shot.jpg");
  EXPECT_EQ(photo["w"], 30);
  EXPECT_EQ(photo["h"], 20);
  // The same bytes give the same blob, although one picture came from a file and the other was
  // pasted under another name.
  EXPECT_EQ(got[2]["photos"][0]["blob"], photo["blob"]);
  EXPECT_EQ(got[2]["photos"][0]["name"], "Pasted picture.png");
  EXPECT_EQ(got[3]["ok"], false);
  EXPECT_EQ(got[3]["error"], "shot.bmp isn't a picture Tandrel can attach: it takes PNG, JPEG, GIF and WebP.");
  const std::string hash = photo["blob"];
  EXPECT_EQ(Sqlite("SELECT mime || ' ' || width || ' ' || height FROM blobs WHERE hash = '" + hash + "'"),
            std::vector<std::string>{"image/png 30 20"});
  got = Drive("-- photo " + hash);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  // The blob's key is the SHA-256 of its bytes, so equal values show that the picture came back
  // unchanged.
  EXPECT_EQ(got[1]["sha256"], hash);
}

}  // namespace
}  // namespace tandrel::app
