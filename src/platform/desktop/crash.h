// What a crash leaves behind: the signal and the stacks of every thread,
// appended to the kept crash log and written to standard error, before the
// signal ends the program as it would have.
#pragma once

namespace tandrel::platform::desktop {

// Handles SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP on an
// alternate stack, and std::terminate, writing to fd (kept open; -1 for
// standard error alone). Call once, early, from the main thread. Frame names
// need the program linked with -rdynamic.
void CatchCrashes(int fd);

}  // namespace tandrel::platform::desktop
