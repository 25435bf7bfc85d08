// The doctor report's text: a fixture report against its golden text, and
// the scope option's words.
#include "toolenv/report_text.h"

#include <gtest/gtest.h>

#include "base/testing/golden.h"

namespace tandrel::toolenv {
namespace {

Check check(std::string id, std::string status, std::string found) {
  Check c;
  c.ID = std::move(id);
  c.Status = std::move(status);
  c.Found = std::move(found);
  return c;
}

TEST(ReportText, FixtureReportIsGolden) {
  Report blocked;
  blocked.Scope = "android";
  blocked.ProjectRoot = "/home/ann/app";
  blocked.DurationMS = 412;
  blocked.LoadAverage = "0.52";
  Check git = check("git", "ok", "git version 2.39.5 at /usr/bin/git");
  git.Path = "/usr/bin/git";  // already in Found: not repeated
  git.Source = "PATH";
  Check java = check("java", "ok", "JDK 17");
  java.Path = "/usr/lib/jvm/17";
  java.Source = "JAVA_HOME";
  Check adb = check("adb", "fail", "not found");
  adb.Required = "Android platform tools";
  adb.Blocking = true;
  adb.Disables = "device captures";
  adb.Fix = TextFix("Install the Android SDK platform tools.");
  adb.Fix->Command = "sdkmanager platform-tools";
  adb.Fix->First = "Install Android Studio.";
  Check emu = check("emulator", "warn", "");
  emu.Required = "an emulator";
  emu.Fix = CommandFix("sdkmanager emulator");
  Check ios = check("ios", "off", "Can't run on Linux");
  ios.Required = "a Mac with Xcode";  // nothing to mend: not shown
  blocked.Checks = {git, java, adb, emu, ios};

  Report calm;
  calm.Scope = "web";
  calm.Disabled = {"bun scripts", "web captures"};
  calm.OK = true;
  calm.Checks = {check("node", "ok", "v20.1.0 from PATH")};
  calm.Checks[0].Source = "PATH";
  Report empty;
  empty.Scope = "all";
  empty.OK = true;

  base::testing::ExpectGolden("toolenv/doctor_report.golden",
                              ReportText(blocked) + "----\n" + ReportText(calm) + "----\n" + ReportText(empty));
  EXPECT_EQ(DoctorStatus(blocked), 0 + 1);
  EXPECT_EQ(DoctorStatus(calm), 0);
}

TEST(ReportText, ScopeWords) {
  EXPECT_EQ(ScopeHelp(), "scope: agents, all, android, ios, parser, rails, web");
  EXPECT_EQ(UnknownScope("foo"),
            "tandrel doctor: unknown scope \"foo\": use one of agents, all, android, ios, parser, rails, web\n");
  EXPECT_EQ(UnknownScope(""), std::nullopt);
  EXPECT_EQ(UnknownScope("web"), std::nullopt);
  EXPECT_EQ(UnknownScope("a\nb").value().find('\n'), UnknownScope("a\nb").value().size() - 1);
}

}  // namespace
}  // namespace tandrel::toolenv
