// Screen derivation on real store files: the fixture project's screens and
// edges, incremental passes agreeing with full ones, the nav claim that
// arrives late, the modes that derive nothing, the lock, and two processes
// deriving one file.
#include "store/capture/derive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/json.h"
#include "identity/tokens.h"
#include "store/capture/ingest.h"
#include "store/capture/runs.h"
#include "store/engine/tx.h"
#include "store/capture/internal/derive.h"
#include "store/internal/raw.h"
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

// Each test works on a real store file in its own temporary folder: it lands captures, calls
// Derive directly or through a listing, and then compares the derived tables, the golden text or
// the derive_state row. The fixture owns the open handle, and its helpers read the tables with
// plain SQL, so looking at the state does not itself start a pass. Agreement between different
// ways to the same result is the main check: incremental against full passes, a new handle against
// the old one, and concurrent passes against a later Recompute.
struct State {
  // In the order of the SELECT in state(): the version of the rules, the version the tables were
  // last derived under, the highest frame number derived, and whether the edges must be rebuilt. A
  // store that is up to date has rules equal to derived and dirty at 0.
  int64_t rules, derived, high, dirty;
  bool operator==(const State&) const = default;
};

class DeriveTest : public ::testing::Test {
 protected:
  // A failed open leaves s_ null, which TearDown tolerates. Tests may close and reopen the store
  // themselves, as long as they put the new handle back in s_.
  void SetUp() override { s_ = open(); }
  void TearDown() override {
    if (s_) {
      ASSERT_TRUE(s_->Close());
    }
  }

  // Reopens the same two paths each time, so a test that closes s_ and calls this again gets a new
  // handle on the data already there.
  std::shared_ptr<Store> open() {
    auto s = Store::OpenAt(ctx_, dir_ / "project.db", dir_ / "blobs");
    EXPECT_TRUE(s) << s.error().Message();
    return s ? *s : nullptr;
  }

  int64_t count(std::string_view sql) {
    auto n = dbOf(*s_).queryInt(ctx_, sql);
    EXPECT_TRUE(n) << n.error().Message();
    // A failed query yields -1, which no count can equal, so the comparison that follows fails as
    // well.
    return n.value_or(-1);
  }

  State state() {
    // Reads the row directly instead of through a listing, because ListScreens and ListEdges
    // derive first and would hide a pending rebuild.
    auto rows = dbOf(*s_).query(ctx_,
                          "SELECT rules_version, derived_rules, high_water, edges_dirty "
                          "FROM derive_state");
    EXPECT_TRUE(rows && rows->Values.size() == 1);
    const auto& r = rows->Values[0];
    return {num(r[0]), num(r[1]), num(r[2]), num(r[3])};
  }

  // Screens and edges as ListScreens and ListEdges give them, one JSON text.
  std::string derived() {
    // The listings derive on their own, so a test may call this straight after landing captures,
    // with no derive() in between.
    auto screens = ListScreens(ctx_, *s_);
    EXPECT_TRUE(screens) << screens.error().Message();
    auto edges = ListEdges(ctx_, *s_, {});
    EXPECT_TRUE(edges) << edges.error().Message();
    return base::ToJsonIndent(*screens, "", "  ").value() + "\n" +
           base::ToJsonIndent(*edges, "", "  ").value();
  }

  // Every assignment and screen row: what a pass leaves in the tables.
  std::string tables() {
    // Each group_concat carries its own ORDER BY, which makes the text independent of the order in
    // which rows were written. Without it two equal tables could compare as different.
    auto rows = dbOf(*s_).query(ctx_,
                          "SELECT (SELECT group_concat(frame_id || '=' || screen_id, ' ' ORDER BY "
                          "frame_id) FROM frame_screen), (SELECT group_concat(id || ':' || "
                          "first_frame || ':' || doc, ' ' ORDER BY id) FROM screens), (SELECT "
                          "group_concat(doc, ' ' ORDER BY no) FROM edges)");
    EXPECT_TRUE(rows) << rows.error().Message();
    std::string out;
    for (const auto& v : rows->Values[0]) out += str(v) + "\n";
    return out;
  }

  void land(const model::Run& run, Batch batch) {
    auto st = landRun(ctx_, *s_, run, std::move(batch));
    ASSERT_TRUE(st) << st.error().Message();
  }

  void derive() {
    auto st = Derive(ctx_, *s_);
    ASSERT_TRUE(st) << st.error().Message();
  }

  base::Context ctx_ = base::Background();
  TempDir dir_;
  std::shared_ptr<Store> s_;
};

