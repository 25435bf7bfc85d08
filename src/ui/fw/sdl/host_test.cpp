// The window host without a display (SDL's offscreen video), driven through
// its test driver's socket.
#include "ui/fw/sdl/host.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include <SDL.h>
#include <SDL_syswm.h>

#include "base/testing/temp_dir.h"
#include "ui/fw/sdl/driver.h"

namespace tandrel::ui::fw {
namespace {

// Returns -1 when nothing accepts the connection at path; otherwise the caller owns the descriptor
// and closes it.
int Connect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends line as it stands, so the caller adds the newline that ends a command, then blocks until
// one answer line has come or the peer closes. An empty line sends nothing and just reads. On a
// close it returns whatever had arrived, perhaps an empty string.
std::string Exchange(int fd, const std::string& line) {
  if (!line.empty()) {
    size_t off = 0;
    while (off < line.size()) {
      // send may take only part of a long line, hence the loop. MSG_NOSIGNAL turns a peer that has
      // already closed into an error return instead of a SIGPIPE that would end the test process.
      ssize_t n = send(fd, line.data() + off, line.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }
  std::string out;
  // Reading a byte at a time stops exactly at the newline, so nothing of a later answer is
  // swallowed and lost between calls.
  char c;
  while (recv(fd, &c, 1, 0) == 1 && c != '\n') out += c;
  return out;
}

// Gives each test a started host with one 320 by 200 window holding a clickable box and a text
// field. The view's handlers write what they receive into the members, which a test reads once
// Drive has returned.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be set before Host::Start, which starts SDL's video and picks the driver from it.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto h = Host::Start({.bands = 4});
    ASSERT_TRUE(h.has_value()) << h.error().Message();
    host_ = std::move(*h);
    WindowOptions o;
    o.title = "host test";
    o.size = {320, 200};
    auto w = host_->Open(o, [this](Ui& ui) {
      Style s;
      s.width = 100;
      s.height = 40;
      s.background = Color::Rgb(0x2a7ae2);
      ui.Box("button", s).OnClick([this] { clicks_++; });
      Node& field = ui.Box("field", s);
      field.Focusable();
      // Focus from the start lets typed text, compositions and chords reach the field without a
      // click on it first.
      field.auto_focus = true;
      field.text_input = true;
      field.OnText([this](std::string_view t) { typed_ += t; });
      // A composition replaces the one before it, while finished text is appended to typed_.
      field.on_compose = [this](std::string_view t, int) { composing_ = t; };
      field.OnKey([this](const KeyEvent& k) {
        // Only presses are kept, so a chord's release adds no second entry. Ctrl+K is recorded as
        // "K/2": the key, then the modifier bits.
        if (k.down) keys_.push_back(k.key + "/" + std::to_string(k.mods));
        return true;
      });
    });
    ASSERT_TRUE(w.has_value()) << w.error().Message();
  }

  // Runs the loop on this thread while body talks to it from another.
  void Drive(const std::function<void()>& body) {
    // The test's own thread becomes the loop thread, so body may block on answers without stalling
    // frames. A failed ASSERT inside body returns only from body, so Stop still runs and Run ends.
    // The jthread joins as Drive returns, after which results can be read without a lock. The host
    // takes no posts after this.
    std::jthread client([&] {
      body();
      host_->Stop();
    });
    host_->Run();
  }

  std::unique_ptr<Host> host_;
  int clicks_ = 0;
  std::string typed_, composing_;
  std::vector<std::string> keys_;
};

TEST_F(HostTest, DriverSendsInputThroughTheEventQueue) {
  base::testing::TempDir tmp;
  // The test does not create the drive folder: StartDriver does, and the permissions are checked
  // below.
  const std::string sock = tmp.Path() + "/drive/ui.sock";
  auto d = StartDriver(*host_, sock, {});
  ASSERT_TRUE(d.has_value()) << d.error().Message();
  // Set before the loop starts, so no other thread can be reading it.
  host_->Windows().front()->driver_lists = [] {
    return std::map<std::string, std::vector<std::string>>{{"kinds", {"map", "tasks"}}};
  };
  // Masking with perms::all leaves the nine access bits; they must come to 0700, the owner alone.
  EXPECT_EQ(std::filesystem::status(tmp.Path() + "/drive").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  std::vector<std::string> answers;
  Drive([&] {
    int fd = Connect(sock);
    ASSERT_GE(fd, 0);
    // One connection carries all the commands in turn, so an answer's index is its command's
    // place: 0 for idle, 4 for the good click, 5 for the missing key, 9 for tree. The three sent
    // after the loop land at 10, 11 and 12. Bad commands in the middle also show that an error
    // does not end the connection.
    for (const char* line :
         {R"({"cmd":"idle"})", R"({"cmd":"type","text":"héllo"})", R"({"cmd":"compose","text":"にほ","cursor":2})",
          R"({"cmd":"key","chord":"Ctrl+K"})", R"({"cmd":"click","key":"button"})",
          R"({"cmd":"click","key":"nothing"})", "not json", R"({"cmd":"dance"})",
          R"({"cmd":"shot","file":"/no/such/folder/x.png"})", R"({"cmd":"tree"})"})
      answers.push_back(Exchange(fd, std::string(line) + "\n"));
    const std::string shot = tmp.Path() + "/shot.png";
    answers.push_back(Exchange(fd, R"({"cmd":"shot","file":")" + shot + "\"}\n"));
    answers.push_back(Exchange(fd, R"({"cmd":"presented"})" "\n"));
    // 71680 bytes without a newline: the driver has to refuse by length, since the end of the line
    // never comes. It goes last, so no later command depends on the connection afterwards.
    answers.push_back(Exchange(fd, std::string(70 * 1024, 'x')));
    close(fd);
  });
  ASSERT_EQ(answers.size(), 13u);
  // The first frame's time is on the monotonic clock other processes read.
  auto presented = nlohmann::json::parse(answers[11]);
  EXPECT_GE(presented.value("frames", 0), 1) << answers[11];
  const int64_t first = presented.value("firstNs", int64_t{0});
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  EXPECT_GT(first, 0);
  // The clock is read after the answer came, so the first frame cannot be later than it. A time
  // taken from the wall clock would be far larger than one counted from boot and fail here.
  // Widening tv_sec before multiplying keeps the nanoseconds in 64 bits.
  EXPECT_LE(first, int64_t{now.tv_sec} * 1000000000 + now.tv_nsec);
  EXPECT_EQ(answers[0], R"({"ok":true})");
  // The click on "button" counts once; the one on "nothing" must not land anywhere.
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(typed_, "héllo");
  EXPECT_EQ(composing_, "にほ");
  ASSERT_EQ(keys_.size(), 1u);
  EXPECT_EQ(keys_[0], "K/2");
  EXPECT_NE(answers[5].find("no element with key"), std::string::npos) << answers[5];
  EXPECT_NE(answers[6].find("not a JSON command"), std::string::npos) << answers[6];
  EXPECT_NE(answers[7].find("unknown command"), std::string::npos) << answers[7];
  EXPECT_NE(answers[8].find("no folder"), std::string::npos) << answers[8];
  auto tree = nlohmann::json::parse(answers[9]);
  // The view adds the button before the field, so it is the first child.
  EXPECT_EQ(tree["windows"][0]["tree"]["children"][0]["key"], "button");
  // What the program tells the driver about the window comes with its tree.
  EXPECT_EQ(tree["windows"][0]["lists"]["kinds"], nlohmann::json::array({"map", "tasks"}));
  auto shot = nlohmann::json::parse(answers[10]);
  EXPECT_EQ(shot.value("width", 0), 320) << answers[10];
  EXPECT_NE(answers[12].find("64 KiB"), std::string::npos) << answers[12];
  // The shot is what the last frame's list paints in-process.
  auto read = Picture::ReadPng(tmp.Path() + "/shot.png");
  ASSERT_TRUE(read.has_value());
  Picture mine = host_->Windows().front()->Render();
  ASSERT_EQ(read->pixels.size(), mine.pixels.size());
  // The view draws the same boxes whatever clicks_ or typed_ hold, so the picture rendered now can
  // be compared with the earlier shot pixel for pixel.
  EXPECT_EQ(read->pixels, mine.pixels);
}

TEST_F(HostTest, OneDropHandsItsFilesOnTogether) {
  std::vector<std::vector<std::string>> got;
  host_->on_files_dropped = [&](Window&, std::vector<std::string> paths) { got.push_back(std::move(paths)); };
  const uint32_t window = host_->Windows().front()->id();
  Drive([&] {
    // Plays the sequence SDL sends for one drop: a begin, an event for each file, a complete. The
    // host has to gather the files between the two ends.
    auto push = [&](uint32_t type, const char* file) {
      SDL_Event e{};
      e.type = type;
      e.drop.windowID = window;
      // SDL2 leaves it to the receiver of a drop event to release the name with SDL_free, so it
      // must come from SDL's allocator and not be a literal.
      e.drop.file = file ? SDL_strdup(file) : nullptr;
      SDL_PushEvent(&e);
    };
    push(SDL_DROPBEGIN, nullptr);
    push(SDL_DROPFILE, "/tmp/a.png");
    push(SDL_DROPFILE, "/tmp/b c.png");
    push(SDL_DROPCOMPLETE, nullptr);
    std::promise<void> seen;
    // Without this wait, Stop could end the loop before the queued drop was handled.
    host_->AfterEvents([&] { seen.set_value(); });
    seen.get_future().wait();
  });
  // No element of this window takes files, so the program's handler gets them.
  ASSERT_EQ(got.size(), 1u);
  // One call with both paths, in the order dropped, and the space in the second kept.
  EXPECT_EQ(got[0], (std::vector<std::string>{"/tmp/a.png", "/tmp/b c.png"}));
}

// A wheel points the way the content scrolls to: SDL's x is positive to the
// right already, its y positive away from the person; Shift turns a plain
// wheel sideways.
TEST(HostWheel, DeltasPointTheWayTheyScroll) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  auto h = Host::Start({.bands = 2});
  ASSERT_TRUE(h.has_value()) << h.error().Message();
  Host& host = **h;
  std::vector<Point> got;
  WindowOptions o;
  o.size = {64, 64};
  ASSERT_TRUE(host.Open(o, [&](Ui& ui) {
                    Style s;
                    s.width = 64;
                    s.height = 64;
                    ui.Box("all", s).OnWheel([&](const WheelEvent& e) {
                      got.push_back({e.dx, e.dy});
                      return true;
                    });
                  }).has_value());
  struct Case {
    std::string_view name;
    float x, y;
    SDL_Keymod mods;
    Point want;
  };
  // One notch is 40 points. Without Shift the result is {40x, -40y}, so y = -1 gives {0, 40}.
  // Shift alone moves the vertical part across: y = -1 gives {40, 0}. With Ctrl held as well the
  // wheel stays vertical: y = 1 gives {0, -40}.
  const Case cases[] = {
      {"scroll right", 1, 0, KMOD_NONE, {40, 0}},
      {"scroll left", -1, 0, KMOD_NONE, {-40, 0}},
      {"scroll down", 0, -1, KMOD_NONE, {0, 40}},
      {"Shift and down: right", 0, -1, KMOD_LSHIFT, {40, 0}},
      {"Shift and up: left", 0, 1, KMOD_LSHIFT, {-40, 0}},
      {"Ctrl and Shift keep the wheel's way", 0, 1, SDL_Keymod(KMOD_LSHIFT | KMOD_LCTRL), {0, -40}},
  };
  const uint32_t window = host.Windows().front()->id();
  std::jthread client([&] {
    for (const Case& c : cases) {
      std::promise<void> seen;
      host.Post([&] {
        // A wheel event carries no modifiers of its own; SDL holds them as global state. Each case
        // therefore sets them on the loop and waits for its event to be handled before the next
        // case changes them.
        SDL_SetModState(c.mods);
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = window;
        e.wheel.preciseX = c.x;
        e.wheel.preciseY = c.y;
        e.wheel.x = int(c.x);
        e.wheel.y = int(c.y);
        SDL_PushEvent(&e);
        // Called after the push, so the promise is met only once the wheel event has been through
        // the loop.
        host.AfterEvents([&] { seen.set_value(); });
      });
      seen.get_future().wait();
    }
    host.Stop();
  });
  host.Run();
  client.join();
  // The modifier state belongs to the whole process, so it is cleared for tests that run later.
  SDL_SetModState(KMOD_NONE);
  // One handler call per case; the loop below pairs got and cases by index and relies on equal
  // lengths.
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(got[i].x, cases[i].want.x);
    EXPECT_EQ(got[i].y, cases[i].want.y);
  }
}

