/*
 * Checks the device mirror from single functions up to whole walks: finding the element under a
 * point, deciding whether an input may go, wording the end, keeping picture copies, and landing
 * frames, events and trace steps in the view's state. The plain tests run tables of cases; one
 * fixture gives a private cache folder, another hangs a hand-made run on a project, and the last
 * drives a scripted core through question, start, input and stop. In the project tests results
 * arrive through loop_, so a test runs the loop before it reads state that was changed elsewhere.
 */
#include "app/capture/capturing.h"
#include "app/live/mirror.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/review/comments_ops.h"
#include "app/root/app.h"
#include "app/testing/cores.h"
#include "app/testing/fixtures.h"
#include "base/log.h"
#include "base/sha256.h"
#include "base/testing/log_lines.h"
#include "base/testing/programs.h"
#include "coreproto/conn.h"
#include "gitx/testing/test_repo.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

model::TreeNode mirroredNode(std::string name, std::string role, std::string label, std::optional<model::Rect> bounds,
                     std::vector<model::TreeNode> children = {}) {
  model::TreeNode n;
  n.Name = std::move(name);
  n.Role = std::move(role);
  n.Label = std::move(label);
  n.Bounds = bounds;
  n.Children = std::move(children);
  return n;
}

// The fixed 100 by 200 size matches the root bounds used in the hit cases, so tree units and the
// pressed coordinates agree without scaling.
model::UITree treeOf(model::TreeNode root) {
  model::UITree t;
  t.Schema = "tandrel.tree/1";
  t.Width = 100;
  t.Height = 200;
  t.Root = std::move(root);
  return t;
}

