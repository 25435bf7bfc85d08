// The walk-by-hand panel: box sizes, presses turned into inputs, the words
// of its status lines, the question's checks and the panel in a harness with
// real picture files, background decodes and a fake clock.
#include "ui/mirror/mirror.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/testing/temp_dir.h"
#include "ui/fw/testing/harness.h"
#include "ui/mirror/testing/pages.h"
#include "uiscene/encode.h"

namespace tandrel::ui::mirror {
namespace {

using std::chrono::milliseconds;

// Covers both limits of the box and the degenerate sizes. A 1080 by 1920 frame would be 594 high
// at full width, so it is cut to 560 and narrows to 315; 1920 by 1080 keeps the full 334 and is
// 187.875 high.
TEST(Box, KeepsThePictureShapeWithinTheColumn) {
  struct Case {
    std::string_view name;
    int64_t w, h;
    float box_w, box_h;
  };
  const Case cases[] = {
      {"phone portrait", 1080, 2400, 252, 560},
      {"tall phone", 1080, 1920, 315, 560},
      {"landscape", 1920, 1080, 334, 187.875f},
      {"square", 800, 800, 334, 334},
      {"one pixel wide", 1, 100000, 0.0056f, 560},
      {"one pixel high", 100000, 1, 334, 0.00334f},
      {"no size", 0, 0, 334, 334},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Box b = BoxFor(c.w, c.h);
    EXPECT_FLOAT_EQ(b.w, c.box_w);
    EXPECT_FLOAT_EQ(b.h, c.box_h);
    // The expected scale clamps the size the way BoxFor does, so the frame without a size gives 1
    // / 334 and not zero.
    EXPECT_DOUBLE_EQ(b.scaleX, static_cast<double>(std::max<int64_t>(c.w, 1)) / b.w);
    EXPECT_DOUBLE_EQ(b.scaleY, static_cast<double>(std::max<int64_t>(c.h, 1)) / b.h);
  }
}

// Checks the limits of time and distance from both sides, and the releases that must send nothing.
TEST(Released, TurnsAPressIntoTapLongPressOrSwipe) {
  const Time t0(std::chrono::seconds(1'700'000'000));
  struct Case {
    std::string_view name;
    int held_ms;
    fw::Point up;
    // Stands for a pointer that strayed too far earlier in the press, whatever the release point
    // says.
    bool moved = false;
    int button = 1;
    bool cancel = false;
    std::string_view kind;  // "" : nothing is sent
    int64_t duration = 0;
  };
  // All presses start at (100, 100). Ending at x 112 is exactly 12 units away and still a tap,
  // while 113 makes a swipe. A tap reports a duration of 0 however long it was held; the other
  // kinds report the held time.
  const Case cases[] = {
      {"quick press", 120, {100, 100}, false, 1, false, "tap", 0},
      {"held 499 ms", 499, {100, 100}, false, 1, false, "tap", 0},
      {"held 500 ms", 500, {100, 100}, false, 1, false, "longPress", 500},
      {"12 units away", 100, {112, 100}, false, 1, false, "tap", 0},
      {"13 units right", 100, {113, 100}, false, 1, false, "swipe", 100},
      {"13 units up", 100, {100, 87}, false, 1, false, "swipe", 100},
      {"out and back", 300, {100, 100}, true, 1, false, "swipe", 300},
      {"right button", 100, {100, 100}, false, 3, false, "", 0},
      {"cancelled", 100, {100, 100}, false, 1, true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MirrorHit hit;
    hit.Label = "Sign in";
    // The two axes have different scales, so a mix-up between them would show: a release at (113,
    // 100) must give (282.5, 300).
    const press p{hit, 100, 100, t0, c.moved, 2.5, 3};
    fw::PointerEvent up;
    up.kind = c.cancel ? fw::PointerEvent::Cancel : fw::PointerEvent::Up;
    up.button = c.button;
    const auto in = released(p, up, c.up, t0 + milliseconds(c.held_ms));
    // The time and position are those of a valid tap here, so the button or the cancel alone is
    // what suppresses the input.
    if (c.kind.empty()) {
      EXPECT_FALSE(in);
      continue;
    }
    ASSERT_TRUE(in);
    EXPECT_EQ(in->Kind, c.kind);
    EXPECT_EQ(in->DurationMs, c.duration);
    EXPECT_EQ(in->DeviceType, "mouse");
    EXPECT_EQ(in->Pressed, t0);
    EXPECT_EQ(in->Hit.Label, "Sign in");
    if (c.kind == "swipe") {
      EXPECT_FLOAT_EQ(in->To.x, c.up.x * 2.5f);
      EXPECT_FLOAT_EQ(in->To.y, c.up.y * 3);
    }
  }
  // Without a held press even an ordinary release gives nothing.
  fw::PointerEvent up;
  up.kind = fw::PointerEvent::Up;
  EXPECT_FALSE(released(std::nullopt, up, {0, 0}, t0));
}

// Pins which words win when several parts of the state are set at once.
TEST(Words, StatusFollowsTheWalk) {
  struct Case {
    std::string_view name;
    MirrorState s;
    std::string_view want;
  };
  // Starts every case from an open, running walk, so a case states just what differs from that.
  auto st = [](auto f) {
    MirrorState s;
    s.Open = true;
    s.Running = true;
    f(s);
    return s;
  };
  const Case cases[] = {
      {"one step ready", st([](MirrorState& s) {
         s.Ready = true;
         s.Steps = 1;
       }),
       "Recording · 1 step"},
      {"many steps ready", st([](MirrorState& s) {
         s.Ready = true;
         // Large enough to show the thousands separator as well as the plural.
         s.Steps = 1234;
       }),
       "Recording · 1,234 steps"},
      {"ended", st([](MirrorState& s) {
         // With an outcome set and the walk no longer running, the line says that it ended and
         // keeps the step count.
         s.Running = false;
         s.Outcome = "done";
         s.Steps = 1234;
       }),
       "Ended · 1,234 steps"},
      {"tapped", st([](MirrorState& s) {
         s.Ready = true;
         s.Pressed.Found = true;
         s.Pressed.Label = "Sign in";
       }),
       "Tapped “Sign in”"},
      {"found without a label", st([](MirrorState& s) {
         s.Ready = true;
         s.Steps = 2;
         // An element without a label has no words to show, so the line falls back to the step
         // count.
         s.Pressed.Found = true;
       }),
       "Recording · 2 steps"},
      {"not ready", st([](MirrorState& s) { s.Pressed.Found = true; }), "Waiting for the screen…"},
      {"sending", st([](MirrorState& s) {
         s.Ready = true;
         // Sending outranks the labelled element: the line waits for the screen instead of naming
         // the tap.
         s.Sending = true;
         s.Pressed.Found = true;
         s.Pressed.Label = "x";
       }),
       "Waiting for the screen…"},
      {"not running", st([](MirrorState& s) {
         // Neither running nor ended with an outcome, which leaves the bare count; zero takes the
         // plural.
         s.Running = false;
         s.Steps = 0;
       }),
       "0 steps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statusWords(c.s), c.want);
  }
}

// The kind of input picks the closing words, with an unknown kind worded as a tap, and the flag
// picks between a ready screen and one that kept moving.
TEST(Words, TimingNamesTheNewestInput) {
  struct Case {
    std::string_view name;
    MirrorTiming t;
    std::string_view want;
  };
  // Times are shown in seconds with one decimal: 840 ms reads 0.8 and 3460 ms reads 3.5. The exact
  // halfway value 1250 ms reads 1.2, not 1.3.
  const Case cases[] = {
      {"settled tap", {"tap", 840, true}, "Ready 0.8 s after the tap"},
      {"unknown kind", {"pinch", 1250, true}, "Ready 1.2 s after the tap"},
      {"back", {"back", 2000, true}, "Ready 2.0 s after Back"},
      {"moving swipe",
       {"swipe", 3460, false},
       "The screen kept moving; shown 3.5 s after the swipe"},
      {"typing", {"type", 100, true}, "Ready 0.1 s after the typing"},
      {"long press",
       {"longPress", 100, false},
       "The screen kept moving; shown 0.1 s after the long press"},
  };
  MirrorState s;
  // A walk with no timings yet has no timing line at all.
  EXPECT_EQ(timingWords(s), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The earlier entry is there to be ignored; if it were used, the words would speak of 0.0 s.
    s.Timings = {{"tap", 1, true}, c.t};
    EXPECT_EQ(timingWords(s), c.want);
  }
}

TEST(Words, SentencesAndClock) {
  // An exclamation mark, a question mark and an ellipsis count as endings, so no full stop is
  // added after them. Blank input stays empty and does not become a lone full stop.
  const std::pair<std::string_view, std::string_view> sentences[] = {
      {"core crashed", "Core crashed."},
      {"  stopped!  ", "Stopped!"},
      {"Why?", "Why?"},
      {"wait…", "Wait…"},
      {"   ", ""},
      {"done.", "Done."},
  };
  for (auto [in, want] : sentences) EXPECT_EQ(sentence(in), want) << in;
  // Rounding comes before the split into minutes, so 59.6 s reads 1:00 and never 0:60. Minutes are
  // not carried into hours: three hours read 180:00.
  const std::pair<int64_t, std::string_view> clocks[] = {{7'000, "0:07"},
                                                         {59'600, "1:00"},
                                                         {725'000, "12:05"},
                                                         {4'500'000, "75:00"},
                                                         {10'800'000, "180:00"}};
  for (auto [ms, want] : clocks) EXPECT_EQ(clock(milliseconds(ms)), want) << ms;
}

// Builds a target from the fields that lacks() is tested on; the others keep their defaults.
sheets::CaptureTarget target(std::string id, bool mirror, bool ready, std::string missing) {
  sheets::CaptureTarget t;
  t.ID = std::move(id);
  t.Mirror = mirror;
  t.Ready = ready;
  t.Missing = std::move(missing);
  return t;
}

// An empty text means that the walk can start. The number of checks is compared as well, since the
// rows are returned beside the words.
TEST(Question, LacksNamesWhatKeepsTheWalkFromStarting) {
  // The general sentence expected when nothing more specific is given.
  const std::string missing = "A required tool for recording by hand is missing on this computer.";
  sheets::DoctorRow adb{"adb", "fail", "", "", "", "", true};
  struct Case {
    std::string_view name;
    sheets::CaptureQuestion q;
    std::string want;
    size_t checks;
  };
  auto q = [](std::vector<sheets::CaptureTarget> ts, std::string chosen) {
    sheets::CaptureQuestion out;
    out.Targets = std::move(ts);
    out.Target = std::move(chosen);
    return out;
  };
  // This target has both its own words and a failing check, so the case shows that the two are
  // taken from the same target.
  sheets::CaptureTarget with_tools = target("b", true, false, "Install the emulator");
  with_tools.Tools = {true, {adb}, {}};
  // These two questions have no targets, so the question's own tools decide. They differ in the
  // first flag alone: with it false, the failing row is not reported.
  sheets::CaptureQuestion tools_failed;
  tools_failed.Tools = {true, {adb}, {}};
  sheets::CaptureQuestion tools_not_run;
  tools_not_run.Tools = {false, {adb}, {}};
  // Without a choice one ready target is enough to start. A chosen target that cannot be walked by
  // hand is passed over, so the words come from the second one although the chosen one is ready.
  const Case cases[] = {
      {"chosen ready", q({target("a", true, true, ""), target("b", true, false, "x")}, "a"), "", 0},
      {"chosen lacking without words", q({target("a", true, false, "")}, "a"), missing, 0},
      {"none chosen, second has words", q({target("a", true, false, ""), with_tools}, ""),
       "Install the emulator", 1},
      {"none chosen, one ready",
       q({target("a", true, false, "x"), target("b", true, true, "")}, ""), "", 0},
      {"chosen not by hand", q({target("a", false, true, ""), target("b", true, false, "y")}, "a"),
       "y", 0},
      {"no walk-by-hand target, tools failed", tools_failed, missing, 1},
      {"no walk-by-hand target, tools not run", tools_not_run, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [words, checks] = lacks(c.q);
    EXPECT_EQ(words, c.want);
    EXPECT_EQ(checks.size(), c.checks);
  }
}

// A declared line that repeats the notice is left out, which keeps the same words from showing
// twice; with an empty notice both lines appear.
TEST(Question, DeclaredTextAndRoom) {
  sheets::CaptureQuestion q;
  q.Declared = {"network: localhost", "Declared by capture.json."};
  q.Notice = "Declared by capture.json.";
  EXPECT_EQ(declaredText(q), "network: localhost");
  q.Notice = "";
  EXPECT_EQ(declaredText(q), "network: localhost\nDeclared by capture.json.");

  // Nothing has been measured yet in a fresh panel, and the room is then the full 360.
  Panel p;
  EXPECT_EQ(runsRoom(p), 360);
  p.window.height = 600;
  p.panel.height = 500;
  // The panel without its open body takes 500 - 200 = 300. A 600 high window less that 300 and a
  // further 74 leaves 226.
  p.runs.height = 200;
  EXPECT_EQ(runsRoom(p), 226);
  // The same sum would be negative for this window, so the lower limit of 96 applies; the very
  // tall window below meets the upper limit of 360.
  p.window.height = 300;
  EXPECT_EQ(runsRoom(p), 96);
  p.window.height = 2000;
  EXPECT_EQ(runsRoom(p), 360);
}

// Closures the panel posts from its background reads, run by the test.
struct Posted {
  // Guards the queue, which the reading threads fill while the test thread empties it.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> q;
  Panel::Post post() {
    // The closure keeps a pointer to this object, so it must outlive every panel that posts
    // through it.
    return [this](std::function<void()> f) {
      std::lock_guard l(mu);
      q.push_back(std::move(f));
      cv.notify_all();
    };
  }
  // Runs the next posted closure, waiting for the read to post it.
  bool RunOne() {
    std::unique_lock l(mu);
    // The time limit turns a read that never posts into a failed assertion instead of a test that
    // hangs.
    if (!cv.wait_for(l, std::chrono::seconds(20), [&] { return !q.empty(); })) return false;
    auto f = std::move(q.front());
    q.pop_front();
    // Released before the closure runs, so other reads can post meanwhile and the closure itself
    // could post without a deadlock.
    l.unlock();
    f();
    return true;
  }
};

// A running walk with a panel, its state and recorded inputs. The member order matters: the panel
// is destroyed, joining its reads, before the queue they post to and the directory they read from,
// and the harness that draws it goes first of all.
struct Walk {
  base::testing::TempDir tmp;
  Posted posted;
  Time now{std::chrono::seconds(1'700'000'000)};
  // The panel's clock reads the member above, so a test lets time pass by adding to now.
  Panel panel{posted.post(), [this] { return now; }};
  MirrorState state;
  Ops ops;
  std::vector<MirrorInput> sent;
  int hits = 0;
  // A pointer, so that a test can switch the view to another state record.
  const MirrorState* followed = &state;
  fw::testing::Harness h{[this](fw::Ui& ui) { View(ui, panel, followed, ops); }, {900, 820}};

  Walk() {
    state.Open = true;
    state.Running = true;
    state.Ready = true;
    // Finds an element everywhere and echoes the coordinates it was given, which lets tests check
    // the conversion from box units to picture pixels. The count shows whether it was asked at
    // all.
    ops.HitMirror = [this](double x, double y) {
      ++hits;
      MirrorHit hit;
      hit.X = x;
      hit.Y = y;
      hit.Found = true;
      hit.FrameSHA = state.Frame ? state.Frame->SHA : "";
      return hit;
    };
    ops.SendMirror = [this](const MirrorInput& in) { sent.push_back(in); };
  }
  // Writes a real file for the background read to decode. The temporary stream closes at the end
  // of its statement, so the file is complete before its path is returned.
  std::string Picture(std::string name) {
    const std::string path = tmp.Path() + "/" + name;
    std::ofstream(path, std::ios::binary) << *uiscene::EncodePNG(testing::PhoneScreen(108, 240));
    return path;
  }
  // The frame claims 1080 by 2400 although the file is a tenth of that each way; the box and the
  // coordinates follow the frame's numbers. Each sequence number gets its own SHA.
  void Show(int64_t seq, std::string path) {
    state.Frame = MirrorFrame{seq, std::move(path), "sha" + std::to_string(seq), 1080, 2400};
  }
  // Turns an offset from the picture box's corner into a window position. The box must have been
  // laid out by an earlier step.
  fw::Point Box(float dx, float dy) {
    auto f = h.Find("mirror-device");
    return {f->bounds.x + dx, f->bounds.y + dy};
  }
  void Pointer(fw::PointerEvent::Kind kind, fw::Point at, int button = 1) {
    fw::PointerEvent e;
    e.kind = kind;
    e.at = at;
    e.button = button;
    h.Pointer(e);
  }
};

// Takes presses through the whole view, from the pointer event to the input handed to SendMirror.
TEST(Device, PressesBecomeInputsOnTheShownFrame) {
  Walk w;
  w.Show(1, w.Picture("f1.png"));
  // The first step starts the read, RunOne() stores its picture, and the second step shows it.
  // Before that second step the box takes no presses.
  w.h.Step();
  ASSERT_TRUE(w.posted.RunOne());
  w.h.Step();
  EXPECT_EQ(w.h.Find("mirror-device")->label, "Device frame 1, 1080x2400 pixels");
  EXPECT_EQ(w.h.Find("mirror-device")->bounds.w, 252);

  struct Case {
    std::string_view name;
    int held_ms;
    fw::Point to;
    std::string_view kind;
    int64_t duration;
  };
  const Case cases[] = {
      {"tap at 499 ms", 499, {50, 50}, "tap", 0},
      {"long press at 500 ms", 500, {50, 50}, "longPress", 500},
      {"swipe of 13 units", 80, {63, 50}, "swipe", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.sent.clear();
    w.Pointer(fw::PointerEvent::Down, w.Box(50, 50));
    // The clock moves between press and release, and this difference alone separates the tap from
    // the long press.
    w.now += milliseconds(c.held_ms);
    w.Pointer(fw::PointerEvent::Move, w.Box(c.to.x, c.to.y));
    w.Pointer(fw::PointerEvent::Up, w.Box(c.to.x, c.to.y));
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0].Kind, c.kind);
    EXPECT_EQ(w.sent[0].DurationMs, c.duration);
    // The hit is taken where the press began: 50 units across a 252 unit box is about 214.3
    // picture pixels.
    EXPECT_NEAR(w.sent[0].Hit.X, 50 * 1080.0 / 252, 1e-3);
    if (c.kind == "swipe") {
      // The swipe ends a quarter of the way across, 63 of 252 units, which is pixel 270.
      EXPECT_NEAR(w.sent[0].To.x, 63 * 1080.0 / 252, 1e-3);
    }
  }

  // A swipe that leaves the box still ends with the release outside it.
  w.sent.clear();
  w.Pointer(fw::PointerEvent::Down, w.Box(50, 50));
  w.Pointer(fw::PointerEvent::Move, w.Box(-40, 50));
  w.Pointer(fw::PointerEvent::Up, w.Box(-40, 50));
  ASSERT_EQ(w.sent.size(), 1u);
  EXPECT_EQ(w.sent[0].Kind, "swipe");

  // Nothing is pressed by another button, before the device is ready, or
  // while the newest frame's picture is still loading.
  w.sent.clear();
  // Compared at the end to show that refused presses do not even look for an element.
  const int hits = w.hits;
  w.Pointer(fw::PointerEvent::Down, w.Box(50, 50), 3);
  w.Pointer(fw::PointerEvent::Up, w.Box(50, 50), 3);
  w.state.Ready = false;
  // The pointer handler holds a copy of the state from its build, so a change counts only after
  // another step.
  w.h.Step();
  w.Pointer(fw::PointerEvent::Down, w.Box(50, 50));
  w.Pointer(fw::PointerEvent::Up, w.Box(50, 50));
  w.state.Ready = true;
  w.Show(2, w.Picture("f2.png"));
  // The first picture is still on screen after this step, but it no longer belongs to the newest
  // frame.
  w.h.Step();
  EXPECT_EQ(w.h.Find("mirror-device")->label, "Device frame 2, 1080x2400 pixels, loading");
  w.Pointer(fw::PointerEvent::Down, w.Box(50, 50));
  w.Pointer(fw::PointerEvent::Up, w.Box(50, 50));
  EXPECT_TRUE(w.sent.empty());
  EXPECT_EQ(w.hits, hits);
  // Both pictures are kept until the next decode replaces the older one.
  ASSERT_TRUE(w.posted.RunOne());
  w.h.Step();
  // The first picture was the shown one when the second landed, so it was spared. The step
  // afterwards made the second one shown.
  EXPECT_EQ(w.panel.bitmaps.size(), 2u);
  EXPECT_EQ(w.panel.shown, w.state.Frame->Image);
}

// Follows the failure through three rounds, more than are needed, to show that the retry does not
// repeat.
TEST(Device, AnUnreadablePictureIsRetriedOnce) {
  struct Case {
    std::string_view name;
    bool running;
    // The first read counts too: two means one retry and one means none.
    int reads;
  };
  const Case cases[] = {{"while running", true, 2}, {"after the walk ended", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Walk w;
    w.state.Running = c.running;
    if (!c.running) w.state.Outcome = "stopped";
    // The file is never written, so every read of it fails.
    w.Show(4, w.tmp.Path() + "/missing.png");
    const std::string unreadable =
        "Device frame 4, 1080x2400 pixels. Couldn't read screen; taps disabled";
    int reads = 0;
    w.h.Step();
    for (int round = 0; round < 3; ++round) {
      // A path marked as loading means a read is in flight, and its result must be run before the
      // next build can show the failure.
      if (!w.panel.loading.empty()) {
        ASSERT_TRUE(w.posted.RunOne());
        ++reads;
      }
      w.h.Step();
      EXPECT_EQ(w.h.Find("mirror-device")->label, unreadable);
      EXPECT_TRUE(w.h.FindText("Couldn't read screen"));
      // The step before this set the retry for 400 ms later. At 399 ms nothing may be loading; the
      // last millisecond starts the second read in the running case.
      w.h.Step(1, 399);
      EXPECT_TRUE(w.panel.loading.empty()) << "no retry before 400 ms";
      w.h.Step(1, 1);
    }
    EXPECT_EQ(reads, c.reads);
    // With no picture for the newest frame, a press on the box must not reach the device.
    w.Pointer(fw::PointerEvent::Down, w.Box(50, 50));
    w.Pointer(fw::PointerEvent::Up, w.Box(50, 50));
    EXPECT_TRUE(w.sent.empty());
  }
}

// Follows the typing row from refused sends to its removal at the end of the walk.
TEST(Device, TypingAndBack) {
  Walk w;
  w.Show(1, w.Picture("f1.png"));
  w.h.Step();
  ASSERT_TRUE(w.posted.RunOne());
  w.h.Step();
  ASSERT_TRUE(w.h.Click("mirror-type"));
  EXPECT_TRUE(w.sent.empty()) << "an empty field types nothing";
  // Set straight into the panel's field, the same string that the text input edits.
  w.panel.text = "hello";
  w.state.Ready = false;
  w.h.Step();
  ASSERT_TRUE(w.h.Click("mirror-type"));
  ASSERT_TRUE(w.h.Click("mirror-back"));
  EXPECT_TRUE(w.sent.empty()) << "nothing goes before the device is ready";
  // A refused send must not cost the user the typed text.
  EXPECT_EQ(w.panel.text, "hello");
  w.state.Ready = true;
  w.h.Step();
  ASSERT_TRUE(w.h.Click("mirror-type"));
  // Back is clicked with no step after typing, and the order of the two inputs must hold.
  ASSERT_TRUE(w.h.Click("mirror-back"));
  ASSERT_EQ(w.sent.size(), 2u);
  EXPECT_EQ(w.sent[0].Kind, "type");
  EXPECT_EQ(w.sent[0].Text, "hello");
  EXPECT_FALSE(w.sent[0].Safe);
  EXPECT_EQ(w.sent[0].DeviceType, "keyboard");
  EXPECT_EQ(w.sent[1].Kind, "back");
  EXPECT_EQ(w.panel.text, "");

  w.panel.text = "secret";
  w.h.Step();
  ASSERT_TRUE(w.h.Click("mirror-safe"));
  ASSERT_TRUE(w.h.Click("mirror-type"));
  ASSERT_EQ(w.sent.size(), 3u);
  EXPECT_TRUE(w.sent[2].Safe);
  // The keep choice falls back to off after one send, so later text is not kept by accident.
  EXPECT_FALSE(w.panel.safe);

  // Stop clears the field at once; after the end the typing row is gone.
  w.panel.text = "half";
  w.ops.StopMirror = [&] {};
  w.h.Step();
  ASSERT_TRUE(w.h.Click("mirror-stop"));
  EXPECT_EQ(w.panel.text, "");
  // Stopping the walk in the state is what removes the row; the click itself had just emptied the
  // field.
  w.state.Running = false;
  w.state.Outcome = "stopped";
  w.h.Step();
  EXPECT_FALSE(w.h.Find("mirror-typing"));
  EXPECT_TRUE(w.h.Find("mirror-again"));
}

// For each stage of a walk, names elements that must be there and ones that must not.
TEST(Panel, HeaderAndBodyFollowTheState) {
  auto question = testing::Question();
  struct Case {
    std::string_view name;
    std::function<void(MirrorState&)> set;
    std::vector<std::string_view> present, absent;
  };
  const Case cases[] = {
      {"preparing",
       [](MirrorState& s) { s.Asking = true; },
       {"mirror-close", "mirror-preparing"},
       {"mirror-stop"}},
      {"question",
       [&](MirrorState& s) { s.Question = question; },
       {"mirror-line", "mirror-what-runs", "mirror-cancel", "mirror-start"},
       {"mirror-close", "mirror-missing"}},
      {"preparing failed",
       [](MirrorState& s) { s.Err = "core crashed"; },
       {"mirror-close", "mirror-error"},
       {"mirror-status"}},
      {"starting",
       [](MirrorState& s) {
         s.Running = true;
         s.Phase = "build";
         // Moves the start time off its default value, so the case has a start from which elapsed
         // time can be shown.
         s.Started = s.Started + std::chrono::seconds(1);
       },
       {"mirror-stop", "mirror-phases", "mirror-phase-copy", "mirror-elapsed"},
       {"mirror-close"}},
      {"ended",
       [](MirrorState& s) { s.Outcome = "stopped"; },
       {"mirror-again", "mirror-close", "mirror-status"},
       {"mirror-stop"}},
      {"closed", [](MirrorState& s) { s.Open = false; }, {}, {"mirror-panel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh panel for each case keeps anything remembered from one stage out of the next.
    Panel p;
    MirrorState s;
    s.Open = true;
    c.set(s);
    // The ops are empty, so drawing has to work without any of the callbacks set.
    fw::testing::Harness h([&](fw::Ui& ui) { View(ui, p, &s, {}); }, {900, 700});
    h.Step(2);
    for (auto k : c.present) EXPECT_TRUE(h.Find(k)) << k;
    for (auto k : c.absent) EXPECT_FALSE(h.Find(k)) << k;
  }
}

// The panel takes the keys as it opens: Escape, pressed at once, does what
// its Close does where it offers Close, and nothing while a walk runs.
TEST(Panel, EscapeDoesWhatItsCloseDoes) {
  struct Case {
    std::string_view name;
    std::function<void(MirrorState&)> set;
    // How many times the close callback must have run after a single Escape.
    int closed;
  } cases[] = {
      {"preparing", [](MirrorState& s) { s.Asking = true; }, 1},
      {"ended", [](MirrorState& s) { s.Outcome = "stopped"; }, 1},
      {"running", [](MirrorState& s) { s.Running = true; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel p;
    MirrorState s;
    s.Open = true;
    c.set(s);
    int closed = 0;
    Ops ops;
    ops.CloseMirror = [&] { closed++; };
    fw::testing::Harness h([&](fw::Ui& ui) { View(ui, p, &s, ops); }, {900, 700});
    h.Step(2);
    ASSERT_TRUE(h.Key("Escape").has_value());
    EXPECT_EQ(closed, c.closed);
  }
}

// Phases before the current one read as done and later ones have no description. A phase name
// outside the list marks none of them.
TEST(Panel, PhasesMarkDoneAndNow) {
  struct Case {
    std::string_view phase;
    std::vector<std::string_view> descriptions;  // copy, build, device, install, launch
  };
  const Case cases[] = {
      {"device", {"Done", "Done", "Now", "", ""}},
      {"copy", {"Now", "", "", "", ""}},
      {"warp", {"", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    Panel p;
    MirrorState s;
    s.Open = s.Running = true;
    s.Phase = std::string(c.phase);
    fw::testing::Harness h([&](fw::Ui& ui) { View(ui, p, &s, {}); }, {900, 700});
    h.Step(2);
    // In the same order as the expected descriptions, which are matched by position.
    const char* keys[] = {"copy", "build", "device", "install", "launch"};
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(h.Find("mirror-phase-" + std::string(keys[i]))->description, c.descriptions[i])
          << keys[i];
  }
}

TEST(Panel, LogShowsTheLastSixLines) {
  Panel p;
  p.showLog = true;
  MirrorState s;
  s.Open = s.Running = true;
  for (int i = 1; i <= 8; ++i) s.Log.push_back("line " + std::to_string(i));
  fw::testing::Harness h([&](fw::Ui& ui) { View(ui, p, &s, {}); }, {900, 700});
  h.Step(2);
  EXPECT_FALSE(h.FindText("line 2"));
  EXPECT_TRUE(h.FindText("line 3"));
  EXPECT_TRUE(h.FindText("line 8"));
}

// A question with a grant still needed must say so on its start button.
TEST(Panel, QuestionStartsWithTrustWhenNeeded) {
  auto q = testing::Question();
  sheets::Request r;
  r.Gate = "run-project";
  r.Project = "/home/dev/shop";
  r.Argv = q->Argv;
  r.Cwd = q->Cwd;
  q->Needed = {r};
  Panel p;
  MirrorState s;
  s.Open = true;
  s.Question = q;
  int started = 0;
  Ops ops;
  ops.StartMirror = [&](const sheets::CaptureQuestion& got) {
    // Compares addresses: the callback must receive the shown question itself and not a copy.
    EXPECT_EQ(&got, q.get());
    ++started;
  };
  fw::testing::Harness h([&](fw::Ui& ui) { View(ui, p, &s, ops); }, {900, 700});
  h.Step(2);
  EXPECT_EQ(h.Find("mirror-start")->label, "Trust and start recording by hand");
  EXPECT_FALSE(h.Find("mirror-start")->tooltip.empty());
  // The command and the declared lines are looked for only after the section has been opened.
  ASSERT_TRUE(h.Click("mirror-what-runs"));
  h.Step(2);
  EXPECT_TRUE(h.Find("mirror-argv"));
  EXPECT_TRUE(h.Find("mirror-declared"));
  ASSERT_TRUE(h.Click("mirror-start"));
  EXPECT_EQ(started, 1);

  // A new question folds What runs again; a lacking target disables Start.
  auto lacking = testing::Question();
  lacking->Targets[0].Ready = false;
  // Another question object replaces the first while the section is open, which is what must fold
  // it.
  s.Question = lacking;
  h.Step(2);
  EXPECT_FALSE(h.Find("mirror-argv"));
  EXPECT_TRUE(h.Find("mirror-missing"));
  EXPECT_FALSE(h.Find("mirror-start")->enabled);
}

// Combines a needed grant with tools that are not in order, since both can hold at once.
TEST(Panel, QuestionShowsGrantsAndFailingChecks) {
  auto q = testing::Question();
  sheets::Request core;
  core.Gate = "install-core";
  core.Core = sheets::CoreSubject{"expo", "1.2.0", "Expo", "https://example.com/expo.tgz", "ab12"};
  q->Needed = {core};
  sheets::CaptureTarget& t = q->Targets[0];
  t.Ready = false;
  // Left empty so that the general sentence about a missing tool has to appear.
  t.Missing = "";
  // One row for each outcome: the warning and the failure are listed, the passed one is not. The
  // warning also has a needed version, which its line must name.
  t.Tools = {true,
             {{"adb", "warn", "", "17", "", "", false}, {"avdmanager", "fail", "", "", "", "", true},
              {"bun", "ok", "1.1", "", "", "", false}},
             {}};
  Panel p;
  // Opened before the question is first seen, to show that the arrival of a question folds it.
  p.whatRuns = true;
  MirrorState s;
  s.Open = true;
  s.Question = q;
  fw::testing::Harness h([&](fw::Ui& ui) { View(ui, p, &s, {}); }, {900, 900});
  h.Step(2);
  EXPECT_FALSE(h.Find("mirror-argv")) << "a new question starts folded";
  EXPECT_TRUE(h.FindText("A required tool for recording by hand is missing on this computer."));
  EXPECT_TRUE(h.FindText("Android SDK: not found; needs 17"));
  EXPECT_TRUE(h.FindText("AVD manager: not found"));
  EXPECT_FALSE(h.Find("mirror-tool-bun")) << "a passed check is not listed";
  ASSERT_TRUE(h.Click("mirror-what-runs"));
  h.Step(2);
  EXPECT_TRUE(h.Find("mirror-grant-core-0"));
  EXPECT_TRUE(h.FindText("ab12"));
  EXPECT_TRUE(h.FindText("Trust and Start"));
  // The offer to trust does not override the missing tools, so Start stays disabled.
  EXPECT_FALSE(h.Find("mirror-start")->enabled);
}

// Copies must match the words as shown, not the raw values in the state.
TEST(Panel, ItsWordsCanBeSelectedAndCopied) {
  struct Case {
    std::string_view element, copied;
  };
  {
    SCOPED_TRACE("starting");
    Panel p;
    p.showLog = true;
    MirrorState s;
    s.Open = s.Running = true;
    s.Message = "Building the app";
    s.Log = {"gradle: task :app:assembleDebug"};
    // Shown as a sentence, so the copied text has a capital and a full stop that this value lacks.
    s.Err = "the emulator did not boot";
    s.Started = s.Started + std::chrono::seconds(1);
    fw::testing::Harness h([&](fw::Ui& ui) { View(ui, p, &s, {}); }, {900, 700});
    h.Step(2);
    const Case cases[] = {
        {"Building the app", "Building the app"},
        {"gradle: task :app:assembleDebug", "gradle: task :app:assembleDebug"},
        {"mirror-error", "The emulator did not boot."},
        {"mirror-elapsed", "<none>"},  // the clock is a plain text
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.element);
      EXPECT_EQ(h.CopyAll(k.element), k.copied);
    }
  }
  {
    SCOPED_TRACE("question");
    auto q = testing::Question();
    q->Targets[0].Ready = false;
    q->Targets[0].Missing = "Android SDK is missing.";
    q->Targets[0].Tools = {true, {{"adb", "fail", "", "", "", "", false}}, {}};
    Panel p;
    MirrorState s;
    s.Open = true;
    s.Question = q;
    fw::testing::Harness h([&](fw::Ui& ui) { View(ui, p, &s, {}); }, {900, 900});
    h.Step(2);
    // The project directory is part of the folded section, so it must be open before its text can
    // be copied.
    ASSERT_TRUE(h.Click("mirror-what-runs"));
    h.Step(2);
    const Case cases[] = {
        {"Android SDK is missing.", "Android SDK is missing."},
        {"Android SDK: not found", "Android SDK: not found"},
        {"/home/dev/shop", "/home/dev/shop"},
        {"mirror-notice", "Declared by capture.json. Not enforced."},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.element);
      EXPECT_EQ(h.CopyAll(k.element), k.copied);
    }
  }
}

// Covers both ways of dropping pictures: closing the walk, and following another state record.
TEST(Panel, AClosedOrNewWalkDropsItsPictures) {
  Walk w;
  w.Show(1, w.Picture("f1.png"));
  w.h.Step();
  ASSERT_TRUE(w.posted.RunOne());
  w.h.Step();
  ASSERT_EQ(w.panel.bitmaps.size(), 1u);
  // A read that lands after the walk closed is thrown away.
  w.Show(2, w.Picture("f2.png"));
  // This step starts the second read, and its result is left waiting in the queue while the walk
  // closes.
  w.h.Step();
  w.state.Open = false;
  w.h.Step();
  EXPECT_TRUE(w.panel.bitmaps.empty());
  EXPECT_TRUE(w.panel.shown.empty());
  // Runs the waiting result. Its generation is older than the panel's, so it is dropped and
  // nothing is stored.
  ASSERT_TRUE(w.posted.RunOne());
  EXPECT_TRUE(w.panel.bitmaps.empty());
  EXPECT_TRUE(w.panel.loading.empty());

  // A new walk's record drops the old walk's pictures and typed text.
  w.state.Open = true;
  // The same path is read again after reopening, since closing also cleared its loading mark.
  w.h.Step();
  ASSERT_TRUE(w.posted.RunOne());
  w.h.Step();
  ASSERT_EQ(w.panel.bitmaps.size(), 1u);
  w.panel.text = "typed";
  MirrorState next = w.state;
  // Without a frame no new read begins, so an empty set of pictures can only come from the drop.
  next.Frame.reset();
  // The walk stays open throughout; the change of record alone must clear the pictures and the
  // typed text.
  w.followed = &next;
  w.h.Step();
  EXPECT_TRUE(w.panel.bitmaps.empty());
  EXPECT_EQ(w.panel.text, "");
  EXPECT_GT(w.panel.frames, 0u);
}

}  // namespace
}  // namespace tandrel::ui::mirror
