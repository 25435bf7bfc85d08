/*
 * Checks how raw tool checks turn into rows, how rows from several doctors merge, and which words
 * they give for what blocks a capture or needs a fix. The plain tests build checks and rows by
 * hand and call the functions directly. Model tests that replace a doctor put their callback into
 * the options before these move into NewApp, then open a folder or ask for a check. Background
 * results reach the app through the fixture's loop, so those tests run the loop until the wanted
 * state shows before they read it.
 */
#include "app/capture/capturing.h"
#include "app/capture/doctor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <filesystem>

#include "app/root/app.h"
#include "app/testing/fixtures.h"
#include "base/json_codec.h"
#include "gitx/command.h"
#include "toolenv/toolenv.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;
using testing::ModelTest;

// The last two texts are source, then found, while doctorRow takes found, then state. Calls of the
// same shape therefore fill other fields: a fifth argument is Found here and State there.
toolenv::Check check(std::string id, std::string status, bool blocking = false, std::string source = "",
                     std::string found = "") {
  toolenv::Check c;
  c.ID = std::move(id);
  c.Status = std::move(status);
  c.Blocking = blocking;
  c.Source = std::move(source);
  c.Found = std::move(found);
  return c;
}

DoctorRow doctorRow(std::string id, std::string status, bool blocking = false, std::string found = "",
              std::string state = "") {
  DoctorRow r;
  r.ID = std::move(id);
  r.Status = std::move(status);
  r.Blocking = blocking;
  r.Found = std::move(found);
  r.State = std::move(state);
  return r;
}

// Keeps the row order, so a comparison with a list checks the display order as well as which rows
// are there.
std::vector<std::string> ids(const std::vector<DoctorRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.ID);
  return out;
}

TEST(Doctor, MachineRowsInDisplayOrderThenFailingOthers) {
  toolenv::Report r;
  r.OK = false;
  r.Disabled = {"Android capture"};
  // The checks come in another order than the rows should. Of the two ids outside the machine
  // order, foo fails and is put last, while bar is ok and gets no row.
  r.Checks = {check("foo", "fail"), check("bar", "ok"), check("java", "ok", false, "JAVA_HOME"),
              check("git", "ok", false, "launch PATH, no login environment"), check("adb", "fail", true, "ANDROID_HOME")};
  Doctor d = summarize(r);
  EXPECT_TRUE(d.Ran);
  EXPECT_FALSE(d.Running);
  EXPECT_FALSE(d.OK);
  EXPECT_EQ(d.Disabled, r.Disabled);
  EXPECT_EQ(ids(d.Rows), (std::vector<std::string>{"git", "java", "adb", "foo"}));
  EXPECT_EQ(d.Rows[0].Source, "from the app's own PATH, since your login shell gave none");
  EXPECT_EQ(d.Rows[1].Source, "from JAVA_HOME");
  EXPECT_EQ(d.Rows[2].Source, "");  // only ok checks say where they were found
  toolenv::Check fixed = check("adb", "fail");
  // rowOf splits a command fix in two: the text goes to Fix, and Command marks it as a command.
  fixed.Fix = toolenv::CommandFix("sdkmanager platform-tools");
  DoctorRow fr = rowOf(fixed);
  EXPECT_TRUE(fr.Command);
  EXPECT_EQ(fr.Fix, "sdkmanager platform-tools");
  // A source without words of its own comes back unchanged.
  EXPECT_EQ(sourceWords("somewhere else"), "somewhere else");
}

TEST(Doctor, IOSCaptureIsOneRowWithNothingToFix) {
  toolenv::Report r;
  // Off is neither ok nor a failure: the row stays in the list with its reason in Found, but
  // toolLines makes no line of it.
  toolenv::Check ios = check("ios", "off", false, "", "Can't run on Linux");
  r.Checks = {check("git", "ok"), check("adb", "fail"), ios, check("claude", "warn")};
  Doctor d = summarize(r);
  EXPECT_EQ(ids(d.Rows), (std::vector<std::string>{"git", "adb", "ios", "claude"}));
  EXPECT_EQ(d.Rows[2].Status, kStatusOff);
  EXPECT_EQ(d.Rows[2].Found, "Can't run on Linux");
  EXPECT_EQ(d.Rows[2].Fix, "");
  // Only the tools that can be mended are lines to fix.
  std::vector<std::string> words;
  // Four rows give two lines: git is ok and ios is off, which leaves adb and claude, whose warn
  // status counts as something to fix.
  for (const ToolLine& l : toolLines(d.Rows, ToolWords)) words.push_back(l.Words);
  EXPECT_EQ(words, (std::vector<std::string>{"Android SDK not found", "Claude Code not found"}));
  EXPECT_EQ(sourceWords(toolenv::kSourceDefaultAndroidSdk), "from the default SDK folder, ~/Android/Sdk");
}

