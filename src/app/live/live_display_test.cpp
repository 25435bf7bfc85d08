// The live display against the Node fake core's loopback display: frames
// taken with rising sequences, inputs in order, the clipboard, the answers
// and streams that end the run with their sentence, and a full input queue.
#include "app/live/live_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "app/map/map.h"
#include "app/root/problem.h"
#include "app/testing/cores.h"
#include "app/testing/loop.h"
#include "base/sync.h"
#include "base/testing/temp_dir.h"
#include "corehost/host.h"
#include "corehost/test_util.h"
#include "coreproc/trust_store.h"
#include "store/capture/project_view.h"

namespace tandrel::app {
namespace {

using base::testing::TempDir;
using coreproto::DisplayInput;

// Forty-eight characters is the length the display accepts: the answers with tokens of 47 and 49
// further down both end the run as invalid.
const std::string kToken(48, 'T');

// Gives the whole file as text. A file that cannot be opened gives an empty string rather than an
// error, so a search for the token in it finds nothing.
std::string readDisplayFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One fake core serving a display with the given behaviours, and a display
// over it whose run records how it was stopped.
struct liveFixture {
  // Declared first, so it is destroyed last: the log, trust store, project and core all live under
  // this directory. The log path below is also built from it, so it must stay after it.
  TempDir dir;
  testing::Loop loop;
  std::shared_ptr<coreproc::TrustStore> trust = std::make_shared<coreproc::TrustStore>(dir / "trust");
  std::unique_ptr<corehost::Supervisor> sup;
  std::shared_ptr<corehost::Session> session;
  std::shared_ptr<LiveDisplay> display;
  std::optional<std::string> stopped;  // the sentence the run was stopped with
  int shown = 0;
  std::string log = dir / "calls.log";
  // Run on the writer's thread before it first takes inputs.
  std::function<void(const base::Context&)> writerStarts;

  // Writes the fake core to disk, loads it, opens a session and makes the display, but does not
  // start it, so a test can still set writerStarts. The callbacks below capture this, so a fixture
  // must not be copied or moved.
  explicit liveFixture(std::string behaviours, bool input_only = false) {
    corehost::Options o;
    o.Trust = trust;
    o.LogDir = dir / "logs";
    o.OutRoot = dir / "runs";
    o.CacheRoot = dir / "cache";
    o.CaptureRoot = dir / "captures";
    o.ShutdownWait = corehost::Duration(500);
    sup = std::make_unique<corehost::Supervisor>(o);
    std::filesystem::create_directories(dir / "proj");
    dir.Write("display.json", behaviours);
    // Both paths are baked into the manifest, so it must be written before LoadCore reads the
    // directory. The log is how tests see what reached the core; display.json is how they choose
    // its behaviour.
    dir.Write("core/tandrel-core.toml",
              corehost::testing::fakeManifest({"--log", log, "--display", dir / "display.json"}));
    coreproc::CoreLoad load = coreproc::LoadCore(dir / "core", "installed");
    if (!load.core) throw std::runtime_error("the fake core does not load");
    auto s = sup->Session(*load.core, corehost::Project{dir / "proj", "", nullptr, std::nullopt});
    EXPECT_TRUE(s) << s.error().Message();
    session = *s;
    // Whatever the two verbs need trust for is allowed here, before the display makes its first
    // call with either of them.
    for (std::string_view verb : {"mirror/display", "mirror/clipboard"}) {
      auto needed = session->TrustNeeded(verb, {});
      EXPECT_TRUE(needed);
      for (const auto& r : *needed) EXPECT_TRUE(trust->Allow(r, "person:test"));
    }
    LiveRun run;
    // Holds its own reference to the session, so a call running on a worker does not depend on the
    // fixture's pointer.
    run.Call = [s = session](const base::Context& ctx, std::string_view verb, const base::RawJson& params) {
      return s->Call(ctx, verb, params);
    };
    run.JobID = "job-1";
    run.Post = loop.Poster();
    // Plays the run's owner: it keeps the sentence, then ends the display. End is therefore
    // reached from inside the display's own error handling, and again from the destructor.
    run.Stop = [this](std::string sentence) {
      stopped = sentence;
      display->End();
    };
    run.Shown = [this] { ++shown; };
    run.InputOnly = input_only;
    // Looks writerStarts up when the writer starts, not when the run is built, so a test may set
    // it after construction. It is read on the writer's thread and so must be set before
    // startLiveDisplay.
    run.WriterStarts = [this](const base::Context& ctx) {
      if (writerStarts) writerStarts(ctx);
    };
    display = LiveDisplay::Make(std::move(run));
  }
  // The display ends first, while the loop its workers post to and the session they call still
  // exist. Many tests have ended it already, so End has to bear being called again.
  ~liveFixture() {
    display->End();
    loop.Stop();
    (void)session->Shutdown(base::Background());
  }

