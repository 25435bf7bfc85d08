// The program's own chooser: completions over real folders, and a question
// asked from another thread answered through the sheet.
#include "cmd/app/chooser_sheet.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <condition_variable>

#include "base/testing/temp_dir.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::cmd_app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Completions, FoldersFilesAndHiddenOnes) {
  base::testing::TempDir tmp;
  const std::string r = tmp.Path();
  for (const char* d : {"shop", "shop-web", "src", ".git"}) fs::create_directories(fs::path(r) / d);
  std::ofstream(fs::path(r) / "shopping.txt") << "x";
  // A link to a folder has to be listed like a folder, with a final slash, even when files are
  // left out.
  fs::create_directory_symlink(fs::path(r) / "src", fs::path(r) / "shortcut");
  struct Case {
    std::string typed;
    bool folders;
    std::vector<std::string> want;
    std::string common;
  };
  // The order is by bytes, and "-" sorts before "/", so "shop-web/" comes before "shop/". A single
  // match completes in full, slash included, as "/sr" does. With no match, or no slash in the
  // typed text, the common start is the typed text itself.
  const Case cases[] = {
      {r + "/sh", true, {r + "/shop-web/", r + "/shop/", r + "/shortcut/"}, r + "/sho"},
      {r + "/sho", false, {r + "/shop-web/", r + "/shop/", r + "/shopping.txt", r + "/shortcut/"}, r + "/sho"},
      {r + "/shop", true, {r + "/shop-web/", r + "/shop/"}, r + "/shop"},
      {r + "/sr", true, {r + "/src/"}, r + "/src/"},
      {r + "/.g", true, {r + "/.git/"}, r + "/.git/"},
      {r + "/", true, {r + "/shop-web/", r + "/shop/", r + "/shortcut/", r + "/src/"}, r + "/s"},
      {r + "/nothing", true, {}, r + "/nothing"},
      {"relative", true, {}, "relative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto got = Completions(c.typed, c.folders);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(CommonStart(c.typed, got), c.common);
  }
}

TEST(ChooserSheet, AQuestionFromAnotherThreadIsAnsweredThroughTheSheet) {
  base::testing::TempDir tmp;
  const std::string r = tmp.Path();
  fs::create_directories(fs::path(r) / "projects" / "shop");
  // The UI thread's queue: the test waits for the question's post, then runs it.
  std::deque<std::function<void()>> posted;
  std::mutex mu;
  std::condition_variable cv;
  ChooserSheet sheet(
      [&](std::function<void()> f) {
        std::lock_guard lock(mu);
        posted.push_back(std::move(f));
        cv.notify_all();
      },
      r);
  auto runPosted = [&] {
    std::unique_lock lock(mu);
    // The time limit turns a question that never posts into a failed check instead of a hang.
    if (!cv.wait_for(lock, 10s, [&] { return !posted.empty(); })) return;
    auto f = std::move(posted.front());
    posted.pop_front();
    // The queue's lock is released first, so the closure runs without it, as it would on a real
    // loop.
    lock.unlock();
    f();
  };
  ui::fw::testing::Harness h([&](ui::fw::Ui& ui) { sheet.View(ui); }, {900, 600});
  using Answer = std::future<base::Result<platform::desktop::Chosen>>;
  // Declared before release on purpose: locals are destroyed in reverse, so CancelAll runs first.
  // A future from std::async blocks in its destructor until its task ends, which would hang on an
  // unanswered Ask.
  Answer asked, cancelled, left;
  // A failed check must not leave a question waiting forever.
  struct Release {
    ChooserSheet& s;
    ~Release() { s.CancelAll(); }
  } release{sheet};
  platform::desktop::ChooserRequest req{"Open Project", "Select a project folder.", "Open", true, false, {}};
  asked = std::async(std::launch::async, [&] { return sheet.Ask(req); });
  runPosted();
  ASSERT_TRUE(sheet.Showing());
  h.Step(2);
  ASSERT_TRUE(h.FindText("Open Project"));
  // The field opens at the temporary folder with a final slash, so this types "/proj" under it and
  // Tab completes that to "/projects/".
  h.Type("proj");
  ASSERT_TRUE(h.Key("Tab"));
  h.Step();
  h.Type("nowhere");
  ASSERT_TRUE(h.Key("Return"));
  h.Step();
  EXPECT_TRUE(h.FindText("Choose a folder that exists."));  // still asking
  // Seven presses remove "nowhere" and leave "/projects/", ready for the name that does exist.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(h.Key("Backspace"));
  h.Type("shop");
  ASSERT_TRUE(h.Key("Return"));
  // No frame is stepped after Return: the key handler itself submits the path and wakes the asking
  // thread.
  ASSERT_EQ(asked.wait_for(10s), std::future_status::ready);
  auto got = asked.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, platform::desktop::Chosen{r + "/projects/shop"});
  EXPECT_FALSE(sheet.Showing());

  // Cancelled, and a question left open when the program quits: no answer.
  cancelled = std::async(std::launch::async, [&] { return sheet.Ask(req); });
  runPosted();
  h.Step(2);
  ASSERT_TRUE(h.Key("Escape"));
  h.Step();
  ASSERT_EQ(cancelled.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(cancelled.get()->empty());
  left = std::async(std::launch::async, [&] { return sheet.Ask(req); });
  // Running the post first makes sure Ask is past its early closed_ checks, so CancelAll ends a
  // question that is really pending.
  runPosted();  // asked and shown, never answered
  // This has to come last, since closed_ is never reset and each later Ask would return empty at
  // once. The second call, from release, changes nothing more.
  sheet.CancelAll();
  ASSERT_EQ(left.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(left.get()->empty());
}

}  // namespace
}  // namespace tandrel::cmd_app