TEST(Doctor, WordsForWhatBlocks) {
  struct Case {
    std::string name;
    std::vector<DoctorRow> rows;
    bool ok;
    std::string words;
  };
  // A blocking row counts at warn as well as at fail, and a failing row that isn't blocking leaves
  // the result ok. Rows with a State are worded apart from the missing ones, which come first. In
  // the last case three rows block: the seed folder is named as missing, PostgreSQL with its
  // state, and redis is left as the 1 more.
  const Case cases[] = {
      {"nothing", {doctorRow("git", "ok", true)}, true, ""},
      {"one missing", {doctorRow("git", "fail", true)}, false, "Missing Git"},
      {"two missing", {doctorRow("git", "fail", true), doctorRow("adb", "warn", true)}, false, "Missing Git and Android SDK"},
      {"three missing", {doctorRow("git", "fail", true), doctorRow("adb", "fail", true), doctorRow("java", "fail", true)}, false,
       "Missing Git and 2 more"},
      {"not blocking", {doctorRow("node", "fail", false)}, true, ""},
      {"a state", {doctorRow("postgres", "fail", true, "", "isn't running")}, false, "PostgreSQL isn't running"},
      {"states and a missing one",
       {doctorRow("postgres", "fail", true, "", "isn't running"), doctorRow("redis", "fail", true, "", "isn't running"),
        doctorRow("seed folder", "fail", true)},
       false, "Missing Seed folder; PostgreSQL isn't running and 1 more to fix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDoctor d;
    d.Ran = true;
    d.Rows = c.rows;
    EXPECT_EQ(d.blocking(), std::make_pair(c.ok, c.words));
  }
  // A doctor that has not run blocks nothing.
  EXPECT_EQ(ProjectDoctor{}.blocking(), std::make_pair(true, std::string()));
  // checks, when present, is what readiness reads.
  ProjectDoctor shown;
  shown.Ran = true;
  // Rows stays empty here, so the missing Git can come only from checks.
  shown.checks = std::vector<DoctorRow>{doctorRow("git", "fail", true)};
  EXPECT_EQ(shown.blocking(), std::make_pair(false, std::string("Missing Git")));
}

TEST(Doctor, ReadyForTools) {
  ProjectDoctor d;
  d.Ran = true;
  d.OK = false;
  d.Rows = {doctorRow("git", "ok"), doctorRow("node", "fail")};
  using P = std::pair<bool, std::string>;
  // Only the tools asked for count, so git is ready although node fails and the doctor as a whole
  // is not OK.
  EXPECT_EQ(d.ready({"git"}), P(true, ""));
  EXPECT_EQ(d.ready({"git", "node"}), P(false, "Missing Node"));
  // Ruby has no row at all and still counts as missing. The names follow the order asked.
  EXPECT_EQ(d.ready({"ruby", "node"}), P(false, "Missing Ruby and Node"));
  // With no tool named, the doctor's own OK decides, and there is no name to put into the words.
  EXPECT_EQ(d.ready({}), P(false, "Missing a tool"));
  d.OK = true;
  EXPECT_EQ(d.ready({}), P(true, ""));
  EXPECT_EQ(ProjectDoctor{}.ready({"git"}), P(true, ""));
}

TEST(Doctor, MergesKeepTheBaseRows) {
  ProjectDoctor a, b;
  a.Ran = true;
  a.OK = true;
  a.Scope = "all";
  a.Rows = {doctorRow("git", "ok"), doctorRow("node", "fail")};
  b.Ran = false;
  b.OK = false;
  b.Rows = {doctorRow("node", "ok"), doctorRow("postgres", "fail")};
  b.checks = std::vector<DoctorRow>{doctorRow("node", "ok"), doctorRow("postgres", "fail"), doctorRow("redis", "ok")};
  ProjectDoctor m = mergeDoctors(a, b);
  // Ran holds although b never ran, whereas one side that isn't OK is enough to make the merge not
  // OK.
  EXPECT_TRUE(m.Ran);
  EXPECT_FALSE(m.OK);
  EXPECT_EQ(m.Scope, "all");
  EXPECT_EQ(ids(m.Rows), (std::vector<std::string>{"git", "node", "postgres"}));
  // Both sides have a node row, and the base's fail wins over the other's ok.
  EXPECT_EQ(m.Rows[1].Status, "fail");
  ASSERT_TRUE(m.checks.has_value());
  // Only b has checks, yet the merged list begins with git and node: a's rows stand in for the
  // checks it lacks.
  EXPECT_EQ(ids(*m.checks), (std::vector<std::string>{"git", "node", "postgres", "redis"}));
  EXPECT_FALSE(mergeDoctors(a, a).checks.has_value());
  // The map sorts its keys, so a comes before b whatever order the options were given in. NUL
  // bytes part the fields, hence the explicit length: 4 for seed and 2 for each of the four fields
  // after it make 12. The literal is split because a NUL escape followed by a digit would read as
  // one octal escape.
  EXPECT_EQ(doctorQuestion("seed", {{"b", "2"}, {"a", "1"}}), std::string("seed\0a\0" "1\0b\0" "2", 12));
}

TEST(Doctor, ToolLines) {
  struct Case {
    std::string name;
    std::vector<DoctorRow> rows;
    std::vector<std::string> words;
  };
  // The blocking adb line comes before node although its row is later. Node has a version in
  // Found, so it needs a fix rather than being not found; a Found of blanks alone counts as empty.
  const Case cases[] = {
      {"blocking first, ok rows give none",
       {doctorRow("git", "ok"), doctorRow("node", "warn", false, "v16"), doctorRow("adb", "fail", true, "not found")},
       {"Android SDK not found", "Node needs a fix"}},
      {"white space only", {doctorRow("bun", "fail", false, " \t ")}, {"Bun not found"}},
      {"nothing wrong", {doctorRow("git", "ok")}, {"Ready to capture"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words;
    for (const auto& l : toolLines(c.rows, toolWords)) words.push_back(l.Words);
    EXPECT_EQ(words, c.words);
  }
  // No rows at all also means ready: toolLines gives one line that isn't marked as a problem.
  auto ready = toolLines({}, toolWords);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_FALSE(ready[0].Problem);
  // A walk's lines use the cores' names; a scope's the tools'.
  ProjectDoctor walk;
  walk.Ran = true;
  walk.Scope = "checkout";
  walk.Rows = {doctorRow("postgres", "fail", true, "", "isn't running")};
  EXPECT_EQ(walk.ToolLines()[0].Words, "PostgreSQL isn't running");
  walk.Scope = "rails";
  EXPECT_EQ(walk.ToolLines()[0].Words, "postgres isn't running");
  // A doctor that hasn't run gives no line, not even the ready one, so a check still to come isn't
  // shown as passed.
  EXPECT_TRUE(ProjectDoctor{}.ToolLines().empty());
  EXPECT_TRUE(ProjectTools{}.ToolLines().empty());
}

TEST(Doctor, ChecksForMarkerFiles) {
  base::testing::TempDir tmp;
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> want;
  };
  // Ruby tools come before Node tools, and config/application.rb calls for the Ruby ones without a
  // Gemfile.
  const Case cases[] = {
      {{}, {}},
      {{"package.json", "Gemfile"}, {"ruby", "bundle", "node", "bun"}},
      {{"settings.gradle", "gradlew"}, {"gradlew", "adb", "emulator"}},
      {{"config/application.rb"}, {"ruby", "bundle"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    std::string dir = tmp / std::to_string(n++);
    fs::create_directories(dir);
    // The files are empty, so their names alone decide. A folder for each case keeps one case's
    // markers out of the next.
    for (const auto& f : c.files) gitx::testing::WriteFile(dir + "/" + f, "");
    EXPECT_EQ(checksFor(dir), c.want);
  }
}

class DoctorModelTest : public ModelTest {
 protected:
  std::string repo_;
};

// The tools a capture question lists for each target, from this machine's
// own doctor: an Android target's (the walk-by-hand question's) name no iOS
// tool; an iOS target's name iOS capture once, as a row that can't run here.
TEST_F(DoctorModelTest, OnlyAnIOSTargetListsIOSCapture) {
  Options opts;
  // Runs the real checks, so which tools are found depends on the machine.
  opts.Doctor = [](std::string_view scope, std::string_view root) { return toolenv::Doctor(scope, root); };
  App& app = NewApp(std::move(opts));
  repo_ = tmp_ / "shop";
  testing::MakeRepo(repo_);
  OpenAndWait(repo_);
  ASSERT_NE(app.Project(), nullptr);
  Project& p = *app.Project();
  coreproc::Core mirror;
  auto m = std::make_shared<coreproc::Manifest>();
  m->ID = "mirror";
  mirror.Manifest = m;
  // One doctor result serves both targets, so the difference in their iOS rows must come from
  // describeTargets.
  const ProjectDoctor tools = app.projectDoctor(&mirror, p.Root);
  const auto targets = p.capturing().describeTargets(
      mirror, {{"android-mirror", "", "android", "mirror"}, {"ios-mirror", "", "ios", "mirror"}}, tools);
  ASSERT_EQ(targets.size(), 2u);
  struct Case {
    std::string_view platform;
    long ios_rows;
  };
  for (size_t i = 0; i < targets.size(); ++i) {
    const Case c = i == 0 ? Case{"android", 0} : Case{"ios", 1};
    SCOPED_TRACE(c.platform);
    std::vector<std::string> shown;
    for (const DoctorRow& r : targets[i].Tools.Rows) {
      // Only rows that aren't ok are counted. The single ios row expected below therefore needs a
      // machine where iOS capture is not ok.
      if (r.Status != toolenv::kStatusOK) shown.push_back(r.ID);
    }
    for (std::string_view tool : {"simctl", "xcodebuild", "quillon"}) {
      EXPECT_EQ(std::count(shown.begin(), shown.end(), tool), 0) << tool;
    }
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "ios"), c.ios_rows) << ::testing::PrintToString(shown);
  }
}

TEST_F(DoctorModelTest, ProjectAndWalkDoctors) {
  Options opts;
  std::vector<std::string> asked;
  opts.Doctor = [&](std::string_view scope, std::string_view root) {
    asked.push_back(std::string(scope) + " " + std::string(root));
    toolenv::Report r;
    r.OK = true;
    r.Checks = {check("login-env", "ok"), check("node", "ok"), check("bun", "fail", true)};
    return r;
  };
  opts.WalkDoctor = [](std::string_view walk, const base::JsonValue& params) -> base::Result<coreproto::DoctorResult> {
    // Returns before the check on params, since the broken walk is asked without options.
    if (walk == "broken") return base::Fail(base::Error("core exited"));
    EXPECT_EQ(params.dump(), R"({"seed":"/s"})");
    coreproto::DoctorResult r;
    r.Checks = {{"postgres", "error", "isn't running", "", true, "brew services start postgresql"},
                {"redis", "ok", "7.2", "", true, ""}};
    return r;
  };
  App& app = NewApp(std::move(opts));
  coreproc::Core web;
  auto m = std::make_shared<coreproc::Manifest>();
  m->ID = "nextjs";
  web.Manifest = m;
  ProjectDoctor d = app.projectDoctor(&web, "/r");
  EXPECT_EQ(d.Scope, "web");
  // login-env is ok and left out of Rows, while checks keeps all three results of the report.
  EXPECT_EQ(ids(d.Rows), (std::vector<std::string>{"node", "bun"}));
  ASSERT_TRUE(d.checks.has_value());
  EXPECT_EQ(d.checks->size(), 3u);
  // Without a core the scope is all, and node, being ok, gets no row.
  ProjectDoctor all = app.projectDoctor(nullptr, "/r");
  EXPECT_EQ(ids(all.Rows), (std::vector<std::string>{"bun"}));
  // Compared before a project opens, since opening one asks this doctor again.
  EXPECT_EQ(asked, (std::vector<std::string>{"web /r", "all /r"}));

  repo_ = tmp_ / "shop";
  testing::MakeRepo(repo_);
  OpenAndWait(repo_);
  ASSERT_NE(app.Project(), nullptr);
  Project& p = *app.Project();
  ProjectDoctor w = p.capturing().walkDoctor(base::Background(), nullptr, "checkout", {{"seed", "/s"}});
  EXPECT_TRUE(w.Ran);
  EXPECT_FALSE(w.OK);
  ASSERT_EQ(w.Rows.size(), 2u);
  // The core's error status becomes fail, and its detail goes to State, which leaves Found empty.
  EXPECT_EQ(w.Rows[0].Status, "fail");
  EXPECT_EQ(w.Rows[0].State, "isn't running");
  EXPECT_EQ(w.Rows[0].Found, "");
  EXPECT_EQ(w.blocking(), std::make_pair(false, std::string("PostgreSQL isn't running")));
  ProjectDoctor b = p.capturing().walkDoctor(base::Background(), nullptr, "broken", {});
  ASSERT_EQ(b.Rows.size(), 1u);
  // A core that fails to answer becomes one blocking row, so the walk isn't taken for ready.
  EXPECT_EQ(b.Rows[0].ID, "doctor");
  EXPECT_TRUE(b.Rows[0].Blocking);
  EXPECT_EQ(b.Rows[0].Fix, "The core couldn't say what this walk needs.");
  // The opened project's tool check ran with the same doctor.
  ASSERT_TRUE(loop_.RunUntil([&] { return app.ProjectTools() && app.ProjectTools()->Ran; }, "the tool check"));
  EXPECT_EQ(app.ProjectTools()->Root, repo_);
  EXPECT_TRUE(app.ProjectTools()->Rows.empty());  // no marker files
  // The doctor reports a failing bun for this folder too, but without marker files the folder
  // calls for no tool, so bun doesn't count.
  EXPECT_EQ(app.ProjectTools()->ToolLines()[0].Words, "Ready to capture");
}

TEST_F(DoctorModelTest, TheToolCheckOfAFolderDoesNotOverlap) {
  Options opts;
  // Atomic because the doctor runs off the test's thread; run on it, the wait in the callback
  // would never end.
  std::atomic<int> runs = 0;
  base::Signal release;
  opts.Doctor = [&](std::string_view, std::string_view) {
    runs++;
    // Holds the first check open, so the second request is certain to arrive while it is running.
    release.Wait();
    toolenv::Report r;
    r.Checks = {check("node", "fail", true, "", "v12"), check("ruby", "ok"), check("adb", "fail", true)};
    return r;
  };
  App& app = NewApp(std::move(opts));
  const std::string dir = tmp_ / "web";
  fs::create_directories(dir);
  gitx::testing::WriteFile(dir + "/package.json", "{}");
  app.checkProjectTools(dir, "web");
  app.checkProjectTools(dir, "web");
  EXPECT_TRUE(app.ProjectTools()->Running);
  // Must come before the loop runs, or the check could not finish and the wait for Ran would fail.
  release.Raise();
  ASSERT_TRUE(loop_.RunUntil([&] { return app.ProjectTools()->Ran; }, "the tool check"));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(app.ProjectTools()->OK);
  // adb fails and blocks, yet package.json doesn't call for it. It does call for bun, but the
  // report has no such check, and no row is made up for it.
  EXPECT_EQ(ids(app.ProjectTools()->Rows), (std::vector<std::string>{"node"}));
}

TEST_F(DoctorModelTest, RefreshRunsOnceAtATimeAndSwitchesGitWhileNothingIsOpen) {
  // The real tool environment; git is the one it resolves.
  const std::string program = gitx::Program();
  // The git program is one setting for the whole process, so the old one is kept and put back.
  gitx::SetProgram("git");
  App& app = NewApp();
  app.RefreshDoctor();
  app.RefreshDoctor();
  EXPECT_TRUE(app.Doctor().Running);
  auto ran = loop_.RunUntil([&] { return app.Doctor().Ran; }, "the refresh", std::chrono::seconds(60));
  std::string switched = gitx::Program();
  // Put back before the assertion: a failed ASSERT leaves the test at once and would pass the
  // switched program on to later tests.
  gitx::SetProgram(program);
  ASSERT_TRUE(ran);
  EXPECT_EQ(loop_.Ran(), 1);  // one refresh posted one result
  EXPECT_FALSE(app.Doctor().Running);
  ASSERT_FALSE(app.Doctor().Rows.empty());
  EXPECT_EQ(app.Doctor().Rows[0].ID, "git");
  EXPECT_EQ(app.Doctor().Rows[0].Status, "ok");
  EXPECT_EQ(switched, toolenv::Resolve("git").Path);
  // While a project is open the git program stays.
  repo_ = tmp_ / "shop";
  testing::MakeRepo(repo_);
  OpenAndWait(repo_);
  // Back to the bare name, so that a switch during the second refresh would show.
  gitx::SetProgram("git");
  app.RefreshDoctor();
  // Ran was already true after the first refresh, so waiting for it could end at once; Running
  // tells when this one is over.
  ASSERT_TRUE(loop_.RunUntil([&] { return !app.Doctor().Running; }, "the refresh", std::chrono::seconds(60)));
  EXPECT_EQ(gitx::Program(), "git");
  gitx::SetProgram(program);
}

}  // namespace
}  // namespace tandrel::app