  // Reads the log afresh each time and returns the params of the matching calls in log order. The
  // result grows as the core writes, so a predicate has to call it again on every look.
  std::vector<base::JsonValue> calls(std::string_view method) {
    std::vector<base::JsonValue> out;
    for (const base::JsonValue& c : testing::CoreCalls(log)) {
      if (c.value("method", "") == method) out.push_back(c["params"]);
    }
    return out;
  }
  // The assertion returns only from this helper. After a wait that times out the test is marked
  // failed, but its next lines still run.
  void waitFor(const std::function<bool()>& pred, std::string_view what) {
    base::Status st = loop.RunUntil(pred, what);
    ASSERT_TRUE(st) << st.error().Message();
  }
  // The token never leaves the token line: not into a sentence, nor the core's log.
  void expectTokenKept() {
    if (stopped) {
      EXPECT_EQ(stopped->find(kToken), std::string::npos);
    }
    EXPECT_EQ(readDisplayFile(session->LogPath()).find(kToken), std::string::npos);
    EXPECT_EQ(readDisplayFile(log).find(kToken), std::string::npos);  // the calls and inputs that reached the core
  }
};

// Takes extra as bare JSON members without a leading comma, and the values are strings even for
// numbers. Passing "displayFrames":"4" gives an object with displayToken, displayHeight "64" and
// displayFrames "4"; an empty extra adds no comma.
std::string behaviours(std::string extra) {
  return "{\"displayToken\":\"" + kToken + "\",\"displayHeight\":\"64\"" + (extra.empty() ? "" : "," + extra) + "}";
}

// A display of frames, and an input-only one whose inputs are numbered.
struct displayKind {
  std::string_view name;
  bool input_only;
};
constexpr displayKind kDisplayKinds[] = {{"frames", false}, {"input only", true}};

TEST(LiveDisplay, TakesRisingFramesOnceEachAndStartsOnce) {
  liveFixture f(behaviours("\"displayFrames\":\"4\""));
  f.display->startLiveDisplay();
  // The second start must do nothing, which the count of one "mirror/display" call below proves.
  f.display->startLiveDisplay();
  std::vector<uint64_t> seqs;
  f.waitFor(
      [&] {
        // There is one latest slot, so a frame may be replaced before it is taken: sequences 1, 3,
        // 4 are as good as 1, 2, 3, 4. That is why the test asks for rising numbers ending at 4
        // and not for four frames.
        if (LiveFrame fr = f.display->TakeLiveFrame()) {
          EXPECT_EQ(fr->Image.Width, 540);
          EXPECT_EQ(fr->Image.Height, 64);
          EXPECT_EQ(fr->W, 1080);
          EXPECT_EQ(fr->H, 2340);
          seqs.push_back(fr->Seq);
          f.display->ReleaseLiveFrame(std::move(fr));
        }
        return !seqs.empty() && seqs.back() == 4;
      },
      "the fourth frame");
  for (size_t i = 1; i < seqs.size(); ++i) EXPECT_GT(seqs[i], seqs[i - 1]);
  EXPECT_GE(f.shown, 1);
  // No new frame: nothing to take.
  EXPECT_EQ(f.display->TakeLiveFrame(), nullptr);
  EXPECT_EQ(f.calls("mirror/display").size(), 1u);
  f.display->End();
  // The streamed value is read only when the check fails, which is just when stopped holds one.
  EXPECT_FALSE(f.stopped) << *f.stopped;
  f.expectTokenKept();
}

TEST(LiveDisplay, FloorHoldsBackOlderFrames) {
  liveFixture f(behaviours("\"displayFrames\":\"2\""));
  f.display->startLiveDisplay();
  f.waitFor([&] { return f.shown > 0; }, "a frame");
  // Two frames are sent, so neither reaches a floor of 100. The refused take must leave the
  // waiting frame in its slot, since lowering the floor to 0 has to make it available again
  // without the core sending more.
  f.display->showFrom(100);
  f.loop.RunUntilIdle();
  EXPECT_EQ(f.display->TakeLiveFrame(), nullptr);
  f.display->showFrom(0);
  f.waitFor([&] { return f.display->TakeLiveFrame() != nullptr; }, "the frame past the floor");
}

TEST(LiveDisplay, InputsArriveInOrderAndClipboardFollowsThem) {
  for (const displayKind& c : kDisplayKinds) {
    SCOPED_TRACE(c.name);
    liveFixture f(behaviours(""), c.input_only);
    f.display->startLiveDisplay();
    f.waitFor([&] { return f.display->Connected() && f.shown > 0; }, "the display");
    // The three moves in a row may merge into the last, (13, 23), while the final move has a text
    // before it and stays apart. It is also the only input at (1, 2), so seeing it means all the
    // earlier ones have arrived.
    std::vector<DisplayInput> sent = {
        {.Kind = "down", .X = 10, .Y = 20, .Button = 1}, {.Kind = "move", .X = 11, .Y = 21},
        {.Kind = "move", .X = 12, .Y = 22},             {.Kind = "move", .X = 13, .Y = 23},
        {.Kind = "up", .X = 13, .Y = 23, .Button = 1},  {.Kind = "key", .Key = "enter"},
        {.Kind = "text", .Text = "hello"},              {.Kind = "move", .X = 1, .Y = 2}};
    for (const DisplayInput& in : sent) EXPECT_TRUE(f.display->SendLive(in));
    EXPECT_FALSE(f.display->SendLive({.Kind = "warp"}));  // refused by its checks

    // Inputs on a frame display carry no number; on an input-only one they
    // are numbered from 1, a merged move keeping the number of the one it replaced.
    std::vector<std::string> want;
    for (const DisplayInput& in : sent) want.push_back(*base::ToJson(in));
    want = testing::MergedMoves(want);
    std::vector<std::string> got;
    std::vector<uint64_t> seqs;
    // Clears the number so that an input read back compares equal to the one sent, whose Sequence
    // was left at 0.
    auto unnumbered = [](DisplayInput d) {
      d.Sequence = 0;
      return *base::ToJson(d);
    };
    f.waitFor(
        [&] {
          got.clear();
          seqs.clear();
          for (const base::JsonValue& in : f.calls("display/input")) {
            DisplayInput d;
            EXPECT_TRUE(base::FromJson(in.dump(), d));
            seqs.push_back(d.Sequence);
            got.push_back(unnumbered(d));
          }
          return !got.empty() && got.back() == want.back();
        },
        "the last input");
    // How many moves merge depends on how fast the writer empties the queue, so between six and
    // eight inputs can arrive. Merging both sides the same way makes the comparison independent of
    // that timing.
    EXPECT_EQ(testing::MergedMoves(got), want);
    for (size_t i = 0; i < seqs.size(); ++i) {
      if (c.input_only) {
        // Compares with 0 for the first input and with the one before for the rest, so a repeated
        // or falling number fails.
        EXPECT_EQ(seqs[i] > (i == 0 ? 0 : seqs[i - 1]), true) << i;
      } else {
        EXPECT_EQ(seqs[i], 0u);
      }
    }
    if (c.input_only) {
      EXPECT_EQ(seqs.front(), 1u);
    }

    std::optional<std::string> text;
    f.display->CopyLive(false, [&](std::string t, base::Status st) {
      EXPECT_TRUE(st) << st.error().Message();
      text = t;
    });
    f.waitFor([&] { return text.has_value(); }, "the clipboard");
    auto copies = f.calls("mirror/clipboard");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].value("jobId", ""), "job-1");
    if (!c.input_only) {
      EXPECT_FALSE(copies[0].contains("afterInput"));
      // The fake core puts the afterInput it was given into its answer, and 0 when there was none,
      // so the text shows what the copy was ordered after.
      EXPECT_EQ(*text, "copied after 0");
    } else {
      // The copy comes after the last input numbered.
      EXPECT_EQ(copies[0].value("afterInput", uint64_t{0}), seqs.back());
      EXPECT_EQ(*text, "copied after " + std::to_string(seqs.back()));
    }
    // Emptied so that the next wait sees the cut's answer and not the copy's. The log keeps both
    // calls, which is why the cut is read at index 1.
    text.reset();
    f.display->CopyLive(true, [&](std::string t, base::Status) { text = t; });
    f.waitFor([&] { return text.has_value(); }, "the cut");
    EXPECT_TRUE(f.calls("mirror/clipboard").at(1).value("cut", false));
    EXPECT_TRUE(text->starts_with("cut after "));
    EXPECT_FALSE(f.stopped);
    f.expectTokenKept();
  }
}

