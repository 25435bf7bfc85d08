// The start page: its words as tables, the tool problems' grouping, and the
// page itself over a real model (ways in, the demo, recent cards and their
// background looks).
#include "ui/shell/window/welcome.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/root/words.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "gitx/testing/test_repo.h"
#include "paths/paths.h"
#include "store/capture/testing/capture_fixture.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/app.h"
#include "ui/theme/surfaces.h"

namespace tandrel::ui::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ShellHarness;
using testing::ShellTest;

// Noon UTC on a fixed day, so the ages in the table below come out the same on every run.
const wallTime kPageNow = std::chrono::sys_days(std::chrono::year(2026) / 3 / 7) + 12h;

// Several cases satisfy more than one rule and so check the order: "gone wins" has a full glance
// and a valid opening time as well. Ages count back from kPageNow, so a glance taken at kPageNow -
// 3h reads "3h ago".
TEST(RecentWords, FirstRuleThatApplies) {
  app::Glance captured{"1a2b3c4d5e6f", kPageNow - 3h, 2};
  // Sixteen hex digits are cut to seven, and the empty time drops the age from the words. "main"
  // in the next glance isn't hex, so it must be shown whole.
  app::Glance sixteen{"0123456789abcdef", {}, 0};
  app::Glance branch{"main", kPageNow - 10min, 0};
  // Its time must not be used: without a commit the words come from the opening time, which equals
  // kPageNow and so reads "just now" rather than an hour.
  app::Glance noCommit{"", kPageNow - 1h, 4};
  struct Case {
    const char* name;
    const app::Glance* glance;
    bool gone;
    std::string opened;
    std::string want;
  } cases[] = {
      {"gone wins", &captured, true, "2026-03-07T11:00:00Z", "Folder not found"},
      {"captured", &captured, false, "", "Captured 3h ago · 1a2b3c4"},
      {"hex cut, time unset", &sixteen, false, "", "Captured · 0123456"},
      {"not hex shown whole", &branch, false, "", "Captured 10m ago · main"},
      {"no commit falls back", &noCommit, false, "2026-03-07T12:00:00Z", "Opened just now"},
      {"no glance", nullptr, false, "2026-03-06T12:00:00Z", "Opened 1d ago"},
      {"bad time", nullptr, false, "yesterday", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recentWords("/p", "p", "root", c.opened, c.glance, c.gone, kPageNow), c.want);
  }
}

// Only "/" separates folders here, so the path with backslashes comes back whole. "/" loses its
// one slash and gives an empty string, while "/repo" still has "/" above it.
TEST(RecentWords, ParentFolderAndErrorLine) {
  std::string home = app::TildePath(std::string(::getenv("HOME") ? ::getenv("HOME") : "") + "/x");
  struct Case {
    std::string path, want;
  } folders[] = {
      {"/repo", "/"},
      {"/srv/code/shop/", "/srv/code"},
      {"C:\\code\\shop", "C:\\code\\shop"},
      {"/", ""},
  };
  for (const auto& c : folders) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parentFolder(c.path), c.want);
  }
  (void)home;
  // Only the ends of each part are trimmed: the space and the line break inside the rest of the
  // second case must survive.
  struct ErrCase {
    std::string text, first, rest;
  } errs[] = {
      {"  one line \n", "one line", ""},
      {"Can't open shop.\n  git says: bad \n more\n", "Can't open shop.", "git says: bad \n more"},
      {"", "", ""},
  };
  for (const auto& c : errs) {
    SCOPED_TRACE(c.text);
    auto [first, rest] = errorLine(c.text);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(rest, c.rest);
  }
  // Large inputs: of ten thousand lines only the first is wanted, and a single line of 1,048,576
  // characters comes back uncut, as errorLine leaves any shortening to the drawing.
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(errorLine(many).first, "line 0");
  EXPECT_EQ(errorLine(std::string(1 << 20, 'x')).first.size(), size_t(1 << 20));
}

// Makes a failing row, which is what counts as a problem; a test that needs a working tool changes
// the status afterwards.
app::DoctorRow row(std::string id, std::string found, std::string fix = "", std::string disables = "") {
  app::DoctorRow r;
  r.ID = std::move(id);
  r.Status = "fail";
  r.Found = std::move(found);
  r.Fix = std::move(fix);
  r.Disables = std::move(disables);
  return r;
}

