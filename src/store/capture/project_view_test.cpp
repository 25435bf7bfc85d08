// The project read model on real store files: the fixture project's whole
// view against its golden file, the empty store, frames above the derivation
// mark, replay paths that borrow nothing, walk order and the frame proof.
#include "store/capture/project_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/json.h"
#include "store/capture/attributions.h"
#include "store/capture/derive.h"
#include "store/capture/ingest.h"
#include "store/capture/routes.h"
#include "store/capture/runs.h"
#include "store/internal/raw.h"
#include "store/capture/internal/routes.h"
#include "store/store.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/testing/golden_text.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using storetest::landFixtureProject;
using storetest::landRun;
using storetest::makeFrame;
using storetest::makeRun;
using storetest::makeStep;
using storetest::TempDir;

// The store under test, its context and its directory come from the base class; this class adds
// only the helpers the tests share.
class ProjectViewTest : public storetest::StoreTest {
 protected:
  // A failed load is recorded as a non-fatal failure and yields an empty view, so a test that goes
  // on to index into the result first asserts that the lists have the size it needs. The error is
  // read only when the check fails, because the streamed message is evaluated on that branch
  // alone.
  ProjectView load(Store& store) {
    auto v = LoadProject(ctx_, store);
    EXPECT_TRUE(v) << v.error().Message();
    return v ? std::move(*v) : ProjectView{};
  }

  // The assertion is fatal only inside this helper: it returns from here, marks the test failed,
  // and the calling test runs on with its next line.
  template <class T>
  void ok(const base::Result<T>& r) {
    ASSERT_TRUE(r) << r.error().Message();
  }

  // The walks of a journey as "run:step step …", borrowed steps marked "<".
  static std::vector<std::string> walks(const std::vector<Walk>& list) {
    // A borrowed step is recognised by naming itself as its own parent. A walk of run r_a that
    // borrows a1 and a2 before its own step a3 therefore prints as "r_a: <a1 <a2 a3".
    std::vector<std::string> out;
    for (const Walk& w : list) {
      std::string line = w.RunID + ":";
      for (const StepView& s : w.Steps) {
        line += " " + std::string(s.ParentStepID == s.ID ? "<" : "") + s.ID;
      }
      out.push_back(line);
    }
    return out;
  }

};

