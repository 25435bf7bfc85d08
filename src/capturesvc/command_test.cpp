/*
 * Drives the install, stop and uninstall commands against a capture service set up under a
 * temporary root, and checks what each leaves behind: exit code and output, the registry entry,
 * the status file, the socket, the workspaces and the access entries. The tests that manage the
 * service skip without root; those that install it call place() first and run("install") next, and
 * take leases only after that. Some call Command in this process, others go through run(), which
 * gives the exit code with the output. The crash tests take the service's pid from its status
 * file, kill it and install again, so the next start has a dead instance's leases to undo.
 */
#include "capturesvc/command.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "capturesvc/identity.h"
#include "capturesvc/installed_fixture.h"
#include "platform/acl/acl.h"
#include "netfence/folders.h"
#include "netfence/probe.h"

namespace tandrel::capturesvc {
namespace {

namespace svcmgr = platform::svcmgr;

using Commands = testing::Installed;

TEST_F(Commands, ArgumentsAndTheCopyThatRunsAreChecked) {
  // No verb, a word too many and an unknown verb: all three end in the same usage message.
  for (auto args : {std::vector<std::string>{}, {"install", "now"}, {"start"}}) {
    auto r = Command(args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "use install, stop or uninstall");
  }
  // This test program is no installed copy; the registry stays untouched.
  auto r = Command({"install"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "install the capture helper in " + dir_ / "opt/tandrel-capture");
  Options upper;
  // This path differs from the expected folder in the case of one letter, so the folder must be
  // compared with case.
  upper.self_path = dir_ / "opt/Tandrel-capture/tandrel-capture";
  EXPECT_FALSE(Command({"install"}, upper));
  // The refusals above come before any write: not even the folder that would hold the registry
  // entry was made.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "etc"));
}

// Both commands ask for a state that holds already when there is no entry, so they report success
// and can be repeated.
TEST_F(Commands, StopAndUninstallOfNothingSucceedSilently) {
  if (!needRoot()) GTEST_SKIP() << "managing the service needs root";
  Options o;
  o.self_path = installed_;
  EXPECT_TRUE(Command({"stop"}, o));
  EXPECT_TRUE(Command({"uninstall"}, o));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "etc/tandrel-capture/TandrelCapture.json"));
}

TEST_F(Commands, AnEntryPointingElsewhereFailsEveryCommand) {
  if (!needRoot()) GTEST_SKIP() << "managing the service needs root";
  // The entry names the installed program itself, but in double quotes, which quoteCommand adds
  // only to a path with a space or a tab. With a plain path the same program quoted differently
  // therefore counts as another executable.
  dir_.Write("etc/tandrel-capture/TandrelCapture.json",
             R"({"name":"TandrelCapture","binaryPath":"\")" + installed_ + R"(\""})");
  Options o;
  o.self_path = installed_;
  // Stop and uninstall must refuse as well, or they would act on an entry that is not this
  // program's own.
  for (const char* verb : {"install", "stop", "uninstall"}) {
    SCOPED_TRACE(verb);
    auto r = Command({verb}, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "the Tandrel Capture service points to a different executable");
  }
}

TEST_F(Commands, InstallStartsTheServiceAndStopAndUninstallUndoIt) {
  if (!needRoot()) GTEST_SKIP() << "installing the service needs root";
  place();
  auto [code, out] = run("install");
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out, "");
  // No polling is needed here: install returns once the service runs, and by then its socket must
  // answer.
  EXPECT_TRUE(netfence::Available(base::Background()));
  // Twice: it runs already, nothing changes.
  EXPECT_EQ(run("install").first, 0);

  auto [stopped, said] = run("stop");
  ASSERT_EQ(stopped, 0) << said;
  // One read is enough, because stop waits for the stopped state before it returns.
  auto status = svcmgr::ReadStatus(netfence::ManagerLayout().StatusPath(netfence::kServiceName));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, svcmgr::kStopped);
  auto gone = netfence::Available(base::Background());
  ASSERT_FALSE(gone);
  // Only the start of the message is compared, as the reason for the failed connect follows it.
  EXPECT_TRUE(gone.error().Message().starts_with("connect to the Tandrel Capture service: "));

  EXPECT_EQ(run("uninstall").first, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "etc/tandrel-capture/TandrelCapture.json"));
  // Run by hand, the program is no service.
  EXPECT_EQ(run(""), (std::pair<int, std::string>{
                         1, "the service process could not connect to the service controller\n"}));
}

