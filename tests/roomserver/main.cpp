// room-server --data DIR --cert C.pem --key K.pem [--publish-key KEY]: the
// loopback test room server as a program. Prints its server link as the first
// line, then runs until SIGTERM or until standard input closes; each input
// line is a control: "refuse-hellos", "admit-hellos", "end WORDS" (Ended to
// every member) or "drop" (every stream ended).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "roomserver/intent_handler.h"
#include "roomserver/room_server.h"

namespace {

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

int usage() {
  std::cerr << "usage: room-server --data DIR --cert C.pem --key K.pem [--publish-key KEY]\n";
  return 2;
}

void control(tandrel::roomtest::RoomServer& server, const std::string& line) {
  if (line == "refuse-hellos") {
    server.RefuseHellos(true);
  } else if (line == "admit-hellos") {
    server.RefuseHellos(false);
  } else if (line.starts_with("end ")) {
    server.End(line.substr(4));
  } else if (line == "drop") {
    server.DropStreams();
  } else if (!line.empty()) {
    std::cerr << "room-server: unknown control " << line << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  tandrel::roomtest::Options options;
  std::string cert, key;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data") options.data = argv[i + 1];
    else if (flag == "--cert") cert = argv[i + 1];
    else if (flag == "--key") key = argv[i + 1];
    else if (flag == "--publish-key") options.publish_key = argv[i + 1];
    else return usage();
  }
  if (argc % 2 == 0 || options.data.empty() || cert.empty() || key.empty()) return usage();
  if (!readFile(cert, options.cert_pem) || !readFile(key, options.key_pem)) {
    std::cerr << "room-server: cannot read the certificate or its key\n";
    return 1;
  }
  // Blocked before gRPC starts its threads, so only the signalfd sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  const int sfd = signalfd(-1, &stop, SFD_CLOEXEC);

  auto server = tandrel::roomtest::RoomServer::Start(options);
  if (!server) {
    std::cerr << "room-server: " << server.error().Message() << "\n";
    return 1;
  }
  (*server)->HandleIntents(tandrel::roomtest::ApplyIntent);
  std::cout << (*server)->Link() << std::endl;

  std::string pending;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {sfd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    char buf[4096];
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
      control(**server, pending.substr(0, nl));
  }
  server->reset();
  return 0;
}
