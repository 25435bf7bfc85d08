/*
 * Checks the Plan pane on two levels. The `PlanWords` tests build a memo from hand-made inputs
 * with `planFrom` and compare the words and counts read from it, with no window involved. The
 * `PlanPane` tests run a shell on a real repository, and their steps go in a fixed order: a write
 * is sent through the model or the pane, the loop runs until the project's snapshot holds it,
 * frames are drawn, and then the widget tree, the notice line or the database is read. Skipping
 * the wait or the frame would make a test read the state from before its write.
 */
#include "ui/shell/plan/plan_pane.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/review/plan_ops.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "paths/paths.h"
#include "plan/testing/inputs.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/testing/harness.h"
#include "ui/theme/surfaces.h"

namespace tandrel::ui::shell {
namespace {

using plan::plantest::makeArea;
using plan::plantest::makeEpic;
using plan::plantest::makeSignal;
using testing::ShellHarness;
using testing::ShellTest;

// A plan input of areas, each with its epics placed by horizon; an epic id
// ending in "!" gets a task waiting for the person.
plan::Input inputOf(const std::vector<store::Area>& areas, std::vector<store::Epic> epics) {
  plan::Input in;
  in.Plan.Areas = areas;
  for (auto& e : epics) {
    // An epic "ep_b!" gets the comment "c_ep_b!" with the status "blocked", which the memo counts
    // as waiting. The "!" stays in the ID.
    if (e.ID.ends_with("!")) {
      e.CommentIDs.push_back("c_" + e.ID);
      in.Statuses["c_" + e.ID] = "blocked";
    }
    // The move comes last because the lines above still read the epic's ID.
    in.Epics.push_back(std::move(e));
  }
  return in;
}

TEST(PlanWords, SubtitleByState) {
  // The cases point at these three states, so they must be declared first and outlive the loop.
  // The untouched one stands for the table.
  planpane::State table, inbox, page;
  inbox.inbox = true;
  page.epic = "ep_1";
  struct Case {
    std::string_view name;
    plan::Input in;
    const planpane::State* state;
    std::string want;
  } cases[] = {
      {"no area", inputOf({}, {makeEpic("ep_1", "Loose")}), &table, ""},
      {"one area", inputOf({makeArea("Pay")}, {}), &table, "1 area"},
      {"three areas, two active, one waiting",
       inputOf({makeArea("Pay"), makeArea("Cart"), makeArea("Admin")},
               {makeEpic("ep_a", "A", "Pay", "now"), makeEpic("ep_b!", "B", "Cart", "now"),
                makeEpic("ep_c", "C", "Admin", "later")}),
       &table, "3 areas \u00b7 2 active \u00b7 1 epic needs input"},
      {"two waiting",
       inputOf({makeArea("Pay")},
               {makeEpic("a!", "A", "Pay", "next"), makeEpic("b!", "B", "Pay", "later")}),
       &table, "1 area \u00b7 2 epics need input"},
      {"an open epic in an area",
       inputOf({makeArea("Pay")}, {makeEpic("ep_1", "Faster", "Pay", "now")}), &page,
       "Pay \u203a Faster"},
      {"an open epic without an area", inputOf({makeArea("Pay")}, {makeEpic("ep_1", "Loose")}),
       &page, "Loose"},
      {"the inbox with no signals", inputOf({makeArea("Pay")}, {}), &inbox, ""},
  };
  // In the case with three areas, the two epics in "now" make "2 active", the one in "later" adds
  // nothing there, and the one "!" gives "1 epic needs input". A count of zero drops its part: the
  // case "two waiting" has no "active" between its dots.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    planMemo m = planFrom(c.in, nullptr, {});
    // `planFrom` isn't told which epic is open, so the page and its marks are filled in here. The
    // page is built from the memo and has to come after it.
    if (!c.state->epic.empty()) {
      m.open = c.state->epic;
      m.opened = true;
      m.page = pageFrom(c.state->epic, m, nullptr, {});
    }
    EXPECT_EQ(planSubtitle(m, *c.state), c.want);
  }
  // The third signal already names an epic, so of three signals two are unassigned.
  plan::Input signals = inputOf({makeArea("Pay")}, {});
  signals.Signals = {makeSignal("s1", "slow"), makeSignal("s2", "broken"),
                     makeSignal("s3", "filed", "ep_x")};
  planMemo m = planFrom(signals, nullptr, {});
  EXPECT_EQ(planSubtitle(m, inbox), "2 unassigned");
  EXPECT_EQ(inboxChoice(m.inbox.size()), "Inbox 2");
  // Kept without its inbox, the memo still counts the signals; the inbox is
  // built once it is shown.
  planSide side;
  // The final `false` leaves the inbox out of the memo. The builder goes in as a callback, and its
  // result is read back from `side.shown`.
  keepPlan(side, {&side, 1, 0, 0}, [&] { return planFrom(signals, nullptr, {}, false); });
  EXPECT_EQ(planSubtitle(side.shown, inbox), "2 unassigned");
  EXPECT_TRUE(side.data.Inbox.empty());
  ensureInbox(side, nullptr);
  // An assert, because the next line indexes the list. "s1" was entered before "s2" and comes out
  // after it; the filed "s3" is absent.
  ASSERT_EQ(side.data.Inbox.size(), 2u);
  EXPECT_EQ(side.data.Inbox[0].ID, "s2") << "newest first";
  EXPECT_EQ(inboxChoice(0), "Inbox");
  EXPECT_EQ(inboxChoice(1234), "Inbox 1,234");
}

// Zero drops the count, one takes the singular, and larger counts get a thousands separator.
TEST(PlanWords, ButtonHorizonsAndWidths) {
  EXPECT_EQ(planButtonLabel(0), "Plan");
  EXPECT_EQ(planButtonLabel(1), "Plan, 1 epic needs input");
  EXPECT_EQ(planButtonLabel(1200), "Plan, 1,200 epics need input");
  EXPECT_EQ(horizonOf(plan::Column::Now), "now");
  EXPECT_EQ(horizonOf(plan::Column::Next), "next");
  EXPECT_EQ(horizonOf(plan::Column::Later), "later");
  // The empty word for Launched is also what the store holds for a launched epic, as the callbacks
  // test below reads back.
  EXPECT_EQ(horizonOf(plan::Column::Launched), "");
  // The limit includes 460 itself, so 459.5 is already narrow. A width of 0 counts as wide.
  EXPECT_TRUE(planToolsWide(0)) << "not laid out yet";
  EXPECT_TRUE(planToolsWide(460));
  EXPECT_FALSE(planToolsWide(459.5f));
}

TEST(PlanWords, EpicRunSummary) {
  struct Case {
    std::string_view name;
    runFacts facts;
    bool alive;
    std::string ended, asks;
  } cases[] = {
      {"running", {.agent = "Coder", .state = "running"}, true, "", ""},
      {"waiting",
       {.state = "running", .asks = "Which colour?", .waiting = true},
       true,
       "",
       "Which colour?"},
      {"completed", {.state = "completed", .end = "completed"}, false, "", ""},
      {"stopped without words", {.state = "stopped", .end = "stopped"}, false, "Stopped", ""},
      {"failed with words",
       {.state = "failed", .why = "The agent crashed", .end = "failed"},
       false,
       "The agent crashed",
       ""},
  };
  // A run that waits with a question is still alive. For one that ended, the reason given in `why`
  // wins over the bare `end`: "failed" with a reason shows the reason, "stopped" without one shows
  // "Stopped". A completed run leaves `Ended` empty, so a reader can't take an empty `Ended` to
  // mean the run is still going.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = runSummary(c.facts);
    EXPECT_EQ(r.Alive, c.alive);
    EXPECT_EQ(r.Ended, c.ended);
    EXPECT_EQ(r.Asks, c.asks);
  }
}

