#include "capturesvc/service.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <thread>

#include "base/json.h"
#include "base/testing/temp_dir.h"
#include "platform/acl/acl.h"

namespace tandrel::capturesvc {
namespace {

using namespace std::chrono_literals;
namespace svcmgr = platform::svcmgr;
using platform::unixsock::Conn;
using platform::unixsock::Dial;
using platform::unixsock::Listener;

// A service run in this process on a socket in a temporary folder, with short
// times; stopped and joined at the end.
class Served : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the capture service runs as root";
    // The fences go into a network namespace of this test's own.
    if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespaces here";
    // Provisioning counts against the deadline, and under a loaded sanitizer
    // run it can take a good part of a second.
    options_.deadline = 5s;
    options_.wait = 2s;
    options_.poll = 5ms;
    options_.places = 2;
    socket_ = dir_ / "run/s.sock";
    dir_.Mkdir("run");
    options_.listen = [this]() -> base::Result<std::unique_ptr<Listener>> {
      auto l = TRY(Listener::Listen(socket_, 0666));
      listener_ = new Listener(std::move(l));
      return std::unique_ptr<Listener>(listener_);
    };
  }
  void start() {
    service_ = std::make_unique<captureService>(dir_ / "store", options_);
    loop_ = std::jthread([this] {
      code_ = service_->Execute(requests_, [this](svcmgr::State s) { states_.Send(s); });
    });
    for (auto s = states_.Recv(); s && *s != svcmgr::kRunning; s = states_.Recv()) {
    }
  }
  void stop() {
    if (!loop_.joinable()) return;
    requests_.Send(svcmgr::Control::kStop);
    while (states_.TryRecv()) {
    }
    loop_.join();
  }
  void TearDown() override { stop(); }
  Conn dial() {
    auto c = Dial(base::Background(), socket_, 1s);
    EXPECT_TRUE(c) << c.error().Message();
    (void)c->SetDeadline(std::chrono::steady_clock::now() + 5s);
    return std::move(*c);
  }
  // Sends 0x01 and reads the offer's line.
  std::string lease(Conn& c) {
    EXPECT_TRUE(c.Write("\x01"));
    std::string line;
    while (line.empty() || line.back() != '\n') {
      auto b = c.ReadByte();
      if (!b) break;
      line.push_back(*b);
    }
    return line;
  }
  static leaseOffer parse(const std::string& line) {
    leaseOffer o;
    EXPECT_TRUE(base::FromJson(line, o)) << line;
    return o;
  }
  // The fence chains in force, read from nftables' JSON.
  static std::string chains() {
    std::string out;
    FILE* p = ::popen("nft -j list table inet tandrel_capture 2>/dev/null | jq '[.nftables[] | select(.chain)] | length'", "r");
    char buf[64];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out.empty() ? "0\n" : out;  // no table: no chain
  }
  bool storeIsEmpty() {
    return std::filesystem::is_empty(dir_ / "store");
  }

  base::testing::TempDir dir_;
  Options options_;
  std::string socket_;
  base::Chan<svcmgr::Control> requests_{4};
  base::Chan<svcmgr::State> states_{16};
  std::unique_ptr<captureService> service_;
  std::jthread loop_;
  uint32_t code_ = 99;
  Listener* listener_ = nullptr;  // owned by the running service
};

TEST_F(Served, ALeaseIsMadeOfferedAndUndoneWhenItsWorkspaceIsEmpty) {
  start();
  Conn c = dial();
  std::string line = lease(c);
  leaseOffer offer = parse(line);
  ASSERT_EQ(offer.Error, "");
  EXPECT_TRUE(offer.Name.starts_with("Tandrel.Capture."));
  EXPECT_EQ(offer.Workspace, dir_ / "store/w-" + offer.Name.substr(16));
  EXPECT_EQ(line.substr(0, 9), "{\"Name\":\"");
  auto users = platform::acl::NamedUsers(offer.Workspace);
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 2u);  // the client (root here) and the lease
  EXPECT_EQ(users->at(0), 0u);
  EXPECT_TRUE(IsLeaseUid(users->at(1)));

  EXPECT_EQ(chains(), "1\n");
  ASSERT_TRUE(c.Write("\x01"));
  EXPECT_EQ(*c.ReadByte(), '\x01');  // no exemption program: in place
  ASSERT_TRUE(c.Write("\x01"));
  EXPECT_EQ(*c.ReadByte(), '\x01');
  EXPECT_FALSE(c.ReadByte());
  EXPECT_TRUE(storeIsEmpty());
  EXPECT_FALSE(*platform::acl::HasExtended(dir_.Path()));
  EXPECT_EQ(chains(), "0\n");
}

