// Live sessions over the live core (the fake core's mirror and display): a
// captured Android screen brought back by replaying its steps, its screen
// streamed, input and clipboard going back, and display failures.
#include <gtest/gtest.h>

#include <fstream>

#include "app/capture/capturing.h"
#include "app/live/mirror.h"
#include "app/review/comments_ops.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/testing/cores.h"
#include "app/testing/fixtures.h"
#include "base/json_codec.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;
using coreproto::DisplayInput;

// 48 characters the display must never let out.
constexpr std::string_view kSessionToken = "tok3n-0123456789abcdef0123456789abcdef0123456789";

class LiveSessionTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    if (!base::testing::HaveProgram("node") || !base::testing::HaveProgram("sqlite3")) {
      GTEST_SKIP() << "node or sqlite3 is not installed";
    }
  }
  // The project with a run Live can start from, and the live core whose
  // display behaves as display says.
  Project& Open(base::JsonValue display = base::JsonValue::object()) {
    const std::string repo = tmp_ / "app";
    EXPECT_FALSE(testing::MakeLiveRepo(repo, tmp_.Path()).empty());
    const std::string dir = testing::InstallCore("live", tmp_ / "resources/cores", log());
    display["displayToken"] = std::string(kSessionToken);
    std::ofstream(dir + "/display.json") << display.dump();
    Options opts;
    opts.Resources = tmp_ / "resources";
    opts.NoDoctor = true;
    opts.Person = "Ada Walker";
    opts.Clock = NewRealClock();
    NewApp(std::move(opts));
    OpenAndWait(repo);
    Project* p = app_->Project().get();
    EXPECT_NE(p, nullptr) << app_->Err;
    EXPECT_TRUE(loop_.RunUntil([&] { return !p->Detecting && frameOf(*p); }, "the detection and the map", 60s));
    return *p;
  }
  // The map's frame after the typed text, the journey's last step.
  static std::optional<MapFrame> frameOf(const Project& p) {
    const Snapshot snap = p.Snapshot();
    if (!snap.Map) return std::nullopt;
    for (const MapFrame& f : snap.Map->Frames) {
      if (!f.FrameID.empty() && f.StepID.ends_with("s3")) return f;
    }
    return std::nullopt;
  }
  // Live on that frame, the question approved, up to its first shown frame.
  void Start(Project& p) {
    OpenLive(p, std::nullopt, *frameOf(p));
    MirrorState& s = Mirror(p);
    ASSERT_TRUE(s.Asking);
    ASSERT_TRUE(loop_.RunUntil([&] { return !s.Asking; }, "the question", 60s));
    ASSERT_EQ(s.Err, "");
    ASSERT_TRUE(s.Question && s.Question->live);
    question_ = s.Question;
    if (!s.Running) StartMirror(p, s.Question);
    ASSERT_TRUE(s.Running) << s.Err;
  }
  void WaitEnd(Project& p) {
    ASSERT_TRUE(loop_.RunUntil([&] { return !Mirror(p).Running && !mv(p).run; }, "the session to end", 60s));
  }
  std::vector<base::JsonValue> calls(std::string_view method) {
    std::vector<base::JsonValue> out;
    for (const base::JsonValue& c : testing::CoreCalls(log())) {
      if (c.is_object() && c.value("method", "") == method) out.push_back(c["params"]);
    }
    return out;
  }
  std::string log() const { return tmp_ / "calls.log"; }
  std::shared_ptr<const CaptureQuestion> question_;  // the question Live was started with
  void ExpectNoToken(const MirrorState& s) {
    std::string all = s.Err + s.Message;
    for (const std::string& l : s.Log) all += l;
    EXPECT_EQ(all.find(kSessionToken), std::string::npos);
    std::ifstream in(log());
    std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged.find(kSessionToken), std::string::npos);
  }
};