TEST(PlanWords, MemoCountsAndStatusesFromTheView) {
  // A comment whose task file is done counts as finished work, not as open.
  plan::Input in = inputOf({makeArea("Pay")}, {makeEpic("ep_1", "Faster", "Pay", "now")});
  in.Epics[0].CommentIDs = {"c1", "c2"};
  store::ProjectView view;
  store::CommentView c1, c2;
  c1.ID = "c1";
  c1.Status = "open";
  c2.ID = "c2";
  c2.Status = "blocked";
  view.Comments = {c1, c2};
  // The callback answers whether a comment's task file is done, and no value means it has nothing
  // to say. So "c1" turns from "open" into "needs_review", while "c2" keeps the view's "blocked"
  // and is the one counted as waiting.
  planMemo m = planFrom(in, &view, [](std::string_view id) -> std::optional<bool> {
    if (id == "c1") return true;
    return std::nullopt;
  });
  EXPECT_EQ(m.in.Statuses.at("c1"), "needs_review");
  EXPECT_EQ(m.in.Statuses.at("c2"), "blocked");
  EXPECT_EQ(m.areas, 1);
  EXPECT_EQ(m.waiting, 1);
  auto page = pageFrom("ep_1", m, &view, {});
  // An epic the memo doesn't hold gives no page, so the result is tested before use. The rows
  // follow the order of the epic's comment IDs.
  ASSERT_TRUE(page);
  ASSERT_EQ(page->CardRows.size(), 2u);
  EXPECT_EQ(page->CardRows[0].ID, "c1");
  EXPECT_FALSE(pageFrom("ep_gone", m, &view, {}));
}

