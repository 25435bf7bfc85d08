// The command table over a real model: each row's title, key, reason and
// mark in the states that change them, the memo of the menu facts, and the
// table as the window's menu strip.
#include "ui/shell/window/menus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/live/live_screens.h"
#include "app/map/journey_index.h"
#include "app/map/map_ops.h"
#include "app/review/comments_ops.h"
#include "app/review/task_ops.h"
#include "app/testing/fixtures.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/app_menu.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::MenuRowAt;
using testing::ShellHarness;
using testing::ShellTest;

// One expected row. Only the path and the reason have to be given: the defaults of the other two
// fields switch their checks off, so a list can mix rows that pin a key or a mark with rows that
// don't.
struct Want {
  // Titles joined by slashes, from the menu's down through its submenus, as in "View/Panes/Zoom
  // Pane". The path has to use the title the row bears at that moment: a row that renames itself,
  // such as Hide Sidebar and Show Sidebar, is found under a different path in each state.
  std::string path;
  std::string why;  // empty: enabled
  std::string key = "-";  // "-": not checked
  int checked = -1;       // -1: not checked
};

// Looks up each wanted row in the table and compares it. The ASSERT returns from this helper only,
// so after a row that isn't found the rest of the list goes unchecked while the calling test
// carries on.
void expectRows(const std::vector<Menu>& table, const std::vector<Want>& wants) {
  for (const auto& w : wants) {
    SCOPED_TRACE(w.path);
    const Command* c = MenuRowAt(table, w.path);
    ASSERT_NE(c, nullptr);
    // The flag and the text are compared separately, so a row that is off must also say why. With
    // the reason "Open a project first" both Disabled and that exact text are required; with ""
    // the row must be on and silent. A row that is off without a reason can't be written as a Want
    // and has to be checked by hand.
    EXPECT_EQ(c->Disabled, !w.why.empty());
    EXPECT_EQ(c->Why, w.why);
    // Only "-" skips the check. An empty key is compared like any other and demands that the row
    // has none, which is what the entries with "" in third place assert.
    if (w.key != "-") {
      EXPECT_EQ(c->Key, w.key);
    }
    // Both 0 and 1 are compared, so a list can demand that a mark is absent as well as present.
    if (w.checked >= 0) {
      EXPECT_EQ(c->Checked, w.checked == 1);
    }
  }
}

class Menus : public ShellTest {};

// Pins the table at its barest: the facts equal a default state, the menus stand in a fixed order,
// and the rows that need a project give one shared reason while the ways in stay on.
TEST_F(Menus, WithoutAProjectOnlyTheWaysInAreOn) {
  Options opts;
  // An empty callable still counts as set, which is enough to turn Settings… on below.
  // TheHelpButtonsMenu covers the unset case for the help button's own menu.
  opts.ShowSettings = [] {};
  ShellHarness h(tmp_, std::move(opts));
  h.Frame();
  auto m = h.app().Menus();
  EXPECT_FALSE(m.Project);
  // Comparing with a default-constructed state covers the facts in one go: one that strays from
  // its default while no project is open makes the comparison fail. The update row's title is the
  // one value filled in beforehand.
  MenuState bare;
  bare.UpdateTitle = "Check for Updates…";
  EXPECT_EQ(m, bare);
  auto table = h.app().MenuBar();
  std::vector<std::string> titles;
  for (const auto& menu : table) titles.push_back(menu.Title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Tandrel", "File", "Capture", "Edit", "View", "Map", "Comment", "Board",
                                              "Session", "Help"}));
  const std::string none = "Open a project first";
  // The two Appearance rows check both sides of one choice: System carries the mark and Dark must
  // not.
  expectRows(table, {
                        {"Tandrel/About Tandrel", ""},
                        {"Tandrel/Check for Updates…", "Updates aren't available in this window"},
                        {"Tandrel/Settings…", "", "Ctrl+,"},
                        {"File/Open Project…", "", "Ctrl+O"},
                        {"File/Open Recent/Clear Menu", "No recent projects"},
                        {"File/Back", "No project to go back to", "Ctrl+["},
                        {"File/Import Blueprint…", "This window can't import a blueprint"},
                        {"File/Close Project", none},
                        {"Capture/Capture…", none, "Ctrl+R"},
                        {"Capture/Record by Hand…", none, "Ctrl+Shift+R"},
                        {"Edit/Find/Find…", none, "Ctrl+F"},
                        {"View/Command Palette…", "", "Ctrl+Shift+P"},
                        {"View/Go to…", none, "Ctrl+K"},
                        {"View/Customize View/Minimap/Auto", "", "", 1},
                        {"View/Customize View/Appearance/System", "", "", 1},
                        {"View/Customize View/Appearance/Dark", "", "", 0},
                        {"View/Zoom Out", none, "Ctrl+Minus"},
                        {"View/Hide Sidebar", none, "Ctrl+S"},
                        {"View/Enter Full Screen", "", "Ctrl+Super+F"},
                        {"Map/Next Step", none, "→"},
                        {"Comment/Add Comment", none, "C"},
                        {"Session/Share Project…", none},
                        {"Session/Join Session…", ""},
                        {"Help/Tandrel Help", ""},
                    });
  // "No Recent Projects" stands disabled without a reason.
  EXPECT_TRUE(MenuRowAt(table, "File/Open Recent/No Recent Projects")->Disabled);
}

// Opens the about sheet, finds that a second sheet is refused and the rows are off, then closes
// the first and repeats the same call to show that it now gets through.
TEST_F(Menus, AnOpenSheetDisablesWhatChainsTheSheetReason) {
  Options opts;
  opts.ShowSettings = [] {};
  ShellHarness h(tmp_, std::move(opts));
  h.Frame();
  h.app().ShowAbout();
  h.Frame();
  EXPECT_TRUE(h.ui().Find("about-head"));  // the about sheet is drawn over the start page
  EXPECT_TRUE(h.app().SheetShowing());
  h.app().ShowHelp();  // one sheet at a time
  h.Frame();
  EXPECT_FALSE(h.ui().Find("help-keys-groups"));
  auto table = h.app().MenuBar();
  const std::string sheet = "Close the open sheet first";
  // File/Close Project is the telling row: no project is open either, yet the sheet's reason is
  // expected, so the sheet has to be asked about before the project. Settings… is expected to stay
  // on under the sheet.
  expectRows(table, {
                        {"Tandrel/About Tandrel", sheet},
                        {"Tandrel/Settings…", ""},
                        {"File/Open Project…", sheet},
                        {"File/Open Recent", sheet},
                        {"File/Close Project", sheet},
                        {"View/Command Palette…", sheet},
                        {"Help/Tandrel Help", sheet},
                        {"Session/Join Session…", sheet},
                    });
  // The flag is cleared directly instead of through the sheet's own controls. The ShowHelp call
  // that follows is the one refused above, so the open sheet was what held it back.
  h.app().about.Open = false;
  h.app().ShowHelp();
  h.Frame();
  EXPECT_TRUE(h.ui().Find("help-keys-groups"));
}