TEST_F(DeriveTest, FixtureScreensAndEdgesMatchGolden) {
  ASSERT_TRUE(landFixtureProject(ctx_, *s_));
  storetest::expectGolden("store/derive_fixture.json", derived());
  // Landing the fixture leaves {1, 0, 0, 1}. The listings inside derived() then ran the pass:
  // derived catches up with rules, the high water reaches the sixth frame and the edges are no
  // longer dirty.
  EXPECT_EQ(state(), (State{1, 1, 6, 0}));
  EXPECT_EQ(count("SELECT count(*) FROM frame_screen"), 6);
}

TEST_F(DeriveTest, NewStoreDerivesInFullOnce) {
  // Derived starts at 0, behind rules at 1, so even a store without frames needs one full pass.
  // That pass moves derived to 1 and leaves the high water at 0.
  EXPECT_EQ(state(), (State{1, 0, 0, 0}));
  derive();
  EXPECT_EQ(state(), (State{1, 1, 0, 0}));
  EXPECT_EQ(count("SELECT count(*) FROM screens"), 0);

  // Up to date now: a second pass reads the state and writes nothing.
  auto before = s_->DataVersion(ctx_);
  derive();
  auto after = s_->DataVersion(ctx_);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(*before, *after);
}

TEST_F(DeriveTest, IncrementalPassesAgreeWithFullOnes) {
  ASSERT_TRUE(landFixtureProject(ctx_, *s_));
  derive();
  const std::string whole = tables();

  // The same captures again, in a new file, derived run by run.
  ASSERT_TRUE(s_->Close());
  // The store is closed before its folder goes, so no open handle still refers to the deleted
  // files. The new database starts from an empty derive_state.
  std::filesystem::remove_all(dir_.Path());
  std::filesystem::create_directories(dir_.Path());
  s_ = open();
  Batch first;
  first.Journeys = {storetest::makeJourney("j_signin", "Sign in"),
                    storetest::makeJourney("j_browse", "Browse")};
  first.Steps = {makeStep({"a1", "r_a", 1, "j_signin", "fa0", "fa1", "Sign in"}),
                 makeStep({"a2", "r_a", 2, "j_signin", "fa1", "fa2", ""})};
  first.Frames = {makeFrame({"fa0", "r_a", "a1", "before", "app.login", "Login", "/login"}),
                  makeFrame({"fa1", "r_a", "a1", "after", "app.home", "Home", "/home"}),
                  makeFrame({"fa2", "r_a", "a2", "after", "", "", "/home"})};
  // The run is opened here and gets its Finish in the second batch, so the first derive() sees a
  // run that is still being captured.
  ASSERT_TRUE(BeginIngest(ctx_, *s_, "/runs/r_a", "",
                          makeRun("r_a", "android", "native-tap", "Pixel 7"), {}));
  ASSERT_TRUE(Commit(ctx_, *s_, first));
  derive();
  Batch second;
  // Step a3 starts at fa2, a frame assigned by the previous pass. Its edge therefore joins a
  // screen from an earlier pass to one found in this pass.
  second.Steps = {
      makeStep({"a3", "r_a", 3, "j_browse", "fa2", "fa3", "Shop", {"a1", "a2"}, "typed-only"})};
  second.Frames = {makeFrame({"fa3", "r_a", "a3", "after", "", "", "", 3})};
  second.Finish = Finish{"r_a", "passed", "", "", true};
  ASSERT_TRUE(Commit(ctx_, *s_, second));
  derive();
  Batch b;
  b.Steps = {makeStep({"b1", "r_b", 1, "j_signin", "fb0", "fb1", "Sign in"})};
  b.Frames = {makeFrame({"fb0", "r_b", "b1", "before", "", "", "/login"}),
              makeFrame({"fb1", "r_b", "b1", "after", "app.home", "Home", "/home"})};
  land(makeRun("r_b", "ios", "rendered-fixture", "iPhone 15"), b);
  derive();
  EXPECT_EQ(tables(), whole);

  // A new handle replays every frame but writes nothing new; Recompute
  // rewrites everything the same.
  ASSERT_TRUE(s_->Close());
  s_ = open();
  derive();
  EXPECT_EQ(tables(), whole);
  ASSERT_TRUE(Recompute(ctx_, *s_));
  EXPECT_EQ(tables(), whole);
  // The six frames arrived as three, one and two, yet the state ends as it does after a single
  // pass. Recompute also leaves the version of the rules at 1.
  EXPECT_EQ(state(), (State{1, 1, 6, 0}));
}