TEST_F(ProjectViewTest, FixtureProjectMatchesGolden) {
  ok(landFixtureProject(ctx_, *store_));
  model::Project p;
  p.ID = "prj_1";
  p.Name = "Shop";
  p.RootCommit = "abc123";
  ok(PutProject(ctx_, *store_, p));
  // A walk of no journey and one of a journey nobody declared.
  Batch c;
  // Both steps must end up outside the journeys: c1 names none, and c2 names j_ghost, which no
  // batch declares. They share a run but not a journey ID, so they are expected as two unassigned
  // walks, "r_c: c1" and "r_c: c2", and not as one.
  c.Steps = {makeStep({"c1", "r_c", 1, "", "", "fc1", ""}),
             makeStep({"c2", "r_c", 2, "j_ghost", "fc1", "fc2", "Back"})};
  c.Frames = {makeFrame({"fc1", "r_c", "c1", "after", "app.login", "Login", "/login"}),
              makeFrame({"fc2", "r_c", "c2", "after", "", "", "", 9})};
  // One issue names a step and the other only its run, so the golden text covers both forms.
  c.Issues = {Issue{"r_c", "c2", "", "chain-mismatch", "before frame differs", ""},
              Issue{"r_c", "", "", "artifact-missing", "", ""}};
  ok(landRun(ctx_, *store_, makeRun("r_c", "web", "server-asserted", "viewport-393x852@3"), c));
  // These updates change only rows that already exist, so they must follow the landing of the last
  // run. The first gives the journey an authored name, which the view is expected to show as "Log
  // in". The second has no WHERE clause and puts one fixed time on every issue, which keeps the
  // golden text from changing with the time of the test run.
  ok(dbOf(*store_).write(ctx_, {{"UPDATE journeys SET authored_name = 'Log in' WHERE id = 'j_signin'", {}},
                      {"UPDATE run_issues SET at = '2025-01-04T00:00:00.000000000Z'", {}}})
         );
  // This comment has one anchored and one orphaned entry, and the orphaned one is enough for
  // StaleAnchors to be expected true. The comment after it has only a moved entry, which is
  // expected not to count as stale.
  ok(storetest::addComment(ctx_, *store_, "cm_1", "fa1", "a1", "j_signin", {"still cut off"},
                           {"anchored", "orphaned"}));
  ok(storetest::addComment(ctx_, *store_, "cm_2", "fb1", "b1", "j_signin", {}, {"moved"}));
  // A frame of the fixture shows /home and none shows /nowhere, so only the second may appear in
  // Unreached.
  ok(SetRoutes(ctx_, *store_, "recorder", {"/home", "/nowhere"}));
  model::Attribution at;
  at.StepID = "a1";
  at.RunID = "r_a";
  at.File = "app/Login.kt";
  at.Symbol = "onSignIn";
  at.Tier = "handler";
  // The two attributions differ only in their symbol and belong to the same step. They must be
  // counted separately, giving 2 for step a1, and not be merged by file or step.
  model::Attribution at2 = at;
  at2.Symbol = "validate";
  ok(AddAttributions(ctx_, *store_, {at, at2}));

  ProjectView v = load(*store_);
  auto text = base::ToJsonIndent(v, "", "  ");
  ASSERT_TRUE(text) << text.error().Message();
  storetest::expectGolden("store/project_view_fixture.json", *text);

  // The rules the golden file shows, one by one.
  ASSERT_EQ(v.Journeys.size(), 2u);
  EXPECT_EQ(v.Journeys[0].Name, "Log in");
  EXPECT_EQ(walks(v.Journeys[0].Walks), (std::vector<std::string>{"r_a: a1 a2", "r_b: b1"}));
  // Steps a1 and a2 belong to the other journey of the same run. This walk borrows them ahead of
  // its own a3, while they also stay in the walk they came from.
  EXPECT_EQ(walks(v.Journeys[1].Walks), (std::vector<std::string>{"r_a: <a1 <a2 a3"}));
  EXPECT_EQ(v.Journeys[1].Walks[0].ProofLevel, "typed-only");
  EXPECT_EQ(walks(v.Unassigned), (std::vector<std::string>{"r_c: c1", "r_c: c2"}));
  EXPECT_EQ(v.Runs[0].JourneyID, "");
  EXPECT_EQ(v.Runs[1].JourneyID, "j_signin");
  EXPECT_EQ(v.Unreached, std::vector<std::string>{"/nowhere"});
  EXPECT_TRUE(v.Comments[0].StaleAnchors);
  EXPECT_FALSE(v.Comments[1].StaleAnchors);
  EXPECT_EQ(v.Journeys[0].Walks[0].Steps[0].Attributions, 2);
}

TEST_F(ProjectViewTest, EmptyStore) {
  // The exact text pins the shape that readers of the JSON get from an empty store: lists are []
  // and frames is {}, but routes is null. A change that turned one form into the other would fail
  // here.
  ProjectView v = load(*store_);
  EXPECT_EQ(base::ToJson(v).value(),
            R"({"project":{"id":"","name":"","rootCommit":"","path":"","coreId":""},"journeys":[],)"
            R"("screens":[],)"
            R"("frames":{},"edges":[],"runs":[],"comments":[],"routes":null,"unreached":[],)"
            R"("issues":[]})");
}

// Frames above the derivation mark wait, and so do the steps that reach them:
// a guest's copy derives nothing, so it reads the stored mark as it is.
TEST_F(ProjectViewTest, FramesAboveTheMarkWait) {
  ok(landFixtureProject(ctx_, *store_));
  // Moves the mark past the fixture's frames before anything else lands, so that fb2 alone lies
  // above it.
  ok(Derive(ctx_, *store_));
  Batch more;
  more.Steps = {makeStep({"b2", "r_b", 2, "j_signin", "fb1", "fb2", "Cart"})};
  more.Frames = {makeFrame({"fb2", "r_b", "b2", "after", "app.cart", "Cart", "/cart"})};
  // Commit stores the step and its frame but leaves the mark where it was; the waiting view below
  // depends on that.
  ok(Commit(ctx_, *store_, more));

  // A second store is opened over the same database and blob directory while store_ stays open.
  auto copy = Store::openAt(ctx_, dir_ / "project.db", dir_ / "blobs", OpenMode::kCopy);
  ASSERT_TRUE(copy);
  // The stub reports success without passing any bytes to its callback, so the copy gets no blob
  // content through it.
  StoreInternals::setFetch(**copy, [](const base::Context&, std::string_view,
                       const std::function<base::Status(std::span<const uint8_t>)>&) {
    return base::Ok();
  });
  ProjectView waiting = load(**copy);
  // The copy is closed before its view is examined, so the view has to own or keep alive
  // everything it points to.
  ASSERT_TRUE((*copy)->Close());
  EXPECT_FALSE(waiting.Frames.contains("fb2"));
  EXPECT_EQ(walks(waiting.Journeys[0].Walks), (std::vector<std::string>{"r_a: a1 a2", "r_b: b1"}));

  // Loading through the writable store derives first. That takes the mark past fb2, and step b2
  // then joins the walk of r_b.
  ProjectView derived = load(*store_);
  EXPECT_TRUE(derived.Frames.contains("fb2"));
  EXPECT_EQ(walks(derived.Journeys[0].Walks),
            (std::vector<std::string>{"r_a: a1 a2", "r_b: b1 b2"}));
}

