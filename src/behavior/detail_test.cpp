// One operation's detail read from a real store: the representative sample,
// which baseline judges its code, the list limit and the server effects.
#include "behavior/detail.h"

#include <gtest/gtest.h>

#include "store/capture/testing/capture_fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::behavior {
namespace {

// Builds one covered-code record of run "r". The file name follows the symbol, so two symbols
// never share a file, and one fixed line entry stands in for real coverage.
model::Attribution code(const std::string& step, const std::string& symbol,
                        const std::string& tier) {
  model::Attribution a;
  a.StepID = step;
  a.RunID = "r";
  a.File = "app/" + symbol + ".rb";
  a.Symbol = symbol;
  a.Tier = tier;
  a.Source = "coverage";
  a.Lines = {{1, "F"}};
  return a;
}

// Returns a pointer into the given list, so it holds only while that list lives and is not
// changed. Null means the symbol isn't listed, which lets a caller assert on it before reading the
// entry.
const CodeEntry* find(const std::vector<CodeEntry>& entries, std::string_view symbol) {
  for (const auto& e : entries) {
    if (e.Symbol == symbol) return &e;
  }
  return nullptr;
}

// "Save" runs 80 times, each step with its own handler among 30, the shared
// Common handler, Api on the server and Frame in the shell; 12 other
// operations run Common, Api and Frame once each. Only s0 has a request window.
class DetailTest : public store::storetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    using namespace store::storetest;
    store::Batch batch;
    // Adds one step together with the three attributions that "Save" and the other operations have
    // in common. That overlap is what makes Common, Api and Frame candidates for plumbing.
    auto add = [&](const std::string& id, int seq, const std::string& label) {
      batch.Steps.push_back(makeStep({id, "r", seq, "", "", "", label}));
      for (auto [symbol, tier] :
           {std::pair{"Common", "handler"}, {"Api", "server"}, {"Frame", "shell"}})
        batch.Attributions.push_back(code(id, symbol, tier));
    };
    // Own0 to Own19 are met three times and Own20 to Own29 twice: step 65, for example, gets Own5.
    // With Common that makes 31 handlers, more than the default list limit.
    for (int i = 0; i < 80; ++i) {
      std::string id = "s" + std::to_string(i);
      add(id, i + 1, "Save");
      batch.Attributions.push_back(code(id, "Own" + std::to_string(i % 30), "handler"));
    }
    // The sequence numbers start at 100, clear of the 1 to 80 used by "Save", and each label
    // differs, so each step becomes an operation of its own.
    for (int i = 0; i < 12; ++i)
      add("b" + std::to_string(i), 100 + i, "Other " + std::to_string(i));
    // The blob has to be prepared before the batch is put together, because the evidence below
    // refers to it by its hash.
    auto window = store::PrepareBlob(
        store(), store::BytesReader(R"({"requests":[{"method":"POST","path":"/save/1",)"
                                    R"("controller":"Saves","action":"create","status":201}]})"));
    ASSERT_TRUE(window);
    batch.Blobs = {*window};
    model::Evidence e;
    e.ID = "e1";
    e.RunID = "r";
    e.StepID = "s0";
    e.Kind = "rails-window";
    e.Blob = window->Blob.Hash;
    batch.Evidence = {e};
    // The index and the baseline below are read back from the store, so the run must have landed
    // first.
    ASSERT_TRUE(landRun(ctx_, store(), makeRun("r", "web", "server-asserted"), batch));
    auto idx = LoadIndex(ctx_, store());
    ASSERT_TRUE(idx) << idx.error().Message();
    index_ = std::move(*idx);
    // "Save" is recognised by its 80 steps, not by its key or id; the twelve others have one step
    // each.
    for (const auto& op : index_.Operations) {
      if (op.StepRefs.size() == 80) save_ = op;
    }
    // Without a match save_ would still be a default operation with no steps, and the later tests
    // would fail for reasons hard to trace.
    ASSERT_EQ(save_.StepRefs.size(), 80u);
    auto b = LoadBaseline(ctx_, store(), index_, 12);
    ASSERT_TRUE(b) << b.error().Message();
    baseline_ = std::move(*b);
  }
  Index index_;
  // A copy of the index's operation, so a test can change its step list without touching index_.
  Operation save_;
  Baseline baseline_;
};