TEST_F(Commands, StartUpFailuresAreReportedAsSoonAsTheServiceStops) {
  if (!needRoot()) GTEST_SKIP() << "installing the service needs root";
  place();
  // The storage folder is there before the first start, with mode 0755 instead of 0711.
  // prepareCaptureRoot repairs nothing, so the service stops and install passes on its status.
  std::filesystem::create_directories(dir_ / "var/lib/tandrel-capture");
  ::chmod((dir_ / "var/lib/tandrel-capture").c_str(), 0755);
  EXPECT_EQ(run("install"),
            (std::pair<int, std::string>{1, "the Tandrel Capture service stopped with status 123\n"}));

  // A socket another root process serves.
  ::chmod((dir_ / "var/lib/tandrel-capture").c_str(), 0711);
  // The mode was put right just before, so this start gets past the storage check and fails on the
  // taken socket, with another status than above. The listener must be bound before install runs
  // and stay open until the probe below is done.
  auto other = platform::unixsock::Listener::Listen(netfence::SocketPath(), 0666);
  ASSERT_TRUE(other);
  EXPECT_EQ(run("install"),
            (std::pair<int, std::string>{1, "the Tandrel Capture service stopped with status 110\n"}));
  // The connection itself would succeed here, since somebody listens. The probe has to fail on who
  // serves the socket, not on whether it answers.
  auto probe = netfence::Available(base::Background());
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().Message(),
            "verify the Tandrel Capture service: the capture socket is not served by the installed service");

  // Something else than a socket at its path is no stale socket: it stays.
  other->Close();
  ::unlink(netfence::SocketPath().c_str());
  // The socket has to leave the path first, because a socket cannot be opened and written like a
  // file.
  dir_.Write("run/tandrel-capture/TandrelCapture.v1.sock", "not a socket");
  EXPECT_EQ(run("install"),
            (std::pair<int, std::string>{1, "the Tandrel Capture service stopped with status 110\n"}));
  // A start that cleared the path without looking at its type would have deleted this file and
  // then run.
  EXPECT_TRUE(std::filesystem::is_regular_file(netfence::SocketPath()));
}

// What `tandrel doctor --scope web --json` says of the capture service.
std::string doctorSays() {
  // jq -c prints the status and the finding as one compact array and a newline, which is why the
  // expected strings below end in \n.
  return testing::shell(std::string(TANDREL_PROGRAM) +
                        " doctor --scope web --json | jq -c '.checks[] | select(.id == \"capture-service\") | "
                        "[.status, .found]'")
      .second;
}

TEST_F(Commands, TheDoctorBelievesTheInstalledServiceAlone) {
  if (!needRoot()) GTEST_SKIP() << "installing the service needs root";
  if (!base::testing::HaveProgram("jq") || !base::testing::HaveProgram("socat")) {
    GTEST_SKIP() << "jq and socat are not installed";
  }
  const std::string socket = netfence::SocketPath();
  // Nothing is placed or installed yet, so this is the answer for a machine without the service.
  EXPECT_EQ(doctorSays(), "[\"fail\",\"the Tandrel Capture service isn't running\"]\n");
  place();
  ASSERT_EQ(run("install").first, 0);
  EXPECT_EQ(doctorSays(), "[\"ok\",\"Tandrel Capture service\"]\n");

  // Stopped, and another root program serves its socket.
  ASSERT_EQ(run("stop").first, 0);
  // The child becomes socat. If the exec fails it leaves through _exit, so it never runs the rest
  // of the test or this program's exit handlers.
  pid_t socat = ::fork();
  if (socat == 0) {
    ::execlp("socat", "socat", ("UNIX-LISTEN:" + socket + ",unlink-early,fork").c_str(), "/dev/null", nullptr);
    ::_exit(127);
  }
  bool served = false;
  // socat needs a moment to bind. 300 tries with 10 ms between them give it about three seconds
  // when each dial is refused at once.
  for (int i = 0; i < 300 && !served; ++i) {
    served = platform::unixsock::Dial(base::Background(), socket, std::chrono::milliseconds(100)).has_value();
    if (!served) ::usleep(10000);
  }
  EXPECT_TRUE(served);
  // The socket accepts connections, yet the doctor must not report ok: a listener run by root is
  // not enough to pass for the installed service.
  EXPECT_EQ(doctorSays(), "[\"fail\",\"verify the Tandrel Capture service: the capture socket is not served "
                          "by the installed service\"]\n");
  ::kill(socat, SIGKILL);
  ::waitpid(socat, nullptr, 0);
}

}  // namespace
}  // namespace tandrel::capturesvc