// Each case presses one point and checks the hit, its wording and the target that would be sent.
// The rules pinned here are which node wins, where its label comes from, and when a control gives
// way to its wrapper.
TEST(MirrorHits, ResolveTheElementUnderAPoint) {
  // Rectangles are x, y, width and height. The box covers 10 to 90 across and 10 to 50 down, the
  // inner one 20 to 60 and 20 to 40, so the points 30,25 and 25,25 lie in all three and the choice
  // between them is up to the resolver.
  const model::Rect all{0, 0, 100, 200}, box{10, 10, 80, 40}, inner{20, 20, 40, 20};
  struct Case {
    const char* name;
    model::UITree tree;
    double x, y;
    bool found;
    // The ref joins node names from the root with slashes, and an unnamed node adds an empty part:
    // an unnamed button under root is "root/". The words are what Describe gives for the hit.
    std::string role, label, ref, words;
  };
  // The climb to a wrapper needs equal bounds: a cell of height 40 takes over from its switch, one
  // of height 40.5 does not. In the last case Label keeps its raw characters and only the words
  // are cleaned; the two bytes c2 85 are one character, so they become one space and "a b" ends in
  // two spaces.
  const Case cases[] = {
      {"a label inside a button is the button's",
       treeOf(mirroredNode("root", "", "", all, {mirroredNode("", "button", "", box, {mirroredNode("text", "text", "OK", inner)})})), 30, 25,
       true, "button", "OK", "root/", "button \"OK\""},
      {"an unlabelled icon takes its button's inner label",
       treeOf(mirroredNode("root", "", "", all,
                   {mirroredNode("b", "button", "", box,
                         {mirroredNode("icon", "image", "", inner), mirroredNode("t", "text", "Send", model::Rect{60, 20, 20, 10})})})),
       25, 25, true, "button", "Send", "root/b", "button \"Send\""},
      {"an unlabelled control climbs to a wrapper of the same bounds",
       treeOf(mirroredNode("root", "", "", all, {mirroredNode("wrap", "cell", "", box, {mirroredNode("sw", "switch", "", box)})})), 30, 25,
       true, "cell", "", "root/wrap", "cell"},
      {"a wrapper of other bounds stops the climb",
       treeOf(mirroredNode("root", "", "", all,
                   {mirroredNode("wrap", "cell", "", model::Rect{10, 10, 80, 40.5}, {mirroredNode("sw", "switch", "", box)})})),
       30, 25, true, "switch", "", "root/wrap/sw", "switch"},
      {"no control: the first labelled node",
       treeOf(mirroredNode("root", "", "Home", all, {mirroredNode("Title", "", "", box)})), 30, 25, true, "", "Home", "root", "root \"Home\""},
      {"nothing labelled", treeOf(mirroredNode("root", "", "", all, {mirroredNode("x", "", "", box)})), 30, 25, false, "", "", "",
       "nothing there"},
      {"a label's control characters become spaces",
       treeOf(mirroredNode("root", "", "", all, {mirroredNode("", "link", "a\tb\n\xc2\x85", box)})), 30, 25, true, "link",
       "a\tb\n\xc2\x85", "root/", "link \"a b  \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MirrorHit hit = ResolveMirrorHit(&c.tree, c.x, c.y);
    EXPECT_EQ(hit.X, c.x);
    EXPECT_EQ(hit.Found, c.found);
    EXPECT_EQ(hit.Role, c.role);
    EXPECT_EQ(hit.Label, c.label);
    EXPECT_EQ(hit.Describe(), c.words);
    // A target exists exactly when something was found, so a press on nothing carries no element.
    auto t = hit.Target();
    EXPECT_EQ(t.has_value(), c.found);
    if (t) {
      EXPECT_EQ(t->Ref, c.ref);
    }
  }
  // With no tree at all the answer is a hit that found nothing, not a crash.
  EXPECT_FALSE(ResolveMirrorHit(nullptr, 1, 2).Found);
}

// Pins the rule for sending: a press needs a ready device, the same picture hash as the frame
// shown, and a frame number no higher than the one shown. Typing has no place on the screen and
// skips all three.
TEST(MirrorInput, APressGoesOnlyOnTheFrameStillShown) {
  auto shown = std::make_shared<MirrorFrame>();
  shown->Seq = 7;
  shown->SHA = "abc";
  MirrorHit on;
  // Pressed on frame 5 while frame 7 is shown. Both have the hash "abc", so the person saw the
  // same picture and the press still holds.
  on.Frame = 5;
  on.FrameSHA = "abc";
  on.X = 3;
  on.Y = 4;
  on.Found = true;
  on.Role = "button";
  on.Took = 1500ns;
  struct Case {
    const char* name;
    bool ready;
    std::string kind;
    std::string sha;
    int64_t frame;
    bool refused;
    // The frame number expected in the request: a press keeps the one it was made on, 5, while
    // typing takes the one now shown, 7. Refused cases leave it at 0 and never compare it.
    int64_t sentFrame;
  };
  const Case cases[] = {
      {"same picture on a newer frame goes with the pressed frame", true, "tap", "abc", 5, false, 5},
      {"another picture", true, "tap", "def", 5, true, 0},
      {"pressed on a frame newer than shown", true, "swipe", "abc", 8, true, 0},
      {"not ready", false, "longPress", "abc", 5, true, 0},
      {"typing is not a press", false, "type", "zzz", 5, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mirrorView v;
    v.state.Ready = c.ready;
    v.state.Frame = shown;
    v.state.JobID = "job-1";
    MirrorInput in;
    in.Kind = c.kind;
    in.Hit = on;
    in.Hit.FrameSHA = c.sha;
    in.Hit.Frame = c.frame;
    // An end point is set in every case, though the kinds that get through here are a tap and
    // typing. The check at the end of the loop shows that neither passes it on.
    in.To = model::Point{9, 9};
    auto [req, refusal] = mirrorParams(v, in);
    EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
    if (c.refused) continue;
    EXPECT_EQ(req.JobID, "job-1");
    EXPECT_EQ(req.Frame, c.sentFrame);
    // The 1500ns set in Took arrive as a plain count of nanoseconds.
    EXPECT_EQ(req.HitTestNanos, 1500);
    EXPECT_EQ(req.Point.has_value(), c.kind != "type");
    EXPECT_EQ(req.Target.has_value(), c.kind != "type");
    EXPECT_FALSE(req.To.has_value());
  }
}

// Two steps make the text: mirrorFailure merges the walk's own status with the job's outcome, then
// mirrorEndErr turns that into words, given whether the person stopped it.
TEST(MirrorEnd, TheErrorShown) {
  const base::Status none = base::Ok();
  const base::Status noTrace = base::Fail(ErrNoTrace);
  const base::Status other = base::Fail(base::Error("boom"));
  struct Case {
    const char* name;
    base::Status err;
    std::string status, jobErr;
    bool stopped;
    std::string shown;
  };
  // A job's error text counts only when the job failed, so "late" on a passed job is dropped. A
  // missing trace gives way to the job's own error and is silent after a stop. Another error,
  // "boom", wins over the job's "x", and a cancellation shows nothing even without a stop.
  const Case cases[] = {
      {"passed with an error text", none, "passed", "late", false, ""},
      {"failed with one", none, "failed", "no device", false, "no device"},
      {"no trace after a stop", noTrace, "cancelled", "", true, ""},
      {"no trace, the job's own error", noTrace, "failed", "emulator broke", false, "emulator broke"},
      {"no trace and nothing else", noTrace, "passed", "", false, "the core ended without writing a trace"},
      {"an error of its own", other, "failed", "x", false, "boom"},
      {"a cancellation", base::Fail(base::ErrCanceled), "failed", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corejob::JobOutcome out;
    out.Status = c.status;
    out.Error = c.jobErr;
    EXPECT_EQ(mirrorEndErr(mirrorFailure(c.err, out), c.stopped), c.shown);
  }
}

// A cache folder of its own.
class MirrorCacheTest : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so TearDown has to unset it or later tests would
  // share this folder.
  void SetUp() override { ::setenv("TANDREL_CACHE_DIR", (tmp_ / "cache").c_str(), 1); }
  void TearDown() override { ::unsetenv("TANDREL_CACHE_DIR"); }
  // Writes bytes below the run folder, making parent folders as needed. A rel that starts with
  // ".." lands beside the run folder, which is how a test places a file outside it.
  std::string put(const std::string& rel, const std::string& bytes) {
    const std::string path = tmp_ / ("run/" + rel);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  base::testing::TempDir tmp_;
};

TEST_F(MirrorCacheTest, CopiesAreNamedByTheirContent) {
  put("shots/a.png", "picture one");
  auto copy = copyMirrorImage(tmp_ / "run", "shots/a.png");
  ASSERT_TRUE(copy) << copy.error().Message();
  base::Sha256 sum;
  sum.Update(std::string("picture one"));
  // The name is the hash of the bytes plus ".png", so the source's own name plays no part in it.
  EXPECT_EQ(*copy, paths::Join(paths::CacheDir(), "mirror", sum.HexSum() + ".png"));
  struct stat st{};
  ASSERT_EQ(::stat(copy->c_str(), &st), 0);
  // The mask keeps just the permission bits: the copy can be read and written by its owner alone,
  // and the folder below opened by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(mirrorCache().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The same picture again only touches the copy.
  const struct timespec old[2] = {{1000, 0}, {2000, 0}};
  // The first time is last access, the second last change. Setting both far in the past makes any
  // later touch show.
  ASSERT_EQ(::utimensat(AT_FDCWD, copy->c_str(), old, 0), 0);
  // Another source name with the same bytes must lead to the same copy.
  put("shots/b.png", "picture one");
  auto again = copyMirrorImage(tmp_ / "run", "shots/b.png");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *copy);
  ASSERT_EQ(::stat(copy->c_str(), &st), 0);
  // Access time stays at 1000 while the change time moves past 2000, so reusing a copy refreshes
  // the change time alone.
  EXPECT_EQ(st.st_atim.tv_sec, 1000);
  EXPECT_GT(st.st_mtim.tv_sec, 2000);
}

// The folder keeps 32 entries here. First 31 pictures and a subfolder make 32 and nothing goes;
// then 33 pictures lose exactly one, c0, whose time of 1000 is the oldest.
TEST_F(MirrorCacheTest, ThePruneKeepsTheNewest) {
  const std::string dir = tmp_ / "cache/mirror";
  fs::create_directories(dir);
  auto file = [&](const std::string& name, time_t at) {
    std::ofstream(dir + "/" + name) << name;
    // Times are set by hand, one second apart, because files written in a quick loop could carry
    // times too close to order them.
    const struct timespec t[2] = {{at, 0}, {at, 0}};
    ::utimensat(AT_FDCWD, (dir + "/" + name).c_str(), t, 0);
  };
  for (int i = 0; i < 31; ++i) file("c" + std::to_string(i) + ".png", 1000 + i);
  fs::create_directories(dir + "/sub");
  pruneMirrorCopies(dir);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 32);
  fs::remove(dir + "/sub");
  file("c31.png", 1031);
  file("c32.png", 1032);
  pruneMirrorCopies(dir);
  EXPECT_FALSE(fs::exists(dir + "/c0.png"));
  EXPECT_TRUE(fs::exists(dir + "/c1.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 32);
}

// A core names its pictures by path, so the copy has to turn away paths that leave the run folder,
// files that aren't regular, and files over the size limit.
TEST_F(MirrorCacheTest, BadPicturesAreRefused) {
  put("inside.png", "x");
  put("../outside.png", "secret");
  // The link's own path is inside the run folder and its target is outside, so a check of the path
  // text alone would let it through.
  fs::create_symlink(tmp_ / "outside.png", tmp_ / "run/link.png");
  // Opening a fifo to read normally waits for a writer. None ever comes here, so a copy that
  // simply opened it would hang the test.
  ASSERT_EQ(::mkfifo((tmp_ / "run/fifo.png").c_str(), 0600), 0);
  // The limit is 32 << 20, or 33554432 bytes. One byte more is refused, and exactly that many, in
  // edge.png, is accepted.
  put("big.png", std::string((32 << 20) + 1, 'b'));
  put("edge.png", std::string(32 << 20, 'e'));
  // The second path is refused for being absolute, even though the file it names lies inside the
  // run folder.
  for (const std::string& rel :
       std::vector<std::string>{"../outside.png", tmp_ / "run/inside.png", "link.png", "fifo.png", "big.png"}) {
    SCOPED_TRACE(rel);
    EXPECT_FALSE(copyMirrorImage(tmp_ / "run", rel));
  }
  EXPECT_TRUE(copyMirrorImage(tmp_ / "run", "edge.png"));
}

// The tree reader goes by the schema string: two names at version 1 are read, version 2 is
// refused.
TEST_F(MirrorCacheTest, Trees) {
  put("t.json", R"({"schema":"tandrel.tree/1","w":1,"h":2,"root":{"name":"r"}})");
  put("old.json", R"({"schema":"ostmere.tree/1","root":{"name":"r"}})");
  put("other.json", R"({"schema":"tandrel.tree/2"})");
  ASSERT_TRUE(readMirrorTree(tmp_ / "run", "t.json"));
  EXPECT_TRUE(readMirrorTree(tmp_ / "run", "old.json"));
  EXPECT_FALSE(readMirrorTree(tmp_ / "run", "other.json"));
  auto missing = readMirrorTree(tmp_ / "run", "none.json");
  ASSERT_FALSE(missing);
  // A missing tree keeps its ErrNotExist kind, so a caller can tell it from a tree that can't be
  // parsed.
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotExist)) << missing.error().Message();
}


// A project without a core, its view holding a run that never starts, so
// landings, events and refusals can be given by hand.
class MirrorViewTest : public testing::ModelTest {
 protected:
  // Leaves the view looking as if a walk were under way: a run is set and Running is true, but no
  // job or core stands behind it. Tests that need an idle view have to drop the run and reset the
  // state themselves.
  Project& Open() {
    repo_ = tmp_ / "app";
    testing::MakeRepo(repo_);
    NewApp();
    OpenAndWait(repo_);
    Project* p = app_->Project().get();
    EXPECT_NE(p, nullptr) << app_->Err;
    auto [ctx, cancel] = base::WithCancel(p->context());
    run_ = std::make_shared<mirrorRun>("", false, "", ctx, cancel);
    {
      // runDir is read and written under the run's mutex, here too, although nothing else uses the
      // run yet.
      std::lock_guard lock(run_->mu);
      run_->runDir = tmp_ / "run";
    }
    // answer writes its pictures and trees straight into this folder and doesn't create it.
    fs::create_directories(tmp_ / "run");
    mv(*p).run = run_;
    mv(*p).state.Running = true;
    return *p;
  }
  // The view's and the fixture's hold on the run are both let go before the base class tears down,
  // so the run and its context don't outlive the app they came from.
  void TearDown() override {
    if (app_ && app_->Project()) mv(*app_->Project()).run.reset();
    run_.reset();
    ModelTest::TearDown();
  }
  // Builds a core's answer along with the files it names. The hash is taken from the picture text,
  // so two answers with the same text count as the same picture whatever their numbers. Passing
  // false for tree leaves out both the tree's name and its file.
  coreproto::MirrorFrame answer(int64_t seq, std::string picture, bool ready, bool tree = true) {
    coreproto::MirrorFrame f;
    f.Seq = seq;
    f.Phase = "walk";
    f.Message = "settling";
    f.Ready = ready;
    f.Image = "f" + std::to_string(seq) + ".png";
    std::ofstream(tmp_ / ("run/" + f.Image)) << picture;
    base::Sha256 sum;
    sum.Update(picture);
    f.SHA256 = sum.HexSum();
    if (tree) {
      f.Tree = "t.json";
      std::ofstream(tmp_ / "run/t.json") << R"({"schema":"tandrel.tree/1","root":{"name":"r"}})";
    }
    return f;
  }
  std::string repo_;
  std::shared_ptr<mirrorRun> run_;
};

// One run of landings in order, each building on the state the last one left, so a step can't be
// moved or dropped alone.
TEST_F(MirrorViewTest, LandingsMoveOnlyForward) {
  Project& p = Open();
  MirrorState& s = Mirror(p);
  landMirrorFrame(p, *run_, answer(2, "two", false));
  loop_.RunUntilIdle();
  ASSERT_TRUE(s.Frame);
  EXPECT_EQ(s.Frame->Seq, 2);
  EXPECT_EQ(s.Message, "settling");
  EXPECT_FALSE(s.Ready);
  // An older frame moves the words, not the picture; a ready one empties the message.
  landMirrorFrame(p, *run_, answer(1, "one", true));
  loop_.RunUntilIdle();
  EXPECT_EQ(s.Frame->Seq, 2);
  EXPECT_EQ(s.Message, "");
  EXPECT_TRUE(s.coreReady);
  EXPECT_TRUE(s.Ready);
  // While an input is on its way the first changed picture is when it was shown.
  s.Sending = true;
  // Frame 3 carries the text "two" again, the same picture as frame 2, so the input has not shown
  // yet and the time stays unset.
  landMirrorFrame(p, *run_, answer(3, "two", true));
  loop_.RunUntilIdle();
  EXPECT_EQ(run_->shown, WallTime{});
  // The core says ready, but an input is still on its way, so the view takes no presses.
  EXPECT_FALSE(s.Ready);
  const std::string same = s.Frame->Image;
  landMirrorFrame(p, *run_, answer(4, "four", true));
  loop_.RunUntilIdle();
  // The clock belongs to the test and isn't moved, so the recorded time can be compared exactly.
  EXPECT_EQ(run_->shown, clock_->Now());
  EXPECT_EQ(s.Frame->Seq, 4);
  EXPECT_NE(s.Frame->Image, same);
  // A frame without a tree takes no presses; an error shows and stays.
  s.Sending = false;
  // The last argument leaves out the tree. The picture still moves to frame 5, but without a tree
  // there is nothing to find under a press, so Ready stays false.
  coreproto::MirrorFrame bare = answer(5, "five", true, false);
  bare.Error = "the emulator is slow";
  landMirrorFrame(p, *run_, bare);
  loop_.RunUntilIdle();
  EXPECT_EQ(s.Frame->Seq, 5);
  EXPECT_FALSE(s.Frame->Tree);
  EXPECT_FALSE(s.Ready);
  EXPECT_EQ(s.Err, "the emulator is slow");
  landMirrorFrame(p, *run_, answer(6, "six", true));
  loop_.RunUntilIdle();
  // A good frame brings back Ready and does not clear the error an earlier frame brought.
  EXPECT_EQ(s.Err, "the emulator is slow");
  EXPECT_TRUE(s.Ready);
}

TEST_F(MirrorViewTest, EventsKeepTheLastFortyLines) {
  Project& p = Open();
  MirrorState& s = Mirror(p);
  // The subscriber is called directly, the way a job would call it. What it reports reaches the
  // state once the loop has run.
  corejob::Subscriber events = mirrorEvents(p, *run_);
  for (int i = 0; i < 41; ++i) {
    corejob::Event e;
    e.Kind = std::string(corejob::kEventLog);
    auto line = std::make_shared<coreproto::JobLog>();
    line->Text = "line " + std::to_string(i);
    e.Log = line;
    events(e);
  }
  corejob::Event progress;
  progress.Kind = std::string(corejob::kEventProgress);
  auto said = std::make_shared<coreproto::JobProgress>();
  said->Phase = "boot";
  said->Message = "Booting";
  progress.Progress = said;
  events(progress);
  loop_.RunUntilIdle();
  ASSERT_EQ(s.Log.size(), 40u);
  EXPECT_EQ(s.Log.front(), "line 1");
  EXPECT_EQ(s.Phase, "boot");
  EXPECT_EQ(s.Message, "Booting");
  // A device that takes presses keeps its words.
  s.Ready = true;
  // The event shares this progress object, so changing it here changes what the next call
  // delivers.
  said->Phase = "late";
  events(progress);
  loop_.RunUntilIdle();
  EXPECT_EQ(s.Phase, "boot");
}

TEST_F(MirrorViewTest, OpeningTwiceAsksOnce) {
  Project& p = Open();
  // Open leaves a run and Running set; both are cleared so that the question starts from an idle
  // view.
  mv(p).run.reset();
  Mirror(p) = MirrorState{};
  OpenMirror(p);
  EXPECT_TRUE(Mirror(p).Open);
  EXPECT_TRUE(Mirror(p).Asking);
  // The count of questions asked. Its value shows whether a call began a new question or joined
  // the one under way.
  const uint64_t asked = mv(p).ask;
  OpenMirror(p);
  EXPECT_EQ(mv(p).ask, asked);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Mirror(p).Asking; }, "the answer"));
  EXPECT_FALSE(Mirror(p).Question);
  // This project has no core, so the answer is an error in place of a question.
  EXPECT_EQ(Mirror(p).Err, kNoCaptureSetup);
  // A stop makes the answer on its way stale.
  OpenMirror(p);
  StopMirror(p);
  EXPECT_FALSE(Mirror(p).Asking);
  // The question asked again and the stop together move the count on by two. An answer that
  // carries an older count no longer matches and can be dropped.
  EXPECT_EQ(mv(p).ask, asked + 2);
  CloseMirror(p);
  EXPECT_FALSE(Mirror(p).Open);
}