TEST(LiveDisplay, AKeyQueuedBeforeTheStopReachesTheDevice) {
  for (const displayKind& c : kDisplayKinds) {
    SCOPED_TRACE(c.name);
    liveFixture f(behaviours(""), c.input_only);
    // The writer is held until the stop has ended the display: its wait on
    // the end is registered after the display's own, so it runs after it.
    base::Signal holding;
    // The signal is captured by copy, and raising the copy wakes the wait on the original. Holding
    // is raised only once the wait on the end is registered, so a test that has seen it knows End
    // cannot slip in before.
    f.writerStarts = [&](const base::Context& ctx) {
      base::Signal stopped;
      base::Context::Registration reg = ctx.OnDone([stopped] { stopped.Raise(); });
      holding.Raise();
      stopped.Wait();
    };
    f.display->startLiveDisplay();
    f.waitFor([&] { return f.display->Connected() && f.shown > 0 && holding.Raised(); }, "the held writer");
    // Enter is queued while the writer is held, End cancels the context and so releases it, and
    // only then is the key sent. The second key comes after End and must be refused, so the core
    // sees exactly one.
    ASSERT_TRUE(f.display->SendLive({.Kind = "key", .Key = "enter"}));
    f.display->End();
    EXPECT_FALSE(f.display->SendLive({.Kind = "key", .Key = "back"}));  // after the stop
    std::vector<std::string> keys;
    f.waitFor(
        [&] {
          keys.clear();
          for (const base::JsonValue& in : f.calls("display/input")) keys.push_back(in.value("key", ""));
          return !keys.empty();
        },
        "the key sent before the stop");
    EXPECT_EQ(keys, std::vector<std::string>{"enter"});
    EXPECT_FALSE(f.stopped);
  }
}

