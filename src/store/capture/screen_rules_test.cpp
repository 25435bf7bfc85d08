// Authored screen rules on real store files: merging and unmerging screens,
// splitting frames out of a screen, removing nested split rules, the identity
// tuning and journey names, and the refusals that write nothing.
#include "store/capture/screen_rules.h"

#include <gtest/gtest.h>

#include "identity/tokens.h"
#include "store/capture/derive.h"
#include "store/capture/runs.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using storetest::TempDir;

// Checks authored rules against a real store file, working from the outside: a rule call is made,
// then its effect is read back through the store's own functions and through raw SQL. SetUp lands
// the fixture project and derives it, so a test body starts with fa0 on the login screen and fa1
// and fa2 on the home screen. From there the merge and split tests follow a frame as it changes
// screen and comes back. The refusal test compares row counts and the rules version around calls
// that must fail. The last test covers the tuning and the journey names.
class ScreenRulesTest : public storetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Landing comes before Derive because derivation can only give screens to frames already in
    // the store.
    ASSERT_TRUE(storetest::landFixtureProject(ctx_, *store_));
    ASSERT_TRUE(Derive(ctx_, *store_));
  }
  int64_t count(std::string_view sql) {
    auto n = dbOf(*store_).queryInt(ctx_, sql);
    EXPECT_TRUE(n) << n.error().Message();
    // A failed query gives -1, a count no test expects, so the comparison in the caller fails too.
    return n.value_or(-1);
  }

  std::string screenOf(std::string_view frame_id) {
    auto rows = dbOf(*store_).query(ctx_, "SELECT screen_id FROM frame_screen WHERE frame_id = ?", {frame_id});
    // The check for exactly one row matters to callers that use EXPECT_NE: an empty answer differs
    // from every id and would pass there unnoticed.
    EXPECT_TRUE(rows && rows->Values.size() == 1);
    return rows && !rows->Values.empty() ? str(rows->Values[0][0]) : "";
  }

  // Returns a pointer into the caller's list, valid only while that vector lives unchanged. A
  // nullptr means the screen is not listed, which the merge test uses as proof that it is gone.
  const model::Screen* find(const std::vector<model::Screen>& list, const std::string& id) {
    for (const auto& s : list) {
      if (s.ID == id) return &s;
    }
    return nullptr;
  }

  // These ids are computed from the same keys the fixture frames claim, so they equal the ids
  // derivation gives those screens.
  const std::string home_ = identity::ScreenID("app.home");
  const std::string login_ = identity::ScreenID("app.login");
};

TEST_F(ScreenRulesTest, MergeThenDeriveShowsTheAliasAndMergedFrom) {
  ASSERT_TRUE(MergeScreens(ctx_, *store_, "Ada", home_, {login_}));
  ASSERT_TRUE(Derive(ctx_, *store_));
  auto screens = ListScreens(ctx_, *store_);
  ASSERT_TRUE(screens) << screens.error().Message();
  EXPECT_EQ(find(*screens, login_), nullptr);
  const model::Screen* home = find(*screens, home_);
  ASSERT_NE(home, nullptr);
  // MergedFrom holds screen ids while Aliases holds names: "Login" is the name fa0 carries in the
  // fixture.
  EXPECT_EQ(home->MergedFrom, std::vector<std::string>{login_});
  EXPECT_EQ(home->Aliases, std::vector<std::string>{"Login"});
  EXPECT_EQ(screenOf("fa0"), home_);
  EXPECT_EQ(count("SELECT count(*) FROM screen_merges WHERE author = 'Ada'"), 1);

  ASSERT_TRUE(UnmergeScreen(ctx_, *store_, login_));
  // No Derive runs between the unmerge and this read, so the unmerge itself has to put fa0 back.
  EXPECT_EQ(screenOf("fa0"), login_);
  auto after = ListScreens(ctx_, *store_);
  ASSERT_TRUE(after);
  ASSERT_NE(find(*after, home_), nullptr);
  EXPECT_TRUE(find(*after, home_)->MergedFrom.empty());
}

