// The guardian program (see guardian.h): keeps the groups its notes name as
// live, and when its standard input ends kills each of them and every process
// that carries one of their run tokens. Runs alone, with no library of the
// tree but the /proc scan.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/process/guardian.h"
#include "platform/process/proc_scan.h"

namespace {

using namespace tandrel::platform;

// Reads one whole note: 1, 0 at the end of input (or an error), -1 when no
// note is waiting. A note is sent whole and is far smaller than the socket's
// buffer, so one that began has all of its bytes there.
int readNote(detail::GuardianNote& note) {
  auto* at = reinterpret_cast<char*>(&note);
  size_t got = 0;
  while (got < sizeof note) {
    const ssize_t n = ::read(0, at + got, sizeof note - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && got == 0) return -1;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{0, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) return 0;
    got += static_cast<size_t>(n);
  }
  return 1;
}

struct Guarded {
  pid_t pgid = 0;
  GroupStart since;
};

}  // namespace

int main() {
  using namespace std::chrono_literals;
  ::prctl(PR_SET_NAME, "tandrel-guard");
  std::map<std::string, Guarded> live;
  detail::GuardianNote note;
  const int flags = ::fcntl(0, F_GETFL);
  ::fcntl(0, F_SETFL, flags | O_NONBLOCK);
  bool open = true;
  while (open) {
    // Woken by the owner's end closing, not by each note: a note costs the
    // owner no switch to this process. Notes are taken every second, so the
    // socket's buffer never fills.
    pollfd p{0, POLLRDHUP, 0};
    const int n = ::poll(&p, 1, 1000);
    if (n < 0 && errno != EINTR) break;
    for (;;) {
      const int got = readNote(note);
      if (got < 0) break;  // nothing more for now
      if (got == 0) {
        open = false;
        break;
      }
      std::string token(note.token, detail::kTokenSize);
      if (note.kind == detail::kNoteRelease) {
        live.erase(token);
      } else if (note.kind == detail::kNoteGuard) {
        live[token] = {note.pgid, note.since};
      }
    }
  }
  // The owner is gone. A group whose leader was not yet known is found by its
  // token alone, which is enough: the leader and its descendants carry it
  // from the start.
  std::vector<UniqueFd> killed;
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  for (const auto& [token, g] : live) detail::KillUntilNoneFound(g.pgid, g.since, token, give_up, killed);
  return 0;
}