TEST_F(DetailTest, JudgesCodeAgainstTheRightBaseline) {
  // The judged operation itself is left out of its baseline, and each of the twelve others gives
  // its first step, which makes twelve ids.
  const std::vector<std::string> ids = index_.BaselineStepIDs(save_.ID, 12);
  ASSERT_EQ(ids.size(), 12u);
  struct Case {
    std::string name;
    std::string tier;
    bool loaded;
    std::vector<std::string> ids;
    std::string symbol;  // judged plumbing or not
    // The shell rows show that UI code is judged by the given step ids: with the same loaded
    // baseline, Frame is plumbing when the ids are passed and not when they are missing. The last
    // row has no loaded baseline and two ids, too few for a verdict, although Common runs in both
    // steps.
    bool plumbing;
  } cases[] = {
      {"loaded baseline", "", true, {}, "Common", true},
      {"server tier sees the loaded baseline", "server", true, {}, "Api", true},
      {"shell tier counts the given steps", "shell", true, ids, "Frame", true},
      {"shell tier without given steps", "shell", true, {}, "Frame", false},
      {"two given steps judge nothing", "", false, {ids[0], ids[1]}, "Common", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InspectOptions o;
    o.Operation = save_;
    o.Tier = c.tier;
    // The options hold a plain pointer to the fixture's baseline; null means that the given step
    // ids are all there is to judge by.
    o.Baseline = c.loaded ? &baseline_ : nullptr;
    o.BaselineStepIDs = c.ids;
    o.Limit = 100;  // plumbing sorts last
    auto d = InspectOperation(ctx_, store(), o);
    ASSERT_TRUE(d) << d.error().Message();
    EXPECT_EQ(d->Operation.ID, save_.ID);
    // The operation has 80 steps, but the detail is read from a sample of 50, and the code
    // analysis counts the same 50.
    EXPECT_EQ(d->CodeSteps, 50);
    EXPECT_EQ(d->Code.StepsAnalyzed, 50);
    EXPECT_TRUE(d->Triggers.empty());
    // A tier of "shell" or "server" fills its own list; the rows with no tier look among the
    // handlers.
    const auto& list = c.tier == "shell"    ? d->Code.UI
                       : c.tier == "server" ? d->Code.Server
                                            : d->Code.Handlers;
    const CodeEntry* e = find(list, c.symbol);
    // Fatal on purpose, as the next line reads through the pointer.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Plumbing, c.plumbing);
  }
}

TEST_F(DetailTest, LimitsEffectsAndEmptyOperations) {
  InspectOptions o;
  o.Operation = save_;
  auto d = InspectOperation(ctx_, store(), o);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->Code.Handlers.size(), 25u);  // 31 handlers, the default limit
  EXPECT_TRUE(d->Code.UI.empty());          // UI code is only counted
  // The effects come from the window of s0, the one step with evidence, so this also shows that s0
  // is part of the sample.
  ASSERT_TRUE(d->ServerEffects);
  ASSERT_EQ(d->ServerEffects->Endpoints.size(), 1u);
  EXPECT_EQ(d->ServerEffects->Endpoints[0].Controller, "Saves");

  // Steps keep store order inside an operation, so the first reference is s0. The change is made
  // to the copy in the options and leaves save_ and index_ as they were.
  o.Operation.StepRefs.erase(o.Operation.StepRefs.begin());  // s0 and its window go
  o.Limit = 3;
  d = InspectOperation(ctx_, store(), o);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Code.Handlers.size(), 3u);
  // With no evidence among the remaining steps the effects are absent, not present with zero
  // totals.
  EXPECT_FALSE(d->ServerEffects);

  // An operation without steps is a valid question: the call succeeds with zero counts and empty
  // lists.
  o.Operation.StepRefs.clear();
  d = InspectOperation(ctx_, store(), o);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->CodeSteps, 0);
  EXPECT_TRUE(d->Code.Handlers.empty());
  EXPECT_FALSE(d->ServerEffects);
}

}  // namespace
}  // namespace tandrel::behavior
