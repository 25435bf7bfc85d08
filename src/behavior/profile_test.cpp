// The code profile: the representative sample, the judgement against a
// baseline read from a real store, and the line texts.
#include "behavior/profile.h"

#include <gtest/gtest.h>

#include "store/capture/testing/capture_fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::behavior {
namespace {

// Feeds hand-built steps and attributions to the profile code and compares the results with values
// worked out by hand. Steps and attributions are tied by step id: ref makes the step, attr the
// code it ran. The plain tests stay in memory and cover the step sample, the aggregated profile
// and the line texts. The fixture goes through a store instead: land writes a run and then loads
// the index, which LoadBaseline needs, so land has to come first in each of its tests.
model::Attribution attr(std::string step, std::string symbol, std::string tier,
                        std::vector<model::LineHit> lines = {}, int64_t line = 0) {
  model::Attribution a;
  a.StepID = std::move(step);
  a.RunID = "r";
  // File is built from symbol before the next line moves symbol away, so these two lines must keep
  // their order.
  a.File = "app/" + symbol + ".rb";
  a.Symbol = std::move(symbol);
  a.Tier = std::move(tier);
  a.Lines = std::move(lines);
  a.Line = line;
  a.Source = "coverage";
  return a;
}

StepRef ref(std::string id, std::string after = "", std::string platform = "") {
  StepRef r;
  r.StepID = std::move(id);
  r.AfterScreenID = std::move(after);
  r.Platform = std::move(platform);
  r.Status = "passed";
  return r;
}

TEST(Profile, RepresentativeSteps) {
  std::vector<StepRef> steps;
  for (int i = 0; i < 50; ++i) steps.push_back(ref("a" + std::to_string(i), "s1"));
  steps.push_back(ref("b0", "s2"));
  // A limit of 0 means no limit, and a limit equal to the number of steps also returns them all.
  EXPECT_EQ(selectRepresentativeSteps(steps, 0).size(), 51u);
  EXPECT_EQ(selectRepresentativeSteps(steps, 51).size(), 51u);
  auto picked = selectRepresentativeSteps(steps, 50);
  ASSERT_EQ(picked.size(), 50u);
  // The pick goes round the buckets, one step from each per pass. The first pass takes a0 and b0,
  // which empties the s2 bucket, and the other 48 places go to a1 through a48. Only a49 is left
  // out.
  EXPECT_EQ(picked[0].StepID, "a0");
  EXPECT_EQ(picked[1].StepID, "b0");
  EXPECT_EQ(picked[49].StepID, "a48");

  // More buckets than asked for: the first step of each of the first buckets met.
  std::vector<StepRef> many = {ref("x0", "s1"), ref("x1", "s1"), ref("y0", "s2"),
                               ref("z0", "s3", "ios"), ref("w0", "s4")};
  std::vector<std::string> ids;
  for (const auto& r : selectRepresentativeSteps(many, 3)) ids.push_back(r.StepID);
  EXPECT_EQ(ids, (std::vector<std::string>{"x0", "y0", "z0"}));
}

// The trigger pick reuses the first 30 of the code steps' pick of 50: from
// more than 50 steps the smaller pick must be the larger one's start,
// however many buckets there are.
TEST(Profile, SmallerPickStartsTheLargerOne) {
  // The bucket counts lie on both sides of the two limits. With 1 bucket the pick is simply the
  // first steps, with 7 it takes several passes, and with 51 or 120 even the larger pick ends
  // inside its first pass.
  for (int buckets : {1, 7, 29, 30, 31, 49, 50, 51, 120}) {
    std::vector<StepRef> steps;
    for (int i = 0; i < 400; ++i) {
      // Runs of uneven length, so buckets run dry at different passes.
      const int b = (i / (1 + i % 3)) % buckets;
      steps.push_back(ref("s" + std::to_string(i), "screen" + std::to_string(b)));
    }
    const auto big = selectRepresentativeSteps(steps, 50);
    const auto small = selectRepresentativeSteps(steps, 30);
    ASSERT_EQ(small.size(), 30u) << buckets;
    for (std::size_t i = 0; i < small.size(); ++i) {
      EXPECT_EQ(small[i].StepID, big[i].StepID) << buckets << " buckets, step " << i;
    }
  }
}

// An operation's list keeps its bucket numbers between picks: a pick from it
// must equal the pick from its plain steps, also once the list has changed
// after a pick, and a copy taken before the change keeps the old steps' pick.
TEST(Profile, PickFromAStepListFollowsItsChanges) {
  auto ids = [](const std::vector<StepRef>& picked) {
    std::vector<std::string> out;
    for (const auto& r : picked) out.push_back(r.StepID);
    return out;
  };
  std::vector<StepRef> plain;
  StepList list;
  // The same step goes to both lists, copied into plain first because the second push moves it
  // away.
  auto add = [&](StepRef r) {
    plain.push_back(r);
    list.push_back(std::move(r));
  };
  // Dividing by 25 gives three buckets: s0 and s1 with 25 steps each and s2 with 10. A pick of 7
  // is therefore a0, a25, a50, a1, a26, a51, a2.
  for (int i = 0; i < 60; ++i) add(ref("a" + std::to_string(i), "s" + std::to_string(i / 25)));
  EXPECT_EQ(ids(selectRepresentativeSteps(list, 7)), ids(selectRepresentativeSteps(plain, 7)));
  // Changed after a pick, with no copy sharing it.
  add(ref("c0", "u0"));
  EXPECT_EQ(ids(selectRepresentativeSteps(list, 7)), ids(selectRepresentativeSteps(plain, 7)));

  // The copy is taken after a pick, so the bucket numbers already exist when the two lists part.
  // Later additions to list must not show up in it.
  const StepList before = list;
  const auto before_pick = ids(selectRepresentativeSteps(plain, 7));
  // Six new screens make ten buckets, so the pick of 7 now ends in its first pass with b0, b1 and
  // b2 in place of second steps from older buckets. That is why it must differ from before_pick.
  for (int i = 0; i < 6; ++i) add(ref("b" + std::to_string(i), "t" + std::to_string(i)));
  EXPECT_EQ(ids(selectRepresentativeSteps(list, 7)), ids(selectRepresentativeSteps(plain, 7)));
  EXPECT_NE(ids(selectRepresentativeSteps(list, 7)), before_pick);
  EXPECT_EQ(ids(selectRepresentativeSteps(before, 7)), before_pick);
}

TEST(Profile, AggregatesAndJudgesCode) {
  std::vector<StepRef> steps = {ref("s1"), ref("s2")};
  std::unordered_map<std::string, std::vector<model::Attribution>> by_step = {
      {"s1",
       {attr("s1", "Orders#create", "handler", {{10, "F"}, {11, "F"}}),
        attr("s1", "Cart#update", "handler", {{8, "P"}, {8, "F"}, {9, "F"}}),
        attr("s1", "render$lambda", "handler", {{1, "F"}}),
        attr("s1", "Orders#create", "handler", {}, 0), attr("s1", "Row", "presenter"),
        attr("s1", "Shell", "shell"), attr("s1", "getName", "state"), attr("s1", "Job", "worker")}},
      {"s2",
       {attr("s2", "Orders#create", "handler", {{10, "F"}, {11, "P"}}),
        attr("s2", "Cart#update", "handler", {{8, "F"}}),
        attr("s2", "render$lambda", "handler", {{1, "F"}})}},
  };
  // Index 6 is getName, the only accessor. It is counted in Hidden and is missing from ByTier, so
  // inserting an attribution before it means changing this index.
  by_step["s1"][6].Flags = {"accessor"};
  // Cart#update ran in 6 of the 11 baseline operations passed below, just enough to count as
  // plumbing.
  CodeCounts baseline = {{CodeKey{"", "app/Cart#update.rb", "Cart#update", "handler"}, 6}};

  CodeProfile p = aggregateCode(steps, by_step, baseline, 11, /*ui=*/false, 50);
  EXPECT_EQ(p.StepsAnalyzed, 2);
  EXPECT_EQ(p.TotalSteps, 2);
  EXPECT_EQ(p.Hidden, 1);
  EXPECT_EQ(p.ByTier, (std::map<std::string, int64_t>{
                          {"handler", 3}, {"presenter", 1}, {"shell", 1}, {"worker", 1}}));
  EXPECT_TRUE(p.UI.empty());
  // With ui off, the presenter Row and the shell Shell are not listed, only counted here.
  EXPECT_EQ(p.MoreUI, 2);
  ASSERT_EQ(p.Handlers.size(), 3u);
  // Orders first (real, not plumbing), then the synthetic one, then plumbing.
  const CodeEntry& orders = p.Handlers[0];
  EXPECT_EQ(orders.Symbol, "Orders#create");
  // Orders#create appears twice in s1, the second time without lines. The step still counts once,
  // and the empty duplicate adds nothing to the unknown count.
  EXPECT_EQ(orders.StepsHit, 2);
  EXPECT_EQ(orders.PartialSteps, 1);
  EXPECT_FALSE(orders.Always);
  EXPECT_TRUE(orders.Conditional);
  EXPECT_EQ(orders.Lines, "10,11P");
  ASSERT_EQ(orders.PartialLines.size(), 1u);
  EXPECT_EQ(orders.PartialLines[0], (LineExec{11, 1, 1, 0, 2}));
  EXPECT_EQ(p.Handlers[1].Symbol, "render$lambda");
  EXPECT_TRUE(p.Handlers[1].Always);
  const CodeEntry& cart = p.Handlers[2];
  EXPECT_EQ(cart.Symbol, "Cart#update");
  EXPECT_TRUE(cart.Plumbing);  // 2 x 6 >= 11
  EXPECT_TRUE(cart.Always);    // line 8 counts once, as full
  EXPECT_EQ(cart.Lines, "8-9");

  // The limit of 1 holds for the handlers and the UI list alike; the UI entry left over is counted
  // in MoreUI.
  CodeProfile with_ui = aggregateCode(steps, by_step, {}, 0, /*ui=*/true, 1);
  EXPECT_EQ(with_ui.UI.size(), 1u);
  EXPECT_EQ(with_ui.MoreUI, 1);
  EXPECT_EQ(with_ui.Handlers.size(), 1u);
  // A total of 0 must not mark anything as plumbing, although 2 x 0 >= 0 would hold.
  EXPECT_FALSE(with_ui.Handlers[0].Plumbing);
}

TEST(Profile, LineTexts) {
  struct Case {
    std::string name;
    std::vector<model::LineHit> lines;
    int64_t line;
    std::string want;
  };
  // Lines are sorted before they are joined, and a partial line always stands alone. A line with
  // an empty status prints like a full one. A repeated number starts a new run, so 7, 7, 8 gives 7
  // and then 7-8. Without line hits the text falls back to Line, where 0 means no line at all.
  const std::vector<Case> cases = {
      {"run", {{3, "F"}, {4, "F"}, {5, "F"}}, 0, "3-5"},
      {"partial alone", {{3, "F"}, {4, "P"}, {5, "F"}}, 0, "3,4P,5"},
      {"example",
       {{15, "P"}, {12, "F"}, {13, "F"}, {14, "F"}, {16, "F"}, {20, ""}},
       0,
       "12-14,15P,16,20"},
      {"repeat", {{7, "F"}, {7, "F"}, {8, "F"}}, 0, "7,7-8"},
      {"single", {}, 42, "42"},
      {"none", {}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model::Attribution a;
    a.Lines = c.lines;
    a.Line = c.line;
    EXPECT_EQ(FormatLineHits(a), c.want);
  }
  std::vector<lineRun> many;
  // Steps of 2 keep neighbours from joining. The 100 runs of four digits and a comma would take
  // about 500 bytes, well over the limit of 260.
  for (int i = 0; i < 200; i += 2) many.push_back({1000 + i, false});
  std::string text = formatLineRuns(many, 260);
  EXPECT_TRUE(text.ends_with(",\u2026"));
  // The limit may be passed by one run, hence 5 bytes for a number with its comma and 4 for the
  // closing comma and the three-byte ellipsis.
  EXPECT_LE(text.size(), 260u + 5 + 4);
  EXPECT_EQ(formatLineRuns({{1, false}, {2, false}}, 2),
            "1-2,\u2026");  // cut after the last run too

  for (std::string s : {"Foo$1", "render$lambda", "x (anonymous) y"})
    EXPECT_TRUE(isSyntheticSymbol(s)) << s;
  // A dollar sign alone is not enough: nothing follows it in the first name, and an ordinary name
  // follows it in the second.
  for (std::string s : {"Foo$", "a$b", "Orders#create"}) EXPECT_FALSE(isSyntheticSymbol(s)) << s;
}

class BaselineTest : public store::storetest::StoreTest {
 protected:
  // n operations of one step each; `shared` of them run the code Shared.
  void land(int n, int shared) {
    using namespace store::storetest;
    store::Batch batch;
    for (int i = 0; i < n; ++i) {
      std::string id = "s" + std::to_string(i);
      // Each step gets its own label, which keeps the steps in separate operations.
      auto step = makeStep({id, "r", i + 1, "", "", "", "Button " + std::to_string(i)});
      batch.Steps.push_back(step);
      model::Attribution own = attr(id, "Own" + std::to_string(i), "handler", {{1, "F"}});
      own.RunID = "r";
      batch.Attributions.push_back(own);
      if (i < shared) {
        model::Attribution s = attr(id, "Shared", "handler", {{1, "F"}});
        batch.Attributions.push_back(s);
      }
      // Every step also carries Shared as an accessor in another tier, which the baseline must
      // leave out.
      model::Attribution hidden = attr(id, "Shared", "state");
      hidden.Flags = {"accessor"};
      batch.Attributions.push_back(hidden);
    }
    ASSERT_TRUE(landRun(ctx_, store(), makeRun("r", "web", "native-tap"), batch));
    auto idx = LoadIndex(ctx_, store());
    ASSERT_TRUE(idx) << idx.error().Message();
    index_ = std::move(*idx);
  }
  std::string opOf(const std::string& step) {
    // Looking at the first step is enough, since land gives each operation just one.
    for (const auto& op : index_.Operations) {
      if (op.StepRefs[0].StepID == step) return op.ID;
    }
    return "";
  }
  Index index_;
};

TEST_F(BaselineTest, PlumbingFromOtherOperations) {
  land(12, 7);
  auto b = LoadBaseline(ctx_, store(), index_, 12);
  ASSERT_TRUE(b) << b.error().Message();
  const CodeKey shared{"", "app/Shared.rb", "Shared", "handler"};
  auto whole = b->countsExcluding("op_elsewhere");
  EXPECT_EQ(whole.Total, 12);
  EXPECT_EQ(whole.Counts.at(shared), 7);
  EXPECT_FALSE(whole.Counts.contains(CodeKey{"", "app/Shared.rb", "Shared", "state"}));
  // The operation of s0 is one of the 7 that run Shared, so leaving it out lowers both numbers by
  // one. Own0 disappears, as no other operation runs it.
  auto seen = b->countsExcluding(opOf("s0"));
  EXPECT_EQ(seen.Total, 11);
  EXPECT_EQ(seen.Counts.at(shared), 6);  // plumbing: 2 x 6 >= 11
  EXPECT_FALSE(seen.Counts.contains(CodeKey{"", "app/Own0.rb", "Own0", "handler"}));

  // Shared is run by s0 through s6, so s9 adds to the size of the sample but not to this count.
  auto counts = loadBaselineCounts(ctx_, store(), {"s0", "s1", "s9"}, {});
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->at(shared), 2);
  // Both steps run Shared, yet the result is empty: two steps are too few to judge by, while the
  // three above were enough.
  auto few = loadBaselineCounts(ctx_, store(), {"s0", "s1"}, {});
  ASSERT_TRUE(few);
  EXPECT_TRUE(few->empty());
}

TEST_F(BaselineTest, SmallBaselinesJudgeNothing) {
  land(3, 3);
  auto b = LoadBaseline(ctx_, store(), index_, 12);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->countsExcluding("op_elsewhere").Total, 3);
  // Leaving out one of three operations leaves two, and that is reported as no baseline at all
  // instead of a total of 2.
  auto seen = b->countsExcluding(opOf("s0"));
  EXPECT_EQ(seen.Total, 0);
  EXPECT_TRUE(seen.Counts.empty());
}

}  // namespace
}  // namespace tandrel::behavior