// A walk and a capture exclude each other, and deleting journeys holds off a capture. Each refusal
// is checked by its exact words and by nothing having started.
TEST_F(MirrorViewTest, RefusalsBeforeAWalkStarts) {
  Project& p = Open();
  MirrorState& s = Mirror(p);
  EXPECT_TRUE(mirrorRunning(p));
  EXPECT_FALSE(p.capturing().admitCapture(CaptureQuestion{}));
  EXPECT_EQ(p.capturing().Capture.Err, "A walk by hand is running. Capture once it ends");
  mv(p).run.reset();
  s = MirrorState{};
  EXPECT_FALSE(mirrorRunning(p));
  // Nor while journeys are being deleted.
  p.comments().deleting = true;
  EXPECT_FALSE(p.capturing().admitCapture(CaptureQuestion{}));
  EXPECT_EQ(p.capturing().Capture.Err, "Journeys are being deleted. Capture once that ends");
  p.comments().deleting = false;
  // The flag alone stands in for a running capture, and is put back below so that it doesn't
  // affect the later checks.
  p.capturing().Capture.Running = true;
  StartMirror(p, std::make_shared<CaptureQuestion>());
  EXPECT_EQ(s.Err, "A capture is running. Walk by hand once it ends");
  EXPECT_FALSE(s.Running);
  p.capturing().Capture.Running = false;
  // A press without a frame, or typing before the device is ready, sends nothing.
  MirrorInput type;
  type.Kind = "type";
  type.Text = "x";
  SendMirror(p, type);
  EXPECT_FALSE(s.Sending);
  // Releasing keeps a view only while it has a run.
  mv(p).run = run_;
  // With a run in place a release changes nothing, as the walk must go on while its view isn't in
  // use. Without one the state starts afresh, which the vanished "kept" shows.
  releaseMirror(p);
  EXPECT_EQ(mv(p).run, run_);
  mv(p).run.reset();
  s.Err = "kept";
  releaseMirror(p);
  EXPECT_EQ(Mirror(p).Err, "");
}

