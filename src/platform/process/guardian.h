// The process groups' guardian: a small program, one for all of this
// program's groups, started with the first of them outside every group and
// session of ours. This program holds the only other end of the guardian's
// standard input and tells it, by notes, which groups live; when that input
// ends (this program died, however, or exec'd) the guardian kills every group
// still noted live and every process carrying one of their run tokens, then
// exits. This is what a job object does when its last handle closes; the
// parent-death signal alone reaches only each group's leader.
//
// The program is built with the tree (guardian_main.cpp), linked statically,
// and compiled into this library as bytes: it runs from a sealed in-memory
// file, so no path to it has to be found. This header needs nothing beyond
// the C++ library, as the program includes it too.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

#include "platform/process/proc_scan.h"

namespace tandrel::platform::detail {

inline constexpr size_t kTokenSize = 24;
inline constexpr const char* kGuardianName = "tandrel-guardian";

// One note on the guardian's input: a group to guard (before its leader
// starts, with pgid 0, and again once it runs), or its release on Close.
struct GuardianNote {
  char kind = 0;
  char token[kTokenSize] = {};
  int32_t pgid = 0;
  GroupStart since;
};
inline constexpr char kNoteGuard = 'G';
inline constexpr char kNoteRelease = 'R';

// This program's side. GuardGroup starts the guardian when none runs (or the
// last one died, telling the new one every group still guarded) and notes the
// group; 0, or the errno of what failed. ReleaseGroup forgets the group; it
// runs before the leader is reaped, so the guardian never acts on a group id
// that was reused.
int GuardGroup(std::string_view token, pid_t pgid, const GroupStart& since);
void ReleaseGroup(std::string_view token);
// The guardian's pid, 0 while none runs; for tests.
pid_t GuardianPid();

}  // namespace tandrel::platform::detail
