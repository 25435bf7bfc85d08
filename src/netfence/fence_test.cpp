#include "netfence/fence.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tandrel::netfence {
namespace {

constexpr uid_t kLease = 0x70000021;

std::string sh(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

socklen_t address(int family, const char* addr, int port, sockaddr_storage& ss) {
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    inet_pton(AF_INET, addr, &a->sin_addr);
    return sizeof *a;
  }
  auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
  a->sin6_family = AF_INET6;
  a->sin6_port = htons(port);
  inet_pton(AF_INET6, addr, &a->sin6_addr);
  return sizeof *a;
}

// Whether uid can open a TCP connection to addr:port (a forked child takes the uid).
bool connects(uid_t uid, int family, const char* addr, int port) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
    int s = ::socket(family, SOCK_STREAM, 0);
    sockaddr_storage ss{};
    socklen_t len = address(family, addr, port, ss);
    ::_exit(::connect(s, reinterpret_cast<sockaddr*>(&ss), len) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int listenOn(int family, const char* addr, int port) {
  int s = ::socket(family, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage ss{};
  socklen_t len = address(family, addr, port, ss);
  if (::bind(s, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(s, 8) != 0) return -1;
  return s;
}

// Each test runs in a network namespace of its own, whose loopback link also
// carries 10.9.0.1 and fd00::1: addresses outside the loopback ranges that
// stand for the world beyond.
class Fence : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the fence needs root";
    if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespaces here";
    if (std::system("ip link set lo up && ip addr add 10.9.0.1/32 dev lo && "
                    "ip -6 addr add fd00::1/128 dev lo nodad") != 0) {
      GTEST_SKIP() << "ip cannot set up the test links";
    }
    if (sh("nft list tables 2>&1").find("Error") != std::string::npos) GTEST_SKIP() << "nftables unavailable";
  }
};

TEST_F(Fence, TheIdentityReachesLoopbackAloneUntilTheFenceCloses) {
  int l4 = listenOn(AF_INET, "127.0.0.1", 18080), l6 = listenOn(AF_INET6, "::1", 18081);
  int far4 = listenOn(AF_INET, "10.9.0.1", 18082), far6 = listenOn(AF_INET6, "fd00::1", 18083);
  ASSERT_GE(l4, 0);
  ASSERT_GE(l6, 0);
  ASSERT_GE(far4, 0);
  ASSERT_GE(far6, 0);
  auto f = openFence(kLease);
  ASSERT_TRUE(f) << f.error().Message();
  std::string listed = sh("nft -j list table inet tandrel_capture | jq -c '[.nftables[] | "
                          "select(.rule) | .rule.comment]'");
  EXPECT_EQ(listed, "[\"Tandrel loopback-only capture\",\"Tandrel loopback-only capture\","
                    "\"Tandrel loopback-only capture\"]\n");
  EXPECT_TRUE(connects(kLease, AF_INET, "127.0.0.1", 18080));
  EXPECT_TRUE(connects(kLease, AF_INET6, "::1", 18081));
  EXPECT_FALSE(connects(kLease, AF_INET, "10.9.0.1", 18082));
  EXPECT_FALSE(connects(kLease, AF_INET6, "fd00::1", 18083));
  EXPECT_TRUE(connects(kLease + 1, AF_INET, "10.9.0.1", 18082));  // another uid is not fenced

  // Nobody beyond loopback reaches a listener of the identity: its answers
  // leave by output too.
  pid_t listener = ::fork();
  if (listener == 0) {
    if (::setresgid(kLease, kLease, kLease) != 0 || ::setresuid(kLease, kLease, kLease) != 0) ::_exit(3);
    int s = listenOn(AF_INET, "10.9.0.1", 18090);
    ::sleep(1);
    ::_exit(s >= 0 ? 0 : 1);
  }
  ::usleep(200000);
  EXPECT_FALSE(connects(59001, AF_INET, "10.9.0.1", 18090));
  ::kill(listener, SIGKILL);
  ::waitpid(listener, nullptr, 0);

  ASSERT_TRUE(f->Close());
  ASSERT_TRUE(f->Close());  // a second close does nothing
  EXPECT_EQ(sh("nft -j list table inet tandrel_capture | jq '[.nftables[] | select(.chain)] | length'"), "0\n");
  EXPECT_TRUE(connects(kLease, AF_INET, "10.9.0.1", 18082));
  for (int s : {l4, l6, far4, far6}) ::close(s);
}

TEST_F(Fence, OnlyALeaseUidIsFencedAndAFailedUndoKeepsTheRules) {
  auto person = openFence(59001);
  ASSERT_FALSE(person);
  EXPECT_EQ(person.error().Message(), "a capture fence needs the worker's capture identity");

  auto f = openFence(kLease);
  ASSERT_TRUE(f) << f.error().Message();
  bool paths = false;
  f->releaseProfile = [] { return base::Status(std::unexpected(base::Error("undo failed"))); };
  f->releasePaths = [&] {
    paths = true;
    return base::Ok();
  };
  std::string chain = f->Chain();
  auto r = f->Close();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "undo failed");
  EXPECT_TRUE(paths);
  EXPECT_NE(sh("nft list chain inet tandrel_capture " + chain + " 2>&1").find("Tandrel loopback-only capture"),
            std::string::npos);
}

}  // namespace
}  // namespace tandrel::netfence