// Each case builds a machine report and, if it has project rows, a project named "shop", then
// checks the joined lines and the title over them. Tools go on one line when they share a fix and
// are in the same state. In the first case an empty, a blank and a "not found" Found all count as
// missing, so one shared fix gives a single line for three tools.
TEST(ToolProblems, GroupedIntoLines) {
  const std::string fix = "Install them with `apt install git default-jdk`.";
  const std::string cap = "Capture and the comments' links";
  // Two tools without a fix stay on two lines: an empty fix is not a shared one. A missing and a
  // broken tool stay apart even with the same fix, since their words differ, and one broken tool
  // turns the title for both from "not found" into "need a fix".
  struct Case {
    const char* name;
    std::vector<app::DoctorRow> machine, project;
    std::vector<std::string> lines;
    std::string title;
  } cases[] = {
      {"one fix, one line",
       {row("git", "", fix, cap), row("java", "not found", fix, cap), row("adb", " ", fix, cap)},
       {},
       {"Git, JDK and Android SDK not found"},
       "3 tools not found"},
      {"no fix stands alone",
       {row("git", "", "", cap), row("java", "", "", cap)},
       {},
       {"Git not found", "JDK not found"},
       "2 tools not found"},
      {"machine and project row",
       {row("adb", "", fix)},
       {row("adb", "", fix)},
       {"Android SDK and Android SDK (shop) not found"},
       "2 tools not found"},
      {"missing and broken",
       {row("git", "", fix), row("node", "v12 at /usr/bin/node", fix)},
       {},
       {"Git not found", "Node needs a fix"},
       "2 tools need a fix"},
      {"hidden ids never show",
       {row("claude", ""), row("codex", ""), row("rex", ""), row("tree-sitter", ""), row("clang", "")},
       {},
       {},
       "0 tools not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::Doctor d;
    d.Ran = true;
    d.Rows = c.machine;
    // Left empty when the case has no project rows, so the grouping is also run without a project.
    // The project's name is what appears as "(shop)" after a tool.
    std::optional<app::ProjectTools> p;
    if (!c.project.empty()) {
      p.emplace();
      p->Name = "shop";
      p->Ran = true;
      p->Rows = c.project;
    }
    auto problems = toolProblems(d, p);
    std::vector<std::string> got;
    // The lines are compared in order, so a case fails if the grouping is right but the lines
    // change places.
    for (const auto& l : problemLines(problems)) got.push_back(lineWords(l));
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(problemTitle(problems), c.title);
  }
}

// A tool that is off on this platform is left out of the problems and their count, but keeps its
// row in the table of tools.
TEST(ToolProblems, ToolsThatCantRunHereAreNoProblemToFix) {
  app::Doctor d;
  d.Ran = true;
  // Built by hand because row() would give it the failing status, and the status is what this test
  // is about.
  app::DoctorRow off;
  off.ID = std::string(app::kIOSOff);
  off.Status = std::string(app::kStatusOff);
  off.Found = "Can't run on Linux";
  d.Rows = {row("git", ""), off};
  auto problems = toolProblems(d, std::nullopt);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problemTitle(problems), "1 tool not found");
  // It is said once, among the tools, under its own name.
  std::vector<std::string> names;
  for (const auto& e : toolEntries(d, std::nullopt)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Git", "iOS capture"}));
}

// The blocking problem comes first although it is the last of the three rows, and the row that is
// ok is left out, so two problems remain.
TEST(ToolProblems, OrderHelpCommandsAndOffWords) {
  app::Doctor d;
  d.Ran = true;
  auto blocking = row("adb", "", "Run `sdkmanager platform-tools`");
  blocking.Blocking = true;
  auto ok = row("node", "v20");
  ok.Status = "ok";
  d.Rows = {row("git", "not found", "Install git"), ok, blocking};
  auto problems = toolProblems(d, std::nullopt);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].row.ID, "adb");
  // The command is what stands between the backticks of the fix. "Install git" has none, so the
  // other problem has no command.
  EXPECT_EQ(problems[0].command(), "sdkmanager platform-tools");
  EXPECT_EQ(problems[1].command(), "");
  EXPECT_EQ(problemHelp(problems[1]), "Found: not found\nInstall git");

  // A row flagged as a command gives its whole fix, with no backticks needed. FixCommand is used
  // where the backticks hold only blanks, and without it such a fix gives no command at all.
  auto asCommand = row("git", "", "xcode-select --install");
  asCommand.Command = true;
  EXPECT_EQ((toolProblem{asCommand, "Git", ""}.command()), "xcode-select --install");
  auto withFix = row("git", "", "see `  `");
  withFix.FixCommand = "brew install git";
  EXPECT_EQ((toolProblem{withFix, "Git", ""}.command()), "brew install git");
  EXPECT_EQ((toolProblem{row("git", "", "see `  `"), "Git", ""}.command()), "");

  // Two tools with the same fix: the help says it once and without the backticks.
  problemLine line = {{row("git", "", "Install `git`"), "Git", ""}, {row("java", "", "Install `git`"), "JDK", ""}};
  EXPECT_EQ(linesHelp(line), "Install git");

  // Some phrases have wording of their own, such as "code links" for the comments' links. "Running
  // agents" loses its capital within the sentence, while "Live screens", taken as it comes, keeps
  // it.
  struct Case {
    std::string in, want;
  } offs[] = {
      {"", ""},
      {"Capture and the comments' links", "needed for capture and code links"},
      {"Running agents", "needed for running agents"},
      {"Capture", "needed for capture"},
      {"Live screens", "needed for Live screens"},
  };
  for (const auto& c : offs) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(offWords(c.in), c.want);
  }
}

