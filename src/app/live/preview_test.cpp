// Live previews over the live core (the fake core's mirror and display) on
// the fake clock: the dwell, the start, the jump within a commit, what ends
// a preview, the reasons of screens that can't be previewed, and the plan
// that only the latest choice gets.
#include "app/capture/capturing.h"
#include "app/live/live_screens.h"
#include "app/live/preview.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "app/live/mirror.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/testing/cores.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;

// Drives previews from choice to end against an installed fake core, and checks both what the
// views report and what the core was asked to do. The fixture builds a repo, ingests three runs
// and opens the project; its helpers choose a frame, move the fake clock past the dwell and pump
// the loop until a preview or a reason shows. The log of calls to the core is the evidence for
// what was started, moved or cancelled, and in which order. A step in a test is therefore select,
// advance, run the loop, then look. The first test needs none of this and checks the wording of a
// reason alone.
TEST(PreviewLine, TheFirstLineCutToFitAReason) {
  const std::string e = "\xc3\xa9";  // one character of two bytes
  struct Case {
    const char* name;
    std::string failure, line;
  };
  // The limit is 160 characters with the ellipsis counted in: 161 letters become 159 plus the
  // ellipsis. In the mixed case 158 letters and three two-byte characters make 161, so one of the
  // three survives.
  const Case cases[] = {
      {"short", "no device", "no device"},
      {"the first line only", "no device\nstack trace\n", "no device"},
      {"a carriage return goes with its line", "no device\r\nmore", "no device"},
      {"160 characters stay whole", std::string(160, 'a'), std::string(160, 'a')},
      {"161 are cut to 159", std::string(161, 'a'), std::string(159, 'a') + "…"},
      {"200 are cut to 159", std::string(200, 'a'), std::string(159, 'a') + "…"},
      {"counted in characters, never split", std::string(158, 'a') + e + e + e, std::string(158, 'a') + e + "…"},
      {"160 characters of two bytes stay whole", [&] {
         // 160 characters here are 320 bytes, so a limit that counted bytes would cut this line
         // and fail the case.
         std::string s;
         for (int i = 0; i < 160; ++i) s += e;
         return s;
       }(),
       [&] {
         std::string s;
         for (int i = 0; i < 160; ++i) s += e;
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(previewLine(c.failure), c.line);
  }
  // The same cut seen through previewFailed, which files the reason under the frame's ID. Its
  // opening words come on top of the 160 characters and use up none of them.
  mirrorView v;
  previewFailed(v, "frame-1", std::string(200, 'x') + "\nsecond");
  EXPECT_EQ(v.preview.reasons["frame-1"], "The preview couldn't start: " + std::string(159, 'x') + "…");
}

// A project of three captured Android runs, and the live core: "checkout" at
// HEAD, "older" at the commit before, and "stuck" at HEAD, whose tap has no
// point so its later screens can't be replayed.
class PreviewTest : public testing::ModelTest {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests may take both programs for
  // granted.
  void SetUp() override {
    ModelTest::SetUp();
    if (!base::testing::HaveProgram("node") || !base::testing::HaveProgram("sqlite3")) {
      GTEST_SKIP() << "node or sqlite3 is not installed";
    }
  }
  // trusted: the core's start was allowed before, as a preview needs.
  // scenario edits the core's scenario before it first runs.
  Project& Open(base::JsonValue display = base::JsonValue::object(), bool trusted = true,
                std::function<void(base::JsonValue&)> scenario = nullptr) {
    const std::string repo = tmp_ / "app";
    testing::MakeRepo(repo);
    // The extra commit gives the runs two commits to sit on: HEAD is the marker, and HEAD~1 is
    // what MakeRepo left.
    gitx::testing::Sh(repo, "touch build.gradle && git add -A && git commit -qm marker");
    head_ = gitx::testing::ShOut(repo, "git rev-parse HEAD");
    older_ = gitx::testing::ShOut(repo, "git rev-parse HEAD~1");
    auto q = base::testing::ShellQuote;
    const std::string make = "python3 " + q(TANDREL_LIVE_RUNS) + " " + q(tmp_ / "runs") + " ";
    // Each fragment begins with && so that the first step to fail stops the whole chain. The
    // output is thrown away because the check below wants "landed" as the only text.
    auto ingest = [&](const std::string& run) {
      return " && " TANDREL_PROGRAM " ingest --project " + q(repo) + " " + q(tmp_ / ("runs/" + run)) +
             " >/dev/null 2>&1";
    };
    // A journey and screens of its own, so each run has its frames on the map.
    auto rename = [&](const std::string& run, const std::string& journey, const std::string& more) {
      // Edits the trace in place, so it has to stand before the run's ingest in the chain. For
      // "older" a key that began "key": " then begins "key": "older-, and the text in more is
      // appended as further sed commands.
      return " && sed -i 's/\"checkout\"/\"" + journey + "\"/g; s/\"Checkout\"/\"" + journey + " way\"/g; s/\"key\": \"/\"key\": \"" +
             journey + "-/g" + more +
             "' " + q(tmp_ / ("runs/" + run + "/trace.ndjson"));
    };
    // One shell line makes and ingests all three runs. Only live3 gets the extra sed command,
    // which deletes the tap's point from its trace.
    auto landed = base::testing::Run(
        make + "live1 " + head_ + ingest("live1") + " && " + make + "live2 " + older_ +
        rename("live2", "older", "") + ingest("live2") + " && " + make + "live3 " + head_ +
        rename("live3", "stuck", "; s/\"input\": {\"point\": {\"x\": 54, \"y\": 117}}, //") + ingest("live3") +
        " && echo landed");
    EXPECT_EQ(landed.Stdout, "landed\n");
    const std::string dir = testing::InstallCore("live", tmp_ / "resources/cores", log());
    // The display and the scenario are written before the app exists, so the core finds them in
    // place on its first run.
    std::ofstream(dir + "/display.json") << display.dump();
    testing::EditScenario(dir, scenario);
    Options opts;
    opts.Resources = tmp_ / "resources";
    opts.NoDoctor = true;
    opts.Person = "Ada Walker";
    NewApp(std::move(opts));
    OpenAndWait(repo);
    Project* p = app_->Project().get();
    // The pointer is borrowed from the app. It serves the tests until CloseProject, after which it
    // may be used as an address only.
    EXPECT_NE(p, nullptr) << app_->Err;
    // Both awaited frames come from the runs ingested after live1. Waiting for them as well as for
    // detection lets a test look up its frames right away.
    EXPECT_TRUE(loop_.RunUntil([&] { return !p->Detecting && frameOf(*p, "live3", "s3") && frameOf(*p, "live2", "s3"); }, "the detection and map",
                               60s))
        << framesOf(*p);
    if (trusted) {
      // Asks what a capture at HEAD would need allowed and allows exactly those requests, under
      // the same person the options name. With trusted false this is left out, and a preview has
      // to give the missing permission as its reason.
      auto asked = p->capturing().prepareCapture(p->context(), p->Core, head_, p->settings.Capture.held(), p->settings.AllowedHosts);
      EXPECT_TRUE(asked) << asked.error().Message();
      for (const coreproc::Request& r : asked->Needed) EXPECT_TRUE(app_->trust()->Allow(r, "person:Ada Walker"));
    }
    return *p;
  }
  // The map's frames, for a failure's message.
  static std::string framesOf(const Project& p) {
    std::string out;
    const Snapshot snap = p.Snapshot();
    if (snap.Map) {
      for (const MapFrame& f : snap.Map->Frames) out += f.Journey + " " + f.StepID + " " + f.FrameID + "\n";
    }
    return out;
  }
  // The map's frame after the step of the run ("live1": "checkout" at HEAD,
  // "live2": "older" at the commit before, "live3": "stuck").
  static std::optional<MapFrame> frameOf(const Project& p, std::string_view run, std::string_view step) {
    // The local copy of the snapshot keeps the map alive while the loop walks it, and the frame is
    // handed out by value for the same reason.
    const Snapshot snap = p.Snapshot();
    if (!snap.Map) return std::nullopt;
    const std::string id = std::string(run) + "/" + std::string(step);
    for (const MapFrame& f : snap.Map->Frames) {
      // Cards and entries without a stored frame are passed over, so a match is a real picture of
      // the step. The ID compared is run and step joined, such as "live1/s3".
      if (!f.FrameID.empty() && !f.Card && f.StepID == id) return f;
    }
    return std::nullopt;
  }
  // A missing frame fails the test without stopping it, so an empty frame is returned to keep the
  // caller going. The message lists the map's frames to show what was there instead.
  MapFrame frame(const Project& p, std::string_view run, std::string_view step) {
    std::optional<MapFrame> f = frameOf(p, run, step);
    EXPECT_TRUE(f) << run << " " << step << "\n" << framesOf(p);
    return f.value_or(MapFrame{});
  }
  // Chooses the frame and waits past the dwell until its preview shows.
  void Preview(Project& p, const MapFrame& f) {
    // The choice comes first because the dwell is counted from it; advancing the clock earlier
    // would arm nothing.
    PreviewSelect(p, true, f);
    clock_->Advance(kPreviewDwell);
    // The wait also ends on a reason, so a refused preview fails at the next line with its words
    // instead of running into the sixty seconds. These assertions leave this helper only, and the
    // calling test goes on.
    ASSERT_TRUE(loop_.RunUntil([&] { return PreviewFrame(p) == f.ID || !PreviewReason(p, f.ID).empty(); },
                               "the preview to show", 60s));
    ASSERT_EQ(PreviewReason(p, f.ID), "");
  }
  void WaitEnd(Project& p) {
    // The preview being over and its run being released are two conditions, and a test that looks
    // at the log or starts new work needs both.
    ASSERT_TRUE(loop_.RunUntil([&] { return !previewRunning(p) && !mv(p).run; }, "the preview to end", 60s));
  }
  // Collects the params in log order, so jobs[1] is the second capture the core was asked for.
  std::vector<base::JsonValue> calls(std::string_view method) {
    std::vector<base::JsonValue> out;
    for (const base::JsonValue& c : testing::CoreCalls(log())) {
      if (c.is_object() && c.value("method", "") == method) out.push_back(c["params"]);
    }
    return out;
  }
  // Where the first call of the method is in the log; -1 when none is.
  int firstAt(std::string_view method, int from = 0) {
    // The index counts entries of the whole log, not calls of one method. That makes the results
    // for two methods comparable, which is how the tests prove that a stop came before a start.
    std::vector<base::JsonValue> all = testing::CoreCalls(log());
    for (int i = from; i < static_cast<int>(all.size()); ++i) {
      if (all[i].is_object() && all[i].value("method", "") == method) return i;
    }
    return -1;
  }
  std::string log() const { return tmp_ / "calls.log"; }
  std::string head_, older_;
};

TEST_F(PreviewTest, ADwellStartsAPreviewThatMovesByAJumpWithinItsCommit) {
  Project& p = Open();
  const MapFrame typed = frame(p, "live1", "s3");
  const MapFrame paid = frame(p, "live1", "s2");
  MirrorState& s = Mirror(p);
  // Nothing is planned before the dwell has passed.
  PreviewSelect(p, true, typed);
  // One millisecond short of the dwell nothing may be under way; the single millisecond added
  // below tips it over.
  clock_->Advance(kPreviewDwell - 1ms);
  loop_.RunUntilIdle();
  EXPECT_FALSE(PreviewStartingOn(p, typed.ID));
  clock_->Advance(1ms);
  loop_.RunUntilIdle();
  EXPECT_TRUE(PreviewStartingOn(p, typed.ID));
  // The second half of the condition ends the wait when nothing runs and no plan is busy, so a
  // failed start is reported by the next line with its reason.
  ASSERT_TRUE(loop_.RunUntil([&] { return PreviewFrame(p) == typed.ID || (!s.Running && !mv(p).preview.busy); },
                             "the preview to show", 60s));
  ASSERT_EQ(PreviewFrame(p), typed.ID) << PreviewReason(p, typed.ID);
  EXPECT_FALSE(PreviewStartingOn(p, typed.ID));
  EXPECT_TRUE(previewRunning(p));
  EXPECT_FALSE(mirrorRunning(p));  // a preview never counts as a walk
  EXPECT_FALSE(s.Open);
  EXPECT_EQ(s.Err, "");
  // The preview is an ordinary capture job told apart by its target and the preview option.
  // restoreNav is the place in the app where typed was captured.
  std::vector<base::JsonValue> jobs = calls("capture");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["target"], std::string(kPreviewTarget));
  EXPECT_EQ(jobs[0]["commit"], head_);
  EXPECT_EQ(jobs[0]["options"].value("preview", ""), "1");
  EXPECT_EQ(jobs[0]["options"].value("restoreNav", ""), "/name");
  LiveFrame shot;
  ASSERT_TRUE(loop_.RunUntil([&] { return (shot = TakeLiveFrame(p)) != nullptr; }, "a live frame", 60s));
  // The number is read before the frame is moved away on release. It is the mark that a frame
  // taken after the jump has to exceed.
  const uint64_t before = shot->Seq;
  ReleaseLiveFrame(p, std::move(shot));

  // Another screen of the same commit: one jump, no second device.
  Preview(p, paid);
  std::vector<base::JsonValue> jumps = calls("mirror/jump");
  // The jump names the running job's ID, so the same device moves on, and the capture count
  // further down stays at one.
  ASSERT_EQ(jumps.size(), 1u);
  EXPECT_EQ(jumps[0]["jobId"], s.JobID);
  EXPECT_EQ(jumps[0]["options"].value("restoreNav", ""), "/pay");
  EXPECT_EQ(s.Live->CanvasID, paid.ID);
  ASSERT_TRUE(loop_.RunUntil([&] { return (shot = TakeLiveFrame(p)) != nullptr; }, "a frame of the new screen", 60s));
  EXPECT_GT(shot->Seq, before);
  ReleaseLiveFrame(p, std::move(shot));
  // Choosing the screen it shows again asks nothing of the core.
  PreviewSelect(p, false, MapFrame{});
  // Dropping the choice and taking it up again leaves the preview running. The single cancel
  // counted at the end, after StopPreview, confirms that the drop sent none.
  PreviewSelect(p, true, paid);
  clock_->Advance(kPreviewDwell);
  loop_.RunUntilIdle();
  EXPECT_FALSE(PreviewStartingOn(p, paid.ID));
  EXPECT_EQ(calls("mirror/jump").size(), 1u);
  EXPECT_EQ(calls("capture").size(), 1u);

  // StopPreview asks for the end and the loop has to run before it has happened, hence the wait
  // before the checks.
  StopPreview(p);
  WaitEnd(p);
  EXPECT_EQ(PreviewFrame(p), "");
  EXPECT_EQ(s.Err, "");
  EXPECT_EQ(calls("job/cancel").size(), 1u);
}

TEST_F(PreviewTest, TheFirstShownFrameAloneCountsAsATouch) {
  Project& p = Open();
  Preview(p, frame(p, "live1", "s3"));
  // Frames keep coming, each shown; none of them keeps the preview alive.
  clock_->Advance(kPreviewIdle / 2);
  // With half of the idle time gone, three more frames are taken and given back. If taking a frame
  // counted as a touch, the half added afterwards would not reach the limit and WaitEnd would time
  // out.
  for (int i = 0; i < 3; ++i) {
    LiveFrame shot;
    ASSERT_TRUE(loop_.RunUntil([&] { return (shot = TakeLiveFrame(p)) != nullptr; }, "a later frame", 60s));
    ReleaseLiveFrame(p, std::move(shot));
  }
  EXPECT_TRUE(previewRunning(p));
  clock_->Advance(kPreviewIdle / 2);
  WaitEnd(p);
  EXPECT_EQ(calls("job/cancel").size(), 1u);
}

// The ways a preview can end. The test switches on the value twice: first to cause the ending,
// then to check what follows it.
enum class ending { idle, switchedOff, live, walk, capture, otherCommit, failedJump, close };
struct endCase {
  const char* name;
  ending how;
};
// GoogleTest finds this by overload and prints the case's name instead of its raw bytes.
void PrintTo(const endCase& c, std::ostream* os) { *os << c.name; }

class PreviewEndTest : public PreviewTest, public ::testing::WithParamInterface<endCase> {};

TEST_P(PreviewEndTest, EndsThePreviewAndThenWhatFollows) {
  const endCase& c = GetParam();
  base::JsonValue display = base::JsonValue::object();
  // The failure must be in the display before Open, because Open writes the file the core reads.
  if (c.how == ending::failedJump) display["jumpError"] = "the device went away";
  Project& p = Open(display);
  const MapFrame typed = frame(p, "live1", "s3");
  Preview(p, typed);
  MirrorState& s = Mirror(p);
  // Copied, not referenced, since s.JobID may belong to the next session by the time the cancelled
  // job is checked.
  const std::string job = s.JobID;
  switch (c.how) {
    case ending::idle: {
      // Any input that passes its checks starts the ten minutes again, even
      // one then refused for its text.
      clock_->Advance(kPreviewIdle - 1s);
      // One second is left at this point. The loop runs so that a timer firing too early would
      // show in the next assertion.
      loop_.RunUntilIdle();
      ASSERT_TRUE(previewRunning(p));
      // The text is refused for its tab, yet the idle time starts anew. The next step of ten
      // minutes less a second would otherwise end the preview, and the last second completes the
      // ten minutes counted from this input.
      EXPECT_FALSE(SendLive(p, {.Kind = "text", .Text = "tab\there"}));
      EXPECT_EQ(s.Err, kLiveAsciiOnly);
      clock_->Advance(kPreviewIdle - 1s);
      loop_.RunUntilIdle();
      ASSERT_TRUE(previewRunning(p));
      clock_->Advance(1s);
      break;
    }
    case ending::switchedOff:
      StopPreview(p);
      break;
    case ending::live:
      OpenLive(p, std::nullopt, typed);
      break;
    case ending::walk:
      OpenMirror(p);
      break;
    case ending::capture:
      // A capture at the preview's own commit still ends it; sharing a commit spares only another
      // preview a new start.
      p.capturing().startCaptureOn(p.Core, head_, captureSpec{});
      break;
    case ending::otherCommit:
      // live2 sits at the commit before, so this choice can't be served by a jump and needs a new
      // job.
      PreviewSelect(p, true, frame(p, "live2", "s3"));
      clock_->Advance(kPreviewDwell);
      break;
    case ending::failedJump:
      // Same commit as the running preview, so the core is asked to jump and answers with the
      // error put into the display.
      PreviewSelect(p, true, frame(p, "live1", "s2"));
      clock_->Advance(kPreviewDwell);
      break;
    case ending::close: {
      // A dwell still waiting posts nothing after the close either.
      PreviewSelect(p, true, frame(p, "live1", "s2"));
      // The address serves as a key into the table of views and is not followed once the project
      // has closed.
      const Project* key = &p;
      app_->CloseProject();
      ASSERT_TRUE(loop_.RunUntil(
          [&] {
            // The table is shared between threads, so it is read under its lock.
            mirrorViews& t = theMirrorViews();
            std::lock_guard lock(t.mu);
            return !t.views.contains(key);
          },
          "the view to go", 60s));
      loop_.RunUntilIdle();
      // The count of tasks run so far is compared after twice the idle time has passed. A dwell or
      // idle timer that outlived the project would raise it.
      const int ran = loop_.Ran();
      clock_->Advance(2 * kPreviewIdle);
      loop_.RunUntilIdle();
      EXPECT_EQ(loop_.Ran(), ran);
      EXPECT_EQ(calls("job/cancel").size(), 1u);
      EXPECT_EQ(calls("capture").size(), 1u);
      // Returns instead of breaking, because p and s must not be touched after the close and the
      // common checks below use both.
      return;
    }
  }
  // The preview's own job is cancelled, and only then does the next work start.
  ASSERT_TRUE(loop_.RunUntil([&] { return firstAt("job/cancel") >= 0; }, "the preview's stop", 60s));
  EXPECT_EQ(calls("job/cancel")[0]["jobId"], job);
  // The place of the cancel in the log, against which every later capture is measured. A search
  // from here finds nothing older, and a result of -1 fails the comparison too.
  const int stopped = firstAt("job/cancel");
  switch (c.how) {
    case ending::live:
      // Running alone would not do, since it can't tell a session from a preview; the Preview flag
      // has to be off as well.
      ASSERT_TRUE(loop_.RunUntil([&] { return s.Running && !s.Preview; }, "the live session", 60s));
      EXPECT_TRUE(s.Open);
      EXPECT_EQ(s.Live->CanvasID, typed.ID);
      ASSERT_TRUE(loop_.RunUntil([&] { return firstAt("capture", stopped) > stopped; }, "the live job", 60s));
      // Stops the live session so that the common wait at the end can come true.
      StopMirror(p);
      break;
    case ending::walk:
      // The walk gets as far as its question and is left unanswered, which is enough to show that
      // the preview made way for it.
      ASSERT_TRUE(loop_.RunUntil([&] { return s.Open && !s.Asking; }, "the walk's question", 60s));
      EXPECT_TRUE(s.Question) << s.Err;
      break;
    case ending::capture:
      ASSERT_TRUE(loop_.RunUntil([&] { return firstAt("capture", stopped) > stopped; }, "the capture", 60s));
      break;
    case ending::otherCommit: {
      const MapFrame older = frame(p, "live2", "s3");
      ASSERT_TRUE(loop_.RunUntil([&] { return PreviewFrame(p) == older.ID; }, "the other commit's preview", 60s));
      std::vector<base::JsonValue> jobs = calls("capture");
      // Two captures and no jump: the device of the first commit was not reused for the second.
      ASSERT_EQ(jobs.size(), 2u);
      EXPECT_EQ(jobs[1]["commit"], older_);
      EXPECT_GT(firstAt("capture", stopped), stopped);
      EXPECT_TRUE(calls("mirror/jump").empty());
      StopPreview(p);
      break;
    }
    case ending::failedJump: {
      const MapFrame paid = frame(p, "live1", "s2");
      // The reason belongs to the screen that was asked for, not to the one that had been showing.
      EXPECT_TRUE(PreviewReason(p, paid.ID).starts_with("The preview couldn't move here: "))
          << PreviewReason(p, paid.ID);
      EXPECT_NE(PreviewReason(p, paid.ID).find("the device went away"), std::string::npos);
      break;
    }
    default:
      break;
  }
  // Every ending but the close passes here, and the three conditions together say that neither a
  // preview nor a session is left.
  ASSERT_TRUE(loop_.RunUntil([&] { return !previewRunning(p) && !s.Running && !mv(p).run; }, "the end", 60s));
  // A stop is no failure: nothing is kept against the screen.
  EXPECT_EQ(PreviewReason(p, typed.ID), "");
}

// The names become part of the test names, so they hold letters only, with no spaces.
INSTANTIATE_TEST_SUITE_P(
    Endings, PreviewEndTest,
    ::testing::Values(endCase{"TenIdleMinutes", ending::idle}, endCase{"SwitchedOff", ending::switchedOff},
                      endCase{"Live", ending::live}, endCase{"AWalkByHand", ending::walk},
                      endCase{"ACapture", ending::capture}, endCase{"AnotherCommit", ending::otherCommit},
                      endCase{"AFailedJump", ending::failedJump}, endCase{"TheClose", ending::close}),
    [](const ::testing::TestParamInfo<endCase>& i) { return std::string(i.param.name); });

TEST_F(PreviewTest, ScreensThatCantBePreviewedKeepTheirPictureAndSayWhy) {
  Project& p = Open(base::JsonValue::object(), false);
  const MapFrame typed = frame(p, "live1", "s3");
  // Changes one field of a good frame, so a refusal can be put down to that field alone.
  auto with = [&](std::function<void(MapFrame&)> change) {
    MapFrame f = typed;
    change(f);
    return f;
  };
  struct Case {
    const char* name;
    MapFrame f;
    bool armed;
    std::string reason;
  };
  // The changed copies keep typed's ID, and reasons are kept by frame ID. The case that leaves a
  // reason on typed must therefore stay last, or the cases expecting none would find it. The live3
  // case runs without permission too and still names its steps, so that check comes before the one
  // for trust.
  const Case cases[] = {
      {"an iOS screen", with([](MapFrame& f) { f.Platform = "ios"; }), false, ""},
      {"a web screen", with([](MapFrame& f) { f.Platform = "web"; }), false, ""},
      {"a card", with([](MapFrame& f) { f.Card = std::make_shared<MapCard>(); }), false, ""},
      {"captured on a local server", with([](MapFrame& f) { f.Data = "local-core"; }), false, ""},
      {"no stored frame", with([](MapFrame& f) { f.FrameID.clear(); }), false, ""},
      {"steps that can't be replayed", frame(p, "live3", "s3"), true, std::string(kPreviewNotReplayable)},
      {"a start never allowed", typed, true, std::string(kPreviewNeedsTrust)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewSelect(p, true, c.f);
    clock_->Advance(kPreviewDwell);
    loop_.RunUntilIdle();
    // A plan under way may show as starting or as busy. For a screen that can't be previewed at
    // all the dwell must arm neither.
    EXPECT_EQ(PreviewStartingOn(p, c.f.ID) || mv(p).preview.busy, c.armed);
    ASSERT_TRUE(loop_.RunUntil([&] { return !mv(p).preview.busy; }, "the plan", 60s));
    EXPECT_EQ(PreviewReason(p, c.f.ID), c.reason);
    EXPECT_EQ(PreviewFrame(p), "");
    PreviewSelect(p, false, MapFrame{});
  }
  EXPECT_TRUE(calls("capture").empty());
  EXPECT_EQ(Mirror(p).Err, "");  // reasons never show as the mirror's error
}

TEST_F(PreviewTest, AStartThatFailsIsTheScreensReasonNotTheMirrorsError) {
  // Replaces the core's list of capabilities before its first run. The start is allowed here, so
  // the refusal comes from what the core offers.
  Project& p = Open(base::JsonValue::object(), true, [](base::JsonValue& j) {
    j["capabilities"] = base::JsonValue{"detect", "capture", "mirror/frame", "mirror/display"};
  });
  const MapFrame typed = frame(p, "live1", "s3");
  PreviewSelect(p, true, typed);
  clock_->Advance(kPreviewDwell);
  ASSERT_TRUE(loop_.RunUntil([&] { return !PreviewReason(p, typed.ID).empty(); }, "the reason", 60s));
  EXPECT_EQ(PreviewReason(p, typed.ID), "The preview couldn't start: Live has no device mirror");
  WaitEnd(p);
  EXPECT_EQ(Mirror(p).Err, "");
  EXPECT_EQ(PreviewFrame(p), "");
}

TEST_F(PreviewTest, OnlyTheLatestChoiceIsPlanned) {
  Project& p = Open();
  // A planner that answers each frame with a reason once it is let go.
  std::vector<std::string> planned;
  std::mutex mu;
  base::Signal go;
  // The planner is swapped in before any choice is made. It runs off the loop's thread, so the
  // list it fills is guarded by the mutex.
  p.live().previewPlanner = [&](const base::Context&, Project&, const previewAsk& ask) {
    {
      std::lock_guard lock(mu);
      planned.push_back(ask.frame.ID);
    }
    // Holds the first plan open so that the next choices meet one under way. The signal is raised
    // once and stays raised, so the second plan passes straight through.
    go.Wait();
    // Without an origin to start from, the answer is a reason alone, and nothing reaches the core.
    return previewPlanned{nullptr, nullptr, "no: " + ask.frame.ID};
  };
  auto plans = [&] {
    std::lock_guard lock(mu);
    return planned;
  };
  const MapFrame a = frame(p, "live1", "s1"), b = frame(p, "live1", "s2"), c = frame(p, "live1", "s3"),
                 d = frame(p, "live2", "s3");
  // A second choice within the dwell replaces the first.
  PreviewSelect(p, true, a);
  // Half a dwell on a, then a whole one on b: a's time would have run out midway, so its absence
  // from the plans shows that b replaced it.
  clock_->Advance(kPreviewDwell / 2);
  PreviewSelect(p, true, b);
  clock_->Advance(kPreviewDwell);
  ASSERT_TRUE(loop_.RunUntil([&] { return plans().size() == 1; }, "the first plan"));
  EXPECT_EQ(plans(), std::vector<std::string>{b.ID});
  EXPECT_TRUE(PreviewStartingOn(p, b.ID));
  // Three choices while that plan is under way: only the last one follows.
  for (const MapFrame* f : {&c, &d, &a}) {
    // Each of the three waits out its full dwell, so it is the busy plan that holds them back. One
    // place is kept for the next choice, and a later one takes it over, so c and d are never
    // planned.
    PreviewSelect(p, true, *f);
    clock_->Advance(kPreviewDwell);
    loop_.RunUntilIdle();
  }
  go.Raise();
  ASSERT_TRUE(loop_.RunUntil([&] { return !PreviewReason(p, a.ID).empty() && !mv(p).preview.busy; }, "the last plan"));
  // Exactly two plans: b, which was under way, and a, which was chosen last.
  EXPECT_EQ(plans(), (std::vector<std::string>{b.ID, a.ID}));
  // A stale plan's reason is still kept.
  EXPECT_EQ(PreviewReason(p, b.ID), "no: " + b.ID);
  EXPECT_EQ(PreviewReason(p, a.ID), "no: " + a.ID);
  // Pre-empting when no preview runs calls the continuation at once.
  bool called = false;
  PreemptPreview(p, [&] { called = true; });
  EXPECT_TRUE(called);
  EXPECT_TRUE(calls("capture").empty());
}

}  // namespace
}  // namespace tandrel::app