TEST_F(ProjectViewTest, ReplayPathsBorrowOnlyStepsOfTheirRun) {
  ok(landFixtureProject(ctx_, *store_));
  Batch d;
  d.Steps = {
      makeStep({"d1", "r_d", 1, "j_browse", "", "fd1", "Open"}),
      makeStep({"d2", "r_d", 2, "j_browse", "fd1", "fd2", "Menu"}),
      // another run's step, an id of no step, and a step grouped as a replay
      makeStep({"d3", "r_d", 3, "j_browse", "fd2", "fd3", "Pay", {"a1", "nothing", "d2x", "d1"}}),
  };
  // d2x has the same frames as d2 but is grouped as a replay. It stays in the walk as a step of
  // its own, yet the path of d3 may not borrow it.
  auto replay = makeStep({"d2x", "r_d", 4, "j_browse", "fd1", "fd2", "Again"});
  replay.Step.Group = "replay";
  d.Steps.push_back(replay);
  d.Frames = {makeFrame({"fd1", "r_d", "d1", "after", "app.home", "Home", "/home"}),
              makeFrame({"fd2", "r_d", "d2", "after", "", "", "", 11}),
              makeFrame({"fd3", "r_d", "d3", "after", "", "", "", 12})};
  ok(landRun(ctx_, *store_, makeRun("r_d", "android", "native-tap"), d));

  ProjectView v = load(*store_);
  // The journey also holds a walk from the fixture, so the right one is looked up by run. The
  // pointer refers into v and is valid only while the list of walks is left alone.
  const Walk* walk = nullptr;
  for (const Walk& w : v.Journeys[1].Walks) {
    if (w.RunID == "r_d") walk = &w;
  }
  ASSERT_NE(walk, nullptr);
  // Of the four path entries of d3 only d1 qualifies, and it is placed directly before d3. It
  // therefore appears twice: first as the walk's own step, then as a borrowed one. The path does
  // not have to name a neighbouring step.
  EXPECT_EQ(walks({*walk}), std::vector<std::string>{"r_d: d1 d2 <d1 d3 d2x"});
  const StepView& borrowed = walk->Steps[2];
  EXPECT_EQ(borrowed.Before, nullptr);
  ASSERT_NE(borrowed.After, nullptr);
  EXPECT_EQ(borrowed.After->ID, "fd1");
  // Being its own parent is the mark of a borrowed step, the same test the walks helper uses. The
  // After frame is still the one the step itself produced.
  EXPECT_EQ(borrowed.ParentStepID, "d1");
  EXPECT_EQ(borrowed.JourneyID, "j_browse");
  EXPECT_EQ(borrowed.Attributions, 0);
}

