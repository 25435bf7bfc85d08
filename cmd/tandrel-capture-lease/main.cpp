// tandrel-capture-lease: a test worker that does what a real capture worker
// does on Linux. It takes a lease as its caller, prints the offer line, asks
// for the exemption, runs `-- CMD...` as the lease identity in the workspace,
// says it is done, prints the answer byte and exits with CMD's status.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/json.h"
#include "capturesvc/service.h"
#include "platform/unixsock/unixsock.h"
#include "platform/userns/userns.h"
#include "netfence/folders.h"

namespace {

using tandrel::platform::UniqueFd;
using tandrel::platform::unixsock::Conn;

int fail(const std::string& what) {
  std::fprintf(stderr, "tandrel-capture-lease: %s\n", what.c_str());
  return 125;
}

// Reads the offer line and the namespace sent with it.
bool readOffer(Conn& conn, std::string& line, UniqueFd& ns) {
  char buf[4096];
  while (line.empty() || line.back() != '\n') {
    auto got = conn.ReadWithFd(buf);
    if (!got || got->first == 0) return false;
    line.append(buf, got->first);
    if (got->second) ns = std::move(got->second);
  }
  return true;
}

int runAsLease(int ns_fd, uid_t lease, const std::string& workspace, std::vector<char*> argv) {
  pid_t pid = ::fork();
  if (pid < 0) return fail("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    auto joined = tandrel::platform::userns::JoinLeaseNamespace(ns_fd, lease);
    if (!joined) {
      std::fprintf(stderr, "tandrel-capture-lease: %s\n", joined.error().Message().c_str());
      ::_exit(126);
    }
    if (::chdir(workspace.c_str()) != 0) ::_exit(126);
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> cmd;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      cmd.assign(argv + i + 1, argv + argc);
      break;
    }
  }
  if (cmd.empty()) return fail("use tandrel-capture-lease -- CMD...");
  auto conn = tandrel::platform::unixsock::Dial(tandrel::base::Background(),
                                                tandrel::netfence::SocketPath(), std::chrono::seconds(3));
  if (!conn) return fail(conn.error().Message());
  if (!conn->Write("\x01")) return fail("the service closed the connection");
  std::string line;
  UniqueFd ns;
  if (!readOffer(*conn, line, ns)) return fail("no offer");
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  tandrel::capturesvc::leaseOffer offer;
  if (!tandrel::base::FromJson(line, offer) || !offer.Error.empty() || !ns) return 1;
  // The lease uid is derived from the offered name.
  uid_t lease = tandrel::capturesvc::profileUid(offer.Name);
  if (!conn->Write("\x01")) return fail("the service closed the connection");
  auto exempt = conn->ReadByte();
  if (!exempt || *exempt != 0x01) return fail("the loopback exemption failed");
  int status = runAsLease(ns.Get(), lease, offer.Workspace, cmd);
  ns.Reset();
  if (!conn->Write("\x01")) return fail("the service closed the connection");
  auto answer = conn->ReadByte();
  if (!answer) return fail("no answer");
  std::printf("%02x\n", static_cast<unsigned char>(*answer));
  return status;
}
