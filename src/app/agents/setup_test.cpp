// Capture set-up in the model: when the page shows, where the capture files
// go, the brief as Markdown readers see it, its test command as a shell
// reads it, and the task file written into the repository.
#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/capture/setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/agents/run_book.h"
#include "app/review/task_ops.h"
#include "app/root/app.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"
#include "recorder/config.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;
using base::testing::ShellQuote;

// Checks capture set-up at two levels: plain tests call the functions that build words, folders,
// commands and the brief directly, while the SetupTest fixture opens a project on a fresh
// repository and drives its set-up record. The brief goes through a Markdown parser in node and
// the test command through Python's shlex, so those checks see what a reader or a shell would see.
// Fixture tests change the record through captureSetup() and read the result back, and where an
// answer arrives later they run loop_ until it shows.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The brief's level-two headings and its paragraphs, as commonmark parses it.
std::string outline(const std::string& markdown, const fs::path& dir) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before node reads it.
  std::ofstream(dir / "brief.md", std::ios::binary) << markdown;
  // Headings are printed at any depth, but paragraphs only when their parent is the document, so
  // text inside list items is left out. The text helper joins the literals under a node, which
  // drops link and code marks. A heading "## Never" comes out as "H2 Never".
  const std::string script =
      "const {Parser}=require('commonmark');const fs=require('fs');"
      "const doc=new Parser().parse(fs.readFileSync(process.argv[1],'utf8'));"
      "const w=doc.walker();let e;const out=[];"
      "const text=n=>{let s='';const v=n.walker();let x;while((x=v.next())){if(x.entering&&x.node.literal)s+=x.node.literal;}return s;};"
      "while((e=w.next())){if(!e.entering)continue;const n=e.node;"
      "if(n.type==='heading')out.push('H'+n.level+' '+text(n));"
      "else if(n.type==='paragraph'&&n.parent.type==='document')out.push('P '+text(n));}"
      "console.log(out.join('\\n'));";
  // With node -e, the first argument after the script is process.argv[1], here the path of
  // brief.md. NODE_PATH lets require find commonmark whatever the working folder is.
  auto ran = base::testing::Run("NODE_PATH=" + ShellQuote(TANDREL_NODE_MODULES) + " node -e " + ShellQuote(script) +
                                " " + ShellQuote((dir / "brief.md").string()));
  // An EXPECT is used because the ASSERT macros return without a value and can't stand in a
  // function that returns a string. After a failure the caller still gets whatever was printed.
  EXPECT_EQ(ran.Status, 0) << ran.Stdout;
  return ran.Stdout;
}

