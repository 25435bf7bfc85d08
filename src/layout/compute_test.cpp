// Whole layouts: golden placements of both modes, the walks and redrawn
// copies they name, settled arguments, and sound results on hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "base/json_codec.h"
#include "base/sha256.h"
#include "base/testing/golden.h"
#include "layout/layout.h"
#include "layout/testing/invariants.h"
#include "layout/testing/maps.h"

namespace tandrel::layout {
namespace {

using base::testing::ExpectGolden;
using base::testing::ReadFile;
using base::testing::TestdataPath;

// A fixture's journeys in their JSON form: lay out Viewing(them).Journeys.
std::vector<JourneyText> readJourneys(const std::string& name) {
  // A failed parse marks the test failed under the fixture's name but doesn't stop it, so the
  // caller still gets whatever js holds.
  std::vector<JourneyText> js;
  auto st = base::FromJson(ReadFile(TestdataPath("layout/" + name + ".json")), js);
  EXPECT_TRUE(st.has_value()) << name;
  return js;
}

// The one text form the tests compare: golden files, equality of two layouts and the digests all
// read this JSON, so a change to the codec's output shows up in each of them even when no frame
// moves.
std::string show(const Placement& p) { return base::ToJsonIndent(p, "", " ").value() + "\n"; }

// Linear search for the first frame with this id, or null. The pointer reaches into p.Frames, so
// it's good only while p lives unchanged.
const Frame* frameByID(const Placement& p, const std::string& id) {
  for (const Frame& f : p.Frames)
    if (f.ID == id) return &f;
  return nullptr;
}

// The first edge in p.Edges that ends at id, or null when none does.
const Edge* edgeInto(const Placement& p, const std::string& id) {
  for (const Edge& e : p.Edges)
    if (e.To == id) return &e;
  return nullptr;
}

// Each fixture is checked against two files, one a mode: "merged" laid out with whole set is held
// to layout/merged.shelves.golden.json, and without it to layout/merged.columns.golden.json.
TEST(Compute, GoldenPlacements) {
  for (std::string name :
       {"shared-prefix", "long-journey", "merged", "ids", "shelves", "deeper-fork"}) {
    SCOPED_TRACE(name);
    const std::vector<JourneyText> texts = readJourneys(name);
    HeldJourneys held = Viewing(texts);
    std::vector<Journey>& js = held.Journeys;
    for (bool whole : {false, true}) {
      Placement p = Compute(js, whole, 1.6, 720);
      // Comparing with an empty list, rather than asking whether it's empty, makes a failure print
      // the broken invariants.
      EXPECT_EQ(testing::Invariants(js, p), std::vector<std::string>());
      ExpectGolden("layout/" + name + (whole ? ".shelves" : ".columns") + ".golden.json", show(p));
    }
  }
}

TEST(Compute, SharedPrefixForksOnASecondRow) {
  const std::vector<JourneyText> texts = readJourneys("shared-prefix");
  HeldJourneys held = Viewing(texts);
  std::vector<Journey>& js = held.Journeys;
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole);
    Placement p = Compute(js, whole, 1.6, 720);
    ASSERT_EQ(p.Sections.size(), 1u);
    // Three shared steps drawn once (a1, a2, a3) and one fourth step for each journey (a4, b4)
    // make five frames.
    ASSERT_EQ(p.Frames.size(), 5u);
    const Frame* third = frameByID(p, "a3");
    const Frame* fork = frameByID(p, "b4");
    const Frame* fourth = frameByID(p, "a4");
    ASSERT_TRUE(third && fork && fourth);
    // The fork sits at its own step's x, on a row below, fed from the third step.
    EXPECT_EQ(fork->Rect.X, fourth->Rect.X);
    // Y grows downwards; the strict comparison also rules out rows that merely touch.
    EXPECT_GT(fork->Rect.Y, fourth->Rect.Bottom());
    EXPECT_EQ(edgeInto(p, "b4")->From, "a3");
    EXPECT_EQ(p.Walks[1].Frames, (std::vector<std::string>{"a1", "a2", "a3", "b4"}));
    // The second journey's frames are drawn by the first's.
    EXPECT_EQ(p.Merged,
              (std::map<std::string, std::string>{{"b1", "a1"}, {"b2", "a2"}, {"b3", "a3"}}));
  }
}