namespace tandrel::capturesvc {
namespace {

// Two workers of two people through the test worker program: each identity
// writes its own workspace; the other person and identity cannot enter it.
TEST_F(Commands, TwoWorkersKeepTheirWorkspacesApart) {
  if (!needRoot()) GTEST_SKIP() << "installing the service needs root";
  place();
  ::chmod(dir_.Path().c_str(), 0755);  // people reach the socket through the root
  ASSERT_EQ(run("install").first, 0);
  // The folder is open to everybody because a lease's uid comes from a random token, so the test
  // cannot hand the folder to it beforehand.
  std::string drop = dir_.Mkdir("drop");
  ::chmod(drop.c_str(), 0777);
  const std::string lease = TANDREL_CAPTURE_LEASE_PROGRAM;
  // Runs a command as a plain uid with the group of the same number. Clearing the groups matters:
  // root's supplementary groups would otherwise stay and could open files the uid alone cannot.
  auto as = [](uid_t uid, const std::string& cmd) {
    return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
           " --clear-groups " + cmd;
  };
  // A's identity writes its workspace's path (renamed into place, so it is
  // never seen half written) and waits until the checks are done.
  std::string a_cmd = as(59001, lease + " -- sh -c 'echo a > mine && pwd > " + drop + "/ws.part && mv " +
                                     drop + "/ws.part " + drop + "/ws && ! ls " + dir_.Path() +
                                     "/var/lib/tandrel-capture && " + "while [ ! -e " + drop +
                                     "/go ]; do sleep 0.02; done; rm mine'");
  // popen returns while the command still runs, so A's lease stays live during the checks below.
  // Its output waits in the pipe until the end.
  FILE* a = ::popen((a_cmd + " 2>&1").c_str(), "r");
  // Waits up to five seconds, 500 times 10 ms, for the rename that shows the complete path.
  for (int i = 0; i < 500 && !std::filesystem::exists(drop + "/ws"); ++i) ::usleep(10000);
  std::string ws;
  std::getline(std::ifstream(drop + "/ws"), ws);
  // Without a path the commands below would look at "/mine" and fail for the wrong reason, which
  // the NE checks would take for success.
  ASSERT_FALSE(ws.empty());
  // std::system gives a wait status; WEXITSTATUS takes the command's own exit code out of it.
  auto sh = [](const std::string& cmd) { return WEXITSTATUS(std::system(cmd.c_str())); };
  // The lease's identity wrote this file, but the workspace's default entries pass the client's
  // access on to files made inside it.
  EXPECT_EQ(sh(as(59001, "cat " + ws + "/mine >/dev/null")), 0);       // A's person reads it
  EXPECT_NE(sh(as(59002, "cat " + ws + "/mine 2>/dev/null")), 0);      // B's person cannot
  EXPECT_NE(sh(as(59002, lease + " -- cat " + ws + "/mine >/dev/null 2>&1")), 0);  // nor B's identity
  // Mode 0711 lets people pass through the storage folder by name but not list it, so a
  // workspace's name cannot be found this way.
  EXPECT_NE(sh(as(59002, "ls " + dir_.Path() + "/var/lib/tandrel-capture 2>/dev/null")), 0);
  // A caller that is a system account gets no lease at all.
  EXPECT_NE(sh(as(999, lease + " -- true >/dev/null 2>&1")), 0);
  // This ends A's waiting loop. It must come before the read below, which lasts until the pipe
  // closes: in the other order both sides would wait forever.
  dir_.Write("drop/go", "");
  std::string out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, a)) out.append(buf, n);
  EXPECT_EQ(WEXITSTATUS(::pclose(a)), 0) << out;
  EXPECT_TRUE(out.ends_with("01\n")) << out;
  // The lease notes lie beside this folder, in the one leaseNotes names, so what is checked here
  // is that A's workspace is gone.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "var/lib/tandrel-capture"));
}

}  // namespace
}  // namespace tandrel::capturesvc