// The set-up page stands in place of the map and its sidebar: the rows
// that act on the map's filter and canvas wait, and do nothing when run.
TEST_F(Menus, TheSetUpPageCoversTheMapsFilterAndCanvas) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  // The same paths are checked twice, on before the set-up page comes up and off after it, so the
  // change can be put down to the page alone.
  const std::vector<std::string> covered = {"Edit/Find/Find…",   "Edit/Find Screens That Ran…",
                                            "View/Actual Size",  "View/Zoom In",
                                            "View/Zoom Out",     "View/Zoom to Fit",
                                            "View/Focus Filter", "Comment/Add Comment"};
  auto table = h.app().MenuBar();
  for (const auto& path : covered) expectRows(table, {{path, ""}});

  h.app().SetUpCapture();
  h.Frame();
  ASSERT_TRUE(h.ui().Find("setup-sidebar"));
  // The table holds the rows as they stood when it was built, so it has to be built again after
  // the page is drawn.
  table = h.app().MenuBar();
  const std::string why = "Unavailable while capture is being set up";
  for (const auto& path : covered) expectRows(table, {{path, why}});
  // Zoom to Selection isn't among the covered rows because its own reason comes first: with
  // nothing selected it says so, set-up page or not.
  expectRows(table, {{"View/Zoom to Selection", "Nothing is selected"},
                     {"Capture/Set Up Capture…", "The capture set-up is already shown"}});

  // From here the commands are called directly, past the Disabled flag of their rows, so each has
  // to refuse by itself. The camera is copied by value; a reference would follow the canvas and
  // make the zoom comparison below pass whatever happened.
  canvas::Canvas& cv = *h.ws().mapCanvas->cv;
  const canvas::Camera before = cv.Camera();
  h.app().ZoomIn();
  h.app().AddComment();
  h.app().FindCommand();
  h.app().FocusFilterCommand();
  h.Frame();
  EXPECT_EQ(cv.Camera().Zoom, before.Zoom);
  EXPECT_FALSE(cv.CommentMode());
  EXPECT_FALSE(h.ws().mapFace().sidebarState().FocusSearch);
  EXPECT_FALSE(h.ws().mapFace().sidebarState().FocusFilter);
  EXPECT_TRUE(h.ui().Find("setup-sidebar"));

  // With the Tasks pane focused, Focus Filter goes to its filter.
  h.ws().plan().openTasks();
  h.ws().choosePane("tasks");
  h.Frame();
  // The set-up page hasn't been taken down; only the focused pane has changed. Focus Filter
  // therefore depends on where the focus is and not just on whether the map is covered.
  expectRows(h.app().MenuBar(), {{"View/Focus Filter", ""}});
}

// Covers an open project with nothing selected and no comments, the rows added for each editor,
// and the pane rows in and out of the zoom.
TEST_F(Menus, AProjectsPaneRowsAndTheEditorRows) {
  Options opts;
  // Each entry becomes a row of the Map menu, in this order, right after Next Step. The two take
  // places 2 and 3, which puts Choose Server Folder… at 4, and both are included in the total of
  // 21 below.
  opts.Editors = std::vector<outsideEditor>{{"Zed", "zed"}, {"VS Code", "code"}};
  ShellHarness h(tmp_, std::move(opts));
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ASSERT_TRUE(h.Open(repo));
  // The plan beside the set-up page: two panes.
  h.ws().plan().openPlan();
  h.Frame();
  auto m = h.app().Menus();
  ASSERT_TRUE(m.Project);
  auto table = h.app().MenuBar();
  // Points into the table above, so it stays good only as long as that vector is neither
  // reassigned nor destroyed.
  const Menu* map = nullptr;
  for (const auto& menu : table)
    if (menu.Title == "Map") map = &menu;
  ASSERT_NE(map, nullptr);
  // An ASSERT and not an EXPECT, because the fixed indexes that follow would read past the end of
  // a shorter menu.
  ASSERT_EQ(map->Items.size(), 21u);
  EXPECT_EQ(map->Items[1].Title, "Next Step");
  EXPECT_EQ(map->Items[2].Title, "Open in Zed");
  EXPECT_EQ(map->Items[3].Title, "Open in VS Code");
  EXPECT_EQ(map->Items[2].Why, "Select a screen with project code first");
  EXPECT_EQ(map->Items[4].Title, "Choose Server Folder…");
  expectRows(table, {
                        {"File/Close Project", ""},
                        {"Capture/Capture…", ""},
                        {"Capture/Keep Flows…", "No capture has found flows to keep"},
                        {"View/Go to…", ""},
                        {"View/Zoom to Selection", "Nothing is selected"},
                        {"View/Panes/Map", ""},
                        {"View/Panes/Map Only", "", "Ctrl+\\"},
                        {"Map/Start Live", "Select a screen first"},
                        {"Map/Stop and Comment", "Start Live on a screen first"},
                        {"Map/Show Map As", ""},
                        {"Map/Match Map Device", "Select a screen first"},
                        {"Comment/Write Task", "No comment selected"},
                        {"Comment/Type", "No comment selected"},
                        {"Comment/Give To", "Only an open comment can be given"},
                        {"Comment/Write Tasks for Open Comments", "No open comment needs a task"},
                        {"Session/Copy Invite Link", "Not in a shared session"},
                    });
  // With a zoomed pane, Zoom Pane and Close Pane stay on and Move Pane asks
  // to leave the zoom; without, all three are on.
  ASSERT_GE(m.Panes, 2);
  // ZoomPane flips the state at the end of each round, so two rounds reach both branches whichever
  // state opening the plan left behind. The check that closes the round proves the flip; without
  // it the same branch could run twice unnoticed.
  for (int round = 0; round < 2; ++round) {
    auto now = h.app().Menus();
    SCOPED_TRACE(now.Zoomed ? "zoomed" : "not zoomed");
    if (now.Zoomed)
      expectRows(h.app().MenuBar(), {{"View/Panes/Zoom Pane", "", "", 1},
                                     {"View/Panes/Close Pane", ""},
                                     {"View/Panes/Move Pane", "Exit zoomed pane first"}});
    else
      expectRows(h.app().MenuBar(), {{"View/Panes/Zoom Pane", "", "", 0},
                                     {"View/Panes/Close Pane", ""},
                                     {"View/Panes/Move Pane", ""}});
    h.app().ZoomPane();
    h.Frame();
    EXPECT_NE(h.app().Menus().Zoomed, now.Zoomed);
  }
  // Hiding the panels renames the sidebar row, so looking up "Show Sidebar" already proves the
  // change: under the old title the lookup would find nothing. Map Only takes the mark in the same
  // step.
  h.app().TogglePanels();
  h.Frame();
  expectRows(h.app().MenuBar(), {{"View/Show Sidebar", ""}, {"View/Panes/Map Only", "", "-", 1}});
}