TEST(Compute, LongJourneyFoldsOntoAContinuationRow) {
  const std::vector<JourneyText> texts = readJourneys("long-journey");
  HeldJourneys held = Viewing(texts);
  std::vector<Journey>& js = held.Journeys;
  Placement p = Compute(js, true, 1.6, 720);
  const Frame* s31 = frameByID(p, "l31");
  // "#2" is the first suffix tried when a taken name is drawn again, so this is the first
  // redrawing of l31.
  const Frame* copy = frameByID(p, "l31#2");
  const Frame* s32 = frameByID(p, "l32");
  ASSERT_TRUE(s31 && copy && s32);
  EXPECT_TRUE(copy->Reference);
  EXPECT_EQ(copy->RefOf, "l31");
  EXPECT_EQ(copy->Rect.X, p.Sections[0].Rect.X + 40);  // at the row origin
  // The edge starts at the copy beside l32, so no edge into l32 has to run back to the end of the
  // row above.
  EXPECT_EQ(edgeInto(p, "l32")->From, "l31#2");
  EXPECT_EQ(s32->Rect.X, copy->Rect.Right() + 64);
  // Walk entries match steps by zero-based index. Step 31 keeps the original's id and the copy
  // takes no entry of its own, which is why step 39 is still l39 after the fold.
  EXPECT_EQ(p.Walks[0].Frames[31], "l31");
  EXPECT_EQ(p.Walks[0].Frames[39], "l39");
  // The second journey leaves at the fold: a sibling row of the continuation.
  EXPECT_EQ(edgeInto(p, "q32")->From, "l31#2");
  EXPECT_EQ(p.Walks[1].Frames[32], "q32");
}

TEST(Compute, PiecesRedrawTheirAncestors) {
  const std::vector<JourneyText> texts = readJourneys("deeper-fork");
  HeldJourneys held = Viewing(texts);
  std::vector<Journey>& js = held.Journeys;
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole);
    Placement p = Compute(js, whole, 1.6, 720);
    // Some piece must begin below the section's first row for this input.
    bool found = false;
    for (size_t i = 0; i < js.size(); ++i)
      for (size_t step = 0; step < p.Walks[i].Frames.size(); ++step) {
        const std::string& id = p.Walks[i].Frames[step];
        const Frame* f = frameByID(p, id);
        ASSERT_TRUE(f);
        // Both conditions matter: a frame name from the input may contain a "#" of its own, and a
        // Reference need not carry a suffixed id.
        if (!f->Reference || id.find('#') == std::string::npos) continue;
        found = true;
        // A walk names a copy only for a step drawn in an earlier piece.
        EXPECT_EQ(f->Source, js[i].Steps[step].Frame.empty() ? "" : frameByID(p, f->RefOf)->Source);
      }
    // Without this, an input that produced no copies would skip every frame above and still pass.
    EXPECT_TRUE(found);
  }
}

