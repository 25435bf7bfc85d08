// A program that crashes on purpose with the crash handlers in place, for the
// crash report's test: "abort", "segv" or "terminate", with a second thread
// waiting so that its stack is asked for too.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/desktop/crash.h"

// Outside an anonymous namespace, so that the dynamic symbol table names it.
[[gnu::noinline]] void crashHere(const char* how) {
  // The fault's signal itself: a real null store would be stopped first by
  // the undefined-behaviour checker of a sanitizer build.
  if (std::strcmp(how, "segv") == 0) ::raise(SIGSEGV);
  if (std::strcmp(how, "terminate") == 0) throw std::runtime_error("nobody catches this");
  std::abort();
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  tandrel::platform::desktop::CatchCrashes(fd);
  std::thread waiting([] { ::pause(); });
  waiting.detach();
  ::usleep(20'000);
  crashHere(argv[2]);
  return 0;
}