using logLines = base::testing::LogLines;

// A project the mirror core walks, on the real clock unless asked.
class MirrorTest : public testing::ModelTest {
 protected:
  // The skip happens before any test body, so a machine without these programs skips every test of
  // this fixture.
  void SetUp() override {
    ModelTest::SetUp();
    if (!base::testing::HaveProgram("node") || !base::testing::HaveProgram("sqlite3")) {
      GTEST_SKIP() << "node or sqlite3 is not installed";
    }
  }
  // scenario edits the core's scenario before it first runs.
  Project& Open(std::function<void(base::JsonValue&)> scenario = nullptr, bool real_clock = true) {
    repo_ = tmp_ / "app";
    testing::MakeRepo(repo_);
    // Adds a commit on top of those MakeRepo made, so HEAD~1 exists as an earlier commit for the
    // test of the map.
    gitx::testing::Sh(repo_, "touch build.gradle && git add -A && git commit -qm marker");
    const std::string dir = testing::InstallCore("mirror", tmp_ / "resources/cores", log());
    testing::EditScenario(dir, scenario);
    Options opts;
    opts.Resources = tmp_ / "resources";
    opts.NoDoctor = true;
    opts.Person = "Ada Walker";
    // The core is a separate process that runs in real time. Without this the clock stays in the
    // test's hands and moves only when advanced.
    if (real_clock) opts.Clock = NewRealClock();
    NewApp(std::move(opts));
    Project* p = OpenDetected(repo_);
    return *p;
  }
  std::string log() const { return tmp_ / "calls.log"; }
  // Opens the mirror and runs the loop until the question is answered. The result is null if the
  // core gave none, with the reason in Err.
  std::shared_ptr<const CaptureQuestion> Ask(Project& p) {
    OpenMirror(p);
    EXPECT_TRUE(Mirror(p).Open);
    EXPECT_TRUE(loop_.RunUntil([&] { return !Mirror(p).Asking; }, "the question", 60s));
    EXPECT_TRUE(Mirror(p).Question) << Mirror(p).Err;
    return Mirror(p).Question;
  }
  // Starts the walk on the target and waits for its first ready frame.
  void Walk(Project& p, std::string target = "android-mirror") {
    // The question held by the view is const, so a copy takes the chosen target.
    auto q = std::make_shared<CaptureQuestion>(*Ask(p));
    q->Target = std::move(target);
    StartMirror(p, q);
    ASSERT_TRUE(Mirror(p).Running);
    // Also returns when the walk ends early, so a failed start is reported with its error at once
    // and not after the full minute.
    ASSERT_TRUE(loop_.RunUntil([&] { return Mirror(p).Ready || !Mirror(p).Running; }, "a ready frame", 60s));
    ASSERT_TRUE(Mirror(p).Running) << Mirror(p).Err;
  }
  void WaitEnd(Project& p) {
    // Running going off is not enough: the view must also have let go of its run, which is when
    // the walk's tidying can be checked.
    ASSERT_TRUE(loop_.RunUntil([&] { return !Mirror(p).Running && !mv(p).run; }, "the walk to end", 60s));
  }
  // Reads the core's call log from the start and keeps the last match, so it gives the newest
  // request of that method, or a null value if there was none.
  base::JsonValue lastCall(std::string_view method) {
    base::JsonValue last;
    for (const base::JsonValue& c : testing::CoreCalls(log())) {
      if (c.is_object() && c.value("method", "") == method) last = c;
    }
    return last;
  }
  std::string repo_;
};