TEST(LiveDisplay, ClipboardWaitsForTheDisplayAndEndsWithTheRun) {
  liveFixture f(behaviours(""));
  std::optional<std::string> err;
  // An empty string means success and no value means no answer yet. The checks follow CopyLive
  // with no turn of the loop between, so both refusals must call done before CopyLive returns.
  auto keep = [&](std::string, base::Status st) { err = st ? "" : PlainError(st); };
  f.display->CopyLive(false, keep);
  EXPECT_EQ(err, "Live is still starting.");
  f.display->End();
  f.display->CopyLive(true, keep);
  EXPECT_EQ(err, "Live has stopped.");
  f.display->startLiveDisplay();  // never after the end
  f.loop.RunUntilIdle();
  EXPECT_TRUE(f.calls("mirror/display").empty());
}

TEST(LiveDisplay, AClipboardCallOutlivedByItsRunStillAnswers) {
  liveFixture f(behaviours(""));
  f.display->startLiveDisplay();
  f.waitFor([&] { return f.display->Connected(); }, "the display");
  std::optional<std::string> err;
  f.display->CopyLive(false, [&](std::string, base::Status st) { err = st ? "" : PlainError(st); });
  // The loop does not run between the copy and the end, so an answer posted to it is delivered
  // after the run is over. The caller must still get one, and it is the stop's sentence.
  f.display->End();
  f.waitFor([&] { return err.has_value(); }, "the answer");
  EXPECT_EQ(*err, "Live has stopped.");
}

TEST(LiveDisplay, BadAnswersAndStreamsStopTheRunWithTheirSentence) {
  struct Case {
    std::string_view name;
    std::string extra;
    std::string sentence;  // the whole sentence, or its start when it ends in "…"
    bool input_only = false;
  };
  const std::string bad = "Live display: Invalid live display address";
  const std::string header = "Live display: Read live display: invalid display frame header";
  // The cases go from the answer to the stream: a host or token that is refused, a rendering mode
  // that differs from the one asked for in either direction, a failed connection, then bad or cut
  // frame data.
  for (const Case& c : {
           Case{"host localhost", "\"displayHost\":\"localhost\"", bad},
           Case{"host ::1", "\"displayHost\":\"::1\"", bad},
           Case{"host 127.0.0.2", "\"displayHost\":\"127.0.0.2\"", bad},
           Case{"token of 47", "\"displayTokenLength\":\"47\"", bad},
           Case{"token of 49", "\"displayTokenLength\":\"49\"", bad},
           Case{"input-only answered", "\"displayInputOnly\":\"true\"",
                "Live display: The web core does not support native Live rendering"},
           Case{"input-only asked, frames answered", "\"displayInputOnly\":\"false\"",
                "Live display: The web core does not support native Live rendering", true},
           Case{"nothing listening", "\"displayNoListen\":\"true\"", "Live display: Dial tcp 127.0.0.1:…"},
           Case{"another magic", "\"displayMagic\":\"QZD2\"", header},
           Case{"a frame too big", "\"displayHuge\":\"true\"", header},
           Case{"cut mid-frame", "\"displayCut\":\"true\"", "Live display: Read live display: unexpected EOF"},
       }) {
    SCOPED_TRACE(c.name);
    liveFixture f(behaviours(c.extra), c.input_only);
    f.display->startLiveDisplay();
    f.waitFor([&] { return f.stopped.has_value(); }, "the stop");
    if (c.sentence.ends_with("…")) {
      // The ellipsis is three bytes in UTF-8, so dropping three leaves the fixed start of the
      // sentence. What follows begins with a port, which a test cannot know beforehand.
      EXPECT_TRUE(f.stopped->starts_with(c.sentence.substr(0, c.sentence.size() - 3))) << *f.stopped;
    } else {
      EXPECT_EQ(*f.stopped, c.sentence);
    }
    EXPECT_EQ(f.display->TakeLiveFrame(), nullptr);
    f.expectTokenKept();
  }
}

