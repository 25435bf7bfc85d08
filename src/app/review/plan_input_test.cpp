// The plan's input from a snapshot: a long journey costs what it holds once,
// never once per screen; the input the window reads is gathered on a worker,
// once per snapshot.
#include <gtest/gtest.h>

#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/review/plan_input.h"
#include "app/review/plan_ops.h"
#include "app/testing/comments.h"
#include "app/testing/views.h"

namespace tandrel::app {
namespace {

// One journey of n screens of its own, each reached by a route of its own,
// as a snapshot whose map indexes it.
Snapshot longJourney(int n) {
  testing::ViewMaker m;
  m.Run("r1", "c1");
  store::JourneyView& j = m.Straight("scenario/long", n, "r1");
  j.Section = "Shop · Payments";
  for (int i = 0; i < n; ++i) j.Walks[0].Steps[size_t(i)].NavAfter = "/s" + std::to_string(i);
  for (store::ScreenView& s : m.view->Screens) s.Journeys = {j.ID};
  Snapshot snap;
  snap.View = m.view;
  auto map = std::make_shared<Map>();
  map->Index = std::make_shared<const MapIndex>(buildIndex(*m.view, {{j.ID, &j.Walks[0]}}, "android"));
  snap.Map = map;
  return snap;
}

// Every screen asks the index for its journeys: the index hands out its
// entries, so a 25,000-step journey's entry (with its 25,000 routes) is
// copied not once, where a copy per screen froze the window for seconds.
TEST(PlanInputOf, ALongJourneyIsReadNotCopied) {
  constexpr int kSteps = 25000;
  const Snapshot snap = longJourney(kSteps);
  ASSERT_EQ(snap.Map->Index->Journeys[0].Routes.size(), size_t(kSteps));
  const int64_t before = entryCopies::made;
  const plan::Input in = planInputOf(snap, nullptr, true);
  EXPECT_EQ(entryCopies::made - before, 0) << "index entries copied";
  ASSERT_EQ(in.Captured.size(), size_t(kSteps));
  EXPECT_EQ(in.Captured.back().Area, "Payments");
  ASSERT_EQ(in.Journeys.size(), 1u);
  EXPECT_EQ(in.Journeys[0].Frames.size(), size_t(kSteps));
  EXPECT_EQ(in.Journeys[0].Screens.size(), size_t(kSteps));
  EXPECT_EQ(in.Journeys[0].Screens.back(), "scenario/long-s24999");
}

// A journey through a screen twice lists both frames and the screen once.
TEST(PlanInputOf, AScreenPassedTwiceIsListedOnce) {
  testing::ViewMaker m;
  m.Run("r1", "c1");
  m.Screen("home", "Home");
  m.Screen("cart", "Cart");
  auto f1 = m.Frame("f1", "home", "r1", "st1");
  auto f2 = m.Frame("f2", "cart", "r1", "st2");
  auto f3 = m.Frame("f3", "home", "r1", "st3");
  store::JourneyView& j = m.Journey("scenario/back", "Back", "Shop",
                                    {testing::ViewMaker::Walk("r1", "android",
                                                              {testing::ViewMaker::Step("st1", f1),
                                                               testing::ViewMaker::Step("st2", f2),
                                                               testing::ViewMaker::Step("st3", f3)})});
  Snapshot snap;
  snap.View = m.view;
  auto map = std::make_shared<Map>();
  map->Index = std::make_shared<const MapIndex>(buildIndex(*m.view, {{j.ID, &j.Walks[0]}}, "android"));
  snap.Map = map;
  const plan::Input in = planInputOf(snap, nullptr, true);
  ASSERT_EQ(in.Journeys.size(), 1u);
  EXPECT_EQ(in.Journeys[0].Frames, (std::vector<std::string>{"f1", "f2", "f3"}));
  EXPECT_EQ(in.Journeys[0].Screens, (std::vector<std::string>{"home", "cart"}));
}

class KeptPlanInput : public testing::CommentModelTest {};

// The window's plan input takes the map's share from a worker, once per
// snapshot: asking starts the gathering (the plan's own records are there at
// once), the share is the snapshot's once posted, asking again gathers
// nothing more, and a new snapshot is gathered anew.
TEST_F(KeptPlanInput, TheMapsShareIsGatheredOncePerSnapshotOnAWorker) {
  Project& p = Landed();
  const plan::Input now = planInputOf(p.Snapshot(), nullptr, true);
  ASSERT_FALSE(now.Captured.empty());
  const plan::Input first = p.planEdits().KeptInput();
  EXPECT_TRUE(first.Captured.empty()) << "nothing gathered on the asking thread";
  EXPECT_EQ(first.Epics.size(), now.Epics.size());
  ASSERT_TRUE(loop_.RunUntil([&] { return p.planEdits().KeptSeen() == 1; }, "the gathered share"));
  const plan::Input kept = p.planEdits().KeptInput();
  EXPECT_EQ(kept.Captured, now.Captured);
  EXPECT_EQ(kept.Journeys, now.Journeys);
  EXPECT_EQ(kept.Mapped, now.Mapped);
  EXPECT_EQ(kept.On, now.On);
  loop_.RunUntilIdle();
  EXPECT_EQ(p.planEdits().KeptSeen(), 1) << "one snapshot, one gathering";
  EXPECT_FALSE(p.planEdits().KeptGathering());

  const int64_t version = p.Version;
  p.reload();
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Version > version; }, "the reload"));
  p.planEdits().KeptInput();  // as the next frame asks
  EXPECT_TRUE(p.planEdits().KeptGathering());
  ASSERT_TRUE(loop_.RunUntil([&] { return p.planEdits().KeptSeen() == 2; }, "the next snapshot's share"));
}

}  // namespace
}  // namespace tandrel::app