// Keeps the order of the text and cuts the prefix off, so "H2 Never" with the prefix "H2 " gives
// "Never". The space in the prefix belongs to it; without it each result would start with one.
std::vector<std::string> linesStarting(const std::string& text, std::string_view prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

TEST(SetupWords, ChecksInOneLine) {
  struct Case {
    const char* name;
    SetupCheck check;
    std::string words, journeys;
  };
  // The numbers are Journeys, Walked and States, in that order. The "of" form needs Walked to be
  // at least Journeys and above zero: 2 and 1,234 give "2 of 1,234 runs", while 2 and 1 give plain
  // "2 runs". In the "of" form the noun follows the total.
  const Case cases[] = {
      {"failed with no lines", {false, 0, 0, 0, {}, ""}, "Capture test failed: 0 issues", "0 runs passed"},
      {"failed with one", {false, 0, 0, 0, {"x"}, ""}, "Capture test failed: 1 issue", "0 runs passed"},
      {"one run, many steps", {true, 1, 1, 1200, {}, ""}, "Capture passed: 1 run, 1,200 steps", "1 of 1 run passed"},
      {"walked fewer", {true, 2, 1, 3, {}, ""}, "Capture passed: 2 runs, 3 steps", "2 runs passed"},
      {"walked more", {true, 2, 1234, 3, {}, ""}, "Capture passed: 2 runs, 3 steps", "2 of 1,234 runs passed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.check.Words(), c.words);
    EXPECT_EQ(c.check.JourneyWords(), c.journeys);
  }
}

TEST(SetupFolders, CaptureDirFollowsWrittenTo) {
  // An empty second argument means .tandrel under the work folder, and "app" means the sidecar
  // folder keyed by the first argument. An absolute path is taken as it is, so the work folder
  // plays no part in the last two cases.
  EXPECT_EQ(captureDirIn("abc", "", "/work/tree"), "/work/tree/.tandrel");
  EXPECT_EQ(captureDirIn("abc", "app", "/work/tree"), recorder::SidecarDir("abc"));
  EXPECT_EQ(captureDirIn("abc", "/elsewhere/cap", "/work/tree"), "/elsewhere/cap");
}

TEST(SetupBriefText, TestCommandIsOneShellWordListWhateverTheHelperHolds) {
  struct Case {
    const char* name;
    std::string helper, dir;
    std::vector<std::string> want;
  };
  // An empty folder and ".tandrel" both leave --config out, and an empty helper falls back to the
  // bare name tandrel. The folder elsewhere must come back with /capture.json added, as one word
  // in spite of its space and quote.
  const Case cases[] = {
      {"no helper, own folder", "", ".tandrel", {"tandrel", "record", "run", "--project", "."}},
      {"spaces and a quote", "/opt/my tools/it's/tandrel", "", {"/opt/my tools/it's/tandrel", "record", "run",
                                                                  "--project", "."}},
      {"backslash and a folder elsewhere", "/b\\in/tandrel", "/cap it's/x",
       {"/b\\in/tandrel", "record", "run", "--project", ".", "--config", "/cap it's/x/capture.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = agenticCheckCommand(c.helper, c.dir);
    // shlex.split follows POSIX shell quoting, so an unquoted space would split a word and an
    // unquoted backslash would vanish. Words come back one to a line, which works as long as no
    // case holds a line break.
    auto ran = base::testing::Run("python3 -c " +
                                  ShellQuote("import shlex,sys\nfor w in shlex.split(sys.argv[1]): print(w)") + " " +
                                  ShellQuote(line));
    ASSERT_EQ(ran.Status, 0);
    std::vector<std::string> words;
    std::istringstream in(ran.Stdout);
    for (std::string w; std::getline(in, w);) words.push_back(w);
    EXPECT_EQ(words, c.want) << line;
  }
}

TEST(SetupBriefText, CheckPromptSendsTheFailuresAndTheCommand) {
  // The whole prompt is compared, so the order of the failures, the blank lines and the fenced
  // command are all fixed here. The command is passed in already built and must appear unchanged.
  SetupCheck failed{false, 0, 0, 0, {"exit status 1", "Error: boom"}, "t"};
  EXPECT_EQ(checkPrompt(failed, "tandrel record run --project ."),
            "Tandrel tested your capture script and it failed:\n\n- exit status 1\n- Error: boom\n\n"
            "Run this to see the full failure output:\n\n```sh\ntandrel record run --project .\n```\n\n"
            "Fix these issues and end your turn; Tandrel will test again.\n");
}

// Gives each test its own temporary folder, where outline writes brief.md for the parser.
class SetupBriefMarkdown : public ::testing::Test {
 protected:
  base::testing::TempDir tmp_;
};

TEST_F(SetupBriefMarkdown, AnEmptyFormGivesExactlyTheFixedSections) {
  // Only the project's name is filled in, so whatever sections appear are the ones the brief has
  // without any form notes, hosts or reading list.
  const std::string brief = writeAgenticBrief(".tandrel", {}, BriefInputs{"Shop", "", "", {}, "", {}});
  const std::string got = outline(brief, fs::path(tmp_.Path()));
  EXPECT_EQ(linesStarting(got, "H1 "), std::vector<std::string>{"Set up Tandrel capture for Shop"});
  EXPECT_EQ(linesStarting(got, "H2 "),
            (std::vector<std::string>{"The project", "Phase 1: Explore and record live",
                                      "Phase 2: Crystallize for fast deterministic replay", "Never", "Test"}));
  bool loopback = false;
  // One paragraph is enough to set the flag, but the absolute path advice must be missing from all
  // of them, because the capture folder is the project's own .tandrel. The next test uses a folder
  // elsewhere and expects that advice.
  for (const std::string& p : linesStarting(got, "P ")) {
    loopback = loopback || p.starts_with("The browser proxy allows loopback hosts only.");
    EXPECT_EQ(p.find("absolute path"), std::string::npos) << p;
  }
  EXPECT_TRUE(loopback) << got;
}

TEST_F(SetupBriefMarkdown, FormNotesReadingAndHostsBecomeTheirSections) {
  BriefInputs in{"Shop", "Next.js · TypeScript", "0123456789abcdef", {}, "/opt/t dir/tandrel", {{"Capturing a project", "/res/guides/capturing-a-project.md"}}};
  // The stray spaces and the blank line test the clean-up: this must become exactly two items, "1.
  // postgres" and "2. redis".
  in.Form.Services = "  postgres \n\n redis";
  in.Form.SignIn = "user@example.com / secret";
  in.Form.Journeys = "# checkout\n[x](http://e)";
  // Each line becomes a sentence starting with "Touch". The full stop already on the first line
  // must not be doubled, and the line of two spaces must not yield an empty sentence.
  in.Form.Never = "the billing page.\n  \nprod";
  const std::string dir = "/data/projects/k/capture";
  const std::string brief = writeAgenticBrief(dir, {"api.example.com", "cdn.example.com"}, in);
  const std::string got = outline(brief, fs::path(tmp_.Path()));
  // Sections from the form must land between the fixed ones in this order, with the reading list
  // last. Comparing the full list also catches a section that is missing or repeated.
  EXPECT_EQ(linesStarting(got, "H2 "),
            (std::vector<std::string>{"The project", "Phase 1: Explore and record live", "Services and dependencies",
                                      "Sign-in", "Journeys", "Phase 2: Crystallize for fast deterministic replay",
                                      "Never", "Test", "Read first"}));
  // The middle dot between the two technologies turns into a comma, and the commit is cut to its
  // first seven characters, 0123456.
  EXPECT_NE(brief.find("Next.js, TypeScript. Work at commit `0123456`. "), std::string::npos);
  EXPECT_NE(brief.find("1. postgres\n2. redis\n\n"), std::string::npos);
  // The person's notes stay the numbered items they are.
  EXPECT_NE(brief.find("1. # checkout\n2. [x](http://e)\n"), std::string::npos);
  EXPECT_NE(brief.find("Write credentials into committed files. Touch the billing page. Touch prod.\n"),
            std::string::npos);
  EXPECT_NE(brief.find("Approved external hosts for the browser proxy: `api.example.com`, `cdn.example.com`. "
                       "Loopback hosts are always allowed."),
            std::string::npos);
  EXPECT_NE(brief.find("reference it by its absolute path in `command`."), std::string::npos);
  // The helper's path holds a space and is quoted, while the folder needs no quotes and stays
  // bare. Since that folder is outside the project, --config has to name its capture.json.
  EXPECT_NE(brief.find("```sh\n'/opt/t dir/tandrel' record run --project . --config " + dir + "/capture.json\n```"),
            std::string::npos)
      << brief;
  EXPECT_NE(brief.find("- Capturing a project: `/res/guides/capturing-a-project.md`\n"), std::string::npos);
  // A commit of six characters or fewer is left out.
  in.Commit = "abcdef";
  EXPECT_EQ(writeAgenticBrief(".tandrel", {}, in).find("Work at commit"), std::string::npos);
}

// Holds the repository path that the tests build file names from; it is empty until openRepo has
// run.
class SetupTest : public testing::ModelTest {
 protected:
  // Call this first in a test. The repository has to exist on disk and the app has to be made
  // before the project can be opened.
  Project& openRepo() {
    repo_ = tmp_ / "shop";
    testing::MakeRepo(repo_);
    NewApp();
    return *OpenDetected(repo_);
  }
  std::string repo_;
};

TEST_F(SetupTest, NeedsSetupFollowsTheRecordTheRunAndTheConfiguration) {
  Project& p = openRepo();
  EXPECT_TRUE(p.captureSetup().NeedsSetup());
  p.captureSetup().SkipSetup();
  EXPECT_FALSE(p.captureSetup().NeedsSetup());
  p.captureSetup().ResumeSetup();
  EXPECT_FALSE(p.captureSetup().setup.open);  // nothing captures yet
  EXPECT_TRUE(p.captureSetup().NeedsSetup());
  // A capture configuration of its own makes the project capture.
  fs::create_directories(fs::path(repo_) / ".tandrel");
  std::ofstream(fs::path(repo_) / ".tandrel/capture.json")
      << R"({"schema":"tandrel.project-capture/1","command":["node","capture.mjs"]})";
  // The configuration is read while the loop runs, so the test waits for ProjectCapture() to be
  // set. The cases below all rest on a project that already captures.
  p.capturing().RefreshCaptureConfig();
  ASSERT_TRUE(loop_.RunUntil([&] { return p.capturing().ProjectCapture() != nullptr; }, "the configuration"));
  struct Case {
    const char* name;
    std::string step;
    bool run;
    bool want;
  };
  // For a project that captures, the steps "agent" and "check" still need the page, and "ready"
  // does only while a run is alive. The queued run must stay last: it is never taken off the
  // record, and the lines after the loop use it.
  const Case cases[] = {
      {"captures", "", false, false}, {"brief", "brief", false, false}, {"agent", "agent", false, true},
      {"check", "check", false, true}, {"ready", "ready", false, false}, {"queued run", "ready", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.captureSetup().SetSetupStep(c.step);
    if (c.run) {
      p.captureSetup().setup.run = std::make_shared<app::Run>();
      p.captureSetup().setup.run->RunView.State = "queued";
    }
    EXPECT_EQ(p.captureSetup().NeedsSetup(), c.want);
  }
  // The step is still "ready" here, so the finished state of the run alone turns the answer to
  // false.
  p.captureSetup().setup.run->RunView.State = "completed";
  EXPECT_FALSE(p.captureSetup().NeedsSetup());
  // Setting up again opens the page and starts over from "ready".
  p.captureSetup().ResumeSetup();
  EXPECT_TRUE(p.captureSetup().setup.open);
  EXPECT_EQ(p.captureSetup().Setup().Step, "");
  // The first case had the same empty step and gave false, so it is the open page that makes the
  // difference now.
  EXPECT_TRUE(p.captureSetup().NeedsSetup());
  p.captureSetup().SkipSetup();
  EXPECT_FALSE(p.captureSetup().setup.open);
  EXPECT_TRUE(p.captureSetup().Setup().Skipped);
}

TEST_F(SetupTest, APassedSetUpIsPlacedOnEveryStepUntilANewTestOrSetUpReplacesIt) {
  Project& p = openRepo();
  const std::string wt = tmp_ / "worktree";
  // The worktree has the set-up branch checked out beside the main folder, so a file written there
  // doesn't appear in repo_.
  gitx::testing::Sh(repo_, "git worktree add -q -b " + std::string(kSetupBranch) + " " + ShellQuote(wt));
  const SetupPlace uncommitted{"Capture is set up in " + wt +
                                   "/.tandrel, not committed to the branch tandrel/set-up-capture yet. Tandrel "
                                   "uses it once it is in this project.",
                               wt + "/.tandrel"};
  const SetupCheck passed{.Passed = true, .Journeys = 2, .Walked = 2, .States = 54};
  // Through the project: the run settled "ready" in its worktree, and the
  // person chooses to set capture up again and prepares the brief.
  p.captureSetup().editSetup([&](app::Setup& s) {
    s.Step = "ready";
    s.Folder = wt;
    s.Branch = std::string(kSetupBranch);
    s.Check = passed;
  });
  // The file is written but not committed, which is what the expected words say about the branch.
  gitx::testing::Sh(wt, "mkdir .tandrel && echo '{}' > .tandrel/capture.json");
  p.captureSetup().ResumeSetup();
  p.captureSetup().SetSetupStep("brief");
  // The words are worked out while the loop runs, so they are waited for and not read at once. The
  // step is "brief" by now, yet the passed test still counts.
  ASSERT_TRUE(loop_.RunUntil([&] { return p.captureSetup().SetupElsewhere() == uncommitted.Words; }, "the words"))
      << p.captureSetup().SetupElsewhere();
  EXPECT_EQ(p.captureSetup().SetupElsewhereFolder(), uncommitted.Folder);
  // Carrying the brief to an agent anew is a new set-up.
  p.captureSetup().CarrySetup();
  ASSERT_TRUE(loop_.RunUntil([&] { return p.captureSetup().SetupElsewhere().empty(); }, "no words"));

  const SetupCheck failed{.Failures = {"exit status 1"}};
  struct Case {
    const char* name;
    std::string step;
    std::optional<SetupCheck> check;
    bool captures;
    SetupPlace want;
  };
  // The place is reported only with a passed test and a project that doesn't capture yet, whether
  // the step is "ready", "brief" or empty. A failed or absent test gives an empty place, and so
  // does a project that captures already.
  const Case cases[] = {
      {"ready", "ready", passed, false, uncommitted},
      {"the first page again", "", passed, false, uncommitted},
      {"the brief again", "brief", passed, false, uncommitted},
      {"a new test failed", "check", failed, false, {}},
      {"a new run failed", "brief", failed, false, {}},
      {"a new run is under way", "agent", std::nullopt, false, {}},
      {"the project captures", "", passed, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The worktree and its capture.json stay the same for each case, so only the step, the test
    // result and the captures flag can change the answer. The direct call needs no loop.
    app::Setup s{.Step = c.step, .Folder = wt, .Branch = std::string(kSetupBranch), .Check = c.check};
    EXPECT_EQ(setupPlaceOf(base::Background(), s, repo_, p.RootCommit, c.captures, ""), c.want);
  }
}

TEST_F(SetupTest, BriefFollowsTheFormUnlessThePersonEditedIt) {
  Project& p = openRepo();
  EXPECT_EQ(p.captureSetup().briefCaptureDir(), ".tandrel");
  EXPECT_EQ(p.captureSetup().checkCommand().find("--config"), std::string::npos);
  // The fourth value is the journeys note and the last says where the files go. "app" moves the
  // capture folder from .tandrel to the sidecar folder of the root commit, which then brings
  // --config into the command.
  p.captureSetup().SetSetupForm("", "", "", "checkout", "", "app");
  const std::string sidecar = recorder::SidecarDir(p.RootCommit);
  EXPECT_EQ(p.captureSetup().briefCaptureDir(), sidecar);
  // With "app" chosen the work folder passed in has no effect, so any path must give the same
  // sidecar folder.
  EXPECT_EQ(p.captureSetup().SetupCaptureDir("/any/folder"), sidecar);
  EXPECT_NE(p.captureSetup().checkCommand().find(" --config " + sidecar + "/capture.json"), std::string::npos) << p.captureSetup().checkCommand();
  EXPECT_NE(p.captureSetup().SetupBrief().find("1. checkout"), std::string::npos);
  p.captureSetup().SetSetupBrief("my own brief");
  EXPECT_EQ(p.captureSetup().SetupBrief(), "my own brief");
  // An edit of nothing but white space counts as no edit, so the brief is built from the form
  // again.
  p.captureSetup().SetSetupBrief(" \n\t");
  EXPECT_NE(p.captureSetup().SetupBrief().find("# Set up Tandrel capture for "), std::string::npos);
}

TEST_F(SetupTest, TheTaskFileIsTheOnlyChangeInTheRepository) {
  Project& p = openRepo();
  auto path = p.tasks().WriteSetupTask();
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(*path, repo_ + "/agents/tasks/set-up-capture.md");
  EXPECT_EQ(slurp(*path), p.captureSetup().SetupBrief());
  // The mask leaves just the permission bits, so this demands read and write for the owner and
  // nothing for group or others.
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  auto status = base::testing::Run("git -C " + ShellQuote(repo_) + " status --porcelain --untracked-files=all");
  EXPECT_EQ(status.Stdout, "?? agents/tasks/set-up-capture.md\n");
  const app::Setup s = p.captureSetup().Setup();
  // Writing the file moves the record on as a run would, but Agent stays empty because no agent
  // was chosen.
  EXPECT_EQ(s.Step, "agent");
  EXPECT_EQ(s.Agent, "");
  EXPECT_EQ(s.Folder, repo_);
  EXPECT_NE(s.Started, "");
}

TEST_F(SetupTest, ALinkedTasksFolderIsRefusedAndNothingIsWrittenThroughIt) {
  Project& p = openRepo();
  const fs::path outside = tmp_ / "outside";
  struct Case {
    const char* name;
    std::string linked;  // the entry made a link to the outside folder
    std::string where;
  };
  // The first case links the top folder itself. The second links one level down, inside a real
  // agents folder, so a check of the first folder alone would miss it.
  for (const Case& c : {Case{"agents", "agents", "agents"}, Case{"tasks", "agents/tasks", "agents/tasks"}}) {
    SCOPED_TRACE(c.name);
    // Removing the tree deletes a link left by the case before, not the folder it points to, so
    // the outside folder is cleared on its own.
    fs::remove_all(fs::path(repo_) / "agents");
    fs::remove_all(outside);
    fs::create_directories(outside);
    // For "agents" the parent is the repository, which exists already; for "agents/tasks" this
    // makes the real agents folder that will hold the link.
    fs::create_directories((fs::path(repo_) / c.linked).parent_path());
    fs::create_symlink(outside, fs::path(repo_) / c.linked);
    auto path = p.tasks().WriteSetupTask();
    ASSERT_FALSE(path);
    EXPECT_NE(path.error().Message().find(c.where +
                                          " in the project is a link or a file, not a folder, so no task is "
                                          "written there"),
              std::string::npos)
        << path.error().Message();
    // An error alone would not show that the refusal came before the write, so the link's target
    // must be empty and the record must still be at its first step.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(p.captureSetup().Setup().Step, "");
  }
}

}  // namespace
}  // namespace tandrel::app