// Every walk's step records against reading its steps and frames the plain way.
void expectRecordsOfSteps(const ProjectView& v) {
  // Walks inside journeys and unassigned walks follow the same rules, so both go into one list.
  // The pointers hold because the view is not changed while it is checked.
  std::vector<const Walk*> all;
  for (const JourneyView& j : v.Journeys) {
    for (const Walk& w : j.Walks) all.push_back(&w);
  }
  for (const Walk& w : v.Unassigned) all.push_back(&w);
  for (const Walk* w : all) {
    SCOPED_TRACE(w->RunID + "/" + w->JourneyID);
    // Must hold before the loop, which uses one index for both the steps and their records.
    // Records that belong to another list of steps could be shorter or in another order.
    ASSERT_TRUE(w->Records.Of(*w));
    int64_t afters = 0, places = 0;
    for (size_t i = 0; i < w->Steps.size(); ++i) {
      const StepView& s = w->Steps[i];
      const StepRecord& r = w->Records.Steps[i];
      SCOPED_TRACE(s.ID);
      EXPECT_TRUE(r.viewed);
      // Counted before the check for a frame, so a step that navigated but has no After frame
      // still adds one to Places.
      places += !s.NavAfter.empty();
      EXPECT_EQ(r.stay, s.Group == "stay");
      EXPECT_EQ(r.replay, s.Group == "replay");
      EXPECT_EQ(r.nav, s.NavAfter);
      EXPECT_EQ(r.action, s.Action.has_value());
      if (s.Action) {
        EXPECT_EQ(r.kind, s.Action->Kind);
        // An action without a target is recorded with an empty label, so the record alone does not
        // tell a missing target from one whose label is empty.
        EXPECT_EQ(r.target, s.Action->Target ? s.Action->Target->Label : "");
        EXPECT_EQ(r.typed, s.Action->Semantic.TypedAction);
      }
      EXPECT_EQ(r.after, s.After != nullptr);
      // The remaining fields describe the After frame and are compared only where there is one.
      if (!s.After) continue;
      ++afters;
      const FrameView& f = *s.After;
      EXPECT_EQ(r.frame, f.ID);
      EXPECT_EQ(r.screen, f.ScreenID);
      // A frame without a screen gets a key of its own: a zero byte followed by its ID. Frame f2
      // with no screen gives "\0f2", which keeps it apart from a screen whose ID happens to be
      // "f2", and two such frames never share a key.
      const std::string key = f.ScreenID.empty() ? std::string(1, '\0') + f.ID : f.ScreenID;
      EXPECT_EQ(r.key, key);
      // The hash is taken over the key as a string_view. The standard library gives equal hashes
      // for a string and a view of the same text, so a lookup may use either.
      EXPECT_EQ(r.hash, std::hash<std::string_view>{}(key));
      // A frame without an image records a size of 0 by 0.
      EXPECT_EQ(r.w, f.Image ? f.Image->W : 0);
      EXPECT_EQ(r.h, f.Image ? f.Image->H : 0);
      // The record holds the plain pointer that the view's frame map owns, or null when the map
      // lacks the frame. It does not keep the frame alive.
      auto it = v.Frames.find(f.ID);
      EXPECT_EQ(r.stored, it == v.Frames.end() ? nullptr : it->second.get());
    }
    EXPECT_EQ(w->Records.Afters, afters);
    EXPECT_EQ(w->Records.Places, places);
  }
}

