/*
 * Checks the helper search at two levels. The table test calls findHelper with a made-up
 * environment and resolver, so only the files it creates under a temporary folder decide each
 * case. The fixture test goes through App::helperPath, where the options come before the search
 * and a failed search shows as an empty string; it has to set the real TANDREL_HELPER for that.
 */
#include "app/root/helper_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "app/testing/fixtures.h"
#include "base/testing/temp_dir.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;

// Makes a small script with its parent folders; without exec it is a regular file that lacks only
// the execute bits.
void program(const std::string& path, bool exec = true) {
  fs::create_directories(fs::path(path).parent_path());
  gitx::testing::WriteFile(path, "#!/bin/sh\n");
  ::chmod(path.c_str(), exec ? 0755 : 0644);
}

TEST(FindHelper, TheEnvironmentThenBesideTheApplicationThenThePath) {
  base::testing::TempDir tmp;
  const std::string app = tmp / "app";
  const std::string exe = app + "/MacOS/tandrel-desktop";
  const std::string bin = app + "/MacOS/bin/tandrel", beside = app + "/MacOS/tandrel",
                    res = app + "/Resources/bin/tandrel";
  program(tmp / "env/tandrel");
  program(tmp / "plain/tandrel", false);
  fs::create_directories(tmp / "folder");
  // The target is never created, so following the link fails.
  fs::create_symlink(tmp / "missing", tmp / "dangling");
  struct Case {
    std::string name;
    std::vector<std::string> helpers;  // files made beside the application
    std::string env;                   // TANDREL_HELPER; empty: unset
    std::string path;                  // what the login PATH finds
    std::string want, err;
  };
  // The order is that of the search, and the Resources path is expected with its \"..\" already
  // resolved.
  const std::string list = app + "/MacOS/bin/tandrel, " + app + "/Resources/bin/tandrel, " + app + "/MacOS/tandrel";
  // The failing environment cases also put a good helper in bin, so their errors prove that a bad
  // variable ends the search instead of falling through to the next place.
  const Case cases[] = {
      {"bin wins over beside", {bin, beside, res}, "", "/usr/bin/tandrel", bin, ""},
      {"Resources/bin", {res, beside}, "", "", res, ""},
      {"beside", {beside}, "", "", beside, ""},
      {"the login PATH", {}, "", "/opt/tandrel", "/opt/tandrel", ""},
      {"the environment", {bin}, tmp / "env/tandrel", "", tmp / "env/tandrel", ""},
      {"env a folder", {bin}, tmp / "folder", "", "",
       "app: TANDREL_HELPER is " + (tmp / "folder") + ", which is not an executable file"},
      {"env without execute bit", {bin}, tmp / "plain/tandrel", "", "",
       "app: TANDREL_HELPER is " + (tmp / "plain/tandrel") + ", which is not an executable file"},
      {"env a dangling link", {bin}, tmp / "dangling", "", "",
       "app: TANDREL_HELPER is " + (tmp / "dangling") + ", which is not an executable file"},
      {"nothing found", {}, "", "", "", "app: no tandrel helper found, tried " + list + " and the login PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the helpers of the case before; the environment's files lie outside app and stay for
    // every case.
    fs::remove_all(app);
    for (const auto& h : c.helpers) program(h);
    auto got = findHelper(
        exe,
        [&](std::string_view name) -> std::optional<std::string> {
          // An empty env stands for an unset variable, so the search goes on to the folders.
          if (name != "TANDREL_HELPER" || c.env.empty()) return std::nullopt;
          return c.env;
        },
        [&](std::string_view name) { return name == "tandrel" ? c.path : ""; });
    if (c.err.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
  // Without an executable path nothing is listed.
  auto none = findHelper("", [](std::string_view) { return std::nullopt; }, [](std::string_view) { return ""; });
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "app: no tandrel helper found, tried  and the login PATH");
}

class HelperPathTest : public testing::ModelTest {};

TEST_F(HelperPathTest, TheOptionsComeFirst) {
  Options opts;
  // Nothing exists at this path: the option is expected back unchecked.
  opts.Helper = tmp_ / "no/such/tandrel";
  EXPECT_EQ(NewApp(std::move(opts)).helperPath(), tmp_ / "no/such/tandrel");
  program(tmp_ / "res/bin/tandrel");
  Options with;
  with.Resources = tmp_ / "res";
  EXPECT_EQ(NewApp(std::move(with)).helperPath(), tmp_ / "res/bin/tandrel");
  ::setenv("TANDREL_HELPER", (tmp_ / "res").c_str(), 1);
  // A folder is no executable file, so findHelper fails and the answer is empty. EXPECT carries on
  // after a mismatch, so the variable is still unset below.
  EXPECT_EQ(NewApp().helperPath(), "");
  ::unsetenv("TANDREL_HELPER");
}

}  // namespace
}  // namespace tandrel::app
