// The guardian program (see guardian.h): waits on its standard input, and
// when that ends without a release note, kills the group it guards and every
// process that carries the group's run token. Runs alone, with no library of
// the tree but the /proc scan.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/process/guardian.h"
#include "platform/process/proc_scan.h"

namespace {

using namespace tandrel::platform;

// Reads one whole note; false at end of file or on an error.
bool readNote(detail::GuardianNote& note) {
  auto* at = reinterpret_cast<char*>(&note);
  size_t got = 0;
  while (got < sizeof note) {
    const ssize_t n = ::read(0, at + got, sizeof note - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc != 4) return 2;
  ::prctl(PR_SET_NAME, "tandrel-guard");
  const std::string_view token = argv[1];
  GroupStart since;
  since.real_ns = std::strtoll(argv[2], nullptr, 10);
  since.boot_ns = std::strtoll(argv[3], nullptr, 10);
  pid_t pgid = 0;
  detail::GuardianNote note;
  while (readNote(note)) {
    if (note.kind == detail::kNoteRelease) return 0;
    if (note.kind == detail::kNoteGroup) {
      pgid = note.pgid;
      since.ticks = note.ticks;
    }
  }
  // The owner is gone without a release. Before the group note arrived only
  // the token knows the leader and its descendants, which is enough: each of
  // them carries it from the start.
  std::vector<UniqueFd> killed;
  detail::KillUntilNoneFound(pgid, since, token, std::chrono::steady_clock::now() + 10s, killed);
  return 0;
}