TEST_F(MirrorTest, AWalkByHandFromQuestionToEnd) {
  // Collects log lines from here on, so the check for leaked typing further down covers the whole
  // walk.
  logLines logs;
  Project& p = Open();
  // The question is asked at HEAD when no commit was chosen.
  ASSERT_TRUE(p.settings.MapCommit.empty() && p.settings.CaptureCommit.empty());
  auto q = Ask(p);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->Commit, gitx::testing::ShOut(repo_, "git rev-parse HEAD"));
  Walk(p);
  // Its grants were recorded by the person.
  auto grants = base::testing::Output(std::string(TANDREL_PROGRAM) + " grants --json");
  ASSERT_TRUE(grants);
  // Something had to be granted, or finding the person's name among the grants would prove little.
  ASSERT_FALSE(q->Needed.empty());
  EXPECT_NE(grants->find("person:Ada Walker"), std::string::npos) << *grants;
  // The picture is a content-named copy.
  MirrorState& s = Mirror(p);
  ASSERT_TRUE(s.Frame);
  // The hash is worked out by an outside program, so the name is checked against the bytes on disk
  // and not against the app's own sum.
  const std::string sum = gitx::testing::ShOut(".", "sha256sum '" + s.Frame->Image + "' | cut -d' ' -f1");
  EXPECT_EQ(s.Frame->Image, paths::Join(tmp_ / "cache", "mirror", sum + ".png"));
  EXPECT_EQ(s.Frame->SHA, sum);
  EXPECT_FALSE(s.JobID.empty());
  EXPECT_TRUE(loop_.RunUntil([&] { return !s.RunID.empty(); }, "the trace's run"));
  EXPECT_EQ(s.RunID, "walk-" + s.JobID);
  EXPECT_TRUE(loop_.RunUntil([&] { return !s.Log.empty(); }, "the core's log"));
  EXPECT_EQ(s.Log.front(), "mirroring android-mirror");
  // A press over the label inside the button targets the button.
  MirrorHit hit = HitMirror(p, 30, 25);
  EXPECT_EQ(hit.Describe(), "button \"OK\"");
  MirrorInput tap;
  tap.Kind = "tap";
  tap.Hit = hit;
  tap.DeviceType = "mouse";
  // Both flags change inside the call, before the loop runs, so a second press can't slip in while
  // the first is on its way.
  SendMirror(p, tap);
  EXPECT_TRUE(s.Sending);
  EXPECT_FALSE(s.Ready);
  ASSERT_TRUE(loop_.RunUntil([&] { return !s.Sending; }, "the tap's answer", 60s));
  EXPECT_EQ(s.Err, "");
  base::JsonValue sent = lastCall("mirror/input")["params"];
  EXPECT_EQ(sent["jobId"], s.JobID);
  // The press was made on frame 1, and that is the number sent. By the time the answer has landed
  // the view shows frame 2.
  EXPECT_EQ(sent["frame"], 1);
  EXPECT_EQ(sent["kind"], "tap");
  EXPECT_EQ(sent["point"], (base::JsonValue{{"x", 30}, {"y", 25}}));
  EXPECT_EQ(sent["target"]["ref"], "root/");
  EXPECT_EQ(sent["target"]["role"], "button");
  EXPECT_EQ(sent["target"]["label"], "OK");
  EXPECT_TRUE(sent.contains("hitTestNanos"));
  ASSERT_EQ(s.Timings.size(), 1u);
  EXPECT_EQ(s.Timings[0].Step, "s1");
  EXPECT_EQ(s.Timings[0].Element, "button \"OK\"");
  EXPECT_EQ(s.Timings[0].SettleMs, 40);
  EXPECT_EQ(s.Frame->Seq, 2);
  // Typing goes as typed, whatever its length; unkept text is never named.
  for (size_t n : {1024u, 1025u}) {
    ASSERT_TRUE(loop_.RunUntil([&] { return s.Ready; }, "ready again", 60s));
    MirrorInput type;
    type.Kind = "type";
    type.Text = std::string(n, 'a');
    type.DeviceType = "keyboard";
    SendMirror(p, type);
    ASSERT_TRUE(loop_.RunUntil([&] { return !s.Sending; }, "the typing's answer", 60s));
    EXPECT_EQ(lastCall("mirror/input")["params"]["text"].get<std::string>().size(), n);
    EXPECT_EQ(s.Timings.back().Element, "typed text (redacted)");
  }
  // No piece of the typed text may reach the log, while the line that replaces it must be there.
  EXPECT_EQ(logs.text().find("aaaa"), std::string::npos);
  EXPECT_NE(logs.text().find("resolved to typed text (redacted)"), std::string::npos);
  // Steps land while walking.
  ASSERT_TRUE(loop_.RunUntil([&] { return s.Steps >= 3; }, "the steps to land", 60s));
  EXPECT_TRUE(s.Running);
  const std::string db = p.store().DBPath();
  // One tap and two typings make three steps, counted in the database itself to show that they are
  // stored during the walk and not at its end.
  EXPECT_EQ(gitx::testing::ShOut(".", "sqlite3 '" + db + "' 'select count(*) from steps'"), "3");
  // The stop cancels the job and tidies the run folder.
  std::string runDir;
  {
    // The folder is copied out under the lock now, because the view's run is gone once the walk
    // has ended.
    std::lock_guard lock(mv(p).run->mu);
    runDir = mv(p).run->runDir;
  }
  // The folder has to exist first, or its absence after the stop would say nothing about tidying.
  ASSERT_TRUE(fs::exists(runDir + "/artifacts"));
  StopMirror(p);
  EXPECT_EQ(s.Message, "Stopping: deleting the emulator");
  WaitEnd(p);
  EXPECT_EQ(s.Message, "The walk ended and its emulator is gone");
  EXPECT_EQ(s.Phase, "ended");
  EXPECT_EQ(s.Outcome, "cancelled");
  // The job ends as cancelled, but the person asked for that, so no error is shown.
  EXPECT_EQ(s.Err, "");
  EXPECT_EQ(testing::CallsOf(testing::CoreCalls(log()), "job/cancel"), 1);
  EXPECT_FALSE(fs::exists(runDir + "/artifacts"));
  // Tidying removes the artifacts and leaves the trace.
  EXPECT_TRUE(fs::exists(runDir + "/trace.ndjson"));
  // Nothing of the walk keeps a core running once the model has quit.
  auto [quit, cancel] = base::WithTimeout(base::Background(), 8s);
  app_->Shutdown(quit);
  cancel();
  EXPECT_TRUE(loop_.RunUntil(
      [&] {
        // The bracket keeps the shell running pgrep from matching itself.
        return base::testing::Run("pgrep -f '[f]akecore.js.*" + log() + "'").Stdout.empty();
      },
      "the core to go", 60s));
}

