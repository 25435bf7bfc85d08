// An epic's planned screens turned into task comments filed in the epic and
// into a board of its path, on a landed run in a real repository; and the
// words and path items alone.
#include <gtest/gtest.h>

#include "app/agents/agent_runs.h"
#include "app/map/map_ops.h"
#include "app/review/plan_ops.h"
#include "app/review/plan_work.h"
#include "app/testing/comments.h"
#include "base/testing/programs.h"
#include "store/collab/boards.h"
#include "store/collab/epics.h"

namespace tandrel::app {
namespace {

// A changed screen for the tests that need no project. shown stands for the key of the captured
// screen; left empty, the planned screen points at no capture.
plan::Screen planned(std::string name, store::ScreenSpec described, std::string shown = "") {
  plan::Screen s;
  s.Planned.Kind = "changed";
  s.Planned.Name = std::move(name);
  s.Planned.Spec = std::move(described);
  s.Shown = std::move(shown);
  return s;
}

// A Change is taken word for word, leading spaces included; without one, a sentence built from the
// screen's and the epic's names takes its place. On is split into lines, trimmed, and blank lines
// are dropped, so " Total \n\n Pay button" gives two bullets, and an On of nothing but blanks
// gives no "On it:" heading at all.
TEST(PlannedWords, ChangeOrSentenceThenSpecParts) {
  struct Case {
    std::string_view name;
    store::ScreenSpec described;
    std::string want;
  } cases[] = {
      {"nothing described", {}, "Change Cart as the epic \u201cFaster pay\u201d plans it."},
      {"change as stored", {.Change = "  Show the total first"}, "  Show the total first"},
      {"only blank lines on it", {.On = " \n\t\n"}, "Change Cart as the epic \u201cFaster pay\u201d plans it."},
      {"every part",
       {.Change = "Show the total", .On = " Total \n\n Pay button", .From = "the menu", .States = "empty, full"},
       "Show the total\n\nOn it:\n- Total\n- Pay button\n\nReached from: the menu\n\nStates: empty, full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plannedWords("Faster pay", planned("Cart", c.described)), c.want);
  }
}

// The path A, B, A gives two items and two arrows, A>B and B>A, because the third step goes back
// to the first item. A, A gives one item and no arrow: a step that stays on the same item draws
// nothing. Two empty keys must not be merged, so they give two items and an arrow between them,
// which reads ">" here because both titles are empty.
TEST(PathItems, OneItemAShownScreenAndArrowsAlongThePath) {
  // Without pictures every shown key becomes a draft; a key shown again
  // reuses its item, an empty key always gets one of its own.
  Snapshot snap;
  struct Case {
    std::string_view name;
    std::vector<std::string> shown;
    std::vector<std::string> want;  // titles, or "from>to" for arrows
  } cases[] = {
      {"A, B, A", {"A", "B", "A"}, {"A", "B", "A>B", "B>A"}},
      {"A, A", {"A", "A"}, {"A"}},
      {"one", {"A"}, {"A"}},
      {"two unshown", {"", ""}, {"", "", ">"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<plan::Screen> screens;
    // The key doubles as the name, so an item's title tells which key it came from.
    for (const std::string& k : c.shown) screens.push_back(planned(k, {.On = "Total\n\nPay"}, k));
    auto got = pathItems(snap, screens);
    ASSERT_TRUE(got) << got.error().Message();
    std::map<std::string, std::string> title;
    // Arrows name their ends by item ID. The titles are collected in a pass of their own, so an
    // arrow can be resolved wherever it stands in the list.
    for (const store::BoardItem& it : *got) title[it.ID] = it.Title;
    std::vector<std::string> seen;
    for (const store::BoardItem& it : *got) {
      if (it.Kind == store::kItemArrow) {
        seen.push_back(title[it.From] + ">" + title[it.To]);
        continue;
      }
      EXPECT_EQ(it.Kind, store::kItemDraft);
      EXPECT_EQ(it.W, 240);
      EXPECT_EQ(it.H, 200);
      // The blank line between the two parts is dropped, as in a task's words.
      EXPECT_EQ(it.Text, "Total\nPay");
      EXPECT_TRUE(it.ID.starts_with("bi_"));
      seen.push_back(it.Title);
    }
    EXPECT_EQ(seen, c.want);
  }
}

class PlanWorkTest : public testing::CommentModelTest {
 protected:
  // Queries the database file through the sqlite3 program, so the tests see what was really
  // written and not what the model holds in memory. Each row ends in a newline, hence a count of
  // one compares as "1\n".
  std::string SQL(std::string_view query) {
    return base::testing::Run("sqlite3 " + base::testing::ShellQuote(app_->Project()->Store()->DBPath()) + " " +
                              base::testing::ShellQuote(std::string(query)))
        .Stdout;
  }
  // An epic planning the first two captured screens as changed (the second
  // with the given change) and a new screen that no capture shows.
  std::string FixtureEpic(std::string second_change = "") {
    Project& p = *app_->Project();
    std::vector<const store::ScreenView*> keyed;
    for (const store::ScreenView& s : p.Snapshot().View->Screens) {
      if (!s.Identity.Key.empty()) keyed.push_back(&s);
    }
    EXPECT_GE(keyed.size(), 2u);
    bool done = false;
    std::string epic;
    // The callback writes to locals by reference, so this function must not return before Wait has
    // seen done.
    p.planEdits().NewPlanEpic("Faster pay", "Payments", "now", [&](std::string id, base::Status s) {
      EXPECT_TRUE(s) << s.error().Message();
      epic = id;
      done = true;
    });
    Wait(done, "the epic");
    store::EpicScreen one{.Kind = "changed", .Name = "Cart", .Screen = keyed[0]->Identity.Key,
                          .Spec = {.On = "Total"}};
    store::EpicScreen two{.Kind = "changed", .Name = "Pay", .Screen = keyed[1]->Identity.Key,
                          .Spec = {.Change = second_change}};
    // No Screen is set, so the board has to draw this one as a draft. The spaces around "Order
    // number" are there to be trimmed.
    store::EpicScreen fresh{.Kind = "new", .Name = "Receipt", .Spec = {.On = "Thanks\n Order number "}};
    // The order matters to the tests: the first card is expected to be Cart's and the second
    // Pay's.
    for (const store::EpicScreen& s : {one, two, fresh}) {
      EXPECT_TRUE(Do([&](auto cb) { p.planEdits().AddEpicScreen(epic, s, cb); }));
    }
    Settle();
    return epic;
  }
  // Gives back the ids together with the status, because a call that fails half way still reports
  // the comments it made.
  std::pair<std::vector<std::string>, base::Status> Cards(std::string_view epic) {
    bool done = false;
    std::pair<std::vector<std::string>, base::Status> got;
    app_->Project()->planEdits().CardsFromPlan(epic, [&](std::vector<std::string> ids, base::Status s) {
      got = {std::move(ids), s};
      done = true;
    });
    Wait(done, "the cards");
    return got;
  }
  std::pair<std::string, base::Status> Board(std::string_view epic) {
    bool done = false;
    std::pair<std::string, base::Status> got;
    app_->Project()->planEdits().BoardFromPath(epic, [&](std::string id, base::Status s) {
      got = {std::move(id), s};
      done = true;
    });
    Wait(done, "the board");
    return got;
  }
};

TEST_F(PlanWorkTest, TwoQuickBoardRequestsMakeOneBoard) {
  Landed();
  const std::string epic = FixtureEpic();
  // Both asked before either write lands: the snapshot holds no board yet.
  int done = 0;
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    app_->Project()->planEdits().BoardFromPath(epic, [&](std::string id, base::Status s) {
      EXPECT_TRUE(s) << s.error().Message();
      ids.push_back(id);
      ++done;
    });
  }
  ASSERT_TRUE(loop_.RunUntil([&] { return done == 2; }, "both boards"));
  EXPECT_EQ(SQL("SELECT count(*) FROM boards"), "1\n");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], ids[1]);
  // Two empty ids would also be equal, so the check above is not enough alone.
  EXPECT_NE(ids[0], "");
}

TEST_F(PlanWorkTest, ChangedScreensBecomeTasksFiledInTheEpicAndThePathABoard) {
  Project& p = Landed();
  const std::string epic = FixtureEpic();

  auto [ids, st] = Cards(epic);
  ASSERT_TRUE(st) << st.error().Message();
  // Three screens are planned but two cards come back: the new screen, Receipt, gets none.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(SQL("SELECT comment_id FROM epic_comments WHERE epic_id = '" + epic + "' ORDER BY no"),
            ids[0] + "\n" + ids[1] + "\n");
  Settle();
  EXPECT_TRUE(p.planEdits().EpicHolds(epic, ids));
  // An empty list is held by an epic that exists but not by a gone one, so the epic itself is
  // looked up even when there is nothing to check in it.
  EXPECT_TRUE(p.planEdits().EpicHolds(epic, {}));
  EXPECT_FALSE(p.planEdits().EpicHolds("ep_gone", {}));
  EXPECT_FALSE(p.planEdits().EpicHolds(epic, {"c_not_a_comment"}));
  EXPECT_EQ(p.agents().EpicGiveable(epic), ids);
  std::map<std::string, std::string> text;
  for (const store::CommentView& c : p.Snapshot().View->Comments) {
    text[c.ID] = c.Text;
    if (c.ID == ids[0] || c.ID == ids[1]) {
      EXPECT_EQ(c.Type, "task");
    }
  }
  EXPECT_EQ(text[ids[0]], "Change Cart as the epic \u201cFaster pay\u201d plans it.\n\nOn it:\n- Total");
  // Pay's Change is an empty string, which counts as no change described, so the sentence stands
  // in.
  EXPECT_EQ(text[ids[1]], "Change Pay as the epic \u201cFaster pay\u201d plans it.");