// The load makes every walk's step records with its steps (borrowed steps,
// frames without a screen, stays and replays included); they stay the walk's
// when walks are reordered, are not a copied walk's, and are made again for
// walks changed by hand.
TEST_F(ProjectViewTest, StepRecordsAreTheStepsAsTheLoadMadeThem) {
  ok(landFixtureProject(ctx_, *store_));
  Batch d;
  d.Steps = {
      makeStep({"d1", "r_d", 1, "j_browse", "", "fd1", "Open"}),
      makeStep({"d2", "r_d", 2, "j_browse", "fd1", "fd2", "Menu"}),
      makeStep({"d3", "r_d", 3, "j_browse", "fd2", "fd3", "Pay", {"d1", "d2"}}),
      makeStep({"d4", "r_d", 4, "", "fd3", "", "Idle"}),
  };
  // Group and NavAfter are set on the step after it is made, which gives the records a stay and a
  // place to count. d3 replays this step, so it is also seen as a borrowed one, and d4 covers a
  // step with neither a journey nor an After frame.
  d.Steps[1].Step.Group = "stay";
  d.Steps[1].Step.NavAfter = "/settings/profile";
  d.Frames = {makeFrame({"fd1", "r_d", "d1", "after", "app.home", "Home", "/home"}),
              makeFrame({"fd2", "r_d", "d2", "after", "", "", "", 11}),
              makeFrame({"fd3", "r_d", "d3", "after", "", "", "", 12})};
  ok(landRun(ctx_, *store_, makeRun("r_d", "android", "native-tap"), d));
  ok(landRun(ctx_, *store_, makeRun("r_big", "android", "native-tap"), storetest::syntheticRun("r_big", 3000)));

  ProjectView v = load(*store_);
  // Makes sure that the helper has several walks to look at; its loops would pass without a single
  // check on an empty view.
  size_t walks = v.Unassigned.size();
  for (const JourneyView& j : v.Journeys) walks += j.Walks.size();
  ASSERT_GT(walks, 3u);
  expectRecordsOfSteps(v);
  for (std::string_view device : {"tablet", "phone", ""}) {
    // Prefer reorders the walks inside the same view. Each walk must carry its records along,
    // whichever device is named and also when none is.
    v.Prefer(device);
    expectRecordsOfSteps(v);
  }

  ASSERT_FALSE(v.Journeys.empty());
  ASSERT_FALSE(v.Journeys[1].Walks.empty());
  // The copy has equal steps, but they live in another vector, so the copied records do not count
  // as its own until RecordSteps has run.
  Walk copy = v.Journeys[1].Walks[0];
  EXPECT_FALSE(copy.Records.Of(copy));
  // A walk given a step by hand: its records are no longer its steps'.
  Walk& changed = v.Journeys[1].Walks[0];
  changed.Steps.push_back(changed.Steps.front());
  EXPECT_FALSE(changed.Records.Of(changed));
  // The view now holds a copied walk and an edited one, both with records that no longer apply.
  // One call to RecordSteps must renew both and leave the untouched walks correct.
  v.Unassigned.push_back(std::move(copy));
  RecordSteps(v);
  expectRecordsOfSteps(v);
}

// The load notes where the sheets and covers lie among the screens it keeps
// (screens that only frames of no step show are dropped before them); a
// copied view's screens are another list, and RecordSteps notes them again.
TEST_F(ProjectViewTest, TheLoadNotesTheSheetsAndCoversAmongItsScreens) {
  ok(landFixtureProject(ctx_, *store_));
  Batch d;
  d.Steps = {
      makeStep({"d1", "r_d", 1, "", "", "fd1", "Idle"}),
      makeStep({"d2", "r_d", 2, "j_browse", "fd1", "fd2", "Menu"}),
      makeStep({"d3", "r_d", 3, "j_browse", "fd2", "fd3", "Pay"}),
      makeStep({"d4", "r_d", 4, "j_browse", "fd3", "fd4", "Close"}),
  };
  // fd0 names the step dx, which the batch does not contain, so its screen app.gone must be
  // dropped although it is a cover. Step d1 has no journey, but it is a real step, so the sheet of
  // fd1 stays.
  d.Frames = {makeFrame({"fd0", "r_d", "dx", "after", "app.gone", "Gone"}),
              makeFrame({"fd1", "r_d", "d1", "after", "app.lost", "Lost"}),
              makeFrame({"fd2", "r_d", "d2", "after", "app.menu", "Menu"}),
              makeFrame({"fd3", "r_d", "d3", "after", "app.pay+app.home", "Pay"}),
              makeFrame({"fd4", "r_d", "d4", "after", "app.done", "Done"})};
  // Four frames are marked as overlays and fd4 is left plain. Without app.gone, three overlay
  // screens remain, the size expected below.
  d.Frames[0].Surface = "cover";
  d.Frames[1].Surface = "sheet";
  d.Frames[2].Surface = "cover";
  d.Frames[3].Surface = "sheet";
  ok(landRun(ctx_, *store_, makeRun("r_d", "android", "native-tap"), d));

  ProjectView v = load(*store_);
  // Works out the positions again by a plain scan. Indexes noted before app.gone was dropped could
  // point at the wrong screens, and this comparison would show it.
  auto plain = [](const std::vector<ScreenView>& screens) {
    std::vector<uint32_t> at;
    for (size_t i = 0; i < screens.size(); ++i) {
      if (screens[i].Surface == "sheet" || screens[i].Surface == "cover") at.push_back(static_cast<uint32_t>(i));
    }
    return at;
  };
  ASSERT_TRUE(v.Overlays.Of(v.Screens));
  EXPECT_EQ(v.Overlays.At.size(), 3u);
  EXPECT_TRUE(std::none_of(v.Screens.begin(), v.Screens.end(),
                           [](const ScreenView& sv) { return sv.Identity.Key == "app.gone"; }));
  EXPECT_EQ(v.Overlays.At, plain(v.Screens));

  ProjectView copy = v;
  EXPECT_FALSE(copy.Overlays.Of(copy.Screens));
  RecordSteps(copy);
  ASSERT_TRUE(copy.Overlays.Of(copy.Screens));
  EXPECT_EQ(copy.Overlays.At, plain(copy.Screens));
  // Moving a vector hands over its storage, while copying makes a new one. The notes are therefore
  // expected to hold for the moved view without another call to RecordSteps.
  ProjectView moved = std::move(v);
  EXPECT_TRUE(moved.Overlays.Of(moved.Screens));
}