TEST(PlanWords, OutsizedPlansStillBuild) {
  // A long name and invalid UTF-8 are the widget's to draw; the memo keeps them.
  std::string huge(10 * 1024, 'x');
  plan::Input in = inputOf({makeArea("Pay")}, {makeEpic("ep_1", huge, "Pay", "now")});
  in.Signals = {makeSignal("s1", std::string("bad \xff\xfe bytes"))};
  planMemo m = planFrom(in, nullptr, {});
  // Rows stand for areas and cells for columns, so the epic placed in Pay for "now" is the first
  // chip of row 0, cell 0.
  ASSERT_EQ(m.table.Rows.size(), 1u);
  EXPECT_EQ(m.table.Rows[0].Cells[0][0].Name, huge);
  ASSERT_EQ(m.inbox.size(), 1u);
}

// A plain repository opened in the shell, with an area and an epic written
// through the model and the plan pane shown.
class PlanPane : public ShellTest {
 protected:
  app::Project& Opened(ShellHarness& h, const std::string& folder = "shop") {
    std::string repo = tmp_ / folder;
    app::testing::MakeRepo(repo);
    // The ASSERT macros can only leave a function that returns void, so the helpers that return a
    // value use EXPECT and go on after a failure.
    EXPECT_TRUE(h.Open(repo));
    return *h.app().ctl().Project();
  }
  base::Status Do(ShellHarness& h,
                  const std::function<void(std::function<void(base::Status)>)>& f) {
    // The optional tells "no answer yet" apart from an answer that is an error. The callback
    // writes into this local by reference, which holds because the loop runs here until the answer
    // is in. If the loop gives up, the failed expectation has already been recorded and a default
    // status is returned.
    std::optional<base::Status> got;
    f([&](base::Status s) { got = s; });
    EXPECT_TRUE(h.loop().RunUntil([&] { return got.has_value(); }, "the write"));
    return got.value_or(base::Status());
  }
  // Runs until the snapshot holds the areas and epics written so far.
  void Shows(ShellHarness& h, app::Project& p, size_t areas, size_t epics) {
    EXPECT_TRUE(h.loop().RunUntil(
        [&] {
          // One snapshot is kept for the whole check, so the pointers tested for null are the ones
          // then read. The sizes must match exactly: a test passes the totals in the store, not
          // what it has just added.
          auto s = p.Snapshot();
          return s.Plan && s.Plan->Areas.size() == areas && s.Epics && s.Epics->size() == epics;
        },
        "the plan in the snapshot"));
  }
  std::string NewEpic(ShellHarness& h, app::Project& p, std::string name, std::string area,
                      std::string horizon) {
    std::string id;
    // A flag ends the wait rather than a filled `id`, so a refused write is reported at once by
    // its status instead of running the loop to its limit.
    bool done = false;
    p.planEdits().NewPlanEpic(name, area, horizon, [&](std::string got, base::Status s) {
      EXPECT_TRUE(s);
      id = got;
      done = true;
    });
    EXPECT_TRUE(h.loop().RunUntil([&] { return done; }, "the new epic"));
    return id;
  }
  // The area Payments with one epic, "Faster pay" for now, once shown.
  std::string PaymentsEpic(ShellHarness& h, app::Project& p) {
    // The area is written first because the epic names it. The wait for one area and one epic fits
    // a project that had neither.
    EXPECT_TRUE(Do(h, [&](auto cb) { p.planEdits().AddArea("Payments", cb); }));
    std::string epic = NewEpic(h, p, "Faster pay", "Payments", "now");
    Shows(h, p, 1, 1);
    return epic;
  }
  // Runs until the snapshot shows the epic in Payments with that horizon,
  // then draws.
  void Placed(ShellHarness& h, app::Project& p, const std::string& epic,
              const std::string& horizon) {
    EXPECT_TRUE(h.loop().RunUntil(
        [&] {
          // Epics not loaded yet, or loaded without this one, keep the loop waiting. An empty
          // `horizon` is the launched place. The area is checked too, so a move that lost it would
          // never satisfy this.
          auto epics = p.Snapshot().Epics;
          if (!epics) return false;
          for (const auto& e : *epics)
            if (e.ID == epic) return e.Horizon == horizon && e.Area == "Payments";
          return false;
        },
        "the reload that shows the epic placed"));
    h.Frame();
    h.Frame();
  }
  std::string Horizon(app::Project& p, const std::string& epic) {
    // Reads the database file itself, past the model and its snapshot, so it shows what was really
    // stored. A null horizon and an empty one read alike, and sqlite3 ends the row with a newline:
    // "later\n" for a placed epic, "\n" for one without a horizon, and nothing at all when the
    // epic has no row.
    auto out = base::testing::Run(
        "sqlite3 " + base::testing::ShellQuote(paths::ProjectDB(p.RootCommit)) +
        " \"SELECT coalesce(horizon, '') FROM epics WHERE id = '" + epic + "'\"");
    return out.Stdout;
  }
  // The cell that holds the epic's chip in the drawn tree, or empty.
  static std::string CellOf(ShellHarness& h, const std::string& epic) {
    // Climbs from the chip to the nearest parent whose key starts with "plan-cell-", such as
    // "plan-cell-Payments-Now". A chip that isn't drawn skips the loop and gives the empty string.
    const fw::Node* chip = h.ui().tree().Find("plan-epic-" + epic);
    for (const fw::Node* n = chip; n; n = n->parent)
      if (n->key.text().starts_with("plan-cell-")) return std::string(n->key.text());
    return "";
  }
};

