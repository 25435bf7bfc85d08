/*
 * Checks the manager, the status reader and the runtime against real files in a temporary folder.
 * Root is needed, because Connect refuses other users and ReadStatus accepts only files owned by
 * root. No program is launched through Start: the runtime tests set or clear the start marker
 * themselves and call RunService inside the test process, which then plays the service and reads
 * back its own status file.
 */
#include "platform/service/svcmgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/testing/temp_dir.h"
#include "platform/service/runtime.h"

namespace tandrel::platform::svcmgr {
namespace {

class SvcMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (::geteuid() != 0) GTEST_SKIP() << "the service manager stand-in needs root";
    layout_ = {dir_.Mkdir("etc"), dir_.Mkdir("run")};
  }
  base::testing::TempDir dir_;
  Layout layout_;
};

TEST_F(SvcMgr, EntriesAreCreatedOnceAndOpenedByName) {
  auto m = Manager::Connect(layout_);
  ASSERT_TRUE(m);
  auto missing = m->Open("Svc");
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), kServiceDoesNotExist);

  // The space in the path shows that the quotes survive the JSON round trip and that unquoting
  // does not split.
  Entry e{.name = "Svc", .display_name = "Svc", .description = "d", .binary_path = "\"/opt/a b/svc\""};
  ASSERT_TRUE(m->Create(e));
  auto twice = m->Create(e);
  ASSERT_FALSE(twice);
  EXPECT_EQ(CodeOf(twice.error()), kServiceExists);

  auto s = m->Open("Svc");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Config().binary_path, "\"/opt/a b/svc\"");
  EXPECT_EQ(UnquoteCommand(s->Config().binary_path), "/opt/a b/svc");
  auto q = s->Query();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->state, kStopped);
  // No status file exists yet, so the service reads as stopped and Stop answers 1062 before any
  // signal is sent.
  auto stop = s->Stop();
  ASSERT_FALSE(stop);
  EXPECT_EQ(CodeOf(stop.error()), kServiceNotActive);

  ASSERT_TRUE(s->Delete());
  EXPECT_EQ(CodeOf(m->Open("Svc").error()), kServiceDoesNotExist);
}

TEST_F(SvcMgr, DamagedEntriesAndStatusFilesAreErrors) {
  auto m = Manager::Connect(layout_);
  ASSERT_TRUE(m);
  dir_.Write("etc/Svc.json", "{not json");
  auto e = m->Open("Svc");
  ASSERT_FALSE(e);
  // A caller that took damage for absence might create the entry anew, so the two must stay
  // distinct.
  EXPECT_NE(CodeOf(e.error()), kServiceDoesNotExist);

  dir_.Write("run/Svc.status", "[1,2");
  EXPECT_FALSE(ReadStatus(layout_.StatusPath("Svc")));
  // This text is valid JSON, so the refusal can come only from the file's mode.
  dir_.Write("run/Svc.status", R"({"state":4,"pid":1,"startTime":1,"exitCode":0})", 0666);
  auto open = ReadStatus(layout_.StatusPath("Svc"));
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().Message(), "service status " + layout_.StatusPath("Svc") + " is not trusted");
}

TEST_F(SvcMgr, ARecordedProcessThatIsGoneReadsAsStoppedWith1067) {
  std::string path = layout_.StatusPath("Svc");
  // The test's own pid serves as a process that is sure to be alive.
  ASSERT_TRUE(WriteStatus(path, {kRunning, ::getpid(), ProcessStartTime(::getpid()), 0}));
  auto live = ReadStatus(path);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->state, kRunning);
  // The same pid with another start time is another process.
  ASSERT_TRUE(WriteStatus(path, {kRunning, ::getpid(), ProcessStartTime(::getpid()) + 1, 0}));
  auto gone = ReadStatus(path);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->state, kStopped);
  EXPECT_EQ(gone->exit_code, kProcessAborted);
}

TEST_F(SvcMgr, TheRuntimeRefusesAProcessTheManagerDidNotStart) {
  ::unsetenv(kStartMarker);
  bool ran = false;
  auto r = RunService(layout_, "Svc", [&](const base::Chan<Control>&, const Reporter&) {
    ran = true;
    return 0u;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "the service process could not connect to the service controller");
  // The refusal must come before the handler is called.
  EXPECT_FALSE(ran);
}

TEST_F(SvcMgr, TheRuntimeReportsStatesAndStopsOnSigterm) {
  ::setenv(kStartMarker, "Svc", 1);
  std::string path = layout_.StatusPath("Svc");
  auto r = RunService(layout_, "Svc", [&](const base::Chan<Control>& requests, const Reporter& report) {
    report(kRunning);
    auto s = ReadStatus(path);
    EXPECT_TRUE(s && s->state == kRunning && s->pid == ::getpid());
    ::kill(::getpid(), SIGTERM);
    // RunService has blocked SIGTERM, so the signal does not end the test; the signal thread reads
    // it and sends kStop, which this call waits for.
    auto c = requests.Recv();
    EXPECT_TRUE(c && *c == Control::kStop);
    report(kStopPending);
    return 123u;
  });
  ASSERT_TRUE(r) << r.error().Message();
  auto s = ReadStatus(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->state, kStopped);
  // The handler's return value, carried into the final report.
  EXPECT_EQ(s->exit_code, 123);
}

}  // namespace
}  // namespace tandrel::platform::svcmgr