TEST_F(MirrorTest, AWalkByHandAtANewCommitLeavesTheMapWhereItWasTillACaptureLands) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  Project& p = Open();
  // A capture of the commit before; HEAD has moved on since.
  const std::string before = gitx::testing::ShOut(repo_, "git rev-parse HEAD~1");
  const std::string head = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  auto q = base::testing::ShellQuote;
  // Makes a run at the given commit and ingests it with the real program. The ingest's own output
  // is thrown away and the commands are joined with &&, so "landed" appears only if both
  // succeeded.
  auto land = [&](const std::string& run, const std::string& commit) {
    return base::testing::Run("python3 '" TANDREL_APP_TESTING "/make_run.py' " + q(tmp_ / "runs") + " " + run + " " +
                              commit + " 2 && " TANDREL_PROGRAM " ingest --project " + q(repo_) + " " +
                              q(tmp_ / ("runs/" + run)) + " >/dev/null 2>&1 && echo landed")
        .Stdout;
  };
  ASSERT_EQ(land("r1", before), "landed\n");
  p.reload();
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Snapshot().View && !p.Snapshot().View->Runs.empty(); }, "the run"));
  ASSERT_TRUE(p.settings.MapCommit.empty());
  // The setting is empty, so the map's commit follows from the one run there is.
  ASSERT_EQ(p.MapCommit(), before);
  Walk(p);
  const std::string walked = Mirror(p).RunID;
  StopMirror(p);
  WaitEnd(p);
  auto reload = [&] {
    // A reload finishes later, on the loop. Waiting for Version to rise makes sure that the
    // snapshot read next is not the old one.
    const int64_t now = p.Version;
    p.reload();
    return loop_.RunUntil([&] { return p.Version > now; }, "a reload");
  };
  ASSERT_TRUE(reload());
  // The walk's run is at the commit it was walked at, and no commit was chosen for the map.
  bool found = false;
  for (const model::Run& r : p.Snapshot().View->Runs) {
    if (r.ID != walked) continue;
    found = true;
    EXPECT_EQ(r.Commit, head);
  }
  EXPECT_TRUE(found) << walked;
  EXPECT_EQ(p.settings.MapCommit, "");
  // A walk is no capture: the map stays at the commit it showed.
  EXPECT_EQ(p.MapCommit(), before);
  // The walk's run is listed by ID in the settings, which sets it apart from captures of the same
  // commit.
  EXPECT_EQ(p.settings.WalkedByHand, std::vector<std::string>{walked});
  // A later capture at HEAD reaches the map.
  ASSERT_EQ(land("r2", head), "landed\n");
  p.reload();
  ASSERT_TRUE(loop_.RunUntil(
      [&] {
        const auto& runs = p.Snapshot().View->Runs;
        return std::any_of(runs.begin(), runs.end(), [](const model::Run& r) { return r.ID == "r2"; });
      },
      "the capture at HEAD"));
  // The capture r2 is at the same commit as the walk, yet it moves the map where the walk did not,
  // again with no commit chosen in the settings.
  EXPECT_EQ(p.MapCommit(), head);
  EXPECT_EQ(p.settings.MapCommit, "");
}