TEST_F(Served, AWorkspaceLeftWithAFileAnswers0AndStays) {
  start();
  Conn c = dial();
  leaseOffer offer = parse(lease(c));
  ASSERT_EQ(offer.Error, "");
  ASSERT_TRUE(c.Write("\x01"));
  EXPECT_EQ(*c.ReadByte(), '\x01');
  dir_.Write(offer.Workspace.substr(dir_.Path().size() + 1) + "/left", "x");
  ASSERT_TRUE(c.Write("\x01"));
  EXPECT_EQ(*c.ReadByte(), '\x00');
  EXPECT_TRUE(std::filesystem::exists(offer.Workspace + "/left"));
  // The fence and the grants went all the same.
  EXPECT_FALSE(*platform::acl::HasExtended(dir_.Path()));
  EXPECT_EQ(chains(), "0\n");
}

TEST_F(Served, ProtocolViolationsEndTheLeaseWithoutAnAnswer) {
  options_.deadline = 2s;  // shorter than the client's 5 s read
  start();
  struct Case {
    std::string_view name;
    std::function<void(Conn&)> act;
  } cases[] = {
      {"connect and close", [](Conn& c) { c.Shutdown(); }},
      {"0x02 first", [](Conn& c) { EXPECT_TRUE(c.Write("\x02")); }},
      {"silence", [](Conn&) {}},
      {"no second byte", [this](Conn& c) { EXPECT_EQ(parse(lease(c)).Error, ""); }},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    Conn c = dial();
    cs.act(c);
    auto r = c.ReadByte();  // the service closes within its deadline
    EXPECT_FALSE(r);
    stop();  // waits for every release
    EXPECT_TRUE(storeIsEmpty());
    start();
  }
}

TEST_F(Served, AFailingExemptionAnswers0AndItsUndoRuns) {
  std::string mark = dir_ / "undone";
  options_.exempt_add = {"/bin/false"};
  options_.exempt_remove = {"/bin/sh", "-c", "echo $0 > " + mark};
  start();
  Conn c = dial();
  ASSERT_EQ(parse(lease(c)).Error, "");
  ASSERT_TRUE(c.Write("\x01"));
  EXPECT_EQ(*c.ReadByte(), '\x00');
  EXPECT_FALSE(c.ReadByte());
  stop();
  EXPECT_TRUE(storeIsEmpty());
  EXPECT_TRUE(std::filesystem::exists(mark));
}

TEST_F(Served, AClientBeyondThePlacesWaitsUntilOneFrees) {
  start();
  Conn a = dial(), b = dial();
  ASSERT_EQ(parse(lease(a)).Error, "");
  ASSERT_EQ(parse(lease(b)).Error, "");
  Conn third = dial();
  ASSERT_TRUE(third.Write("\x01"));
  (void)third.SetDeadline(std::chrono::steady_clock::now() + 200ms);
  auto waiting = third.ReadByte();
  ASSERT_FALSE(waiting);
  EXPECT_TRUE(base::Is(waiting.error(), platform::unixsock::ErrTimeout));
  a.Shutdown();
  (void)third.SetDeadline(std::chrono::steady_clock::now() + 5s);
  std::string line;
  for (auto ch = third.ReadByte(); ch && *ch != '\n'; ch = third.ReadByte()) line.push_back(*ch);
  EXPECT_EQ(parse(line + "\n").Error, "");
}

TEST_F(Served, AStopEndsEveryLeaseBeforeTheServiceReturns) {
  start();
  Conn c = dial();
  ASSERT_EQ(parse(lease(c)).Error, "");
  ASSERT_TRUE(c.Write("\x01"));
  EXPECT_EQ(*c.ReadByte(), '\x01');
  stop();
  EXPECT_EQ(code_, 0u);
  EXPECT_FALSE(c.ReadByte());
  EXPECT_TRUE(storeIsEmpty());
}

