// The one rule that tells a member the group ended from a crash.
#include "platform/process/exit_status.h"

#include <gtest/gtest.h>

#include <csignal>

namespace tandrel::platform {
namespace {

// A death counts as the group's only when that very signal's bit is in the sent set: with SIGTERM
// sent, dying of SIGSEGV still reports code -1 and signal 11.
TEST(DecideExit, GroupSignalsBecome1223OthersStayThemselves) {
  struct Case {
    std::string_view name;
    RawExit raw;
    // Built with SentBit, so SIGTERM (15) is 1 << 15; 0 means the group sent nothing.
    SentSignals sent;
    int code;
    int signal;
    std::string_view text;
  };
  // Rows initialise by position, the inner braces being exited, code, signal; reordering either
  // struct's fields would silently shift the values.
  const Case cases[] = {
      {"clean exit", {true, 0, 0}, 0, 0, 0, "exit status 0"},
      {"exit code kept even after a group signal", {true, 3, 0}, SentBit(SIGTERM), 3, 0, "exit status 3"},
      {"terminated by the group", {false, 0, SIGTERM}, SentBit(SIGTERM), 1223, 0, "exit status 1223"},
      {"killed by the group", {false, 0, SIGKILL}, SentBit(SIGTERM) | SentBit(SIGKILL), 1223, 0,
       "exit status 1223"},
      {"crash while the group was ending it", {false, 0, SIGSEGV}, SentBit(SIGTERM), -1, SIGSEGV,
       "signal: segmentation fault"},
      {"killed by someone else", {false, 0, SIGKILL}, 0, -1, SIGKILL, "signal: killed"},
      {"terminated when the group only killed", {false, 0, SIGTERM}, SentBit(SIGKILL), -1, SIGTERM,
       "signal: terminated"},
  };
  for (const Case& c : cases) {
    // EXPECT failures don't stop the loop, so the trace tells which row failed.
    SCOPED_TRACE(c.name);
    const ExitStatus es = DecideExit(c.raw, c.sent);
    EXPECT_EQ(es.code, c.code);
    EXPECT_EQ(es.signal, c.signal);
    EXPECT_EQ(es.String(), c.text);
  }
}

}  // namespace
}  // namespace tandrel::platform