TEST_F(LiveSessionTest, AFrameComesBackLiveWithItsScreenInputAndClipboard) {
  Project& p = Open();
  Start(p);
  MirrorState& s = Mirror(p);
  EXPECT_EQ(s.Live, question_->live);  // the run carries the question's origin
  EXPECT_EQ(s.Live->Message, "Live · restored from this step");
  EXPECT_TRUE(s.Live->Restored);
  EXPECT_TRUE(s.Open);
  ASSERT_TRUE(loop_.RunUntil([&] { return s.LiveReady || !s.Running; }, "the live screen", 60s));
  ASSERT_TRUE(s.Running) << s.Err;
  EXPECT_FALSE(s.Open);  // the screen shows in place of the walk's panel

  // The job replays the steps up to the frame: the tap and the typed text.
  std::vector<base::JsonValue> jobs = calls("capture");
  ASSERT_EQ(jobs.size(), 1u);
  const base::JsonValue& o = jobs[0]["options"];
  EXPECT_EQ(o.value("seed", ""), "checkout-seed");
  EXPECT_EQ(o.value("lang", ""), "en");
  EXPECT_EQ(o.value("restoreNav", ""), "/name");
  base::JsonValue restore = base::JsonValue::parse(o.value("restore", "[]"));
  ASSERT_EQ(restore.size(), 2u) << o.dump();
  EXPECT_EQ(restore[0]["kind"], "tap");
  EXPECT_EQ(restore[0]["point"], (base::JsonValue{{"x", 0.5}, {"y", 0.5}}));
  EXPECT_EQ(restore[1]["text"], "hi");
  EXPECT_EQ(jobs[0]["target"], "android-mirror");

  // Frames come in rising order, each taken once.
  uint64_t last = 0;
  for (int i = 0; i < 3; ++i) {
    LiveFrame f;
    ASSERT_TRUE(loop_.RunUntil([&] { return (f = TakeLiveFrame(p)) != nullptr; }, "a live frame", 60s));
    EXPECT_GT(f->Seq, last);
    EXPECT_EQ(f->W, 1080);
    last = f->Seq;
    ReleaseLiveFrame(p, std::move(f));
  }

  // Inputs arrive in order, the moves waiting together merged.
  const std::vector<DisplayInput> sent = {
      {.Kind = "down", .X = 10, .Y = 20, .Button = 1}, {.Kind = "move", .X = 11, .Y = 21},
      {.Kind = "move", .X = 12, .Y = 22},             {.Kind = "up", .X = 12, .Y = 22, .Button = 1},
      {.Kind = "text", .Text = "hello"},              {.Kind = "key", .Key = "enter"}};
  std::vector<std::string> want;
  for (const DisplayInput& in : sent) {
    EXPECT_TRUE(SendLive(p, in));
    want.push_back(*base::ToJson(in));
  }
  std::vector<std::string> got;
  ASSERT_TRUE(loop_.RunUntil(
      [&] {
        got.clear();
        for (const base::JsonValue& in : calls("display/input")) {
          DisplayInput d;
          EXPECT_TRUE(base::FromJson(in.dump(), d));
          got.push_back(*base::ToJson(d));
        }
        return !got.empty() && got.back() == want.back();
      },
      "the last input", 60s));
  EXPECT_EQ(testing::MergedMoves(got), testing::MergedMoves(want));

  // Typing Android cannot take is refused with its sentence, which the next
  // queued input clears.
  EXPECT_FALSE(SendLive(p, {.Kind = "text", .Text = "tab\there"}));
  EXPECT_EQ(s.Err, kLiveAsciiOnly);
  EXPECT_TRUE(SendLive(p, {.Kind = "key", .Key = "back"}));
  EXPECT_EQ(s.Err, "");

  // The clipboard is copied after the inputs sent; a frame display numbers none.
  for (bool cut : {false, true}) {
    std::optional<std::string> text;
    CopyLive(p, cut, [&](std::string t, base::Status st) {
      EXPECT_TRUE(st) << st.error().Message();
      text = std::move(t);
    });
    ASSERT_TRUE(loop_.RunUntil([&] { return text.has_value(); }, "the clipboard", 60s));
    EXPECT_EQ(*text, cut ? "cut after 0" : "copied after 0");
  }
  base::JsonValue copied = calls("mirror/clipboard").back();
  EXPECT_EQ(copied["jobId"], s.JobID);
  EXPECT_EQ(copied["cut"], true);
  EXPECT_FALSE(copied.contains("afterInput"));
  ExpectNoToken(s);

  StopMirror(p);
  EXPECT_EQ(TakeLiveFrame(p), nullptr);
  EXPECT_FALSE(SendLive(p, {.Kind = "key", .Key = "back"}));
  std::optional<std::string> stopped;
  CopyLive(p, false, [&](std::string, base::Status st) { stopped = st ? "" : st.error().Message(); });
  EXPECT_EQ(stopped, "Live has stopped.");
  WaitEnd(p);
  EXPECT_EQ(s.Err, "");
  EXPECT_EQ(s.Live->Message, "Live · restored from this step");  // the origin outlives its run
  EXPECT_EQ(calls("mirror/display").size(), 1u);  // one display a run, however many ready frames
}