TEST_F(ScreenRulesTest, SplitCarvesFramesOutAndRemovalTakesNestedRules) {
  identity::SplitMatch match;
  // fa2 claims no screen and shares the nav "/home" with fa1, so naming it by frame id is what
  // separates the two.
  match.FrameIDs = {"fa2"};
  auto rule = AddSplitRule(ctx_, *store_, "Ada", home_, "Home, empty", match);
  ASSERT_TRUE(rule) << rule.error().Message();
  EXPECT_TRUE(rule->ID.starts_with("sp_"));
  // The prefix "sp_" takes 3 characters and the rest of the id 20, which makes 23.
  EXPECT_EQ(rule->ID.size(), 23u);
  // The call was given the screen's id, but the rule keeps the screen's key.
  EXPECT_EQ(rule->Screen, "app.home");
  EXPECT_NE(screenOf("fa2"), home_);
  EXPECT_EQ(screenOf("fa1"), home_);

  // Rules on the screen it made and on screens nested under that one go too.
  const std::string id = rule->ID;
  // The rows are inserted directly so that their ids and screens are fixed. A split screen's key
  // is its parent's key, "~" and the rule id, so the first two rows form a chain below the new
  // rule. The third sits on a key that merely continues the same text with "b": removal by plain
  // text prefix would delete it wrongly. In the SQL the leading ? and ?1 are the same parameter,
  // hence two arguments per row.
  auto w = dbOf(*store_).write(
      ctx_, {{"INSERT INTO screen_splits(id, doc, at) VALUES (?, json_object('id', ?1, 'screen', ?2,"
              " 'name', 'x', 'match', json_object('nav', '/x')), 'now')",
              {"sp_child", "app.home~" + id}},
             {"INSERT INTO screen_splits(id, doc, at) VALUES (?, json_object('id', ?1, 'screen', ?2,"
              " 'name', 'y', 'match', json_object('nav', '/y')), 'now')",
              {"sp_grandchild", "app.home~" + id + "~sp_child"}},
             {"INSERT INTO screen_splits(id, doc, at) VALUES (?, json_object('id', ?1, 'screen', ?2,"
              " 'name', 'z', 'match', json_object('nav', '/z')), 'now')",
              {"sp_other", "app.home~" + id + "b"}}});
  ASSERT_TRUE(w) << w.error().Message();
  ASSERT_TRUE(RemoveSplitRule(ctx_, *store_, id));
  auto left = dbOf(*store_).query(ctx_, "SELECT group_concat(id, ' ' ORDER BY no) FROM screen_splits");
  ASSERT_TRUE(left);
  EXPECT_EQ(str(left->Values[0][0]), "sp_other");
  // With its rule gone fa2 falls back to the home screen, again without a Derive call here.
  EXPECT_EQ(screenOf("fa2"), home_);
}