TEST_F(HostTest, DriverRefusesAnotherUsersPeer) {
  base::testing::TempDir tmp;
  const std::string sock = tmp.Path() + "/drive/ui.sock";
  DriverOptions o;
  // Replaces the lookup of the peer's uid with one that differs from ours, so the refusal can be
  // tested without a second account.
  o.peer_uid = [](int) { return geteuid() + 1; };
  auto d = StartDriver(*host_, sock, o);
  ASSERT_TRUE(d.has_value());
  std::string answer;
  Drive([&] {
    int fd = Connect(sock);
    ASSERT_GE(fd, 0);
    answer = Exchange(fd, R"({"cmd":"click","key":"button"})" "\n");
    close(fd);
  });
  EXPECT_NE(answer.find("another user"), std::string::npos) << answer;
  // The peer is told why, but its click is not carried out.
  EXPECT_EQ(clicks_, 0);
}

TEST_F(HostTest, DriverFolderMustBePrivate) {
  base::testing::TempDir tmp;
  std::filesystem::create_directory(tmp.Path() + "/open");
  // Set explicitly because the umask may narrow what create_directory gives. With 0755 others can
  // list and enter the folder, and the driver declines to start there.
  std::filesystem::permissions(tmp.Path() + "/open", std::filesystem::perms(0755));
  EXPECT_FALSE(StartDriver(*host_, tmp.Path() + "/open/ui.sock", {}).has_value());
  unsetenv("TANDREL_UI_DRIVE");
  auto off = StartDriverFromEnvironment(*host_);
  ASSERT_TRUE(off.has_value());
  // Being off is a success holding a null pointer, so a caller checks the pointer as well as the
  // result.
  EXPECT_EQ(off->get(), nullptr);  // off unless the variable is set
}

