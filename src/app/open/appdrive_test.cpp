// The built tandrel-appdrive, as end-to-end tests run it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"

namespace tandrel::app {
namespace {

// Processes whose environment holds the marker: what a run left behind.
int processesMarked(const std::string& marker) {
  int n = 0;
  DIR* proc = ::opendir("/proc");
  // When /proc cannot be opened the null handle ends the loop at once, and the count stays 0.
  while (const dirent* d = proc ? ::readdir(proc) : nullptr) {
    // Entries that are no process, such as "." or meminfo, have no environ below them, so the
    // stream fails to open and the text stays empty. The same holds for a process whose
    // environment may not be read.
    std::ifstream env(std::string("/proc/") + d->d_name + "/environ");
    std::stringstream s;
    s << env.rdbuf();
    // The entries of environ end in NUL, not a newline. A std::string search runs past those
    // bytes, so the marker is found wherever it stands.
    if (s.str().find(marker) != std::string::npos) ++n;
  }
  if (proc) ::closedir(proc);
  return n;
}

TEST(AppDrive, OpenSnapshotShutdownPrintsThreeLinesAndLeavesNoChild) {
  if (!base::testing::HaveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  base::testing::TempDir tmp;
  std::string repo = tmp / "shop";
  std::string root = testing::MakeRepo(repo);
  // Children inherit the environment, so the marker also reaches whatever the run starts. It is
  // set through env in the command alone, so this test's own process never holds it; the process
  // id keeps two test processes apart.
  std::string marker = "TANDREL_APPDRIVE_MARK=" + std::to_string(::getpid());
  auto q = base::testing::ShellQuote;
  // jq's // takes the first value that is neither null nor false: the root commit for open and
  // snapshot, and for shutdown the version or the milliseconds. With -c each action becomes one
  // line, which the count of three below rests on.
  std::string cmd = "env " + marker + " TANDREL_DATA_DIR=" + q(tmp / "data") + " TANDREL_CACHE_DIR=" +
                    q(tmp / "cache") + " " TANDREL_APPDRIVE " -- open " + q(repo) +
                    " -- snapshot -- shutdown | jq -c '[.action, .ok, .rootCommit // .version // .ms]'";
  auto ran = base::testing::Run(cmd);
  std::istringstream lines(ran.Stdout);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  // An ASSERT and not an EXPECT, since the lines below index into got.
  ASSERT_EQ(got.size(), 3u) << ran.Stdout;
  EXPECT_EQ(got[0], "[\"open\",true,\"" + root + "\"]");
  EXPECT_EQ(got[1], "[\"snapshot\",true,\"" + root + "\"]");
  // The last value differs from run to run, so only the start of the line is compared.
  EXPECT_TRUE(got[2].starts_with("[\"shutdown\",true,")) << got[2];
  EXPECT_EQ(processesMarked(marker), 0);
}

TEST(AppDrive, AReadOnlyDataFolderIsSaidInPlainWordsNamingTheFolder) {
  auto q = base::testing::ShellQuote;
  // Whether a mount namespace may be made depends on the rights of the user and the machine, so it
  // is tried for real and the test is skipped when it fails.
  if (base::testing::Run("unshare -m true 2>/dev/null && echo yes").Stdout != "yes\n") {
    GTEST_SKIP() << "no mount namespace to make a folder read-only in";
  }
  struct Case {
    std::string name;
    bool openedBefore;
  };
  // The two cases expect different folders in the message: data/projects/<root commit> for the
  // first, the data folder itself for the second.
  const Case cases[] = {{"a project opened before", true}, {"a project never opened", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made afresh for each case, or the second would find the store the first one left.
    base::testing::TempDir tmp;
    const std::string repo = tmp / "shop", data = tmp / "data";
    const std::string root = testing::MakeRepo(repo);
    std::filesystem::create_directories(data);
    const std::string env = "env TANDREL_DATA_DIR=" + q(data) + " TANDREL_CACHE_DIR=" + q(tmp / "cache") + " ";
    // Opening once while the folder can still be written makes the project's own folder there.
    // Without this the run below would name the data folder in both cases.
    if (c.openedBefore) {
      auto opened = base::testing::Run(env + TANDREL_APPDRIVE " --no-doctor -- open " + q(repo) + " -- shutdown");
      ASSERT_NE(opened.Stdout.find("\"ok\":true"), std::string::npos) << opened.Stdout;
    }
    // Where the store would go: its own folder when there is one, else the data folder.
    const std::string folder = c.openedBefore ? data + "/projects/" + root : data;
    // Runs cmd with the data folder read-only for that command alone: the folder is bound onto
    // itself to become a mount of its own, then remounted read-only inside a private namespace.
    // Unlike permission bits this also stops root, and it ends with the command, so the folder can
    // be removed afterwards. The paths are quoted twice because the whole script is itself one
    // argument of sh. The last line of the output is the exit status.
    auto readOnly = [&](const std::string& cmd) {
      return base::testing::Run("unshare -m sh -c " +
                                q("mount --bind " + q(data) + " " + q(data) + " && mount -o remount,bind,ro " + q(data) +
                                  " " + q(data) + " && " + env + cmd) +
                                " 2>&1; echo \"status $?\"");
    };
    auto app = readOnly(TANDREL_APPDRIVE " --no-doctor -- open " + q(repo));
    // Standard error is mixed in, so the JSON object is looked for at the start of a later line.
    // If it is already on the first line, find gives npos and line + 1 wraps to 0; the length then
    // comes out as the place of the first newline, and the first line is parsed.
    const size_t line = app.Stdout.find("\n{");
    // With exceptions off, text that is not JSON gives a discarded value, so the check below fails
    // and shows the whole output instead of throwing.
    auto got = base::JsonValue::parse(app.Stdout.substr(line + 1, app.Stdout.find('\n', line + 1) - line - 1), nullptr,
                                      false);
    ASSERT_TRUE(got.is_object()) << app.Stdout;
    EXPECT_EQ(got["error"], "Tandrel can't keep its data for shop: the folder " + folder +
                                " is read-only. Make it writable, or set TANDREL_DATA_DIR to a folder you can write.")
        << app.Stdout;
    // The technical line stays for the log and the tooltip.
    EXPECT_TRUE(got["detail"].get<std::string>().starts_with("store: " + folder + " is read-only")) << app.Stdout;
    // The run folder is never made, so this also holds that the store is refused before the
    // missing run is complained of.
    auto ingest = readOnly(TANDREL_PROGRAM " ingest --project " + q(repo) + " " + q(tmp / "run"));
    EXPECT_TRUE(ingest.Stdout.starts_with("tandrel ingest: store: " + folder +
                                          " is read-only, so Tandrel can't keep the project's data there; make it "
                                          "writable, or set TANDREL_DATA_DIR to a folder you can write: "))
        << ingest.Stdout;
    // The words after the message's last colon are left open; only its beginning and the exit
    // status are fixed.
    EXPECT_TRUE(ingest.Stdout.ends_with("status 1\n")) << ingest.Stdout;
  }
}

TEST(AppDrive, ANumberThatIsNoneIsAUsageErrorBeforeAnythingRuns) {
  base::testing::TempDir tmp;
  auto q = base::testing::ShellQuote;
  struct Case {
    std::string actions, error;
  };
  // Each case is refused for its own reason: letters, a unit after the digits (5s), an exponent
  // (1e3), an option with no value, or one number where two are needed. The second puts the bad
  // number in a later action, behind a snapshot that would print if actions ran as they were read.
  const Case cases[] = {
      {"sleep abc", "tandrel-appdrive: sleep: \"abc\" is not a whole number"},
      {"snapshot -- wait-version 2 --timeout 5s", "tandrel-appdrive: wait-version: \"5s\" is not a whole number"},
      {"wait-capture --timeout", "tandrel-appdrive: wait-capture: --timeout needs MS"},
      {"flow-picture h 1e3", "tandrel-appdrive: flow-picture: \"1e3\" is not a whole number"},
      {"fit 10 abc", "tandrel-appdrive: fit: \"abc\" is not a number"},
      {"fit 10x 20", "tandrel-appdrive: fit: \"10x\" is not a number"},
      {"fit 10", "tandrel-appdrive: fit: needs W H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions);
    // The actions go in unquoted so that the shell splits them into words.
    auto ran = base::testing::Run("env TANDREL_DATA_DIR=" + q(tmp / "data") + " TANDREL_CACHE_DIR=" + q(tmp / "cache") +
                                  " " TANDREL_APPDRIVE " -- " + c.actions + " 2>&1; echo \"status $?\"");
    // The error must be the very first output, so a line printed by an earlier action fails the
    // case.
    EXPECT_TRUE(ran.Stdout.starts_with(c.error + "\nusage: ")) << ran.Stdout;
    EXPECT_TRUE(ran.Stdout.ends_with("status 2\n")) << ran.Stdout;
    // This is what the C++ runtime prints when an exception leaves main, as an uncaught one from a
    // number parser would.
    EXPECT_EQ(ran.Stdout.find("terminate called"), std::string::npos);
  }
}

// One run of four journeys: a scenario, two typed journeys extending it in
// turn, and a test; landed with the built tandrel.
constexpr std::string_view kJourneysTrace = R"({"type":"journey","id":"scenario/home","name":"Home","section":"Shop"}
{"type":"journey","id":"typed/cart/1","name":"Home \u2192 Cart","section":"Shop"}
{"type":"journey","id":"typed/pay/1","name":"Checkout \u2192 Pay","section":"Shop"}
{"type":"journey","id":"test/login","name":"Sign in","section":"Account","sourceRefs":[{"kind":"test","ref":"e2e/login.spec.ts#testLogIn","line":4}]}
{"type":"step","id":"h1","seq":1,"journey":"scenario/home","status":"passed","action":{"kind":"launch"}}
{"type":"step","id":"c2","seq":2,"journey":"typed/cart/1","status":"passed","replayPath":["h1"],"action":{"kind":"tap","target":{"label":"Cart"}}}
{"type":"step","id":"p3","seq":3,"journey":"typed/pay/1","status":"passed","replayPath":["h1","c2"],"action":{"kind":"tap","target":{"label":"Pay"}}}
{"type":"step","id":"l1","seq":4,"journey":"test/login","status":"passed"}
{"type":"end","status":"passed"}
)";

TEST(AppDrive, JourneyIndexSearchWayAndUnder) {
  base::testing::TempDir tmp;
  std::string repo = tmp / "shop";
  std::string root = testing::MakeRepo(repo);
  std::string head = base::testing::Run("git -C " + base::testing::ShellQuote(repo) + " rev-parse HEAD").Stdout;
  while (!head.empty() && head.back() == '\n') head.pop_back();
  ::mkdir((tmp / "run1").c_str(), 0755);
  {
    // The stream lives in a block of its own so that it is flushed and closed before ingest reads
    // the file.
    std::ofstream trace(tmp / "run1/trace.ndjson");
    // The commit is only known once the repository is made, so it is spliced between two raw
    // strings; the journeys follow on the next line.
    trace << R"({"type":"meta","schema":"tandrel.trace/1","run":"run1","commit":")" << head
          << R"(","facets":{"platform":"web"},"clock":{"wallStart":"2026-01-02T03:04:05Z","monoStart":0}})" << "\n"
          << kJourneysTrace;
  }
  auto q = base::testing::ShellQuote;
  std::string env = "TANDREL_DATA_DIR=" + q(tmp / "data") + " TANDREL_CACHE_DIR=" + q(tmp / "cache") + " ";
  // Ingest's own output is dropped, and "landed" appears only when it exits with 0.
  auto landed = base::testing::Run(env + TANDREL_PROGRAM " ingest --project " + q(repo) + " " + q(tmp / "run1") +
                                   " >/dev/null 2>&1 && echo landed");
  ASSERT_EQ(landed.Stdout, "landed\n");
  auto ran = base::testing::Run(env + TANDREL_APPDRIVE " -- open " + q(repo) +
                                " -- index-search 'log in' -- index-search LOGIN -- index-search 'pay checkout'"
                                " -- index-search '   ' -- way typed/pay/1 -- under typed/pay/1 -- under gone");
  std::istringstream lines(ran.Stdout);
  std::vector<base::JsonValue> got;
  for (std::string l; std::getline(lines, l);) got.push_back(base::JsonValue::parse(l));
  // One line for open and seven for the queries, so got[0] is open and the first search is got[1].
  ASSERT_EQ(got.size(), 8u) << ran.Stdout;
  auto found = [&](size_t i) {
    std::vector<std::string> ids;
    for (const auto& j : got[i]["found"]) ids.push_back(j["id"].get<std::string>());
    return ids;
  };
  // The journey's name is "Sign in"; the words searched for stand only in its id and its test
  // reference.
  EXPECT_EQ(found(1), std::vector<std::string>{"test/login"});
  // The folder e2e/ and the part from # on are left out of the reference, and its line, 4, is
  // added.
  EXPECT_EQ(got[1]["found"][0]["test"], "login.spec.ts:4");
  EXPECT_EQ(found(2), std::vector<std::string>{"test/login"});
  // The name reads "Checkout → Pay", so the words match in either order.
  EXPECT_EQ(found(3), std::vector<std::string>{"typed/pay/1"});
  // A search of blanks finds nothing, not everything.
  EXPECT_EQ(found(4), std::vector<std::string>{});
  // The way starts at the journey asked for and climbs to its root. It follows from the replay
  // path of step p3: c2 belongs to typed/cart/1 and h1 to scenario/home.
  EXPECT_EQ(got[5]["way"], (base::JsonValue{"typed/pay/1", "typed/cart/1", "scenario/home"}));
  EXPECT_EQ(got[6]["under"], "typed/cart/1");
  // Under its parent the journey is shown without the part before the arrow: "Checkout → Pay"
  // becomes "→ Pay".
  EXPECT_EQ(got[6]["name"], "\u2192 Pay");
  // An unknown id still prints its line, with empty values.
  EXPECT_EQ(got[7]["under"], "");
  EXPECT_EQ(got[7]["name"], "");
}

TEST(AppDrive, WriteRunsAnOperationOfTheWriteInterfaceThenReloads) {
  if (!base::testing::HaveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  base::testing::TempDir tmp;
  std::string repo = tmp / "shop";
  testing::MakeRepo(repo);
  auto q = base::testing::ShellQuote;
  // jq shows the made epic's name, else the error, else the snapshot's count of epics; null means
  // a line has none of these. The two refused writes stand before the snapshot, so the run must go
  // on after a failure.
  std::string cmd = "env TANDREL_DATA_DIR=" + q(tmp / "data") + " TANDREL_CACHE_DIR=" + q(tmp / "cache") +
                    " " TANDREL_APPDRIVE " -- open " + q(repo) + " -- write AddEpic '[\"Pay\"]'" +
                    " -- write SetAspiration '[\"A calm checkout\"]' -- write AddEpic '{}' -- write Nothing '[]'" +
                    " -- snapshot | jq -c '[.action, .ok, .value.Name // .error // .epics]'";
  auto ran = base::testing::Run(cmd);
  std::istringstream lines(ran.Stdout);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  const std::vector<std::string> want = {
      R"(["open",true,null])",
      R"(["write",true,"Pay"])",
      R"(["write",true,null])",
      R"(["write",false,"AddEpic: the arguments must be a JSON array, not an object"])",
      R"(["write",false,"Unknown write operation \"Nothing\""])",
      R"(["snapshot",true,1])",
  };
  // The final count of 1 shows that the refused AddEpic added nothing.
  EXPECT_EQ(got, want) << ran.Stdout;
}

