// Two workers of two people through the test worker program, with the service
// in a "host" network namespace of the test's own and a peer namespace on a
// veth link beside it: the peer's address is the only one beyond loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/format.h"
#include "base/testing/programs.h"
#include "capturesvc/identity.h"
#include "capturesvc/installed_fixture.h"
#include "platform/acl/acl.h"
#include "platform/process/unique_fd.h"

namespace tandrel::capturesvc {
namespace {

using namespace std::chrono_literals;
using platform::UniqueFd;
using testing::shell;

constexpr const char* kHostAddr = "10.77.0.1";  // the host's end of the link
constexpr const char* kPeerAddr = "10.77.0.2";
constexpr int kLoop4Port = 18401, kLoop6Port = 18402, kPeerPort = 18403, kRootPort = 18404;

// A TCP listener; -1 when it cannot be made.
int listenOn(int family, const char* addr, int port) {
  int s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage ss{};
  socklen_t len;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    inet_pton(AF_INET, addr, &a->sin_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    inet_pton(AF_INET6, addr, &a->sin6_addr);
    len = sizeof *a;
  }
  if (::bind(s, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(s, 16) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Whether a socket made by `make` completes a TCP connection to addr:port
// within a second and a half.
bool completes(const std::function<int()>& make, const char* addr, int port) {
  UniqueFd s(make());
  ::fcntl(s.Get(), F_SETFL, O_NONBLOCK);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, addr, &a.sin_addr);
  if (::connect(s.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{s.Get(), POLLOUT, 0};
  if (::poll(&p, 1, 1500) != 1) return false;
  int err = 0;
  socklen_t len = sizeof err;
  ::getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, &err, &len);
  return err == 0;
}

class Network : public testing::Installed {
 protected:
  void SetUp() override {
    Installed::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "installing the service needs root";
    for (const char* tool : {"ip", "nft", "socat", "setpriv", "getfacl", "bash", "timeout"}) {
      if (!base::testing::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    const std::string id = std::to_string(::getpid());
    host_ = "tandrel-host-" + id;
    peer_ = "tandrel-peer-" + id;
    auto [code, out] = shell(base::Sprintf(
        "set -e; ip netns add %s; ip netns add %s; "
        "ip link add tch%s netns %s type veth peer name tcp%s netns %s; "
        "ip -n %s link set lo up; ip -n %s link set lo up; "
        "ip -n %s addr add %s/24 dev tch%s; ip -n %s addr add %s/24 dev tcp%s; "
        "ip -n %s link set tch%s up; ip -n %s link set tcp%s up 2>&1",
        host_, peer_, id, host_, id, peer_, host_, peer_, host_, kHostAddr, id, peer_, kPeerAddr, id, host_, id,
        peer_, id));
    made_ = true;
    if (code != 0) GTEST_SKIP() << "the kernel cannot make the namespaces and their veth link: " << out;
    host_ns_ = UniqueFd(::open(("/run/netns/" + host_).c_str(), O_RDONLY | O_CLOEXEC));
    peer_ns_ = UniqueFd(::open(("/run/netns/" + peer_).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(host_ns_ && peer_ns_);
    // From here this test, and the service it starts, live in the host.
    ASSERT_EQ(::setns(host_ns_.Get(), CLONE_NEWNET), 0);
  }
  void TearDown() override {
    Installed::TearDown();
    if (made_) (void)shell("ip netns del " + host_ + " 2>/dev/null; ip netns del " + peer_ + " 2>/dev/null");
  }
  // Runs fn in the peer namespace; sockets it makes stay the peer's.
  template <typename F>
  auto inPeer(F fn) {
    EXPECT_EQ(::setns(peer_ns_.Get(), CLONE_NEWNET), 0);
    auto r = fn();
    EXPECT_EQ(::setns(host_ns_.Get(), CLONE_NEWNET), 0);
    return r;
  }
  bool peerReaches(int port) {
    return completes([this] { return inPeer([] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }); },
                     kHostAddr, port);
  }
  std::string read(const std::string& rel) {
    std::ifstream f(dir_ / rel);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  bool waitFor(const std::string& rel) {
    for (int i = 0; i < 1000; ++i) {
      if (std::filesystem::exists(dir_ / rel)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::string host_, peer_;
  bool made_ = false;
  UniqueFd host_ns_, peer_ns_;
};

std::string as(uid_t uid, const std::string& cmd) {
  return base::Sprintf("setpriv --reuid=%d --regid=%d --clear-groups %s", static_cast<int>(uid), static_cast<int>(uid),
                       cmd);
}

// What each identity does in its workspace, in three steps the test waits for:
// it writes its file, tries the servers and the storage folder, asks for a
// lease of its own and starts a listener; then it tries the other worker's
// file; then it stops.
std::string identityScript(const std::string& me, const std::string& drop, const std::string& store,
                           const std::string& lease_program, int listen_port) {
  const std::string d = drop + "/" + me;
  return base::Sprintf(
      "reach() { timeout 2 bash -c \"exec 3<>/dev/tcp/$1/$2\" 2>/dev/null && echo \"$1 yes\" || echo \"$1 no\"; }\n"
      "echo %s > mine; pwd > %s.ws; id -u > %s.uid\n"
      "{ reach 127.0.0.1 %d; reach ::1 %d; reach %s %d; } > %s.net\n"
      "ls %s > /dev/null 2> %s.ls\n"
      "%s -- true > %s.nested 2>&1; echo $? >> %s.nested\n"
      "socat TCP-LISTEN:%d,bind=0.0.0.0,reuseaddr,fork /dev/null & listener=$!\n"
      "until bash -c 'exec 3<>/dev/tcp/127.0.0.1/%d' 2>/dev/null; do sleep 0.02; done\n"
      "touch %s.ready\n"
      "while [ ! -e %s.other ]; do sleep 0.02; done\n"
      "cat \"$(cat %s.other)/mine\" > /dev/null 2> %s.cross; touch %s.crossed\n"
      "while [ ! -e %s/go ]; do sleep 0.02; done\n"
      "kill $listener; wait $listener; rm mine\n",
      me, d, d, kLoop4Port, kLoop6Port, kPeerAddr, kPeerPort, d, store, d, lease_program, d, d, listen_port,
      listen_port, d, d, d, d, d, drop);
}

TEST_F(Network, TwoWorkersKeepTheirWorkspacesAndReachLoopbackAlone) {
  // Servers on the host's loopback, on the host's end of the link (a root
  // listener, to show the link carries connections) and on the peer.
  UniqueFd loop4(listenOn(AF_INET, "127.0.0.1", kLoop4Port)), loop6(listenOn(AF_INET6, "::1", kLoop6Port));
  UniqueFd root(listenOn(AF_INET, kHostAddr, kRootPort));
  UniqueFd far(inPeer([] { return listenOn(AF_INET, kPeerAddr, kPeerPort); }));
  ASSERT_TRUE(loop4 && loop6 && root && far);
  ASSERT_TRUE(completes([] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }, kPeerAddr, kPeerPort));
  ASSERT_TRUE(peerReaches(kRootPort));

  place();
  ::chmod(dir_.Path().c_str(), 0755);  // people reach the socket through the root
  ASSERT_EQ(run("install").first, 0);
  const std::string store = dir_ / "var/lib/tandrel-capture";
  const std::string drop = dir_.Mkdir("drop");
  ::chmod(drop.c_str(), 0777);
  const std::string lease = TANDREL_CAPTURE_LEASE_PROGRAM;

  struct Worker {
    std::string name;
    uid_t person;
    int port;  // the identity's listener
    FILE* out = nullptr;
    std::string ws;
    uid_t identity = 0;
  } workers[] = {{"a", 59001, 18411, nullptr, "", 0}, {"b", 59002, 18412, nullptr, "", 0}};
  for (Worker& w : workers) {
    std::string script = dir_.Write("drop/" + w.name + ".sh", identityScript(w.name, drop, store, lease, w.port), 0755);
    w.out = ::popen((as(w.person, lease + " -- bash " + script) + " 2>&1").c_str(), "r");
  }
  for (Worker& w : workers) {
    ASSERT_TRUE(waitFor("drop/" + w.name + ".ready")) << w.name;
    w.ws = read("drop/" + w.name + ".ws");
    w.ws.pop_back();
    w.identity = static_cast<uid_t>(std::stoul(read("drop/" + w.name + ".uid")));
  }
  // Each identity tries the other's workspace.
  dir_.Write("drop/a.other", workers[1].ws);
  dir_.Write("drop/b.other", workers[0].ws);
  for (Worker& w : workers) ASSERT_TRUE(waitFor("drop/" + w.name + ".crossed")) << w.name;

  for (size_t i = 0; i < 2; ++i) {
    const Worker& w = workers[i];
    const Worker& other = workers[1 - i];
    SCOPED_TRACE(w.name);
    EXPECT_TRUE(IsLeaseUid(w.identity));
    EXPECT_TRUE(w.ws.starts_with(store + "/w-")) << w.ws;
    // The identity wrote its workspace; its worker reads what it wrote.
    EXPECT_EQ(shell(as(w.person, "cat " + w.ws + "/mine")), (std::pair<int, std::string>{0, w.name + "\n"}));
    // The other worker and the other identity are refused there.
    auto [code, said] = shell(as(other.person, "cat " + w.ws + "/mine 2>&1"));
    EXPECT_NE(code, 0);
    EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
    EXPECT_NE(read("drop/" + other.name + ".cross").find("Permission denied"), std::string::npos);
    std::string acl = shell("getfacl -np --omit-header " + w.ws).second;
    for (const std::string& entry :
         {base::Sprintf("\nuser:%d:rwx\n", static_cast<int>(w.person)),
          base::Sprintf("\nuser:%d:rwx\n", static_cast<int>(w.identity)), std::string("\ngroup::---\n"),
          std::string("\nother::---\n"), base::Sprintf("\ndefault:user:%d:rwx\n", static_cast<int>(w.person)),
          base::Sprintf("\ndefault:user:%d:rwx\n", static_cast<int>(w.identity))}) {
      EXPECT_NE(("\n" + acl).find(entry), std::string::npos) << entry << " in\n" << acl;
    }
    EXPECT_EQ(acl.find(base::Sprintf("user:%d:", static_cast<int>(other.person))), std::string::npos) << acl;
    // Neither the worker nor the identity lists the storage folder.
    EXPECT_NE(read("drop/" + w.name + ".ls").find("Permission denied"), std::string::npos);
    EXPECT_NE(shell(as(w.person, "ls " + store + " 2>/dev/null")).first, 0);
    // Loopback only, both ways.
    EXPECT_EQ(read("drop/" + w.name + ".net"), base::Sprintf("127.0.0.1 yes\n::1 yes\n%s no\n", kPeerAddr));
    EXPECT_FALSE(peerReaches(w.port));
    // An identity asking for a lease of its own is refused.
    std::string nested = read("drop/" + w.name + ".nested");
    EXPECT_TRUE(nested.ends_with("\n125\n")) << nested;
  }
  // A system account is refused too; the refusals made no folder or chain.
  EXPECT_NE(shell(as(999, lease + " -- true >/dev/null 2>&1")).first, 0);
  size_t folders = std::distance(std::filesystem::directory_iterator(store), {});
  EXPECT_EQ(folders, 2u);
  const std::string chains = "nft -j list table inet tandrel_capture | jq '[.nftables[] | select(.chain)] | length'";
  EXPECT_EQ(shell(chains).second, "2\n");

  // Done with empty workspaces: 0x01, and everything the leases made is gone.
  dir_.Write("drop/go", "");
  for (Worker& w : workers) {
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, w.out)) out.append(buf, n);
    EXPECT_EQ(WEXITSTATUS(::pclose(w.out)), 0) << out;
    EXPECT_TRUE(out.ends_with("01\n")) << out;
  }
  EXPECT_TRUE(std::filesystem::is_empty(store));
  EXPECT_EQ(shell(chains).second, "0\n");
  for (const std::string& folder : {dir_.Path(), dir_ / "var", dir_ / "var/lib"}) {
    EXPECT_FALSE(*platform::acl::HasExtended(folder)) << folder;
  }
  for (const Worker& w : workers) {
    EXPECT_EQ(shell(base::Sprintf("ps -o pid= -u %d", static_cast<int>(w.identity))).second, "");
  }
}

}  // namespace
}  // namespace tandrel::capturesvc
