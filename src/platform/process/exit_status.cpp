// Exit reporting for children, with or without a process group.
#include "platform/process/exit_status.h"

#include <csignal>

#include "base/format.h"

namespace tandrel::platform {

namespace {

struct SignalEntry {
  int number;
  const char* name;
  const char* text;
};

constexpr SignalEntry kSignals[] = {
    {SIGHUP, "SIGHUP", "hangup"},
    {SIGINT, "SIGINT", "interrupt"},
    {SIGQUIT, "SIGQUIT", "quit"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGTRAP, "SIGTRAP", "trace/breakpoint trap"},
    {SIGABRT, "SIGABRT", "aborted"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGFPE, "SIGFPE", "floating point exception"},
    {SIGKILL, "SIGKILL", "killed"},
    {SIGUSR1, "SIGUSR1", "user defined signal 1"},
    {SIGSEGV, "SIGSEGV", "segmentation fault"},
    {SIGUSR2, "SIGUSR2", "user defined signal 2"},
    {SIGPIPE, "SIGPIPE", "broken pipe"},
    {SIGALRM, "SIGALRM", "alarm clock"},
    {SIGTERM, "SIGTERM", "terminated"},
    {SIGXCPU, "SIGXCPU", "CPU time limit exceeded"},
    {SIGXFSZ, "SIGXFSZ", "file size limit exceeded"},
    {SIGSYS, "SIGSYS", "bad system call"},
};

const SignalEntry* find(int sig) {
  for (const auto& e : kSignals) {
    if (e.number == sig) return &e;
  }
  return nullptr;
}

}  // namespace

std::string ExitStatus::String() const {
  if (signal != 0) return "signal: " + SignalText(signal);
  return base::Sprintf("exit status %d", code);
}

ExitStatus DecideExit(const RawExit& raw, SentSignals sent_by_group) {
  if (raw.exited) return {raw.code, 0};
  if ((SentBit(raw.signal) & sent_by_group) != 0) return {kExitEndedByGroup, 0};
  return {-1, raw.signal};
}

std::string SignalName(int sig) {
  if (const SignalEntry* e = find(sig)) return e->name;
  return base::Sprintf("signal %d", sig);
}

std::string SignalText(int sig) {
  if (const SignalEntry* e = find(sig)) return e->text;
  return base::Sprintf("signal %d", sig);
}

}  // namespace tandrel::platform