namespace tandrel::capturesvc {
namespace {

// Takes a lease as root and returns its offer line (the connection stays open).
std::string takeLease(platform::unixsock::Conn& c) {
  // One byte asks for the lease.
  EXPECT_TRUE(c.Write("\x01"));
  std::string line;
  // Reading byte by byte stops right at the newline, which is not kept. A closed connection or a
  // passed deadline ends the loop too, so the line may be short or empty; callers set a deadline
  // first and check for empty.
  for (auto b = c.ReadByte(); b && *b != '\n'; b = c.ReadByte()) line.push_back(*b);
  return line;
}

TEST_F(Commands, AfterAKillInstallStartsAgainWithTheKilledLeaseReclaimed) {
  if (!needRoot()) GTEST_SKIP() << "installing the service needs root";
  place();
  ASSERT_EQ(run("install").first, 0);
  const std::string status_path = netfence::ManagerLayout().StatusPath(netfence::kServiceName);
  auto running = svcmgr::ReadStatus(status_path);
  ASSERT_TRUE(running && running->state == svcmgr::kRunning);

  auto first = platform::unixsock::Dial(base::Background(), netfence::SocketPath(), std::chrono::seconds(1));
  ASSERT_TRUE(first);
  (void)first->SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  // `first` stays in scope until the end of the test, so its lease is still live when the service
  // is killed.
  ASSERT_FALSE(takeLease(*first).empty());
  ::kill(running->pid, SIGKILL);
  // A start time of 0 is taken to mean the process is gone. kill returns before that, and the
  // status read below depends on it; the wait is at most two seconds.
  for (int i = 0; i < 200 && svcmgr::ProcessStartTime(running->pid) != 0; ++i) ::usleep(10000);
  auto killed = svcmgr::ReadStatus(status_path);
  ASSERT_TRUE(killed);
  // SIGKILL cannot be caught, so the service had no chance to record its own end. The stopped
  // state has to be reported all the same, with an exit code that tells a kill from an ordinary
  // stop.
  EXPECT_EQ(killed->state, svcmgr::kStopped);
  EXPECT_EQ(killed->exit_code, svcmgr::kProcessAborted);
  std::set<uid_t> left = namedUids(dir_ / "var/lib/tandrel-capture");
  ASSERT_FALSE(left.empty());  // the killed lease's workspace stays

  auto [code, out] = run("install");
  ASSERT_EQ(code, 0) << out;
  auto second = platform::unixsock::Dial(base::Background(), netfence::SocketPath(), std::chrono::seconds(1));
  ASSERT_TRUE(second);
  (void)second->SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  ASSERT_FALSE(takeLease(*second).empty());
  // The killed lease's workspace went before the service answered.
  std::set<uid_t> now = namedUids(dir_ / "var/lib/tandrel-capture");
  // Each workspace names its client and its lease uid. With root as the client both times, one
  // workspace gives two uids before and two after; had the old one stayed, its lease uid would
  // make a third.
  EXPECT_EQ(now.size(), left.size());
  for (uid_t uid : left) {
    // The client's uid is in both sets and may be, so only uids from the lease block have to be
    // gone.
    if (IsLeaseUid(uid)) {
      EXPECT_FALSE(now.contains(uid)) << uid;
    }
  }
}

// The live processes of uid, from ps.
std::vector<pid_t> processesOf(uid_t uid) {
  std::vector<pid_t> out;
  // "pid=" prints the column without a heading, so the output is numbers alone. A uid with no
  // process gives no output and an empty vector.
  std::istringstream pids(testing::shell("ps -o pid= -u " + std::to_string(uid)).second);
  for (pid_t pid; pids >> pid;) out.push_back(pid);
  return out;
}

std::string fenceChains() {
  // Counts the chains in the service's nft table. Without the table nft prints nothing, jq then
  // has no input and prints nothing either, and the empty text becomes "0\n".
  std::string n =
      testing::shell("nft -j list table inet tandrel_capture 2>/dev/null | jq '[.nftables[] | select(.chain)] | length'")
          .second;
  return n.empty() ? "0\n" : n;  // no table: no chain
}

TEST_F(Commands, TheNextStartEndsWhatAKilledServiceLeftOfItsLease) {
  if (!needRoot()) GTEST_SKIP() << "installing the service needs root";
  place();
  ::chmod(dir_.Path().c_str(), 0755);  // people reach the socket through the root
  ASSERT_EQ(run("install").first, 0);
  const std::string store = dir_ / "var/lib/tandrel-capture";
  const std::string drop = dir_.Mkdir("drop");
  ::chmod(drop.c_str(), 0777);
  // The identity writes its workspace and uid (renamed into place, so never
  // seen half written), then stays.
  const std::string cmd = "setpriv --reuid=59001 --regid=59001 --clear-groups " +
                          std::string(TANDREL_CAPTURE_LEASE_PROGRAM) + " -- sh -c 'pwd > " + drop +
                          "/ws.part && id -u >> " + drop + "/ws.part && mv " + drop + "/ws.part " + drop +
                          "/ws && exec sleep 300' 2>&1";
  FILE* worker = ::popen(cmd.c_str(), "r");
  for (int i = 0; i < 500 && !std::filesystem::exists(drop + "/ws"); ++i) ::usleep(10000);
  // The first line is the workspace and the second the uid, in the order the worker wrote them.
  std::ifstream noted(drop + "/ws");
  std::string ws;
  // 0 lies outside the lease block, so a missing or short file fails the check below instead of
  // sending the later kill to root's processes.
  uid_t identity = 0;
  std::getline(noted, ws);
  noted >> identity;
  ASSERT_TRUE(IsLeaseUid(identity)) << ws;
  // There is exactly one process because the worker's shell ends in exec: sleep takes its place
  // rather than running beside it.
  ASSERT_EQ(processesOf(identity).size(), 1u);
  ASSERT_EQ(fenceChains(), "1\n");

  const std::string status_path = netfence::ManagerLayout().StatusPath(netfence::kServiceName);
  auto running = svcmgr::ReadStatus(status_path);
  ASSERT_TRUE(running && running->state == svcmgr::kRunning);
  ::kill(running->pid, SIGKILL);
  for (int i = 0; i < 200 && svcmgr::ProcessStartTime(running->pid) != 0; ++i) ::usleep(10000);
  // The lease lives on without its service.
  EXPECT_EQ(processesOf(identity).size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(ws));
  // With process, workspace and chain all still there, the checks after the next install show that
  // the new start removed them, and not the death of the old one.
  EXPECT_EQ(fenceChains(), "1\n");

  auto [code, out] = run("install");
  ASSERT_EQ(code, 0) << out;
  // Nothing of it is left once the service answers.
  EXPECT_EQ(processesOf(identity), std::vector<pid_t>{});
  EXPECT_FALSE(std::filesystem::exists(ws));
  EXPECT_TRUE(std::filesystem::is_empty(store));
  EXPECT_EQ(fenceChains(), "0\n");
  // These are ancestors of the workspace, the folders where search entries for the lease would be.
  // The grant's list died with the service, so the new instance can undo them only by walking the
  // path.
  for (const std::string& folder : {dir_.Path(), dir_ / "var", dir_ / "var/lib", store}) {
    EXPECT_FALSE(*platform::acl::HasExtended(folder)) << folder;
  }
  // Its identity gone, the worker ends (the test ends the identity itself
  // when the service did not).
  for (pid_t pid : processesOf(identity)) ::kill(pid, SIGKILL);
  ::pclose(worker);
}

}  // namespace
}  // namespace tandrel::capturesvc