TEST_F(Menus, TheDemoIsNotSharedNorPlanned) {
  Options opts;
  opts.Resources = testing::DemoResources(tmp_);
  ShellHarness h(tmp_, std::move(opts));
  h.app().OpenDemo();
  // The demo opens in the background. Opening turns empty when that is over, and the Demo fact is
  // read only after this wait and the frames that follow.
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().Opening.empty(); }, "the demo"));
  h.Frame();
  h.Frame();
  ASSERT_TRUE(h.app().Menus().Demo);
  const std::string demo = "Unavailable in demo";
  // Share Project… has wording of its own in the demo; the other rows listed share one reason.
  expectRows(h.app().MenuBar(), {
                                    {"View/Panes/Tasks", demo},
                                    {"View/Panes/Components", demo},
                                    {"View/Panes/Plan", demo},
                                    {"Comment/Add Comment", demo},
                                    {"Comment/Give To", demo},
                                    {"Capture/Capture…", demo},
                                    {"Session/Share Project…", "The demo can't be shared"},
                                });
}

// Uses the refresh counter and the address of the memo together: the counter shows that nothing
// was counted again, the address that the same object is still handed out.
TEST_F(Menus, TheFactsAreCountedOncePerProjectVersion) {
  ShellHarness h(tmp_);
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ASSERT_TRUE(h.Open(repo));
  h.Frame();
  // Read after the first frame, which has already gathered the facts for this version. Taken any
  // earlier, it would count that first gathering as a repeat.
  auto before = h.app().facts().refreshed;
  const menuFacts* memo = &h.app().menuFactsOf(*h.app().ctl().Project());
  for (int i = 0; i < 5; ++i) h.Frame();
  h.app().MenuBar();
  EXPECT_EQ(h.app().facts().refreshed, before);
  EXPECT_EQ(&h.app().menuFactsOf(*h.app().ctl().Project()), memo);
  // Raising the version by hand is the whole change; nothing else in the project differs. One
  // Menus call must then refresh exactly once, from before to before + 1.
  ++h.app().ctl().Project()->Version;
  h.app().Menus();
  EXPECT_EQ(h.app().facts().refreshed, before + 1);
}