TEST_F(Served, StartUpFailuresGiveTheirCodes) {
  // A listener that cannot be made is 110.
  options_.listen = [] { return base::Result<std::unique_ptr<Listener>>(std::unexpected(base::Error("no"))); };
  captureService s(dir_ / "store", options_);
  base::Chan<svcmgr::Control> none(1);
  EXPECT_EQ(s.Execute(none, [](svcmgr::State) {}), 110u);
  // A storage folder with the wrong rights is 123.
  std::string bad = dir_.Mkdir("bad");
  ::chmod(bad.c_str(), 0755);
  captureService b(bad, options_);
  EXPECT_EQ(b.Execute(none, [](svcmgr::State) {}), 123u);
}

TEST_F(Served, APlantedWorkspaceIsNeitherTakenNorChanged) {
  std::mutex mu;
  std::deque<std::string> tokens;
  options_.token = [&] {
    std::lock_guard lock(mu);
    if (tokens.empty()) return randomToken();
    std::string t = tokens.front();
    tokens.pop_front();
    return t;
  };
  start();
  struct Case {
    std::string_view name;
    std::string planted;      // the token whose folder is planted, drawn first
    bool names_uid;           // the planted folder's entry names the token's uid
    std::string then;         // drawn next; empty: the lease fails
  } cases[] = {
      {"a bare folder with a file", "PLANTEDA", false, ""},
      {"a folder naming the token's uid", "PLANTEDB", true, "FRESHB"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    std::string planted = dir_.Mkdir("store/w-" + cs.planted);
    ::chmod(planted.c_str(), 0755);
    dir_.Write("store/w-" + cs.planted + "/mine", "kept");
    const uid_t uid = profileUid(containerName(cs.planted));
    if (cs.names_uid) {
      ASSERT_TRUE(platform::acl::AddSearch(planted, uid));
    }
    auto before = platform::acl::NamedUsers(planted);
    {
      std::lock_guard lock(mu);
      tokens = {cs.planted};
      if (!cs.then.empty()) tokens.push_back(cs.then);
    }
    Conn c = dial();
    leaseOffer offer = parse(lease(c));
    if (cs.then.empty()) {
      EXPECT_NE(offer.Error, "");
      EXPECT_EQ(offer.Name, "");
      EXPECT_FALSE(c.ReadByte());
    } else {
      ASSERT_EQ(offer.Error, "");
      EXPECT_EQ(offer.Workspace, dir_ / "store/w-" + cs.then);
      c.Shutdown();
    }
    stop();  // waits for every release
    start();
    struct stat st{};
    ASSERT_EQ(::stat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(*platform::acl::NamedUsers(planted), *before);
    std::string kept;
    std::getline(std::ifstream(planted + "/mine"), kept);
    EXPECT_EQ(kept, "kept");
    EXPECT_EQ(chains(), "0\n");
    std::filesystem::remove_all(planted);
    EXPECT_TRUE(storeIsEmpty());
  }
}

// Connects as uid, sends 0x01 and waits up to two seconds for a byte: 0 when
// the service closes the connection, 2 when it waits, 3 when it answers.
int knockAs(uid_t uid, const std::string& socket) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(4);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(4);
    timeval two{2, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &two, sizeof two);
    // The service may close before this byte goes: no SIGPIPE for that.
    (void)!::send(s, "\x01", 1, MSG_NOSIGNAL);
    char b;
    ssize_t n = ::read(s, &b, 1);
    // A close with the byte unread is a reset.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) ::_exit(0);
    ::_exit(n < 0 ? 2 : 3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A death by a signal reads as 128 and the signal, as a shell reports it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Served, SystemAccountsAndLeaseIdentitiesAreClosedAtOnce) {
  ::chmod(dir_.Path().c_str(), 0755);
  start();
  struct Case {
    std::string_view name;
    uid_t uid;
  } cases[] = {
      {"a system account", 999},
      {"a lease identity", kLeaseUidBase + 3},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    EXPECT_EQ(knockAs(cs.uid, socket_), 0);
    EXPECT_TRUE(storeIsEmpty());
    EXPECT_EQ(chains(), "0\n");
  }
}

TEST_F(Served, AListenerThatFailsOnItsOwnIs110NotSuccess) {
  start();
  listener_->Close();  // stands for a listener failing under the service
  loop_.join();
  EXPECT_EQ(code_, 110u);
}

}  // namespace
}  // namespace tandrel::capturesvc