TEST_F(MirrorTest, ARefusedInputSaysTheScreenMoved) {
  Project& p = Open([](base::JsonValue& j) { j["mirror"]["refuse"] = true; });
  // Trusted, the question lists the targets, so the walk runs on the one chosen.
  for (const coreproc::Request& r : Ask(p)->Needed) ASSERT_TRUE(app_->trust()->Allow(r, "person:Ada Walker"));
  Walk(p, "web-mirror");
  MirrorState& s = Mirror(p);
  EXPECT_EQ(lastCall("capture")["params"]["target"], "web-mirror");
  // These options were not set by the test; they come with the question and its target.
  EXPECT_EQ(lastCall("capture")["params"]["options"], (base::JsonValue{{"lang", "en"}, {"seed", "b1"}}));
  MirrorInput back;
  back.Kind = "back";
  back.DeviceType = "keyboard";
  SendMirror(p, back);
  ASSERT_TRUE(loop_.RunUntil([&] { return !s.Sending; }, "the answer", 60s));
  EXPECT_EQ(s.Err,
            "Nothing was sent: the screen changed before the press reached the device. Press again on the new frame.");
  // A refusal sends nothing to the device, so the view is ready for another press and no timing is
  // recorded.
  EXPECT_TRUE(s.Ready);
  EXPECT_TRUE(s.Timings.empty());
  StopMirror(p);
  WaitEnd(p);
}

TEST_F(MirrorTest, ApprovingACaptureOnAMirrorTargetWalksByHand) {
  Project& p = Open();
  // The first question shows what must be trusted; asked again after the grants, it can list the
  // targets.
  for (const coreproc::Request& r : Ask(p)->Needed) ASSERT_TRUE(app_->trust()->Allow(r, "person:Ada Walker"));
  auto q = std::make_shared<CaptureQuestion>(*Ask(p));
  q->Target = "android-host-mirror";
  // The capture's own approval is used, and the target decides: a mirror target starts a walk and
  // leaves Capture.Running false.
  p.capturing().ApproveCapture(q);
  EXPECT_TRUE(Mirror(p).Running);
  EXPECT_FALSE(p.capturing().Capture.Running);
  ASSERT_TRUE(loop_.RunUntil([&] { return Mirror(p).Ready || !Mirror(p).Running; }, "a ready frame", 60s));
  EXPECT_EQ(lastCall("capture")["params"]["target"], "android-host-mirror");
  StopMirror(p);
  WaitEnd(p);
}