TEST_F(PlanPane, DraggingAChipPlacesTheEpicInItsNewCell) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  const std::string epic = PaymentsEpic(h, p);
  Placed(h, p, epic, "now");
  h.app().ShowPlan();
  // The whole window: the Later column in reach beside the set-up page.
  h.ws().zoomPane("plan", true);
  h.Frame();
  h.Frame();
  ASSERT_TRUE(h.ui().Find("plan-box"));
  // The starting cell is asserted so that the check after the drag proves a move.
  ASSERT_EQ(CellOf(h, epic), "plan-cell-Payments-Now");

  ASSERT_TRUE(h.ui().Drag("plan-epic-" + epic, "plan-cell-Payments-Later"));
  // The drop's write comes back through a reload, so the tree is read after that. Snapshot, drawn
  // cell and database are then checked in turn.
  Placed(h, p, epic, "later");
  EXPECT_EQ(CellOf(h, epic), "plan-cell-Payments-Later");
  EXPECT_EQ(Horizon(p, epic), "later\n");
  EXPECT_EQ(h.ws().notice, "") << "a write that worked says nothing";
}

TEST_F(PlanPane, CallbacksWriteAndSayRefusals) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  const std::string epic = PaymentsEpic(h, p);
  Placed(h, p, epic, "now");
  h.app().ShowPlan();
  h.Frame();
  auto act = h.ws().planPanes().planActions(p);

  // Placing into Launched sends no horizon, which the store takes as launched.
  act.OnPlaceEpic(epic, "Payments", plan::Column::Launched);
  Placed(h, p, epic, "");
  EXPECT_EQ(Horizon(p, epic), "\n");
  // The notice must still be empty here, since the next wait takes whatever text appears as the
  // refusal.
  EXPECT_EQ(h.ws().notice, "");

  // A refused write is one sentence in the notice line and writes nothing.
  act.OnAddArea("  Payments ");
  // The spaces around the name don't make it a new one: the refusal quotes "Payments" trimmed, and
  // the table still has one row.
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.ws().notice.empty(); }, "the refusal"));
  EXPECT_EQ(h.ws().notice, "An area named \u201cPayments\u201d already exists.");
  auto areas =
      base::testing::Run("sqlite3 " + base::testing::ShellQuote(paths::ProjectDB(p.RootCommit)) +
                         " 'SELECT count(*) FROM plan_areas'");
  EXPECT_EQ(areas.Stdout, "1\n");

  act.OnCopyBrief("# Brief");
  EXPECT_EQ(h.ws().notice, "Epic brief copied");
}