TEST(Compute, SettlesItsArguments) {
  const std::vector<JourneyText> texts = readJourneys("shelves");
  HeldJourneys held = Viewing(texts);
  std::vector<Journey>& js = held.Journeys;
  std::string want = show(Compute(js, true, 1.6, 720));
  // An aspect that is zero, negative, infinite or NaN must lay out exactly as 1.6 does.
  for (double aspect : {0.0, -3.0, std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(aspect);
    EXPECT_EQ(show(Compute(js, true, aspect, 720)), want);
  }
  // Both values are finite and positive, yet past some size the aspect must stop making a
  // difference.
  EXPECT_EQ(show(Compute(js, true, 1e9, 720)), show(Compute(js, true, 1e6, 720)));
  // Widths under 114, and those that aren't finite, must lay out as 720 does; 113 is the largest
  // whole number on that side of the limit.
  for (double width : {113.0, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(show(Compute(js, true, 1.6, width)), want);
  }
  // 114 is the first width taken as given. The difference also proves that this fixture responds
  // to width, so the equalities above mean something.
  EXPECT_NE(show(Compute(js, true, 1.6, 114)), want);
}

// A journey without steps opens no section, even when it names one, but it keeps its place in
// Walks so that indices still match the input.
TEST(Compute, NoStepsGiveEmptyWalks) {
  std::vector<Journey> js = {{"a", "A", "S", {}}, {"b", "B", "", {}}};
  for (bool whole : {false, true}) {
    Placement p = Compute(js, whole, 1.6, 720);
    EXPECT_TRUE(p.Frames.empty());
    EXPECT_TRUE(p.Sections.empty());
    EXPECT_EQ(p.Bounds, Rect{});
    ASSERT_EQ(p.Walks.size(), 2u);
    EXPECT_TRUE(p.Walks[1].Frames.empty());
  }
  EXPECT_TRUE(Compute({}, true, 1.6, 720).Walks.empty());
}

// Random maps with shared prefixes and hostile values: every result sound and
// the same on a second run.
std::vector<JourneyText> randomJourneys(std::mt19937_64& rng) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  // A number from 0 to n - 1; n must not be 0. Taking the remainder of the raw engine output,
  // whose sequence the standard fixes, gives the same maps with every standard library, which its
  // distributions don't promise.
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  // roomBelow turns -5, NaN and infinity into 0 and caps 1e300 at 20000.
  const double belows[] = {0, 40, 300, -5, kNaN, kInf, 1e300};
  // A side below 1 leaves the step's size unknown, so its orientation has to come from another
  // step showing the same screen.
  const int64_t sides[] = {0, -1, 390, 844, 1170, 2532, 1920, 1, INT64_MAX};
  // Some labels are built to collide with generated ids: "journey0/step1" followed by "0" is the
  // very id that an unnamed step 10 of journey 0 would get. Others bring control bytes, invalid
  // UTF-8 and line breaks.
  const char* labels[] = {"", "Tap", "x#2", "journey0/step1", "\x01\xff bad \u200F", "Go\n now"};
  std::vector<JourneyText> js(1 + pick(12));
  for (size_t i = 0; i < js.size(); ++i) {
    js[i].ID = "j" + std::to_string(i);
    js[i].Section = pick(3) == 0 ? "" : "S" + std::to_string(pick(3));
    // One journey in four may run to 79 steps, long enough to fold; the rest have 0 to 9.
    size_t steps = pick(4) == 0 ? pick(80) : pick(10);
    for (size_t k = 0; k < steps; ++k) {
      StepText s;
      if (pick(6)) s.Frame = labels[pick(6)] + std::to_string(pick(30));
      // A pool of only four to six screen names makes journeys begin alike often enough to merge.
      // One step in five has no screen.
      if (pick(5)) s.Screen = "sc" + std::to_string(pick(4 + k % 3));
      s.Action = labels[pick(6)];
      s.Width = sides[pick(9)];
      s.Height = sides[pick(9)];
      s.Below = belows[pick(7)];
      js[i].Steps.push_back(s);
    }
  }
  return js;
}

TEST(Compute, RandomInputsHoldTheInvariants) {
  // The fixed seed makes a failing round come up again on the next run.
  std::mt19937_64 rng(28);
  // Laid out in place of the round before's, each mode's own.
  Placement reused[2];
  for (int round = 0; round < 300; ++round) {
    const std::vector<JourneyText> texts = randomJourneys(rng);
    const HeldJourneys held = Viewing(texts);
    const std::vector<Journey>& js = held.Journeys;
    for (bool whole : {false, true}) {
      // Sevens win over fives: round 35 gets 0.2, round 10 gets 4.0 and round 11 gets 1.6.
      double aspect = round % 7 == 0 ? 0.2 : round % 5 == 0 ? 4.0 : 1.6;
      Placement p = Compute(js, whole, aspect, 720 + round);
      std::vector<std::string> bad = testing::Invariants(js, p);
      // The message is built only on failure, so bad[0] exists whenever it's read. It includes the
      // whole input for replaying the case.
      ASSERT_TRUE(bad.empty()) << "round " << round << " whole " << whole << ": " << bad[0] << "\n"
                               << base::ToJson(texts).value();
      ASSERT_EQ(show(p), show(Compute(js, whole, aspect, 720 + round)));
      Compute(js, whole, aspect, 720 + round, reused[whole]);
      ASSERT_EQ(show(reused[whole]), show(p)) << "round " << round << " whole " << whole;
    }
  }
}

// A thread's calls share their working arrays: a layout after bigger and
// smaller ones on the same thread is the one a fresh thread makes, and so is
// one written over the Placement of the layout before.
TEST(Compute, EarlierCallsOnTheThreadChangeNothing) {
  std::mt19937_64 rng(5);
  // Elements of a braced list are evaluated left to right, so the two random maps draw from rng in
  // a fixed order. The third is the big one, index 2 below.
  const std::vector<std::vector<JourneyText>> texts = {readJourneys("ids"), randomJourneys(rng),
                                                       testing::SharedPrefixMap(300, 40),
                                                       randomJourneys(rng), readJourneys("merged")};
  // Kept alive beside inputs, whose journeys are copies that may still view texts held elsewhere.
  std::vector<HeldJourneys> held;
  for (const auto& t : texts) held.push_back(Viewing(t));
  std::vector<std::vector<Journey>> inputs;
  for (const HeldJourneys& h : held) inputs.push_back(h.Journeys);
  for (bool whole : {false, true}) {
    std::vector<std::string> fresh;
    // A new thread has no working arrays from earlier calls. Joining it at once keeps fresh in
    // input order and free of concurrent pushes.
    for (const auto& js : inputs)
      std::thread([&] { fresh.push_back(show(Compute(js, whole, 1.6, 720))); }).join();
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(std::to_string(i) + (whole ? " shelves" : " columns"));
      EXPECT_EQ(show(Compute(inputs[i], whole, 1.6, 720)), fresh[i]);
    }
    Placement reused;
    // Index 2 comes before and after smaller maps, so the reused Placement must both shed leftover
    // frames and grow again.
    for (size_t i : {2, 0, 2, 4, 1, 3, 2, 4}) {
      SCOPED_TRACE("in place " + std::to_string(i) + (whole ? " shelves" : " columns"));
      Compute(inputs[i], whole, 1.6, 720, reused);
      EXPECT_EQ(show(reused), fresh[i]);
    }
  }
}

