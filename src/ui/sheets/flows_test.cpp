// The found flows sheet: what opens ticked, its words, the keep error, and
// the picture workers on a fake clock with a reader the test holds back.
#include "ui/sheets/flows.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "ui/fw/testing/harness.h"
#include "uiscene/encode.h"

namespace tandrel::ui::sheets {
namespace {

using fw::testing::Harness;

// Every field but depth and pic is spelled from id, so a string such as "Ends on Screen a" can be
// traced to its flow. An empty pic means the flow has no picture key to load.
FoundFlow flow(std::string id, int64_t depth, std::string pic = "") {
  return {id, "Flow " + id, "Reach " + id, depth, "Screen " + id, std::move(pic), ""};
}

std::string png(int64_t w, int64_t h) {
  uiscene::Image img = uiscene::Image::New(w, h);
  // Each pixel is four bytes, so the step of 4 visits a pixel at a time and fills its first and
  // last byte. The pixels only need to survive a round trip through the encoder.
  for (size_t i = 0; i < img.Pix.size(); i += 4) img.Pix[i] = img.Pix[i + 3] = 255;
  return *uiscene::EncodePNG(img);
}

TEST(Flows, OpensTicked) {
  struct Case {
    std::string name;
    std::vector<FoundFlow> flows;
    std::set<std::string> kept;
    std::vector<std::string> ticked;
  };
  // The cases pin the order of the rules. Ids kept before win if at least one is among the found
  // flows, so a and c stay ticked and the deeper b does not. Otherwise flows deeper than one tap
  // are ticked, and if none is deeper, all are. The id "zz" matches nothing and falls through to
  // the depth rule.
  const std::vector<Case> cases = {
      {"all shallow", {flow("a", 1), flow("b", 1)}, {}, {"a", "b"}},
      {"one deep", {flow("a", 1), flow("b", 2), flow("c", 1)}, {}, {"b"}},
      {"kept before", {flow("a", 1), flow("b", 2), flow("c", 3)}, {"a", "c"}, {"a", "c"}},
      {"kept elsewhere only", {flow("a", 1), flow("b", 2)}, {"zz"}, {"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowsSheet s;
    auto d = std::make_shared<FoundFlows>();
    d->Flows = c.flows;
    s.Show(d, "shop", c.kept);
    EXPECT_EQ(s.Ticked(), c.ticked);
  }
}

TEST(Flows, Words) {
  struct Case {
    int64_t count;
    std::string label;
  };
  for (const Case& c : std::vector<Case>{{0, "Keep None"}, {1, "Keep 1 Flow"}, {2, "Keep 2 Flows"}, {1200, "Keep 1200 Flows"}}) {
    EXPECT_EQ(keepLabel(c.count), c.label);
  }
  struct Tapped {
    int64_t denied, left, unreached;
    std::string words;
  };
  // Tap and screen counts are grouped, as in "1,200 taps", while the skipped count is printed
  // plain, as in "1200 skipped". A zero count drops its clause, and the rest are joined by
  // semicolons.
  const std::vector<Tapped> tapped = {
      {1, 0, 0, "Not tapped: 1 tap intentionally skipped."},
      {1200, 1200, 0, "Not tapped: 1,200 taps intentionally skipped; 1200 skipped (budget limit or no label)."},
      {0, 3, 1, "Not tapped: 3 skipped (budget limit or no label); 1 screen unreachable on return."},
      {0, 0, 2500, "Not tapped: 2,500 screens unreachable on return."},
  };
  for (const Tapped& t : tapped) {
    SCOPED_TRACE(t.words);
    FoundFlows d;
    d.Denied = t.denied;
    d.Left = t.left;
    d.Unreached = t.unreached;
    EXPECT_EQ(notTapped(d), t.words);
  }
  FoundFlow f = flow("a", 1);
  EXPECT_EQ(flowLine(f), "Ends on Screen a · 1 tap");
  f.Depth = 4;
  f.Who = "ann@example.com";
  // Seventy characters come out as 59 and an ellipsis, so the screen name takes 60 at most.
  f.Ends = std::string(70, 'x');
  EXPECT_EQ(flowLine(f), "Ends on " + std::string(59, 'x') + "… · 4 taps · as ann@example.com");
}

TEST(Flows, HeadKeepAndError) {
  FlowsSheet s;
  auto d = std::make_shared<FoundFlows>();
  d->Flows = {flow("a", 1), flow("b", 2)};
  d->Commit = "0123456789abcdef";
  d->Words = "2 flows in 14 s";
  d->Left = 2;
  s.Show(d, "shop", {});
  std::vector<std::vector<std::string>> kept;
  std::string fail = "disk full";
  // Captures fail by reference, so clearing that string later turns the same keep function from
  // failing to succeeding without rebuilding the harness.
  KeepFlowsFn keep = [&](const std::vector<std::string>& ids) -> base::Status {
    kept.push_back(ids);
    if (!fail.empty()) return base::Fail(base::Error(fail));
    return base::Ok();
  };
  Harness h([&](fw::Ui& ui) { s.View(ui, keep, {}); }, {900, 800});
  h.Step(2);
  EXPECT_EQ(h.Find("sheet-subtitle")->text, "shop at 0123456 · 2 flows in 14 s");
  EXPECT_EQ(h.Find("flows-not-found")->text, "Not tapped: 2 skipped (budget limit or no label).");
  EXPECT_EQ(h.Find("flow-b")->description, "Ends on Screen b");
  EXPECT_TRUE(h.FindText("Keep 1 Flow"));

  ASSERT_TRUE(h.Click("flow-b"));  // nothing ticked: still enabled
  ASSERT_TRUE(h.FindText("Keep None"));
  EXPECT_TRUE(h.Find("flows-keep")->enabled);
  // An empty choice is still handed to the keep function. Its failure has to leave the sheet open
  // with the error shown.
  ASSERT_TRUE(h.Click("flows-keep"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].empty());
  EXPECT_TRUE(s.Open);
  EXPECT_EQ(h.Find("flows-error")->text, "Couldn't save flows: disk full");

  ASSERT_TRUE(h.Click("flow-a"));
  // Changing a tick clears the error of the last attempt.
  EXPECT_FALSE(h.Find("flows-error"));
  fail.clear();
  ASSERT_TRUE(h.Click("flows-keep"));
  EXPECT_EQ(kept.back(), std::vector<std::string>{"a"});
  EXPECT_FALSE(s.Open);

  // Without a keep function the button is off; a commit that is not hex stays whole.
  FlowsSheet t;
  auto e = std::make_shared<FoundFlows>();
  e->Flows = {flow("a", 1)};
  e->Commit = "release/2.0";
  e->Words = "1 flow";
  t.Show(e, "shop", {});
  Harness h2([&](fw::Ui& ui) { t.View(ui, {}, {}); }, {900, 800});
  h2.Step(2);
  EXPECT_FALSE(h2.Find("flows-keep")->enabled);
  EXPECT_EQ(h2.Find("sheet-subtitle")->text, "shop at release/2.0 · 1 flow");
}

TEST(Flows, CoverScaledAndRead) {
  struct Case {
    int64_t w, h, want_w, want_h;
  };
  // The scale is the larger of 80/w and 176/h, and never above 1. So 60x120 is left alone,
  // 1000x1000 needs 176/1000 to fill the height, and 81x3000 uses 80/81, which gives 2962.96 and
  // rounds to 2963.
  for (const Case& c : std::vector<Case>{{60, 120, 60, 120}, {800, 1760, 80, 176}, {1000, 1000, 176, 176}, {81, 3000, 80, 2963}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    uiscene::Image img = uiscene::Image::New(c.w, c.h);
    const uiscene::Image out = coverScaled(img, 80, 176);
    EXPECT_EQ(out.Width, c.want_w);
    EXPECT_EQ(out.Height, c.want_h);
  }
  int reads = 0;
  auto of = [&](std::string bytes, bool ok = true) -> FlowPictureFn {
    return [&reads, bytes, ok](const std::string&) -> base::Result<std::string> {
      ++reads;
      if (!ok) return base::Fail(base::Error("gone"));
      return bytes;
    };
  };
  readResult r = readPicture(of(png(800, 1760)), "k");
  ASSERT_TRUE(r.bm);
  EXPECT_EQ(r.bm->width(), 80);
  EXPECT_EQ(r.bm->height(), 176);
  // A picture that is too wide or cannot be decoded would fail the same way next time, so again
  // stays false. Only a failed read, tested last, asks for another try.
  r = readPicture(of(png(8193, 4)), "k");
  EXPECT_FALSE(r.bm);
  EXPECT_FALSE(r.again);
  r = readPicture(of("not a picture"), "k");
  EXPECT_FALSE(r.bm || r.again);
  r = readPicture(of("", false), "k");
  EXPECT_FALSE(r.bm);
  EXPECT_TRUE(r.again);
}

// A reader that holds each call until the test lets it go.
struct Gate {
  // Guards the counters below, which the picture workers and the test thread both touch.
  std::mutex mu;
  std::condition_variable cv;
  int entered = 0, released = 0, most = 0, running = 0, wakes = 0;
  std::string bytes = png(80, 176);
  FlowPictureFn reader() {
    return [this](const std::string&) -> base::Result<std::string> {
      std::unique_lock lock(mu);
      ++entered;
      most = std::max(most, ++running);
      cv.notify_all();
      // The lock is still held here, so this is the call's own arrival number. Setting released to
      // 1 therefore frees only the first call to arrive, and 3 frees the first three.
      const int me = entered;
      cv.wait(lock, [&] { return released >= me; });
      --running;
      return bytes;
    };
  }
  void wake() {
    std::lock_guard lock(mu);
    ++wakes;
    cv.notify_all();
  }
  // The condition runs with mu held, so it may read the counters but must not lock mu itself.
  // There is no timeout: a count that is never reached hangs the test.
  template <class F>
  void waitFor(F done) {
    std::unique_lock lock(mu);
    cv.wait(lock, done);
  }
};

TEST(Flows, PicturesLoadTwoAtATime) {
  // Declared first so that it is destroyed last, after the sheet and harness that refer to it.
  Gate g;
  FlowsSheet s;
  s.Wake = [&g] { g.wake(); };
  auto d = std::make_shared<FoundFlows>();
  d->Flows = {flow("a", 2, "pa"), flow("b", 2, "pb"), flow("c", 2, "pc")};
  s.Show(d, "", {});
  FlowPictureFn reader = g.reader();
  Harness h([&](fw::Ui& ui) { s.View(ui, {}, reader); }, {900, 900});
  h.Step(1);
  g.waitFor([&] { return g.entered == 2; });
  // Extra frames give the sheet a chance to start the third load, which must stay queued while two
  // are running.
  h.Step(3);
  EXPECT_EQ(FlowLoadsInFlight(), 2);
  EXPECT_FALSE(h.Find("flow-pic-image-a"));
  {
    std::lock_guard lock(g.mu);
    g.released = 1;
    g.cv.notify_all();
  }
  g.waitFor([&] { return g.wakes == 1; });
  h.Step(1);  // takes the landed picture and starts the third
  g.waitFor([&] { return g.entered == 3; });
  // Either a or b may have reached the gate first, so the test asks only that exactly one has its
  // picture.
  EXPECT_NE(h.Find("flow-pic-image-a").has_value(), h.Find("flow-pic-image-b").has_value());
  {
    std::lock_guard lock(g.mu);
    g.released = 3;
    g.cv.notify_all();
  }
  g.waitFor([&] { return g.wakes == 3; });
  h.Step(2);
  EXPECT_EQ(g.most, 2);
  EXPECT_EQ(h.Find("flow-pic-image-a")->label, "The screen Flow a ends on");
  EXPECT_TRUE(h.Find("flow-pic-image-b"));
  EXPECT_TRUE(h.Find("flow-pic-image-c"));
  EXPECT_EQ(FlowLoadsInFlight(), 0);
}

TEST(Flows, RejectedKeyRetriesThenGivesUp) {
  std::mutex mu;
  std::condition_variable cv;
  int reads = 0, wakes = 0;
  FlowsSheet s;
  s.Wake = [&] {
    std::lock_guard lock(mu);
    ++wakes;
    cv.notify_all();
  };
  auto d = std::make_shared<FoundFlows>();
  d->Flows = {flow("a", 2, "pa")};
  s.Show(d, "", {});
  FlowPictureFn reader = [&](const std::string&) -> base::Result<std::string> {
    std::lock_guard lock(mu);
    ++reads;
    return base::Fail(base::Error("not yet"));
  };
  Harness h([&](fw::Ui& ui) { s.View(ui, {}, reader); }, {900, 900});
  // Blocks until the nth load has reported back, then returns the read count under the same lock.
  auto landed = [&](int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return wakes == n; });
    return reads;
  };
  h.Step(1);
  EXPECT_EQ(landed(1), 1);
  h.Step(1);  // takes the failure: the next load waits 3 s
  for (int i = 0; i < 3; ++i) {
    // The waits double: 3000, 6000, then 12000 ms. Each is approached to within 100 ms, where no
    // read may start, and then passed by 16 ms.
    const double wait = 3000.0 * (1 << i);
    SCOPED_TRACE(wait);
    h.Step(1, wait - 100);
    {
      std::lock_guard lock(mu);
      EXPECT_EQ(reads, i + 1);
    }
    h.Step(1, 116);
    EXPECT_EQ(landed(i + 2), i + 2);
    h.Step(1);
  }
  // One first read and three retries make four. Even a far longer wait must not start a fifth.
  h.Step(3, 60000);
  std::lock_guard lock(mu);
  EXPECT_EQ(reads, 4);
  EXPECT_FALSE(h.Find("flow-pic-image-a"));
}

}  // namespace
}  // namespace tandrel::ui::sheets