TEST_F(DeriveTest, NewStepsWithoutFramesRebuildOnlyEdges) {
  ASSERT_TRUE(landFixtureProject(ctx_, *s_));
  derive();
  auto screens = ListScreens(ctx_, *s_);
  ASSERT_TRUE(screens);

  // The step walks back between two frames that already exist, from fb1 to fb0. No frame lies
  // above the high water, so the dirty mark is what makes the next pass do any work.
  Batch back;
  back.Steps = {makeStep({"b2", "r_b", 2, "j_signin", "fb1", "fb0", ""})};
  ASSERT_TRUE(Commit(ctx_, *s_, back));
  EXPECT_EQ(state().dirty, 1);

  // This listing is what triggers the pass; the screens must come out equal while dirty returns to
  // 0.
  auto again = ListScreens(ctx_, *s_);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *screens);
  EXPECT_EQ(state().dirty, 0);
  const std::string home_id = identity::ScreenID("app.home");
  const std::string login_id = identity::ScreenID("app.login");
  // Frame fb1 claims app.home itself, while fb0 names only /login and borrows app.login from the
  // claim in run r_a. The new step is thus the one edge from home to login, seen on ios alone.
  auto back_edges = ListEdges(ctx_, *s_, {home_id, login_id});
  ASSERT_TRUE(back_edges);
  ASSERT_EQ(back_edges->size(), 1u);
  EXPECT_EQ((*back_edges)[0].StepIDs, std::vector<std::string>{"b2"});
  EXPECT_EQ((*back_edges)[0].Platforms, std::vector<std::string>{"ios"});
}

TEST_F(DeriveTest, FramesFindTheirScreens) {
  struct Case {
    std::string_view name;
    storetest::FrameSpec frame;
    std::string want_key;  // of the screen it lands on
  };
  // Lands a frame with neither claim nor nav and reads back the key it was given. Two cases below
  // use the same element number, 7, and must land on this very screen.
  const std::string structural = [&] {
    Batch b;
    b.Steps = {makeStep({"p1", "r_probe", 1, "", "", "probe", ""})};
    b.Frames = {makeFrame({"probe", "r_probe", "p1", "after", "", "", "", 7})};
    land(makeRun("r_probe", "web", "typed-only"), b);
    derive();
    auto rows = dbOf(*s_).query(ctx_, "SELECT s.key FROM frame_screen fs JOIN screens s ON "
                                "s.id = fs.screen_id WHERE fs.frame_id = 'probe'");
    EXPECT_TRUE(rows && rows->Values.size() == 1);
    return str(rows->Values[0][0]);
  }();
  ASSERT_TRUE(structural.starts_with("structural:")) << structural;

  // The order matters: c1 lands the claim for /cart that c2 then borrows. In c3 the claim is
  // marked visual, so app.elsewhere is passed over and the elements decide.
  const Case cases[] = {
      {"own claim", {"c1", "", "", "after", "app.cart", "Cart", "/cart"}, "app.cart"},
      {"nav of a known claim", {"c2", "", "", "after", "", "", "/cart"}, "app.cart"},
      {"visual claim goes by its elements",
       {"c3", "", "", "after", "app.elsewhere", "", "", 7, "visual"},
       structural},
      {"elements alone", {"c4", "", "", "after", "", "", "", 7}, structural},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run = "r_case" + std::to_string(++n);
    // The table leaves run and step blank; each case gets its own here, such as r_case1 and
    // r_case1/s, so that every frame lands in a separate run.
    storetest::FrameSpec f = c.frame;
    f.run = run;
    f.step = run + "/s";
    Batch b;
    b.Steps = {makeStep({f.step, run, 1, "", "", f.id, ""})};
    b.Frames = {makeFrame(f)};
    land(makeRun(run, "web", "typed-only"), b);
    derive();
    auto rows = dbOf(*s_).query(ctx_,
                          "SELECT s.key FROM frame_screen fs JOIN screens s ON s.id = "
                          "fs.screen_id WHERE fs.frame_id = ?",
                          {f.id});
    ASSERT_TRUE(rows && rows->Values.size() == 1);
    EXPECT_EQ(str(rows->Values[0][0]), c.want_key);
  }
}

// The frame that only names a nav comes first; the claim for that nav lands
// in a later pass, which then derives everything again and the first frame
// borrows the claim.
TEST_F(DeriveTest, LateClaimForANavIsBorrowed) {
  Batch first;
  first.Steps = {makeStep({"n1s", "r_n1", 1, "", "", "n1", ""})};
  first.Frames = {makeFrame({"n1", "r_n1", "n1s", "after", "", "", "/orders", 4})};
  land(makeRun("r_n1", "web", "typed-only"), first);
  derive();
  Batch second;
  second.Steps = {makeStep({"n2s", "r_n2", 1, "", "", "n2", ""})};
  second.Frames = {makeFrame({"n2", "r_n2", "n2s", "after", "app.orders", "Orders", "/orders"})};
  land(makeRun("r_n2", "web", "typed-only"), second);
  derive();

  auto rows = dbOf(*s_).query(ctx_, "SELECT frame_id, screen_id FROM frame_screen ORDER BY frame_id");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->Values.size(), 2u);
  // Frame n1 was first placed without any claim to borrow. Both frames must now share one screen,
  // and the count below shows that the earlier screen of n1 did not stay behind.
  for (const auto& r : rows->Values) EXPECT_EQ(str(r[1]), identity::ScreenID("app.orders"));
  EXPECT_EQ(count("SELECT count(*) FROM screens"), 1);
}

