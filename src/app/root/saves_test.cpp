/*
 * Checks the saver's ordering, merging, failure and edit behaviour, then the direct disk reader.
 * Most saver tests pass in a write function that stops each write until the test releases it, so a
 * save can be placed exactly while an earlier write is under way; the paths under /x are then mere
 * names. Tests that need real files use the default writer in a temporary folder. Waiting for the
 * saves comes before a look at what was written, because writes finish on another thread.
 */
#include "app/root/saves.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "base/json_codec.h"
#include "base/testing/temp_dir.h"

namespace tandrel::app {

// A record of the test's, outside the unnamed namespace so its whole codec is used.
struct Rec {
  std::string Name;
  std::vector<int> List;
};
TANDREL_JSON_DECLARE(Rec);
TANDREL_JSON_DEFINE(Rec, (Name, "name"), (List, "list", kOmitEmpty))

namespace {

using base::testing::TempDir;

// A write function that holds each write until the test lets it go, and
// records what reached the "disk".
class HeldWrites {
 public:
  // The function keeps a pointer to this object, so the object must outlive the Saves it is given
  // to, whose destructor joins writers that may still be in here.
  Saves::WriteFunc Func() {
    return [this](const std::string& path, std::string_view data) -> base::Status {
      std::unique_lock lock(mu_);
      started_++;
      cv_.notify_all();
      // released_ is 0 until Release, so the first write waits on 0 >= 1. Release sets it far
      // above any count reached here, which lets later writes through too.
      cv_.wait(lock, [&] { return released_ >= started_; });
      written_.push_back(std::string(data));
      if (path.ends_with("/fail")) return base::Fail(base::Error("disk full"));
      return base::Ok();
    };
  }
  void WaitStarted(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return started_ >= n; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = 1 << 30;
    cv_.notify_all();
  }
  std::vector<std::string> Written() {
    std::lock_guard lock(mu_);
    return written_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int started_ = 0, released_ = 0;
  std::vector<std::string> written_;
};

TEST(Saves, ThreeSavesDuringAWriteCostAtMostTwoWrites) {
  // Declared before saves and so destroyed after it, once the writers are joined.
  HeldWrites held;
  Saves saves(held.Func());
  saves.SaveFile("/x/app.json", "settings", "1");
  // Without this wait the writer might not have taken "1" yet, and a later save could replace it
  // before it was written.
  held.WaitStarted(1);
  saves.SaveFile("/x/app.json", "settings", "2");
  saves.SaveFile("/x/app.json", "settings", "3");
  EXPECT_EQ(saves.SavedFile("/x/app.json", "settings"), "3");  // before it reached the disk
  held.Release();
  saves.WaitSaves(base::Background());
  EXPECT_EQ(held.Written(), (std::vector<std::string>{"1", "3"}));
}

TEST(Saves, WaitSavesReturnsAtOnceWhenIdleOrTheContextEnded) {
  HeldWrites held;
  Saves saves(held.Func());
  saves.WaitSaves(base::Background());  // nothing ever saved
  saves.SaveFile("/x/a", "settings", "a");
  held.WaitStarted(1);
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  saves.WaitSaves(ctx);  // the write is still held
  // The destructor of saves joins the writer, so a write still held would hang the test there.
  held.Release();
}

TEST(Saves, AFailedWriteIsLoggedWithTheFirstWordAndKeptInMemory) {
  HeldWrites held;
  held.Release();
  Saves saves(held.Func());
  ::testing::internal::CaptureStderr();
  saves.SaveFile("/x/fail", "settings", "kept");
  saves.WaitSaves(base::Background());
  saves.SaveFile("/x/fail", "recents", "again");
  saves.WaitSaves(base::Background());
  std::string log = ::testing::internal::GetCapturedStderr();
  // The second save passes "recents", yet its failure is logged under "settings": the path keeps
  // the word of its first save.
  EXPECT_EQ(log, "app: settings: disk full\napp: settings: disk full\n");
  EXPECT_EQ(saves.SavedFile("/x/fail", "settings"), "again");
}

TEST(Saves, ReadsTheDiskUntilTheFirstSaveAndEditsInOrder) {
  TempDir dir;
  std::string path = dir / "app.json";
  Saves saves;
  EXPECT_EQ(saves.SavedFile(path, "settings"), std::nullopt);
  int calls = 0;
  saves.EditFile(path, "settings", [&](std::optional<std::string> cur) -> std::optional<std::string> {
    ++calls;
    EXPECT_EQ(cur, std::nullopt);
    return std::nullopt;  // nothing saved
  });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(std::filesystem::exists(path));

  std::string other = dir / "other.json";
  std::ofstream(other) << "on disk";
  EXPECT_EQ(saves.SavedFile(other, "settings"), "on disk");
  saves.EditFile(other, "settings", [](std::optional<std::string> cur) { return cur.value_or("") + "+1"; });
  // Starts from the first edit's result whether or not that is on disk yet: "on disk", then "+1",
  // then "+2".
  saves.EditFile(other, "settings", [](std::optional<std::string> cur) { return cur.value_or("") + "+2"; });
  saves.WaitSaves(base::Background());
  std::ifstream in(other);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, "on disk+1+2");
  struct stat st;
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Saves, SaveJSONIndentsTwoSpacesWithoutAFinalNewline) {
  HeldWrites held;
  held.Release();
  Saves saves(held.Func());
  saves.SaveJSON("/x/r.json", "settings", Rec{"a<b", {1, 2}});
  EXPECT_EQ(saves.SavedFile("/x/r.json", "settings"),
            "{\n  \"name\": \"a\\u003cb\",\n  \"list\": [\n    1,\n    2\n  ]\n}");
  ::testing::internal::CaptureStderr();
  // The malformed raw value fails to encode, so it adds a log line but no write, and the count
  // below stays 1.
  saves.SaveJSON("/x/r.json", "settings", base::RawJson{"{bad"});
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("app: settings: "), std::string::npos);
  saves.WaitSaves(base::Background());
  EXPECT_EQ(held.Written().size(), 1u);
}

TEST(ReadSettingsFile, NeverBlocksAndReadsOnlyRegularFiles) {
  TempDir dir;
  std::ofstream(dir / "plain") << "{}";
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "plain", dir / "link");
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  {
    // One byte over the limit, 8388609 in all; the inner scope closes the stream, so the full size
    // is on disk before the read.
    std::ofstream big(dir / "big");
    big << std::string(kSettingsReadLimit + 1, ' ');
  }
  struct Case {
    std::string name;
    bool reads;
  };
  const Case cases[] = {{"plain", true}, {"folder", false}, {"link", false},
                        {"fifo", false}, {"big", false},     {"missing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readSettingsFile(dir / c.name).has_value(), c.reads);
  }
}

}  // namespace
}  // namespace tandrel::app