TEST(LiveDisplay, NoFrameEverShowsNothingAndEndsQuietly) {
  liveFixture f(behaviours("\"displayFrames\":\"0\""));
  f.display->startLiveDisplay();
  // With no frames shown never rises, so the token line in the core's log is what tells that the
  // connection is up.
  f.waitFor([&] { return f.display->Connected() && !f.calls("display/token").empty(); }, "the token line");
  EXPECT_TRUE(f.calls("display/token")[0].value("ok", false));
  // Lets anything already posted run, so that a wrong Shown or Stop would be counted before the
  // checks.
  f.loop.RunUntilIdle();
  EXPECT_EQ(f.display->TakeLiveFrame(), nullptr);
  EXPECT_EQ(f.shown, 0);
  f.display->End();
  f.loop.RunUntilIdle();
  EXPECT_FALSE(f.stopped);
}

TEST(LiveDisplay, AFullQueueStopsTheRunButAMoveStillMerges) {
  liveFixture f(behaviours("\"displayStopReading\":\"true\""));
  f.display->startLiveDisplay();
  f.waitFor([&] { return f.display->Connected() && f.shown > 0; }, "the display");
  // Big texts fill the socket until the writer waits; then the queue fills.
  // A slow writer (under instrumentation) can let the queue fill before the
  // socket has, and then take the whole queue at once: the queue only counts
  // as stuck once it has stayed full for a while.
  const DisplayInput big{.Kind = "text", .Text = std::string(16384, 'a')};
  bool stuck = false;
  for (int round = 0; round < 1000 && !stuck; ++round) {
    // Fills to 63 of 64 and no further. Only this thread adds inputs and the writer can only lower
    // the count, so these sends cannot overflow the queue. Both loops are bounded, so a writer
    // that never blocks fails the test instead of hanging it.
    for (int i = 0; i < 100000 && f.display->Waiting() < kLiveInputQueue - 1; ++i) {
      ASSERT_TRUE(f.display->SendLive(big));
    }
    stuck = true;
    // Twenty looks 25 ms apart mean the count must hold at 63 for about half a second. One look
    // that finds it changed starts another round of filling.
    for (int look = 0; look < 20 && stuck; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      stuck = f.display->Waiting() == kLiveInputQueue - 1;
    }
  }
  ASSERT_TRUE(stuck) << "the writer never waited on a full socket";
  ASSERT_EQ(f.display->Waiting(), kLiveInputQueue - 1);
  // This move follows a text, so it has nothing to merge with and takes the 64th place. The next
  // one replaces it, which is why a full queue still accepts it.
  EXPECT_TRUE(f.display->SendLive({.Kind = "move", .X = 1, .Y = 1}));
  EXPECT_TRUE(f.display->SendLive({.Kind = "move", .X = 2, .Y = 2}));  // merged: still 64
  EXPECT_EQ(f.display->Waiting(), kLiveInputQueue);
  EXPECT_FALSE(f.stopped);
  // A key cannot merge, so it would be the 65th. Stop must have run by the time SendLive returns,
  // as the loop gets no turn before the check.
  EXPECT_FALSE(f.display->SendLive({.Kind = "key", .Key = "back"}));
  ASSERT_TRUE(f.stopped);
  EXPECT_EQ(*f.stopped, "");  // the run stops without a display error
  EXPECT_FALSE(f.display->SendLive({.Kind = "key", .Key = "back"}));
}