// "17 2024" is no version but "17.0.2" is, and of "2.44.0.windows.1" only the three numbers are
// kept. A path without a version gives an empty string, and so does the login-env row, though its
// words hold "5.9".
TEST(ToolProblems, TableEntriesAndVersions) {
  struct Case {
    std::string id, found, want;
  } versions[] = {
      {"git", "C:\\Program Files\\Git\\cmd\\git.exe (git version 2.44.0.windows.1)", "2.44.0"},
      {"node", "v20.11.1 at /usr/bin/node", "20.11.1"},
      {"adb", "/opt/android/platform-tools/adb", ""},
      {"login-env", "zsh 5.9", ""},
      {"java", "openjdk 17 2024", ""},
      {"java", "openjdk 17.0.2", "17.0.2"},
  };
  for (const auto& c : versions) {
    SCOPED_TRACE(c.found);
    auto r = row(c.id, c.found);
    EXPECT_EQ(versionOf(r), c.want);
  }
  app::Doctor d;
  d.Ran = true;
  auto git = row("git", "/usr/bin/git (git version 2.39.2)");
  git.Status = "ok";
  auto node = row("node", "v20 at /usr/bin/node");
  node.Status = "ok";
  d.Rows = {git, node, row("claude", "")};
  app::ProjectTools p;
  p.Name = "shop";
  p.Ran = true;
  // The same tool found elsewhere, so the project gets its own row for it, marked "(shop)". The
  // project's git equals the machine's and is listed once, and the claude row isn't listed at all.
  auto otherNode = node;
  otherNode.Found = "v18 at /home/a/.nvm/node";
  p.Rows = {git, otherNode};
  std::vector<std::string> keys;
  for (const auto& e : toolEntries(d, p)) keys.push_back(e.key + "=" + e.name);
  EXPECT_EQ(keys, (std::vector<std::string>{"doctor-git=Git", "doctor-node=Node",
                                            "doctor-project-node=Node (shop)"}));
}

// The page over a real model.

class StartPage : public ShellTest {
 protected:
  // Puts the demo's resources in the test's own folder. Passing them in the options is what brings
  // up Explore Demo; the test without them checks that the button is gone.
  std::string demoResources() { return testing::DemoResources(tmp_); }
};

// The progress line reads to its end: a server's address wraps onto a second
// line instead of being cut.
TEST_F(StartPage, TheProgressLineWrapsAServersAddress) {
  ShellHarness h(tmp_, {}, true, {900, 700});
  // Set by hand: nothing is being opened, and this field alone brings up the progress line. The
  // words hold no slash, so they aren't shortened to a last element.
  h.app().ctl().Opening = "the shared project from 127.0.0.1:44741";
  h.Frame();
  h.Frame();
  auto line = h.ui().Find("opening");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "Opening the shared project from 127.0.0.1:44741…");
  auto ways = h.ui().Find("start-ways");
  ASSERT_TRUE(ways);
  // The right edge must stay within the column, with half a point allowed for rounding.
  EXPECT_LE(line->bounds.x + line->bounds.w, ways->bounds.x + ways->bounds.w + 0.5);
  // The text is set at size 12, so a height of at least 26 means that it takes more than one line.
  // The width is printed on failure because it decides where the line breaks.
  EXPECT_GE(line->bounds.h, 2 * 13.0f) << line->bounds.w;
  h.app().ctl().Opening.clear();
}

