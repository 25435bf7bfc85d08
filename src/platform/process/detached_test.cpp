#include "platform/process/detached.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "base/testing/temp_dir.h"

namespace tandrel::platform {
namespace {

std::string waitForFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

TEST(Detached, TheProgramRunsInASessionOfItsOwnAndIsNotOurChild) {
  base::testing::TempDir dir;
  std::string out = dir / "out";
  std::string script = dir.Script("p.sh", "echo $$ $(ps -o sid= -p $$) > '" + out +
                                              "'.tmp; mv '" + out + "'.tmp '" + out + "'; sleep 30");
  auto pid = StartDetached({script, {script}, {"PATH=/usr/bin:/bin"}, dir.Path()});
  ASSERT_TRUE(pid) << pid.error().Message();
  std::string text = waitForFile(out);
  ASSERT_FALSE(text.empty());
  int seen_pid = 0, sid = 0;
  sscanf(text.c_str(), "%d %d", &seen_pid, &sid);
  EXPECT_EQ(seen_pid, *pid);
  // The session is the middle child's: the program is in it without leading
  // it, so it can never take a controlling terminal.
  EXPECT_NE(sid, ::getsid(0));
  EXPECT_NE(sid, *pid);
  EXPECT_NE(::getppid(), *pid);
  ::kill(*pid, SIGKILL);
}

TEST(Detached, FailuresBeforeExecAreReported) {
  base::testing::TempDir dir;
  std::string missing = dir / "missing";
  auto r = StartDetached({missing, {missing}, {}, "/"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "fork/exec " + missing + ": No such file or directory");
  auto c = StartDetached({"/bin/true", {"true"}, {}, missing});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message(), "chdir " + missing + ": No such file or directory");
}

// The middle child waits until the grandchild has reported and exited, so the
// report is in before the pid is sent: each start still says its own reason.
TEST(Detached, AReportBeforeThePidIsStillReadAsTheReport) {
  base::testing::TempDir dir;
  const std::string missing = dir / "missing";
  struct Case {
    std::string_view name;
    DetachedSpec spec;
    std::string want;
  };
  const Case cases[] = {
      {"a missing program", {missing, {missing}, {}, "/"}, "fork/exec " + missing + ": No such file or directory"},
      {"a missing folder", {"/bin/true", {"true"}, {}, missing}, "chdir " + missing + ": No such file or directory"},
      {"a folder that is a file", {"/bin/true", {"true"}, {}, "/dev/null"}, "chdir /dev/null: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DetachedSpec start = c.spec;
    start.before_pid_sent = [](pid_t grandchild) {
      int status = 0;
      while (::waitpid(grandchild, &status, 0) < 0 && errno == EINTR) {
      }
    };
    auto r = StartDetached(start);
    ASSERT_FALSE(r) << "pid " << *r;
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace tandrel::platform