TEST(LatestLiveFrame, TakesTheRunsNewestAfterFrame) {
  store::ProjectView view;
  // Also files the frame under its ID in the view, so that the loose walk below can refer to the
  // same f2.
  auto frame = [&](std::string id, std::string run, std::string phase) {
    auto f = std::make_shared<store::FrameView>();
    f->ID = std::move(id);
    f->RunID = std::move(run);
    f->Phase = std::move(phase);
    view.Frames[f->ID] = f;
    return f;
  };
  auto step = [&](std::string id, std::string run, int64_t seq, std::shared_ptr<store::FrameView> after) {
    store::StepView s;
    s.ID = std::move(id);
    s.RunID = std::move(run);
    s.Seq = seq;
    s.After = std::move(after);
    return s;
  };
  store::JourneyView j;
  store::Walk w;
  // Only f1 and f2 qualify: f3 has the phase "before", f4 belongs to another run though its step
  // does not, and s9 is a step of another run. Of the two, f2 has the higher Seq.
  w.Steps = {step("s1", "live", 1, frame("f1", "live", "after")), step("s2", "live", 2, frame("f2", "live", "settled")),
             step("s3", "live", 3, frame("f3", "live", "before")), step("s4", "live", 4, frame("f4", "other", "after")),
             step("s9", "other", 9, frame("f9", "other", "after"))};
  j.Walks.push_back(w);
  view.Journeys.push_back(j);
  store::Walk loose;
  // Repeats s2 and adds s5, which has the highest Seq of the live run but no after-frame. It must
  // be passed over, not followed as a null pointer or taken to mean that there is no frame.
  loose.Steps = {step("s2", "live", 2, view.Frames["f2"]), step("s5", "live", 5, nullptr)};
  view.Unassigned.push_back(loose);
  Map map;
  for (std::string id : {"f1", "f2", "f9"}) {
    MapFrame mf;
    mf.ID = "canvas-" + id;
    mf.FrameID = id;
    map.Frames.push_back(mf);
  }
  MapFrame out;
  ASSERT_TRUE(latestLiveFrame(&view, &map, "live", out));
  EXPECT_EQ(out.ID, "canvas-f2");
  // Out still holds canvas-f2 from the call before, so the empty ID afterwards shows that a failed
  // lookup clears it.
  EXPECT_FALSE(latestLiveFrame(&view, &map, "", out));
  EXPECT_EQ(out.ID, "");
  EXPECT_FALSE(latestLiveFrame(nullptr, &map, "live", out));
  // Removes f2 and leaves f1. The answer must be false: an older frame is not put in place of the
  // newest.
  map.Frames.erase(map.Frames.begin() + 1);  // the newest has no map frame
  EXPECT_FALSE(latestLiveFrame(&view, &map, "live", out));
}

TEST(LiveTypingRefusal, KeepsWhatTheDeviceCannotTake) {
  struct Case {
    std::string_view name;
    std::string platform;
    bool text_safe_only;
    DisplayInput in;
    std::string_view want;
  };
  // The length and character limits apply to Android only, with 1024 bytes the last length
  // accepted. A tab is refused although it is ASCII. On a device that keeps typed text, text must
  // be marked Safe whatever the platform, and inputs other than text pass.
  const Case cases[] = {
      {"1024 ASCII bytes", "android", false, {.Kind = "text", .Text = std::string(1024, 'a')}, ""},
      {"1025 bytes", "android", false, {.Kind = "text", .Text = std::string(1025, 'a')}, kLiveAsciiOnly},
      {"a tab", "android", false, {.Kind = "text", .Text = "a\tb"}, kLiveAsciiOnly},
      {"an accented letter", "android", false, {.Kind = "text", .Text = "caf\xc3\xa9"}, kLiveAsciiOnly},
      {"an accented letter on iOS", "ios", false, {.Kind = "text", .Text = "caf\xc3\xa9"}, ""},
      {"unmarked on a keeping device", "ios", true, {.Kind = "text", .Text = "hi"}, kLiveKeepTyped},
      {"marked safe on a keeping device", "android", true, {.Kind = "text", .Text = "hi", .Safe = true}, ""},
      {"not text", "android", true, {.Kind = "key", .Key = "enter"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(liveTypingRefusal(c.platform, c.text_safe_only, c.in), c.want);
  }
}

}  // namespace
}  // namespace tandrel::app