// Follows a whole open: the ways in, the click, the progress line, and the project that replaces
// the page.
TEST_F(StartPage, ShowsTheWaysInAndExploreDemoOpensTheDemo) {
  Options opts;
  opts.Resources = demoResources();
  // Declared before the harness, whose callback writes to it: locals are destroyed in reverse
  // order, so the list outlives the harness.
  std::vector<std::string> titles;
  opts.OnTitle = [&](std::string_view t) { titles.emplace_back(t); };
  ShellHarness h(tmp_, std::move(opts));
  h.Frame();
  for (const char* key : {"welcome-page", "start-pane", "open-project", "explore-demo", "join-session"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(h.ui().Find(key).has_value());
  }
  auto open = h.ui().Find("open-project");
  EXPECT_FALSE(open->enabled);  // the host gave no folder chooser
  EXPECT_EQ(open->label, "Open Project…");
  EXPECT_FALSE(h.ui().Find("recent-projects").has_value());
  ASSERT_TRUE(h.ui().Click("explore-demo"));
  // The click only starts the open. The progress words are there and the other ways are disabled
  // at once, while the demo itself opens later, as the loop runs.
  EXPECT_EQ(h.app().ctl().Opening, "the Tandrel demo");
  EXPECT_FALSE(h.ui().Find("join-session")->enabled);
  EXPECT_EQ(h.ui().Find("opening")->text, "Opening the Tandrel demo…");
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().Opening.empty(); }, "the demo to open"));
  h.Frame();
  h.Frame();
  ASSERT_NE(h.app().ctl().Project(), nullptr);
  EXPECT_TRUE(h.app().ctl().Project()->Demo);
  EXPECT_FALSE(h.ui().Find("welcome-page").has_value());
  ASSERT_FALSE(titles.empty());
  // Only the last title is checked, since others may come before the project is open.
  EXPECT_EQ(titles.back(), "Tandrel demo");
}

TEST_F(StartPage, WithoutADemoThereIsNoExploreButtonAndCtrlOAsksForAFolder) {
  int asked = 0;
  std::promise<void> askedOnce;
  Options opts;
  opts.ChooseFolder = [&] {
    // Only the first call sets the promise, because setting it twice throws. A second call still
    // raises the count, so it fails at the check at the end and not in here.
    if (++asked == 1) askedOnce.set_value();
    return std::string();
  };
  ShellHarness h(tmp_, std::move(opts));
  h.Frame();
  EXPECT_FALSE(h.ui().Find("explore-demo").has_value());
  EXPECT_TRUE(h.ui().Find("open-project")->enabled);
  ASSERT_TRUE(h.ui().Key("Ctrl+O"));
  // Blocks this thread without running the loop, so it ends only if the chooser is called within
  // Key or on another thread. The loop is run after it, to take in the chooser's answer.
  askedOnce.get_future().wait();
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.app().choosing(); }, "the dialog to end"));
  EXPECT_EQ(asked, 1);
}

// A window too low for the page with a notice on it: the ways in keep their
// 36 points, the notice stays below them, and the page scrolls instead.
TEST_F(StartPage, TheWaysInKeepTheirHeightAndThePageScrollsWhenANoticeShows) {
  Options opts;
  opts.Resources = demoResources();
  ShellHarness h(tmp_, std::move(opts), true, {900, 380});
  // Written straight into the model, in place of a failed open; the page draws its first line as
  // the notice.
  h.app().ctl().Err = "Can't open shop.\nfatal: not a git repository";
  h.Frame();
  h.Frame();
  ASSERT_TRUE(h.ui().Find("open-error"));
  for (const char* key : {"open-project", "explore-demo", "join-session"}) {
    SCOPED_TRACE(key);
    auto b = h.ui().Find(key);
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ(b->bounds.h, 36);
  }
  // The notice has to start at or below the last way in, so that neither lies over the other.
  EXPECT_GE(h.ui().Find("open-error")->bounds.y, h.ui().Find("join-session")->bounds.Bottom());
  auto view = h.ui().Find("welcome-scroll"), page = h.ui().Find("welcome");
  ASSERT_TRUE(view && page);
  // Guards the test itself: if the content fitted the view, there would be nothing to scroll and
  // the checks below would prove nothing.
  ASSERT_GT(page->bounds.h, view->bounds.h);
  const float before = h.ui().Find("join-session")->bounds.y;
  ASSERT_TRUE(h.ui().Wheel("welcome-scroll", 0, 400));
  h.Frame();
  // Scrolling down moves the content up, so its y gets smaller. The height is checked again
  // because scrolling must not cost the button any of it.
  EXPECT_LT(h.ui().Find("join-session")->bounds.y, before);
  EXPECT_FLOAT_EQ(h.ui().Find("join-session")->bounds.h, 36);
}