TEST_F(PlanPane, AnAnswerForAnotherProjectIsDropped) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  ASSERT_TRUE(Do(h, [&](auto cb) { p.planEdits().AddArea("Payments", cb); }));
  // The handler is made while the first project is open and called after the second has replaced
  // it. A refusal that belongs to the first must then leave the notice empty.
  auto failed = h.ws().planPanes().failedHere(p);
  std::string other = tmp_ / "other";
  app::testing::MakeRepo(other);
  ASSERT_TRUE(h.Open(other));
  failed(base::Status(std::unexpected(base::Error("the old project's refusal"))));
  EXPECT_EQ(h.ws().notice, "");
}

TEST_F(PlanPane, TheTrackAndTheToolsFollowTheView) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  ASSERT_TRUE(Do(h, [&](auto cb) { p.planEdits().AddArea("Payments", cb); }));
  Shows(h, p, 1, 0);
  h.app().ShowPlan();
  h.Frame();
  h.Frame();
  EXPECT_TRUE(h.ui().Find("plan-new-epic"));
  EXPECT_TRUE(h.ui().Find("plan-blueprint"));
  EXPECT_EQ(h.ws().planPanes().planTitle(p).subtitle, "1 area");
  h.ws().planPanes().showInbox(true);
  h.Frame();
  EXPECT_FALSE(h.ui().Find("plan-new-epic")) << "only the track over the inbox";
  EXPECT_TRUE(h.ui().Find("plan-track"));
  EXPECT_EQ(h.ws().planPanes().planTitle(p).subtitle, "");
  // Closing the pane forgets its state; reopening starts on the table.
  h.ws().closePane("plan");
  h.Frame();
  // `planKept` looks at the kept pointer without asking for the pane's side, so the check itself
  // can't bring that side back.
  EXPECT_FALSE(h.ws().planPanes().planKept());
  h.app().ShowPlan();
  h.Frame();
  EXPECT_FALSE(h.ws().planPanes().planned().state.Inbox());
}

