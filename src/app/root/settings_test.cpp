/*
 * Tests the settings files of the data folder through their load and save functions: project
 * settings, window settings, repository folders and recent projects, and the time format the last
 * use. The fixture points TANDREL_DATA_DIR at a temporary folder, so the functions under test find
 * their files there. Saves go through the process-wide saver, which outlives each test, so a test
 * waits for it before it checks the disk, except where the write must be done on return. Python
 * then reads the file independently and checks its form as well as its values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/root/project_settings.h"
#include "app/root/recents.h"
#include "app/root/repos.h"
#include "app/root/saves.h"
#include "app/root/window.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

using base::testing::TempDir;

// Every test has a data folder of its own.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("TANDREL_DATA_DIR", dir_.Path().c_str(), 1); }
  // Waits while the folder and the variable still stand; a write left over would otherwise run
  // after dir_ is gone or into the next test.
  void TearDown() override {
    waitSaves(base::Background());
    ::unsetenv("TANDREL_DATA_DIR");
  }
  // Goes around the saver, which prefers content handed to it over the disk. Text put here is
  // therefore seen only for a path that has not been saved in this process.
  void write(const std::string& path, std::string_view text) {
    std::filesystem::create_directories(paths::Dir(path));
    std::ofstream(path) << text;
  }
  // What Python's json module reads, with the file's form checked.
  std::string python(const std::string& path, std::string_view expr) {
    // Encoding the parsed data again and comparing the whole text checks spacing and escaping at
    // once. expr becomes the arguments of print, so "a, b" comes out as the two values with a
    // space between them.
    std::string script =
        "import json,os,sys\n"
        "t=open(sys.argv[1]).read()\n"
        "assert not t.endswith('\\n'), 'final newline'\n"
        "d=json.loads(t)\n"
        "assert t==json.dumps(d,indent=2,ensure_ascii=False), 'indent'\n"
        "assert oct(os.stat(sys.argv[1]).st_mode & 0o777)=='0o600', 'mode'\n"
        "print(" + std::string(expr) + ", end='')\n";
    auto out = base::testing::Output("python3 -c " + base::testing::ShellQuote(script) + " " +
                                     base::testing::ShellQuote(path));
    // An error from the command turns into this text, so a broken form shows up as a mismatch in
    // the caller's comparison.
    return out.value_or("python failed");
  }
  TempDir dir_;
};

TEST_F(SettingsTest, ProjectKeysThatAreNoFolderNameReadAndWriteNothing) {
  struct Case {
    std::string_view key;
    bool valid;
  };
  const Case cases[] = {{"abc123", true}, {"", false},  {".", false},
                        {"..", false},    {"a/b", false}, {"a\\b", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(validProjectKey(c.key), c.valid);
    if (c.valid) continue;
    Settings s;
    // A value other than the default, so that a save wrongly accepted would show in the load
    // below.
    s.MapCommit = "x";
    saveSettingsOf(c.key, s);
    EXPECT_EQ(loadSettings(c.key), Settings{});
    EXPECT_EQ(loadRepoFolders(c.key), std::nullopt);
    auto st = setRepoFolderOf(c.key, "api", "/src/api");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "project has no root commit");
  }
  waitSaves(base::Background());
  // The one valid key is only checked, not saved, so the folder must still be empty. The wait
  // above gives a stray write time to appear.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
}

TEST_F(SettingsTest, SettingsDecodeLenientlyAndWriteOnlyWhatIsSet) {
  // capture is a number where an object belongs: it alone falls back to its default, and the keys
  // before and after it keep their values.
  write(settingsFile("k1"), R"({"mapCommit":"a","capture":7,"captureWalk":"w"})");
  Settings s = loadSettings("k1");
  EXPECT_EQ(s.MapCommit, "a");
  EXPECT_EQ(s.Capture, CaptureSettings{});
  EXPECT_EQ(s.CaptureWalk, "w");

  struct Case {
    std::string_view name, content;
  };
  // Content that is no JSON object gives the defaults as a whole.
  const Case bad[] = {{"empty", ""}, {"not json", "{nope"}, {"array", "[1,2]"}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    write(settingsFile("k2"), c.content);
    EXPECT_EQ(loadSettings("k2"), Settings{});
  }

  saveSettingsOf("k3", Settings{});
  waitSaves(base::Background());
  EXPECT_EQ(python(settingsFile("k3"), "json.dumps(d)"), "{}");

  Settings full;
  full.MapCommit = "m";
  // Empty strings are left out of the file but a zero count is not: runs appears as 0 beside steps
  // 4. The same holds for the false and zero fields of the set-up check.
  full.MapPartialOf = MapPartial{"", "c1", "", "", 0, 4, "2026-01-02T03:04:05.5+01:00"};
  full.Panes = base::RawJson{R"({"split":[1,2]})"};
  full.LooksOf.Screens["s1"] = Look{"ios", ""};
  full.SetupOf.Check = SetupCheck{};
  full.AllowedHosts = {"a.test"};
  saveSettingsOf("k4", full);
  waitSaves(base::Background());
  // list(d) gives the keys in file order, so the order of writing is checked too.
  EXPECT_EQ(python(settingsFile("k4"), "list(d), d['mapPartial'], d['looks'], d['setup']"),
            "['mapCommit', 'mapPartial', 'panes', 'looks', 'setup', 'allowedHosts'] "
            "{'commit': 'c1', 'runs': 0, 'steps': 4, 'ended': '2026-01-02T03:04:05.5+01:00'} "
            "{'screens': {'s1': {'platform': 'ios'}}} {'check': {'passed': False, 'journeys': 0, 'states': 0}}");
  EXPECT_EQ(loadSettings("k4"), full);
}

TEST_F(SettingsTest, WindowSettingsKeepEveryGoodValue) {
  std::string file = dir_ / "window.json";
  auto ws = [](float side, float inspector, float ticket, std::string appearance, std::string minimap = "",
               bool no_preview = false, std::string name = "") {
    return WindowSettings{side, inspector, ticket, appearance, minimap, no_preview, name};
  };
  struct Case {
    std::string_view name, content;
    WindowSettings want;
    bool logs;
  };
  // A negative width becomes 0 without a log line, while a wrong type or a number beyond the float
  // range is logged and loses only its own field. The name with a comma, braces and an escaped
  // quote must come through whole although a bad number stands beside it.
  const Case cases[] = {
      {"missing", "", {}, false},
      {"widths", R"({"sidebarWidth":-5,"inspectorWidth":300,"appearance":"dark"})", ws(0, 300, 0, "dark"), false},
      {"string width", R"({"sidebarWidth":"wide","ticketWidth":12.5,"minimap":"on"})", ws(0, 0, 12.5, "", "on"), true},
      // A number out of range costs its own field alone.
      {"huge width", R"({"inspectorWidth":1e999,"noPreview":true})", ws(0, 0, 0, "", "", true), true},
      {"huge sidebar", R"({"sidebarWidth":1e999,"appearance":"dark","inspectorWidth":320})", ws(0, 320, 0, "dark"),
       true},
      {"huge beside quoted commas", R"({ "name" : "a,}\"b{" , "ticketWidth":-1e999, "minimap":"off" })",
       ws(0, 0, 0, "", "off", false, "a,}\"b{"), true},
      {"not json", "nope", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    // Empty content stands for no file at all, not for an empty one.
    if (!c.content.empty()) write(file, c.content);
    ::testing::internal::CaptureStderr();
    WindowSettings got = LoadWindowSettings();
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(log.starts_with("app: window settings: "), c.logs) << log;
  }
  std::filesystem::remove(file);
  SaveWindowSettings({280, 0, 0, "light", "", false, "Ann"});
  waitSaves(base::Background());
  // Zero widths, empty strings and a false noPreview are left out, and 280 is written without a
  // fraction.
  EXPECT_EQ(python(file, "d"), "{'sidebarWidth': 280, 'appearance': 'light', 'name': 'Ann'}");
}

TEST_F(SettingsTest, RepoFoldersAreWrittenAtOnce) {
  // With no folder set, the repository's own name comes back.
  EXPECT_EQ(repoFolderOf("k", "api"), "api");
  ASSERT_TRUE(setRepoFolderOf("k", "api", "/src/api"));
  EXPECT_EQ(repoFolderOf("k", "api"), "/src/api");
  // No wait for the saver here: the file must be on disk when setRepoFolderOf returns.
  EXPECT_EQ(python(reposFile("k"), "d"), "{'folders': {'api': '/src/api'}}");
  // An empty folder removes the entry, and the folders key goes with its last entry.
  ASSERT_TRUE(setRepoFolderOf("k", "api", ""));
  EXPECT_EQ(python(reposFile("k"), "d"), "{}");

  struct Case {
    std::string_view path, want;
  };
  // Trailing slashes do not count, so "/src/shop/" gives "shop"; a path with nothing left gives
  // "Another".
  const Case names[] = {{"/src/shop/", "shop"}, {"shop", "shop"}, {"", "Another"}, {"///", "Another"}};
  for (const Case& c : names) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RepoName(c.path), c.want);
  }
}

TEST_F(SettingsTest, RecentsKeepTwelveNewestFirst) {
  std::string file = dir_ / "recents.json";
  auto t0 = std::chrono::sys_days(std::chrono::year_month_day(std::chrono::year(2026), std::chrono::January, std::chrono::day(2)));
  std::vector<Recent> list;
  // Thirteen entries for twelve places: p0, the oldest, drops out, leaving p12 in front and p1 at
  // the back.
  for (int i = 0; i < 13; ++i) {
    list = rememberIn(list, "/r/p" + std::to_string(i), "p" + std::to_string(i), "c" + std::to_string(i),
                      t0 + std::chrono::seconds(i));
  }
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list.front().Path, "/r/p12");
  EXPECT_EQ(list.front().OpenedAt, "2026-01-02T00:00:12Z");
  EXPECT_EQ(list.back().Path, "/r/p1");
  // A known path moves to the front with its new name, commit and time instead of being added
  // twice. t0 is earlier than the other times, so the order follows the calls, not the clock.
  list = rememberIn(list, "/r/p5", "five", "c5b", t0);
  EXPECT_EQ(list.size(), 12u);
  EXPECT_EQ(list.front(), (Recent{"/r/p5", "five", "c5b", "2026-01-02T00:00:00Z"}));
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const Recent& r) { return r.Path == "/r/p5"; }), 1);

  saveRecents(file, list);
  EXPECT_EQ(loadRecents(file), list);  // from the saver, before the disk
  waitSaves(base::Background());
  EXPECT_EQ(python(file, "len(d), list(d[0])"), "12 ['path', 'name', 'rootCommit', 'openedAt']");
  saveRecents(file, {});
  waitSaves(base::Background());
  // An emptied list is saved as an empty array, not skipped.
  EXPECT_EQ(python(file, "d"), "[]");

  // A fresh path is needed, since the saver would answer for recents.json from memory.
  std::string other = dir_ / "other-recents.json";
  write(other, "not json");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(loadRecents(other).empty());
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("app: recents: "));
}

TEST_F(SettingsTest, RecentRootCommitMatchesTextOrRealPath) {
  std::string file = dir_ / "recents.json";
  std::filesystem::create_directories(dir_ / "repo");
  std::filesystem::create_directory_symlink(dir_ / "repo", dir_ / "link");
  saveRecents(file, {{dir_ / "link", "repo", "root1", "2026-01-02T00:00:00Z"}, {"/gone/x", "x", "root2", ""}});
  // The entry was saved under the link, so asking for the real folder matches only once the link
  // is resolved.
  EXPECT_EQ(recentRootCommit(file, dir_ / "repo"), "root1");
  EXPECT_EQ(recentRootCommit(file, dir_ / "link"), "root1");
  // Neither path exists, so there is nothing to resolve on disk, yet the "." step does not prevent
  // the match.
  EXPECT_EQ(recentRootCommit(file, "/gone/./x"), "root2");
  EXPECT_EQ(recentRootCommit(file, "/elsewhere"), "");
  EXPECT_FALSE(Missing({dir_ / "link", "", "", ""}));
  EXPECT_TRUE(Missing({"/gone/x", "", "", ""}));
  EXPECT_EQ(GlanceOf({"/gone/x", "", "", ""}), std::nullopt);
  EXPECT_EQ(GlanceOf({"/gone/x", "", "nostore", ""}), std::nullopt);
}

TEST(ParseRFC3339, ReadsFractionsAndOffsets) {
  using namespace std::chrono;
  auto base = sys_days(year_month_day(year(2026), January, day(2))) + hours(3) + minutes(4) + seconds(5);
  struct Case {
    std::string_view text;
    std::optional<system_clock::time_point> want;
  };
  // The wanted times are cast to the clock's own resolution, which may be coarser than
  // nanoseconds. 04:04:05 at +01:00 is 03:04:05 UTC, the same instant as the first case. Nine
  // fraction digits are read and ten refused, as are a space in place of the T and 30 February.
  const Case cases[] = {
      {"2026-01-02T03:04:05Z", time_point_cast<system_clock::duration>(base)},
      {"2026-01-02T03:04:05.123456789Z", time_point_cast<system_clock::duration>(base + nanoseconds(123456789))},
      {"2026-01-02T04:04:05+01:00", time_point_cast<system_clock::duration>(base)},
      {"2026-01-02T03:04:05.1234567890Z", std::nullopt},
      {"2026-01-02 03:04:05Z", std::nullopt},
      {"2026-02-30T03:04:05Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseRFC3339(c.text), c.want);
  }
}

}  // namespace
}  // namespace tandrel::app