// A way in scrolled up under the strip that drags the window takes the click
// meant for it; the strip's bare parts still drag the window.
TEST_F(StartPage, AWayInScrolledUnderTheDragStripTakesItsClick) {
  Options opts;
  opts.Resources = demoResources();
  // Far too low for the page, so that there is enough to scroll to bring a button up under the
  // strip, which is 60 high.
  ShellHarness h(tmp_, std::move(opts), true, {900, 160});
  h.app().ctl().Err = "Can't open shop.\nfatal: not a git repository";
  h.Frame();
  h.Frame();
  auto strip = h.ui().Find("welcome-drag");
  ASSERT_TRUE(strip);
  // True once the button's centre is inside the strip by more than 4 points on both sides, so the
  // click below surely falls where the two overlap.
  auto under = [&] {
    auto b = h.ui().Find("explore-demo");
    return b && b->bounds.Center().y > strip->bounds.y + 4 && b->bounds.Center().y < strip->bounds.Bottom() - 4;
  };
  // Small steps, so that the button isn't carried past the strip in one go, and a bound of 40, so
  // that a page that doesn't scroll fails below instead of looping forever.
  for (int i = 0; i < 40 && !under(); ++i) {
    ASSERT_TRUE(h.ui().Wheel("welcome-scroll", 0, 10));
    h.Frame();
  }
  ASSERT_TRUE(under()) << "Explore Demo under the strip";
  const fw::Point button = h.ui().Find("explore-demo")->bounds.Center();
  // No drag region is found on the button although the strip lies over it. Three points in from
  // the strip's corner there is no button, and a drag region must be found.
  EXPECT_EQ(h.ui().tree().DragRegionAt(button), nullptr);
  EXPECT_NE(h.ui().tree().DragRegionAt({strip->bounds.x + 3, strip->bounds.y + 3}), nullptr);
  // Clicks a place and not a key, so the click goes to whatever would take it there; a strip that
  // kept it would leave Opening empty.
  h.ui().ClickAt(button);
  EXPECT_EQ(h.app().ctl().Opening, "the Tandrel demo");
}

// Notices come in after the first frame (the tool check's among them): the
// ways in stay where the first frame drew them, at every window height.
TEST_F(StartPage, TheWaysInStayPutWhenANoticeComesIn) {
  // A centred page would move by an amount that depends on the spare room, so the check is made at
  // two heights.
  for (float height : {600.0f, 900.0f}) {
    SCOPED_TRACE(height);
    Options opts;
    opts.Resources = demoResources();
    ShellHarness h(tmp_, std::move(opts), true, {900, height});
    h.Frame();
    // Copies of the bounds, taken before the error is set, so that the later frames can be held
    // against them.
    std::vector<fw::Rect> first;
    for (const char* key : {"open-project", "explore-demo", "join-session"}) first.push_back(h.ui().Find(key)->bounds);
    h.app().ctl().Err = "Can't open shop.\nfatal: not a git repository";
    h.Frame();
    h.Frame();
    ASSERT_TRUE(h.ui().Find("open-error"));
    std::vector<fw::Rect> after;
    for (const char* key : {"open-project", "explore-demo", "join-session"}) after.push_back(h.ui().Find(key)->bounds);
    EXPECT_EQ(after, first);
    h.app().ctl().Err.clear();
  }
}

// Six recent projects fill a 900 x 600 page: a failed open's words and its
// Start Afresh come into view when they arrive, and only then.
TEST_F(StartPage, AFailedOpenBelowTheRecentsIsBroughtIntoView) {
  // Writes the list of recents by hand, which spares the test six real opens. It has to be on disk
  // before the harness is made.
  std::string recents = "[";
  for (int i = 0; i < 6; ++i) {
    const std::string folder = tmp_ / ("shop" + std::to_string(i));
    fs::create_directories(folder);
    // The folder is quoted and escaped as JSON because it comes from the test's environment; the
    // names and root commits are plain text made here.
    recents += std::string(i ? "," : "") + R"({"path":)" + base::ToJson(folder).value() + R"(,"name":"shop)" +
               std::to_string(i) + R"(","rootCommit":"c)" + std::to_string(i) + R"(","openedAt":"2026-01-02T03:04:05Z"})";
  }
  fs::create_directories(tmp_ / "data");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the harness is made.
  std::ofstream(tmp_ / "data/recents.json") << recents << "]";
  ShellHarness h(tmp_, Options{}, true, {900, 600});
  h.Frame();
  // Shows that the file was read. Without the cards the notice would be in view anyway, and the
  // test would pass for the wrong reason.
  ASSERT_TRUE(h.ui().Find("recent-" + std::string(tmp_ / "shop5")));
  app::App& m = h.app().ctl();
  m.Err = "Tandrel's data for shop0 is damaged.";
  // A non-empty ErrAside is what brings up Start Afresh. The file isn't made here, as the button
  // is never clicked.
  m.ErrAside = tmp_ / "data/projects/c0/project.db";
  h.Frame();
  h.Frame();
  auto view = h.ui().Find("welcome-scroll"), words = h.ui().Find("open-error"), afresh = h.ui().Find("open-error-afresh");
  ASSERT_TRUE(view && words && afresh);
  // The top of the words and the bottom of the button are both inside the view, so the notice is
  // seen from its first line to its way out.
  EXPECT_GE(words->bounds.y, view->bounds.y);
  EXPECT_LE(afresh->bounds.Bottom(), view->bounds.Bottom());
  // The person may scroll away from it; it is not brought back while it stays the same.
  ASSERT_TRUE(h.ui().Wheel("welcome-scroll", 0, -400));
  // These frames draw the same error again. The page compares it with the words it last scrolled
  // to, so the notice has to stay below the view's edge.
  h.Frame();
  h.Frame();
  EXPECT_GT(h.ui().Find("open-error-afresh")->bounds.Bottom(), h.ui().Find("welcome-scroll")->bounds.Bottom());
}