TEST_F(HostTest, PostedClosuresRunOnTheLoopAndRedraw) {
  std::vector<int> order;
  std::thread::id loop_thread = std::this_thread::get_id(), ran_on;
  Drive([&] {
    for (int i = 0; i < 100; ++i)
      host_->Post([&, i] {
        order.push_back(i);
        ran_on = std::this_thread::get_id();
      });
    std::promise<void> done;
    // Closures run in the order posted, so when this one runs the hundred before it are done.
    host_->Post([&] { done.set_value(); });
    done.get_future().wait();
  });
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(ran_on, loop_thread);
  EXPECT_FALSE(host_->Post([] {}));  // the loop has stopped
}

}  // namespace
}  // namespace tandrel::ui::fw

namespace tandrel::ui::fw {
namespace {

// A painter that asks for a later repaint gets paint-only frames: the tree is
// not rebuilt for them, so a heartbeat can outlive the last rebuild.
TEST(HostFrames, RepaintAfterPaintsWithoutRebuilding) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  auto h = Host::Start({.bands = 2});
  ASSERT_TRUE(h.has_value()) << h.error().Message();
  Host& host = **h;
  int builds = 0, paints = 0;
  WindowOptions o;
  o.size = {64, 64};
  ASSERT_TRUE(host.Open(o, [&](Ui& ui) {
                    ++builds;
                    Style s;
                    s.width = 10;
                    s.height = 10;
                    ui.Custom("beat", s, [&](Painter& p, const Rect&) {
                      // The first five paints each ask for another and the sixth ends the loop.
                      // Nothing here posts or sends input, so the painter's request is what brings
                      // the next frame.
                      if (++paints == 6) host.Stop();
                      else p.RepaintAfter(5);
                    });
                  }).has_value());
  host.Run();
  EXPECT_EQ(paints, 6);
  // Had each repaint rebuilt the tree, builds would have kept up with paints.
  EXPECT_LT(builds, paints);
}

// Window facts and events: a resize from code comes back as the window's
// event, a move by another X client too (under Xvfb, ctest
// ui_fw.xvfb.HostWindows; offscreen video has no other client), and the
// usable bounds of the display hold the window.
TEST(HostWindows, MovesResizesAndUsableBounds) {
  // The 0 keeps a driver already named in the environment, which lets this test run under X11. A
  // test that forced offscreen earlier in the same process would decide it too.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  // Declared before the host, which keeps a pointer to it, so it is destroyed after the host.
  FixedPreferences prefs;
  auto h = Host::Start({.bands = 1, .preferences = &prefs});
  ASSERT_TRUE(h.has_value()) << h.error().Message();
  Host& host = **h;
  std::vector<Point> moves;
  std::vector<Size> sizes;
  WindowOptions o;
  o.size = {320, 200};
  auto w = host.Open(o, [&](Ui& ui) {
    Style root;
    root.axis = Axis::Row;
    root.width = 320;
    root.height = 200;
    ui.Row("root", root);
  });
  ASSERT_TRUE(w.has_value()) << w.error().Message();
  Window& win = **w;
  std::promise<void> moved;
  win.on_move = [&](Point p) {
    moves.push_back(p);
    if (p == Point{70, 90}) moved.set_value();
  };
  const bool x11 = std::string(SDL_GetCurrentVideoDriver()) == "x11";
  win.on_resize = [&](Size s) { sizes.push_back(s); };

  // For the client thread only: on the loop thread the wait would block the very loop that has to
  // meet the promise.
  auto after_events = [&] {
    std::promise<void> done;
    host.AfterEvents([&] { done.set_value(); });
    done.get_future().wait();
  };
  Rect usable, bounds;
  std::string title;
  std::jthread client([&] {
    after_events();  // the first frame is laid out
    host.Post([&] { win.SetBounds({30, 40, 300, 180}); });
    after_events();
    if (x11) {
      // A move from code is known already and raises no event: another X
      // client moves the window, as a window manager or a person would.
      std::promise<unsigned long> id;
      // The window is looked up on the loop thread and its X id handed back through the promise; 0
      // means there is none, and the move is skipped.
      host.Post([&] {
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo reads the version to learn which layout the caller was built with,
        // so it must be filled in first.
        SDL_VERSION(&info.version);
        SDL_Window* sw = SDL_GetWindowFromID(win.id());
        id.set_value(sw && SDL_GetWindowWMInfo(sw, &info) ? info.info.x11.window : 0);
      });
      const unsigned long xid = id.get_future().get();
      // The wait has a limit, so a move that never arrives fails the check on moves below instead
      // of hanging the test.
      if (xid != 0 && std::system(("xdotool windowmove " + std::to_string(xid) + " 70 90").c_str()) == 0)
        moved.get_future().wait_for(std::chrono::seconds(10));
      after_events();
      // Puts the window back after the outside move, so the same bounds are expected under either
      // driver.
      host.Post([&] { win.SetBounds({30, 40, 300, 180}); });
      after_events();
    }
    host.Post([&] {
      bounds = win.Bounds();
      usable = win.UsableBounds(bounds);
      // The window manager draws the title: the host marks its hidden characters.
      win.SetTitle(std::string("sh\u202Epo\u202C \0end", 15));
      title = SDL_GetWindowTitle(SDL_GetWindowFromID(win.id()));
    });
    after_events();
    host.Stop();
  });
  host.Run();
  client.join();
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), (Size{300, 180}));
  // Offscreen video has no other client to move the window.
  if (x11) {
    EXPECT_NE(std::find(moves.begin(), moves.end(), Point{70, 90}), moves.end());
  }
  EXPECT_EQ(bounds, (Rect{30, 40, 300, 180}));
  EXPECT_GT(usable.w, 0);
  EXPECT_TRUE(usable.Contains({bounds.x, bounds.y})) << usable.x << "," << usable.y << " " << usable.w << "x" << usable.h;
  // The NUL is spelled out too, so "end" survives the passage through SDL's C string.
  EXPECT_EQ(title, "sh⟦U+202E⟧po⟦U+202C⟧ ⟦U+0000⟧end");
}