TEST_F(DeriveTest, CopiesAndSessionEditsDeriveNothing) {
  ASSERT_TRUE(landFixtureProject(ctx_, *s_));
  struct Case {
    std::string_view name;
    std::function<base::Status()> derive;
  };
  const Case cases[] = {
      {"inside a session edit",
       [&] {
         // The callback returns Ok whatever Derive said, and the status of Derive travels out
         // through inner. A failed transaction and a failed derivation can so be told apart.
         base::Status inner;
         auto st = dbOf(*s_).writeTx(ctx_, [&](Tx& tx) -> base::Status {
           inner = Derive(withSessionTx(ctx_, dbOf(*s_), tx), *s_);
           return base::Ok();
         });
         return st ? inner : st;
       }},
      {"on a guest's copy",
       [&] {
         // The copy opens the same database file as s_, so anything it derived would show up in
         // the checks made through s_.
         auto copy = Store::openAt(ctx_, dir_ / "project.db", dir_ / "blobs", OpenMode::kCopy);
         if (!copy) return base::Status(base::Fail(copy.error()));
         StoreInternals::setFetch(**copy, [](const base::Context&, std::string_view,
                              const std::function<base::Status(std::span<const uint8_t>)>&) {
           return base::Ok();
         });
         base::Status st = Derive(ctx_, **copy);
         (void)(*copy)->Close();
         return st;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.derive();
    EXPECT_TRUE(st) << st.error().Message();
    // This is the state just after landing: derived is still 0 and the edges are still dirty, so
    // the work stays pending for a normal handle.
    EXPECT_EQ(state(), (State{1, 0, 0, 1}));
    EXPECT_EQ(count("SELECT count(*) FROM frame_screen"), 0);
  }
}

TEST_F(DeriveTest, WaitingForTheLockEnds) {
  // The lock is held to the end of the test, so both calls to Derive below have to wait and can
  // end only through cancellation or closing.
  auto hold = lockDerive(ctx_, *s_);
  ASSERT_TRUE(hold);

  auto [cancelled, cancel] = base::WithCancel(ctx_);
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel();
  });
  auto st = Derive(cancelled, *s_);
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), base::ErrCanceled)) << st.error().Message();

  std::jthread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)s_->Close();
  });
  // Here the context stays live and it is the closing of the store that ends the wait, with
  // ErrClosed. TearDown closes the store once more, so a second Close has to succeed too.
  st = Derive(ctx_, *s_);
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrClosed)) << st.error().Message();
}

TEST_F(DeriveTest, TwoProcessesDerivingOneFileConverge) {
  const std::string go = dir_ / "go";
  const std::string db = dir_ / "project.db";
  const std::string blobs = dir_ / "blobs";
  base::testing::Child lander({STORE_DERIVE_PEER_PATH, "land", db, blobs, go, "peer", "6", "150"}, {.out = false});
  base::testing::Child deriver({STORE_DERIVE_PEER_PATH, "derive", db, blobs, go, "200"}, {.out = false});
  ASSERT_TRUE(lander.Started() && deriver.Started());
  // Both children were given this path. It is written once both have started, so that their work
  // overlaps with the hundred passes below.
  std::ofstream(go).put('1');
  for (int i = 0; i < 100; ++i) derive();
  EXPECT_EQ(lander.Wait(), 0);
  EXPECT_EQ(deriver.Wait(), 0);
  // Frames may have landed after the last pass of the loop. With both children gone, this pass
  // brings the high water up to the last frame.
  derive();

  const State st = state();
  EXPECT_EQ(st.high, count("SELECT max(no) FROM frames"));
  // Every frame up to the high water has exactly as many rows as there are frames, so no pass
  // skipped a frame that another one was handling.
  EXPECT_EQ(count("SELECT count(*) FROM frame_screen"),
            count("SELECT count(*) FROM frames WHERE no <= (SELECT high_water FROM derive_state)"));
  const std::string converged = tables();
  // Deriving from nothing must give the same tables, which shows that the interleaved passes left
  // no trace of their order.
  ASSERT_TRUE(Recompute(ctx_, *s_));
  EXPECT_EQ(tables(), converged);
}

}  // namespace
}  // namespace tandrel::store