// The Plan's header at four window widths, once the frames settle: its
// title is never cut nor covered by the tools, its subtitle shows whole or
// not at all, and so does each tool.
TEST_F(PlanPane, TheHeaderKeepsItsTitleWholeAndDropsASubtitleThatDoesNotFit) {
  struct Case {
    float width;
    bool subtitle;  // "1 area" has the room to show whole
  } cases[] = {{900, false}, {1200, false}, {800, false}, {1600, true}};
  int cut = 0;
  for (const auto& [width, shown] : cases) {
    SCOPED_TRACE(width);
    // Each width gets a new window and a folder of its own, such as "shop900".
    ShellHarness h(tmp_, {}, true, {width, 800});
    app::Project& p = Opened(h, "shop" + std::to_string(int(width)));
    // The repositories share a first commit, so the later windows open the
    // same store and find the area there already.
    (void)Do(h, [&](auto cb) { p.planEdits().AddArea("Payments", cb); });
    Shows(h, p, 1, 0);
    h.app().ShowPlan();
    for (int i = 0; i < 8; ++i) h.Frame();
    const fw::Node* card = h.ui().tree().Find("pane-plan");
    ASSERT_TRUE(card);
    const fw::Node *title = nullptr, *subtitle = nullptr, *tools = nullptr;
    // Finds the header's nodes by key. "title" and "subtitle" count only below a "pane-title"
    // node, so the same keys elsewhere in the card are passed over.
    std::function<void(const fw::Node&, bool)> walk = [&](const fw::Node& n, bool inTitle) {
      if (n.key.text() == "pane-tools-box") tools = &n;
      if (inTitle && n.key.text() == "title") title = &n;
      if (inTitle && n.key.text() == "subtitle") subtitle = &n;
      for (const fw::Node* c : n.children) walk(*c, inTitle || n.key.text() == "pane-title");
    };
    walk(*card, false);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text, "Plan");
    // Half a pixel is allowed for rounding. The text is measured here on its own, so size and
    // weight have to match what the header draws with.
    EXPECT_GE(title->bounds.w + 0.5f, theme::TextWidth("Plan", 13, 500));
    EXPECT_EQ(subtitle != nullptr, shown);
    if (subtitle) {
      EXPECT_EQ(subtitle->text, "1 area");
      EXPECT_GE(subtitle->bounds.w + 0.5f, theme::TextWidth("1 area", 12)) << "a subtitle cut short";
    }
    EXPECT_TRUE(card->bounds.Contains(title->bounds.Center()));
    ASSERT_TRUE(tools);
    // The rightmost words are the subtitle when it shows, otherwise the title; they must end
    // before the tools begin.
    const fw::Rect& last = subtitle ? subtitle->bounds : title->bounds;
    EXPECT_LE(last.x + last.w, tools->bounds.x + 0.5f);
    // A tool the room cuts is left out whole: a press on what would show of
    // it reaches the header, not the tool.
    for (const fw::Node* tool : tools->children) {
      // Skips the tools that lie wholly inside the box and those that start past its right edge,
      // which leaves the ones the edge cuts through.
      if (tools->bounds.Holds(tool->bounds) || tool->bounds.x >= tools->bounds.Right()) continue;
      ++cut;
      // Halfway between the tool's left side and the box's right edge. For a tool from 90 to 130
      // in a box ending at 100, the point is at 95. The hit may be a child of the tool, so its
      // parents are walked as well.
      const fw::Point seen{(tool->bounds.x + tools->bounds.Right()) / 2, tool->bounds.Center().y};
      for (const fw::Node* hit = h.ui().tree().HitTest(seen); hit; hit = hit->parent)
        EXPECT_NE(hit, tool) << tool->key.text() << " is cut, yet still takes presses";
    }
  }
  // Without a cut tool at some width, the press check above would pass without having tested
  // anything.
  EXPECT_GT(cut, 0) << "no width cut a tool";
}

