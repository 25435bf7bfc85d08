// A process group's guardian: a small program each group starts before its
// leader, outside the group and this program's session, that ends the group
// when its owner dies. The owner holds the only other end of the guardian's
// standard input; the guardian reads notes from it, and end of file without
// a release note (this program died, however) makes it kill the group and
// every process carrying the group's run token, then exit. This is what a
// job object does when its last handle closes; the parent-death signal alone
// reaches only the leader.
//
// The program is built with the tree (guardian_main.cpp), linked statically,
// and compiled into this library as bytes: it runs from a sealed in-memory
// file, so no path to it has to be found.
#pragma once

#include <cstdint>

namespace tandrel::platform::detail {

// One note on the guardian's input: the group's id and its leader's start
// time once the leader runs, or the release on a normal close.
struct GuardianNote {
  char kind = 0;
  char pad[3] = {};
  int32_t pgid = 0;
  uint64_t ticks = 0;
};
inline constexpr char kNoteGroup = 'G';
inline constexpr char kNoteRelease = 'R';

// The guardian's arguments: argv[1] the run token, argv[2] and argv[3] the
// real-time and boot clocks in nanoseconds read before the leader started.
inline constexpr const char* kGuardianName = "tandrel-guardian";

// A descriptor of the sealed in-memory file holding the guardian program,
// made on first use and kept; -1 with errno set when it cannot be made.
int GuardianImage();

}  // namespace tandrel::platform::detail