  // Screens with a card now make none; nothing more is filed.
  auto [again, st2] = Cards(epic);
  EXPECT_TRUE(st2);
  EXPECT_TRUE(again.empty());

  auto [board, bst] = Board(epic);
  ASSERT_TRUE(bst) << bst.error().Message();
  const std::string items = SQL("SELECT count(*) FROM board_items");
  // Three screens on the path need two arrows. Cart and Pay are captured and become screen items;
  // Receipt becomes the draft.
  EXPECT_EQ(SQL("SELECT kind FROM board_items WHERE board_id = '" + board +
                "' ORDER BY kind"),
            "arrow\narrow\ndraft\nscreen\nscreen\n");
  Settle();
  auto [page, found] = p.map().BoardByID(board);
  ASSERT_TRUE(found);
  EXPECT_EQ(page.Info.Name, "Faster pay");
  for (const store::BoardItem& it : page.Items) {
    if (it.Kind != store::kItemDraft) continue;
    EXPECT_EQ(it.Title, "Receipt");
    EXPECT_EQ(it.Text, "Thanks\nOrder number");
    EXPECT_EQ(it.W, 240);
    EXPECT_EQ(it.H, 200);
  }
  // Asking again succeeds with the board made before, and the unchanged item count shows that no
  // second set of items was added.
  auto [same, sst] = Board(epic);
  EXPECT_TRUE(sst);
  EXPECT_EQ(same, board);
  EXPECT_EQ(SQL("SELECT count(*) FROM board_items"), items) << "the second call writes nothing";