// Two extremes, one very deep chain and very many tiny sections, checked by invariants alone.
TEST(Compute, LargeInputsStaySound) {
  struct Case {
    std::string name;
    std::vector<JourneyText> journeys;
  };
  std::vector<Case> cases;
  JourneyText longest{"long", "", "", {}};
  // Screens repeat every 997 steps: step 997 shows s0 again, as step 0 did.
  for (int i = 0; i < 100000; ++i)
    longest.Steps.push_back(
        {"f" + std::to_string(i), "s" + std::to_string(i % 997), "Next", 390, 844, 0});
  cases.push_back({"a 100,000-step journey", {longest}});
  std::vector<JourneyText> many;
  // Each journey has the same ID and a section of its own, with no screen and no known size.
  for (int i = 0; i < 10000; ++i)
    many.push_back(
        {"j", "", "section " + std::to_string(i), {{"f" + std::to_string(i), "", "", 0, 0, 0}}});
  cases.push_back({"10,000 sections", many});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeldJourneys held = Viewing(c.journeys);
    const std::vector<Journey>& js = held.Journeys;
    for (bool whole : {false, true}) {
      Placement p = Compute(js, whole, 1.6, 720);
      EXPECT_EQ(testing::Invariants(js, p), std::vector<std::string>());
    }
  }
}

// The benchmark's maps, in both modes, keep every placement to the byte:
// work on the layout's speed must not move a single frame.
TEST(Compute, BigMapsKeepTheirPlacements) {
  struct Case {
    int journeys, steps;
    bool whole;
    std::string sha256;
  };
  // Each digest covers the full text from show, so a mismatch tells that something changed but not
  // which frame. It also relies on SharedPrefixMap building the same map on every run.
  const Case cases[] = {
      {2000, 30, true, "fccba64b38c3229e28d1128efacec8c45fc515629edbb26e8a7925a8213cc7b4"},
      {2000, 30, false, "a02edef5818a75308cf9d7f4e4a290a1f2aae6d4a1dc77ffc1b6854d5bb4add9"},
      {10000, 40, true, "cd0725747e7cbd01568e73be2d12d21cb2865c44ad97e3e8f0d84a975dfc2326"},
      {10000, 40, false, "89c12027ead8bd78f1ade15cbab4f5dfffb71d4538668b50b9b91b3224f4db3d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.journeys) + " x " + std::to_string(c.steps) +
                 (c.whole ? " shelves" : " columns"));
    const std::vector<JourneyText> texts = testing::SharedPrefixMap(c.journeys, c.steps);
    const HeldJourneys held = Viewing(texts);
    const std::vector<Journey>& js = held.Journeys;
    base::Sha256 sum;
    sum.Update(show(Compute(js, c.whole, 1.6, 720)));
    EXPECT_EQ(sum.HexSum(), c.sha256);
  }
}

}  // namespace
}  // namespace tandrel::layout