struct displayCase {
  const char* name;
  const char* key;
  const char* value;
  std::string err;
};
void PrintTo(const displayCase& c, std::ostream* os) { *os << c.name; }

class LiveDisplayFailureTest : public LiveSessionTest, public ::testing::WithParamInterface<displayCase> {};

TEST_P(LiveDisplayFailureTest, StopsTheSessionWithItsSentence) {
  const displayCase& c = GetParam();
  Project& p = Open(base::JsonValue{{c.key, c.value}});
  Start(p);
  MirrorState& s = Mirror(p);
  WaitEnd(p);
  EXPECT_TRUE(s.Err.starts_with(c.err)) << s.Err;
  EXPECT_FALSE(s.LiveReady);
  EXPECT_EQ(calls("job/cancel").size(), 1u);
  ExpectNoToken(s);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, LiveDisplayFailureTest,
    ::testing::Values(displayCase{"host", "displayHost", "localhost", "Live display: Invalid live display address"},
                      displayCase{"token", "displayTokenLength", "47", "Live display: Invalid live display address"},
                      displayCase{"cut", "displayCut", "true", "Live display: "}),
    [](const ::testing::TestParamInfo<displayCase>& i) { return std::string(i.param.name); });

TEST_F(LiveSessionTest, RefusalsBeforeALiveSessionStarts) {
  Project& p = Open();
  MirrorState& s = Mirror(p);
  // A running capture: nothing is asked and nothing said.
  p.capturing().Capture.Running = true;
  OpenLive(p, std::nullopt, *frameOf(p));
  EXPECT_FALSE(s.Asking);
  EXPECT_EQ(s.Err, "");
  p.capturing().Capture.Running = false;
  // A frame that is no captured screen: the sentence, no question.
  OpenLive(p, std::nullopt, MapFrame{});
  ASSERT_TRUE(loop_.RunUntil([&] { return !s.Asking; }, "the answer", 60s));
  EXPECT_EQ(s.Err, "Choose a captured mobile screen.");
  EXPECT_FALSE(s.Question);
  EXPECT_FALSE(s.Live);
  // Journeys being deleted hold the approved question back.
  OpenLive(p, std::nullopt, *frameOf(p));
  ASSERT_TRUE(loop_.RunUntil([&] { return !s.Asking; }, "the question", 60s));
  ASSERT_TRUE(s.Question) << s.Err;
  p.comments().deleting = true;
  StartMirror(p, s.Question);
  EXPECT_FALSE(s.Running);
  EXPECT_EQ(s.Err, "Journeys are being deleted. Walk by hand once that ends");
  p.comments().deleting = false;
  EXPECT_EQ(calls("capture").size(), 0u);
}

}  // namespace
}  // namespace tandrel::app