namespace tandrel::capturesvc {
namespace {

TEST_F(Commands, StopEndsLiveLeasesBeforeTheStatusReadsStopped) {
  if (!needRoot()) GTEST_SKIP() << "installing the service needs root";
  place();
  ASSERT_EQ(run("install").first, 0);
  // Holding the connections here keeps the three leases live until stop; letting one go would
  // release its lease early and weaken the test.
  std::vector<platform::unixsock::Conn> leases;
  for (int i = 0; i < 3; ++i) {
    auto c = platform::unixsock::Dial(base::Background(), netfence::SocketPath(), std::chrono::seconds(1));
    ASSERT_TRUE(c);
    (void)c->SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    ASSERT_FALSE(takeLease(*c).empty());
    leases.push_back(std::move(*c));
  }
  const std::string store = dir_ / "var/lib/tandrel-capture";
  // One workspace per lease, so the empty folder below means three releases and not that nothing
  // was ever made.
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(store), {}), 3);

  auto [code, out] = run("stop");
  ASSERT_EQ(code, 0) << out;
  // By the time stop returns every worker's connection has ended and every
  // release has finished.
  for (auto& c : leases) EXPECT_FALSE(c.ReadByte());
  EXPECT_TRUE(std::filesystem::is_empty(store));
  auto status = svcmgr::ReadStatus(netfence::ManagerLayout().StatusPath(netfence::kServiceName));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, svcmgr::kStopped);
  // An orderly end leaves 0, where the killed service above read as kProcessAborted.
  EXPECT_EQ(status->exit_code, 0);
}

}  // namespace
}  // namespace tandrel::capturesvc