// The Comment menu acts on the comment open in a thread on show: a thread
// pane's, or the ticket's beside the Tasks pane; its rows run on that comment.
TEST_F(Menus, TheCommentMenuActsOnTheThreadOnShow) {
  Options opts;
  // Returns a default Status and moves nothing. Delete Comment… is expected to be on below with
  // this handler set.
  opts.Trash = [](std::string_view) -> base::Status { return {}; };
  ShellHarness h(tmp_, std::move(opts));
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  // One comment for each way of opening, so the second round starts from a comment whose type,
  // status and task the first round hasn't touched.
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 2);
  testing::WaitForComments(h, *p, 2);
  p->tasks().AgreeTasks();
  h.Frame();
  expectRows(h.app().MenuBar(), {{"Comment/Write Task", "No comment selected"},
                                 {"Comment/Show Tasks in Folder", "No task has been written yet"}});
  // Gives the type and the status in one string, such as "bug resolved", so a single wait can
  // cover both changes. It reads a new snapshot on each call and returns "" for an unknown id,
  // which matches no wanted value and lets the wait run out.
  auto status = [&](const std::string& id) {
    for (const auto& c : p->Snapshot().View->Comments)
      if (c.ID == id) return c.Type + " " + c.Status;
    return std::string();
  };
  // The closures in the list capture the harness, the project and the ids by reference, so the
  // list must not outlive them.
  struct Case {
    std::string name;
    std::string id;
    std::function<void()> open;
  };
  std::vector<Case> cases = {
      {"a thread pane", ids[0], [&] { h.ws().openInPane({"", "thread", ids[0], false}); }},
      {"the ticket", ids[1],
       [&] {
         h.ws().plan().openTasks();
         h.reviewPanes().openTicket(*p, ids[1]);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    h.Frame();
    h.Frame();
    // The thread pane from the first round isn't closed by the test, so in the second round the
    // ticket just opened has to be picked over it.
    EXPECT_EQ(h.app().Menus().Comment, c.id);
    auto table = h.app().MenuBar();
    expectRows(table, {{"Comment/Write Task", ""},
                       {"Comment/Resolve Comment", ""},
                       {"Comment/Dismiss Comment", ""},
                       {"Comment/Delete Comment…", ""},
                       {"Comment/Type", ""},
                       {"Comment/Type/No Type", "", "-", 1},
                       {"Comment/Give To", ""}});
    // Runs the action through the row itself, as the menu would, so the test also covers which
    // comment the row was bound to.
    MenuRowAt(table, "Comment/Write Task")->Run();
    // Each turn moves the harness's time on by 3 seconds and then lets the loop work for up to 100
    // milliseconds, at most 600 turns. A single turn that times out is no failure, hence the
    // discarded result; the ASSERT after the loop decides.
    for (int i = 0; i < 600 && !p->tasks().TaskFor(c.id); ++i) {
      h.Advance(std::chrono::seconds(3));
      (void)h.loop().RunUntil([&] { return p->tasks().TaskFor(c.id).has_value(); }, "the task file",
                              std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(p->tasks().TaskFor(c.id)) << "the task is written for the open comment";
    h.Frame();
    // With a task file there, the row is called Update Task instead of Write Task. The earlier
    // table still has the old title, so a new one is needed for the lookup.
    table = h.app().MenuBar();
    expectRows(table, {{"Comment/Update Task", ""}, {"Comment/Show Tasks in Folder", ""}});
    // Both rows come from the same table and run back to back with no frame between them. Waiting
    // for "bug resolved" requires that neither change overwrites the other.
    MenuRowAt(table, "Comment/Type/Bug")->Run();
    MenuRowAt(table, "Comment/Resolve Comment")->Run();
    ASSERT_TRUE(h.loop().RunUntil([&] { return status(c.id) == "bug resolved"; }, "the type and the resolve"));
    h.Frame();
    table = h.app().MenuBar();
    // A resolved comment offers Reopen in place of Resolve and can't be dismissed, but its type
    // stays editable and keeps the mark on Bug.
    expectRows(table, {{"Comment/Reopen Comment", ""},
                       {"Comment/Dismiss Comment", "No open comment selected"},
                       {"Comment/Type/Bug", "", "-", 1}});
  }
}

// Give To offers each agent a task can be given to, the last used first,
// under the reason of giving; Add Agent… carries only the menu's own reason
// and stands alone, without a separator, when no agent is there.
TEST_F(Menus, GiveToOffersEachAgentThenAddAgent) {
  struct Case {
    std::string name;
    std::vector<std::string> agents;  // in the editor settings, in this order
    std::string last;
    std::string status;  // the comment's
    std::vector<std::string> rows;  // "-": the separator
    std::string why;                // of each agent row
  };
  const std::vector<Case> cases = {
      {"no agent", {}, "", "open", {"Add Agent…"}, ""},
      {"two agents, the last used first", {"alpha", "beta"}, "beta", "open", {"beta", "alpha", "-", "Add Agent…"}, ""},
      {"a queued comment", {"alpha", "beta"}, "", "sent", {"alpha", "beta", "-", "Add Agent…"},
       "Only an open comment can be given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own directory and harness instead of sharing the fixture's, since the
    // agents are read from settings written before the harness is made.
    base::testing::TempDir tmp;
    // Builds the inside of the agent_servers object. For alpha and beta it gives
    // "alpha":{"command":"/bin/true"},"beta":{"command":"/bin/true"}, with the comma put in only
    // from the second on; with no agents it stays empty and the file holds {"agent_servers":{}}.
    // ToJson supplies the quotes and escapes the name.
    std::string servers;
    for (const auto& a : c.agents)
      servers += (servers.empty() ? "" : ",") + base::ToJson(a).value() + R"(:{"command":"/bin/true"})";
    const std::string zed = std::string(::getenv("HOME")) + "/.config/zed/settings.json";
    std::filesystem::create_directories(std::filesystem::path(zed).parent_path());
    // The unnamed stream truncates what the previous case wrote and closes at the end of the
    // statement, so the file is complete before the harness below starts.
    std::ofstream(zed) << R"({"agent_servers":{)" << servers << "}}";
    ShellHarness h(tmp);
    ASSERT_TRUE(h.Open(testing::LandShop(tmp, {"and1"})));
    auto p = testing::WaitForMap(h);
    // Called to get the catalog loading; its result isn't used. The rows can't be judged until
    // AgentsKnown turns true.
    h.app().ctl().Agents();
    ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().AgentsKnown(); }, "the agent catalog"));
    // Takes a copy, changes the one field and sets the whole back, so the other agent settings
    // keep their values.
    auto settings = h.app().ctl().agentSettings;
    settings.LastAgent = c.last;
    h.app().ctl().SetAgentSettings(settings);
    // The cases' shops are made alike, so they may be one project: its
    // comments so far stay.
    const size_t had = p->Snapshot().View ? p->Snapshot().View->Comments.size() : 0;
    auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 1);
    // Waits for the earlier comments plus the new one. A plain 1 would be met at once by a comment
    // left from an earlier case, before this one has arrived.
    testing::WaitForComments(h, *p, had + 1);
    // A new comment counts as open here, so a change and a wait are needed only for the case that
    // wants another status.
    if (c.status != "open") {
      p->comments().SetCommentStatus(ids[0], c.status);
      auto status = [&] {
        for (const auto& one : p->Snapshot().View->Comments)
          if (one.ID == ids[0]) return one.Status;
        return std::string();
      };
      ASSERT_TRUE(h.loop().RunUntil([&] { return status() == c.status; }, "the status"));
    }
    h.ws().openInPane({"", "thread", ids[0], false});
    h.Frame();
    h.Frame();
    auto table = h.app().MenuBar();
    const Command* give = MenuRowAt(table, "Comment/Give To");
    ASSERT_NE(give, nullptr);
    // The submenu row carries the same reason as its agent rows, so both levels say why giving is
    // off.
    EXPECT_EQ(give->Why, c.why);
    std::vector<std::string> rows;
    // Flattens the submenu into titles with "-" for a separator, so one comparison at the end
    // covers order, number and the place of the separator.
    for (const auto& r : give->Sub) {
      rows.push_back(r.Separator ? "-" : r.Title);
      if (r.Separator) continue;
      SCOPED_TRACE(r.Title);
      // Add Agent… must be free of the giving reason even for the queued comment: there alpha and
      // beta are off while it stays on. Run is expected on the disabled rows too, so being off
      // shows in the flag and not in a lacking action.
      EXPECT_EQ(r.Why, r.Title == "Add Agent…" ? "" : c.why);
      EXPECT_EQ(r.Disabled, !r.Why.empty());
      EXPECT_TRUE(r.Run);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

// Selects the frames on the lead map as a click would.
void selectOnMap(ShellHarness& h, const std::vector<std::string>& ids) {
  // Both calls are needed to match a click: the canvas keeps a selection of its own, and the
  // inspector is told about it separately.
  h.ws().mapCanvas->cv->Select(ids);
  h.mapPanes().inspector.onSelect(ids);
}

// The chosen facts follow the frame selected on the map: its screen, its
// step's place in its journey and that journey; Open in New Pane › Screen
// opens the screen's own pane. They are made once per choice.
TEST_F(Menus, TheChosenFactsFollowTheSelectedFrame) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  // Searched, each journey stands as a row of its own frames.
  p->map().SearchMap("pay");
  ASSERT_TRUE(h.loop().RunUntil(
      [&] { return !p->map().MapLaying() && p->Snapshot().Map && p->Snapshot().Map->View.Query == "pay"; }, "the search"));
  h.Frame();
  h.Frame();
  // The journey found next is a pointer into this map, so the map is taken once and kept for the
  // rest of the test instead of being read again from a later snapshot.
  auto map = p->Snapshot().Map;
  const app::MapJourney* j = nullptr;
  // Takes the first journey with at least three frames. With only two, Frames[1] would be the last
  // step as well, and the case of a screen in between would expect the wrong flags.
  for (const auto& one : map->Journeys)
    if (one.Frames.size() >= 3 && !j) j = &one;
  ASSERT_NE(j, nullptr) << "a journey of three screens";
  // A frame on the map has one id and the stored frame behind it another. Selecting uses the map's
  // id, while the Screen fact and the pane's subject are compared with the stored one.
  auto stored = [&](const std::string& id) { return map->Frame(id).first.FrameID; };
  // The rows name their subjects: "Screen: " and the screen's title.
  auto screenRow = [&](const std::string& id) {
    // Works out the row's title for the current choice: plain "Screen" when nothing is selected or
    // the frame has no title, otherwise "Screen: " and the title. A row that kept the title of the
    // previous choice would not be found.
    const std::string title = id.empty() ? "" : map->Frame(id).first.Title;
    return "View/Panes/Open in New Pane/" + (title.empty() ? std::string("Screen") : "Screen: " + title);
  };
  struct Case {
    std::string name;
    std::string frame;  // empty: nothing selected
    bool first, last;
  };
  const std::vector<Case> cases = {
      {"nothing selected", "", false, false},
      {"the journey's first screen", j->Frames.front(), true, false},
      {"a screen in between", j->Frames[1], false, false},
      {"the journey's last screen", j->Frames.back(), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    selectOnMap(h, c.frame.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.frame});
    h.Frame();
    const MenuState m = h.app().Menus();
    EXPECT_EQ(m.Selection, !c.frame.empty());
    EXPECT_EQ(m.Screen, c.frame.empty() ? "" : stored(c.frame));
    // At most one of the two flags is set in these cases, as the journey has three frames or more;
    // StepEnds covers the single-frame journey where both hold.
    EXPECT_EQ(m.FirstStep, c.first);
    EXPECT_EQ(m.LastStep, c.last);
    EXPECT_TRUE(m.ServerRepo.empty());
    EXPECT_FALSE(m.PlayBack);
    EXPECT_FALSE(m.PlayReset);
    // The look rows act on the selected screen.
    EXPECT_EQ(m.LookScreen, c.frame.empty() ? "" : map->Frame(c.frame).first.Screen);
    auto table = h.app().MenuBar();
    const std::string selection = c.frame.empty() ? "Nothing is selected" : "";
    // A screen Live cannot start from says why on the row, which is off.
    const std::string no_live =
        c.frame.empty() ? "Select a screen first" : p->live().LiveUnavailable(map->Frame(c.frame).first);
    // Guards the check below: an empty reason would make expectRows take Start Live for a row that
    // should be on.
    EXPECT_FALSE(no_live.empty());
    // The end of the journey blocks one direction only. On the first screen Previous Step says it
    // is already there while Next Step is on; on the last it is the other way round; with nothing
    // selected both give the selection reason.
    expectRows(table, {
                          {"Map/Start Live", no_live},
                          {screenRow(c.frame), c.frame.empty() ? "No screen selected" : ""},
                          {"Map/Previous Step", c.first ? "Already at the journey's first step" : selection},
                          {"Map/Next Step", c.last ? "Already at the journey's last step" : selection},
                          {"Map/Match Map Device", c.frame.empty() ? "Select a screen first"
                                                                   : "This screen already matches the map's device"},
                      });
  }
  // The journey of the screen last selected stays after the selection goes.
  EXPECT_EQ(h.app().Menus().Journey, j->ID);
  // The journey row bears the journey's name, which comes from the index. Both ASSERTs come before
  // the lookup, since with an empty name the path would end in a bare "Journey: ".
  ASSERT_TRUE(map->Index);
  const std::string named = map->Index->Journey(j->ID).first.Name;
  ASSERT_FALSE(named.empty());
  expectRows(h.app().MenuBar(), {{"View/Panes/Open in New Pane", ""},
                                 {"View/Panes/Open in New Pane/Journey: " + named, ""}});

  // Between changes of the choice the facts are kept.
  selectOnMap(h, {j->Frames[1]});
  h.Frame();
  // Read after the frame that took in the new selection, so the count already includes that
  // choice. The three idle frames and the extra table must leave it as it is.
  const int64_t chose = h.app().facts().chose;
  for (int i = 0; i < 3; ++i) h.Frame();
  h.app().MenuBar();
  EXPECT_EQ(h.app().facts().chose, chose);

  // The screen row opens the screen's own pane.
  const auto table = h.app().MenuBar();
  // Points into the table above, which is kept in a named variable so that the row is still alive
  // when it runs.
  const Command* screen = MenuRowAt(table, screenRow(j->Frames[1]));
  ASSERT_NE(screen, nullptr);
  screen->Run();
  h.Frame();
  bool opened = false;
  // The inspector is ruled out by its ID, because it could be showing the same screen without the
  // row having opened a pane.
  for (const auto& spec : h.ws().tiles.Panes)
    if (spec.Kind == "screen" && spec.Subject == stored(j->Frames[1]) && spec.ID != "inspector") opened = true;
  EXPECT_TRUE(opened) << "a screen pane of the selected screen";
}

// View › Panes › Inspector: off with nothing to inspect, on over a screen
// selected by a click, where it shows that screen, checked over the shown
// inspector, and on in Map Only while a screen is being inspected, where it
// brings the inspector back.
TEST_F(Menus, TheInspectorRowFollowsTheInspector) {
  // Walks one inspector through its states in order: nothing to inspect, a click that only
  // selects, shown through the row, hidden by Map Only, brought back, and closed. Each step starts
  // from what the one before left.
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  h.Frame();
  const std::string frame = p->Snapshot().Map->Journeys.front().Frames.front();
  const std::string none = "Nothing selected to inspect";
  expectRows(h.app().MenuBar(), {{"View/Panes/Inspector", none, "-", 0}});
  selectOnMap(h, {frame});
  h.Frame();
  ASSERT_FALSE(h.ws().mapFace().inspectorShown()) << "a click selects without opening the inspector";
  // Selecting makes the row available but leaves it unmarked: the mark follows the shown
  // inspector, not the selection. The table is kept so that the very row just checked can be run.
  const auto clicked = h.app().MenuBar();
  expectRows(clicked, {{"View/Panes/Inspector", "", "-", 0}});
  MenuRowAt(clicked, "View/Panes/Inspector")->Run();
  // The condition draws a frame before it reads the flag, so the wait moves both the loop and the
  // drawing forward.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        return h.ws().mapFace().inspectorShown();
      },
      "the inspector"));
  expectRows(h.app().MenuBar(), {{"View/Panes/Inspector", "", "-", 1}});
  h.app().TogglePanels();
  h.Frame();
  ASSERT_FALSE(h.ws().mapFace().inspectorShown());
  const auto hidden = h.app().MenuBar();
  // Hiding the panels takes the mark away but not the screen being inspected, so the row stays on.
  // Running it has to leave Map Only as well as show the inspector, which is why panelsHidden is
  // checked along with it.
  expectRows(hidden, {{"View/Panes/Inspector", "", "-", 0}});
  MenuRowAt(hidden, "View/Panes/Inspector")->Run();
  h.Frame();
  EXPECT_FALSE(h.app().panelsHidden);
  EXPECT_TRUE(h.ws().mapFace().inspectorShown());
  // Closing it lets go of the screen on the canvas as well.
  MenuRowAt(h.app().MenuBar(), "View/Panes/Inspector")->Run();
  h.Frame();
  EXPECT_FALSE(h.ws().mapFace().inspectorShown());
  // The workspace and the canvas each hold a selection, and both are checked. Once they are empty
  // the row is back at the reason it began with.
  EXPECT_TRUE(h.ws().selected.empty());
  EXPECT_TRUE(h.ws().mapCanvas->cv->Selected().empty());
  expectRows(h.app().MenuBar(), {{"View/Panes/Inspector", none, "-", 0}});
}