TEST_F(PlanPane, TheMemoIsRebuiltOnlyWhenTheProjectMoves) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  h.app().ShowPlan();
  h.Frame();
  const planMemo* first = &h.ws().planPanes().planShown(p);
  // The key is copied, because a later rebuild may change the memo behind the reference.
  auto key = first->key;
  h.Frame();
  EXPECT_EQ(h.ws().planPanes().planShown(p).key, key);
  ASSERT_TRUE(Do(h, [&](auto cb) { p.planEdits().AddArea("Payments", cb); }));
  EXPECT_TRUE(h.loop().RunUntil(
      [&] { return p.Snapshot().Plan && !p.Snapshot().Plan->Areas.empty(); }, "the area"));
  h.Frame();
  EXPECT_NE(h.ws().planPanes().planShown(p).key, key);
  EXPECT_EQ(h.ws().planPanes().planShown(p).areas, 1);
}

TEST_F(PlanPane, NothingOpensWithoutAProjectOrInTheDemo) {
  Options opts;
  opts.Resources = testing::DemoResources(tmp_);
  ShellHarness h(tmp_, std::move(opts));
  h.ws().planPanes().openPlan();
  h.Frame();
  EXPECT_FALSE(h.ws().tiles.has("plan"));
  h.app().OpenDemo();
  // An empty `Opening` means no project is being opened any more, so the second half runs with the
  // demo in place.
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().Opening.empty(); }, "the demo"));
  h.Frame();
  h.ws().planPanes().openPlan();
  h.Frame();
  EXPECT_FALSE(h.ws().tiles.has("plan"));
}

TEST_F(PlanPane, GivingAnEpicWithNothingToGive) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  const std::string epic = PaymentsEpic(h, p);
  Placed(h, p, epic, "now");
  h.app().ShowPlan();
  h.Frame();
  // Without its page open the cards path runs: nothing to write, then
  // nothing to run once the reload holds it.
  h.ws().planPanes().giveEpic(p, epic, "nobody");
  // This wait draws a frame at every check, so the pane takes in the reload while the give is
  // still under way.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        return !h.ws().notice.empty();
      },
      "the give's outcome"));
  EXPECT_EQ(h.ws().notice, "No open tasks to run in this epic.");
  EXPECT_FALSE(h.ws().planPanes().planned().giving);

  // With its page open and nothing left to card, the whole epic goes; an
  // agent that is not in the list is refused in one sentence.
  h.ws().notice.clear();
  h.ws().planPanes().planned().state.Show(epic);
  h.Frame();
  ASSERT_NE(h.ws().planPanes().planPage(p), nullptr);
  EXPECT_EQ(h.ws().planPanes().planPage(p)->Gives, 0);
  h.ws().planPanes().giveEpic(p, epic, "nobody");
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.ws().notice.empty(); }, "the refusal"));
  // A different sentence shows that the give took the whole-epic path and not the cards path
  // again.
  EXPECT_NE(h.ws().notice, "No open tasks to run in this epic.");
  EXPECT_FALSE(h.ws().settingsSheets().giving);
}

