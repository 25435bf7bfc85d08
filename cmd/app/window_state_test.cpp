// The remembered places against a fake window and a hand-fired rest timer,
// on real files.
#include "cmd/app/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"

namespace tandrel::cmd_app {
namespace {

namespace fs = std::filesystem;

// The whole file, empty when it cannot be read.
std::string readState(const fs::path& p) { return base::testing::ReadFile(p.string()); }

// One display of 1920 × 1080 with a 40-pixel bar at the top.
class FakeWindow : public PlaceWindow {
 public:
  Bounds bounds{100, 100, 900, 600};
  bool maximized = false, full = false, minimized = false;
  Bounds min;
  Bounds GetBounds() override { return bounds; }
  void SetBounds(Bounds b) override {
    bounds = b;
    // Setting bounds ends the maximized state here, so placeWindow passes these tests only if it
    // maximizes after it has set the bounds.
    maximized = false;
  }
  bool Maximized() override { return maximized; }
  bool FullScreen() override { return full; }
  bool Minimized() override { return minimized; }
  void Maximize() override {
    maximized = true;
  }
  void SetMinimumSize(int w, int h) override { min = {0, 0, w, h}; }
  // The same area for any bounds: 1080 less the bar of 40 leaves 1040.
  Bounds WorkAreaFor(Bounds) override { return {0, 40, 1920, 1040}; }
};

class HandTimer : public RestTimer {
 public:
  std::function<void()> pending;
  int restarts = 0;
  void Restart(std::function<void()> fire) override {
    pending = std::move(fire);
    ++restarts;
  }
};

// Splits the path of a move into steps done by hand: timer->pending() stands for the delay running
// out, and runPosted() for the UI thread taking its turn. Calling states() again on the same path
// plays the next run of the program.
struct Fixture {
  base::testing::TempDir tmp;
  std::string path = tmp / "window-state.json";
  std::vector<std::function<void()>> posted;
  // Points into the timer owned by the latest WindowStates, so it is good only while that object
  // lives.
  HandTimer* timer = nullptr;
  std::unique_ptr<WindowStates> states() {
    auto t = std::make_unique<HandTimer>();
    timer = t.get();
    return std::make_unique<WindowStates>(path, [this](std::function<void()> f) { posted.push_back(std::move(f)); },
                                          std::move(t));
  }
  void runPosted() {
    // Taken out first, so a closure that posts another adds to the emptied list and not to the one
    // being walked.
    auto now = std::move(posted);
    posted.clear();
    for (auto& f : now) f();
  }
};

Place place(int x, int y, int w, int h, bool maximized = false) {
  Place p;
  p.X = x, p.Y = y, p.Width = w, p.Height = h, p.Maximized = maximized;
  return p;
}

TEST(WindowStates, AFirstRunOpensAProjectMaximizedAndComesBackToTheStartPage) {
  Fixture f;
  auto s = f.states();
  auto loaded = s->Load();
  ASSERT_TRUE(loaded);
  // A missing file is an ordinary first run: no error and no places.
  EXPECT_TRUE(loaded->empty());
  FakeWindow win;
  s->Show(win, true);
  EXPECT_EQ(s->Shown(), "main");
  EXPECT_EQ(win.min, (Bounds{0, 0, 948, 600}));
  // 1440 × 900 centred on (100, 100, 900, 600), pulled into the work area.
  EXPECT_EQ(win.bounds, (Bounds{0, 40, 1440, 900}));
  EXPECT_TRUE(win.maximized);
  // Recorded by Show on the way out of the start page, before it changed the bounds.
  EXPECT_EQ(s->Kept().at("start"), place(100, 100, 900, 600));
  s->Show(win, false);
  EXPECT_EQ(win.bounds, (Bounds{100, 100, 900, 600}));
  EXPECT_FALSE(win.maximized);
  EXPECT_EQ(win.min, (Bounds{0, 0, 720, 600}));
  // Leaving a maximized project sets only its flag, so its own bounds are still there for the next
  // time.
  EXPECT_TRUE(s->Kept().at("main").Maximized);
}

TEST(WindowStates, OnlyTheBoundsAtRestAreRecorded) {
  Fixture f;
  auto s = f.states();
  FakeWindow win;
  for (int x : {110, 120, 130}) {
    // Each move replaces the pending closure, and the bounds are read when the last one finally
    // runs, so 130 is recorded and 110 and 120 never are.
    win.bounds.x = x;
    s->Moved(win);
  }
  EXPECT_EQ(f.timer->restarts, 3);
  f.timer->pending();
  EXPECT_TRUE(s->Kept().empty());  // the timer only posts
  f.runPosted();
  EXPECT_EQ(s->Kept().at("start"), place(130, 100, 900, 600));
  // Nothing while maximized, full screen or minimised.
  for (int which = 0; which < 3; ++which) {
    // The closures hold this window by reference; they are run before the iteration ends, while it
    // still exists.
    FakeWindow other;
    other.bounds = {1, 2, 800, 600};
    (which == 0 ? other.maximized : which == 1 ? other.full : other.minimized) = true;
    s->Moved(other);
    f.timer->pending();
    f.runPosted();
    EXPECT_EQ(s->Kept().at("start"), place(130, 100, 900, 600)) << which;
  }
}

TEST(WindowStates, FullScreenKeepsItsSizeAndRecordsNothing) {
  Fixture f;
  auto s = f.states();
  FakeWindow win;
  win.full = true;
  win.bounds = {0, 0, 1920, 1080};
  s->Show(win, true);
  EXPECT_EQ(win.bounds, (Bounds{0, 0, 1920, 1080}));
  EXPECT_EQ(win.min, (Bounds{0, 0, 948, 600}));
  // Show returns right after setting the minimum size, so it neither records the full-screen
  // bounds nor makes up a project place.
  EXPECT_TRUE(s->Kept().empty());
}

TEST(WindowStates, SavedPlacesKeepTheUnmaximizedBoundsSortedAndPrivate) {
  Fixture f;
  auto s = f.states();
  FakeWindow win;
  s->Show(win, true);  // main: 1440 × 900 centred at (-170, -50), maximized
  // The host reports the whole display. Save keeps the pixel width and the flag from it but takes
  // the four bounds from the place already kept.
  Place maximized = place(0, 0, 1920, 1080, true);
  maximized.PixelWidth = 3840;
  ASSERT_TRUE(s->Save({{"main", maximized}, {"settings-app", place(5, 6, 840, 680)}}));
  // The keys come sorted because the places are a std::map. "start" was never passed to Save: Show
  // recorded it. False flags and zero pixel fields are left out.
  EXPECT_EQ(readState(f.path),
            "{\n"
            "  \"main\": {\n    \"x\": -170,\n    \"y\": -50,\n    \"width\": 1440,\n    \"height\": 900,\n"
            "    \"maximized\": true,\n    \"pixelWidth\": 3840\n  },\n"
            "  \"settings-app\": {\n    \"x\": 5,\n    \"y\": 6,\n    \"width\": 840,\n    \"height\": 680\n  },\n"
            "  \"start\": {\n    \"x\": 100,\n    \"y\": 100,\n    \"width\": 900,\n    \"height\": 600\n  }\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next run restores the start page's place as "main", other keys as saved.
  auto next = f.states();
  auto loaded = next->Load();
  ASSERT_TRUE(loaded);
  // A new object shows the start page, so "main" carries that page's place, and the maximized
  // project place is held back.
  EXPECT_EQ(*loaded, (Places{{"main", place(100, 100, 900, 600)}, {"settings-app", place(5, 6, 840, 680)}}));
}

TEST(WindowStates, BadFilesRestoreNothingAndAreRewrittenWhole) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    bool loads;  // read without error (but unusable places are ignored later)
  };
  const Case cases[] = {
      {"corrupt", [](const std::string& p) { std::ofstream(p) << "{\"main\": {"; }, false},
      {"a string width", [](const std::string& p) { std::ofstream(p) << R"({"start":{"width":"wide"}})"; }, false},
      {"a huge width", [](const std::string& p) { std::ofstream(p) << R"({"start":{"width":1e999}})"; }, false},
      {"50 MB",
       [](const std::string& p) {
         std::ofstream o(p);
         // 50 << 20 is over 52 million bytes, well past the limit of 1 << 20, so the size alone
         // refuses the file.
         o << "{\"a\":\"" << std::string(50 << 20, 'x') << "\"}";
       },
       false},
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, false},
      {"a link", [](const std::string& p) { fs::create_symlink("/etc/hostname", p); }, false},
      {"negative widths",
       [](const std::string& p) { std::ofstream(p) << R"({"start":{"x":1,"y":2,"width":-5,"height":-5}})"; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.make(f.path);
    auto s = f.states();
    // The FIFO has no writer, so an open that waits for one would hang here.
    auto loaded = s->Load();
    EXPECT_EQ(static_cast<bool>(loaded), c.loads);
    if (!loaded) {
      EXPECT_TRUE(loaded.error().Message().starts_with("read the window's places: ")) << loaded.error().Message();
      EXPECT_TRUE(s->Kept().empty());
    }
    // Opening a project then closing it makes usable places all the same.
    FakeWindow win;
    // Records the start page from the window itself, so the negative sizes from the last case are
    // overwritten before the return.
    s->Show(win, true);
    s->Show(win, false);
    EXPECT_EQ(win.bounds, (Bounds{100, 100, 900, 600}));
    fs::remove(f.path);
    // Given no places, Save still writes the ones it keeps.
    ASSERT_TRUE(s->Save({}));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.path)));
  }
}