// Back One Tap and Reset Screen follow the selected card's play.
TEST_F(Menus, ThePlayRowsFollowTheSelectedCard) {
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, testing::LandShop(tmp_, {"tap1"}, "hotspots", "taps"));
  p->map().SearchMap("Go");
  ASSERT_TRUE(h.loop().RunUntil(
      [&] { return !p->map().MapLaying() && p->Snapshot().Map && p->Snapshot().Map->View.Query == "Go"; }, "the search"));
  h.Frame();
  h.Frame();
  // Finds the id on the map of a frame known by its stored id, since selecting and playing both
  // take the map's. It stays empty when no frame matches, and the ASSERT then stops the test
  // before an empty id is selected.
  std::string home;
  for (const auto& f : p->Snapshot().Map->Frames)
    if (f.FrameID == "tap1/ha1/after") home = f.ID;
  ASSERT_FALSE(home.empty());
  selectOnMap(h, {home});
  // Makes an outcome in which only the frame it leads to varies.
  auto to = [](const std::string& frame) { return app::Outcome{"", frame, "", "", 1}; };
  struct Case {
    std::string name;
    std::function<void()> act;
    bool back, reset;
  };
  // The cases build on each other and can't be reordered. One tap leaves a step to take back and a
  // changed screen. Tapping home shows the captured frame again, so there is nothing to reset,
  // though two taps can still be undone. Back One Tap returns to the tapped screen, so both are on
  // again, and Reset Screen clears both.
  const std::vector<Case> cases = {
      {"as captured", [] {}, false, false},
      {"one tap", [&] { h.mapPanes().player.followOutcome("map", home, to("tap1/a1/after")); }, true, true},
      {"tapped back home", [&] { h.mapPanes().player.followOutcome("map", home, to("tap1/ha1/after")); }, true, false},
      {"Back One Tap", [&] { h.app().PlayBack(); }, true, true},
      {"Reset Screen", [&] { h.app().PlayReset(); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    h.Frame();
    const MenuState m = h.app().Menus();
    EXPECT_EQ(m.PlayBack, c.back);
    EXPECT_EQ(m.PlayReset, c.reset);
    expectRows(h.app().MenuBar(), {{"Map/Back One Tap", c.back ? "" : "Nothing was tapped on this screen"},
                                   {"Map/Reset Screen", c.reset ? "" : "This screen is as it was captured"}});
  }
}

// Write Tasks for Open Comments counts the open comments without a task
// file, and its key writes them; Refresh Code Links waits for a running check.
TEST_F(Menus, SendableCountsTheOpenCommentsWithoutATask) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  // Three comments for three outcomes: one is resolved, one gets its task directly and one through
  // the key, so the count goes from 2 to 1 to 0.
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 3);
  testing::WaitForComments(h, *p, 3);
  p->tasks().AgreeTasks();
  p->comments().SetCommentStatus(ids[2], "resolved");
  // The new status is waited for in the snapshot before the count is read; otherwise the comment
  // being resolved could still be counted as open.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        for (const auto& c : p->Snapshot().View->Comments)
          if (c.ID == ids[2]) return c.Status == "resolved";
        return false;
      },
      "the resolve"));
  h.Frame();
  EXPECT_EQ(h.app().Menus().Sendable, 2);
  // Names a single comment, so the other open one is left without a task for the key to deal with.
  h.ws().plan().writeTasks(*p, {ids[0]});
  for (int i = 0; i < 600 && !p->tasks().TaskFor(ids[0]); ++i) {
    h.Advance(std::chrono::seconds(3));
    (void)h.loop().RunUntil([&] { return p->tasks().TaskFor(ids[0]).has_value(); }, "the task file",
                            std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(p->tasks().TaskFor(ids[0]));
  h.Frame();
  EXPECT_EQ(h.app().Menus().Sendable, 1);
  expectRows(h.app().MenuBar(), {{"Comment/Write Tasks for Open Comments", ""}});
  // Its key writes the one left, with no host menu strip to take the key.
  ASSERT_TRUE(h.ui().Key("Ctrl+Shift+T"));
  // Polls as above. This comment was not named in the earlier call, so its task file can be put
  // down to the key.
  for (int i = 0; i < 600 && !p->tasks().TaskFor(ids[1]); ++i) {
    h.Advance(std::chrono::seconds(3));
    (void)h.loop().RunUntil([&] { return p->tasks().TaskFor(ids[1]).has_value(); }, "the task file",
                            std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(p->tasks().TaskFor(ids[1]));
  h.Frame();
  EXPECT_EQ(h.app().Menus().Sendable, 0);
  expectRows(h.app().MenuBar(), {{"Comment/Write Tasks for Open Comments", "No open comment needs a task"},
                                 {"Comment/Refresh Code Links at HEAD", ""}});
  // A check of the code links runs once at a time.
  p->comments().LinkCheck.Running = true;
  h.Frame();
  expectRows(h.app().MenuBar(), {{"Comment/Refresh Code Links at HEAD", "A check is running"}});
  // Cleared by hand because it was set by hand: no check is running that would clear it on
  // finishing.
  p->comments().LinkCheck.Running = false;
}

TEST(CommandWhy, ReasonsDecideAndRowsThroughTheMenuCloseThePalette) {
  // when gives its text if the condition holds and "" if not, and firstOf returns the first text
  // that isn't empty. The list here comes down to "", "", "b", "c", so "b" wins and "c" doesn't
  // count; with nothing but empty texts the result is "", which means enabled.
  EXPECT_EQ(firstOf({"", when(false, "a"), when(true, "b"), "c"}), "b");
  EXPECT_EQ(firstOf({"", when(false, "a")}), "");
  // The rows fix which reason counts first. The one without a focused pane has three panes open,
  // so its reason can't come from the number; the zoomed one has two, enough to move between, so
  // only the zoom is left to object.
  struct Case {
    bool pane, zoomed;
    int panes;
    std::string want;
  } moves[] = {
      {false, false, 3, "No pane is focused"},
      {true, false, 1, "Only one pane is open"},
      {true, true, 2, "Exit zoomed pane first"},
      {true, false, 2, ""},
  };
  for (const auto& c : moves) {
    SCOPED_TRACE(c.want);
    MenuState m;
    m.Pane = c.pane;
    m.Zoomed = c.zoomed;
    m.Panes = c.panes;
    EXPECT_EQ(movableWhy(m), c.want);
  }
}

TEST_F(Menus, ARowChosenFromThePaletteClosesItFirst) {
  ShellHarness h(tmp_);
  h.Frame();
  // Starts as true so that the test also fails if Run never reaches the action.
  bool open = true;
  // The action notes whether the palette is showing at the moment it runs. Reading that after Run
  // instead couldn't tell closing before the action from closing after it.
  Command c = h.app().commandWhy("Tandrel Help", "", [&] { open = h.app().palette.Showing(); });
  EXPECT_TRUE(c.Why.empty());
  EXPECT_FALSE(c.Disabled);
  // Opened after the command was made, so the closing has to happen when the row runs and not when
  // it is built.
  h.app().palette.Open(palette::kCommands);
  c.Run();
  EXPECT_FALSE(open);
  Command off = h.app().commandWhy("Tandrel Help", "Close the open sheet first", {});
  EXPECT_TRUE(off.Disabled);
}

// Turns a hand-made table into the window's menu strip without a harness, so the outcome depends
// only on the rows given here.
TEST(AppMenu, ElevenItemsWithTheStandardRoles) {
  // One counter for the callback handed to appMenuOf and one for the rows' own actions, so the
  // click at the end can show that both happen, once each.
  int clicks = 0, ran = 0;
  Command full;
  full.Title = "Exit Full Screen";
  full.Key = "Ctrl+Super+F";
  full.FullScreen = true;
  Command off;
  off.Title = "Close Project";
  off.Disabled = true;
  off.Why = "Open a project first";
  Command bare;
  bare.Title = "Add Comment";
  bare.Key = "C";
  bare.Run = [&] { ++ran; };
  Command withSub;
  withSub.Title = "Open Recent";
  withSub.Sub = {bare};
  // Adds 100 instead of 1, so if a submenu's own action were run it would stand out from the
  // single click expected below.
  withSub.Run = [&] { ran += 100; };
  Command about, updates, settings, manual;
  about.Title = "About Tandrel";
  updates.Title = "Check for Updates…";
  settings.Title = "Settings…";
  settings.Key = "Ctrl+,";
  manual.Title = "Tandrel Help";
  // Ten menus go in and eleven items come out: the window menu is added between Session and Help.
  std::vector<Menu> table = {{"Tandrel", {about, updates, separatorRow(), settings}},
                             {"File", {off, withSub}}, {"Capture", {}}, {"Edit", {}},
                             {"View", {full}},      {"Map", {bare}},          {"Comment", {}}, {"Board", {}},
                             {"Session", {}},       {"Help", {manual}}};
  auto bar = appMenuOf(table, [&] { ++clicks; });
  ASSERT_EQ(bar.size(), 11u);
  std::vector<std::string> names;
  // Takes the role where there is one and the label otherwise, so the product and window menus
  // appear by role and the others, Help included, by title.
  for (const auto& i : bar) names.push_back(i.role.empty() ? i.label : i.role);
  EXPECT_EQ(names, (std::vector<std::string>{"appMenu", "File", "Capture", "Edit", "View", "Map", "Comment", "Board",
                                             "Session", "windowMenu", "Help"}));
  EXPECT_TRUE(fw::MenuBar::Hidden(bar[0]));
  // Help shows, with the product menu's update and About rows; Settings… ends Edit.
  EXPECT_FALSE(fw::MenuBar::Hidden(bar[10]));
  std::vector<std::string> help;
  for (const auto& i : bar[10].submenu) help.push_back(i.type == fw::MenuBarItem::Type::Separator ? "-" : i.label);
  EXPECT_EQ(help, (std::vector<std::string>{"Tandrel Help", "-", "Check for Updates…", "About Tandrel"}));
  // The Edit menu came in empty, so what stands before Settings… was put there by appMenuOf: Undo
  // at the start and a separator just ahead of this last row.
  EXPECT_EQ(bar[3].submenu.back().label, "Settings…");
  EXPECT_EQ(bar[3].submenu.back().accelerator, "Ctrl+,");
  EXPECT_EQ(bar[3].submenu[bar[3].submenu.size() - 2].type, fw::MenuBarItem::Type::Separator);
  // The row went in titled "Exit Full Screen" but comes out labelled "Enter Full Screen": its
  // FullScreen flag gives it the standard role, and the title of the moment isn't carried over.
  const auto& fullItem = bar[4].submenu[0];
  EXPECT_EQ(fullItem.role, "togglefullscreen");
  EXPECT_EQ(fullItem.label, "Enter Full Screen");
  // Shows three conversions: a disabled row's reason becomes its subtitle, a row with a submenu
  // loses its click even though it had an action, and Quit is added at the end behind a separator.
  const auto& file = bar[1].submenu;
  EXPECT_TRUE(file[0].disabled);
  EXPECT_EQ(file[0].subtitle, "Open a project first");
  EXPECT_EQ(file[1].type, fw::MenuBarItem::Type::Submenu);
  EXPECT_FALSE(file[1].click);
  EXPECT_EQ(file.back().role, "quit");
  EXPECT_EQ(file[file.size() - 2].type, fw::MenuBarItem::Type::Separator);
  EXPECT_EQ(bar[3].submenu[0].role, "undo");
  const auto& addComment = bar[5].submenu[0];
  EXPECT_EQ(addComment.accelerator, "");  // no modifier, no accelerator
  EXPECT_EQ(addComment.shown_key, "C");    // but the strip shows the key the map takes
  // Settings… has a modifier in its key, so the accelerator already carries it and shown_key stays
  // empty.
  EXPECT_EQ(bar[3].submenu.back().shown_key, "");
  addComment.click();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace tandrel::ui::shell

namespace tandrel::ui::shell {
namespace {

TEST(PaletteWords, ClipsAndPlaces) {
  // The limit counts characters and includes the ellipsis: 100 letters cut to 80 give 79 and "…",
  // while exactly 80 stay whole. Runs of blanks shrink to one space first, and a blank left at the
  // cut is dropped, so "abc def" at 5 gives "abc…". The é counts as one though it takes two bytes,
  // and each malformed byte counts as one and is kept.
  struct Case {
    std::string text;
    int n;
    std::string want;
  } clips[] = {
      {std::string(80, 'a'), 80, std::string(80, 'a')},
      {std::string(100, 'a'), 80, std::string(79, 'a') + "…"},
      {"  two \n\t words  ", 80, "two words"},
      {"abc def", 5, "abc…"},
      {"\xff\xfe broken", 3, "\xff\xfe…"},
      {"héllo wörld", 6, "héllo…"},
  };
  for (const auto& c : clips) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clipRaw(c.text, c.n), c.want);
  }
  // Blank lines are passed over and the line found is trimmed at both ends; text made only of
  // blanks gives "".
  EXPECT_EQ(firstLine("\n  \n  Fix the login  \nmore"), "Fix the login");
  EXPECT_EQ(firstLine(" \n\t"), "");
  // The extra parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the commas inside the braces. Step 0 means that no step is known and is left out
  // of the words.
  EXPECT_EQ((screenPlace{"s1", "j1", "Checkout", 3}.words()), "Checkout · step 3");
  EXPECT_EQ((screenPlace{"s1", "j1", "Checkout", 0}.words()), "Checkout");
  EXPECT_EQ((screenPlace{"s1", "", "", 0}.words()), "");
}

// Five rows go in and three items come out. The separator and the row barred from the palette are
// dropped, and Find is replaced by its own child.
TEST(PaletteWords, ItemsLeaveOutSeparatorsAndUnfoldInlineRows) {
  Command plain;
  plain.Title = "Go to…";
  plain.Key = "Ctrl+K";
  Command hidden;
  hidden.Title = "Command Palette…";
  hidden.NoPalette = true;
  Command find;
  find.Title = "Find";
  // Inline makes the group give way to its rows, so "Find…" is listed at the top level and "Find"
  // itself isn't.
  find.Inline = true;
  Command findRow;
  findRow.Title = "Find…";
  find.Sub = {findRow};
  Command sub;
  sub.Title = "Appearance";
  // Without Inline the submenu stays a single item with steps to choose from. Of its two rows only
  // one becomes a step, as separators are left out here too.
  sub.Sub = {findRow, separatorRow()};
  auto items = paletteItems({plain, separatorRow(), hidden, find, sub});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Title, "Go to…");
  EXPECT_EQ(items[0].Key, "Ctrl+K");
  EXPECT_EQ(items[1].Title, "Find…");
  EXPECT_EQ(items[2].Title, "Appearance");
  EXPECT_EQ(items[2].Steps.size(), 1u);
}

// Serves the help button's test further down as well: the unnamed namespace opened again there is
// the same one within this source file.
class Palettes : public ShellTest {};

TEST_F(Palettes, CommandsOpenWithoutAProjectAndAChosenRowRunsAtTheNextFrame) {
  ShellHarness h(tmp_);
  h.Frame();
  h.app().GoTo();
  EXPECT_FALSE(h.app().palette.Showing());  // no project: no places
  h.app().CommandPalette();
  h.Frame();
  ASSERT_TRUE(h.app().palette.Showing());
  h.ui().Type("Tandrel Help");
  // The rows are filtered while a frame is built, so the typed text shows in the memo only after
  // this one.
  h.Frame();
  ASSERT_FALSE(h.app().palette.memo.rows.empty());
  EXPECT_EQ(h.app().palette.memo.rows[0].item->Title, "Tandrel Help");
  // Enter closes the palette at once, but the chosen command waits for the next frame. The help
  // sheet is therefore still closed here and open after the Frame below.
  ASSERT_TRUE(h.ui().Key("Enter"));
  EXPECT_FALSE(h.app().palette.Showing());
  EXPECT_FALSE(h.app().help.Open);  // not while the choosing frame was built
  h.Frame();
  EXPECT_TRUE(h.app().help.Open);
  // The help sheet is a sheet: the palette does not open over it.
  h.app().CommandPalette();
  EXPECT_FALSE(h.app().palette.Showing());
}

// Asking for the other mode while the palette is open switches it and empties the query; asking
// for the mode already on show closes it.
TEST_F(Palettes, GoToSwitchesModesAndOddQueriesAreText) {
  ShellHarness h(tmp_);
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ASSERT_TRUE(h.Open(repo));
  h.app().CommandPalette();
  h.Frame();
  h.app().GoTo();
  EXPECT_TRUE(h.app().palette.Showing());
  EXPECT_EQ(h.app().palette.kind, palette::kGoTo);
  EXPECT_EQ(h.app().palette.query, "");
  h.app().CommandPalette();
  EXPECT_EQ(h.app().palette.kind, palette::kCommands);
  h.Frame();
  // A very long query and one with malformed UTF-8, where \xc3 isn't followed by a continuation
  // byte and \xff can't occur at all. Both are put straight into the field, and the palette has to
  // get through a frame with each and still be showing.
  for (std::string q : {std::string(10240, 'x'), std::string("\xc3\x28\xff tasks")}) {
    h.app().palette.query = q;
    h.Frame();
    EXPECT_TRUE(h.app().palette.Showing());
  }
  // The palette is already in command mode, so the same call now closes it instead of switching.
  h.app().CommandPalette();
  EXPECT_FALSE(h.app().palette.Showing());
}

}  // namespace
}  // namespace tandrel::ui::shell

namespace tandrel::ui::shell {
namespace {

TEST_F(Palettes, TheHelpButtonsMenu) {
  struct Case {
    const char* name;
    bool settings;
    std::string version;
  } cases[] = {{"plain", false, ""}, {"settings and version", true, "1.2.3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options opts;
    if (c.settings) opts.ShowSettings = [] {};
    opts.Version = c.version;
    ShellHarness h(tmp_, std::move(opts));
    // Draws only the button, in a small harness of its own. The closure refers to the shell by
    // reference, so this is declared after it and destroyed before it.
    fw::testing::Harness ui([&](fw::Ui& u) { h.app().helpButton(u); });
    ui.Step();
    auto button = ui.Find("help-menu");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->label, "Help");
    EXPECT_EQ(button->tooltip, "Help and settings");
    EXPECT_FALSE(ui.Find("help-update-dot"));
    ASSERT_TRUE(ui.Click("help-menu"));
    // The click opens the menu, and its rows can be found only once another step has drawn them.
    ui.Step();
    EXPECT_TRUE(ui.FindText("Tandrel Help"));
    EXPECT_TRUE(ui.FindText("About Tandrel"));
    EXPECT_FALSE(ui.FindText("Check for Updates…"));  // no updater
    // Checks both directions: the version line must be there when a version is set and absent when
    // it is empty.
    EXPECT_EQ(ui.FindText("Version 1.2.3").has_value(), !c.version.empty());
    auto settings = ui.FindRole(fw::Role::Button, "Settings…");
    // The row is present in both cases, so the lookup must succeed before its state is compared;
    // only whether it is enabled follows from the handler.
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->enabled, c.settings);
  }
}

}  // namespace
}  // namespace tandrel::ui::shell