TEST_F(PlanPane, AddScreenOnAnEpicsPageOpensItsMenu) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  const std::string epic = PaymentsEpic(h, p);
  h.app().ShowPlan();
  h.ws().zoomPane("plan", true);
  // Opens the epic's page through the state, without a click on its chip.
  h.ws().planPanes().planned().state.Show(epic);
  h.Frame();
  h.Frame();
  ASSERT_TRUE(h.ui().Find("plan-step-add"));
  ASSERT_TRUE(h.ui().Click("plan-step-add"));
  h.Frame();
  ASSERT_TRUE(h.ui().Find("New Screen")) << "the menu opens";
  auto change = h.ui().Find("Change Captured Screen…");
  ASSERT_TRUE(change);
  EXPECT_FALSE(change->enabled) << "nothing captured to change";
  ASSERT_TRUE(h.ui().Click("New Screen"));
  h.Frame();
  EXPECT_TRUE(h.ui().Find("plan-step-name")) << "a new screen is named in place";
}

TEST_F(PlanPane, ThePaneMenuDeletesTheOpenEpic) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  const std::string epic = PaymentsEpic(h, p);
  h.app().ShowPlan();
  h.ws().zoomPane("plan", true);
  struct Case {
    std::string name;
    std::string open;
    bool inbox, offered;
  };
  // The third case keeps the epic open under the inbox, so the offer has to depend on what is
  // shown and not merely on an epic being open.
  for (const Case& c : std::vector<Case>{{"the table", "", false, false},
                                         {"an epic's page", epic, false, true},
                                         {"the inbox over it", epic, true, false}}) {
    SCOPED_TRACE(c.name);
    h.ws().planPanes().planned().state.Show(c.open);
    h.ws().planPanes().showInbox(c.inbox);
    h.Frame();
    h.Frame();
    ASSERT_TRUE(h.ui().Find("pane-plan"));
    ASSERT_TRUE(h.ui().Click("pane-more"));
    h.Frame();
    // This item is expected in every case, which proves the menu is open when "Delete Epic…" is
    // missing from it.
    EXPECT_TRUE(h.ui().Find("Split Across"));
    EXPECT_EQ(h.ui().Find("Delete Epic…").has_value(), c.offered);
    if (c.offered) {
      ASSERT_TRUE(h.ui().Click("Delete Epic…"));
      // The click only asks the question. It is dropped again below, so the epic survives for the
      // inbox case that follows.
      ASSERT_TRUE(h.ws().reviewPanes().deleting);
      EXPECT_EQ(h.ws().reviewPanes().deleting->epic, epic);
      h.ws().reviewPanes().deleting.reset();
    } else {
      // Nothing was chosen here, so the menu is closed by hand before the next case clicks for its
      // own.
      ASSERT_TRUE(h.ui().Key("Escape"));
    }
    h.Frame();
  }
}

// A click on the pane's "…" and on a header tool leaves the pane its keys,
// and the menu closed by Escape gives them back: N opens a new epic's field
// at once, each time.
TEST_F(PlanPane, AHeaderClickLeavesThePaneItsKeys) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  PaymentsEpic(h, p);
  h.app().ShowPlan();
  h.ws().zoomPane("plan", true);
  h.Frame();
  h.Frame();
  for (const char* again : {"", "again"}) {
    SCOPED_TRACE(again);
    ASSERT_TRUE(h.ui().Click("pane-more"));
    h.Frame();
    ASSERT_TRUE(h.ui().Find("Split Across"));
    ASSERT_TRUE(h.ui().Key("Escape"));
    // The menu may take several frames to go. The loop stops as soon as it has, and the assert
    // after it catches one that is still there after 20.
    for (int i = 0; i < 20 && h.ui().Find("Split Across"); ++i) h.Frame();
    ASSERT_FALSE(h.ui().Find("Split Across"));
    ASSERT_TRUE(h.ui().Key("N"));
    h.Frame();
    EXPECT_TRUE(h.ui().Find("plan-epic-name")) << "N reaches the Plan after its menu";
    // Closes the name field, so that the second round's N is again a command and not a letter
    // typed into it.
    ASSERT_TRUE(h.ui().Key("Escape"));
    h.Frame();
    ASSERT_FALSE(h.ui().Find("plan-epic-name"));
  }
}

}  // namespace
}  // namespace tandrel::ui::shell