TEST_F(StartPage, ErrorsShowTheirFirstLineWithTheRestAsTip) {
  ShellHarness h(tmp_);
  // No detail is set, so the tooltip falls back to the lines after the first, here with a very
  // long one among them.
  h.app().ctl().Err = "Can't open shop.\nfatal: not a git repository\n" + std::string(100000, 'x');
  h.Frame();
  auto e = h.ui().Find("open-error");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->text, "Can't open shop.");
  EXPECT_TRUE(e->tooltip.starts_with("fatal: not a git repository\n"));
  EXPECT_FALSE(h.ui().Find("open-error-update").has_value());
  // A single line that its room cuts can still be read whole.
  const std::string line = "Couldn't open the demo: unpack: mkdir " + std::string(300, 'd') +
                           "/ro/projects: read-only file system";
  // One line only: there is neither a detail nor a rest, so the tooltip has to repeat the line
  // itself.
  h.app().ctl().Err = line;
  h.Frame();
  e = h.ui().Find("open-error");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->tooltip, line);
}

// On a 900-pt page, with recents and without, a read-only data folder's
// words are drawn whole, down to their way out.
TEST_F(StartPage, AReadOnlyNoticeShowsItsWayOut) {
  const std::string words =
      "Tandrel can't keep its data for shop: the folder /home/someone/.local/share/tandrel/projects is read-only. "
      "Make it writable, or set TANDREL_DATA_DIR to a folder you can write.";
  // The notices are 816 wide with recents and 480 without, so the words wrap differently in the
  // two rounds.
  for (bool recents : {false, true}) {
    SCOPED_TRACE(recents ? "with recents" : "without recents");
    // Both rounds share the test's folder, so the data is cleared first; otherwise what one round
    // left there would carry over into the next.
    fs::remove_all(tmp_ / "data");
    fs::create_directories(tmp_ / "data");
    if (recents) {
      fs::create_directories(tmp_ / "shop");
      std::ofstream(tmp_ / "data/recents.json") << R"([{"path":)" << base::ToJson(std::string(tmp_ / "shop")).value()
                                                << R"(,"name":"shop","rootCommit":"c0","openedAt":"2026-01-02T03:04:05Z"}])";
    }
    ShellHarness h(tmp_, Options{}, true, {900, 600});
    h.app().ctl().Err = words;
    // The detail belongs in the tooltip: the text checked below must be the words alone.
    h.app().ctl().ErrDetail = "open /home/someone/.local/share/tandrel/projects/c0/project.db: read-only file system";
    h.Frame();
    h.Frame();
    auto e = h.ui().Find("open-error");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->text, words);
    // More than one line's room: the words wrap rather than end cut.
    const float one_line = theme::TextWidth(words, 13);
    // Guards the check after it: words that fitted on one line would show nothing about wrapping.
    ASSERT_GT(one_line, e->bounds.w);
    // Divides the width of the unwrapped words by the room they have. Words 1,200 wide in a room
    // of 500 need 2.4 lines, rounded up to 3, so the text must be at least 39 high.
    EXPECT_GE(e->bounds.h, 13.f * std::ceil(one_line / e->bounds.w)) << e->bounds.h;
  }
}

// An idle start page notices a recent folder deleted under it: it asks for
// its own frames, and the frames it asks for are the only ones drawn here.
TEST_F(StartPage, AnIdlePageNoticesADeletedFolderOnItsOwn) {
  ShellHarness h(tmp_);
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ASSERT_TRUE(h.Open(repo));
  // The start page shows only while no project is open; the folder just opened stays behind as its
  // recent card.
  h.app().CloseProject();
  h.Frame();
  // Waits until no look is under way, so that the page is known to have seen the folder in place
  // before it is deleted.
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().start().looks.looking.empty(); }, "the first look"));
  h.Frame();
  ASSERT_FALSE(h.ui().FindText("Folder not found").has_value());
  fs::remove_all(repo);
  // Goes on only by the frames the page asks for, and gives up after four rounds. The first may
  // draw with the look's answer still to come.
  for (int i = 0; i < 4 && !h.ui().FindText("Folder not found"); ++i) {
    auto ms = h.ui().tree().RebuildAfterMs();
    ASSERT_TRUE(ms.has_value()) << "the idle page asks for no frame";
    // 5001 is the 5 s between looks plus the millisecond the page adds; the 16 is leeway.
    ASSERT_LE(*ms, 5001.0 + 16);
    // The cast drops the fraction of a millisecond, so one is added back; otherwise the clock
    // could stop just short of the frame that is due.
    h.Advance(std::chrono::milliseconds(static_cast<int64_t>(*ms) + 1));
    ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().start().looks.looking.empty(); }, "the look"));
    // The look's answer is posted; the window draws after it.
    h.Frame();
  }
  EXPECT_TRUE(h.ui().FindText("Folder not found").has_value());
}