TEST_F(ScreenRulesTest, RefusalsWriteNothing) {
  identity::Tuning high;
  high.Threshold = 1.5;
  identity::Tuning negative;
  negative.Columns = -1;
  struct Case {
    std::string_view name;
    std::function<base::Status()> call;
    const base::Error* is;
    std::string message;  // the start of it
    // Set where the refused call still moves the rules version up by one, although it leaves no
    // rule behind.
    bool raises_version = false;
  };
  // In the first two merges a valid source, login_, stands before the bad one, so a merge that
  // wrote its sources one by one before checking them all would leave a row and be caught.
  const Case cases[] = {
      {"merge into itself", [&] { return MergeScreens(ctx_, *store_, "", home_, {login_, home_}); },
       &ErrBadRule, "store: rule is not valid: a screen can't merge into itself"},
      {"merge of no screen", [&] { return MergeScreens(ctx_, *store_, "", home_, {login_, "scr_nope"}); },
       &ErrNotFound, "store: not found: screen scr_nope"},
      {"merge into no screen", [&] { return MergeScreens(ctx_, *store_, "", "scr_nope", {login_}); },
       &ErrNotFound, "store: not found: screen scr_nope"},
      {"unmerge of a screen not merged", [&] { return UnmergeScreen(ctx_, *store_, login_); },
       &ErrNotFound, "store: not found: merge of screen " + login_, true},
      {"unmerge of no screen", [&] { return UnmergeScreen(ctx_, *store_, ""); }, &ErrBadRule,
       "store: rule is not valid: no screen named to unmerge"},
      {"split matching nothing",
       [&]() -> base::Status {
         // AddSplitRule returns a Result, so it is turned into a Status to fit the table. An
         // unexpected success becomes Ok, which the loop's ASSERT_FALSE reports.
         auto r = AddSplitRule(ctx_, *store_, "", home_, "x", {});
         if (r) return base::Ok();
         return base::Fail(r.error());
       },
       &ErrBadRule, "store: rule is not valid: a split needs something to match"},
      {"removal of no rule", [&] { return RemoveSplitRule(ctx_, *store_, ""); }, &ErrBadRule,
       "store: rule is not valid: no split rule named"},
      {"removal of an unknown rule", [&] { return RemoveSplitRule(ctx_, *store_, "sp_nope"); },
       &ErrNotFound, "store: not found: split rule sp_nope"},
      {"threshold over 1", [&] { return SetIdentityTuning(ctx_, *store_, high); }, &ErrBadRule,
       "store: rule is not valid: threshold 1.5 is outside 0 to 1"},
      {"negative columns", [&] { return SetIdentityTuning(ctx_, *store_, negative); }, &ErrBadRule,
       "store: rule is not valid: columns"},
      {"rename of no journey", [&] { return RenameJourney(ctx_, *store_, "j_nope", "X"); },
       &ErrNotFound, "store: not found: journey j_nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, since all cases share one store and the unmerge case leaves the
    // version one higher for those after it.
    const int64_t version = count("SELECT rules_version FROM derive_state");
    auto st = c.call();
    ASSERT_FALSE(st);
    // Is compares against the sentinel error inside the wrapped one, while the text check below
    // pins the detail added to it.
    EXPECT_TRUE(base::Is(st.error(), *c.is)) << st.error().Message();
    EXPECT_TRUE(st.error().Message().starts_with(c.message)) << st.error().Message();
    EXPECT_EQ(count("SELECT count(*) FROM screen_merges"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM screen_splits"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM settings WHERE key = 'identity.tuning'"), 0);
    EXPECT_EQ(count("SELECT rules_version FROM derive_state"), version + (c.raises_version ? 1 : 0));
  }
}

TEST_F(ScreenRulesTest, TuningAndJourneyNames) {
  auto defaults = IdentityTuning(ctx_, *store_);
  ASSERT_TRUE(defaults);
  // Nothing has been stored yet, so reading the tuning must yield the defaults and not an error.
  EXPECT_EQ(*defaults, identity::DefaultTuning());

  identity::Tuning t;
  t.Threshold = 0.9;
  t.IgnoreLabels = true;
  ASSERT_TRUE(SetIdentityTuning(ctx_, *store_, t));
  auto got = IdentityTuning(ctx_, *store_);
  ASSERT_TRUE(got);
  // The whole struct is compared, so the fields left at their initial values must survive storing
  // as well as the two set here.
  EXPECT_EQ(*got, t);
  auto rules = Rules(ctx_, *store_);
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->Tuning, t);
  // SQL yields 1 when the two versions are equal, which shows that setting the tuning also brought
  // derivation up to date.
  EXPECT_EQ(count("SELECT derived_rules = rules_version FROM derive_state"), 1);

  // A journey's own name touches no derivation state.
  const int64_t version = count("SELECT rules_version FROM derive_state");
  ASSERT_TRUE(RenameJourney(ctx_, *store_, "j_signin", "Log in"));
  auto j = GetJourney(ctx_, *store_, "j_signin");
  ASSERT_TRUE(j);
  EXPECT_EQ(j->Name, "Log in");
  ASSERT_TRUE(RenameJourney(ctx_, *store_, "j_signin", ""));
  // An empty name clears the authored one to NULL, so both fixture journeys, j_signin and
  // j_browse, count again.
  EXPECT_EQ(count("SELECT count(*) FROM journeys WHERE authored_name IS NULL"), 2);
  EXPECT_EQ(count("SELECT rules_version FROM derive_state"), version);
}

}  // namespace
}  // namespace tandrel::store
