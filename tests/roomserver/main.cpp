// room-server --data DIR --cert C.pem --key K.pem [--publish-key KEY]: the
// loopback test room server as a program. Prints its server link as the first
// line, then runs until SIGTERM or until standard input closes. Each input
// line is a control, answered on standard output by "ok" once it took
// effect, or by "error: WORDS":
//   refuse-hellos, admit-hellos      every hello refused, or checked again
//   end WORDS                        Ended with the words to every member
//   drop                             every member's stream ended
//   members N                        answered once the rooms have N members
//                                    together, or an error after 20 s
//   exhaust-blobs N                  the next N Blob calls RESOURCE_EXHAUSTED
//   preview png|wide|high|fit        previews as a PNG, 541 wide, 4097 high, or fitting
//   replay ROOM                      the room's last Change again, old seq and all
//   raise-epoch ROOM                 a raw write to an epoch table, then Epoch
//   add-column ROOM NAME             a task column added by the store, then Change
//   stop-answering, answer           no call answered, or answered again
//   discard-publishes, keep-publishes  uploads read and dropped, or kept
//   hold-edits, take-edits           every Intent left unapplied and unanswered
//                                    until take-edits, or taken again
//   hold-snapshots, take-snapshots   every Snapshot call held after its header
//                                    (the room's task with it) until
//                                    take-snapshots: a join welcomed, not loaded
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "base/format.h"
#include "roomserver/intent_handler.h"
#include "roomserver/room_server.h"
#include "store/collab/task_columns.h"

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

// The line's first word and the rest.
std::pair<std::string, std::string> split(const std::string& line) {
  const size_t sp = line.find(' ');
  if (sp == std::string::npos) return {line, ""};
  return {line.substr(0, sp), line.substr(sp + 1)};
}

// Where every Intent waits while edits are held: a member's edit stays
// unanswered, and what it would change unapplied, until they are taken again.
class editGate {
 public:
  void hold(bool on) {
    {
      std::lock_guard lock(mu_);
      held_ = on;
    }
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return !held_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
};

tandrel::base::Status control(tandrel::roomtest::RoomServer& server, editGate& edits, editGate& snapshots,
                              const std::string& line) {
  using tandrel::roomtest::PreviewFault;
  namespace base = tandrel::base;
  const auto [word, rest] = split(line);
  if (word == "refuse-hellos" || word == "admit-hellos") {
    server.RefuseHellos(word == "refuse-hellos");
  } else if (word == "end") {
    server.End(rest);
  } else if (word == "drop") {
    server.DropStreams();
  } else if (word == "members") {
    size_t n = 0;
    if (std::sscanf(rest.c_str(), "%zu", &n) != 1) return base::Fail(base::Error("members takes a count"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.Members() != n) {
      if (std::chrono::steady_clock::now() > until)
        return base::Fail(base::Errorf("the rooms have %d members, not %d", static_cast<int64_t>(server.Members()), static_cast<int64_t>(n)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else if (word == "exhaust-blobs") {
    int n = 0;
    if (std::sscanf(rest.c_str(), "%d", &n) != 1 || n < 0) return base::Fail(base::Error("exhaust-blobs takes a count"));
    server.ExhaustBlobs(n);
  } else if (word == "preview") {
    static const std::map<std::string, PreviewFault> faults = {
        {"png", PreviewFault::kPNG}, {"wide", PreviewFault::kWide}, {"high", PreviewFault::kHigh}, {"fit", PreviewFault::kNone}};
    auto it = faults.find(rest);
    if (it == faults.end()) return base::Fail(base::Error("preview takes png, wide, high or fit"));
    server.ServePreviews(it->second);
  } else if (word == "replay") {
    server.ReplayChange(rest);
  } else if (word == "raise-epoch") {
    return server.RaiseEpoch(rest);
  } else if (word == "add-column") {
    const auto [room, name] = split(rest);
    return server.Write(room, [&](tandrel::store::Store& s) -> base::Status {
      TRY(tandrel::store::AddColumn(base::Background(), s, name,
                                    {std::string(tandrel::store::kActorPerson), "Room Server"}));
      return base::Ok();
    });
  } else if (word == "stop-answering" || word == "answer") {
    server.StopAnswering(word == "stop-answering");
  } else if (word == "discard-publishes" || word == "keep-publishes") {
    server.DiscardPublishes(word == "discard-publishes");
  } else if (word == "hold-edits" || word == "take-edits") {
    edits.hold(word == "hold-edits");
  } else if (word == "hold-snapshots" || word == "take-snapshots") {
    snapshots.hold(word == "hold-snapshots");
  } else {
    return base::Fail(base::Error("unknown control " + line));
  }
  return base::Ok();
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
  editGate edits;
  (*server)->HandleIntents(tandrel::roomtest::IntentCallHandler([&edits](const tandrel::roomtest::IntentCall& call) {
    edits.pass();
    return tandrel::roomtest::ApplyIntent(call);
  }));
  editGate snapshots;
  (*server)->DuringSnapshots([&snapshots](const tandrel::roomtest::HalfWay&) { snapshots.pass(); });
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
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      const std::string line = pending.substr(0, nl);
      if (line.empty()) continue;
      const auto st = control(**server, edits, snapshots, line);
      std::cout << (st ? "ok" : "error: " + st.error().Message()) << std::endl;
    }
  }
  // A held Intent or Snapshot must not hold the server's end.
  edits.hold(false);
  snapshots.hold(false);
  server->reset();
  return 0;
}