// A recent card follows its folder: a glance read in the background, then
// "Folder not found" within a look once the folder is deleted, with one
// word to the host and no redraws while nothing changes.
TEST_F(StartPage, RecentCardsFollowTheirFolders) {
  int onRecents = 0;
  Options opts;
  opts.OnRecents = [&] { ++onRecents; };
  ShellHarness h(tmp_, std::move(opts));
  // Atomic because the looks that count it run on threads of their own, while the test reads it
  // here.
  std::atomic<int> looks = 0;
  app::Glance seen{"1a2b3c4d5e", h.clock().Now() - 3h, 2};
  // The real look still decides whether the folder is gone. Only the glance is replaced, by one
  // with a known commit, age and count of comments.
  h.app().lookAt = [&](const app::Recent& r) {
    ++looks;
    lookResult got = lookAtRecent(r);
    if (!got.gone) got.glance = seen;
    return got;
  };
  int redraws = 0;
  h.app().SetRedraw([&] { ++redraws; });
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ASSERT_TRUE(h.Open(repo));  // the new recent project is looked at at once
  h.app().CloseProject();
  // More than the 5 s between looks, so the next frame is free to ask again.
  h.Advance(6s);
  // Opening and closing redraw too, so wait for the glance itself: under load
  // the look begun at the open can still be reading the folder here.
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().start().looks.glances.contains(repo); }, "the glance"));
  EXPECT_GT(redraws, 0);
  h.Frame();
  auto card = h.ui().Find("recent-" + repo);
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->label, "Open shop");
  EXPECT_TRUE(h.ui().FindText("Captured 3h ago · 1a2b3c4").has_value());
  EXPECT_TRUE(h.ui().FindText("2 open comments").has_value());
  // The button that removes a card belongs to gone folders only.
  EXPECT_FALSE(h.ui().Find("forget-" + repo).has_value());

  // The host may have been told already while the project was opened, so the deletion is measured
  // against this count.
  int before = onRecents;
  fs::remove_all(repo);
  // A look already under way may have seen the folder still there; the
  // page's next ask, 5 s on, sees it gone.
  for (int i = 0; i < 3 && onRecents == before; ++i) {
    h.Advance(6s);
    ASSERT_TRUE(h.loop().RunUntil(
        [&] { return onRecents > before || h.app().start().looks.looking.empty(); }, "the look"));
  }
  h.Frame();
  // Exactly one more: the host is told when the folder is found gone, and not again by the looks
  // that find the same.
  EXPECT_EQ(onRecents, before + 1);
  EXPECT_TRUE(h.ui().FindText("Folder not found").has_value());
  EXPECT_FALSE(h.ui().Find("recent-" + repo)->enabled);
  // The open comments go with the folder: a gone card must not go on showing them.
  EXPECT_FALSE(h.ui().FindText("2 open comments").has_value());

  // Taken once the page has settled, so whatever comes on top of these counts is the work of the
  // three looks below.
  int quiet = redraws, looked = looks;
  for (int i = 0; i < 3; ++i) {
    h.Advance(6s);
    ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().start().looks.looking.empty(); }, "the look"));
  }
  // The looks did run, so the unchanged counts after this mean that an answer equal to the last
  // one causes no redraw and no word to the host.
  EXPECT_GT(looks.load(), looked);
  EXPECT_EQ(redraws, quiet);
  EXPECT_EQ(onRecents, before + 1);

  ASSERT_TRUE(h.ui().Click("forget-" + repo));
  h.Frame();
  EXPECT_FALSE(h.ui().Find("recent-" + repo).has_value());
}