TEST_F(ProjectViewTest, WalksOrderByProofThenFailureThenRecency) {
  struct RunCase {
    std::string id, proof, status, device;
  };
  const RunCase runs[] = {
      {"r1", "native-tap", "passed", "viewport-820x1180@2"},  // tablet
      {"r2", "native-tap", "passed", "viewport-393x852@3"},   // phone
      {"r3", "server-asserted", "failed", "viewport-393x852@3"},
      {"r4", "typed-only", "passed", "viewport-393x852@3"},
  };
  // The runs land in the order of the table, which is what sets their recency. Each batch declares
  // the journey "j" again, and the repeats must come together as one journey with four walks.
  for (const RunCase& r : runs) {
    Batch b;
    b.Journeys = {storetest::makeJourney("j", "J")};
    b.Steps = {makeStep({r.id + "s", r.id, 1, "j", "", r.id + "f", "Go"})};
    b.Frames = {makeFrame({r.id + "f", r.id, r.id + "s", "after", "app.x", "X", "/x"})};
    ok(landRun(ctx_, *store_, makeRun(r.id, "android", r.proof, r.device), b, r.status));
  }
  ProjectView v = load(*store_);
  ASSERT_EQ(v.Journeys.size(), 1u);
  struct Case {
    std::string_view device;
    std::vector<std::string> order;
    std::string primary;
    std::string on_tablet;
  };
  // Without a device, r2 goes before r1 because it landed later. Naming the tablet swaps these
  // two, which are equal in proof and status, but it does not lift r1 over r3, nor drop it below
  // r4. The preference thus decides only among walks that the stronger rules leave level.
  const Case cases[] = {
      {"", {"r3:", "r2:", "r1:", "r4:"}, "r3", "r1"},
      {"tablet", {"r3:", "r1:", "r2:", "r4:"}, "r3", "r1"},
      {"phone", {"r3:", "r2:", "r1:", "r4:"}, "r3", "r1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    // The same view is reordered again and again, so each case starts from the order the last one
    // left. The result must depend on the device alone.
    v.Prefer(c.device);
    std::vector<std::string> order;
    for (const Walk& w : v.Journeys[0].Walks) order.push_back(w.RunID + ":");
    EXPECT_EQ(order, c.order);
    ASSERT_NE(v.Journeys[0].Primary(), nullptr);
    EXPECT_EQ(v.Journeys[0].Primary()->RunID, c.primary);
    // WalkOn looks for the device by itself and must find r1 whichever device was preferred last.
    ASSERT_NE(v.Journeys[0].WalkOn("tablet"), nullptr);
    EXPECT_EQ(v.Journeys[0].WalkOn("tablet")->RunID, c.on_tablet);
  }
}

// Sections of several megabytes are decoded in pieces side by side; the
// pieces join up to every row in order.
TEST_F(ProjectViewTest, LargeSectionsDecodeWhole) {
  // Four runs of 6000 steps make 24000 steps, each with a frame of its own, and both totals are
  // checked below.
  constexpr int kRuns = 4, kSteps = 6000;
  for (int r = 1; r <= kRuns; ++r) {
    const std::string id = "big" + std::to_string(r);
    ok(landRun(ctx_, *store_, makeRun(id, "android", "native-tap"), storetest::syntheticRun(id, kSteps)));
  }
  ProjectView v = load(*store_);
  EXPECT_EQ(v.Frames.size(), static_cast<size_t>(kRuns * kSteps));
  size_t steps = 0;
  for (const JourneyView& j : v.Journeys) {
    for (const Walk& w : j.Walks) {
      // Strictly rising numbers show that no piece was joined twice or out of order within a walk,
      // and the total at the end shows that none was lost. The checks are fatal, so the first bad
      // row ends the test instead of thousands of them being reported.
      for (size_t i = 1; i < w.Steps.size(); ++i) ASSERT_LT(w.Steps[i - 1].Seq, w.Steps[i].Seq);
      for (const StepView& s : w.Steps) {
        ASSERT_NE(s.After, nullptr);
        ASSERT_EQ(s.After->StepID, s.ID);
      }
      steps += w.Steps.size();
    }
  }
  EXPECT_EQ(steps, static_cast<size_t>(kRuns * kSteps));
}

// A view of some runs holds those runs' walks exactly as the whole view
// does, and lists every walk of the whole view in its order, the others
// without steps.
TEST_F(ProjectViewTest, AViewOfSomeRunsKeepsTheirWalksAndListsEveryWalk) {
  Batch d;  // a walk that borrows steps its path replays
  d.Journeys = {storetest::makeJourney("j_browse", "Browse")};
  d.Steps = {
      makeStep({"d1", "r_d", 1, "j_browse", "", "fd1", "Open"}),
      makeStep({"d2", "r_d", 2, "j_browse", "fd1", "fd2", "Menu"}),
      makeStep({"d3", "r_d", 3, "j_browse", "fd2", "fd3", "Pay", {"d1", "d2"}}),
  };
  d.Frames = {makeFrame({"fd1", "r_d", "d1", "after", "app.home", "Home", "/home"}),
              makeFrame({"fd2", "r_d", "d2", "after", "", "", "", 11}),
              makeFrame({"fd3", "r_d", "d3", "after", "", "", "", 12})};
  ok(landRun(ctx_, *store_, makeRun("r_d", "android", "native-tap"), d, "failed"));
  // The second run is on another platform and the third has another proof level, so the walks
  // differ in more than their run when their order and heads are compared.
  for (int r = 1; r <= 3; ++r) {
    const std::string id = "syn" + std::to_string(r);
    ok(landRun(ctx_, *store_, makeRun(id, r == 2 ? "ios" : "android", r == 3 ? "typed-only" : "native-tap"),
               storetest::syntheticRun(id, 120, 3)));
  }
  Batch loose;  // steps in no journey
  loose.Steps = {makeStep({"l1", "r_l", 1, "", "", "fl1", "Open"}), makeStep({"l2", "r_l", 2, "", "fl1", "fl2", "Go"})};
  loose.Frames = {makeFrame({"fl1", "r_l", "l1", "after", "app.home", "Home", "/home"}),
                  makeFrame({"fl2", "r_l", "l2", "after", "", "", "/next"})};
  ok(landRun(ctx_, *store_, makeRun("r_l", "android", "native-tap"), loose));

  const ProjectView whole = load(*store_);
  // The list of walks is read once and handed to each partial load below. No step here has a proof
  // level of its own, so StepProofs must be false.
  auto keys = ListWalks(ctx_, *store_);
  ok(keys);
  EXPECT_FALSE(keys->StepProofs);

  // Comparing JSON text covers every field that the view writes, without naming the fields one by
  // one.
  auto json = [](const auto& v) {
    std::string text;
    base::JsonWriter w(text);
    WriteJson(w, v);
    return text;
  };
  // Each walk as its run, journey, status and proof.
  auto heads = [](const std::vector<Walk>& list) {
    std::vector<std::string> out;
    for (const Walk& w : list) out.push_back(w.RunID + "/" + w.JourneyID + "/" + w.Status + "/" + w.ProofLevel);
    return out;
  };
  // The choices are no run, one run, a mix with the borrowing walk and the loose steps, and a run
  // that does not exist. The last must behave like the first: every walk is listed and none has
  // steps.
  const std::vector<std::vector<std::string>> choices = {{}, {"syn2"}, {"r_d", "syn3", "r_l"}, {"nothing"}};
  for (const auto& runs : choices) {
    SCOPED_TRACE(::testing::PrintToString(runs));
    auto some = LoadProjectRuns(ctx_, *store_, runs, *keys);
    ok(some);
    auto chosen = [&](const Walk& w) { return std::find(runs.begin(), runs.end(), w.RunID) != runs.end(); };
    ASSERT_EQ(some->Journeys.size(), whole.Journeys.size());
    for (size_t j = 0; j < whole.Journeys.size(); ++j) {
      const auto& a = whole.Journeys[j].Walks;
      const auto& b = some->Journeys[j].Walks;
      EXPECT_EQ(heads(b), heads(a)) << whole.Journeys[j].ID;
      // Stops at the shorter list. A difference in length has already been reported by the
      // comparison of heads, and indexing past the end would only crash the test.
      for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        if (chosen(a[k])) {
          EXPECT_EQ(json(b[k]), json(a[k]));
        } else {
          EXPECT_TRUE(b[k].Steps.empty());
        }
      }
    }
    EXPECT_EQ(heads(some->Unassigned), heads(whole.Unassigned));
    for (size_t k = 0; k < std::min(whole.Unassigned.size(), some->Unassigned.size()); ++k) {
      if (chosen(whole.Unassigned[k])) {
        EXPECT_EQ(json(some->Unassigned[k]), json(whole.Unassigned[k]));
      }
    }
    // Every frame of a chosen run must be there and equal. Nothing is demanded about frames of the
    // other runs, which a partial view may hold or leave out.
    for (const auto& [id, f] : whole.Frames) {
      if (std::find(runs.begin(), runs.end(), f->RunID) != runs.end()) {
        ASSERT_TRUE(some->Frames.contains(id)) << id;
        EXPECT_EQ(json(*some->Frames.at(id)), json(*f));
      }
    }
    // Runs and edges do not shrink with the choice. They must equal those of the whole view even
    // when no run is chosen, so they cannot be worked out from the loaded walks alone.
    EXPECT_EQ(json(some->Runs), json(whole.Runs));
    EXPECT_EQ(json(some->Edges), json(whole.Edges));
  }
}