TEST(AppDrive, SettingsCommitsFoldersToolsAndTheHelper) {
  if (!base::testing::HaveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  base::testing::TempDir tmp;
  std::string repo = tmp / "shop";
  testing::MakeRepo(repo);
  std::filesystem::create_directories(tmp / "seed");
  auto q = base::testing::ShellQuote;
  // The 5000 digits are all hexadecimal, so only their length breaks the rule of 4 to 64; the bare
  // capture-commit after them reads back what is held. Recent commits are reduced to their number,
  // so their ids need not be known here. An empty string counts as a value for jq's //, which is
  // how the cleared folder and the helper show as "" and not as null.
  std::string cmd = "env TANDREL_HELPER=" + q(tmp / "seed") + " TANDREL_DATA_DIR=" + q(tmp / "data") +
                    " TANDREL_CACHE_DIR=" + q(tmp / "cache") + " " TANDREL_APPDRIVE " -- open " + q(repo) +
                    " -- set-capture-settings '{\"crawl\":{\"depth\":40},\"devices\":[\"tablet\",\"x\",\"phone\"],"
                    "\"browser\":{\"scheme\":\"sepia\"}}' -- capture-settings -- capture-commit abcd -- capture-commit " +
                    std::string(5000, 'f') + " -- capture-commit"
                    " -- walk-folder seed " + q(repo + "/src/a.txt") + " -- walk-folder seed " + q(tmp / "seed") +
                    " -- walk-folder seed '' -- recent-commits -- helper -- found -- project-tools -- question"
                    " | jq -c '[.action, .ok, if .action == \"recent-commits\" then (.commits | length) else "
                    "(.settings // .commit // .folder // .error // .helper // .found // .tools.lines // .question) end]'";
  auto ran = base::testing::Run(cmd);
  std::istringstream lines(ran.Stdout);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  // What remains of the settings sent: depth 40 comes back as 12, the device "x" is dropped while
  // the others keep their order, and the browser part with its scheme "sepia" is gone. Setting
  // answers with this text and the later read must give the same.
  const std::string held = R"({"crawl":{"depth":12},"devices":["tablet","phone"]})";
  const std::vector<std::string> want = {
      R"(["open",true,null])",
      R"(["set-capture-settings",true,)" + held + "]",
      R"(["capture-settings",true,)" + held + "]",
      R"(["capture-commit",true,"abcd"])",
      // What names no commit is refused and the choice stays.
      R"(["capture-commit",false,"the capture commit must be HEAD or a commit id of 4 to 64 hexadecimal digits"])",
      R"(["capture-commit",true,"abcd"])",
      R"(["walk-folder",false,")" + repo + R"(/src/a.txt is not a folder"])",
      R"(["walk-folder",true,")" + (tmp / "seed") + R"("])",
      R"(["walk-folder",true,""])",
      R"(["recent-commits",true,2])",
      R"(["helper",true,""])",
      R"(["found",true,null])",
      R"(["project-tools",true,[{"blocking":false,"problem":false,"words":"Ready to capture"}]])",
      R"(["question",true,null])",
  };
  EXPECT_EQ(got, want) << ran.Stdout;
}

}  // namespace
}  // namespace tandrel::app