// A change of the preferences rebuilds the windows with the new values, and
// nothing else need wake the loop for it.
TEST(HostFrames, APreferenceChangeRebuildsWithTheNewValues) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  FixedPreferences prefs;
  auto h = Host::Start({.bands = 1, .preferences = &prefs});
  ASSERT_TRUE(h.has_value()) << h.error().Message();
  Host& host = **h;
  std::vector<Preferences> built;
  // Declared after prefs and the host, so it is joined before either is destroyed.
  std::jthread changer;
  WindowOptions o;
  o.size = {64, 64};
  ASSERT_TRUE(host.Open(o, [&](Ui& ui) {
                    built.push_back({ui.Dark(), ui.HighContrast(), ui.ReduceMotion()});
                    // The first build starts the change on another thread, once. The loop ends
                    // only when a build sees dark on, so a change that failed to wake it would
                    // leave Run waiting.
                    if (built.size() == 1) changer = std::jthread([&] { prefs.Set({true, true, true}); });
                    else if (built.back().dark) host.Stop();
                  }).has_value());
  host.Run();
  // At least two, not exactly: another build may come before the change is seen, so only the first
  // and last are compared.
  ASSERT_GE(built.size(), 2u);
  EXPECT_EQ(built.front(), Preferences{});
  EXPECT_EQ(built.back(), (Preferences{true, true, true}));
}

}  // namespace
}  // namespace tandrel::ui::fw