TEST_F(ProjectViewTest, WalkKeysTellAStepsOwnProofLevel) {
  Batch b;
  b.Journeys = {storetest::makeJourney("j", "J")};
  b.Steps = {makeStep({"s1", "r1", 1, "j", "", "f1", "Go"})};
  b.Frames = {makeFrame({"f1", "r1", "s1", "after", "app.x", "X", "/x"})};
  ok(landRun(ctx_, *store_, makeRun("r1", "android", "native-tap"), b));
  auto keys = ListWalks(ctx_, *store_);
  ok(keys);
  EXPECT_EQ(keys->Walks, (std::vector<WalkKey>{{"r1", "j", 1}}));
  EXPECT_FALSE(keys->StepProofs);

  Batch c = b;
  c.Steps[0].Step.ID = "s2";
  c.Steps[0].Step.RunID = "r2";
  // The run itself is native-tap, so this one step differs from its run. That alone must turn
  // StepProofs on, and the flag speaks for the whole list of keys, not for one walk.
  c.Steps[0].Step.ProofLevel = "typed-only";
  c.Steps[0].Step.FrameAfterID = "f2";
  c.Frames = {makeFrame({"f2", "r2", "s2", "after", "app.x", "X", "/x"})};
  ok(landRun(ctx_, *store_, makeRun("r2", "android", "native-tap"), c));
  keys = ListWalks(ctx_, *store_);
  ok(keys);
  EXPECT_EQ(keys->Walks, (std::vector<WalkKey>{{"r1", "j", 1}, {"r2", "j", 1}}));
  EXPECT_TRUE(keys->StepProofs);
}

TEST(FrameProof, StepGovernsFramesAfterIt) {
  struct Case {
    std::string_view run, step, phase, want;
  };
  // On a "before" frame a step can lower the run's level but not raise it: typed-only wins
  // whichever side has it. On "after" and "settled" frames the step's level replaces the run's,
  // even upwards. A step level that is empty or unknown, such as "made-up", leaves the run's in
  // force.
  const Case cases[] = {
      {"native-tap", "typed-only", "before", "typed-only"},
      {"typed-only", "native-tap", "before", "typed-only"},
      {"typed-only", "native-tap", "after", "native-tap"},
      {"typed-only", "native-tap", "settled", "native-tap"},
      {"native-tap", "", "after", "native-tap"},
      {"native-tap", "made-up", "after", "native-tap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.run) + "/" + std::string(c.step) + "/" + std::string(c.phase));
    EXPECT_EQ(FrameProof(c.run, c.step, c.phase), c.want);
  }
}

}  // namespace
}  // namespace tandrel::store