// The glance of a recent card is read from the project's own store, and
// agrees with what the sqlite3 shell reads there.
TEST_F(StartPage, ARecentCardsGlanceIsReadFromItsStore) {
  namespace storetest = store::storetest;
  ShellHarness h(tmp_);
  std::string repo = tmp_ / "shop";
  std::string root = app::testing::MakeRepo(repo);
  // The store's place follows from the root commit. The same root is handed to `remember` below,
  // and that is how the look finds this store.
  std::string db = paths::ProjectDB(root);
  fs::create_directories(fs::path(db).parent_path());
  {
    // The store lives in a scope of its own and is closed at its end, so everything is written and
    // released before the look reads the file.
    auto ctx = base::Background();
    auto st = store::Store::OpenAt(ctx, db, paths::ProjectDir(root) + "/blobs/sha256");
    ASSERT_TRUE(st) << st.error().Message();
    store::Batch b;
    b.Steps = {storetest::makeStep({"s1", "r1", 1, "", "", "f1", ""})};
    b.Frames = {storetest::makeFrame({"f1", "r1", "s1", "after"})};
    auto run = storetest::makeRun("r1", "web", "typed-only");
    // A full commit of forty digits; the card must show its first seven.
    run.Commit = "1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d";
    run.WallStart = "2026-01-02T00:04:05.000000000Z";  // 3 h before the fake clock's start
    ASSERT_TRUE(storetest::landRun(ctx, **st, run, b));
    // Two comments on the one frame, neither of them resolved or dismissed, so the pill has to say
    // two.
    ASSERT_TRUE(storetest::addComment(ctx, **st, "c1", "f1", "", ""));
    ASSERT_TRUE(storetest::addComment(ctx, **st, "c2", "f1", "", ""));
    ASSERT_TRUE((*st)->Close());
  }
  // Adds the recent entry without opening the project. The wait after it draws no frame, so the
  // look has to start from this call.
  h.app().ctl().remember(repo, "shop", root);
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().start().looks.glances.contains(repo); }, "the glance"));
  h.Frame();
  EXPECT_TRUE(h.ui().FindText("Captured 3h ago · 1a2b3c4").has_value());
  EXPECT_TRUE(h.ui().FindText("2 open comments").has_value());
  // Counts in the shell by the rule for an open comment: neither resolved nor dismissed.
  EXPECT_EQ(gitx::testing::ShOut(tmp_ / "", "sqlite3 '" + db +
                                                "' \"select count(*) from comments where status not in "
                                                "('resolved', 'dismissed')\""),
            "2");
}

// A path is gone only when its status can't be read. The FIFO and the plain file exist and so
// aren't gone, though neither is a folder; the looping link, the overlong name and the missing
// path are.
TEST_F(StartPage, BadFoldersAreNotFoundWithoutBlocking) {
  std::string fifo = tmp_ / "fifo";
  // Opening a FIFO for reading blocks until someone writes to it, so a look that opened the path
  // would hang the test here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string loop = tmp_ / "loop";
  // A link to itself: following it fails, and so does its status.
  fs::create_symlink(loop, loop);
  std::string file = tmp_ / "file";
  gitx::testing::WriteFile(file, "x");
  struct Case {
    std::string path;
    bool gone;
  } cases[] = {
      {fifo, false}, {loop, true}, {file, false}, {"/" + std::string(4096, 'a'), true}, {tmp_ / "none", true},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters so that the overlong path doesn't flood a failure's output.
    SCOPED_TRACE(c.path.substr(0, 80));
    // No store exists for this root, so even a path that is there has no glance to give.
    auto got = lookAtRecent({c.path, "x", "no-such-root", ""});
    EXPECT_EQ(got.gone, c.gone);
    EXPECT_FALSE(got.glance.has_value());
  }
}

TEST_F(StartPage, AHungLookIsLeftBehindAtShutdown) {
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  // Held by pointer so that the test chooses when the harness goes: after the hung look has been
  // released.
  auto h = std::make_unique<ShellHarness>(tmp_);
  std::promise<void> started, release;
  // A shared future can be copied, so the look holds one of its own to wait on.
  auto released = release.get_future().share();
  h->app().lookAt = [&, released](const app::Recent&) {
    // A promise can be set only once, so a second look at the same folder would throw here. The
    // test thus relies on there being at most one look per folder at a time.
    started.set_value();
    released.wait();
    return lookResult{};
  };
  ASSERT_TRUE(h->Open(repo));
  started.get_future().wait();
  h->app().CloseProject();
  h->Advance(6s);  // the page asks again; the folder is still being looked at
  EXPECT_TRUE(h->app().start().looks.looking.contains(repo));
  // The clock belongs to the harness, so the thread that uses this pointer is joined before the
  // harness is reset.
  auto clock = &h->clock();
  std::atomic<bool> done = false;
  std::jthread advance([clock, &done] {
    // The shutdown's limit runs on the fake clock: move it on until it ends.
    while (!done.load()) {
      clock->Advance(1s);
      std::this_thread::yield();
    }
  });
  // Has to return although the look is still blocked: it waits up to its limit and then leaves
  // that look behind.
  h->app().Shutdown();
  done = true;
  advance.join();
  // Released only after Shutdown has returned, so the look was hanging all the while; its late
  // result must then do no harm.
  release.set_value();
  h.reset();
}

}  // namespace
}  // namespace tandrel::ui::shell
