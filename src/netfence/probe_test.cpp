#include "netfence/probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "base/testing/temp_dir.h"
#include "netfence/folders.h"

namespace tandrel::netfence {
namespace {

namespace svcmgr = platform::svcmgr;
using platform::unixsock::Listener;

class Probe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the probe believes only root's status files: needs root";
    ::setenv("TANDREL_CAPTURE_ROOT", dir_.Path().c_str(), 1);
    dir_.Mkdir("run/tandrel-capture");
  }
  void TearDown() override { ::unsetenv("TANDREL_CAPTURE_ROOT"); }
  void install(int state, pid_t pid) {
    dir_.Write("etc/tandrel-capture/TandrelCapture.json", R"({"name":"TandrelCapture"})");
    ASSERT_TRUE(svcmgr::WriteStatus(ManagerLayout().StatusPath(kServiceName),
                                    {state, pid, svcmgr::ProcessStartTime(pid), 0}));
  }
  base::testing::TempDir dir_;
};

TEST_F(Probe, FoldersLieUnderTheCaptureRoot) {
  EXPECT_EQ(*ServiceDirectory(), dir_ / "opt/tandrel-capture");
  EXPECT_EQ(*StorageDirectory(), dir_ / "var/lib/tandrel-capture");
  EXPECT_EQ(SocketPath(), dir_ / "run/tandrel-capture/TandrelCapture.v1.sock");
}

TEST_F(Probe, NothingServedFailsAtConnect) {
  auto r = Available(base::Background());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "connect to the Tandrel Capture service: dial unix " + SocketPath() +
                                     ": No such file or directory");
}

TEST_F(Probe, OnlyTheRunningInstalledServiceIsBelieved) {
  auto listener = Listener::Listen(SocketPath(), 0666);
  ASSERT_TRUE(listener) << listener.error().Message();
  const std::string not_served =
      "verify the Tandrel Capture service: the capture socket is not served by the installed service";
  struct Case {
    std::string_view name;
    int state;
    pid_t pid;
    std::string want;  // empty: available
  } cases[] = {
      {"running, this process", svcmgr::kRunning, ::getpid(), ""},
      {"stopped", svcmgr::kStopped, 0, not_served},
      {"start pending", svcmgr::kStartPending, ::getpid(), not_served},
      {"running, another process", svcmgr::kRunning, ::getppid(), not_served},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install(c.state, c.pid);
    auto r = Available(base::Background());
    if (c.want.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.want);
    }
  }
}

TEST_F(Probe, AServedSocketWithoutAnEntryIsNotTheService) {
  auto listener = Listener::Listen(SocketPath(), 0666);
  ASSERT_TRUE(listener);
  auto r = Available(base::Background());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "verify the Tandrel Capture service: The specified service does not exist as an installed service.");
}

}  // namespace
}  // namespace tandrel::netfence