#include "app/map/map.h"

namespace tandrel::ui::shell {
namespace {

// Checks the flags behind the step rows on a hand-made map, including positions a real selection
// would hardly produce.
TEST(StepEnds, FirstAndLastOfTheMapsJourney) {
  app::Map map;
  app::MapJourney one, three, none;
  one.ID = "one";
  one.Frames = {"f1"};
  three.ID = "three";
  three.Frames = {"a", "b", "c"};
  none.ID = "none";
  map.Journeys = {one, three, none};
  // A journey that is unknown or has no frames has no ends. The only frame of "one" is both first
  // and last. In "three" an index past the end, 7 of 3 frames, still counts as last, so stepping
  // on from there stays blocked.
  struct Case {
    std::string journey;
    int index;
    bool first, last;
  } cases[] = {
      {"", 0, false, false},     {"gone", 0, false, false}, {"none", 0, false, false},
      {"one", 0, true, true},    {"three", 0, true, false}, {"three", 1, false, false},
      {"three", 2, false, true}, {"three", 7, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.journey + " " + std::to_string(c.index));
    EXPECT_EQ(stepEnds(&map, c.journey, c.index), std::make_pair(c.first, c.last));
  }
  // A missing map gives neither end instead of being dereferenced.
  EXPECT_EQ(stepEnds(nullptr, "one", 0), std::make_pair(false, false));
}

}  // namespace
}  // namespace tandrel::ui::shell