TEST_F(MirrorTest, ACoreWithoutInputHasNoDeviceMirror) {
  Project& p = Open([](base::JsonValue& j) {
    // The list offers frames but leaves out input, so the walk fails before any capture is asked
    // of the core.
    j["capabilities"] = base::JsonValue{"detect", "capture", "mirror/frame"};
  });
  auto q = Ask(p);
  ASSERT_TRUE(q);
  StartMirror(p, q);
  WaitEnd(p);
  EXPECT_EQ(Mirror(p).Err, "Mirror has no device mirror");
  EXPECT_EQ(Mirror(p).Outcome, "failed");
  EXPECT_EQ(testing::CallsOf(testing::CoreCalls(log()), "capture"), 0);
}

TEST_F(MirrorTest, AStopBeforeTheJobStartsShowsNoError) {
  // The core hangs on detection, which holds the walk at a point where it has no job yet.
  Project& p = Open([](base::JsonValue& j) { j["hang"] = base::JsonValue{"detect"}; });
  auto q = Ask(p);
  ASSERT_TRUE(q);
  StartMirror(p, q);
  ASSERT_TRUE(loop_.RunUntil([&] { return testing::CallsOf(testing::CoreCalls(log()), "detect") > 0; }, "the detection"));
  StopMirror(p);
  WaitEnd(p);
  EXPECT_EQ(Mirror(p).Err, "");
  // No job existed to be cancelled, so the outcome is "failed" and not "cancelled"; the stop still
  // keeps the error empty.
  EXPECT_EQ(Mirror(p).Outcome, "failed");
  EXPECT_EQ(Mirror(p).Message, "The walk ended and its emulator is gone");
  EXPECT_EQ(testing::CallsOf(testing::CoreCalls(log()), "capture"), 0);
}

// The parameter goes into the core's scenario as the kind of bad picture to offer.
class MirrorBadPictureTest : public MirrorTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MirrorBadPictureTest, AFirstPictureRefusedIsShownInWordsAndNotAskedForAgain) {
  Project& p = Open([](base::JsonValue& j) { j["mirror"]["image"] = GetParam(); });
  auto q = Ask(p);
  ASSERT_TRUE(q);
  StartMirror(p, q);
  MirrorState& s = Mirror(p);
  // An ended walk also stops the wait, so the check of Running below can report its error straight
  // away.
  ASSERT_TRUE(loop_.RunUntil([&] { return (s.Phase == "walk" && !s.Err.empty()) || !s.Running; }, "the refusal", 60s));
  EXPECT_TRUE(s.Running) << s.Err;
  EXPECT_TRUE(s.Err.starts_with("The device's screen can't be shown: ")) << s.Err;
  // The size is named only for the oversized picture: 33554432 is the same 32 << 20 that the cache
  // tests use.
  if (std::string_view(GetParam()) == "big") {
    EXPECT_NE(s.Err.find("is over 33554432 bytes"), std::string::npos) << s.Err;
  }
  EXPECT_FALSE(s.Frame);
  EXPECT_FALSE(s.Ready);
  // The core counts as ready, but there is no frame to press on, so Ready stays false. The walk
  // itself goes on.
  EXPECT_TRUE(s.coreReady);
  StopMirror(p);
  WaitEnd(p);
  // The one frame was asked for once.
  EXPECT_EQ(testing::CallsOf(testing::CoreCalls(log()), "mirror/frame"), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MirrorBadPictureTest, ::testing::Values("dotdot", "absolute", "link", "fifo", "big"));

TEST_F(MirrorTest, TenBatchesWithinTwoSecondsReloadTwice) {
  // The test's own clock is used, so the two seconds pass only when the test says so.
  Project& p = Open(nullptr, false);
  const std::string dir = tmp_ / "walk";
  fs::create_directories(dir);
  {
    std::ofstream t(dir + "/trace.ndjson");
    t << R"({"type":"meta","schema":"tandrel.trace/1","run":"walk-t","commit":"","facets":{"platform":"android"},)"
      << R"("clock":{"wallStart":"2026-01-02T03:04:05Z","monoStart":0}})" << "\n";
    t << R"({"type":"journey","id":"walk","name":"Walk by hand"})" << "\n";
    // Every step has its own id and screen key, so none can be taken for a repeat and the count
    // must come to 320.
    for (int i = 1; i <= 320; ++i) {
      t << R"({"type":"step","id":"s)" << i << R"(","seq":)" << i
        << R"(,"journey":"walk","status":"passed","action":{"kind":"tap"},"screen":{"name":"Screen","identity":)"
        << R"({"method":"typed","key":"k)" << i << R"(","confidence":1}}})" << "\n";
    }
    t << R"({"type":"end","status":"passed"})" << "\n";
  }
  auto [ctx, cancel] = base::WithCancel(p.context());
  auto run = std::make_shared<mirrorRun>("", false, "", ctx, cancel);
  run->reloads = std::make_shared<reloadThrottle>();
  run->reloads->every = 2s;
  int reloads = 0;
  // A counter takes the place of the real reload, so only the throttle's timing is measured.
  run->reloads->reload = [&](Project&) { ++reloads; };
  mv(p).run = run;
  base::Signal done;
  // Raised before following starts, so the trace counts as finished and the call can return after
  // reading to its end.
  done.Raise();
  ASSERT_TRUE(followMirrorTrace(p, ctx, *run, dir, done));
  loop_.RunUntilIdle();
  EXPECT_EQ(Mirror(p).RunID, "walk-t");
  EXPECT_EQ(Mirror(p).Steps, 320);
  // The first batch reloads at once; those that follow within two seconds wait and share a single
  // later reload.
  EXPECT_EQ(reloads, 1);
  clock_->Advance(2s);
  ASSERT_TRUE(loop_.RunUntil([&] { return reloads == 2; }, "the later reload"));
  // Ten more seconds bring no third reload, as nothing has landed since the second.
  clock_->Advance(10s);
  loop_.RunUntilIdle();
  EXPECT_EQ(reloads, 2);
  // The reload callback holds the local counter by reference, so the view must not keep this run
  // after the test returns.
  mv(p).run.reset();
}

}  // namespace
}  // namespace tandrel::app