  // A gone epic makes nothing.
  auto [none, gone] = Cards("ep_gone");
  EXPECT_TRUE(none.empty());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), kEpicGone);
  auto [no_board, gone_board] = Board("ep_gone");
  EXPECT_TRUE(no_board.empty());
  ASSERT_FALSE(gone_board);
  EXPECT_EQ(gone_board.error().Message(), kEpicGone);
}

TEST_F(PlanWorkTest, ASaveFailingHalfWayKeepsTheCommentsMadeUnfiled) {
  Landed();
  const std::string epic = FixtureEpic("Refused here");
  // The trigger refuses just the comment that carries Pay's Change, so Cart's is saved first and
  // the failure falls on the second. It is created after the epic, and on the comments table, so
  // planning the same words is not disturbed.
  SQL("CREATE TRIGGER refuse BEFORE INSERT ON comments WHEN NEW.doc LIKE '%Refused here%' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto [ids, st] = Cards(epic);
  ASSERT_FALSE(st);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(SQL("SELECT count(*) FROM comments WHERE id = '" + ids[0] + "'"), "1\n");
  // Cart's comment exists but is not filed: the filing must not happen comment by comment, or one
  // row would be here already.
  EXPECT_EQ(SQL("SELECT count(*) FROM epic_comments"), "0\n");
}

}  // namespace
}  // namespace tandrel::app