TEST(WindowStates, APlaceOffEveryDisplayIsPulledInAndShrunk) {
  Fixture f;
  std::ofstream(f.path) << R"({"main":{"x":5000,"y":-300,"width":2500,"height":700}})";
  auto s = f.states();
  ASSERT_TRUE(s->Load());
  FakeWindow win;
  s->Show(win, true);
  // The width is cut from 2500 to 1920, which leaves 0 as the only x. The y may lie from 40 to 40
  // + 1040 - 700 = 380, so -300 becomes 40.
  EXPECT_EQ(win.bounds, (Bounds{0, 40, 1920, 700}));
}

TEST(RestTimer, FiresOnceAfterTheLastRestart) {
  auto timer = NewRestTimer(std::chrono::milliseconds(20));
  std::atomic<int> fired{0};
  std::promise<void> done;
  for (int i = 0; i < 3; ++i) timer->Restart([&, i] {
    // Only the first firing sets the promise, since a second set_value would throw; a surplus one
    // still counts and fails the last check.
    if (fired++ == 0) {
      EXPECT_EQ(i, 2);
      done.set_value();
    }
  });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Joins the timer's thread, so the count is final and no closure can touch the locals any more.
  timer.reset();
  EXPECT_EQ(fired.load(), 1);
}

TEST(KeepMinimumSize, GrowsOnlyWhatIsBelowTheMinimum) {
  FakeWindow win;
  win.bounds = {10, 20, 600, 700};
  keepMinimumSize(win, 720, 600);
  // Only the width was short, 600 against 720; the height of 700 and the corner stay.
  EXPECT_EQ(win.bounds, (Bounds{10, 20, 720, 700}));
  keepMinimumSize(win, 440, 240);
  EXPECT_EQ(win.bounds, (Bounds{10, 20, 720, 700}));
}

}  // namespace
}  // namespace tandrel::cmd_app
